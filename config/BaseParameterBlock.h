// The base parameter block: the 64 bytes at the end of the base processor's
// flash page 0x08007C00 that hold the base's operating parameters and the
// device's serial number. Twelve little-endian 32-bit words, then sixteen
// bytes of one decimal digit each. Read and built here without any widget.
#pragma once

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>

class BaseParameterBlock {
public:
    static constexpr quint32 kPageAddress = 0x08007C00;
    static constexpr int kPageSize = 1024;
    static constexpr int kSize = 64;
    static constexpr int kWordCount = 12;
    static constexpr int kSerialDigits = 16;

    // The words in block order.
    enum Word {
        AutoSPD,
        LowPWR,
        DefaultSPD,
        WorkTHR,
        WorkAD,
        IspTHR,
        IspAD,
        MotorPUL,
        MotorAD,
        MotorDIR,
        SampFreq,
        ScanMode,
    };

    // The parameter key of a word ("AutoSPD" ...), as the base page names it.
    static QString key(int word);
    // The key of the serial number.
    static QString serialKey();

    // The block at the end of a page the device gave: false when the page is
    // shorter than a whole flash page (the read did not complete).
    static bool fromPage(const QByteArray& page, BaseParameterBlock* block);
    // The block from exactly its 64 bytes; false for any other size.
    static bool fromBytes(const QByteArray& bytes, BaseParameterBlock* block);
    QByteArray toBytes() const;
    // Puts the block over the last 64 bytes of data (a page, or an image
    // that ends in one); false, data unchanged, when it is shorter.
    bool patchInto(QByteArray* data) const;

    quint32 word(int word) const;
    void setWord(int word, quint32 value);

    // The sixteen serial bytes, each written as a decimal number.
    QString serialText() const;
    // Takes a valid serial number (see isValidSerial); false otherwise.
    bool setSerialText(const QString& text);
    // Sixteen decimal digits, the first not 0.
    static bool isValidSerial(const QString& text);

    // A word as the base page shows it: its unsigned decimal text.
    static QString numberText(quint32 value);
    // A page entry as a word: a decimal number from -2^31 to 2^32 - 1,
    // negative ones stored as their two's complement. False for anything
    // else, so that a typo is never saved as 0.
    static bool parseNumber(const QString& text, quint32* value);

private:
    std::array<quint32, kWordCount> words_{};
    std::array<quint8, kSerialDigits> serial_{};
};
