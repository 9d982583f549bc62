// Every image path the program's windows, forms and style sheets use is
// compiled in and loads as an image, under exactly that path.
#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

namespace {

const char* const imagePaths[] = {
    // program and start dialog
    ":/images/app.png",
    ":/images/uilogo.png",
    ":/images/chinese.png",
    ":/images/english.png",
    ":/images/title/titlemenu.png",
    // main window tool bar and calibration mode
    ":/images/play.png",
    ":/images/Pause.png",
    ":/images/save.png",
    ":/images/save_off.png",
    ":/images/add.png",
    ":/images/add_off.png",
    ":/images/dis.png",
    ":/images/dis_off.png",
    ":/images/help.png",
    ":/images/update.png",
    ":/images/settings.png",
    ":/images/rotate-left.png",
    ":/images/rotate-left_off.png",
    ":/images/rotate-right.png",
    ":/images/rotate-right_off.png",
    ":/images/exchange.png",
    ":/images/exchange_off.png",
    ":/images/lock.png",
    ":/images/lock_unlock.png",
    // plot
    ":/images/logo_white.png",
    // settings dialog and its style sheets (the switch images have no suffix there)
    ":/images/update_firmware.png",
    ":/images/ok.png",
    ":/images/cancel.png",
    ":/images/open.png",
    ":/images/switch-on",
    ":/images/switch-off",
    ":/selectfile/scroll/1.png",
    ":/selectfile/scroll/2.png",
    ":/selectfile/scroll/3.png",
    ":/selectfile/scroll/4.png",
};

} // namespace

TEST(ResourcePathsTest, EveryImageIsCompiledInAndLoads)
{
    for (const char* path : imagePaths) {
        SCOPED_TRACE(path);
        EXPECT_TRUE(QFile::exists(QString::fromLatin1(path)));
        const QImage image(QString::fromLatin1(path));
        EXPECT_FALSE(image.isNull());
        EXPECT_TRUE(image.hasAlphaChannel()) << "drawn on a transparent ground";
    }
}

TEST(ResourcePathsTest, OffIconsDifferFromTheirNormalIcons)
{
    const char* const pairs[][2] = {
        {":/images/save.png", ":/images/save_off.png"},
        {":/images/add.png", ":/images/add_off.png"},
        {":/images/dis.png", ":/images/dis_off.png"},
        {":/images/rotate-left.png", ":/images/rotate-left_off.png"},
        {":/images/rotate-right.png", ":/images/rotate-right_off.png"},
        {":/images/exchange.png", ":/images/exchange_off.png"},
        {":/images/lock.png", ":/images/lock_unlock.png"},
        {":/images/play.png", ":/images/Pause.png"},
        {":/images/switch-on", ":/images/switch-off"},
    };
    for (const auto& pair : pairs) {
        SCOPED_TRACE(pair[1]);
        const QImage a(QString::fromLatin1(pair[0]));
        const QImage b(QString::fromLatin1(pair[1]));
        EXPECT_EQ(a.size(), b.size());
        EXPECT_NE(a, b);
    }
}
