/*
 * Puts questions and notices to the user through Qt's modal dialogs, each call blocking until the
 * user is done. The message boxes share one preparation step, and the two kinds of question differ
 * only in their default button.
 */
#include "MessageBoxPrompts.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>

namespace {

// A frameless white box with black text, whatever the program's skin.
void prepare(QMessageBox& box, const QString& text)
{
    // This replaces all the window flags, so Qt::Dialog is named again; without it a box with a
    // parent would no longer be a window of its own.
    box.setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    box.setWindowModality(Qt::ApplicationModal);
    box.setStyleSheet(QStringLiteral("background:white; color:rgb(0,0,0)"));
    box.setText(text);
}

bool ask(QWidget* parent, const QString& text, QMessageBox::StandardButton defaultButton)
{
    QMessageBox box(parent);
    prepare(box, text);
    box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
    box.setDefaultButton(defaultButton);
    // Escape counts as Cancel, so dismissing the box is a no.
    return box.exec() == QMessageBox::Ok;
}

}  // namespace

void MessageBoxPrompts::showMessage(QWidget* parent, const QString& text)
{
    QMessageBox box(parent);
    prepare(box, text);
    // With no buttons set, Qt adds the OK button itself.
    box.exec();
}

bool MessageBoxPrompts::askQuestion(QWidget* parent, const QString& text)
{
    return ask(parent, text, QMessageBox::Ok);
}

bool MessageBoxPrompts::askRiskyQuestion(QWidget* parent, const QString& text)
{
    return ask(parent, text, QMessageBox::Cancel);
}

QString MessageBoxPrompts::chooseOpenFile(QWidget* parent, const QString& caption, const QString& folder,
                                          const QString& filter)
{
    return QFileDialog::getOpenFileName(parent, caption, folder, filter);
}

QString MessageBoxPrompts::chooseItem(QWidget* parent, const QString& title, const QString& label,
                                      const QStringList& items, int current, bool editable, bool* ok)
{
    // Only *ok tells that the user cancelled, as the returned text need not be empty then.
    return QInputDialog::getItem(parent, title, label, items, current, editable, ok);
}
