// The prompts as the user sees them: modal message boxes and the platform's
// file and item choosers.
#pragma once

#include "DialogPrompts.h"

class MessageBoxPrompts : public DialogPrompts {
public:
    void showMessage(QWidget* parent, const QString& text) override;
    bool askQuestion(QWidget* parent, const QString& text) override;
    bool askRiskyQuestion(QWidget* parent, const QString& text) override;
    QString chooseOpenFile(QWidget* parent, const QString& caption, const QString& folder,
                           const QString& filter) override;
    QString chooseItem(QWidget* parent, const QString& title, const QString& label,
                       const QStringList& items, int current, bool editable, bool* ok) override;
};
