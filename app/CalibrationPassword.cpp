/*
 * Checks, replaces and clears a password kept in QSettings as a salted SHA-256 digest. change()
 * draws a fresh salt and stores scheme, salt and digest as one string; matches() splits that
 * string, recomputes the digest with the stored salt and compares. Both go through digestOf(), so
 * altering its input order or encoding would stop stored passwords from matching.
 */
#include "CalibrationPassword.h"

#include "PrivateSettingsFile.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDebug>
#include <QRandomGenerator>
#include <QSettings>
#include <QStringList>

const char* const CalibrationPassword::settingsKey = "calibrationPassword";
const char* const CalibrationPassword::builtInPassword = "wrenaq";

namespace {

constexpr int saltWords = 4; // 16 bytes of salt
constexpr char scheme[] = "sha256";

QByteArray digestOf(const QByteArray& salt, const QString& password)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(salt);
    hash.addData(password.toUtf8());
    return hash.result();
}

// Compares without stopping at the first difference, so the time taken does
// not tell how much of a guess was right.
bool sameBytes(const QByteArray& a, const QByteArray& b)
{
    if (a.size() != b.size())
        return false;
    // Collects every differing bit: 0x41 against 0x43 leaves 0x02 set for good, so only equal
    // arrays end at zero.
    unsigned char diff = 0;
    for (int i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a.at(i) ^ b.at(i));
    return diff == 0;
}

} // namespace

bool CalibrationPassword::matches(const QString& candidate)
{
    QSettings settings(QStringLiteral("KALMERO"), QStringLiteral("FENWIX"));
    if (!settings.contains(settingsKey))
        return candidate == QLatin1String(builtInPassword);

    // Hex digits never contain '$', so a well-formed value splits into exactly three parts.
    const QStringList parts = settings.value(settingsKey).toString().split(QLatin1Char('$'));
    if (parts.size() != 3 || parts.at(0) != QLatin1String(scheme)) {
        qWarning() << "CalibrationPassword: the stored calibration password is not in a known form";
        return false;
    }
    const QByteArray salt = QByteArray::fromHex(parts.at(1).toLatin1());
    const QByteArray expected = QByteArray::fromHex(parts.at(2).toLatin1());
    // fromHex() skips invalid characters instead of failing, so damage is caught by length: an
    // intact digest is 64 hex digits, giving 32 bytes.
    if (salt.isEmpty() || expected.size() != QCryptographicHash::hashLength(QCryptographicHash::Sha256)) {
        qWarning() << "CalibrationPassword: the stored calibration password is damaged";
        return false;
    }
    return sameBytes(digestOf(salt, candidate), expected);
}

bool CalibrationPassword::change(const QString& password)
{
    if (password.isEmpty())
        return false;
    quint32 words[saltWords];
    QRandomGenerator::system()->fillRange(words);
    const QByteArray salt(reinterpret_cast<const char*>(words), sizeof words);
    const QString value = QStringLiteral("%1$%2$%3")
                              .arg(QLatin1String(scheme), QString::fromLatin1(salt.toHex()),
                                   QString::fromLatin1(digestOf(salt, password.toLower()).toHex()));

    QSettings settings(QStringLiteral("KALMERO"), QStringLiteral("FENWIX"));
    // Has to come before setValue(), so that a refusal leaves the previously stored password in
    // force.
    if (!PrivateSettingsFile::prepare(settings.fileName()))
        return false;  // the digest is not left where others can read it
    settings.setValue(settingsKey, value);
    // setValue() may only update memory; sync() forces the write now, so that status() can report
    // its failure to the caller.
    settings.sync();
    return settings.status() == QSettings::NoError;
}

void CalibrationPassword::reset()
{
    QSettings settings(QStringLiteral("KALMERO"), QStringLiteral("FENWIX"));
    settings.remove(settingsKey);
}
