// Every text the program shows has its form in both languages: lupdate runs
// over the sources and forms into a copy of english.ts, and any source text it
// finds without a finished translation fails the check, unless
// resources/translations/untranslated.txt keeps it as it stands. The same for
// chinese.ts and untranslated-chinese.txt, where source texts that are
// Chinese already need no entry.
#include "TempDirectory.h"
#include "TranslationCatalogue.h"

#include <QFile>
#include <QProcess>
#include <QStringList>

#include <cstdio>
#include <functional>

#include <gtest/gtest.h>

namespace {

using translation_check::keyOf;
using translation_check::Message;

// SOURCE_DIR must be a string literal set by the build, as the compiler joins it to the rest of
// the path.
const char* const kEnglishCatalogue = SOURCE_DIR "/resources/translations/english.ts";
const char* const kEnglishKeptList = SOURCE_DIR "/resources/translations/untranslated.txt";
const char* const kChineseCatalogue = SOURCE_DIR "/resources/translations/chinese.ts";
const char* const kChineseKeptList = SOURCE_DIR "/resources/translations/untranslated-chinese.txt";
// Two minutes, as waitForFinished() gives up after 30 seconds by default.
constexpr int kLupdateTimeoutMs = 120000;

// A file that cannot be opened reads as empty. For a catalogue that is reported as an error; for a
// kept list it means that nothing is kept, so its texts show up as missing.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The argument holds whole context elements. It is inserted unchecked, so a test can also pass
// broken XML.
QByteArray catalogueWith(const char* messages)
{
    return QByteArray("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!DOCTYPE TS>\n"
                      "<TS version=\"2.1\" language=\"en_US\" sourcelanguage=\"zh_CN\">\n")
           + messages + "</TS>\n";
}

TEST(TranslationCatalogue, FindsTheMessagesWithoutAFinishedTranslation)
{
    // Ten messages, five of them to be found: unfinished without a text, unfinished with one,
    // empty without a type, the commented twin of a finished message, and one whose translation is
    // an empty element. "Dialog" translated as "Dialog" is finished, since equal texts are no sign
    // of a gap. The vanished and obsolete entries do not count.
    const QByteArray catalogue = catalogueWith(
        "<context><name>MainWindow</name>\n"
        "<message><source>连接</source><translation>Connection</translation></message>\n"
        "<message><source>断开</source><translation type=\"unfinished\"></translation></message>\n"
        "<message><source>待机</source><translation type=\"unfinished\">Standby</translation></message>\n"
        "<message><source>工作</source><translation></translation></message>\n"
        "<message><source>旧</source><translation type=\"vanished\">Old</translation></message>\n"
        "<message><source>废</source><translation type=\"obsolete\">Gone</translation></message>\n"
        "<message><source>Dialog</source><translation>Dialog</translation></message>\n"
        "</context>\n"
        "<context><name>SettingsDialog</name>\n"
        "<message><source>固件升级</source><translation>Firmware</translation></message>\n"
        "<message><source>固件升级</source><comment>operation</comment>"
        "<translation type=\"unfinished\">Firmware</translation></message>\n"
        "<message><source>a &lt;b&gt; &amp;</source><translation type=\"unfinished\"/></message>\n"
        "</context>\n");
    QString error;
    const QVector<Message> missing = translation_check::untranslatedMessages(catalogue, &error);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();

    // In catalogue order, because messages are appended as they are read. The comment in the
    // description shows which of the two equal sources was found, and the last one shows that XML
    // entities are decoded.
    const QStringList expected{
        QStringLiteral("[MainWindow] \"断开\""),
        QStringLiteral("[MainWindow] \"待机\""),
        QStringLiteral("[MainWindow] \"工作\""),
        QStringLiteral("[SettingsDialog] \"固件升级\" (operation)"),
        QStringLiteral("[SettingsDialog] \"a <b> &\""),
    };
    QStringList found;
    for (const Message& message : missing)
        found << message.describe();
    EXPECT_EQ(found, expected);
}

TEST(TranslationCatalogue, ShownTextsAreTheSourcesAndTranslationsOfLiveMessages)
{
    // Three live messages give five texts: two with both source and translation, one with its
    // source only. "登录" is listed although its entry is unfinished, because a window could still
    // show it.
    const QByteArray catalogue = catalogueWith(
        "<context><name>MainWindow</name>\n"
        "<message><source>连接</source><translation>Connection</translation></message>\n"
        "<message><source>Login</source><translation type=\"unfinished\">登录</translation></message>\n"
        "<message><source>断开</source><translation type=\"unfinished\"></translation></message>\n"
        "<message><source>旧</source><translation type=\"vanished\">Old</translation></message>\n"
        "<message><source>废</source><translation type=\"obsolete\">Gone</translation></message>\n"
        "</context>\n");
    QString error;
    const QStringList texts = translation_check::shownTexts(catalogue, &error);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    const QStringList expected{QStringLiteral("连接"), QStringLiteral("Connection"), QStringLiteral("Login"),
                               QStringLiteral("登录"), QStringLiteral("断开")};
    EXPECT_EQ(texts, expected);

    // Well-formed XML with another root element is refused as well. The error was still empty
    // before this call, so the next check sees what this call set.
    EXPECT_TRUE(translation_check::shownTexts("<html/>", &error).isEmpty());
    EXPECT_FALSE(error.isEmpty());
}

TEST(TranslationCatalogue, SomethingElseIsNoCatalogue)
{
    // Three ways to fail: no element at all, a wrong root, and a message left open when the root
    // closes. The last gets past the root check and is caught only by the reader's error after the
    // loops.
    const QByteArray notCatalogues[] = {"", "<html/>", catalogueWith("<context><name>X</name><message>")};
    for (const QByteArray& text : notCatalogues) {
        QString error;
        EXPECT_TRUE(translation_check::untranslatedMessages(text, &error).isEmpty());
        EXPECT_FALSE(error.isEmpty()) << text.constData();
    }
}

TEST(TranslationCatalogue, KeptTextsAreReadExactlyUnderTheirContext)
{
    // The sample mixes both line ends. "#not a text" is skipped although it stands under a
    // context, and " ..." loses its carriage return but not its leading space.
    QString error;
    const QSet<QString> kept = translation_check::readKeptTexts(
        QStringLiteral("# comment\n\n[SettingsDialog]\n9K\n ...\r\n#not a text\n[QGCFileDownload]\nError: %1\n"), &error);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    const QSet<QString> expected{keyOf(QStringLiteral("SettingsDialog"), QStringLiteral("9K")),
                                 keyOf(QStringLiteral("SettingsDialog"), QStringLiteral(" ...")),
                                 keyOf(QStringLiteral("QGCFileDownload"), QStringLiteral("Error: %1"))};
    EXPECT_EQ(kept, expected);

    EXPECT_TRUE(translation_check::readKeptTexts(QStringLiteral("9K\n[SettingsDialog]\n"), &error).isEmpty());
    EXPECT_EQ(error, QStringLiteral("line 1: a text before any [Context] line"));
}

TEST(TranslationCatalogue, ChineseTextsAreToldByTheirCharacters)
{
    // The last text is U+3400, the first character of extension A, which checks a lower bound
    // outside the main block.
    for (const char* text : {"连接", "断开 %1", "端口异常， 请检查雷达连接", "V2 版本", "\xe3\x90\x80"})
        EXPECT_TRUE(translation_check::isChinese(QString::fromUtf8(text))) << text;
    // The escaped bytes are the full-width comma U+FF0C and the ideographic full stop U+3002,
    // which are punctuation and lie outside the ranges.
    for (const char* text : {"", "Password:", "Bin Files(*.bin);; Hex Files(*.hex)", "%1Hz", "\xef\xbc\x8c",
                             "\xe3\x80\x82 ..."})
        EXPECT_FALSE(translation_check::isChinese(QString::fromUtf8(text))) << text;
}

// What lupdate finds in the sources and forms without a finished translation
// in a copy of the catalogue, less the texts the list keeps as they stand and
// those the filter lets pass; listed texts that were not needed are noted.
void checkCoverage(const char* catalogue, const char* keptList, const std::function<bool(const Message&)>& needsEntry,
                   const char* language)
{
    TempDirectory dir;
    ASSERT_TRUE(dir.ok());
    // lupdate writes its findings into the catalogue it is given, so it works on a copy and the
    // source tree stays unchanged.
    const QString copy = QString::fromStdString(dir.file("catalogue.ts"));
    ASSERT_TRUE(QFile::copy(QString::fromUtf8(catalogue), copy));
    // QFile::copy() carries the permissions over, so the copy of a read-only catalogue could not
    // be written without this.
    QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner);

    QProcess lupdate;
    // With both channels merged, the message for a failed run below also shows what lupdate wrote
    // to its error output.
    lupdate.setProcessChannelMode(QProcess::MergedChannels);
    // The folder names passed to lupdate are relative to the source directory.
    lupdate.setWorkingDirectory(QStringLiteral(SOURCE_DIR));
    lupdate.start(QStringLiteral(LUPDATE_EXECUTABLE),
                  {QStringLiteral("-silent"), QStringLiteral("-locations"), QStringLiteral("none"),
                   QStringLiteral("app"), QStringLiteral("config"), QStringLiteral("forms"),
                   QStringLiteral("-ts"), copy});
    // This also fails when lupdate could not be started.
    ASSERT_TRUE(lupdate.waitForFinished(kLupdateTimeoutMs)) << "lupdate did not finish";
    // The exit code means something only after a normal exit, so this is checked first.
    ASSERT_EQ(lupdate.exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(lupdate.exitCode(), 0) << lupdate.readAll().toStdString();

    QString error;
    const QSet<QString> kept = translation_check::readKeptTexts(QString::fromUtf8(readAll(QString::fromUtf8(keptList))), &error);
    ASSERT_TRUE(error.isEmpty()) << keptList << ": " << error.toStdString();
    // The copy is read, not the original: only the copy holds the texts lupdate has just added,
    // marked as unfinished. The error string can be used again because it is known to be empty
    // here.
    const QVector<Message> untranslated = translation_check::untranslatedMessages(readAll(copy), &error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();

    QStringList missing;
    QSet<QString> seenKept;
    for (const Message& message : untranslated) {
        // The filter comes before the list, so a listed text that the filter lets pass is never
        // marked as seen and gets a note below.
        if (!needsEntry(message))
            continue;
        // The key leaves out the comment, so one listed text covers all messages with that source
        // in its context.
        const QString key = keyOf(message.context, message.source);
        if (kept.contains(key))
            seenKept.insert(key);
        else
            missing << message.describe();
    }
    // EXPECT, not ASSERT, so that the notes below are still printed when texts are missing.
    EXPECT_TRUE(missing.isEmpty())
        << missing.size() << " source text(s) without a finished " << language << " translation in " << catalogue
        << " (translate them there under the context shown, or, if they are meant to stay as they stand, list "
        << "them in " << keptList << "):\n  " << missing.join(QStringLiteral("\n  ")).toStdString();

    // Listed texts that are gone or translated by now only clutter the list.
    for (const QString& key : kept - seenKept) {
        // The key splits back into context and text, as neither can hold a line break when it
        // comes from the list.
        const QStringList parts = key.split(QLatin1Char('\n'));
        // Only printed: a leftover entry does not fail the test.
        std::printf("note: %s keeps [%s] \"%s\", which needs no entry any more\n", keptList, qPrintable(parts.value(0)),
                    qPrintable(parts.value(1)));
    }
}

TEST(TranslationCoverage, EverySourceTextHasAFinishedEnglishTranslation)
{
    // No source text is exempt by its language here; one already in English needs a finished entry
    // or a place on the list too.
    checkCoverage(kEnglishCatalogue, kEnglishKeptList, [](const Message&) { return true; }, "English");
}

// The source texts are mostly Chinese; every other text a user reads in
// Chinese needs its Chinese form, unless the list keeps it as it stands.
TEST(TranslationCoverage, EveryOtherSourceTextHasAFinishedChineseForm)
{
    // One Chinese character exempts a source: "断开 %1" passes, while "Password:" needs a
    // translation or a place on the list.
    checkCoverage(kChineseCatalogue, kChineseKeptList,
                  [](const Message& message) { return !translation_check::isChinese(message.source); }, "Chinese");
}

}  // namespace
