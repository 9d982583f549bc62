/*
 * Walks a catalogue once with a stream reader and hands each message to a callback, which picks
 * what its caller wants: messages still to translate, or texts that can be shown. A failed walk
 * sets the error and discards what was gathered; a good one leaves the error string alone, so
 * callers pass in an empty one. The lists of kept texts are plain lines, turned into the same keys
 * that keyOf() builds from a message.
 */
#include "TranslationCatalogue.h"

#include <QXmlStreamReader>

#include <functional>

namespace translation_check {

QString Message::describe() const
{
    QString line = QStringLiteral("[%1] \"%2\"").arg(context, source);
    if (!comment.isEmpty())
        line += QStringLiteral(" (%1)").arg(comment);
    return line;
}

// A kept text is one line of its list and holds no line break, so its key can be split again at
// the separator.
QString keyOf(const QString& context, const QString& source)
{
    return context + QLatin1Char('\n') + source;
}

bool isChinese(const QString& text)
{
    // The CJK ideographs: the unified block, its extension A and the
    // compatibility block.
    for (const QChar c : text) {
        // One such character is enough, so "断开 %1" counts as Chinese; Chinese punctuation alone,
        // such as the full-width comma U+FF0C, does not.
        const ushort u = c.unicode();
        if ((u >= 0x4E00 && u <= 0x9FFF) || (u >= 0x3400 && u <= 0x4DBF) || (u >= 0xF900 && u <= 0xFAFF))
            return true;
    }
    return false;
}

namespace {

struct Entry {
    Message message;
    QString translation;
    QString type;  // "unfinished", "vanished", "obsolete" or empty
};

// Expects the reader on the start of a message and leaves it at its end. Each child must be read
// or skipped whole, or the caller's loop would lose its place.
Entry readMessage(QXmlStreamReader& xml, const QString& context)
{
    Entry entry;
    entry.message.context = context;
    while (xml.readNextStartElement()) {
        if (xml.name() == QLatin1String("source")) {
            entry.message.source = xml.readElementText();
        } else if (xml.name() == QLatin1String("comment")) {
            entry.message.comment = xml.readElementText();
        } else if (xml.name() == QLatin1String("translation")) {
            entry.type = xml.attributes().value(QStringLiteral("type")).toString();
            // Plural messages keep their forms in child elements, which readElementText() would
            // otherwise report as an error.
            entry.translation = xml.readElementText(QXmlStreamReader::IncludeChildElements);
        } else {
            xml.skipCurrentElement();
        }
    }
    return entry;
}

bool isGone(const Entry& entry)
{
    return entry.type == QLatin1String("vanished") || entry.type == QLatin1String("obsolete");
}

bool needsTranslation(const Entry& entry)
{
    if (isGone(entry))
        return false;
    // An unfinished entry counts even when it already has a text.
    return entry.type == QLatin1String("unfinished") || entry.translation.isEmpty();
}

// Calls take(entry) for every message of the catalogue; false with error set
// for text that is not a readable catalogue.
bool readEntries(const QByteArray& catalogue, const std::function<void(const Entry&)>& take, QString* error)
{
    QXmlStreamReader xml(catalogue);
    if (!xml.readNextStartElement() || xml.name() != QLatin1String("TS")) {
        *error = QStringLiteral("not a translation catalogue");
        return false;
    }
    while (xml.readNextStartElement()) {
        if (xml.name() != QLatin1String("context")) {
            xml.skipCurrentElement();
            continue;
        }
        // Starts empty for each context element, so a name reaches only the messages that follow
        // it there.
        QString context;
        while (xml.readNextStartElement()) {
            if (xml.name() == QLatin1String("name"))
                context = xml.readElementText();
            else if (xml.name() == QLatin1String("message"))
                take(readMessage(xml, context));
            else
                xml.skipCurrentElement();
        }
    }
    // The loops stop at broken XML just as they do at the end, so only this check tells the two
    // apart. By then take() may have seen some messages.
    if (xml.hasError()) {
        *error = xml.errorString();
        return false;
    }
    return true;
}

}  // namespace

QVector<Message> untranslatedMessages(const QByteArray& catalogue, QString* error)
{
    QVector<Message> missing;
    const auto take = [&missing](const Entry& entry) {
        if (needsTranslation(entry))
            missing.append(entry.message);
    };
    return readEntries(catalogue, take, error) ? missing : QVector<Message>();
}

QStringList shownTexts(const QByteArray& catalogue, QString* error)
{
    QStringList texts;
    const auto take = [&texts](const Entry& entry) {
        // Unfinished translations are kept here, unlike gone ones.
        if (isGone(entry))
            return;
        texts << entry.message.source;
        if (!entry.translation.isEmpty())
            texts << entry.translation;
    };
    return readEntries(catalogue, take, error) ? texts : QStringList();
}

QSet<QString> readKeptTexts(const QString& listText, QString* error)
{
    QSet<QString> kept;
    QString context;
    const QStringList lines = listText.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        QString line = lines[i];
        // Only the carriage return of a Windows line end goes; spaces belong to the text, so "
        // ..." keeps its leading one.
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        // A line in brackets is taken as a context wherever it stands, so a text of that form
        // cannot be listed.
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            context = line.mid(1, line.size() - 2);
            continue;
        }
        // The first such line ends the reading with an empty result; i counts from 0, the report
        // from 1.
        if (context.isEmpty()) {
            *error = QStringLiteral("line %1: a text before any [Context] line").arg(i + 1);
            return {};
        }
        kept.insert(keyOf(context, line));
    }
    return kept;
}

}  // namespace translation_check
