// A connect that fails inside the settings dialog's device operations names
// the port and why: the dialog's own connect (module page), the calibration's,
// the device verification's question, and the upgrade's questions when the
// scanner's port vanishes during the flash or after it (also when the driver
// object has been replaced before the question is asked). The questions keep
// their own words; the port and the reason follow on a line of their own.
#include "DialogFixture.h"

#include "ProgramImage.h"
#include "TempDirectory.h"
#include "WindowLanguage.h"

#include <QDir>
#include <QLineEdit>
#include <QTabWidget>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <memory>

namespace {

class PortFailureDialogTest : public DialogFixture {
public:
    // Runs the flow with the port the case set up; what it showed or asked
    // about the failed connect.
    QString okOnModulePage()
    {
        pages()->setCurrentIndex(0);
        okButton()->click();
        return prompts->messages.value(0);
    }

    QString calibrate()
    {
        double offset = 1.0;
        QString message;
        EXPECT_FALSE(dialog->calibrateAngle(&offset, &message, true));
        EXPECT_EQ(offset, 1.0);
        return message;
    }

    QString verify()
    {
        prompts->answer = false;
        QLineEdit* field = dialog->findChild<QLineEdit*>(QStringLiteral("firmwarelineEdit"));
        field->setText(QStringLiteral("VALMORGUST"));
        QMetaObject::invokeMethod(field, "editingFinished");
        return prompts->questions.value(0);
    }

    // A one-stage upgrade whose port vanishes at the pause `when` picks; a
    // folder takes its place when `folderInstead` says so.
    QString upgradeLosingThePort(const std::function<bool(int ms)>& when, bool folderInstead)
    {
        prompts->openFile = QString::fromStdString(dir.write("K3-M-H01V02R14.bin", programImage(2000, 17)));
        dialog->findChild<QToolButton*>(QStringLiteral("openFirmwaretoolButton"))->click();
        prompts->messages.clear();
        bool gone = false;
        dialog->setRunnerPause([&](int ms) {
            if (gone || !when(ms))
                return;
            gone = true;
            ASSERT_TRUE(emu->unplug());
            if (folderInstead)
                ASSERT_TRUE(QDir().mkdir(port()));
        });
        prompts->answer = false;
        okButton()->click();
        EXPECT_TRUE(gone);
        return prompts->questions.value(0);
    }

    void startOnLink(const char* model)
    {
        emulator::Options options;
        options.model = model;
        options.linkPath = dir.file("scanner");
        ASSERT_NO_FATAL_FAILURE(DialogFixture::startEmulator(options));
        ASSERT_NO_FATAL_FAILURE(usePrivateTemp());
        makeDialog();
        Settings settings = deviceSettings(model);
        settings.firmwareMajor = 2;
        settings.firmwareMinor = 13;
        settings.hardwareVersion = 1;
        dialog->globalSettingsChangedSlot(settings);
    }

    QString port() const { return QString::fromStdString(emu->portPath()); }

    TempDirectory dir;
};

enum class Port { Missing, Folder, Emulator };

struct FlowCase {
    const char* name;
    Port port;
    std::function<QString(PortFailureDialogTest&)> run;
    // The text, with %1 for the port.
    const char* expected;
};

std::ostream& operator<<(std::ostream& os, const FlowCase& c)
{
    return os << c.name;
}

// The erase of the flash is done: the runner's pause after it.
bool afterTheErase(int ms)
{
    return ms == 800;
}

// The image is written and started: the runner's pauses at its end.
std::function<bool(int)> afterTheWrite()
{
    auto erased = std::make_shared<bool>(false);
    return [erased](int ms) {
        *erased = *erased || ms == 800;
        return *erased && ms == 200;
    };
}

const FlowCase kFlows[] = {
    {"ModulePageMissingPort", Port::Missing, &PortFailureDialogTest::okOnModulePage, "连接雷达失败：端口 %1 不存在"},
    {"ModulePageFolderAsPort", Port::Folder, &PortFailureDialogTest::okOnModulePage, "连接雷达失败：%1 不是串口"},
    {"CalibrationMissingPort", Port::Missing, &PortFailureDialogTest::calibrate, "连接雷达失败：端口 %1 不存在"},
    {"VerificationFolderAsPort", Port::Folder, &PortFailureDialogTest::verify,
     "连接雷达失败, 请检查雷达连接, 是否继续?\n%1 不是串口"},
    {"UpgradeCheckAfterThePortVanished", Port::Emulator,
     [](PortFailureDialogTest& t) { return t.upgradeLosingThePort(afterTheWrite(), false); },
     "连接雷达失败, 请检查雷达连接, 是否继续?\n端口 %1 不存在"},
    // The write fails, the driver object is replaced, and only then the
    // bootloader link is connected again and the question asked.
    {"UpgradeFlashAfterAFolderTookThePortsPlace", Port::Emulator,
     [](PortFailureDialogTest& t) { return t.upgradeLosingThePort(afterTheErase, true); },
     "连接雷达失败, 请检查雷达连接, 是否继续?\n%1 不是串口"},
};

class ConnectFailureFlow : public PortFailureDialogTest, public ::testing::WithParamInterface<FlowCase> {};

TEST_P(ConnectFailureFlow, NamesThePortAndWhy)
{
    const FlowCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(startOnLink("K3"));
    QString used = port();
    if (c.port == Port::Missing)
        used = QString::fromStdString(dir.file("no-such-port"));
    if (c.port == Port::Folder)
        used = QString::fromStdString(dir.path());
    if (used != port())
        useModel("K3", used);

    const QString shown = c.run(*this);

    EXPECT_EQ(shown, QString::fromUtf8(c.expected).arg(used));
}

INSTANTIATE_TEST_SUITE_P(SettingsDialog, ConnectFailureFlow, ::testing::ValuesIn(kFlows),
                         [](const ::testing::TestParamInfo<FlowCase>& info) { return info.param.name; });

// In the English window the question and the line under it are English.
TEST_F(PortFailureDialogTest, TheLineUnderTheQuestionComesInTheWindowsLanguage)
{
    ASSERT_NO_FATAL_FAILURE(startOnLink("K3"));
    const QString missing = QString::fromStdString(dir.file("no-such-port"));
    useModel("K3", missing);
    const ScopedWindowLanguage english(WindowLanguage::English);
    ASSERT_TRUE(english.ok());

    const QString question = verify();

    EXPECT_EQ(question, QStringLiteral("Failed to connect lidar, please check lidar,continue?\n"
                                       "The port %1 does not exist")
                            .arg(missing));
}

}  // namespace
