// What the program update needs from the window that runs it: the event
// loop, the update page's button and progress bar, the question and the
// message boxes, the one-shot delay before the program download, whether a
// device operation runs, and the hand-over to the new program. The main
// window implements it; tests record the calls.
#pragma once

#include <QString>

class ProgramUpdateHost {
public:
    virtual ~ProgramUpdateHost() = default;

    // Handles the events that have arrived meanwhile.
    virtual void processEvents() = 0;
    // The button that starts a check.
    virtual void setCheckEnabled(bool enabled) = 0;
    // Asks whether to install a newer version; true for Yes.
    virtual bool askToUpdate(const QString& title, const QString& text) = 0;
    // An information box with a title ("no update available").
    virtual void showNotice(const QString& title, const QString& text) = 0;
    // A message the user must see (errors, "update complete").
    virtual void showMessage(const QString& text) = 0;
    // Download progress; maximum 0 means the size is not known.
    virtual void setProgress(int maximum, int value) = 0;
    virtual void resetProgress() = 0;
    // Calls ProgramUpdate::delayElapsed once, after `ms`, unless stopped.
    virtual void startDelay(int ms) = 0;
    virtual void stopDelay() = 0;
    // Whether the scanner is being worked on (an upgrade, a calibration, a
    // frequency step...): the program is neither replaced nor restarted
    // then, since ending the event loops would end that work half done.
    virtual bool deviceWorkRunning() = 0;
    // A note the user sees without having to answer it; it must not block.
    virtual void showNote(const QString& text) = 0;
    // The note is out of date: it goes before the next box comes.
    virtual void hideNote() = 0;
    // Before the new program starts: the scanner stopped and its port closed,
    // so that the new program can open it. True when a connection to the
    // scanner was closed for it: the user connects again should this
    // program go on.
    virtual bool releaseScanner() = 0;
    // While the new program is started and its confirmation awaited.
    virtual void showHandOver(bool shown) = 0;
    // The new program at `programFile` runs: end this one.
    virtual void endForNewProgram(const QString& programFile) = 0;
};
