// The calibration's login dialog reads well over the main window in both
// skins and both languages: it speaks the program's language, the window's
// style sheet reaches into it, and its texts must still stand out from what
// they are drawn on. Measured on the rendered dialog.
#include "LoginForm.h"
#include "RenderedContrast.h"
#include "WindowFixture.h"

#include <QApplication>
#include <QCoreApplication>
#include <QImage>
#include <QLabel>
#include <QTranslator>

#include <ostream>
#include <string>

namespace {

struct LoginLook {
    const char* skin;
    bool english;
};

void PrintTo(const LoginLook& c, std::ostream* os)
{
    *os << c.skin << (c.english ? "_English" : "_Chinese");
}

class LoginFormSkin : public WindowFixture, public ::testing::WithParamInterface<LoginLook> {};

TEST_P(LoginFormSkin, ItsTextsStandOutFromWhatTheyAreDrawnOn)
{
    if (GetParam().english) {
        auto* english = new QTranslator(QCoreApplication::instance());
        ASSERT_TRUE(english->load(QStringLiteral(":/english.qm")));
        QCoreApplication::installTranslator(english);
    }
    handOver();
    if (QLatin1String(GetParam().skin) == QLatin1String("darkblack"))
        window->onaction_black_triggered();
    else
        window->onaction_blue_triggered();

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

const LoginLook kLooks[] = {
    {"lightblue", false},
    {"lightblue", true},
    {"darkblack", false},
    {"darkblack", true},
};
INSTANTIATE_TEST_SUITE_P(Skins, LoginFormSkin, ::testing::ValuesIn(kLooks),
                         [](const ::testing::TestParamInfo<LoginLook>& info) {
                             return std::string(info.param.skin) + (info.param.english ? "_English" : "_Chinese");
                         });

}  // namespace
