// The settings dialog reads well over the main window in both skins and both
// languages: every text on the pages the user can open, on the big buttons
// (also while the mouse is over them), the model shown although its box is
// locked, and the chosen entry of the version list stand out from what they
// are drawn on. Measured on the rendered dialog.
#include "RenderedContrast.h"
#include "SettingsDialog.h"
#include "WindowFixture.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>

#include <string>

namespace {

using rendered_contrast::kText;
using rendered_contrast::textContrast;

// Where a widget draws its text, in its own coordinates; empty when it shows
// none. Indicators and icons are left out, so that they cannot stand in for
// a faint text.
QRect textRect(const QWidget* widget)
{
    const int line = widget->fontMetrics().height() + 4;
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
        if (button->text().isEmpty())
            return {};
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        if (qobject_cast<const QCheckBox*>(button))
            return button->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, button);
        if (qobject_cast<const QRadioButton*>(button))
            return button->style()->subElementRect(QStyle::SE_RadioButtonContents, &option, button);
        if (const auto* tool = qobject_cast<const QToolButton*>(button)) {
            if (tool->toolButtonStyle() == Qt::ToolButtonIconOnly)
                return {};
            if (tool->toolButtonStyle() == Qt::ToolButtonTextUnderIcon)
                return QRect(0, tool->height() - line, tool->width(), line);
        }
        return button->rect();
    }
    if (const auto* box = qobject_cast<const QComboBox*>(widget)) {
        if (box->currentText().isEmpty())
            return {};
        QStyleOptionComboBox option;
        option.initFrom(box);
        return box->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, box);
    }
    if (const auto* group = qobject_cast<const QGroupBox*>(widget))
        return group->title().isEmpty() ? QRect() : QRect(0, 0, group->width(), line);
    if (const auto* label = qobject_cast<const QLabel*>(widget))
        return label->text().isEmpty() ? QRect() : label->rect();
    if (const auto* edit = qobject_cast<const QLineEdit*>(widget))
        return edit->text().isEmpty() ? QRect() : edit->rect();
    if (const auto* bar = qobject_cast<const QProgressBar*>(widget))
        return bar->isTextVisible() ? bar->rect() : QRect();
    return {};
}

class SettingsDialogSkin : public WindowFixture, public ::testing::WithParamInterface<WindowLook> {
protected:
    void SetUp() override
    {
        WindowFixture::SetUp();
        ASSERT_NO_FATAL_FAILURE(handOverIn(GetParam()));
        dialog = window->findChild<SettingsDialog*>();
        ASSERT_NE(dialog, nullptr);
        versions = dialog->findChild<QComboBox*>(QStringLiteral("VersioncomboBox"));
        ASSERT_NE(versions, nullptr);
        // What the pages hold once in use: versions from the server, a file.
        versions->addItems({QStringLiteral("V1.2.3"), QStringLiteral("V1.2.4"), QStringLiteral("V1.3.0")});
        versions->setCurrentIndex(1);
        dialog->findChild<QLineEdit*>(QStringLiteral("firmwarelineEdit"))
            ->setText(QStringLiteral("/home/user/LD-M-V1.2.4.bin"));
        window->on_actionSettings_triggered();
        ASSERT_TRUE(dialog->isVisible());
    }

    void TearDown() override
    {
        if (dialog)
            dialog->hide();
        WindowFixture::TearDown();
    }

    QImage shot() const { return dialog->grab().toImage().convertToFormat(QImage::Format_RGB32); }

    void expectReadable(const QImage& image, const QWidget* widget, const QRect& rect) const
    {
        const QRect region = QRect(widget->mapTo(dialog, rect.topLeft()), rect.size()).intersected(image.rect());
        ASSERT_FALSE(region.isEmpty());
        EXPECT_GE(textContrast(image, region), kText);
    }

    SettingsDialog* dialog = nullptr;
    QComboBox* versions = nullptr;
};

TEST_P(SettingsDialogSkin, EveryTextOnThePagesInUseStandsOut)
{
    auto* tabs = dialog->findChild<QTabWidget*>(QStringLiteral("SettingsTable_widget"));
    ASSERT_NE(tabs, nullptr);
    int measured = 0;
    for (int page = 0; page < tabs->count(); ++page) {
        if (!tabs->isTabEnabled(page))
            continue;
        SCOPED_TRACE(tabs->widget(page)->objectName().toStdString());
        tabs->setCurrentIndex(page);
        QApplication::processEvents();
        const QImage image = shot();
        for (const QWidget* widget : dialog->findChildren<QWidget*>()) {
            const QRect rect = widget->isVisible() ? textRect(widget) : QRect();
            if (rect.isEmpty())
                continue;
            SCOPED_TRACE(widget->objectName().toStdString());
            expectReadable(image, widget, rect);
            ++measured;
        }
        const QTabBar* bar = tabs->tabBar();
        for (int tab = 0; tab < bar->count(); ++tab) {
            if (!bar->isTabEnabled(tab))
                continue;
            SCOPED_TRACE(bar->tabText(tab).toStdString());
            expectReadable(image, bar, bar->tabRect(tab));
        }
    }
    // The pages in use hold more than a dozen texts: none was skipped by mistake.
    EXPECT_GE(measured, 20);
}

// The big buttons' labels, also while the mouse is over them.
TEST_P(SettingsDialogSkin, TheBigButtonsReadWellAlsoUnderTheMouse)
{
    for (const char* name : {"oktoolButton", "updatetoolButton"}) {
        auto* button = dialog->findChild<QToolButton*>(QLatin1String(name));
        ASSERT_NE(button, nullptr);
        button->setEnabled(true);
        for (bool hovered : {false, true}) {
            SCOPED_TRACE(std::string(name) + (hovered ? " hovered" : ""));
            button->setAttribute(Qt::WA_UnderMouse, hovered);
            button->update();
            QApplication::processEvents();
            expectReadable(shot(), button, textRect(button));
        }
        button->setAttribute(Qt::WA_UnderMouse, false);
    }
}

// The open version list: the chosen entry and the others.
TEST_P(SettingsDialogSkin, TheVersionListShowsItsEntriesReadably)
{
    versions->showPopup();
    QApplication::processEvents();
    QAbstractItemView* view = versions->view();
    ASSERT_TRUE(view->isVisible());
    const QImage image = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
    for (int row = 0; row < versions->count(); ++row) {
        SCOPED_TRACE(row);
        const QRect item = view->visualRect(view->model()->index(row, 0)).intersected(image.rect());
        ASSERT_FALSE(item.isEmpty());
        EXPECT_GE(textContrast(image, item), kText);
    }
    versions->hidePopup();
}

INSTANTIATE_TEST_SUITE_P(Skins, SettingsDialogSkin, ::testing::ValuesIn(kWindowLooks), lookName);

}  // namespace
