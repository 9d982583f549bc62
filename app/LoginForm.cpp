#include "LoginForm.h"

#include "CalibrationPassword.h"
#include "ui_LoginForm.h"

#include <QEvent>

LoginForm::LoginForm(QWidget* parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui::LoginForm>())
{
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
}

LoginForm::~LoginForm() = default;

void LoginForm::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        ui->retranslateUi(this);
}

bool LoginForm::isUnlocked() const
{
    return unlocked;
}

void LoginForm::setUnlocked(bool value)
{
    unlocked = value;
}

void LoginForm::on_loginButton_clicked()
{
    // The letter case of the typed password does not matter. The field keeps
    // the text for the next showing.
    unlocked = CalibrationPassword::matches(ui->Password->text().toLower());
    if (unlocked)
        accept();
    else
        reject();
}
