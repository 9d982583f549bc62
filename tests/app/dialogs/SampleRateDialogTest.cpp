// The frequency dialog: its text field and slider stay coupled both ways,
// with the slider's range clamping and the field's validator in between.
#include "EnglishTranslation.h"
#include "SampleRateDialog.h"
#include "SliderInput.h"
#include "ui_SampleRateDialog.h"

#include <QPushButton>
#include <QSlider>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>

namespace {

struct Typing {
    const char* keys;     // typed into the emptied field, then Return
    const char* shown;    // what the field holds before Return
    int slider;           // slider value after Return, tenths of a hertz
    bool refused;         // the range note shows and the slider stays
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

// A typed value takes over only once it is finished, and only when it is a
// frequency the slider offers, 5.0 to 12.0 Hz in tenths; anything else moves
// nothing and shows the range. Keys that cannot be part of a number are not
// taken at all.
TEST(SampleRateDialogTest, TypedTextMovesTheSliderOnlyWhenFinishedAndValid)
{
    const Typing cases[] = {
        {"8.5", "8.5", 85, false},
        {"7.0", "7.0", 70, false},
        {"11.5", "11.5", 115, false},
        {"11.50", "11.50", 115, false},
        {"12", "12", 120, false},
        {"12.0", "12.0", 120, false},
        {"5", "5", 50, false},
        {"10", "10", 100, false},
        {"9.", "9.", 90, false},
        {"7a", "7", 70, false},   // the letter is not taken
        {"4.9", "4.9", 60, true},
        {"12.1", "12.1", 60, true},
        {"11.55", "11.55", 60, true},
        {"99", "99", 60, true},
        {"13", "13", 60, true},
        {"120", "120", 60, true},
        {"0", "0", 60, true},
        {".", ".", 60, true},
        {"", "", 60, true},
        {"a", "", 60, true},
    };
    for (const Typing& c : cases) {
        SCOPED_TRACE(std::string("typed \"") + c.keys + "\"");
        SampleRateDialog dialog;
        QSlider* slider = dialog.ui->horizontalSlider;
        slider->setValue(60);
        dialog.ui->lineEdit->selectAll();
        QTest::keyClick(dialog.ui->lineEdit, Qt::Key_Backspace);
        QTest::keyClicks(dialog.ui->lineEdit, QString::fromLatin1(c.keys));
        EXPECT_EQ(dialog.ui->lineEdit->text(), QString::fromLatin1(c.shown));
        EXPECT_EQ(slider->value(), 60) << "moved before the entry was finished";
        QTest::keyClick(dialog.ui->lineEdit, Qt::Key_Return);
        EXPECT_EQ(slider->value(), c.slider);
        EXPECT_EQ(dialog.ui->rangeNote->isVisibleTo(&dialog), c.refused);
        if (c.refused) {
            EXPECT_EQ(dialog.ui->lineEdit->text(), QString::fromLatin1(c.shown)) << "kept for correcting";
        }
    }
}

TEST(SampleRateDialogTest, EntriesAreFrequenciesInTenths)
{
    const struct {
        const char* text;
        int tenths;  // -1: no frequency
    } cases[] = {
        {"5", 50}, {"5.0", 50}, {"12", 120}, {"12.00", 120}, {"7.3", 73}, {"0.7", -1}, {"4.99", -1},
        {"12.01", -1}, {"7.25", -1}, {"", -1}, {"abc", -1}, {"inf", -1}, {"nan", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<int> tenths = SampleRateDialog::parseEntry(QString::fromLatin1(c.text));
        EXPECT_EQ(tenths.value_or(-1), c.tenths);
    }
}

// Escape takes back what was typed, also after a refused entry, and the
// field shows the value in force again.
TEST(SampleRateDialogTest, EscapePutsBackTheValueInForce)
{
    for (const char* typed : {"9", "4.9"}) {
        SCOPED_TRACE(typed);
        SampleRateDialog dialog;
        dialog.show();
        dialog.ui->horizontalSlider->setValue(115);
        dialog.ui->lineEdit->setText(QStringLiteral("11.5"));
        dialog.ui->lineEdit->selectAll();
        QTest::keyClicks(dialog.ui->lineEdit, QString::fromLatin1(typed));
        if (QByteArray(typed) == "4.9")
            QTest::keyClick(dialog.ui->lineEdit, Qt::Key_Return);
        QTest::keyClick(dialog.ui->lineEdit, Qt::Key_Escape);
        EXPECT_EQ(dialog.ui->lineEdit->text(), QStringLiteral("11.5"));
        EXPECT_EQ(dialog.ui->horizontalSlider->value(), 115);
        EXPECT_FALSE(dialog.ui->rangeNote->isVisible());
        EXPECT_TRUE(dialog.isVisible()) << "the first Escape only takes the entry back";
        // With nothing typed, Escape closes the dialog as any other.
        QTest::keyClick(dialog.ui->lineEdit, Qt::Key_Escape);
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(dialog.ui->horizontalSlider->value(), 115);
    }
}

// OK finishes the entry: a frequency is taken and the dialog closes; any
// other text keeps it open with the range shown.
TEST(SampleRateDialogTest, OkTakesAFrequencyAndRefusesAnythingElse)
{
    SampleRateDialog dialog;
    dialog.show();
    dialog.ui->lineEdit->selectAll();
    QTest::keyClicks(dialog.ui->lineEdit, QStringLiteral("12.1"));
    dialog.ui->closeBtn->click();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(dialog.ui->rangeNote->isVisible());
    EXPECT_EQ(dialog.ui->horizontalSlider->value(), 70);

    // The refused text stays selected for retyping, and typing takes the
    // note away until the next refusal.
    EXPECT_EQ(dialog.ui->lineEdit->selectedText(), QStringLiteral("12.1"));
    QTest::keyClicks(dialog.ui->lineEdit, QStringLiteral("11.5"));
    EXPECT_FALSE(dialog.ui->rangeNote->isVisible());
    dialog.ui->closeBtn->click();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.ui->horizontalSlider->value(), 115);

    // Shown again, it starts from the value in force.
    dialog.show();
    EXPECT_EQ(dialog.ui->lineEdit->text(), QStringLiteral("11.5"));
    EXPECT_FALSE(dialog.ui->rangeNote->isVisible());
}

TEST(SampleRateDialogTest, TheRangeNoteReadsInBothLanguages)
{
    SampleRateDialog dialog;
    EXPECT_EQ(dialog.ui->rangeNote->text(), QString::fromUtf8("请输入 5.0 至 12.0 Hz，步长 0.1"));
    const EnglishTranslation english;
    ASSERT_TRUE(english.isLoaded());
    EXPECT_EQ(dialog.ui->rangeNote->text(), QStringLiteral("Enter 5.0 to 12.0 Hz in steps of 0.1"));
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
            slider->setValue(slider->minimum());
            dialog.ui->lineEdit->clear();
            QTest::keyClicks(dialog.ui->lineEdit, text);
            EXPECT_EQ(dialog.ui->lineEdit->text(), text);
            EXPECT_TRUE(dialog.ui->lineEdit->hasAcceptableInput());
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

// The field shows the slider's value after every change of it, also one by
// keys while a typed entry is unfinished: that entry is given up, as the
// slider's value is what the scanner gets.
TEST(SampleRateDialogTest, KeyboardStepsShowInTheField)
{
    SampleRateDialog dialog;
    dialog.ui->lineEdit->clear();
    QTest::keyClicks(dialog.ui->lineEdit, QStringLiteral("8.5"));
    QSlider* slider = dialog.ui->horizontalSlider;

    // Inverted controls: Page Up moves toward the minimum.
    QTest::keyClick(slider, Qt::Key_PageUp);
    EXPECT_EQ(slider->value(), 69);
    EXPECT_EQ(dialog.ui->lineEdit->text(), QStringLiteral("6.9"));
    QTest::keyClick(slider, Qt::Key_PageDown);
    QTest::keyClick(slider, Qt::Key_PageDown);
    EXPECT_EQ(slider->value(), 71);
    EXPECT_EQ(dialog.ui->lineEdit->text(), QStringLiteral("7.1"));

    // Nothing unfinished is left for Return to take.
    QTest::keyClick(dialog.ui->lineEdit, Qt::Key_Return);
    EXPECT_EQ(slider->value(), 71);
    EXPECT_EQ(dialog.ui->lineEdit->text(), QStringLiteral("7.1"));
}

class SliderInputWay : public ::testing::TestWithParam<SliderInput> {};

// However the user moves the slider, the field shows its value; a refused
// entry's range note goes with the entry. The controls stay inverted.
TEST_P(SliderInputWay, TheFieldShowsTheSlidersNewValue)
{
    SampleRateDialog dialog;
    dialog.show();
    QSlider* slider = dialog.ui->horizontalSlider;
    ASSERT_TRUE(slider->invertedControls());
    dialog.ui->lineEdit->clear();
    QTest::keyClicks(dialog.ui->lineEdit, QStringLiteral("13"));
    QTest::keyClick(dialog.ui->lineEdit, Qt::Key_Return);
    ASSERT_TRUE(dialog.ui->rangeNote->isVisibleTo(&dialog));

    moveSlider(slider, GetParam());
    EXPECT_NE(slider->value(), 70) << "the slider did not move";
    EXPECT_EQ(dialog.ui->lineEdit->text(), QString::number(slider->value() / 10.0, 'g', 3));
    EXPECT_FALSE(dialog.ui->rangeNote->isVisibleTo(&dialog));
    if (GetParam() == SliderInput::Keys || GetParam() == SliderInput::Wheel)
        EXPECT_EQ(slider->value(), 68) << "Right and the wheel away from the user step toward the minimum";
}

INSTANTIATE_TEST_SUITE_P(Ways, SliderInputWay, everySliderInput(), sliderInputName);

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
