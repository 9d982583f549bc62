// Prompts that answer at once and remember what they were asked.
#pragma once

#include "DialogPrompts.h"

#include <functional>

class RecordingPrompts : public DialogPrompts {
public:
    QStringList messages;
    QStringList questions;
    bool answer = true;
    // Runs inside showMessage, while the caller waits on the message.
    std::function<void(const QString&)> onMessage;

    void showMessage(QWidget*, const QString& text) override
    {
        messages << text;
        if (onMessage) {
            auto hook = onMessage;
            hook(text);
        }
    }
    bool askQuestion(QWidget*, const QString& text) override
    {
        questions << text;
        return answer;
    }
    QString chooseOpenFile(QWidget*, const QString&, const QString&, const QString&) override { return QString(); }
    QString chooseItem(QWidget*, const QString&, const QString&, const QStringList&, int, bool, bool* ok) override
    {
        if (ok)
            *ok = false;
        return QString();
    }
};
