// Loads one of the compiled-in catalogues for as long as it lives, and lets
// every widget see the language change at once (as the program's own switch
// does), then switches back.
#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QString>
#include <QTranslator>

class CatalogueTranslation
{
public:
    explicit CatalogueTranslation(const QString& file)
    {
        loaded = translator.load(file);
        if (loaded)
            QCoreApplication::installTranslator(&translator);
        deliverLanguageChange();
    }

    ~CatalogueTranslation()
    {
        QCoreApplication::removeTranslator(&translator);
        deliverLanguageChange();
    }

    CatalogueTranslation(const CatalogueTranslation&) = delete;
    CatalogueTranslation& operator=(const CatalogueTranslation&) = delete;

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

class EnglishTranslation : public CatalogueTranslation
{
public:
    EnglishTranslation() : CatalogueTranslation(QStringLiteral(":/english.qm")) {}
};

// The source texts are mostly Chinese; this catalogue gives the others their
// Chinese form.
class ChineseTranslation : public CatalogueTranslation
{
public:
    ChineseTranslation() : CatalogueTranslation(QStringLiteral(":/chinese.qm")) {}
};
