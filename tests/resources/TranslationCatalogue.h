// Reads what the translation checks need: the messages of a Qt Linguist
// catalogue that lack a finished translation, every text it holds, the list of
// source texts that stay as they stand on purpose, and which texts are
// Chinese already.
#pragma once

#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

namespace translation_check {

struct Message {
    QString context;
    QString source;
    QString comment;  // the disambiguation, if any

    // One line for a report: [Context] "source" (comment).
    QString describe() const;
};

// Messages of the catalogue (.ts XML) whose translation is unfinished or
// empty; vanished and obsolete entries are not looked at. error is set and
// nothing is returned for text that is not a readable catalogue.
QVector<Message> untranslatedMessages(const QByteArray& catalogue, QString* error);

// Every text of the catalogue that a window can show: each source text and
// each translation that is not empty; vanished and obsolete entries are left
// out. error is set and nothing is returned as above.
QStringList shownTexts(const QByteArray& catalogue, QString* error);

// "[Context]" lines open a context; every other line under it is one source
// text, taken exactly; "#" lines and empty lines are skipped. The result
// holds context + '\n' + source keys; texts before the first context line
// are reported in error.
QSet<QString> readKeptTexts(const QString& listText, QString* error);

QString keyOf(const QString& context, const QString& source);

// The text holds a Chinese character: a source text that is Chinese already.
bool isChinese(const QString& text);

}  // namespace translation_check
