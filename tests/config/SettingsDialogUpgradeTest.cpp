// The firmware upgrade through the OK dispatcher against the scanner
// emulator, which keeps both processors' flash: one stage from a local file
// and from the update server, two stages with the device's base block carried
// into a private copy of the base image, the retries and questions of the
// failures a power cycle cures, the port vanishing, a device that does not
// answer the check, and the refusals that send nothing. The prompts answer
// at once and the fixed pauses are not slept.
#include "DialogFixture.h"

#include "KalmeroDriver.h"
#include "PseudoRandom.h"
#include "QGCFileDownload.h"
#include "SerialPortLister.h"
#include "TempDirectory.h"
#include "UpdateServer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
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

Bytes slice(const Bytes& bytes, size_t from, size_t size)
{
    return Bytes(bytes.begin() + static_cast<long>(from), bytes.begin() + static_cast<long>(from + size));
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
        // The private folder (downloads, the base image copy, "temp.bin")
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

    // The base flash with the device's own block at its end.
    static Bytes deviceBaseFlash() { return pseudoRandom(kBaseImageSize, 3); }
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

    TempDirectory dir;
    std::function<void(int)> onPause;
    std::set<std::pair<LineOwner, uint32_t>> bootloaderLinks;
};

// A local image into a one-processor scanner: the flash holds it, the log
// ends in success, the driver object is fresh; the image is used up, so a
// second OK sends nothing.
TEST_F(UpgradeDialogTest, OneStageFromALocalFileAndASecondOkDoesNothing)
{
    ASSERT_NO_FATAL_FAILURE(startEmulator("K3"));
    makeDialog("K3");
    const Bytes image = pseudoRandom(5000, 11);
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
    EXPECT_EQ(prompts->messages, QStringList({kWarning}));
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
    const Bytes image = pseudoRandom(3000, 21);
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
            EXPECT_EQ(prompts->messages,
                      QStringList({kWarning, c.status ? QStringLiteral("Error: File Not Found") : incomplete}));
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
    const Bytes moduleImage = pseudoRandom(6000, 31);
    const Bytes baseImage = pseudoRandom(kBaseImageSize, 32);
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

// A base image that cannot carry the block at its end (another size, or
// Intel HEX) is refused before the device hears anything.
TEST_F(UpgradeDialogTest, ABaseImageThatCannotCarryTheBlockIsRefusedBeforeAnythingIsSent)
{
    ASSERT_NO_FATAL_FAILURE(startEmulator("M7"));
    const std::pair<const char*, Bytes> cases[] = {
        {"M7-%1-H01V02R14.bin", pseudoRandom(kBaseImageSize - 4, 41)},
        {"M7-%1-H01V02R15.hex", pseudoRandom(kBaseImageSize, 42)},
    };
    for (const auto& [pattern, baseImage] : cases) {
        SCOPED_TRACE(pattern);
        makeDialog("M7");
        const QString name = QString::fromLatin1(pattern);
        writeImage(name.arg(QLatin1Char('P')).toLatin1().constData(), baseImage);
        chooseImage(writeImage(name.arg(QLatin1Char('M')).toLatin1().constData(), pseudoRandom(2000, 43)));
        emu->clearReceived();

        pressOk();

        ASSERT_EQ(prompts->messages.size(), 2);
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
    chooseImage(writeImage("K3-M-H01V02R14.bin", pseudoRandom(2000, 51)));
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
        const Bytes image = pseudoRandom(5000, 61);
        const Bytes baseImage = pseudoRandom(kBaseImageSize, 66);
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
    const Bytes moduleImage = pseudoRandom(3000, 71);
    writeImage("M7-P-H01V02R14.bin", pseudoRandom(kBaseImageSize, 72));
    chooseImage(writeImage("M7-M-H01V02R14.bin", moduleImage));
    bool unplugged = false;
    // The pause after the first processor's erase: the cable goes.
    onPause = [&](int ms) {
        if (ms == 800 && !unplugged && emu->lineOwner() == LineOwner::ModuleBootloader) {
            unplugged = true;
            ASSERT_TRUE(emu->unplug());
        }
    };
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

// The first stage keeps failing to write and the device does not come back
// into configuration mode: each new round of the recovery asks first, and
// Cancel ends the upgrade there.
TEST_F(UpgradeDialogTest, TheFirstStagesRecoveryAsksBeforeEachNewRound)
{
    ASSERT_NO_FATAL_FAILURE(startEmulator("M7"));
    makeDialog("M7");
    writeImage("M7-P-H01V02R14.bin", pseudoRandom(kBaseImageSize, 82));
    chooseImage(writeImage("M7-M-H01V02R14.bin", pseudoRandom(3000, 81)));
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
    EXPECT_EQ(prompts->messages, QStringList({kWarning}));
    EXPECT_EQ(emu->configState().loadSwitches, 2) << "one round, one power cycle through the base";
}

// The image is written and started, but the scanner does not answer the
// check's 0xF0 burst: the log says the check failed, the upgrade failed.
TEST_F(UpgradeDialogTest, AFlashThatTheDeviceDoesNotAnswerAfterwardsFails)
{
    ASSERT_NO_FATAL_FAILURE(startEmulator("K3"));
    makeDialog("K3");
    const Bytes image = pseudoRandom(2000, 91);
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
    chooseImage(writeImage("K3-M-H01V02R14.bin", pseudoRandom(2000, 101)));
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

}  // namespace
