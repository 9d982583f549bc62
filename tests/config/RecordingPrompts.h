// Prompts that answer at once and remember what they were asked.
#pragma once

#include "DialogPrompts.h"

#include <functional>

class RecordingPrompts : public DialogPrompts {
public:
    QStringList messages;
    // Every question in order; those with Cancel as the default also here.
    QStringList questions;
    QStringList riskyQuestions;
    bool answer = true;
    // Runs inside showMessage, while the caller waits on the message.
    std::function<void(const QString&)> onMessage;
    // When set, runs inside askQuestion and gives its answer instead.
    std::function<bool(const QString&)> onQuestion;
    // The file chooser's answer (empty: cancelled) and what it was asked.
    QString openFile;
    QStringList openFileRequests;  // caption, folder, filter of each request
    // The item chooser's answer: the item of that index, -1 cancels. It
    // remembers the items offered; onChooseItem runs while it is open.
    int itemChoice = -1;
    QList<QStringList> itemRequests;
    std::function<void(const QStringList&)> onChooseItem;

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
        if (onQuestion) {
            auto hook = onQuestion;
            return hook(text);
        }
        return answer;
    }
    bool askRiskyQuestion(QWidget* parent, const QString& text) override
    {
        riskyQuestions << text;
        return askQuestion(parent, text);
    }
    QString chooseOpenFile(QWidget*, const QString& caption, const QString& folder, const QString& filter) override
    {
        openFileRequests << caption << folder << filter;
        return openFile;
    }
    QString chooseItem(QWidget*, const QString&, const QString&, const QStringList& items, int, bool,
                       bool* ok) override
    {
        itemRequests << items;
        if (onChooseItem) {
            auto hook = onChooseItem;
            hook(items);
        }
        const bool chosen = itemChoice >= 0 && itemChoice < items.size();
        if (ok)
            *ok = chosen;
        return chosen ? items.at(itemChoice) : QString();
    }
};
