/*
 * Converts the parameter block between its 64 raw bytes, the words and serial digits held in
 * memory, and their text. Reading goes from fromPage to fromBytes and writing from patchInto to
 * toBytes, with the same layout both ways, so an unedited block comes back byte for byte. Input of
 * the wrong size or syntax returns false and leaves the target untouched. A word index out of
 * range reads as 0 or an empty key, and setWord ignores it.
 */
#include "BaseParameterBlock.h"

#include <QRegularExpression>

namespace {

// Indexed by the Word enum, so the order here must follow it.
const char* const kKeys[BaseParameterBlock::kWordCount] = {
    "AutoSPD", "LowPWR", "DefaultSPD", "WorkTHR", "WorkAD", "IspTHR",
    "IspAD",   "MotorPUL", "MotorAD",  "MotorDIR", "SampFreq", "ScanMode",
};

constexpr int kSerialOffset = BaseParameterBlock::kWordCount * 4;

bool validWord(int word)
{
    return word >= 0 && word < BaseParameterBlock::kWordCount;
}

}  // namespace

QString BaseParameterBlock::key(int word)
{
    return validWord(word) ? QString::fromLatin1(kKeys[word]) : QString();
}

QString BaseParameterBlock::serialKey()
{
    return QStringLiteral("SerialNUM");
}

bool BaseParameterBlock::fromPage(const QByteArray& page, BaseParameterBlock* block)
{
    if (page.size() < kPageSize)
        return false;
    return fromBytes(page.right(kSize), block);
}

bool BaseParameterBlock::fromBytes(const QByteArray& bytes, BaseParameterBlock* block)
{
    if (bytes.size() != kSize)
        return false;
    // Unsigned bytes keep values from 0x80 up from being sign-extended, and the shifts make the
    // result independent of the host's byte order: 10 27 00 00 becomes 10000.
    const auto* data = reinterpret_cast<const uchar*>(bytes.constData());
    for (int i = 0; i < kWordCount; ++i) {
        const uchar* at = data + 4 * i;
        block->words_[i] = quint32(at[0]) | quint32(at[1]) << 8 | quint32(at[2]) << 16 | quint32(at[3]) << 24;
    }
    for (int i = 0; i < kSerialDigits; ++i)
        block->serial_[i] = data[kSerialOffset + i];
    return true;
}

QByteArray BaseParameterBlock::toBytes() const
{
    QByteArray bytes(kSize, '\0');
    for (int i = 0; i < kWordCount; ++i) {
        for (int b = 0; b < 4; ++b)
            bytes[4 * i + b] = static_cast<char>((words_[i] >> (8 * b)) & 0xFF);
    }
    for (int i = 0; i < kSerialDigits; ++i)
        bytes[kSerialOffset + i] = static_cast<char>(serial_[i]);
    return bytes;
}

bool BaseParameterBlock::patchInto(QByteArray* data) const
{
    if (data->size() < kSize)
        return false;
    data->replace(data->size() - kSize, kSize, toBytes());
    return true;
}

quint32 BaseParameterBlock::word(int word) const
{
    return validWord(word) ? words_[word] : 0;
}

void BaseParameterBlock::setWord(int word, quint32 value)
{
    if (validWord(word))
        words_[word] = value;
}

QString BaseParameterBlock::serialText() const
{
    // fromBytes accepts any byte value, so the text can exceed sixteen characters: a byte of 0xFF
    // adds "255". Such longer text fails isValidSerial.
    QString text;
    for (quint8 digit : serial_)
        text += QString::number(digit);
    return text;
}

bool BaseParameterBlock::setSerialText(const QString& text)
{
    if (!isValidSerial(text))
        return false;
    // The check above guarantees sixteen ASCII digits, so each subtraction gives 0 to 9.
    for (int i = 0; i < kSerialDigits; ++i)
        serial_[i] = static_cast<quint8>(text.at(i).toLatin1() - '0');
    return true;
}

bool BaseParameterBlock::isValidSerial(const QString& text)
{
    static const QRegularExpression serial(QRegularExpression::anchoredPattern(QStringLiteral("[1-9][0-9]{15}")));
    return serial.match(text).hasMatch();
}

QString BaseParameterBlock::numberText(quint32 value)
{
    return QString::number(value);
}

bool BaseParameterBlock::parseNumber(const QString& text, quint32* value)
{
    static const QRegularExpression decimal(QRegularExpression::anchoredPattern(QStringLiteral("[+-]?[0-9]+")));
    const QString trimmed = text.trimmed();
    if (!decimal.match(trimmed).hasMatch())
        return false;
    bool ok = false;
    const qlonglong number = trimmed.toLongLong(&ok, 10);
    // ok catches numbers too long even for 64 bits. "-1" passes and is stored as 4294967295, which
    // is also what numberText then shows.
    if (!ok || number < -(qlonglong(1) << 31) || number > qlonglong(0xFFFFFFFFu))
        return false;
    *value = static_cast<quint32>(number);
    return true;
}
