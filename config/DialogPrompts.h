// The questions and notices a dialog puts to the user, behind one interface so
// that tests can answer them without a modal window.
#pragma once

#include <QString>
#include <QStringList>

class QWidget;

class DialogPrompts {
public:
    virtual ~DialogPrompts() = default;

    // An information box with an OK button; returns when the user has read it.
    virtual void showMessage(QWidget* parent, const QString& text) = 0;
    // An OK/Cancel box with OK as the default; true when the user chose OK.
    virtual bool askQuestion(QWidget* parent, const QString& text) = 0;
    // The same with Cancel as the default, for a question whose OK may cost
    // the user something (Enter alone must not say yes).
    virtual bool askRiskyQuestion(QWidget* parent, const QString& text) = 0;
    // One existing file; empty when the user cancelled.
    virtual QString chooseOpenFile(QWidget* parent, const QString& caption, const QString& folder,
                                   const QString& filter) = 0;
    // One of `items`, `current` preselected; `*ok` false when the user cancelled.
    virtual QString chooseItem(QWidget* parent, const QString& title, const QString& label,
                               const QStringList& items, int current, bool editable, bool* ok) = 0;
};
