// The login dialog of the calibration mode: one attempt per showing, letter
// case ignored, a wrong password clears the unlocked flag; its texts follow
// the language.
#include "CalibrationPassword.h"
#include "EnglishTranslation.h"
#include "LoginForm.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

class LoginFormTest : public ::testing::Test
{
protected:
    void SetUp() override { CalibrationPassword::reset(); }
    void TearDown() override { CalibrationPassword::reset(); }

    // Types the text and presses the button, as one attempt.
    static void attempt(LoginForm& form, const QString& text)
    {
        form.findChild<QLineEdit*>(QStringLiteral("Password"))->setText(text);
        form.findChild<QPushButton*>(QStringLiteral("loginButton"))->click();
    }
};

struct Case {
    const char* stored; // new password, or nullptr for the built-in one
    const char* typed;
    bool accepted;
};

} // namespace

TEST_F(LoginFormTest, AcceptsTheCurrentPasswordInAnyLetterCase)
{
    const Case cases[] = {
        {nullptr, "wrenaq", true},
        {nullptr, "WRENAQ", true},
        {nullptr, "WrEnAq", true},
        {nullptr, "wrenaq1", false},
        {nullptr, " wrenaq", false},
        {nullptr, "", false},
        {"Kompass7", "KOMPASS7", true},
        {"Kompass7", "kompass7", true},
        {"Kompass7", "wrenaq", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.stored ? c.stored : "(built-in)") + " / " + c.typed);
        CalibrationPassword::reset();
        if (c.stored) {
            ASSERT_TRUE(CalibrationPassword::change(QString::fromUtf8(c.stored)));
        }

        LoginForm form;
        ASSERT_FALSE(form.isUnlocked());
        attempt(form, QString::fromUtf8(c.typed));
        EXPECT_EQ(form.result(), c.accepted ? QDialog::Accepted : QDialog::Rejected);
        EXPECT_EQ(form.isUnlocked(), c.accepted);
    }
}

TEST_F(LoginFormTest, WrongPasswordClearsAnEarlierUnlock)
{
    LoginForm form;
    attempt(form, QStringLiteral("wrenaq"));
    ASSERT_TRUE(form.isUnlocked());

    attempt(form, QStringLiteral("wrong"));
    EXPECT_EQ(form.result(), QDialog::Rejected);
    EXPECT_FALSE(form.isUnlocked());

    form.setUnlocked(true);
    attempt(form, QString());
    EXPECT_FALSE(form.isUnlocked());
}

TEST_F(LoginFormTest, ExecEndsAfterOneAttemptAndKeepsTheTypedText)
{
    LoginForm form;
    // Guard: should the attempt not close the dialog, give up after a while.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &form, [&form] { form.done(-1); });
    guard.start(5000);
    QTimer::singleShot(0, &form, [&form] { attempt(form, QStringLiteral("WRENAQ")); });

    EXPECT_EQ(form.exec(), QDialog::Accepted);
    EXPECT_TRUE(guard.isActive()) << "the dialog was closed by the guard, not by the attempt";
    EXPECT_TRUE(form.isUnlocked());
    EXPECT_EQ(form.findChild<QLineEdit*>(QStringLiteral("Password"))->text(), QStringLiteral("WRENAQ"));
}

TEST_F(LoginFormTest, IsFramelessAndHidesWhatIsTyped)
{
    LoginForm form;
    EXPECT_TRUE(form.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(form.findChild<QLineEdit*>(QStringLiteral("Password"))->echoMode(), QLineEdit::Password);
}

// Made before the start dialog loads the language, the dialog takes its texts
// again on every change.
TEST_F(LoginFormTest, TakesItsTextsInTheProgramsLanguage)
{
    LoginForm form;
    const auto* label = form.findChild<QLabel*>(QStringLiteral("label_2"));
    const auto* button = form.findChild<QPushButton*>(QStringLiteral("loginButton"));
    {
        const ChineseTranslation chinese;
        ASSERT_TRUE(chinese.isLoaded());
        EXPECT_EQ(label->text(), QString::fromUtf8("密码:"));
        EXPECT_EQ(button->text(), QString::fromUtf8("登录"));
    }
    {
        const EnglishTranslation english;
        ASSERT_TRUE(english.isLoaded());
        EXPECT_EQ(label->text(), QStringLiteral("Password:"));
        EXPECT_EQ(button->text(), QStringLiteral("Login"));
    }
}
