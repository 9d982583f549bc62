/*
 * Takes image file names apart and works out which image, or pair of images, a chosen file stands
 * for. The queries on a name all go through matchName, so they agree on what an image name is.
 * pairFor builds on them: it checks the chosen name, then either insists on the "M" field or looks
 * on disk for the sibling.
 */
#include "FirmwareImageName.h"

#include <QFileInfo>
#include <QRegularExpression>

namespace {

// Capture 1 is the model code, capture 2 the processor field, in both forms.
// The extension is the file's type, in any case (as the platforms that keep
// upper-case extensions treat it); everything before it is case-sensitive.
QRegularExpressionMatch matchName(const QString& fileName)
{
    static const QRegularExpression plain(QRegularExpression::anchoredPattern(
        QStringLiteral(R"((^[A-Z][1-9][A-Za-z]{0,5})-(M|P)-H(\d{2})V(\d{2})R(\d{2})\.([Bb][Ii][Nn]|[Hh][Ee][Xx])$)")));
    static const QRegularExpression dated(QRegularExpression::anchoredPattern(QStringLiteral(
        R"((^[A-Z][1-9][A-Za-z]{0,5})-(M|P)-H(\d{2})V(\d{2})R(\d{2})-T(\d{4})(\d{2})(\d{2})\.([Bb][Ii][Nn]|[Hh][Ee][Xx])$)")));
    // The two forms exclude each other, since after the R digits one needs the dot and the other
    // "-T". The model code is a capital, one digit from 1 to 9 and up to five letters: "M7L" fits,
    // "M10" does not.
    const QRegularExpressionMatch match = plain.match(fileName);
    return match.hasMatch() ? match : dated.match(fileName);
}

}  // namespace

bool FirmwareImageName::matches(const QString& fileName)
{
    return matchName(fileName).hasMatch();
}

QString FirmwareImageName::processor(const QString& fileName)
{
    const QRegularExpressionMatch match = matchName(fileName);
    return match.hasMatch() ? match.captured(2) : QString();
}

QString FirmwareImageName::sibling(const QString& fileName)
{
    const QRegularExpressionMatch match = matchName(fileName);
    if (!match.hasMatch())
        return QString();
    const QString other = match.captured(2) == QLatin1String("M") ? QStringLiteral("P") : QStringLiteral("M");
    QString name = fileName;
    // Replaced by position, because the model code may hold the same letter: "M7-M-H01V02R03.bin"
    // becomes "M7-P-H01V02R03.bin" with its first M untouched.
    name.replace(match.capturedStart(2), match.capturedLength(2), other);
    return name;
}

QString FirmwareImageName::modelCode(const QString& fileName)
{
    const QRegularExpressionMatch match = matchName(fileName);
    return match.hasMatch() ? match.captured(1) : QString();
}

bool FirmwareImageName::isTwoProcessorModel(const QString& model)
{
    return model.contains(QLatin1String("M7")) || model.contains(QLatin1String("R5"));
}

QString FirmwareImageName::downloadName(const QString& model, QChar processor, const QString& tag)
{
    // One arg call fills all three places in a single pass, so a percent sign in the model or tag
    // is not taken for a placeholder.
    return QStringLiteral("%1-%2-%3.bin").arg(model, QString(processor), tag);
}

FirmwareImageName::Pair FirmwareImageName::pairFor(const QString& chosenPath, const QString& model)
{
    Pair pair;
    const QFileInfo chosen(chosenPath);
    const QString field = processor(chosen.fileName());
    // No image name: the pair goes back with its default choice, BadName.
    if (field.isEmpty())
        return pair;
    if (!isTwoProcessorModel(model)) {
        if (field != QLatin1String("M")) {
            pair.choice = Choice::WrongProcessor;
            return pair;
        }
        pair.choice = Choice::Accepted;
        pair.mPath = chosenPath;
        pair.pPath = chosenPath;
        return pair;
    }
    const QString siblingPath = chosen.absolutePath() + QLatin1Char('/') + sibling(chosen.fileName());
    if (!QFileInfo(siblingPath).isFile()) {
        pair.choice = Choice::SiblingMissing;
        pair.missingPath = siblingPath;
        return pair;
    }
    pair.choice = Choice::Accepted;
    // Either image may be chosen; its field decides the slots. Choosing the "-P-" file makes it
    // pPath and the sibling found beside it mPath.
    const bool chosenIsMain = field == QLatin1String("M");
    pair.mPath = chosenIsMain ? chosenPath : siblingPath;
    pair.pPath = chosenIsMain ? siblingPath : chosenPath;
    return pair;
}
