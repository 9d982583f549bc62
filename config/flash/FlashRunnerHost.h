// What the flash runner needs from the window that runs it: the event loop,
// the pauses, the progress bar, the upgrade log and the message box. The
// settings dialog implements it with its widgets; tests record the calls.
#pragma once

#include <QString>

class FlashRunnerHost {
public:
    virtual ~FlashRunnerHost() = default;

    // Handles the events that have arrived meanwhile.
    virtual void processEvents() = 0;
    // One of the runner's fixed pauses (at most 800 ms each).
    virtual void sleep(int ms) = 0;
    virtual void setProgressMaximum(int maximum) = 0;
    virtual void setProgressValue(int value) = 0;
    // One line for the upgrade log.
    virtual void appendLog(const QString& line) = 0;
    // A failure the user must see.
    virtual void showMessage(const QString& text) = 0;
};
