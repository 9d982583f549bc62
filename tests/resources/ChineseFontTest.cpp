// Chinese is the default language: every Chinese character of the translation
// catalogues must be drawn by an installed font, in the font the windows use
// and with Qt's own fallback, or the first screen shows empty boxes. No form,
// style sheet or window names a font family, so the windows draw in the
// application's font.
#include "TranslationCatalogue.h"

#include <QApplication>
#include <QFile>
#include <QFont>
#include <QGlyphRun>
#include <QRawFont>
#include <QSet>
#include <QTextLayout>

#include <algorithm>

#include <gtest/gtest.h>

namespace {

const char* const kCatalogues[] = {
    SOURCE_DIR "/resources/translations/english.ts",
    SOURCE_DIR "/resources/translations/chinese.ts",
};

// The Chinese characters of every text the catalogues hold, each once.
QVector<uint> catalogueHanCharacters(QString* error)
{
    QSet<uint> characters;
    for (const char* path : kCatalogues) {
        QFile file(QString::fromUtf8(path));
        if (!file.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("cannot read %1").arg(file.fileName());
            return {};
        }
        for (const QString& text : translation_check::shownTexts(file.readAll(), error)) {
            for (const uint c : text.toUcs4()) {
                if (QChar::script(c) == QChar::Script_Han)
                    characters.insert(c);
            }
        }
        if (!error->isEmpty())
            return {};
    }
    QVector<uint> sorted(characters.cbegin(), characters.cend());
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}

// True when laying the character out in the font, as a label does, gives it a
// real glyph of a font that has it, not the missing-glyph box.
bool drawsCharacter(const QFont& font, uint c)
{
    QTextLayout layout(QString::fromUcs4(&c, 1), font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    if (runs.isEmpty())
        return false;
    for (const QGlyphRun& run : runs) {
        const QVector<quint32> glyphs = run.glyphIndexes();
        if (!run.rawFont().supportsCharacter(c) || glyphs.contains(0))
            return false;
    }
    return true;
}

TEST(ChineseFont, EveryChineseTextOfTheCataloguesIsDrawnInTheWindowsFont)
{
    QString error;
    const QVector<uint> characters = catalogueHanCharacters(&error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    // The start dialog's own words are among them: the catalogues were read.
    for (const char* word : {"连接", "确定", "取消", "掉电保护"})
        for (const uint c : QString::fromUtf8(word).toUcs4())
            ASSERT_TRUE(characters.contains(c)) << word;

    QFont bold = QApplication::font();
    bold.setBold(true);
    for (const QFont& font : {QApplication::font(), bold}) {
        SCOPED_TRACE(font.toString().toStdString());
        QString missing;
        for (const uint c : characters) {
            if (!drawsCharacter(font, c))
                missing += QString::fromUcs4(&c, 1);
        }
        EXPECT_TRUE(missing.isEmpty())
            << missing.size() << " of " << characters.size()
            << " Chinese characters of the catalogues have no installed font and show as boxes"
               " (scripts/setup.sh installs fonts-wqy-microhei): "
            << missing.left(40).toStdString();
    }
}

}  // namespace
