// The start dialog is readable in both skins and both languages: every text
// stands out from what it is drawn on, the logo, the menu button and the
// power-off switch are seen, the size grip leaves the OK button whole, and the
// probe's question boxes read well. Measured on the rendered dialog.
#include "RenderedContrast.h"
#include "SelectUI.h"
#include "StartFixture.h"
#include "ui_SelectUI.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QSizeGrip>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QFile>

#include <memory>

namespace {

using rendered_contrast::backgroundOf;
using rendered_contrast::contrast;
using rendered_contrast::strongestContrast;
// Text and graphics have limits of their own, both taken from the shared contrast helper.
constexpr double kTextContrast = rendered_contrast::kText;
constexpr double kGraphicContrast = rendered_contrast::kGraphic;

struct SkinCase {
    const char* skin;
    const char* language;
};

void PrintTo(const SkinCase& c, std::ostream* os)
{
    *os << c.skin << '_' << c.language;
}

// Each test runs once per skin and language on a dialog that is already shown. No emulator is
// needed, because nothing here clicks OK.
class SelectUISkin : public start_test::CleanStartTest, public ::testing::WithParamInterface<SkinCase> {
protected:
    void SetUp() override
    {
        CleanStartTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        const QString port = dir.filePath(QStringLiteral("scanner0"));
        // An empty file is enough for the port to be listed, so the port box has a text to
        // measure.
        QFile file(port);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        start_test::setExtraPorts({port});
        // Skin and language are read when the dialog is built, so both are stored before that.
        start_test::setStored("skin", QString::fromLatin1(GetParam().skin));
        start_test::setStored("language", QString::fromLatin1(GetParam().language));
        dialog = std::make_unique<SelectUI>();
        dialog->show();
        // Lets the pending show and layout events run; a picture taken earlier could have widgets
        // in the wrong place.
        QApplication::processEvents();
    }

    void TearDown() override
    {
        dialog.reset();
        CleanStartTest::TearDown();
    }

    // Each call renders the dialog anew, so a test that changes something has to take another
    // picture. The fixed format gives opaque pixels.
    QImage shot() const { return dialog->grab().toImage().convertToFormat(QImage::Format_RGB32); }

    // The rectangle is in the widget's own coordinates; a null one, the default, stands for the
    // whole widget. The result matches the pixels of shot().
    QRect inDialog(const QWidget* widget, QRect rect = QRect()) const
    {
        if (rect.isNull())
            rect = widget->rect();
        return QRect(widget->mapTo(dialog.get(), rect.topLeft()), rect.size());
    }

    QTemporaryDir dir;
    std::unique_ptr<SelectUI> dialog;
};

TEST_P(SelectUISkin, EveryTextStandsOutFromItsBackground)
{
    // Without this check an unknown skin name could fall back to another skin and the test would
    // measure the wrong one.
    ASSERT_EQ(dialog->skin(), QString::fromLatin1(GetParam().skin));
    const QImage image = shot();
    const QWidget* texts[] = {dialog->ui->portcomboBox, dialog->ui->modelcomboBox, dialog->ui->heartBeatcheckBox,
                              dialog->ui->CancelBtn, dialog->ui->okBtn};
    for (const QWidget* widget : texts) {
        SCOPED_TRACE(widget->objectName().toStdString());
        const QRect region = inDialog(widget);
        // The strongest contrast counts, because the smoothed edges of letters blend into the
        // background and would fail a limit on each pixel.
        EXPECT_GE(strongestContrast(image, region, backgroundOf(image, region)), kTextContrast);
    }
}

// The logo's own pixels, where the label draws them, against the title row.
TEST_P(SelectUISkin, TheLogoIsSeen)
{
    const QLabel* logo = dialog->ui->labIco;
    const QPixmap pixmap = logo->pixmap(Qt::ReturnByValue);
    ASSERT_FALSE(pixmap.isNull());
    const QImage image = shot();
    // Repeats the label's own placement of the pixmap from its alignment and contents, so that
    // mask pixel (0, 0) falls on the region's top left corner.
    const QRect drawn = QStyle::alignedRect(Qt::LeftToRight, logo->alignment(), pixmap.size(), logo->contentsRect());
    const QRect region = inDialog(logo, drawn);
    // Taken from the whole label, because the logo may fill its own rectangle and leave no
    // background to find.
    const QColor background = backgroundOf(image, inDialog(logo));
    const QImage mask = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);

    int opaque = 0;
    int seen = 0;
    for (int y = 0; y < mask.height(); ++y) {
        for (int x = 0; x < mask.width(); ++x) {
            // Pixels with an alpha below 200 of 255 are mostly edges mixed with the background and
            // say little about the logo's own colour.
            if (qAlpha(mask.pixel(x, y)) < 200)
                continue;
            ++opaque;
            if (contrast(QColor(image.pixel(region.left() + x, region.top() + y)), background) >= kGraphicContrast)
                ++seen;
        }
    }
    // Keeps the next check meaningful: with no opaque pixels, 0 of 0 would pass.
    ASSERT_GT(opaque, 100);
    // Nine in ten are enough, rounded down: of 105 opaque pixels, 94 have to stand out.
    EXPECT_GE(seen, opaque * 9 / 10) << seen << " of " << opaque << " logo pixels stand out";
}

TEST_P(SelectUISkin, TheMenuButtonsAreSeen)
{
    const QImage image = shot();
    // The casts give both buttons one type, which the braced list needs for its element type to be
    // deduced.
    for (const QWidget* button : {static_cast<QWidget*>(dialog->ui->LanguagetoolButton),
                                  static_cast<QWidget*>(dialog->ui->btnMenu)}) {
        SCOPED_TRACE(button->objectName().toStdString());
        const QRect region = inDialog(button);
        EXPECT_GE(strongestContrast(image, region, backgroundOf(image, region)), kGraphicContrast);
    }
}

// The switch itself, checked and cleared, not only its text.
TEST_P(SelectUISkin, ThePowerOffSwitchIsSeenInBothStates)
{
    QCheckBox* box = dialog->ui->heartBeatcheckBox;
    for (bool checked : {false, true}) {
        SCOPED_TRACE(checked ? "checked" : "cleared");
        box->setChecked(checked);
        QStyleOptionButton option;
        option.initFrom(box);
        // initFrom copies the general widget state but not whether the box is checked, so that
        // part is added by hand.
        option.state |= checked ? QStyle::State_On : QStyle::State_Off;
        const QRect indicator = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
        ASSERT_TRUE(indicator.isValid());
        // Taken inside the loop, after setChecked, so that it shows the state under test.
        const QImage image = shot();
        // The surroundings are measured over the whole box, since the indicator alone could be one
        // filled area that contrasts with nothing inside itself.
        const QColor background = backgroundOf(image, inDialog(box));
        EXPECT_GE(strongestContrast(image, inDialog(box, indicator), background), kGraphicContrast);
    }
}

TEST_P(SelectUISkin, TheSizeGripLeavesTheButtonsWhole)
{
    const auto* grip = dialog->findChild<QSizeGrip*>();
    ASSERT_NE(grip, nullptr);
    // Both sizes are worked out before the first resize, so the second is the original size plus
    // 120 by 60. The events then let the layout move the buttons and the grip.
    for (const QSize& size : {dialog->size(), dialog->size() + QSize(120, 60)}) {
        dialog->resize(size);
        QApplication::processEvents();
        for (const QWidget* button : {static_cast<QWidget*>(dialog->ui->okBtn),
                                      static_cast<QWidget*>(dialog->ui->CancelBtn)}) {
            SCOPED_TRACE(button->objectName().toStdString());
            const QRect rect = inDialog(button);
            EXPECT_TRUE(dialog->rect().contains(rect));
            EXPECT_FALSE(rect.intersects(grip->geometry())) << "grip at " << grip->x() << "," << grip->y();
        }
    }
}

// The probe's question box reads well: its text and its buttons.
TEST_P(SelectUISkin, QuestionBoxesReadWell)
{
    // The dialog's own box is used, as in the probe, so it is measured with the look it has there.
    QMessageBox& box = dialog->messageBox;
    box.setText(QStringLiteral("雷达设备连接错误.即将退出 Lidar is connection error"));
    box.setInformativeText(QStringLiteral("是否重试 Retry?"));
    // Shown without exec, which would block the test until someone answered.
    box.show();
    QApplication::processEvents();
    const QImage image = box.grab().toImage().convertToFormat(QImage::Format_RGB32);
    QList<QWidget*> parts;
    for (QLabel* label : box.findChildren<QLabel*>()) {
        // Empty labels, such as one holding just an icon, and hidden ones have no text to measure.
        if (!label->text().isEmpty() && label->isVisible())
            parts << label;
    }
    for (QAbstractButton* button : box.buttons())
        parts << button;
    // Two texts and two buttons at the least, so the loop cannot pass by finding nothing.
    ASSERT_GE(parts.size(), 4);
    for (const QWidget* part : parts) {
        SCOPED_TRACE(part->objectName().toStdString());
        const QRect region(part->mapTo(&box, QPoint(0, 0)), part->size());
        EXPECT_GE(strongestContrast(image, region, backgroundOf(image, region)), kTextContrast);
    }
    box.hide();
}

// Each skin is paired with each language, as the texts differ in glyphs and length.
const SkinCase kSkins[] = {
    {"lightblue", "Chinese"},
    {"lightblue", "English"},
    {"darkblack", "Chinese"},
    {"darkblack", "English"},
};
INSTANTIATE_TEST_SUITE_P(Skins, SelectUISkin, ::testing::ValuesIn(kSkins),
                         [](const ::testing::TestParamInfo<SkinCase>& info) {
                             return std::string(info.param.skin) + "_" + info.param.language;
                         });

}  // namespace
