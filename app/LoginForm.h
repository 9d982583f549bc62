// The password dialog in front of the calibration mode. exec() returns
// Accepted after the right password and Rejected otherwise; each showing
// allows one attempt.
#pragma once

#include <QDialog>

#include <memory>

namespace Ui {
class LoginForm;
}

class LoginForm : public QDialog
{
    Q_OBJECT

public:
    explicit LoginForm(QWidget* parent = nullptr);
    ~LoginForm() override;

    bool isUnlocked() const;
    void setUnlocked(bool unlocked);

protected:
    // The dialog is made before the start dialog loads the language: it
    // takes its texts again when the language changes.
    void changeEvent(QEvent* event) override;

private slots:
    void on_loginButton_clicked();

private:
    std::unique_ptr<Ui::LoginForm> ui;
    bool unlocked = false;
};
