// Loads the compiled-in English catalogue for as long as it lives, and lets
// every widget see the language change at once (as the program's own switch
// does), then switches back.
#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QTranslator>

class EnglishTranslation
{
public:
    EnglishTranslation()
    {
        loaded = translator.load(QStringLiteral(":/english.qm"));
        if (loaded)
            QCoreApplication::installTranslator(&translator);
        deliverLanguageChange();
    }

    ~EnglishTranslation()
    {
        QCoreApplication::removeTranslator(&translator);
        deliverLanguageChange();
    }

    EnglishTranslation(const EnglishTranslation&) = delete;
    EnglishTranslation& operator=(const EnglishTranslation&) = delete;

    bool isLoaded() const { return loaded; }

private:
    // The application posts the change to its windows; deliver it now.
    static void deliverLanguageChange()
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
    }

    QTranslator translator;
    bool loaded = false;
};
