/*
 * Filters a version list down to what one device is offered and names the images for each version.
 * A line is read as a tag, compared with the device's versions and turned into an Offer. The image
 * names reuse the line as it stands, so a build date stays part of them.
 */
#include "FirmwareUpdateList.h"

#include "FirmwareImageName.h"
#include "UpdateListLines.h"

#include <QRegularExpression>
#include <QStringList>

namespace {

struct Tag {
    int hardware = 0;
    int major = 0;
    int minorPatch = 0;
};

// The dated form first; both must cover the whole line.
bool readTag(const QString& line, Tag* tag)
{
    static const QRegularExpression dated(
        QRegularExpression::anchoredPattern(QStringLiteral(R"(H(\d{2})V(\d{2})R(\d{2})-T(\d{4})(\d{2})(\d{2}))")));
    static const QRegularExpression plain(
        QRegularExpression::anchoredPattern(QStringLiteral(R"(H(\d{2})V(\d{2})R(\d{2}))")));
    QRegularExpressionMatch match = dated.match(line);
    if (!match.hasMatch())
        match = plain.match(line);
    if (!match.hasMatch())
        return false;
    // The date is matched but not kept: tags that differ only in their date are offered or skipped
    // alike.
    tag->hardware = match.captured(1).toInt();
    tag->major = match.captured(2).toInt();
    tag->minorPatch = match.captured(3).toInt();
    return true;
}

bool isOffered(const Tag& tag, const FirmwareUpdateList::Device& device)
{
    // For a device at major 2, minorPatch 14, V02R15 and V03R01 are newer and V02R14 is not.
    const bool newer =
        tag.major > device.major || (tag.major == device.major && tag.minorPatch > device.minorPatch);
    return newer && tag.hardware >= device.hardware;
}

}  // namespace

QVector<FirmwareUpdateList::Offer> FirmwareUpdateList::offers(const QString& list, const Device& device)
{
    QVector<Offer> result;
    const bool pair = FirmwareImageName::isTwoProcessorModel(device.model);
    for (const QString& line : UpdateListLines::split(list)) {
        Tag tag;
        if (!readTag(line, &tag) || !isOffered(tag, device))
            continue;
        Offer offer;
        offer.version = versionText(tag.major, tag.minorPatch);
        offer.tag = line;
        offer.mImage = FirmwareImageName::downloadName(device.model, QLatin1Char('M'), line);
        if (pair)
            offer.pImage = FirmwareImageName::downloadName(device.model, QLatin1Char('P'), line);
        result.append(offer);
    }
    return result;
}

QString FirmwareUpdateList::versionText(int major, int minorPatch)
{
    // The last digit is the patch, the rest the minor version: 2 and 5 give "v2.0.5".
    return QStringLiteral("v%1.%2.%3").arg(major).arg(minorPatch / 10).arg(minorPatch % 10);
}
