// Shared pieces of the start dialog's tests: a clean preference store and
// port variable for every test, readable Qt strings in failures, and the
// command bytes the emulated scanner saw.
#pragma once

#include "PortList.h"
#include "PreferenceStore.h"

#include <gtest/gtest.h>

#include <QSettings>
#include <QString>
#include <QStringList>
#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTranslator>

#include <cstdint>
#include <deque>
#include <ostream>
#include <vector>

inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

inline void PrintTo(const QStringList& list, std::ostream* os)
{
    *os << '{' << list.join(QStringLiteral(", ")).toStdString() << '}';
}

namespace start_test {

inline void clearStore()
{
    QSettings store(QString::fromLatin1(PreferenceStore::kOrganisation),
                    QString::fromLatin1(PreferenceStore::kApplication));
    store.clear();
    store.sync();
}

inline void setStored(const char* key, const QVariant& value)
{
    QSettings store(QString::fromLatin1(PreferenceStore::kOrganisation),
                    QString::fromLatin1(PreferenceStore::kApplication));
    store.setValue(QString::fromLatin1(key), value);
    store.sync();
}

inline void setExtraPorts(const QStringList& paths)
{
    qputenv(PortList::kExtraPortsVariable, paths.join(QLatin1Char(':')).toLocal8Bit());
}

// The dialog leaves its translator with the application, as the program
// wants; between tests it must go, or one test's language leaks into the next.
inline void dropTranslators()
{
    for (QTranslator* translator : QCoreApplication::instance()->findChildren<QTranslator*>()) {
        QCoreApplication::removeTranslator(translator);
        delete translator;
    }
}

class CleanStartTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        clearStore();
        qunsetenv(PortList::kExtraPortsVariable);
        qunsetenv(PreferenceStore::kDefaultModelVariable);
    }

    void TearDown() override
    {
        dropTranslators();
        qunsetenv(PortList::kExtraPortsVariable);
        qunsetenv(PreferenceStore::kDefaultModelVariable);
        clearStore();
    }
};

// Stands in for the user at the dialog's message boxes: records every box and
// answers the questions from a script. A box with only an OK button is a
// notice and is acknowledged without using the script; a question beyond the
// script fails the test and is answered No.
struct PromptScript {
    struct Box {
        QString text;
        QString informativeText;
        QMessageBox::StandardButton defaultButton;
        bool notice;
    };

    std::deque<QMessageBox::StandardButton> answers;
    std::vector<Box> boxes;

    int answer(QMessageBox& box)
    {
        QAbstractButton* defaultButton = box.defaultButton();
        const bool notice = box.standardButtons() == QMessageBox::Ok;
        boxes.push_back({box.text(), box.informativeText(),
                         defaultButton ? box.standardButton(defaultButton) : QMessageBox::NoButton, notice});
        if (notice)
            return QMessageBox::Ok;
        if (answers.empty()) {
            ADD_FAILURE() << "unexpected question: " << box.text().toStdString();
            return QMessageBox::No;
        }
        const QMessageBox::StandardButton next = answers.front();
        answers.pop_front();
        return next;
    }

    std::vector<Box> questions() const
    {
        std::vector<Box> result;
        for (const Box& box : boxes) {
            if (!box.notice)
                result.push_back(box);
        }
        return result;
    }

    std::vector<Box> notices() const
    {
        std::vector<Box> result;
        for (const Box& box : boxes) {
            if (box.notice)
                result.push_back(box);
        }
        return result;
    }
};

// Command bytes of the frames "A5 cmd" in what the program sent; the probe
// sends no command with a payload.
inline std::vector<uint8_t> commandsIn(const std::vector<uint8_t>& bytes)
{
    std::vector<uint8_t> commands;
    for (size_t i = 0; i + 1 < bytes.size(); ++i) {
        if (bytes[i] == 0xA5) {
            commands.push_back(bytes[i + 1]);
            ++i;
        }
    }
    return commands;
}

}  // namespace start_test
