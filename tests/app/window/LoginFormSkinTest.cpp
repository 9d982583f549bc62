// The calibration's login dialog reads well over the main window in both
// skins and both languages: it speaks the program's language, the window's
// style sheet reaches into it, and its texts must still stand out from what
// they are drawn on. Measured on the rendered dialog.
#include "LoginForm.h"
#include "RenderedContrast.h"
#include "WindowFixture.h"

#include <QApplication>
#include <QImage>
#include <QLabel>

namespace {

class LoginFormSkin : public WindowFixture, public ::testing::WithParamInterface<WindowLook> {};

TEST_P(LoginFormSkin, ItsTextsStandOutFromWhatTheyAreDrawnOn)
{
    ASSERT_NO_FATAL_FAILURE(handOverIn(GetParam()));

    auto* form = window->findChild<LoginForm*>();
    ASSERT_NE(form, nullptr);
    form->show();
    QApplication::processEvents();
    // Made with the window, before the language was loaded, it reads in it.
    const auto* label = form->findChild<QLabel*>(QStringLiteral("label_2"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), GetParam().english ? QStringLiteral("Password:") : QString::fromUtf8("密码:"));
    const QImage image = form->grab().toImage().convertToFormat(QImage::Format_RGB32);
    for (const char* name : {"label_2", "loginButton"}) {
        SCOPED_TRACE(name);
        const auto* part = form->findChild<QWidget*>(QLatin1String(name));
        ASSERT_NE(part, nullptr);
        const QRect region(part->mapTo(form, QPoint(0, 0)), part->size());
        EXPECT_GE(rendered_contrast::textContrast(image, region), rendered_contrast::kText);
    }
    form->hide();
}

INSTANTIATE_TEST_SUITE_P(Skins, LoginFormSkin, ::testing::ValuesIn(kWindowLooks), lookName);

}  // namespace
