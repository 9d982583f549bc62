/*
 * Joins the parts of the emulated scanner into one object and passes most public calls straight to
 * the part that holds the data. start() checks the options, opens the pseudo-terminal, resets the
 * handler and the stream statistics and only then starts the worker, which is built on the
 * terminal and the handler; stop() ends the worker before it closes the terminal. Power calls
 * involve several parts: powerCycle() asks the bootloaders who gets the line, resets them and then
 * powers the device. Only start() and stop() take lifecycleMutex.
 */
#include "ScannerEmulator.h"

#include "FaultList.h"
#include "PortWorker.h"
#include "ProtocolHandler.h"
#include "PseudoTerminal.h"
#include "ScannerDevice.h"
#include "Stm32Bootloader.h"
#include "StreamControl.h"

#include <mutex>

namespace emulator {

class ScannerEmulator::Impl {
public:
    explicit Impl(const Options& options)
        : options(options),
          handler(device, faults, stream, moduleBootloader, baseBootloader, options),
          worker(pty, handler) {
        Identity identity;
        // An unknown model name gives code 0 here without an error; start() is where it is
        // refused.
        identity.modelCode = modelCodeForName(options.model);
        device.setIdentity(identity);
    }

    const Options options;
    // Members are built in this order and destroyed in reverse. The handler is given the device,
    // faults, stream and bootloaders, and the worker the pty and the handler, so each has to stay
    // below what it is given.
    ScannerDevice device;
    FaultList faults;
    StreamControl stream;
    Stm32Bootloader moduleBootloader{0x410};
    Stm32Bootloader baseBootloader{0x412};
    ProtocolHandler handler;
    PseudoTerminal pty;
    PortWorker worker;  // last: stopped before what it uses goes away
    std::mutex lifecycleMutex;  // start and stop

    // Const methods of ScannerEmulator can call this too, because constness does not pass through
    // the unique_ptr.
    Stm32Bootloader& bootloader(Processor processor) {
        return processor == Processor::Module ? moduleBootloader : baseBootloader;
    }
};

ScannerEmulator::ScannerEmulator(const Options& options) : impl_(std::make_unique<Impl>(options)) {}

ScannerEmulator::~ScannerEmulator() {
    stop();
}

bool ScannerEmulator::start(std::string* error) {
    std::lock_guard<std::mutex> lock(impl_->lifecycleMutex);
    // Both option checks come before the pty is opened, so a refused start leaves nothing to undo.
    // The options are a constant copy, so a retry on the same object fails the same way.
    if (modelCodeForName(impl_->options.model) == 0) {
        if (error) {
            *error = "unknown scanner model \"" + impl_->options.model +
                     "\" (known: R5, W8, N6, J9, M7, K3, M7Vex, R5Vex, M7L)";
        }
        return false;
    }
    if (impl_->options.samplesPerPacket < 1 || impl_->options.samplesPerPacket > 255) {
        if (error) {
            *error = "samples per packet must be 1 to 255, not " + std::to_string(impl_->options.samplesPerPacket);
        }
        return false;
    }
    if (!impl_->pty.open(impl_->options.linkPath, error)) {
        return false;
    }
    // Done while the worker is not yet started, so that it begins with a fresh handler and
    // counters at their start.
    impl_->handler.reset();
    impl_->stream.resetStats();
    if (!impl_->worker.start(error)) {
        // Without this a failed start would leave the terminal open with no worker to answer on
        // it.
        impl_->pty.close();
        return false;
    }
    return true;
}

// The destructor calls this as well, also when start() failed or never ran, so stopping the worker
// and closing the pty must both tolerate having nothing to do.
void ScannerEmulator::stop() {
    std::lock_guard<std::mutex> lock(impl_->lifecycleMutex);
    impl_->worker.stop();
    impl_->pty.close();
}

std::string ScannerEmulator::portPath() const {
    return impl_->pty.portPath();
}

std::string ScannerEmulator::slavePath() const {
    return impl_->pty.slavePath();
}

Identity ScannerEmulator::identity() const {
    return impl_->device.identity();
}

// Replaces the model code taken from Options::model too. powerCycle() still goes by the name in
// the options, so a new code does not change the number of processors.
void ScannerEmulator::setIdentity(const Identity& identity) {
    impl_->device.setIdentity(identity);
}

DeviceState ScannerEmulator::state() const {
    return impl_->device.state();
}

void ScannerEmulator::setState(const DeviceState& state) {
    impl_->device.setState(state);
}

std::vector<uint8_t> ScannerEmulator::received() const {
    return impl_->worker.received();
}

std::vector<ReceivedByte> ScannerEmulator::receivedLog() const {
    return impl_->worker.receivedLog();
}

uint64_t ScannerEmulator::bytesSent() const {
    return impl_->worker.bytesSent();
}

void ScannerEmulator::clearReceived() {
    impl_->worker.clearReceived();
}

// Waits without holding lifecycleMutex, so the wait does not keep start() or stop() from taking
// it.
bool ScannerEmulator::waitForReceived(size_t count, std::chrono::milliseconds timeout) const {
    return impl_->worker.waitForReceived(count, timeout);
}

LineSettings ScannerEmulator::lineSettings() const {
    return impl_->pty.lineSettings();
}

void ScannerEmulator::addFault(const ReplyFault& fault) {
    impl_->faults.add(fault);
}

void ScannerEmulator::clearFaults() {
    impl_->faults.clear();
}

void ScannerEmulator::setStreamFaults(const StreamFaults& faults) {
    impl_->stream.setFaults(faults);
}

StreamStats ScannerEmulator::streamStats() const {
    return impl_->stream.stats();
}

ConfigSettings ScannerEmulator::configSettings() const {
    return impl_->device.configSettings();
}

// Replaces every setting; to change one, take configSettings(), edit it and hand it back.
void ScannerEmulator::setConfigSettings(const ConfigSettings& settings) {
    impl_->device.setConfigSettings(settings);
}

ConfigState ScannerEmulator::configState() const {
    return impl_->device.configState();
}

void ScannerEmulator::setConfigState(const ConfigState& state) {
    impl_->device.setConfigState(state);
}

LineOwner ScannerEmulator::lineOwner() const {
    return impl_->device.lineOwner();
}

void ScannerEmulator::powerCycle() {
    // The processor in front of the line: the base on the two-processor models.
    const std::string& model = impl_->options.model;
    // A part of the name is enough: "M7" also finds M7Vex and M7L, "R5" also finds R5Vex. The
    // other known models contain neither.
    const bool twoProcessors = model.find("M7") != std::string::npos || model.find("R5") != std::string::npos;
    const Stm32Bootloader& front = twoProcessors ? impl_->baseBootloader : impl_->moduleBootloader;
    LineOwner owner = LineOwner::Application;
    // The front processor is asked first, since nothing behind it can be reached if its program
    // cannot start. An M7 with an erased base gives the line to BaseBootloader even if the
    // module's bootloader would hold it; a W8 with an erased module gives it to ModuleBootloader.
    if (!front.state().applicationIntact) {
        owner = twoProcessors ? LineOwner::BaseBootloader : LineOwner::ModuleBootloader;
    } else if (impl_->moduleBootloader.holdsLineAfterPowerUp()) {
        owner = LineOwner::ModuleBootloader;
    }
    impl_->moduleBootloader.reset();
    impl_->baseBootloader.reset();
    // Comes last, so both bootloaders are already reset when the line gets its owner and the power
    // returns.
    impl_->device.powerOn(owner);
}

bool ScannerEmulator::powered() const {
    return impl_->device.powered();
}

bool ScannerEmulator::unplug() {
    // If the link cannot be removed, the scanner keeps its power and its state. The worker is not
    // stopped and the pty is not closed here, which lets plugIn() bring the port back without
    // start().
    if (!impl_->pty.unpublish()) {
        return false;
    }
    impl_->device.powerOff();
    return true;
}

bool ScannerEmulator::plugIn(std::string* error) {
    // The link comes first: if that fails, the scanner stays without power and the call can be
    // repeated.
    if (!impl_->pty.republish(error)) {
        return false;
    }
    // Does more than restore power: the session is closed, scanning stops and unsaved zero angle
    // steps are lost.
    powerCycle();
    return true;
}

BootloaderSettings ScannerEmulator::bootloaderSettings(Processor processor) const {
    return impl_->bootloader(processor).settings();
}

bool ScannerEmulator::setBootloaderSettings(Processor processor, const BootloaderSettings& settings) {
    return impl_->bootloader(processor).setSettings(settings);
}

BootloaderState ScannerEmulator::bootloaderState(Processor processor) const {
    return impl_->bootloader(processor).state();
}

void ScannerEmulator::setReadoutProtection(Processor processor, bool on) {
    impl_->bootloader(processor).setReadoutProtection(on);
}

void ScannerEmulator::setWriteProtection(Processor processor, bool allPages) {
    impl_->bootloader(processor).setWriteProtection(allPages);
}

void ScannerEmulator::addBootloaderFault(Processor processor, const BootloaderFault& fault) {
    impl_->bootloader(processor).addFault(fault);
}

// Clears both processors at once, while addBootloaderFault() works on one.
void ScannerEmulator::clearBootloaderFaults() {
    impl_->moduleBootloader.clearFaults();
    impl_->baseBootloader.clearFaults();
}

std::vector<uint8_t> ScannerEmulator::flash(Processor processor) const {
    return impl_->bootloader(processor).flash();
}

bool ScannerEmulator::setFlash(Processor processor, const std::vector<uint8_t>& data) {
    return impl_->bootloader(processor).setFlash(data);
}

bool ScannerEmulator::loadFlash(Processor processor, const std::string& path, std::string* error) {
    return impl_->bootloader(processor).loadFlash(path, error);
}

bool ScannerEmulator::saveFlash(Processor processor, const std::string& path, std::string* error) const {
    return impl_->bootloader(processor).saveFlash(path, error);
}

void ScannerEmulator::sendRaw(const std::vector<uint8_t>& bytes) {
    impl_->worker.send(bytes);
}

// Ends the line through the worker and does not stop the worker itself; stop() or the destructor
// still does that.
void ScannerEmulator::hangUp() {
    impl_->worker.hangUp();
}

}  // namespace emulator
