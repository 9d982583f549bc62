// What the scanner answers during the voltage check, read without any widget:
// a voltage reading, a load ratio or the device's error text, and the figures
// the voltage page shows from them.
#pragma once

#include <QString>
#include <QtGlobal>

class VoltageReply {
public:
    enum class Kind {
        Value,         // the reply carries a reading
        CommandError,  // the device refused the command
        NotANumber,    // a reading in millivolts whose figure is no number
        Other,         // nothing usable; the caller asks again
    };

    struct Voltage {
        Kind kind = Kind::Other;
        int millivolts = 0;
    };

    struct Ratio {
        Kind kind = Kind::Other;
        double ratio = 0.0;
    };

    // Added to every averaged reading: the difference between what the
    // device measures and what its supply gives.
    static constexpr int kCalibrationOffsetMv = 250;
    // The load phase goes on until the ratio has fallen to this.
    static constexpr double kSettledRatio = 0.1;

    // The first number, with its sign, directly or blank-separated before a
    // lower-case "mv". A figure before "mv" that is no number (or too large
    // for an int) is NotANumber.
    static Voltage voltage(const QString& reply);
    // The first decimal fraction (digits after a point), with its sign.
    static Ratio loadRatio(const QString& reply);

    // The field text of count readings that add up to sum: their integer
    // average plus the calibration offset; empty without readings.
    static QString resultText(qint64 sum, int count);
    // The log's load figure: 100.1 - ratio with at most four significant digits.
    static QString loadPercentText(double ratio);
    static bool loadSettled(double ratio);
};
