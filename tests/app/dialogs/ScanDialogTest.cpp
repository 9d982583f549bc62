// The busy dialog: text and progress, and what a language change restores.
#include "EnglishTranslation.h"
#include "ScanDialog.h"

#include <QLabel>
#include <QProgressBar>

#include <gtest/gtest.h>

namespace {

// Drives a dialog through its text and progress setters and reads the outcome from two child
// widgets, which the helpers find by object name. Each test builds its own dialog, so nothing
// carries over between tests. Within a test the calls build on each other, and their order
// matters.
QLabel* label(ScanDialog& dialog)
{
    return dialog.findChild<QLabel*>(QStringLiteral("label"));
}

QProgressBar* bar(ScanDialog& dialog)
{
    return dialog.findChild<QProgressBar*>(QStringLiteral("progressBar"));
}

} // namespace

TEST(ScanDialogTest, StartsAsAFramelessBusyIndicator)
{
    ScanDialog dialog;
    EXPECT_EQ(dialog.objectName(), QStringLiteral("Connecting"));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Connecting"));
    EXPECT_TRUE(dialog.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(label(dialog)->text(), QString::fromUtf8("正在连接雷达 ......"));
    EXPECT_EQ(bar(dialog)->minimum(), 0);
    // With minimum and maximum both 0, QProgressBar shows a busy indicator instead of a share
    // done.
    EXPECT_EQ(bar(dialog)->maximum(), 0);
}

TEST(ScanDialogTest, ProgressTakesTheTotalBeforeTheValue)
{
    struct Step {
        int total;
        int value;
        int expectedMaximum;
        int expectedValue;
    };
    // A step beyond the previous total shows only when the new total is in
    // place before the value is set.
    const Step steps[] = {
        {0, -1, 0, -1},
        {12, 3, 12, 3},
        {12, 12, 12, 12},
        {4, 1, 4, 1},
        {12, 8, 12, 8}, // beyond the previous total
        {0, -1, 0, -1},
    };
    // One dialog serves all rows, as each row starts from the range the last one left. At 12/8 the
    // maximum is still 4, and QProgressBar ignores a value of 8 until the maximum is 12.
    ScanDialog dialog;
    for (const Step& s : steps) {
        SCOPED_TRACE(::testing::Message() << s.total << "/" << s.value);
        dialog.setProgress(s.total, s.value);
        EXPECT_EQ(bar(dialog)->maximum(), s.expectedMaximum);
        EXPECT_EQ(bar(dialog)->value(), s.expectedValue);
    }
}

TEST(ScanDialogTest, LanguageChangeRestoresTitleAndDefaultText)
{
    ScanDialog dialog;
    dialog.setText(QStringLiteral("step 3 of 12"));
    ASSERT_EQ(label(dialog)->text(), QStringLiteral("step 3 of 12"));
    {
        const EnglishTranslation english;
        ASSERT_TRUE(english.isLoaded());
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Dialog"));
        EXPECT_EQ(label(dialog)->text(), QStringLiteral("Connecting lidar ......"));
        EXPECT_EQ(dialog.objectName(), QStringLiteral("Connecting"));

        // Replaces the default once more, so that the language change at the end of this block has
        // a text to overwrite.
        dialog.setText(QStringLiteral("step 4 of 12"));
    }
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Dialog"));
    EXPECT_EQ(label(dialog)->text(), QString::fromUtf8("正在连接雷达 ......"));
}
