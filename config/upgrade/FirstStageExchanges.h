// The two-stage upgrade's configuration-mode exchanges around the first
// processor's flash, each one command with its own whole answer: the sync
// burst after a flash, the session end after the first stage (which counts
// only once the health query answers), the power cycle of the first
// processor through the base's load switch, and the hand-over back to its
// bootloader (0x14) in a recovery. A load switch whose answer is lost may
// have switched, so neither switch is sent again; what the device did not
// confirm is logged by its command, and the user is asked to cycle the
// power by hand where the program could not.
#pragma once

#include <QCoreApplication>

#include <cstdint>

class FirmwareUpgradeHost;

class FirstStageExchanges {
    // The texts belong to the settings dialog's catalogue.
    Q_DECLARE_TR_FUNCTIONS(SettingsDialog)

public:
    static constexpr uint32_t kLoadSwitchTimeoutMs = 1000;

    explicit FirstStageExchanges(FirmwareUpgradeHost& host);

    // 0xA5 53 times; its answer goes to the log.
    void syncBurst();
    // 0x40 after the first stage, and the health query.
    void endSession();
    // Load off, three seconds, load on, a second for the processor to start.
    // True when the device confirmed both switches.
    bool cycleModulePower();
    // 0x14: true when the device confirmed the hand-over.
    bool handBackToBootloader();

private:
    void logFailure(const QString& command);

    FirmwareUpgradeHost& host_;
};
