// The frequency dialog: its text field and slider stay coupled both ways,
// with the slider's range clamping and the field's validator in between.
#include "EnglishTranslation.h"
#include "SampleRateDialog.h"
#include "ui_SampleRateDialog.h"

#include <QPushButton>
#include <QSlider>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace {

struct Typing {
    const char* keys;     // typed into the emptied field
    const char* shown;    // what the field holds afterwards
    int slider;           // slider value afterwards, tenths of a hertz
};

struct Drag {
    int position;
    const char* shown;
};

} // namespace

TEST(SampleRateDialogTest, OpensAtSevenHertzAtItsFixedSpot)
{
    SampleRateDialog dialog;
    EXPECT_EQ(dialog.ui->horizontalSlider->value(), 70);
    EXPECT_EQ(dialog.ui->lineEdit->text(), QStringLiteral("7"));
    EXPECT_EQ(dialog.pos(), QPoint(300, 60));
    EXPECT_EQ(dialog.size(), QSize(402, 88));
    EXPECT_TRUE(dialog.windowFlags().testFlag(Qt::FramelessWindowHint));
}

// The field takes the frequencies the slider offers, 5.0 to 12.0 Hz in
// tenths, and what begins one of them; other keys are refused.
TEST(SampleRateDialogTest, TypedTextMovesTheSlider)
{
    const Typing cases[] = {
        {"8.5", "8.5", 85},
        {"7.0", "7.0", 70},
        {"11.5", "11.5", 115},
        {"12", "12", 120},
        {"12.0", "12.0", 120},
        {"5", "5", 50},
        {"5.0", "5.0", 50},
        {"10", "10", 100},
        {"7.5", "7.5", 75},
        {"", "", 50},        // nothing to read: the minimum
        {"1", "1", 50},      // the start of 10 to 12; the slider holds its minimum meanwhile
        {"7.", "7.", 70},
        {"12.5", "12.", 120}, // above the range: the last digit is refused
        {"120", "12", 120},
        {"13", "1", 50},
        {"99", "9", 90},
        {"4", "", 50},       // below the range
        {"0", "", 50},
        {"7a", "7", 70},
        {"7.55", "7.5", 75},
        {"a", "", 50},
    };
    for (const Typing& c : cases) {
        SCOPED_TRACE(std::string("typed \"") + c.keys + "\"");
        SampleRateDialog dialog;
        dialog.ui->lineEdit->clear();
        QTest::keyClicks(dialog.ui->lineEdit, QString::fromLatin1(c.keys));
        EXPECT_EQ(dialog.ui->lineEdit->text(), QString::fromLatin1(c.shown));
        EXPECT_EQ(dialog.ui->horizontalSlider->value(), c.slider);
    }
}

// Every value the slider can take, as the dragged slider writes it and with
// its tenths written out, is a finished entry that Return takes back.
TEST(SampleRateDialogTest, EveryFrequencyOfTheSliderCanBeTyped)
{
    SampleRateDialog dialog;
    QSlider* slider = dialog.ui->horizontalSlider;
    for (int tenths = slider->minimum(); tenths <= slider->maximum(); ++tenths) {
        for (const QString& text : {QString::number(tenths / 10.0, 'g', 3), QString::number(tenths / 10.0, 'f', 1)}) {
            SCOPED_TRACE(text.toStdString());
            dialog.ui->lineEdit->clear();
            QTest::keyClicks(dialog.ui->lineEdit, text);
            EXPECT_EQ(dialog.ui->lineEdit->text(), text);
            EXPECT_TRUE(dialog.ui->lineEdit->hasAcceptableInput());
            slider->setValue(slider->minimum());
            QTest::keyClick(dialog.ui->lineEdit, Qt::Key_Return);
            EXPECT_EQ(slider->value(), tenths);
        }
    }
}

TEST(SampleRateDialogTest, TextWrittenByTheProgramMovesTheSliderToo)
{
    SampleRateDialog dialog;
    dialog.ui->lineEdit->setText(QStringLiteral("9.5"));
    EXPECT_EQ(dialog.ui->horizontalSlider->value(), 95);
}

TEST(SampleRateDialogTest, DraggingTheSliderWritesTheField)
{
    const Drag cases[] = {
        {101, "10.1"},
        {75, "7.5"},
        {120, "12"},
        {50, "5"},
        {99, "9.9"},
    };
    for (const Drag& c : cases) {
        SCOPED_TRACE(c.position);
        SampleRateDialog dialog;
        QSlider* slider = dialog.ui->horizontalSlider;
        // What a mouse drag does: the handle is down while its position moves.
        slider->setSliderDown(true);
        slider->setSliderPosition(c.position);
        slider->setSliderDown(false);
        EXPECT_EQ(dialog.ui->lineEdit->text(), QString::fromLatin1(c.shown));
        EXPECT_EQ(slider->value(), c.position);
    }
}

TEST(SampleRateDialogTest, KeyboardStepsLeaveTheTextUntilEditingFinishes)
{
    SampleRateDialog dialog;
    dialog.ui->lineEdit->clear();
    QTest::keyClicks(dialog.ui->lineEdit, QStringLiteral("8.5"));
    QSlider* slider = dialog.ui->horizontalSlider;

    // Inverted controls: Page Up moves toward the minimum.
    QTest::keyClick(slider, Qt::Key_PageUp);
    EXPECT_EQ(slider->value(), 84);
    QTest::keyClick(slider, Qt::Key_PageDown);
    QTest::keyClick(slider, Qt::Key_PageDown);
    EXPECT_EQ(slider->value(), 86);
    EXPECT_EQ(dialog.ui->lineEdit->text(), QStringLiteral("8.5"));

    // Return in the field finishes the edit and takes the slider back to the text.
    QTest::keyClick(dialog.ui->lineEdit, Qt::Key_Return);
    EXPECT_EQ(slider->value(), 85);
}

TEST(SampleRateDialogTest, OkButtonHidesTheDialog)
{
    SampleRateDialog dialog;
    dialog.show();
    ASSERT_TRUE(dialog.isVisible());
    dialog.ui->closeBtn->click();
    EXPECT_FALSE(dialog.isVisible());
}

TEST(SampleRateDialogTest, LanguageChangeTranslatesTheButton)
{
    SampleRateDialog dialog;
    {
        const EnglishTranslation english;
        ASSERT_TRUE(english.isLoaded());
        EXPECT_EQ(dialog.ui->closeBtn->text(), QStringLiteral("OK"));
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Dialog"));
    }
    EXPECT_EQ(dialog.ui->closeBtn->text(), QString::fromUtf8("确定"));
}
