// The firmware upgrade through the OK dispatcher against the scanner
// emulator, which keeps both processors' flash: one stage from a local file
// and from the update server, two stages with the device's base block carried
// into a private copy of the base image, the retries and questions of the
// failures a power cycle cures, the port vanishing, a device that does not
// answer the check, and the refusals that send nothing. The prompts answer
// at once and the fixed pauses are not slept.
#include "DialogFixture.h"
#include "flash/IntelHexText.h"

#include "CommandFault.h"

#include "FileSizeLimit.h"
#include "FirmwareImageName.h"

#include "KalmeroDriver.h"
#include "KeptBaseBlocks.h"
#include "ProgramImage.h"
#include "PseudoRandom.h"
#include "QGCFileDownload.h"
#include "SerialPortLister.h"
#include "TempDirectory.h"
#include "UpdateServer.h"
#include "WindowLanguage.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

using Bytes = std::vector<uint8_t>;
using Serial = std::array<uint8_t, 16>;
using emulator::BootloaderFault;
using emulator::BootloaderFaultAction;
using emulator::BootloaderStage;
using emulator::LineOwner;
using emulator::Processor;
using kalmero::KalmeroDriver;

constexpr uint32_t kFlash = 0x08000000;
constexpr size_t kBaseImageSize = 0x8000;
constexpr size_t kBlockOffset = 0x7FC0;

const QString kWarning = QString::fromUtf8("升级过程中， 如果没有提示断电， 请勿断电");
const QString kUpgraded = QString::fromUtf8("升级雷达成功");
const QString kFailed = QString::fromUtf8("升级雷达失败");
const QString kLastLineUpgraded = QString::fromUtf8("雷达升级成功!!!");
const QString kLastLineFailed = QString::fromUtf8("雷达升级失败");
const QString kTwoStageUpgraded = QString::fromUtf8("二级雷达升级完成, 雷达升级成功!!!");
const QString kPowerCycle = QString::fromUtf8("雷达升级失败， 请快速给雷达断电上电, 然后继续");
const QString kSecondPowerCycle = QString::fromUtf8("二级雷达升级失败， 请快速给雷达断电上电, 然后继续");
const QString kInitFailed = QString::fromUtf8("初始化雷达失败, 是否继续?");
const QString kOffline = QString::fromUtf8("雷达已经离线， 请迅速检测雷达");
const QString kCheckPassed = QString::fromUtf8("校验成功");
const QString kCheckFailed = QString::fromUtf8("校验失败");
const QString kChooseAgain = QString::fromUtf8("请重新选择升级固件");
const QString kCancelled = QString::fromUtf8("升级已取消");
const QString kModuleNotProgrammed =
    QString::fromUtf8("雷达升级失败: 主处理器没有程序, 底座参数未改动, 请给雷达断电上电后重新运行升级");
const QString kBaseNotProgrammed = QString::fromUtf8("雷达升级失败: 底座处理器没有程序, 请不要断电, 重新运行升级");
const QString kOneStageNotProgrammed = QString::fromUtf8("雷达升级失败: 主处理器没有程序, 请不要断电, 重新运行升级");
const QString kWithoutBlock = QString::fromUtf8(
    "底座参数已被擦除 (全部为 0xFF), 没有选用已保存的底座参数. 继续升级, 雷达的序列号和底座参数将丢失. 是否继续?");

std::string text(const Bytes& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

Bytes slice(const Bytes& bytes, size_t from, size_t size)
{
    return Bytes(bytes.begin() + static_cast<long>(from), bytes.begin() + static_cast<long>(from + size));
}

// The processor's bootloader refuses every block written to it.
void refuseEveryWrite(emulator::ScannerEmulator& scanner, Processor processor)
{
    BootloaderFault refused;
    refused.command = 0x31;
    refused.stage = BootloaderStage::Final;
    refused.action = BootloaderFaultAction::Nack;
    scanner.addBootloaderFault(processor, refused);
}

bool writeFile(const QString& path, const Bytes& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly)
           && file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()))
                  == static_cast<qint64>(bytes.size());
}

// The system's port list as far as the emulator's link goes: the port is
// there while its link is.
class LinkPorts : public SerialPortLister {
public:
    explicit LinkPorts(QString link) : link_(std::move(link)) {}
    QVector<SerialPortEntry> availablePorts() const override
    {
        if (!QFileInfo::exists(link_))
            return {};
        SerialPortEntry entry;
        entry.portName = QFileInfo(link_).fileName();
        entry.systemLocation = link_;
        return {entry};
    }

private:
    QString link_;
};

class UpgradeDialogTest : public DialogFixture {
protected:
    void SetUp() override
    {
        // The private folder (downloads, the base image copy, the scratch image)
        // lives in this test's own temporary folder.
        ASSERT_NO_FATAL_FAILURE(usePrivateTemp());
    }

    void startEmulator(const char* model)
    {
        emulator::Options options;
        options.model = model;
        options.linkPath = dir.file("scanner");
        ASSERT_NO_FATAL_FAILURE(DialogFixture::startEmulator(options));
        ASSERT_TRUE(emu->setFlash(Processor::Module, pseudoRandom(4096, 1)));
        ASSERT_TRUE(emu->setFlash(Processor::Base, deviceBaseFlash()));
    }

    // The base flash with the device's own block at its end; the block's
    // serial number is the one the emulated device reports.
    static Bytes deviceBaseFlash(const Serial& serial = emulator::Identity().serialNumber)
    {
        Bytes flash = pseudoRandom(kBaseImageSize, 3);
        std::copy(serial.begin(), serial.end(), flash.end() - 16);
        return flash;
    }
    static QString deviceSerial() { return QStringLiteral("1234567890123456"); }

    // What a restart of the PC does to the temporary folder.
    static void emptyTheTemporaryFolder()
    {
        const QDir temp(QStandardPaths::writableLocation(QStandardPaths::TempLocation));
        ASSERT_TRUE(temp.exists());
        for (const QFileInfo& entry : temp.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
            ASSERT_TRUE(entry.isDir() && !entry.isSymLink() ? QDir(entry.filePath()).removeRecursively()
                                                            : QFile::remove(entry.filePath()))
                << entry.filePath().toStdString();
        }
        ASSERT_TRUE(temp.isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    }

    // Another scanner of the model on a port of its own, whose serial
    // number (also in its base block) is `serial`.
    std::unique_ptr<emulator::ScannerEmulator> anotherScanner(const char* model, const Serial& serial)
    {
        emulator::Options options;
        options.model = model;
        options.linkPath = dir.file("another-scanner");
        auto scanner = std::make_unique<emulator::ScannerEmulator>(options);
        std::string error;
        EXPECT_TRUE(scanner->start(&error)) << error;
        emulator::Identity identity = scanner->identity();
        identity.serialNumber = serial;
        scanner->setIdentity(identity);
        EXPECT_TRUE(scanner->setFlash(Processor::Module, pseudoRandom(4096, 1)));
        EXPECT_TRUE(scanner->setFlash(Processor::Base, deviceBaseFlash(serial)));
        return scanner;
    }

    // The processor's bootloader refuses every write (the last answer of
    // WRITE MEMORY).
    void refuseEveryWrite(Processor processor) { ::refuseEveryWrite(*emu, processor); }

    // An upgrade of the scanner on the desk whose base stage is cancelled
    // after the base processor was erased (its writes never take; Cancel at
    // the question): the end says the base is left without a program.
    void leaveTheBaseStageUnfinished(const QString& chosen)
    {
        makeDialog("M7");
        chooseImage(chosen);
        refuseEveryWrite(Processor::Base);
        prompts->answer = false;

        pressOk();

        EXPECT_EQ(prompts->questions, QStringList({kInitFailed}));
        EXPECT_EQ(prompts->messages,
                  QStringList({kWarning, kSecondPowerCycle, kSecondPowerCycle, kSecondPowerCycle, kBaseNotProgrammed}));
        EXPECT_EQ(logLines().last(), kBaseNotProgrammed);
        EXPECT_EQ(slice(emu->flash(Processor::Base), 0, kBaseImageSize), Bytes(kBaseImageSize, 0xFF));
        emu->clearBootloaderFaults();
    }

    // An upgrade of the scanner on the desk whose first stage is cancelled
    // after the first processor was erased (its writes never take; Cancel at
    // the question). The power is cycled afterwards: the first processor,
    // without a program, waits in its bootloader in front of the line.
    void leaveTheFirstStageUnfinished(const QString& chosen)
    {
        emulator::BootloaderSettings holds = emu->bootloaderSettings(Processor::Module);
        holds.holdsLine = true;
        ASSERT_TRUE(emu->setBootloaderSettings(Processor::Module, holds));
        makeDialog("M7");
        chooseImage(chosen);
        refuseEveryWrite(Processor::Module);
        prompts->answer = false;

        pressOk();

        EXPECT_EQ(logLines().last(), kModuleNotProgrammed);
        EXPECT_EQ(slice(emu->flash(Processor::Module), 0, 2048), Bytes(2048, 0xFF));
        emu->clearBootloaderFaults();
        emu->powerCycle();
        EXPECT_EQ(emu->lineOwner(), LineOwner::ModuleBootloader);
    }

    // A base processor with room above its 32 KiB image: a larger part whose
    // flash holds the device's base page, then `marker` up to `flashSize`.
    void giveTheBaseRoomAbove(size_t flashSize, uint8_t marker)
    {
        emulator::BootloaderSettings larger = emu->bootloaderSettings(Processor::Base);
        larger.productId = 0x410;
        ASSERT_TRUE(emu->setBootloaderSettings(Processor::Base, larger));
        Bytes baseFlash = deviceBaseFlash();
        baseFlash.resize(flashSize, marker);
        ASSERT_TRUE(emu->setFlash(Processor::Base, baseFlash));
    }

    // The pause after the first processor's erase: the cable goes, once.
    void unplugAfterTheModuleErase(bool* unplugged)
    {
        onPause = [this, unplugged](int ms) {
            if (ms == 800 && !*unplugged && emu->lineOwner() == LineOwner::ModuleBootloader) {
                *unplugged = true;
                ASSERT_TRUE(emu->unplug());
            }
        };
    }
    static Bytes deviceBlock() { return slice(deviceBaseFlash(), kBlockOffset, 64); }

    void makeDialog(const char* model, const QString& baseUrl = QString(), bool allowHttp = true)
    {
        if (!baseUrl.isEmpty())
            storeBaseUrl(baseUrl, allowHttp);
        DialogFixture::makeDialog(std::make_shared<LinkPorts>(QString::fromStdString(emu->portPath())));
        dialog->setRunnerPause([this](int ms) { pause(ms); });
        Settings settings = deviceSettings(model);
        settings.firmwareMajor = 2;
        settings.firmwareMinor = 13;
        settings.hardwareVersion = 1;
        dialog->globalSettingsChangedSlot(settings);
    }

    // Not slept; remembers which bootloader had the line at what rate while
    // the runner waited before waking it.
    void pause(int ms)
    {
        if (onPause)
            onPause(ms);
        const LineOwner owner = emu->lineOwner();
        if (owner != LineOwner::Application)
            bootloaderLinks.insert({owner, emu->lineSettings().baudRate});
    }

    // Chooses an image (and its sibling) with the firmware page's button.
    void chooseImage(const QString& path)
    {
        prompts->openFile = path;
        dialog->findChild<QToolButton*>(QStringLiteral("openFirmwaretoolButton"))->click();
        prompts->messages.clear();
    }

    QString writeImage(const char* name, const Bytes& bytes)
    {
        const QString path = QString::fromStdString(dir.file(name));
        EXPECT_TRUE(writeFile(path, bytes));
        return path;
    }

    void pressOk() { okButton()->click(); }

    QStringList logLines() const { return log().split(QLatin1Char('\n')); }

    bool driverIsNewAndUnconnected() const
    {
        const KalmeroDriver* driver = KalmeroDriver::instance.load();
        return driver && !driver->isConnected;
    }

    // What the check of the images says about one that cannot be used.
    static QString refusal(const std::string& path, const char* reason)
    {
        return QString::fromUtf8("固件 %1 不能使用: %2, 雷达未改动")
            .arg(QDir::toNativeSeparators(QString::fromStdString(path)), QString::fromUtf8(reason));
    }

    TempDirectory dir;
    std::function<void(int)> onPause;
    std::set<std::pair<LineOwner, uint32_t>> bootloaderLinks;
};

// A local image into a one-processor scanner: the flash holds it, the log
// ends in success, the driver object is fresh; the image is used up, so a
// second OK asks for it again, sends nothing and leaves the log alone.
TEST_F(UpgradeDialogTest, OneStageFromALocalFileAndASecondOkAsksForTheImageAgain)
{
    ASSERT_NO_FATAL_FAILURE(startEmulator("K3"));
    makeDialog("K3");
    const Bytes image = programImage(5000, 11);
    chooseImage(writeImage("K3-M-H01V02R14.bin", image));
    KalmeroDriver* before = KalmeroDriver::instance.load();

    pressOk();

    EXPECT_EQ(slice(emu->flash(Processor::Module), 0, image.size()), image);
    EXPECT_EQ(prompts->messages, QStringList({kWarning, kUpgraded}));
    EXPECT_TRUE(prompts->questions.isEmpty());
    const QStringList log = logLines();
    EXPECT_EQ(log.last(), kLastLineUpgraded);
    EXPECT_TRUE(log.contains(kCheckPassed));
    EXPECT_TRUE(log.contains(QStringLiteral("RETRY: 8")));
    EXPECT_TRUE(driverIsNewAndUnconnected());
    EXPECT_NE(KalmeroDriver::instance.load(), before);
    EXPECT_EQ(emu->lineOwner(), LineOwner::Application);

    emu->clearReceived();
    prompts->messages.clear();
    pressOk();
    EXPECT_EQ(prompts->messages, QStringList({kChooseAgain}));
    EXPECT_EQ(logLines().last(), kLastLineUpgraded);
    EXPECT_TRUE(emu->received().empty());
}

// The online path: the update server's list, the chosen version's image
// downloaded into the private folder and flashed; a download that fails, an
// image whose end is not known (no length: cut short or not), or plain http
// that the settings store does not allow, sends nothing to the device and
// leaves no image behind.
TEST_F(UpgradeDialogTest, OnlineFromTheUpdateServer)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    UpdateServer server;
    server.setRoot(root.path());
    ASSERT_TRUE(server.listen());
    const QString folder = root.path() + QStringLiteral("/lidar_upgrade/K3");
    ASSERT_TRUE(QDir().mkpath(folder));
    const Bytes image = programImage(3000, 21);
    ASSERT_TRUE(writeFile(folder + QStringLiteral("/update.txt"), Bytes{'H', '0', '1', 'V', '0', '2', 'R', '1', '4', '\r', '\n'}));
    ASSERT_TRUE(writeFile(folder + QStringLiteral("/K3-M-H01V02R14.bin"), image));
    ASSERT_NO_FATAL_FAILURE(startEmulator("K3"));

    const QString imagePath = QStringLiteral("/lidar_upgrade/K3/K3-M-H01V02R14.bin");
    const QString incomplete = QString::fromUtf8("下载不完整: %1").arg(server.baseUrl() + imagePath);
    struct Case {
        const char* what;
        int status;
        bool allowHttp;  // whether the settings store allows the server's plain http
        bool announced;  // the image's length is announced
        qint64 cutAfter; // >= 0: the connection closes after this many bytes
    };
    for (const Case& c : {Case{"the image comes", 0, true, true, -1}, Case{"the image is missing", 404, true, true, -1},
                          Case{"plain http is not allowed", 0, false, true, -1},
                          Case{"no length, cut short", 0, true, false, 1000},
                          Case{"no length, sent whole", 0, true, false, -1}}) {
        SCOPED_TRACE(c.what);
        makeDialog("K3", server.baseUrl() + QStringLiteral("/lidar_upgrade"), c.allowHttp);
        server.clearBehaviours();
        server.clearRequestLog();
        if (c.status)
            server.respondWithStatus(imagePath, c.status);
        server.setAnnounceLength(imagePath, c.announced);
        if (c.cutAfter >= 0)
            server.closeAfter(imagePath, c.cutAfter);
        ASSERT_TRUE(emu->setFlash(Processor::Module, pseudoRandom(4096, 1)));
        dialog->findChild<QRadioButton*>(QStringLiteral("onlineradioButton"))->setChecked(true);
        prompts->itemChoice = 0;
        emu->clearReceived();
        const QString saved = QGCFileDownload::privateFolder() + QStringLiteral("/K3-M-H01V02R14.bin");
        QFile::remove(saved);  // what the case before downloaded

        pressOk();

        const QList<QStringList> offered =
            c.allowHttp ? QList<QStringList>({{QStringLiteral("v2.1.4")}}) : QList<QStringList>();
        EXPECT_EQ(prompts->itemRequests, offered);
        if (!c.allowHttp) {
            const QString refused = QString::fromUtf8("固件只通过 https 下载，已拒绝：%1")
                                        .arg(server.baseUrl() + QStringLiteral("/lidar_upgrade/K3/update.txt"));
            EXPECT_EQ(prompts->messages.last(), refused);
            EXPECT_TRUE(server.requestLog().isEmpty()) << "nothing is asked of the server";
            EXPECT_TRUE(emu->received().empty());
            EXPECT_EQ(slice(emu->flash(Processor::Module), 0, 4096), pseudoRandom(4096, 1));
        } else if (c.status || !c.announced) {
            // No image, no upgrade: no power warning either.
            EXPECT_EQ(prompts->messages,
                      QStringList({c.status ? QStringLiteral("Error: File Not Found") : incomplete}));
            EXPECT_TRUE(emu->received().empty());
            EXPECT_EQ(slice(emu->flash(Processor::Module), 0, 4096), pseudoRandom(4096, 1));
            EXPECT_FALSE(QFileInfo::exists(saved));
        } else {
            EXPECT_EQ(prompts->messages, QStringList({kWarning, kUpgraded}));
            EXPECT_EQ(TempDirectory::read(saved.toStdString()), image);
            EXPECT_EQ(QString::fromStdString(dialog->settings().mImagePath), saved);
            EXPECT_EQ(slice(emu->flash(Processor::Module), 0, image.size()), image);
        }
        dialog.reset();
        KalmeroDriver::destroyInstance(true);
    }
}

// Two stages: the first processor at the bootloader rate the device names,
// the base at 115200 with a private copy of the base image that carries the
// device's own block; the user's file stays as it was.
TEST_F(UpgradeDialogTest, TwoStagesCarryTheDevicesBlockIntoACopyOfTheBaseImage)
{
    ASSERT_NO_FATAL_FAILURE(startEmulator("M7"));
    emulator::ConfigSettings config = emu->configSettings();
    config.bootloaderBaud = 230400;
    emu->setConfigSettings(config);
    makeDialog("M7");
    const Bytes moduleImage = programImage(6000, 31);
    const Bytes baseImage = programImage(kBaseImageSize, 32);
    writeImage("M7-P-H01V02R14.bin", baseImage);
    chooseImage(writeImage("M7-M-H01V02R14.bin", moduleImage));

    pressOk();

    EXPECT_EQ(prompts->messages, QStringList({kWarning, kUpgraded}));
    EXPECT_TRUE(prompts->questions.isEmpty());
    EXPECT_EQ(logLines().last(), kTwoStageUpgraded);
    EXPECT_EQ(slice(emu->flash(Processor::Module), 0, moduleImage.size()), moduleImage);
    const Bytes base = emu->flash(Processor::Base);
    EXPECT_EQ(slice(base, 0, kBlockOffset), slice(baseImage, 0, kBlockOffset));
    EXPECT_EQ(slice(base, kBlockOffset, 64), deviceBlock());
    EXPECT_EQ(TempDirectory::read(dir.file("M7-P-H01V02R14.bin")), baseImage);
    const std::set<std::pair<LineOwner, uint32_t>> links = {{LineOwner::ModuleBootloader, 230400},
                                                            {LineOwner::BaseBootloader, 115200}};
    EXPECT_EQ(bootloaderLinks, links);
    EXPECT_TRUE(dialog->settings().mImagePending);
    EXPECT_TRUE(dialog->settings().pImagePending);
    EXPECT_TRUE(driverIsNewAndUnconnected());
}

// The check at the end of the first processor's flash cannot bring the
// scanner out of its configuration mode: the device ignores the session's
// end (0x40) and, where the model leaves the mode with the switch, the
// switch too. The new firmware is in place, so the upgrade succeeded, but
// the end says that the scanner may still be in the mode and how to get it
// scanning. A one-processor scanner is indeed left in the mode; the control
// case, every command taken, says nothing of the kind.
struct ExitCase {
    const char* name;
    const char* model;
    std::vector<emulator::ReplyFault> faults;  // from the end of the first processor's flash on
    bool confirmed;
    const char* logged = "";  // a line the log holds
};

void PrintTo(const ExitCase& c, std::ostream* out)
{
    *out << c.name;
}

class CheckExitTest : public UpgradeDialogTest, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(CheckExitTest, AnUnconfirmedExitEndsInSuccessWithTheAdvice)
{
    const ExitCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(startEmulator(c.model));
    makeDialog(c.model);
    const Bytes moduleImage = programImage(3000, 241);
    const QString name = QString::fromLatin1(c.model);
    writeImage((name + QStringLiteral("-P-H01V02R14.bin")).toLatin1().constData(), programImage(kBaseImageSize, 242));
    chooseImage(writeImage((name + QStringLiteral("-M-H01V02R14.bin")).toLatin1().constData(), moduleImage));
    // The runner's pauses at its end, after the first processor's erase.
    bool erased = false;
    bool faulty = false;
    onPause = [&](int ms) {
        erased = erased || (ms == 800 && emu->lineOwner() == LineOwner::ModuleBootloader);
        if (!erased || faulty || ms != 200)
            return;
        faulty = true;
        for (const emulator::ReplyFault& fault : c.faults)
            emu->addFault(fault);
    };

    pressOk();

    ASSERT_TRUE(faulty);
    const QString advice = QString::fromUtf8("雷达可能仍处于配置模式，请关闭雷达电源后重新上电");
    const QString end = c.confirmed ? kUpgraded : kUpgraded + QLatin1Char('\n') + advice;
    EXPECT_EQ(prompts->messages, QStringList({kWarning, end}));
    const QStringList log = logLines();
    const QString lastLine = FirmwareImageName::isTwoProcessorModel(name) ? kTwoStageUpgraded : kLastLineUpgraded;
    EXPECT_EQ(log.mid(log.size() - (c.confirmed ? 1 : 2)),
              c.confirmed ? QStringList({lastLine}) : QStringList({lastLine, advice}));
    EXPECT_EQ(slice(emu->flash(Processor::Module), 0, moduleImage.size()), moduleImage);
    if (!FirmwareImageName::isTwoProcessorModel(name))
        EXPECT_EQ(emu->configState().active, !c.confirmed);
    if (*c.logged)
        EXPECT_TRUE(log.contains(QString::fromUtf8(c.logged))) << log.join(QLatin1Char('|')).toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    UpgradeDialog, CheckExitTest,
    ::testing::Values(ExitCase{"OneStageEveryCommandTaken", "K3", {}, true},
                      ExitCase{"OneStageSessionEndIgnored", "K3", {commandFault(0x40, "ignore")}, false,
                               "失败的命令: 0x92"},
                      // The check enters with the switch (its first 0x11 is
                      // taken) and leaves with 0x40 and the switch.
                      ExitCase{"TwoStagesEveryCommandTaken", "M7", {}, true},
                      ExitCase{"TwoStagesSessionEndAndSwitchIgnored",
                               "M7",
                               {commandFault(0x40, "ignore"), commandFault(0x11, "ignore", 1, 1)},
                               false},
                      // An error text to 0x40 is no exit, whatever the switch says.
                      ExitCase{"TwoStagesSessionEndRefused", "M7", {commandFault(0x40, "refuse")}, false,
                               "失败的命令: 0x40"},
                      ExitCase{"TwoStagesSessionEndIgnored", "M7", {commandFault(0x40, "ignore")}, false,
                               "失败的命令: 0x92"},
                      // The session end right after the first stage is refused
                      // and logged; the check's own is taken.
                      ExitCase{"TheFirstStagesSessionEndRefused", "M7", {commandFault(0x40, "refuse", 0, 1)}, true,
                               "失败的命令: 0x40"}),
    [](const ::testing::TestParamInfo<ExitCase>& info) { return std::string(info.param.name); });

// A base image that cannot carry the block at its end (raw or Intel HEX
// data of another size, or Intel HEX data that start elsewhere) is refused
// before the device hears anything.
TEST_F(UpgradeDialogTest, ABaseImageThatCannotCarryTheBlockIsRefusedBeforeAnythingIsSent)
{
    ASSERT_NO_FATAL_FAILURE(startEmulator("M7"));
    const std::pair<const char*, std::string> cases[] = {
        {"M7-%1-H01V02R14.bin", text(programImage(kBaseImageSize - 4, 41))},
        {"M7-%1-H01V02R15.hex", hextext::image(kFlash, programImage(kBaseImageSize + 4, 42))},
        {"M7-%1-H01V02R16.hex", hextext::image(kFlash, programImage(kBaseImageSize - 4, 43))},
    };
    for (const auto& [pattern, baseImage] : cases) {
        SCOPED_TRACE(pattern);
        makeDialog("M7");
        const QString name = QString::fromLatin1(pattern);
        dir.write(name.arg(QLatin1Char('P')).toStdString(), baseImage);
        dir.write(name.arg(QLatin1Char('M')).toStdString(), baseImage);
        chooseImage(QString::fromStdString(dir.file(name.arg(QLatin1Char('M')).toStdString())));
        emu->clearReceived();

        pressOk();

        ASSERT_EQ(prompts->messages.size(), 1) << "refused before the power warning";
        EXPECT_TRUE(prompts->messages.last().contains(QStringLiteral("32768"))) << prompts->messages.last().toStdString();
        EXPECT_TRUE(emu->received().empty());
        EXPECT_EQ(slice(emu->flash(Processor::Base), 0, kBaseImageSize), deviceBaseFlash());
        dialog.reset();
        KalmeroDriver::destroyInstance(true);
    }
}

// A bootloader session that keeps failing: the power-cycle notice after each
// failure, from the fourth on the question first; Cancel ends the upgrade
// without its final box.
TEST_F(UpgradeDialogTest, SessionFailuresAskFromTheFourthOnAndCancelEndsTheUpgrade)
{
    ASSERT_NO_FATAL_FAILURE(startEmulator("K3"));
    makeDialog("K3");
    chooseImage(writeImage("K3-M-H01V02R14.bin", programImage(2000, 51)));
    BootloaderFault refused;
    refused.command = 0x01;  // GET VERSION, the session's first command
    refused.action = BootloaderFaultAction::Nack;
    emu->addBootloaderFault(Processor::Module, refused);
    prompts->answer = false;

    pressOk();

    EXPECT_EQ(prompts->questions, QStringList({kInitFailed}));
    EXPECT_EQ(prompts->messages, QStringList({kWarning, kPowerCycle, kPowerCycle, kPowerCycle}));
    EXPECT_EQ(logLines().filter(QStringLiteral("RETRY: 1")).size(), 4);
    EXPECT_EQ(slice(emu->flash(Processor::Module), 0, 4096), pseudoRandom(4096, 1));
}

// The power goes in the middle of the write; the user cycles it as the
// notice asks, the processor waits in its bootloader and the next attempt
// writes the whole image. The second stage has a notice of its own, and its
// next attempt writes the whole copy with the device's block.
TEST_F(UpgradeDialogTest, APowerCutWhileWritingIsCuredByThePowerCycleAndTheRetry)
{
    struct Case {
        const char* what;
        const char* model;
        Processor cut;  // the processor that loses power while it is written
        QString notice;
        QString lastLine;
    };
    const Case cases[] = {
        {"the one stage of a K3", "K3", Processor::Module, kPowerCycle, kLastLineUpgraded},
        {"the base stage of an M7", "M7", Processor::Base, kSecondPowerCycle, kTwoStageUpgraded},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(startEmulator(c.model));
        makeDialog(c.model);
        const QString name = QStringLiteral("%1-%2-H01V02R14.bin").arg(QLatin1String(c.model));
        const Bytes image = programImage(5000, 61);
        const Bytes baseImage = programImage(kBaseImageSize, 66);
        if (c.cut == Processor::Base)
            writeImage(name.arg(QLatin1Char('P')).toLatin1().constData(), baseImage);
        chooseImage(writeImage(name.arg(QLatin1Char('M')).toLatin1().constData(), image));
        BootloaderFault cut;
        cut.command = 0x31;
        cut.address = kFlash + 0x800;
        cut.stage = BootloaderStage::Address;
        cut.action = BootloaderFaultAction::PowerCut;
        cut.count = 1;
        emu->addBootloaderFault(c.cut, cut);
        prompts->onMessage = [this, &c](const QString& text) {
            if (text == c.notice)
                emu->powerCycle();
        };

        pressOk();

        EXPECT_EQ(prompts->messages, QStringList({kWarning, c.notice, kUpgraded}));
        EXPECT_TRUE(prompts->questions.isEmpty());
        EXPECT_EQ(slice(emu->flash(Processor::Module), 0, image.size()), image);
        if (c.cut == Processor::Base) {
            const Bytes base = emu->flash(Processor::Base);
            EXPECT_EQ(slice(base, 0, kBlockOffset), slice(baseImage, 0, kBlockOffset));
            EXPECT_EQ(slice(base, kBlockOffset, 64), deviceBlock());
        }
        EXPECT_EQ(logLines().last(), c.lastLine);
        EXPECT_TRUE(emu->bootloaderState(c.cut).applicationIntact);
        dialog.reset();
        KalmeroDriver::destroyInstance(true);
    }
}

// The port vanishes in the middle of the first stage: the user is told the
// scanner is offline, and once it is back the recovery leaves the load
// switch alone (the power went with the cable) and the upgrade completes.
TEST_F(UpgradeDialogTest, ThePortVanishingDuringTheFirstStageIsReportedWithoutALoadPowerCycle)
{
    ASSERT_NO_FATAL_FAILURE(startEmulator("M7"));
    makeDialog("M7");
    const Bytes moduleImage = programImage(3000, 71);
    writeImage("M7-P-H01V02R14.bin", programImage(kBaseImageSize, 72));
    chooseImage(writeImage("M7-M-H01V02R14.bin", moduleImage));
    bool unplugged = false;
    unplugAfterTheModuleErase(&unplugged);
    prompts->onMessage = [this](const QString& text) {
        if (text == kOffline) {
            ASSERT_TRUE(emu->plugIn());
        }
    };

    pressOk();

    EXPECT_TRUE(unplugged);
    EXPECT_EQ(prompts->messages, QStringList({kWarning, kOffline, kUpgraded}));
    EXPECT_EQ(emu->configState().loadSwitches, 0);
    EXPECT_EQ(slice(emu->flash(Processor::Module), 0, moduleImage.size()), moduleImage);
}

// The first stage's write fails once; the recovery restarts the first
// processor through the base's load switch and hands the line back to its
// bootloader (0x14), each one command with its own answer. A switch whose
// answer is lost may have switched: it is not sent again, the log names it
// and the user is asked to cycle the power; a refused 0x14 is logged and the
// next round brings the scanner back.
struct RecoveryExchangeCase {
    const char* name;
    std::vector<emulator::ReplyFault> faults;
    QStringList messages;  // after the power warning, before the end
    int loadSwitches;      // carried out by the device
    const char* logged;    // a line the log holds ("": no failed command)
};

void PrintTo(const RecoveryExchangeCase& c, std::ostream* out)
{
    *out << c.name;
}

class RecoveryExchangeTest : public UpgradeDialogTest, public ::testing::WithParamInterface<RecoveryExchangeCase> {};

TEST_P(RecoveryExchangeTest, EachCommandIsJudgedByItsOwnAnswer)
{
    const RecoveryExchangeCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(startEmulator("M7"));
    makeDialog("M7");
    const Bytes moduleImage = programImage(3000, 151);
    writeImage("M7-P-H01V02R14.bin", programImage(kBaseImageSize, 152));
    chooseImage(writeImage("M7-M-H01V02R14.bin", moduleImage));
    // The first processor's writes fail until the recovery's power cycle.
    refuseEveryWrite(Processor::Module);
    onPause = [this](int ms) {
        if (ms == 100 && emu->configState().loadSwitches > 0)
            emu->clearBootloaderFaults();
    };
    for (const emulator::ReplyFault& fault : c.faults)
        emu->addFault(fault);

    pressOk();

    EXPECT_EQ(prompts->messages, QStringList({kWarning}) + c.messages + QStringList({kUpgraded}));
    EXPECT_TRUE(prompts->questions.isEmpty());
    EXPECT_EQ(emu->configState().loadSwitches, c.loadSwitches);
    const QStringList log = logLines();
    if (*c.logged)
        EXPECT_TRUE(log.contains(QString::fromUtf8(c.logged))) << log.join(QLatin1Char('|')).toStdString();
    else
        EXPECT_TRUE(log.filter(QString::fromUtf8("失败的命令")).isEmpty()) << log.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(slice(emu->flash(Processor::Module), 0, moduleImage.size()), moduleImage);
}

INSTANTIATE_TEST_SUITE_P(
    UpgradeDialog, RecoveryExchangeTest,
    ::testing::Values(RecoveryExchangeCase{"EveryAnswerComes", {}, {}, 2, ""},
                      RecoveryExchangeCase{"LoadOffAnswerLost",
                                   {commandFault(0x3D, "silent", 0, 1)},
                                   {QString::fromUtf8("请重新给雷达断电上电， 然后再继续操作")},
                                   2,
                                   "失败的命令: 0x3D"},
                      RecoveryExchangeCase{"LoadOnAnswerLost",
                                   {commandFault(0x3C, "silent", 0, 1)},
                                   {QString::fromUtf8("请重新给雷达断电上电， 然后再继续操作")},
                                   2,
                                   "失败的命令: 0x3C"},
                      RecoveryExchangeCase{"HandBackRefusedOnce", {commandFault(0x14, "refuse", 0, 1)}, {}, 4,
                                   "失败的命令: 0x14"}),
    [](const ::testing::TestParamInfo<RecoveryExchangeCase>& info) { return std::string(info.param.name); });

// The hand-over to the first processor's bootloader is taken, its answer
// lost: the bootloader has the line, so nothing more of the configuration
// mode is sent; the flash attempt goes on and writes.
TEST_F(UpgradeDialogTest, AHandOverWhoseAnswerIsLostIsNotSentAgain)
{
    ASSERT_NO_FATAL_FAILURE(startEmulator("K3"));
    makeDialog("K3");
    const Bytes image = programImage(2000, 161);
    chooseImage(writeImage("K3-M-H01V02R14.bin", image));
    emu->addFault(commandFault(0xAA, "silent", 0, 1));

    pressOk();

    EXPECT_EQ(prompts->messages,
              QStringList({kWarning, QString::fromUtf8("请重新插拔设备\n失败的命令: 0xAA"), kUpgraded}));
    EXPECT_EQ(slice(emu->flash(Processor::Module), 0, image.size()), image);
    // Up to the bootloader's wake-up byte: the entry and one hand-over (and
    // the stop that closing the port sends).
    const Bytes sent = emu->received();
    const auto wakeUp = std::find(sent.begin(), sent.end(), uint8_t{0x7F});
    ASSERT_NE(wakeUp, sent.end());
    Bytes commands;
    for (auto at = sent.begin(); at + 1 < wakeUp; at += 2) {
        if (at[1] != 0x00)
            commands.insert(commands.end(), at, at + 2);
    }
    EXPECT_EQ(commands, (Bytes{0xA5, 0xF0, 0xA5, 0xF0, 0xA5, 0xF0, 0xA5, 0xAA}));
    EXPECT_FALSE(logLines().contains(QString::fromUtf8("初始化雷达成功")));
}

// The first stage keeps failing to write and the device does not come back
// into configuration mode: each new round of the recovery asks first, and
// Cancel ends the upgrade there, the last line and box saying that the
// first processor is left without a program.
TEST_F(UpgradeDialogTest, TheFirstStagesRecoveryAsksBeforeEachNewRound)
{
    ASSERT_NO_FATAL_FAILURE(startEmulator("M7"));
    makeDialog("M7");
    writeImage("M7-P-H01V02R14.bin", programImage(kBaseImageSize, 82));
    chooseImage(writeImage("M7-M-H01V02R14.bin", programImage(3000, 81)));
    BootloaderFault refused;
    refused.command = 0x31;
    refused.action = BootloaderFaultAction::Nack;
    emu->addBootloaderFault(Processor::Module, refused);
    int rounds = 0;
    // After the first write failure the device answers no configuration
    // mode any more.
    onPause = [&](int ms) {
        if (ms == 100 && emu->configState().loadSwitches > 0 && rounds == 0) {
            ++rounds;
            emulator::ReplyFault silent;
            silent.command = 0xF0;
            silent.silent = true;
            emu->addFault(silent);
        }
    };
    prompts->answer = false;

    pressOk();

    EXPECT_EQ(prompts->questions, QStringList({kInitFailed}));
    EXPECT_EQ(prompts->messages, QStringList({kWarning, kModuleNotProgrammed}));
    EXPECT_EQ(logLines().last(), kModuleNotProgrammed);
    EXPECT_EQ(emu->configState().loadSwitches, 2) << "one round, one power cycle through the base";
}

// The image is written and started, but the scanner does not answer the
// check's 0xF0 burst: the log says the check failed, the upgrade failed.
TEST_F(UpgradeDialogTest, AFlashThatTheDeviceDoesNotAnswerAfterwardsFails)
{
    ASSERT_NO_FATAL_FAILURE(startEmulator("K3"));
    makeDialog("K3");
    const Bytes image = programImage(2000, 91);
    chooseImage(writeImage("K3-M-H01V02R14.bin", image));
    // Answered: the entry before the hand-over and the one after the flash.
    emulator::ReplyFault silent;
    silent.command = 0xF0;
    silent.after = 2;
    silent.silent = true;
    emu->addFault(silent);

    pressOk();

    EXPECT_EQ(prompts->messages, QStringList({kWarning, kFailed}));
    const QStringList log = logLines();
    EXPECT_EQ(log.last(), kLastLineFailed);
    EXPECT_TRUE(log.contains(kCheckFailed));
    EXPECT_FALSE(log.contains(kCheckPassed));
    EXPECT_EQ(slice(emu->flash(Processor::Module), 0, image.size()), image);
    EXPECT_TRUE(driverIsNewAndUnconnected());
}

// While an upgrade runs, a second dispatch and a calibration stay out.
TEST_F(UpgradeDialogTest, NothingElseReachesTheDeviceWhileAnUpgradeRuns)
{
    ASSERT_NO_FATAL_FAILURE(startEmulator("K3"));
    makeDialog("K3");
    chooseImage(writeImage("K3-M-H01V02R14.bin", programImage(2000, 101)));
    int checks = 0;
    onPause = [&](int ms) {
        if (ms != 800 || checks > 0)
            return;
        ++checks;
        const size_t before = emu->received().size();
        pressOk();
        EXPECT_FALSE(dialog->close());
        double offset = 1.0;
        QString message;
        EXPECT_FALSE(dialog->calibrateAngle(&offset, &message, true));
        EXPECT_EQ(offset, 1.0);
        EXPECT_FALSE(message.isEmpty());
        EXPECT_EQ(emu->received().size(), before);
    };
    dialog->show();

    pressOk();

    EXPECT_EQ(checks, 1);
    EXPECT_EQ(prompts->messages, QStringList({kWarning, kUpgraded}));
    EXPECT_TRUE(dialog->close());
}


// Each image is checked before the scanner hears anything: the message says
// which file cannot be used, why, and that nothing was sent; the scanner's
// flash stays as it was and it never leaves its program.
TEST_F(UpgradeDialogTest, EveryImageIsCheckedBeforeTheScannerHearsAnything)
{
    struct Case {
        const char* what;
        const char* model;
        const char* pattern;  // the pair's names, "%1" the processor
        std::string mImage;
        std::string pImage;
        char broken;          // the image the message names
        bool removed;         // gone after it was chosen
        const char* reason;
    };
    const std::string image = text(programImage(2000, 191));
    const std::string base = text(programImage(kBaseImageSize, 192));
    const std::string cut = hextext::linear(0x0800) + hextext::data(0, Bytes(16, 1));
    const Case cases[] = {
        {"gone", "K3", "K3-%1-H01V02R14.bin", image, "", 'M', true, "文件不存在"},
        {"empty", "K3", "K3-%1-H01V02R14.bin", "", "", 'M', false, "文件是空的"},
        {"HEX without its end record", "K3", "K3-%1-H01V02R14.hex", cut, "", 'M', false,
         "Intel HEX 文件不完整, 缺少结束记录"},
        {"HEX with a broken record", "K3", "K3-%1-H01V02R14.hex",
         hextext::data(0, {1}) + ":0400000001020304F3\n" + hextext::endOfFile(), "", 'M', false,
         "不是有效的 Intel HEX 文件 (第 2 行)"},
        {"HEX built for a later address", "K3", "K3-%1-H01V02R14.hex", hextext::image(kFlash + 0x10000, Bytes(1024, 2)),
         "", 'M', false, "固件的起始地址是 0x08010000, 升级从 0x08000000 开始写入"},
        {"HEX built for RAM", "K3", "K3-%1-H01V02R14.hex", hextext::image(0x20000000, Bytes(256, 3)), "", 'M', false,
         "固件的起始地址是 0x20000000, 升级从 0x08000000 开始写入"},
        {"larger than any flash", "K3", "K3-%1-H01V02R14.bin", std::string(0x200001, 'x'), "", 'M', false,
         "数据大于任何雷达的闪存 (最多 2097152 字节)"},
        {"the base image gone", "M7", "M7-%1-H01V02R14.bin", image, base, 'P', true, "文件不存在"},
        {"the base image empty", "M7", "M7-%1-H01V02R14.bin", image, "", 'P', false, "文件是空的"},
        // Padded from the address record it would fill the base flash exactly.
        {"the base image's data above the flash's start", "M7", "M7-%1-H01V02R14.hex",
         hextext::image(kFlash, programImage(2000, 193)),
         hextext::image(kFlash + 0x100, programImage(kBaseImageSize - 0x100, 194, kFlash + 0x100)), 'P', false,
         "固件的起始地址是 0x08000100, 升级从 0x08000000 开始写入"},
    };
    ASSERT_NO_FATAL_FAILURE(startEmulator("K3"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        makeDialog(c.model);
        const QString pattern = QString::fromLatin1(c.pattern);
        const std::string mPath = dir.write(pattern.arg(QLatin1Char('M')).toStdString(), c.mImage);
        const std::string pPath = FirmwareImageName::isTwoProcessorModel(QLatin1String(c.model))
                                      ? dir.write(pattern.arg(QLatin1Char('P')).toStdString(), c.pImage)
                                      : std::string();
        chooseImage(QString::fromStdString(mPath));
        const std::string broken = c.broken == 'M' ? mPath : pPath;
        if (c.removed) {
            ASSERT_TRUE(QFile::remove(QString::fromStdString(broken)));
        }
        emu->clearReceived();

        pressOk();

        EXPECT_EQ(prompts->messages, QStringList({refusal(broken, c.reason)}));
        EXPECT_TRUE(prompts->questions.isEmpty());
        EXPECT_TRUE(emu->received().empty());
        EXPECT_EQ(emu->lineOwner(), LineOwner::Application);
        EXPECT_EQ(slice(emu->flash(Processor::Module), 0, 4096), pseudoRandom(4096, 1));
        dialog.reset();
        KalmeroDriver::destroyInstance(true);
    }
}

// An image whose name says another model: the user is asked, with Cancel
// as the default; Cancel sends nothing, OK writes it.
TEST_F(UpgradeDialogTest, AnImageForAnotherModelIsWrittenOnlyWhenTheUserSaysSo)
{
    ASSERT_NO_FATAL_FAILURE(startEmulator("K3"));
    const QString question = QString::fromUtf8("固件型号 M7 与雷达型号 K3 不一致, 是否继续?");
    const Bytes image = programImage(3000, 111);
    for (const bool yes : {false, true}) {
        SCOPED_TRACE(yes ? "OK" : "Cancel");
        makeDialog("K3");
        chooseImage(writeImage("M7-M-H01V02R14.bin", image));
        prompts->answer = yes;
        emu->clearReceived();

        pressOk();

        EXPECT_EQ(prompts->riskyQuestions, QStringList({question}));
        EXPECT_EQ(prompts->questions, QStringList({question}));
        if (yes) {
            EXPECT_EQ(prompts->messages, QStringList({kWarning, kUpgraded}));
            EXPECT_EQ(slice(emu->flash(Processor::Module), 0, image.size()), image);
        } else {
            EXPECT_TRUE(prompts->messages.isEmpty()) << "the question comes before the power warning";
            EXPECT_EQ(logLines().last(), kCancelled);
            EXPECT_TRUE(emu->received().empty());
            EXPECT_EQ(slice(emu->flash(Processor::Module), 0, 4096), pseudoRandom(4096, 1));
        }
        dialog.reset();
        KalmeroDriver::destroyInstance(true);
    }
}

// Only the image's pages are erased and written: marker bytes above it
// survive, whether the image comes as raw binary or as Intel HEX (whose
// text is nearly three times its data), in the one stage of a K3 and in
// both stages of an M7 (a HEX pair too: the base image's data carry the
// device's block like a raw one).
TEST_F(UpgradeDialogTest, WhatLiesInFlashAboveTheImageStays)
{
    constexpr size_t kImageSize = 0x10000;
    constexpr size_t kModuleFlashSize = 0x20000;  // part 0x410
    constexpr uint8_t kMarker = 0x5A;
    constexpr uint8_t kBaseMarker = 0xA5;
    struct Case {
        const char* model;
        const char* name;
        bool hex;
    };
    const Case cases[] = {
        {"K3", "K3-M-H01V02R14.bin", false},
        {"K3", "K3-M-H01V02R14.hex", true},
        {"M7", "M7-M-H01V02R14.bin", false},
        {"M7", "M7-M-H01V02R14.hex", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(startEmulator(c.model));
        ASSERT_TRUE(emu->setFlash(Processor::Module, Bytes(kModuleFlashSize, kMarker)));
        ASSERT_NO_FATAL_FAILURE(giveTheBaseRoomAbove(kModuleFlashSize, kBaseMarker));
        makeDialog(c.model);
        const Bytes image = programImage(kImageSize, 121);
        const Bytes baseImage = programImage(kBaseImageSize, 122);
        if (FirmwareImageName::isTwoProcessorModel(QLatin1String(c.model))) {
            if (c.hex)
                dir.write("M7-P-H01V02R14.hex", hextext::image(kFlash, baseImage));
            else
                writeImage("M7-P-H01V02R14.bin", baseImage);
        }
        chooseImage(c.hex ? QString::fromStdString(dir.write(c.name, hextext::image(kFlash, image)))
                          : writeImage(c.name, image));

        pressOk();

        EXPECT_EQ(prompts->messages.last(), kUpgraded);
        const Bytes module = emu->flash(Processor::Module);
        EXPECT_EQ(slice(module, 0, kImageSize), image);
        EXPECT_EQ(slice(module, kImageSize, kModuleFlashSize - kImageSize), Bytes(kModuleFlashSize - kImageSize, kMarker));
        const Bytes base = emu->flash(Processor::Base);
        if (FirmwareImageName::isTwoProcessorModel(QLatin1String(c.model))) {
            EXPECT_EQ(slice(base, 0, kBlockOffset), slice(baseImage, 0, kBlockOffset));
            EXPECT_EQ(slice(base, kBlockOffset, 64), deviceBlock());
        }
        EXPECT_EQ(slice(base, kBaseImageSize, kModuleFlashSize - kBaseImageSize),
                  Bytes(kModuleFlashSize - kBaseImageSize, kBaseMarker));
        dialog.reset();
        KalmeroDriver::destroyInstance(true);
    }
}

// An image that passes every check but is larger than this scanner's flash
// is found inside the bootloader before anything is erased: the program in
// flash is started again and the scanner goes on as before.
TEST_F(UpgradeDialogTest, AnImageLargerThanThisFlashLeavesTheOldProgramRunning)
{
    ASSERT_NO_FATAL_FAILURE(startEmulator("K3"));
    makeDialog("K3");
    chooseImage(writeImage("K3-M-H01V02R14.bin", programImage(0x20000 + 1024, 131)));

    pressOk();

    EXPECT_EQ(prompts->messages, QStringList({kWarning, QString::fromUtf8("固件不匹配"), kFailed}));
    EXPECT_EQ(logLines().last(), kLastLineFailed);
    EXPECT_EQ(slice(emu->flash(Processor::Module), 0, 4096), pseudoRandom(4096, 1));
    EXPECT_TRUE(emu->bootloaderState(Processor::Module).applicationIntact);
    EXPECT_EQ(emu->lineOwner(), LineOwner::Application);
}

// An image whose vector table fits a processor of the device table but not
// this scanner's: its stack pointer lies in the RAM of a 0x410 (up to
// 0x20005000), the scanner's first processor is a 0x412 (RAM up to
// 0x20002800). Only its bootloader names the part: the image is refused
// there before anything is erased, the program in flash runs again, and the
// message says why and that nothing was erased. On the two-processor models
// that box is the only one about it (no advice on permissions, no second
// box on the state the scanner is left in), and the base is not touched.
struct ForeignProgramCase {
    const char* model;
    QStringList afterRefusal;  // the boxes after the refusal
};

void PrintTo(const ForeignProgramCase& c, std::ostream* out)
{
    *out << c.model;
}

class ForeignProgramTest : public UpgradeDialogTest, public ::testing::WithParamInterface<ForeignProgramCase> {};

TEST_P(ForeignProgramTest, IsRefusedBeforeAnythingIsErased)
{
    const ForeignProgramCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(startEmulator(c.model));
    emulator::BootloaderSettings smaller = emu->bootloaderSettings(Processor::Module);
    smaller.productId = 0x412;
    ASSERT_TRUE(emu->setBootloaderSettings(Processor::Module, smaller));
    const Bytes old = pseudoRandom(0x8000, 151);
    ASSERT_TRUE(emu->setFlash(Processor::Module, old));
    makeDialog(c.model);
    Bytes image = programImage(3000, 152);
    program_image::putVectorTable(image, 0x20004000, program_image::resetAddress(image.size()));
    const QString name = QStringLiteral("%1-%2-H01V02R14.bin").arg(QLatin1String(c.model));
    const bool pair = FirmwareImageName::isTwoProcessorModel(QLatin1String(c.model));
    if (pair)
        writeImage(name.arg(QLatin1Char('P')).toLatin1().constData(), programImage(kBaseImageSize, 153));
    chooseImage(writeImage(name.arg(QLatin1Char('M')).toLatin1().constData(), image));

    pressOk();

    const QString refused =
        QString::fromUtf8("固件不是这台雷达的处理器 (STM32F10xxx Low-density) 的程序, 闪存未擦除");
    EXPECT_EQ(prompts->messages, QStringList({kWarning, refused}) + c.afterRefusal);
    EXPECT_EQ(logLines().last(), kLastLineFailed);
    EXPECT_EQ(emu->flash(Processor::Module), old);
    EXPECT_TRUE(emu->bootloaderState(Processor::Module).applicationIntact);
    EXPECT_EQ(emu->lineOwner(), LineOwner::Application);
    if (pair) {
        EXPECT_EQ(emu->flash(Processor::Base), deviceBaseFlash());
        QString why;
        EXPECT_TRUE(KeptBaseBlocks(KeptBaseBlocks::programFolder(&why)).unfinishedBaseStages().isEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(Models, ForeignProgramTest,
                         ::testing::Values(ForeignProgramCase{"K3", {kFailed}}, ForeignProgramCase{"M7", {}}),
                         [](const ::testing::TestParamInfo<ForeignProgramCase>& info) {
                             return std::string(info.param.model);
                         });

// A write the bootloader refuses every time: the power-cycle notice after
// each of the first three rounds, the question before the fourth, and
// Cancel ends the upgrade with the log saying so. The flash was erased: the
// last line and a box say that the processor has no program and what to
// do, and doing so (power kept, the upgrade run again) writes the image.
TEST_F(UpgradeDialogTest, AWriteThatNeverTakesEndsOnCancelWithinFiveRounds)
{
    ASSERT_NO_FATAL_FAILURE(startEmulator("K3"));
    makeDialog("K3");
    const Bytes image = programImage(2000, 141);
    const QString path = writeImage("K3-M-H01V02R14.bin", image);
    chooseImage(path);
    refuseEveryWrite(Processor::Module);
    prompts->answer = false;
    // Should the rounds go on, the bootloader stops answering after the
    // fifth, so that the test ends in any case.
    prompts->onMessage = [this](const QString& text) {
        if (text == kPowerCycle && prompts->messages.count(kPowerCycle) == 5) {
            emulator::BootloaderSettings gone = emu->bootloaderSettings(Processor::Module);
            gone.present = false;
            emu->setBootloaderSettings(Processor::Module, gone);
        }
    };

    pressOk();

    EXPECT_EQ(prompts->questions, QStringList({kInitFailed}));
    EXPECT_EQ(prompts->messages,
              QStringList({kWarning, kPowerCycle, kPowerCycle, kPowerCycle, kOneStageNotProgrammed}));
    const QStringList log = logLines();
    EXPECT_EQ(log.filter(QStringLiteral("RETRY: 7")).size(), 4);
    ASSERT_GE(log.size(), 2);
    EXPECT_EQ(log.at(log.size() - 2), kCancelled);
    EXPECT_EQ(log.last(), kOneStageNotProgrammed);
    EXPECT_EQ(slice(emu->flash(Processor::Module), 0, 2048), Bytes(2048, 0xFF));
    EXPECT_EQ(emu->lineOwner(), LineOwner::ModuleBootloader);
    EXPECT_TRUE(driverIsNewAndUnconnected());

    emu->clearBootloaderFaults();
    prompts->onMessage = nullptr;
    prompts->messages.clear();
    prompts->questions.clear();
    chooseImage(path);

    pressOk();

    EXPECT_EQ(prompts->messages, QStringList({kWarning, kUpgraded}));
    EXPECT_EQ(slice(emu->flash(Processor::Module), 0, image.size()), image);
    EXPECT_EQ(emu->lineOwner(), LineOwner::Application);
}

// The power goes in the middle of the first stage (the port vanishes with
// it); when it comes back the half-written first processor waits in its
// bootloader, where the scanner's configuration mode cannot be reached. The
// recovery finds the bootloader at its own rate and writes again; both
// stages end with their images.
TEST_F(UpgradeDialogTest, AFirstProcessorLeftInItsBootloaderByAPowerCutIsWrittenAgain)
{
    ASSERT_NO_FATAL_FAILURE(startEmulator("M7"));
    emulator::BootloaderSettings holds = emu->bootloaderSettings(Processor::Module);
    holds.holdsLine = true;
    ASSERT_TRUE(emu->setBootloaderSettings(Processor::Module, holds));
    ASSERT_TRUE(emu->setFlash(Processor::Module, pseudoRandom(4096, 1)));
    makeDialog("M7");
    const Bytes moduleImage = programImage(3000, 151);
    const Bytes baseImage = programImage(kBaseImageSize, 152);
    writeImage("M7-P-H01V02R14.bin", baseImage);
    chooseImage(writeImage("M7-M-H01V02R14.bin", moduleImage));
    bool unplugged = false;
    unplugAfterTheModuleErase(&unplugged);
    prompts->onMessage = [this](const QString& text) {
        if (text == kOffline) {
            ASSERT_TRUE(emu->plugIn());
            EXPECT_EQ(emu->lineOwner(), LineOwner::ModuleBootloader);
        }
    };
    // A recovery that does not find the bootloader asks; the third
    // question ends the test's upgrade.
    prompts->onQuestion = [this](const QString&) { return prompts->questions.size() < 3; };

    pressOk();

    EXPECT_TRUE(unplugged);
    EXPECT_EQ(prompts->messages, QStringList({kWarning, kOffline, kUpgraded}));
    EXPECT_TRUE(prompts->questions.isEmpty());
    EXPECT_EQ(slice(emu->flash(Processor::Module), 0, moduleImage.size()), moduleImage);
    const Bytes base = emu->flash(Processor::Base);
    EXPECT_EQ(slice(base, 0, kBlockOffset), slice(baseImage, 0, kBlockOffset));
    EXPECT_EQ(slice(base, kBlockOffset, 64), deviceBlock());
    EXPECT_EQ(logLines().last(), kTwoStageUpgraded);
}

// The base stage is left unfinished with the base processor erased. The
// PC restarts meanwhile (its temporary folder is emptied). The next upgrade,
// with the scanner power-cycled or left switched on, finds the base
// bootloader in front of the line, offers the block kept for the device's
// serial number, and upgrades: both flashes hold their images and the base
// holds the block read first.
class UnfinishedBaseStageTest : public UpgradeDialogTest, public ::testing::WithParamInterface<bool> {};

TEST_P(UnfinishedBaseStageTest, IsFinishedWithTheKeptBlock)
{
    const bool powerCycled = GetParam();
    ASSERT_NO_FATAL_FAILURE(startEmulator("M7"));
    const Bytes moduleImage = programImage(3000, 161);
    const Bytes baseImage = programImage(kBaseImageSize, 162);
    writeImage("M7-P-H01V02R14.bin", baseImage);
    const QString chosen = writeImage("M7-M-H01V02R14.bin", moduleImage);
    ASSERT_NO_FATAL_FAILURE(leaveTheBaseStageUnfinished(chosen));

    ASSERT_NO_FATAL_FAILURE(emptyTheTemporaryFolder());
    if (powerCycled) {
        emu->powerCycle();
        EXPECT_EQ(emu->lineOwner(), LineOwner::BaseBootloader);
    }
    makeDialog("M7");
    chooseImage(chosen);

    pressOk();

    EXPECT_EQ(prompts->questions,
              QStringList({QString::fromUtf8("使用已保存的底座参数 (序列号 %1) 继续?").arg(deviceSerial())}));
    EXPECT_EQ(prompts->messages, QStringList({kWarning, kUpgraded}));
    EXPECT_EQ(logLines().last(), kTwoStageUpgraded);
    EXPECT_EQ(slice(emu->flash(Processor::Module), 0, moduleImage.size()), moduleImage);
    const Bytes base = emu->flash(Processor::Base);
    EXPECT_EQ(slice(base, 0, kBlockOffset), slice(baseImage, 0, kBlockOffset));
    EXPECT_EQ(slice(base, kBlockOffset, 64), deviceBlock());
    EXPECT_EQ(emu->lineOwner(), LineOwner::Application);
}

INSTANTIATE_TEST_SUITE_P(PowerCycledOrNot, UnfinishedBaseStageTest, ::testing::Bool());

// Two scanners of the same model: the base stage of the first (on the desk)
// has been left unfinished; the other, with its own serial number, is
// parked beside it.
class TwoScannersTest : public UpgradeDialogTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(UpgradeDialogTest::SetUp());
        ASSERT_NO_FATAL_FAILURE(startEmulator("M7"));
        writeImage("M7-P-H01V02R14.bin", baseImage);
        chosen = writeImage("M7-M-H01V02R14.bin", programImage(3000, 191));
        ASSERT_NO_FATAL_FAILURE(leaveTheBaseStageUnfinished(chosen));
        parked = anotherScanner("M7", other);
    }

    void swapScanners() { std::swap(emu, parked); }

    // An upgrade of the scanner on the desk; a choice of serial numbers is
    // answered with the item of that index (-1 cancels), every question with
    // `answer`.
    void upgrade(int itemChoice = -1, bool answer = true)
    {
        makeDialog("M7");
        chooseImage(chosen);
        prompts->itemChoice = itemChoice;
        prompts->answer = answer;
        pressOk();
    }

    void expectBothImagesWithTheBlockOf(const Serial& serial)
    {
        const Bytes base = emu->flash(Processor::Base);
        EXPECT_EQ(slice(base, 0, kBlockOffset), slice(baseImage, 0, kBlockOffset));
        EXPECT_EQ(slice(base, kBlockOffset, 64), slice(deviceBaseFlash(serial), kBlockOffset, 64));
        EXPECT_EQ(slice(emu->flash(Processor::Module), 0, 3000), programImage(3000, 191));
    }

    const Serial first = emulator::Identity().serialNumber;
    const Serial other{{9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 9, 8, 7, 6, 5, 4}};
    const QString otherSerial = QStringLiteral("9876543210987654");
    const Bytes baseImage = programImage(kBaseImageSize, 192);
    QString chosen;
    std::unique_ptr<emulator::ScannerEmulator> parked;
};

// The other scanner is upgraded meanwhile (and keeps its own block); when
// the first comes back with its base waiting in its bootloader, its own kept
// block is offered and written.
TEST_F(TwoScannersTest, AnotherScannersUpgradeLeavesAnUnfinishedBaseStageOnRecord)
{
    swapScanners();
    upgrade();
    EXPECT_TRUE(prompts->questions.isEmpty());
    EXPECT_EQ(prompts->messages, QStringList({kWarning, kUpgraded}));
    expectBothImagesWithTheBlockOf(other);

    swapScanners();
    upgrade();
    EXPECT_EQ(prompts->questions,
              QStringList({QString::fromUtf8("使用已保存的底座参数 (序列号 %1) 继续?").arg(deviceSerial())}));
    EXPECT_EQ(prompts->messages, QStringList({kWarning, kUpgraded}));
    expectBothImagesWithTheBlockOf(first);
}

// The base stage of the other scanner is left unfinished too, and the first
// comes back with its base waiting in its bootloader, which cannot say whose
// it is: the user is offered both serial numbers. Cancel there, and Cancel
// (the default) at the question whether to write the base without its serial
// number and parameters, writes nothing and forgets nothing; the chosen one's
// block is written and only its stage is closed.
TEST_F(TwoScannersTest, WithBothBaseStagesUnfinishedTheUserPicksTheSerialNumber)
{
    swapScanners();
    ASSERT_NO_FATAL_FAILURE(leaveTheBaseStageUnfinished(chosen));
    swapScanners();
    QString why;
    const KeptBaseBlocks kept(KeptBaseBlocks::programFolder(&why));
    ASSERT_EQ(kept.unfinishedBaseStages(), QStringList({deviceSerial(), otherSerial})) << why.toStdString();
    const QList<QStringList> offered{{deviceSerial(), otherSerial}};

    upgrade(-1, false);
    EXPECT_EQ(prompts->itemRequests, offered);
    EXPECT_EQ(prompts->riskyQuestions, QStringList({kWithoutBlock}));
    EXPECT_EQ(prompts->messages, QStringList({kBaseNotProgrammed}));
    EXPECT_TRUE(logLines().contains(kCancelled));
    EXPECT_EQ(slice(emu->flash(Processor::Base), 0, kBaseImageSize), Bytes(kBaseImageSize, 0xFF));
    EXPECT_EQ(kept.unfinishedBaseStages(), QStringList({deviceSerial(), otherSerial}));

    upgrade(0);
    EXPECT_EQ(prompts->itemRequests, offered);
    EXPECT_TRUE(prompts->questions.isEmpty());
    EXPECT_EQ(prompts->messages, QStringList({kWarning, kUpgraded}));
    expectBothImagesWithTheBlockOf(first);
    EXPECT_EQ(kept.unfinishedBaseStages(), QStringList({otherSerial}));
}

// A record that keeps the device's base parameters for a later recovery
// cannot be written: the disk is full (a little room left: the small stage
// record fits, the block does not) or a link is planted at its name. The
// upgrade stops before anything is erased and says why; nothing is written
// through the link.
TEST_F(UpgradeDialogTest, ARecoveryRecordThatCannotBeWrittenStopsTheUpgradeBeforeAnythingIsErased)
{
    // The system's reason, in the window's language.
    const QString fileTooLarge = QString::fromUtf8("文件超出了系统允许的大小");
    // The base page has been read and holds a serial number.
    const QString kDeviceChecked = QString::fromUtf8("检验成功");
    struct Case {
        const char* what;
        rlim_t room;       // > 0: the disk fills up once the base page has been read
        const char* link;  // else a link at this name
        bool stagePrepared;
    };
    const Case cases[] = {
        {"a full disk at the stage record", 10, nullptr, false},
        {"a full disk at the block", 48, nullptr, true},
        {"a link at the block", 0, "base-block-1234567890123456.bin", true},
        {"a link at the prepared stage record", 0, "base-stage-1234567890123456.prepared", false},
        {"a link at the open stage record", 0, "base-stage-1234567890123456.unfinished", false},
    };
    ASSERT_NO_FATAL_FAILURE(startEmulator("M7"));
    writeImage("M7-P-H01V02R14.bin", programImage(kBaseImageSize, 212));
    const QString chosen = writeImage("M7-M-H01V02R14.bin", programImage(3000, 211));
    const std::string outside = dir.write("outside", std::string("untouched"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QString why;
        const QString folder = KeptBaseBlocks::programFolder(&why);
        ASSERT_FALSE(folder.isEmpty()) << why.toStdString();
        for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::System))
            ASSERT_TRUE(QFile::remove(folder + QLatin1Char('/') + name));
        QString reason = fileTooLarge;
        if (c.link) {
            const QString link = folder + QLatin1Char('/') + QLatin1String(c.link);
            ASSERT_TRUE(QFile::link(QString::fromStdString(outside), link));
            reason = QString::fromUtf8("%1 是符号链接, 未写入").arg(link);
        }
        makeDialog("M7");
        chooseImage(chosen);
        std::optional<FileSizeLimit> fullDisk;
        if (c.room > 0) {
            QObject::connect(dialog->findChild<QPlainTextEdit*>(QStringLiteral("updatelog")),
                             &QPlainTextEdit::textChanged, dialog.get(), [&] {
                                 if (!fullDisk && logLines().last() == kDeviceChecked)
                                     fullDisk.emplace(c.room);
                             });
        }

        pressOk();

        ASSERT_TRUE(c.room == 0 || (fullDisk && fullDisk->ok())) << "the disk never filled up";
        fullDisk.reset();
        const QString stopped = QString::fromUtf8("无法保存底座参数, 升级未开始: %1").arg(reason);
        // No power warning: nothing will be erased.
        EXPECT_EQ(prompts->messages, QStringList({stopped}));
        EXPECT_EQ(logLines().last(), stopped);
        EXPECT_EQ(slice(emu->flash(Processor::Module), 0, 4096), pseudoRandom(4096, 1));
        EXPECT_EQ(emu->flash(Processor::Base), deviceBaseFlash());
        EXPECT_EQ(emu->lineOwner(), LineOwner::Application);
        const QFileInfo prepared(folder + QStringLiteral("/base-stage-1234567890123456.prepared"));
        EXPECT_EQ(prepared.exists() && !prepared.isSymLink(), c.stagePrepared);
        EXPECT_TRUE(KeptBaseBlocks(folder).unfinishedBaseStages().isEmpty());
        EXPECT_EQ(TempDirectory::read(outside), Bytes({'u', 'n', 't', 'o', 'u', 'c', 'h', 'e', 'd'}));
        dialog.reset();
        KalmeroDriver::destroyInstance(true);
    }
}
// The disk fills up once the records are written and the first stage has
// begun: the base stage still opens (its record was written before anything
// was erased) and the upgrade ends with both images and the device's block.
TEST_F(UpgradeDialogTest, ADiskThatFillsUpDuringTheFirstStageDoesNotStopTheBaseStage)
{
    ASSERT_NO_FATAL_FAILURE(startEmulator("M7"));
    const Bytes moduleImage = programImage(3000, 231);
    writeImage("M7-P-H01V02R14.bin", programImage(kBaseImageSize, 232));
    makeDialog("M7");
    chooseImage(writeImage("M7-M-H01V02R14.bin", moduleImage));
    std::optional<FileSizeLimit> fullDisk;
    QObject::connect(dialog->findChild<QPlainTextEdit*>(QStringLiteral("updatelog")), &QPlainTextEdit::textChanged,
                     dialog.get(), [&] {
                         if (!fullDisk && logLines().last() == QString::fromUtf8("开始更新固件"))
                             fullDisk.emplace(0);
                     });

    pressOk();

    ASSERT_TRUE(fullDisk && fullDisk->ok()) << "the disk never filled up";
    fullDisk.reset();
    EXPECT_EQ(prompts->messages, QStringList({kWarning, kUpgraded}));
    EXPECT_EQ(slice(emu->flash(Processor::Module), 0, moduleImage.size()), moduleImage);
    EXPECT_EQ(slice(emu->flash(Processor::Base), kBlockOffset, 64), deviceBlock());
}

// What OK writes is what the firmware page shows when it is pressed: the
// erase box's state then, in the one stage of a K3, both stages of an M7 and
// an online upgrade: checked after the choice, the whole flash is erased
// (the marker above the image goes); cleared after the choice, it stays.
struct EraseKind {
    const char* model;
    bool online;
};

void PrintTo(const EraseKind& kind, std::ostream* out)
{
    *out << kind.model << (kind.online ? " online" : " offline");
}

class EraseBoxTest : public UpgradeDialogTest, public ::testing::WithParamInterface<EraseKind> {};

TEST_P(EraseBoxTest, CountsAsItStandsWhenOkIsPressed)
{
    constexpr size_t kFlashSize = 0x20000;  // part 0x410, both processors
    constexpr size_t kImageSize = 0x4000;
    constexpr uint8_t kMarker = 0x5A;
    const EraseKind kind = GetParam();
    const bool twoProcessors = FirmwareImageName::isTwoProcessorModel(QLatin1String(kind.model));
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    UpdateServer server;
    server.setRoot(root.path());
    ASSERT_TRUE(server.listen());
    const Bytes image = programImage(kImageSize, 171);
    const Bytes baseImage = programImage(kBaseImageSize, 172);
    const QString folder = root.path() + QStringLiteral("/lidar_upgrade/K3");
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(writeFile(folder + QStringLiteral("/update.txt"), Bytes{'H', '0', '1', 'V', '0', '2', 'R', '1', '4', '\r', '\n'}));
    ASSERT_TRUE(writeFile(folder + QStringLiteral("/K3-M-H01V02R14.bin"), image));
    for (const bool erase : {true, false}) {
        SCOPED_TRACE(erase ? "checked after the choice" : "cleared after the choice");
        ASSERT_NO_FATAL_FAILURE(startEmulator(kind.model));
        ASSERT_NO_FATAL_FAILURE(giveTheBaseRoomAbove(kFlashSize, kMarker));
        ASSERT_TRUE(emu->setFlash(Processor::Module, Bytes(kFlashSize, kMarker)));
        makeDialog(kind.model, server.baseUrl() + QStringLiteral("/lidar_upgrade"));
        QCheckBox* eraseBox = dialog->findChild<QCheckBox*>(QStringLiteral("erasecheckBox"));
        eraseBox->setChecked(!erase);
        const QString name = QStringLiteral("%1-%2-H01V02R14.bin").arg(QLatin1String(kind.model));
        if (twoProcessors)
            writeImage(name.arg(QLatin1Char('P')).toLatin1().constData(), baseImage);
        chooseImage(writeImage(name.arg(QLatin1Char('M')).toLatin1().constData(), image));
        if (kind.online) {
            dialog->findChild<QRadioButton*>(QStringLiteral("onlineradioButton"))->setChecked(true);
            prompts->itemChoice = 0;
        }
        eraseBox->setChecked(erase);

        pressOk();

        EXPECT_EQ(prompts->messages.last(), kUpgraded);
        const Bytes module = emu->flash(Processor::Module);
        EXPECT_EQ(slice(module, 0, kImageSize), image);
        EXPECT_EQ(slice(module, kImageSize, kFlashSize - kImageSize),
                  Bytes(kFlashSize - kImageSize, erase ? 0xFF : kMarker));
        if (twoProcessors) {
            const Bytes base = emu->flash(Processor::Base);
            EXPECT_EQ(slice(base, kBlockOffset, 64), deviceBlock());
            EXPECT_EQ(slice(base, kBaseImageSize, kFlashSize - kBaseImageSize),
                      Bytes(kFlashSize - kBaseImageSize, erase ? 0xFF : kMarker));
        }
        dialog.reset();
        KalmeroDriver::destroyInstance(true);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryKindOfUpgrade, EraseBoxTest,
                         ::testing::Values(EraseKind{"K3", false}, EraseKind{"M7", false}, EraseKind{"K3", true}),
                         [](const ::testing::TestParamInfo<EraseKind>& info) {
                             return std::string(info.param.model) + (info.param.online ? "Online" : "Offline");
                         });

// A path typed into the firmware field after a choice is what OK takes:
// checked like a chosen one and written, or refused with the check's
// message before the scanner hears anything.
TEST_F(UpgradeDialogTest, OkTakesThePathTypedIntoTheField)
{
    ASSERT_NO_FATAL_FAILURE(startEmulator("K3"));
    const Bytes first = programImage(3000, 181);
    const Bytes typed = programImage(2500, 182);
    const QString firstPath = writeImage("K3-M-H01V02R14.bin", first);
    const QString typedPath = writeImage("K3-M-H01V02R15.bin", typed);
    const QString missing = QString::fromStdString(dir.file("K3-M-H01V02R16.bin"));
    struct Case {
        const char* what;
        QString path;
        QString message;  // empty: written
    };
    const Case cases[] = {
        {"another image", typedPath, QString()},
        {"no image name", QString::fromStdString(dir.file("firmware.bin")), QString::fromUtf8("文件格式不正确")},
        {"not there", missing, refusal(missing.toStdString(), "文件不存在")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(emu->setFlash(Processor::Module, pseudoRandom(4096, 1)));
        makeDialog("K3");
        chooseImage(firstPath);
        dialog->findChild<QLineEdit*>(QStringLiteral("firmwarelineEdit"))->setText(c.path);
        emu->clearReceived();

        pressOk();

        if (c.message.isEmpty()) {
            EXPECT_EQ(prompts->messages, QStringList({kWarning, kUpgraded}));
            EXPECT_EQ(slice(emu->flash(Processor::Module), 0, typed.size()), typed);
        } else {
            EXPECT_EQ(prompts->messages.last(), c.message);
            EXPECT_TRUE(emu->received().empty());
            EXPECT_EQ(slice(emu->flash(Processor::Module), 0, 4096), pseudoRandom(4096, 1));
        }
        dialog.reset();
        KalmeroDriver::destroyInstance(true);
    }
}

// What OK writes is the image as its check read it, or nothing: through the
// path the firmware page shows, images whose content or name is the point
// (Intel HEX whose data start above the flash's start, the type by the
// file's own extension, what is no program for these processors), and files
// that change after OK, before the first write (cut short, replaced,
// removed: the first image while the power warning is up, the base image
// while the base page is read). Each case says what the user is told and
// what the flash holds afterwards.
enum class After { Nothing, CutShort, Replaced, Removed };

struct ImageCase {
    const char* name;    // of the test
    const char* model;
    const char* folder;  // below the test's folder; empty: none
    const char* file;    // the "-M-" image; "%1" the processor for a pair
    std::function<std::string()> content;
    After after;          // done to the file of processor `changed` after OK
    char changed;         // 'M' or 'P'
    const char* reason;   // empty: written; else why the check refuses it
};

void PrintTo(const ImageCase& c, std::ostream* out)
{
    *out << c.name;
}

const Bytes& moduleImage()
{
    static const Bytes image = programImage(5000, 201);
    return image;
}

std::string withVectorTable(uint32_t stack, uint32_t reset)
{
    Bytes image = programImage(4096, 204);
    program_image::putVectorTable(image, stack, reset);
    return text(image);
}

// The image at the flash's start in 16-byte records, the last first.
std::string reversedHex(const Bytes& bytes)
{
    std::string records;
    for (size_t offset = 0; offset < bytes.size(); offset += 16) {
        const size_t n = std::min<size_t>(16, bytes.size() - offset);
        records = hextext::data(static_cast<uint16_t>(offset), Bytes(bytes.begin() + static_cast<long>(offset),
                                                                      bytes.begin() + static_cast<long>(offset + n)))
                  + records;
    }
    return hextext::linear(kFlash >> 16) + records + hextext::endOfFile();
}

const char* const kTextFile = "This is not a firmware image, just text\n";  // 40 bytes

const ImageCase kImageCases[] = {
    {"HexDataAboveTheStart", "K3", "", "K3-M-H01V02R14.hex",
     [] { return hextext::image(kFlash + 0x4000, moduleImage()); }, After::Nothing, 'M',
     "固件的起始地址是 0x08004000, 升级从 0x08000000 开始写入"},
    {"HexInTheFolderName", "K3", "fw.hexfiles", "K3-M-H01V02R14.bin", [] { return text(moduleImage()); },
     After::Nothing, 'M', ""},
    {"UpperCaseHexExtension", "K3", "", "K3-M-H01V02R14.HEX", [] { return hextext::image(kFlash, moduleImage()); },
     After::Nothing, 'M', ""},
    {"HexRecordsOutOfAddressOrder", "K3", "", "K3-M-H01V02R14.hex", [] { return reversedHex(moduleImage()); },
     After::Nothing, 'M', ""},
    {"UnderscoreHex", "K3", "", "K3-M-H01V02R14_hex", [] { return hextext::image(kFlash, moduleImage()); },
     After::Nothing, 'M', nullptr},
    {"TextFile", "K3", "", "K3-M-H01V02R14.bin", [] { return std::string(kTextFile); }, After::Nothing, 'M',
     "不是这台雷达的程序 (栈指针 0x73696854, 复位地址 0x20736920)"},
    {"TextFileAsAnM7sFirstImage", "M7", "", "M7-%1-H01V02R14.bin", [] { return std::string(kTextFile); },
     After::Nothing, 'M', "不是这台雷达的程序 (栈指针 0x73696854, 复位地址 0x20736920)"},
    {"StackOutsideEveryRam", "K3", "", "K3-M-H01V02R14.bin",
     [] { return withVectorTable(0x20060004, program_image::resetAddress(4096)); }, After::Nothing, 'M',
     "不是这台雷达的程序 (栈指针 0x20060004, 复位地址 0x080001c1)"},
    {"ResetBehindTheImage", "K3", "", "K3-M-H01V02R14.bin",
     [] { return withVectorTable(program_image::kStackTop, kFlash + 4096 + 1); }, After::Nothing, 'M',
     "不是这台雷达的程序 (栈指针 0x20002000, 复位地址 0x08001001)"},
    {"CutShortAfterOk", "K3", "", "K3-M-H01V02R14.bin", [] { return text(moduleImage()); }, After::CutShort, 'M', ""},
    {"ReplacedAfterOk", "K3", "", "K3-M-H01V02R14.bin", [] { return text(moduleImage()); }, After::Replaced, 'M', ""},
    {"RemovedAfterOk", "K3", "", "K3-M-H01V02R14.bin", [] { return text(moduleImage()); }, After::Removed, 'M', ""},
    {"HexCutShortAfterOk", "K3", "", "K3-M-H01V02R14.hex", [] { return hextext::image(kFlash, moduleImage()); },
     After::CutShort, 'M', ""},
    {"TwoStagesFirstImageReplacedAfterOk", "M7", "", "M7-%1-H01V02R14.bin", [] { return text(moduleImage()); },
     After::Replaced, 'M', ""},
    {"BaseImageCutShortAfterOk", "M7", "", "M7-%1-H01V02R14.bin", [] { return text(moduleImage()); },
     After::CutShort, 'P', ""},
    {"BaseImageReplacedAfterOk", "M7", "", "M7-%1-H01V02R14.bin", [] { return text(moduleImage()); },
     After::Replaced, 'P', ""},
};

class ImageCaseTest : public UpgradeDialogTest, public ::testing::WithParamInterface<ImageCase> {};

TEST_P(ImageCaseTest, OkWritesTheImageAsCheckedOrNothing)
{
    const ImageCase& c = GetParam();
    const Bytes baseImage = programImage(kBaseImageSize, 203);
    ASSERT_NO_FATAL_FAILURE(startEmulator(c.model));
    makeDialog(c.model);
    const bool pair = FirmwareImageName::isTwoProcessorModel(QLatin1String(c.model));
    std::string folder;
    if (*c.folder) {
        folder = std::string(c.folder) + "/";
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(dir.file(c.folder))));
    }
    const QString name = QString::fromLatin1(c.file);
    const std::string mPath = dir.write(folder + name.arg(QLatin1Char('M')).toStdString(), c.content());
    const std::string pPath =
        pair ? dir.write(folder + name.arg(QLatin1Char('P')).toStdString(), text(baseImage)) : std::string();
    const std::string changed = c.changed == 'M' ? mPath : pPath;
    const Bytes changedBytes = TempDirectory::read(changed);
    const Bytes replacement = c.changed == 'M' ? programImage(5000, 202) : programImage(kBaseImageSize, 206);
    bool done = c.after == After::Nothing;
    const auto change = [&] {
        if (done)
            return;
        done = true;
        switch (c.after) {
        case After::CutShort:
            ASSERT_EQ(::truncate(changed.c_str(), static_cast<off_t>(changedBytes.size() / 2)), 0);
            break;
        case After::Replaced:
            ASSERT_TRUE(writeFile(QString::fromStdString(changed), replacement));
            break;
        case After::Removed:
            ASSERT_TRUE(QFile::remove(QString::fromStdString(changed)));
            break;
        case After::Nothing:
            break;
        }
    };
    prompts->onMessage = [&](const QString& text) {
        if (c.changed == 'M' && text == kWarning)
            change();
    };
    onPause = [&](int) {
        if (c.changed == 'P' && emu->lineOwner() == LineOwner::BaseBootloader)
            change();
    };
    dialog->findChild<QRadioButton*>(QStringLiteral("offlineradioButton"))->setChecked(true);
    dialog->findChild<QLineEdit*>(QStringLiteral("firmwarelineEdit"))->setText(QString::fromStdString(mPath));
    emu->clearReceived();

    pressOk();

    EXPECT_TRUE(done) << "the file was changed while the upgrade ran";
    const bool written = c.reason && !*c.reason;
    if (written) {
        EXPECT_EQ(prompts->messages, QStringList({kWarning, kUpgraded}));
        EXPECT_EQ(slice(emu->flash(Processor::Module), 0, moduleImage().size()), moduleImage());
        EXPECT_EQ(logLines().last(), pair ? kTwoStageUpgraded : kLastLineUpgraded);
    } else {
        // No reason: the name is refused before the file is looked at.
        const QString told = c.reason ? refusal(mPath, c.reason) : QString::fromUtf8("文件格式不正确");
        EXPECT_EQ(prompts->messages, QStringList({told}));
        EXPECT_TRUE(emu->received().empty());
        EXPECT_EQ(slice(emu->flash(Processor::Module), 0, 4096), pseudoRandom(4096, 1));
        EXPECT_EQ(emu->lineOwner(), LineOwner::Application);
    }
    const Bytes base = emu->flash(Processor::Base);
    if (pair && written) {
        EXPECT_EQ(slice(base, 0, kBlockOffset), slice(baseImage, 0, kBlockOffset));
        EXPECT_EQ(slice(base, kBlockOffset, 64), deviceBlock());
    } else {
        EXPECT_EQ(slice(base, 0, kBaseImageSize), deviceBaseFlash());
    }
}

INSTANTIATE_TEST_SUITE_P(Images, ImageCaseTest, ::testing::ValuesIn(kImageCases),
                         [](const ::testing::TestParamInfo<ImageCase>& info) { return std::string(info.param.name); });

// An image chosen for another model: that comes first, before what its name
// says about the pair or the processor on this model. Cancel ends the choice
// without another word; OK shows why the image cannot be taken.
TEST_F(UpgradeDialogTest, AChoiceForAnotherModelAsksAboutTheModelFirst)
{
    ASSERT_NO_FATAL_FAILURE(startEmulator("M7"));
    struct Case {
        const char* what;
        const char* model;
        const char* chosen;
        QString refusal;  // after OK to the question
    };
    const QString k3Sibling = QString::fromStdString(dir.file("K3-P-H01V02R14.bin"));
    const Case cases[] = {
        {"a K3 image for an M7", "M7", "K3-M-H01V02R14.bin",
         QString::fromUtf8("升级固件缺失: %1").arg(QDir::toNativeSeparators(k3Sibling))},
        {"an M7 base image for a K3", "K3", "M7-P-H01V02R14.bin", QString::fromUtf8("固件错误")},
    };
    for (const Case& c : cases) {
        for (const bool yes : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (yes ? ", OK" : ", Cancel"));
            makeDialog(c.model);
            const QString path = writeImage(c.chosen, programImage(3000, 211));
            prompts->answer = yes;
            prompts->questions.clear();
            prompts->riskyQuestions.clear();
            prompts->messages.clear();
            prompts->openFile = path;
            dialog->findChild<QToolButton*>(QStringLiteral("openFirmwaretoolButton"))->click();

            const QString code = FirmwareImageName::modelCode(QString::fromLatin1(c.chosen));
            const QString question =
                QString::fromUtf8("固件型号 %1 与雷达型号 %2 不一致, 是否继续?").arg(code, QLatin1String(c.model));
            EXPECT_EQ(prompts->riskyQuestions, QStringList({question}));
            EXPECT_EQ(prompts->questions, QStringList({question}));
            EXPECT_EQ(prompts->messages, yes ? QStringList({c.refusal}) : QStringList());
            EXPECT_TRUE(dialog->settings().mImagePath.empty());
            EXPECT_TRUE(dialog->findChild<QLineEdit*>(QStringLiteral("firmwarelineEdit"))->text().isEmpty());
            dialog.reset();
        }
    }
}

// The firmware page's progress bar shows this run's work alone: whatever an
// earlier run left (a full bar), it reads 0 while a question is asked before
// anything is written, moves while the image is written, is full when the
// upgrade succeeded and idle again after a failure or Cancel. Every
// question is answered with Cancel.
enum class Asked { Never, BeforeWriting, AfterWriting };

struct ProgressCase {
    const char* name;
    const char* image;  // chosen for a K3
    std::function<void(emulator::ScannerEmulator&)> arrange;
    bool upgraded;
    bool written;  // the write got to its last block
    Asked asked;   // whether and when the user is asked
};

void PrintTo(const ProgressCase& c, std::ostream* out)
{
    *out << c.name;
}

void refuseEveryModuleWrite(emulator::ScannerEmulator& scanner)
{
    refuseEveryWrite(scanner, Processor::Module);
}

// The configuration mode is answered `answered` times (the entry before the
// hand-over to the bootloader is the first), then no more.
std::function<void(emulator::ScannerEmulator&)> configModeAnswered(int answered)
{
    return [answered](emulator::ScannerEmulator& scanner) {
        emulator::ReplyFault silent;
        silent.command = 0xF0;
        silent.after = answered;
        silent.silent = true;
        scanner.addFault(silent);
    };
}

const ProgressCase kProgressCases[] = {
    {"Upgraded", "K3-M-H01V02R14.bin", nullptr, true, true, Asked::Never},
    {"ImageForAnotherModelCancelled", "M7-M-H01V02R14.bin", nullptr, false, false, Asked::BeforeWriting},
    {"WriteNeverTakesCancelled", "K3-M-H01V02R14.bin", refuseEveryModuleWrite, false, false, Asked::BeforeWriting},
    {"WrittenThenNotAnswered", "K3-M-H01V02R14.bin", configModeAnswered(2), false, true, Asked::Never},
    {"WrittenThenNotBackCancelled", "K3-M-H01V02R14.bin", configModeAnswered(1), false, true, Asked::AfterWriting},
};

class ProgressTest : public UpgradeDialogTest, public ::testing::WithParamInterface<ProgressCase> {};

TEST_P(ProgressTest, TheBarShowsThisRunsWorkAlone)
{
    constexpr int kIdleMaximum = 100;  // the bar as the page starts
    constexpr int kFullScale = 1004;   // the flash runner's
    const ProgressCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(startEmulator("K3"));
    makeDialog("K3");
    chooseImage(writeImage(c.image, programImage(3000, 221)));
    if (c.arrange)
        c.arrange(*emu);
    // As an earlier run that succeeded leaves it.
    progress()->setRange(0, kFullScale);
    progress()->setValue(kFullScale);
    QVector<int> values;
    QObject::connect(progress(), &QProgressBar::valueChanged, [&](int value) { values << value; });
    QVector<int> atQuestions;
    prompts->onQuestion = [&](const QString&) {
        atQuestions << progress()->value();
        return false;
    };

    pressOk();

    ASSERT_FALSE(values.isEmpty());
    EXPECT_EQ(values.first(), 0) << "a run starts at 0";
    EXPECT_EQ(atQuestions.isEmpty(), c.asked == Asked::Never);
    if (c.asked == Asked::BeforeWriting) {
        for (const int value : atQuestions)
            EXPECT_EQ(value, 0) << "a question before anything is written";
    }
    EXPECT_EQ(values.contains(1000), c.written) << "the last block moves it to 1000 of 1004";
    if (c.upgraded) {
        EXPECT_EQ(prompts->messages.last(), kUpgraded);
        EXPECT_EQ(progress()->value(), progress()->maximum());
    } else {
        EXPECT_EQ(progress()->maximum(), kIdleMaximum);
        EXPECT_EQ(progress()->value(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Runs, ProgressTest, ::testing::ValuesIn(kProgressCases),
                         [](const ::testing::TestParamInfo<ProgressCase>& info) {
                             return std::string(info.param.name);
                         });

// Two scanners of the same model on the desk in turn, A (the emulator the
// fixture starts) and B (beside it), the state each is left in by an
// upgrade that ended early, and what the next upgrades do with it. Nothing
// is written into a processor that its bootloader has not named as the one
// meant: a kept block goes back only into the base processor its record was
// written for, a first processor left without a program is written again
// with the first image, a base image that is no program for the base is
// refused before anything is erased, and records another user planted are
// no records. Each row ends with both scanners' flashes and the records.
enum class ModuleFlash { Old, Erased, New };
enum class BaseFlash { Old, Erased, NewWithOwnBlock };

class RecoveryTest;

struct RecoveryCase {
    const char* name;
    std::function<void(RecoveryTest&)> run;
    ModuleFlash aModule;
    BaseFlash aBase;
    ModuleFlash bModule;
    BaseFlash bBase;
    QStringList unfinished;  // the serial numbers of base stages still open afterwards
};

void PrintTo(const RecoveryCase& c, std::ostream* out)
{
    *out << c.name;
}

class RecoveryTest : public UpgradeDialogTest, public ::testing::WithParamInterface<RecoveryCase> {
public:
    // What the rows use of the fixture.
    using UpgradeDialogTest::deviceBaseFlash;
    using UpgradeDialogTest::emu;
    using UpgradeDialogTest::leaveTheBaseStageUnfinished;
    using UpgradeDialogTest::leaveTheFirstStageUnfinished;
    using UpgradeDialogTest::log;
    using UpgradeDialogTest::logLines;
    using UpgradeDialogTest::prompts;
    using UpgradeDialogTest::writeImage;

    const Serial aSerial = emulator::Identity().serialNumber;
    const Serial bSerial{{9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 9, 8, 7, 6, 5, 4}};
    const QString aText = QStringLiteral("1234567890123456");
    const QString bText = QStringLiteral("9876543210987654");
    const Bytes moduleImage = programImage(3000, 301);
    const Bytes baseImage = programImage(kBaseImageSize, 302);
    QString chosen;
    std::unique_ptr<emulator::ScannerEmulator> parked;  // the scanner not on the desk
    bool onDeskIsA = true;

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(UpgradeDialogTest::SetUp());
        ASSERT_NO_FATAL_FAILURE(startEmulator("M7"));
        writeImage("M7-P-H01V02R14.bin", baseImage);
        chosen = writeImage("M7-M-H01V02R14.bin", moduleImage);
        parked = anotherScanner("M7", bSerial);
    }

    void swap()
    {
        std::swap(emu, parked);
        onDeskIsA = !onDeskIsA;
    }
    emulator::ScannerEmulator& scannerA() { return onDeskIsA ? *emu : *parked; }
    emulator::ScannerEmulator& scannerB() { return onDeskIsA ? *parked : *emu; }

    // An upgrade of the scanner on the desk with `image` (the fixture's pair
    // unless another is named); every question answered with `answer`.
    void upgrade(bool answer = true, const QString& image = QString())
    {
        makeDialog("M7");
        chooseImage(image.isEmpty() ? chosen : image);
        prompts->answer = answer;
        pressOk();
    }

    QString folder()
    {
        QString why;
        const QString recovery = KeptBaseBlocks::programFolder(&why);
        EXPECT_FALSE(recovery.isEmpty()) << why.toStdString();
        return recovery;
    }

    static QString restoreQuestion(const QString& serial)
    {
        return QString::fromUtf8("使用已保存的底座参数 (序列号 %1) 继续?").arg(serial);
    }
    static QString moduleQuestion()
    {
        return QString::fromUtf8(
                   "雷达的主处理器 STM32F10xxx Medium-density (0x410) 在引导程序中等待, 没有可运行的程序. "
                   "是否将固件 %1 写入主处理器?")
            .arg(QStringLiteral("M7-M-H01V02R14.bin"));
    }

    void expectModule(emulator::ScannerEmulator& scanner, ModuleFlash state)
    {
        const Bytes flash = scanner.flash(Processor::Module);
        switch (state) {
        case ModuleFlash::Old:
            EXPECT_EQ(slice(flash, 0, 4096), pseudoRandom(4096, 1)) << "the first processor holds its old program";
            break;
        case ModuleFlash::Erased:
            EXPECT_EQ(slice(flash, 0, 4096), Bytes(4096, 0xFF)) << "the first processor is erased";
            break;
        case ModuleFlash::New:
            EXPECT_EQ(slice(flash, 0, moduleImage.size()), moduleImage) << "the first processor holds the image";
            break;
        }
    }

    void expectBase(emulator::ScannerEmulator& scanner, BaseFlash state, const Serial& own)
    {
        const Bytes flash = slice(scanner.flash(Processor::Base), 0, kBaseImageSize);
        switch (state) {
        case BaseFlash::Old:
            EXPECT_EQ(flash, deviceBaseFlash(own)) << "the base holds its old program and block";
            break;
        case BaseFlash::Erased:
            EXPECT_EQ(flash, Bytes(kBaseImageSize, 0xFF)) << "the base is erased";
            break;
        case BaseFlash::NewWithOwnBlock:
            EXPECT_EQ(slice(flash, 0, kBlockOffset), slice(baseImage, 0, kBlockOffset)) << "the base holds the image";
            EXPECT_EQ(slice(flash, kBlockOffset, 64), slice(deviceBaseFlash(own), kBlockOffset, 64))
                << "the base holds its own block";
            break;
        }
    }
};

TEST_P(RecoveryTest, WritesOnlyIntoTheProcessorItIdentified)
{
    const RecoveryCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(c.run(*this));
    {
        SCOPED_TRACE("scanner A");
        expectModule(scannerA(), c.aModule);
        expectBase(scannerA(), c.aBase, aSerial);
    }
    {
        SCOPED_TRACE("scanner B");
        expectModule(scannerB(), c.bModule);
        expectBase(scannerB(), c.bBase, bSerial);
    }
    EXPECT_EQ(KeptBaseBlocks(folder()).unfinishedBaseStages(), c.unfinished);
}

// B's first stage was cancelled after its erase and B's first processor waits
// in its bootloader; A's base stage is unfinished. B's upgrade finds B's
// first processor (not A's base) waiting, leaves A's record alone and says
// why, writes the first image into it and upgrades B with B's own block; A's
// upgrade then puts A's block back into A's base.
void firstProcessorOfBWaitingWhileAsBaseStageIsOpen(RecoveryTest& t)
{
    ASSERT_NO_FATAL_FAILURE(t.leaveTheBaseStageUnfinished(t.chosen));
    t.swap();
    ASSERT_NO_FATAL_FAILURE(t.leaveTheFirstStageUnfinished(t.chosen));

    t.upgrade();

    EXPECT_EQ(t.prompts->questions, QStringList({RecoveryTest::moduleQuestion()}));
    EXPECT_EQ(t.prompts->messages, QStringList({kWarning, kUpgraded}));
    const QString unused = QString::fromUtf8(
        "底座参数记录 (序列号 %1) 属于型号 M7 的底座处理器 STM32F10xxx Low-density (0x412), 不是等待中的处理器 "
        "STM32F10xxx Medium-density (0x410): 未使用, 记录保留")
                               .arg(t.aText);
    EXPECT_TRUE(t.logLines().contains(unused)) << t.log().toStdString();
    EXPECT_EQ(KeptBaseBlocks(t.folder()).unfinishedBaseStages(), QStringList({t.aText}));

    t.swap();
    t.upgrade();

    EXPECT_EQ(t.prompts->questions, QStringList({RecoveryTest::restoreQuestion(t.aText)}));
    EXPECT_EQ(t.prompts->messages, QStringList({kWarning, kUpgraded}));
}

// The first processor left without a program waits in its bootloader, where
// the scanner's program cannot be reached: the next upgrade finds it there,
// names it, and with the user's word writes it again and upgrades on.
void reRunFromAWaitingFirstProcessor(RecoveryTest& t)
{
    ASSERT_NO_FATAL_FAILURE(t.leaveTheFirstStageUnfinished(t.chosen));

    t.upgrade();

    EXPECT_EQ(t.prompts->questions, QStringList({RecoveryTest::moduleQuestion()}));
    EXPECT_EQ(t.prompts->messages, QStringList({kWarning, kUpgraded}));
    EXPECT_EQ(t.logLines().last(), kTwoStageUpgraded);
}

// The base image is a program for a processor of the device table, not for
// this scanner's base (its stack lies beyond the base's RAM): refused once
// the base page named the base, before anything is erased or kept, and
// without the power warning.
void baseImageForAnotherProcessor(RecoveryTest& t)
{
    Bytes base = t.baseImage;
    program_image::putVectorTable(base, 0x20004000, program_image::resetAddress(base.size()));
    const QString basePath = t.writeImage("M7-P-H01V02R15.bin", base);
    const QString modulePath = t.writeImage("M7-M-H01V02R15.bin", t.moduleImage);

    t.upgrade(true, modulePath);

    const QString refused =
        QString::fromUtf8("固件 %1 不是这台雷达的底座处理器 (STM32F10xxx Low-density) 的程序, 升级未开始, 雷达未改动")
            .arg(QDir::toNativeSeparators(basePath));
    EXPECT_EQ(t.prompts->messages, QStringList({refused}));
    EXPECT_TRUE(t.prompts->questions.isEmpty());
    EXPECT_EQ(t.logLines().last(), refused);
    EXPECT_TRUE(QDir(t.folder()).entryList(QDir::Files).isEmpty()) << "no record";
    EXPECT_EQ(t.emu->lineOwner(), LineOwner::Application);
}

// A's base stage is unfinished, but its records belong to another user (as
// if planted while the folder was open to everyone), the block among them
// not A's own. They are ignored and named; the waiting base, told by the
// images alone, is offered no block, and Cancel at the question whether to
// write it without one writes nothing. The planted files stay as they were.
void recordsOfAnotherUserAreIgnored(RecoveryTest& t)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give a file to another user";
    ASSERT_NO_FATAL_FAILURE(t.leaveTheBaseStageUnfinished(t.chosen));
    const QString folder = t.folder();
    const QString block = folder + QStringLiteral("/base-block-%1.bin").arg(t.aText);
    Bytes planted = slice(RecoveryTest::deviceBaseFlash(t.aSerial), kBlockOffset, 64);
    planted[0] ^= 0x5A;
    ASSERT_TRUE(writeFile(block, planted));
    const QStringList files = QDir(folder).entryList(QDir::Files);
    ASSERT_EQ(files, QStringList({QStringLiteral("base-block-%1.bin").arg(t.aText),
                                  QStringLiteral("base-stage-%1.unfinished").arg(t.aText)}));
    for (const QString& name : files)
        ASSERT_EQ(::chown(QFile::encodeName(folder + QLatin1Char('/') + name).constData(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0777), 0);
    t.emu->powerCycle();
    // A first image whose stack only the first processor's RAM holds: the
    // waiting 0x412 is told for the base by the images.
    Bytes module = t.moduleImage;
    program_image::putVectorTable(module, 0x20004000, program_image::resetAddress(module.size()));
    t.writeImage("M7-P-H01V02R15.bin", t.baseImage);
    const QString modulePath = t.writeImage("M7-M-H01V02R15.bin", module);

    t.upgrade(false, modulePath);

    EXPECT_TRUE(t.prompts->itemRequests.isEmpty());
    EXPECT_EQ(t.prompts->riskyQuestions, QStringList({kWithoutBlock}));
    EXPECT_EQ(t.prompts->messages, QStringList({kBaseNotProgrammed}));
    const QString named = QString::fromUtf8("恢复文件夹 %1 中的这些文件不属于当前用户, 已忽略: %2")
                              .arg(QDir::toNativeSeparators(folder), files.join(QStringLiteral(", ")));
    EXPECT_TRUE(t.logLines().contains(named)) << t.log().toStdString();
    EXPECT_EQ(TempDirectory::read(block.toStdString()), planted);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), files);
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, static_cast<mode_t>(0700));
}

const RecoveryCase kRecoveryCases[] = {
    {"FirstProcessorOfBWaitingWhileAsBaseStageIsOpen", firstProcessorOfBWaitingWhileAsBaseStageIsOpen,
     ModuleFlash::New, BaseFlash::NewWithOwnBlock, ModuleFlash::New, BaseFlash::NewWithOwnBlock, {}},
    {"ReRunFromAWaitingFirstProcessor", reRunFromAWaitingFirstProcessor, ModuleFlash::New, BaseFlash::NewWithOwnBlock,
     ModuleFlash::Old, BaseFlash::Old, {}},
    {"BaseImageForAnotherProcessor", baseImageForAnotherProcessor, ModuleFlash::Old, BaseFlash::Old, ModuleFlash::Old,
     BaseFlash::Old, {}},
    // The planted record is no record of this user's: none is open.
    {"RecordsOfAnotherUserAreIgnored", recordsOfAnotherUserAreIgnored, ModuleFlash::New, BaseFlash::Erased,
     ModuleFlash::Old, BaseFlash::Old, {}},
};

INSTANTIATE_TEST_SUITE_P(TwoScanners, RecoveryTest, ::testing::ValuesIn(kRecoveryCases),
                         [](const ::testing::TestParamInfo<RecoveryCase>& info) {
                             return std::string(info.param.name);
                         });

// A scanner whose program does not answer before the upgrade, with no
// processor waiting in a bootloader either: the message names the port and
// what happened there, in the window's language, as a failed connect does;
// nothing is erased, and there is no power warning for what did not start.
class SilentScannerTest : public UpgradeDialogTest, public ::testing::WithParamInterface<WindowLanguage> {};

TEST_P(SilentScannerTest, IsNamedByItsPortInTheWindowsLanguage)
{
    const ScopedWindowLanguage language(GetParam());
    ASSERT_TRUE(language.ok());
    ASSERT_NO_FATAL_FAILURE(startEmulator("M7"));
    writeImage("M7-P-H01V02R14.bin", programImage(kBaseImageSize, 311));
    const QString chosen = writeImage("M7-M-H01V02R14.bin", programImage(3000, 312));
    emulator::ReplyFault silent;
    silent.command = 0xF0;
    silent.silent = true;
    emu->addFault(silent);
    makeDialog("M7");
    chooseImage(chosen);

    pressOk();

    const QString port = QString::fromStdString(emu->portPath());
    const QString expected = GetParam() == WindowLanguage::Chinese
                                 ? QString::fromUtf8("检验出错, 请重新插拔雷达后, 再升级\n端口 %1 上的雷达没有应答，请检查型号和连线")
                                 : QStringLiteral("Test error, please re-plug the lidar, then upgrade.\n"
                                                  "No answer from the lidar on the port %1; check the model and the cable");
    EXPECT_EQ(prompts->messages, QStringList({expected.arg(port)}));
    EXPECT_TRUE(prompts->questions.isEmpty());
    EXPECT_EQ(slice(emu->flash(Processor::Module), 0, 4096), pseudoRandom(4096, 1));
    EXPECT_EQ(emu->flash(Processor::Base), deviceBaseFlash());
}

INSTANTIATE_TEST_SUITE_P(Windows, SilentScannerTest, ::testing::Values(WindowLanguage::Chinese, WindowLanguage::English),
                         [](const ::testing::TestParamInfo<WindowLanguage>& info) {
                             return std::string(info.param == WindowLanguage::Chinese ? "Chinese" : "English");
                         });

// While the scanner is checked after a flash, and between the two stages,
// the bar shows that work goes on (a busy bar), not a full one that would
// say it is over.
struct BusyCase {
    const char* model;
    std::vector<const char*> lines;  // log lines at which the bar is looked at
};

void PrintTo(const BusyCase& c, std::ostream* out)
{
    *out << c.model;
}

class BusyBarTest : public UpgradeDialogTest, public ::testing::WithParamInterface<BusyCase> {};

TEST_P(BusyBarTest, WhileTheScannerIsChecked)
{
    const BusyCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(startEmulator(c.model));
    makeDialog(c.model);
    const QString name = QStringLiteral("%1-%2-H01V02R14.bin").arg(QLatin1String(c.model));
    if (FirmwareImageName::isTwoProcessorModel(QLatin1String(c.model)))
        writeImage(name.arg(QLatin1Char('P')).toLatin1().constData(), programImage(kBaseImageSize, 322));
    chooseImage(writeImage(name.arg(QLatin1Char('M')).toLatin1().constData(), programImage(3000, 321)));
    std::map<QString, int> maximumAt;
    QObject::connect(dialog->findChild<QPlainTextEdit*>(QStringLiteral("updatelog")), &QPlainTextEdit::textChanged,
                     dialog.get(), [&] {
                         const QString last = logLines().last();
                         if (!maximumAt.count(last))
                             maximumAt[last] = progress()->maximum();
                     });

    pressOk();

    EXPECT_EQ(prompts->messages.last(), kUpgraded);
    for (const char* line : c.lines) {
        SCOPED_TRACE(line);
        ASSERT_TRUE(maximumAt.count(QString::fromUtf8(line))) << "the log never showed it";
        EXPECT_EQ(maximumAt[QString::fromUtf8(line)], 0) << "a busy bar";
    }
    EXPECT_EQ(progress()->value(), progress()->maximum()) << "full at the end";
}

INSTANTIATE_TEST_SUITE_P(Upgrades, BusyBarTest,
                         ::testing::Values(BusyCase{"K3", {"正在校验中....."}},
                                           BusyCase{"M7", {"正在校验中.....", "校验成功, 开始二级雷达升级...",
                                                           "初始化二级雷达"}}),
                         [](const ::testing::TestParamInfo<BusyCase>& info) {
                             return std::string(info.param.model);
                         });

}  // namespace
