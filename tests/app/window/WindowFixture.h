// A main window as main() builds it, with its start dialog (not run: its
// choices are set directly), the process's driver object, the scanner
// emulator on a pty link and recorded message boxes. The test body plays the
// user on the GUI thread.
#pragma once

#include "DeviceRecords.h"
#include "MainWindow.h"
#include "ScannerEmulator.h"

#include <gtest/gtest.h>

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVector>

#include <functional>
#include <ostream>
#include <string>
#include <memory>
#include <vector>

class QAction;
class SelectUI;

// Generous: the sanitizer builds on a busy machine are slow.
constexpr int kWaitMs = 30000;

// Sees each revolution the worker hands over right after the window has
// handled it (connected after the window, so its queued call comes second).
class RevolutionSpy : public QObject {
    Q_OBJECT
public:
    std::vector<QVector<node_info>> revolutions;
    std::function<void()> afterEach;

public slots:
    void onScan(QVector<node_info>& info);
};

// A skin and a language the window can be shown in, for tests that check
// each of the four.
struct WindowLook {
    const char* skin;  // "lightblue" or "darkblack"
    bool english;
};

void PrintTo(const WindowLook& look, std::ostream* os);
std::string lookName(const ::testing::TestParamInfo<WindowLook>& info);
extern const WindowLook kWindowLooks[4];

class WindowFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // (Re)builds the window, e.g. after a change of the settings store that
    // it reads when it is built.
    void makeWindow();
    // Starts (or restarts) the emulated scanner behind the same link path.
    void startEmulator(const char* model = "M7");
    // The scanner's cable is pulled (its line stays, silent, without a
    // hang-up) and another scanner is plugged in under the same name.
    void plugInAnother(const char* model = "M7");
    // The hand-over as main() does it after an accepted start dialog.
    void handOver(const QString& model = QStringLiteral("M7"));
    // The same with the English catalogue loaded first when the look asks
    // for it, and the look's skin applied afterwards.
    void handOverIn(const WindowLook& look);

    QAction* action(const char* name) const;
    bool waitUntil(const std::function<bool()>& pred, int timeoutMs = kWaitMs);
    // Triggers the connect action and waits for the stream's first revolutions.
    void connectAndStream(int revolutions = 2);
    bool waitForMoreRevolutions(int more);
    // The points the plot's scan series holds now.
    QVector<QPointF> plotPoints() const;
    QString plotRateLabel() const;

    QTemporaryDir dir;
    QString linkPath;
    std::unique_ptr<emulator::ScannerEmulator> emu;
    std::vector<std::unique_ptr<emulator::ScannerEmulator>> pulled;
    MainWindow* window = nullptr;
    SelectUI* select = nullptr;
    RevolutionSpy spy;
    QStringList boxes;       // texts of the message boxes shown, in order
    QString saveAnswer;      // what the save dialog answers
    int saveQuestions = 0;
};
