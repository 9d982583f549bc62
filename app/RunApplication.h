// The program from start to end, as main() runs it: application identity,
// crash handler, window-drag filter, the driver object, the main window, the
// start dialog (when an update of the previous version started this program,
// with the confirmation that it runs), the hand-over, the event loop, an
// update held back by a device operation, and the driver's shutdown.
// main() only calls runApplication; tests and measuring tools call it too,
// with hooks that stand in for the user.
#pragma once

#include <QString>

#include <functional>

class MainWindow;
class SelectUI;

struct StartupHooks {
    // After the main window is built (its worker idle), before the start dialog.
    std::function<void(MainWindow&)> mainWindowCreated;
    // The start dialog is shown; its exec() follows.
    std::function<void(SelectUI&)> startDialogShown;
    // After the hand-over, the window shown maximised; the event loop follows.
    std::function<void(MainWindow&)> mainWindowShown;
};

// argc and argv as main() got them; argc must outlive the call. Returns the
// process's exit code: the event loop's, or the start dialog's result when
// the user did not accept it.
int runApplication(int& argc, char** argv, const StartupHooks& hooks = StartupHooks());
