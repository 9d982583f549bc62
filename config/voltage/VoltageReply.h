// What the scanner answers during the voltage check, read without any widget:
// a voltage reading, a load ratio or the device's error text, and the figures
// the voltage page shows from them.
#pragma once

#include <QString>
#include <QtGlobal>

class VoltageReply {
public:
    enum class Kind {
        Value,         // the reply is a reading
        CommandError,  // the device refused the command (its error text anywhere in the reply)
        NotANumber,    // anything else: no reading
    };

    struct Voltage {
        Kind kind = Kind::NotANumber;
        int millivolts = 0;
    };

    struct Ratio {
        Kind kind = Kind::NotANumber;
        double ratio = 0.0;
    };

    // Added to every averaged reading: the difference between what the
    // device measures and what its supply gives.
    static constexpr int kCalibrationOffsetMv = 250;
    // The load phase goes on until the ratio has fallen to this.
    static constexpr double kSettledRatio = 0.1;

    // The reply read strictly, its markers ("[Platform]:") and the blanks
    // and line ends around it aside: an optional sign and digits, directly
    // or blank-separated before a lower-case "mv"; a decimal fraction is
    // rounded to the nearest millivolt. Anything else (another unit, an
    // exponent, more than one figure, too large for an int) is NotANumber.
    static Voltage voltage(const QString& reply);
    // A non-negative decimal ("0", "0.05", ".5"); a sign or anything else is
    // NotANumber.
    static Ratio loadRatio(const QString& reply);

    // The field text of count readings that add up to sum: their integer
    // average plus the calibration offset; empty without readings.
    static QString resultText(qint64 sum, int count);
    // The log's load figure: 100.1 - ratio with at most four significant digits.
    static QString loadPercentText(double ratio);
    static bool loadSettled(double ratio);
};
