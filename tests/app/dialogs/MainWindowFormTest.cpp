// The main window form: its actions, their icons and texts in both languages,
// and the tool bar's order.
#include "EnglishTranslation.h"
#include "ui_MainWindow.h"

#include <QAction>
#include <QIcon>
#include <QImage>
#include <QMainWindow>
#include <QToolBar>

#include <gtest/gtest.h>

namespace {

// One action of the form with what it should show. The Chinese texts are those set by setupUi()
// with no translator installed, the English ones those after retranslateUi() with the English
// catalogue.
struct ActionRow {
    const char* name;
    bool checkable;
    const char* icon;         // normal icon, or nullptr
    const char* disabledIcon; // own disabled icon, or nullptr
    const char* text;
    const char* englishText;
    // Just the word inside the tool tip; richTip() adds the markup. It is kept apart from the text
    // because the two can differ: actionupdate has "检测更新" as its text but "更新" in its tip.
    const char* tipWord;
    const char* englishTipWord;
    const char* statusTip;    // or nullptr
    const char* englishStatusTip;
};

// Names must match the form's object names letter for letter, as the actions are looked up by
// them. A new action needs a row here and a higher count in ActionsHaveTheirNamesIconsAndTexts.
const ActionRow actionRows[] = {
    {"actionconnnect", true, ":/images/play.png", nullptr, "连接", "Connection", "连接", "Connection", "连接", "Connection"},
    {"actionSave", false, ":/images/save.png", ":/images/save_off.png", "保存数据", "Save data", "保存数据", "Save data", nullptr, nullptr},
    {"actionAdd", false, ":/images/add.png", ":/images/add_off.png", "增加扫描频率", "Increase scan frequency", "增加扫描频率", "Increase scan frequency", nullptr, nullptr},
    {"actionDis", false, ":/images/dis.png", ":/images/dis_off.png", "减小扫描频率", "Reduce the scanning frequency", "减小扫描频率", "Reduce the scanning frequency", nullptr, nullptr},
    {"actionhelp", false, ":/images/help.png", nullptr, "关于", "About", "关于", "About", nullptr, nullptr},
    {"actionupdate", false, ":/images/update.png", nullptr, "检测更新", "Check for updates", "更新", "Check for updates", nullptr, nullptr},
    {"actionSettings", false, ":/images/settings.png", nullptr, "附加选项", "Additional options", "附加选项", "Additional options", "配置", "Settings"},
    {"actionrotate_left", false, ":/images/rotate-left.png", ":/images/rotate-left_off.png", "逆时针旋转", "Counterclockwise", "逆时针旋转", "Counterclockwise", nullptr, nullptr},
    {"actionrotate_right", false, ":/images/rotate-right.png", ":/images/rotate-right_off.png", "顺时针旋转", "Clockwise", "顺时针旋转", "Clockwise", nullptr, nullptr},
    {"actionExchange", false, ":/images/exchange.png", ":/images/exchange_off.png", "切换采样频率", "Switching sampling frequency", "切换采样频率", "Switching sampling frequency", nullptr, nullptr},
    {"actionUnlock", true, ":/images/lock.png", nullptr, "解锁校准", "Unlock", "解锁校准", "Unlock", nullptr, nullptr},
    {"action_black", true, nullptr, nullptr, "深黑色", "darkblack", "深黑色", "darkblack", nullptr, nullptr},
    {"action_blue", true, nullptr, nullptr, "浅蓝色", "lightblue", "浅蓝色", "lightblue", nullptr, nullptr},
};

// toolTip() returns the markup as it was set, so this must equal the form's string character for
// character, including the space after the opening quote of the style.
QString richTip(const char* word)
{
    return QStringLiteral("<html><head/><body><p><span style=\" font-size:12pt; color:#00aa00;\">")
        + QString::fromUtf8(word) + QStringLiteral("</span></p></body></html>");
}

QString orEmpty(const char* text)
{
    return text ? QString::fromUtf8(text) : QString();
}

// Brings both sides of a comparison to one requested size and one pixel format, since QImage's
// comparison also fails on a difference in size or format.
QImage iconImage(const QIcon& icon, QIcon::Mode mode)
{
    return icon.pixmap(QSize(64, 64), mode).toImage().convertToFormat(QImage::Format_ARGB32);
}

// The file drawn through the same icon path. A pixmap holds its pixels
// premultiplied, and how semi-transparent pixels round on the way back
// depends on the processor's drawing code, so the file's own pixels are not
// what any icon gives back.
QImage fileImage(const char* path)
{
    return iconImage(QIcon(QString::fromLatin1(path)), QIcon::Normal);
}

// Builds a fresh form for each test. The window owns the actions and widgets made by setupUi(); ui
// merely points at them.
class MainWindowFormTest : public ::testing::Test
{
protected:
    void SetUp() override { ui.setupUi(&window); }

    // Gives nullptr for an unknown name, so callers assert on the result before using it.
    QAction* action(const char* name) const
    {
        return window.findChild<QAction*>(QString::fromLatin1(name));
    }

    QMainWindow window;
    Ui::MainWindow ui;
};

} // namespace

TEST_F(MainWindowFormTest, ActionsHaveTheirNamesIconsAndTexts)
{
    // Direct children only: the tool bar's separators and its own show/hide action are children of
    // the bar and would otherwise be counted too.
    EXPECT_EQ(window.findChildren<QAction*>(QString(), Qt::FindDirectChildrenOnly).size(), 13);
    for (const ActionRow& row : actionRows) {
        SCOPED_TRACE(row.name);
        QAction* a = action(row.name);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->isCheckable(), row.checkable);
        EXPECT_FALSE(a->isChecked());
        EXPECT_EQ(a->text(), QString::fromUtf8(row.text));
        EXPECT_EQ(a->toolTip(), richTip(row.tipWord));
        EXPECT_EQ(a->statusTip(), orEmpty(row.statusTip));

        // The two skin actions have no icon, so the image checks below do not apply to them.
        if (!row.icon) {
            EXPECT_TRUE(a->icon().isNull());
            continue;
        }
        const QImage normal = fileImage(row.icon);
        // If the resource were missing and the action's icon were empty too, two null images would
        // compare as equal and the check below would pass.
        ASSERT_FALSE(normal.isNull()) << row.icon;
        EXPECT_TRUE(iconImage(a->icon(), QIcon::Normal) == normal) << row.icon;
        if (row.disabledIcon) {
            const QImage disabled = fileImage(row.disabledIcon);
            ASSERT_FALSE(disabled.isNull()) << row.disabledIcon;
            // The file is drawn in normal mode and the icon in disabled mode. They agree when the
            // icon carries this file for its disabled state, because Qt then uses it without
            // greying it.
            EXPECT_TRUE(iconImage(a->icon(), QIcon::Disabled) == disabled) << row.disabledIcon;
        } else {
            // Without an own disabled image Qt greys the normal one.
            EXPECT_FALSE(iconImage(a->icon(), QIcon::Disabled) == normal);
        }
    }
}

TEST_F(MainWindowFormTest, ToolBarHoldsTheActionsInOrder)
{
    const QStringList expected = {
        "actionconnnect", "actionSettings", "|", "actionSave", "|", "actionrotate_left",
        "actionrotate_right", "|", "actionAdd", "actionDis", "|", "actionExchange",
        "actionUnlock", "actionhelp",
    };
    QStringList shown;
    // Separators are actions of the bar as well, so they are written as "|" and their places are
    // checked along with the rest. actionupdate and the two skin actions are not expected on the
    // bar.
    for (const QAction* a : ui.mainToolBar->actions())
        shown << (a->isSeparator() ? QStringLiteral("|") : a->objectName());
    EXPECT_EQ(shown, expected);

    EXPECT_EQ(ui.mainToolBar->objectName(), QStringLiteral("mainToolBar"));
    EXPECT_EQ(window.toolBarArea(ui.mainToolBar), Qt::TopToolBarArea);
    EXPECT_EQ(ui.mainToolBar->allowedAreas(), Qt::TopToolBarArea);
    EXPECT_FALSE(ui.mainToolBar->isMovable());
    EXPECT_FALSE(ui.mainToolBar->isFloatable());
    EXPECT_EQ(ui.mainToolBar->iconSize(), QSize(30, 30));
    EXPECT_EQ(window.centralWidget(), ui.centralWidget);
}

TEST_F(MainWindowFormTest, SkinActionsExistOnNoToolBarOrMenu)
{
    for (const char* name : {"action_black", "action_blue"}) {
        SCOPED_TRACE(name);
        QAction* a = action(name);
        ASSERT_NE(a, nullptr);
        EXPECT_TRUE(a->isCheckable());
        // associatedWidgets() lists the widgets an action was added to. Empty means that the
        // action exists merely as a child of the window and is shown nowhere.
        EXPECT_TRUE(a->associatedWidgets().isEmpty());
    }
}

TEST_F(MainWindowFormTest, RetranslateGivesTheEnglishTexts)
{
    // Must be alive before retranslateUi() looks the texts up. Its destructor removes the
    // translator at the end of the test, so tests that run later get the source texts again.
    const EnglishTranslation english;
    ASSERT_TRUE(english.isLoaded());
    // The window is a plain QMainWindow that does not react to a language change by renewing the
    // form's texts, so the call is made by hand.
    ui.retranslateUi(&window);
    for (const ActionRow& row : actionRows) {
        SCOPED_TRACE(row.name);
        QAction* a = action(row.name);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->text(), QString::fromUtf8(row.englishText));
        EXPECT_EQ(a->toolTip(), richTip(row.englishTipWord));
        EXPECT_EQ(a->statusTip(), orEmpty(row.englishStatusTip));
    }
    EXPECT_EQ(window.windowTitle(), QStringLiteral("MainWindow"));
}
