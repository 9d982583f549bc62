// The voltage page's check run through the OK dispatcher against the scanner
// emulator: both results in their fields and every step in the page's log;
// an error under load reported, naming its step, only once the load is off
// again; a mode entry that is not answered said and the session closed all
// the same.
#include "DialogFixture.h"

#include "CommandFrames.h"
#include "Eventually.h"

#include <QLineEdit>
#include <QProgressBar>
#include <QTabWidget>
#include <QTextEdit>
#include <QToolButton>

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int kVoltagePage = 2;

class VoltageDialogTest : public DialogFixture {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(startEmulator());
        makeDialog();
        // A model that enters the mode with the switch first: the voltage
        // page must not.
        useModel("M7");
    }

    // OK on the voltage page, which the dialog keeps disabled on its own.
    void checkVoltage()
    {
        ASSERT_FALSE(pages()->isTabEnabled(kVoltagePage));
        pages()->setTabEnabled(kVoltagePage, true);
        pages()->setCurrentIndex(kVoltagePage);
        emu->clearReceived();
        okButton()->click();
    }

    QStringList logLines() const
    {
        return dialog->findChild<QTextEdit*>(QStringLiteral("checkTextEdit"))->toPlainText().split(QLatin1Char('\n'));
    }
    QString field(const char* name) const { return dialog->findChild<QLineEdit*>(QLatin1String(name))->text(); }

    // The commands once the last one is in.
    Bytes receivedEndingWith(uint8_t last) const
    {
        eventually([this, last] {
            const Bytes sent = emu->received();
            return sent.size() >= 2 && sent.back() == last;
        });
        return emu->received();
    }
};

TEST_F(VoltageDialogTest, ShowsBothResultsAndLogsEveryStep)
{
    checkVoltage();

    EXPECT_TRUE(prompts->messages.isEmpty()) << prompts->messages.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(field("standyVoltagelineEdit"), QStringLiteral("3550"));
    EXPECT_EQ(field("loadVoltagelineEdit"), QStringLiteral("3350"));
    QStringList expected{QStringLiteral("开始负载电压检测......"), QStringLiteral("校准偏移值:250mv")};
    for (int i = 0; i < 5; ++i)
        expected << QStringLiteral("待机电压:3300");
    expected << QStringLiteral("待机电压检测完成") << QStringLiteral("开启负载电压检测.....")
             << QStringLiteral("负载比例:99.6%") << QStringLiteral("负载比例:99.9%") << QStringLiteral("负载比例:100%");
    for (int i = 0; i < 5; ++i)
        expected << QStringLiteral("负载电压:3100");
    expected << QStringLiteral("负载电压检测完成,  正在退出.....") << QStringLiteral("退出完成");
    EXPECT_EQ(logLines(), expected);
    EXPECT_EQ(progress()->maximum(), 14);
    EXPECT_EQ(progress()->value(), 14);

    // Into the mode with 0xF0 alone, out with the load off, the session ended
    // and the health query answered.
    const Bytes sent = receivedEndingWith(kHealth);
    const Bytes start = frames({{0xF0, 3}, {0x02, 1}});
    const Bytes end = frames({{0x04, 1}, {0x3D, 1}, {0x40, 1}, {kHealth, 1}});
    ASSERT_GE(sent.size(), start.size() + end.size());
    EXPECT_EQ(Bytes(sent.begin(), sent.begin() + start.size()), start);
    EXPECT_EQ(Bytes(sent.end() - end.size(), sent.end()), end);
    EXPECT_FALSE(emu->configState().loadOn);
    EXPECT_TRUE(okButton()->isEnabled());
}

TEST_F(VoltageDialogTest, ErrorUnderLoadIsShownOnceTheLoadIsOff)
{
    emulator::ConfigSettings config = emu->configSettings();
    config.loadVoltageError = true;
    emu->setConfigSettings(config);
    std::vector<bool> loadOnAtMessage;
    prompts->onMessage = [this, &loadOnAtMessage](const QString&) {
        loadOnAtMessage.push_back(emu->configState().loadOn);
    };

    checkVoltage();

    const QString failure = QString::fromUtf8("负载电压检测失败：设备回复错误\n失败的命令: 0x39");
    EXPECT_EQ(prompts->messages, QStringList({failure}));
    EXPECT_EQ(loadOnAtMessage, std::vector<bool>({false}));
    const QStringList log = logLines();
    ASSERT_GE(log.size(), 3);
    EXPECT_EQ(log.mid(log.size() - 3), QStringList({QStringLiteral("Cmd Error")}) + failure.split(QLatin1Char('\n')));
    EXPECT_EQ(progress()->value(), 0);
    EXPECT_EQ(field("standyVoltagelineEdit"), QStringLiteral("3550"));
    EXPECT_TRUE(field("loadVoltagelineEdit").isEmpty());
    const Bytes sent = receivedEndingWith(kHealth);
    const Bytes end = frames({{0x04, 1}, {0x3D, 1}, {0x40, 1}, {kHealth, 1}});
    ASSERT_GE(sent.size(), end.size());
    EXPECT_EQ(Bytes(sent.end() - end.size(), sent.end()), end);
    EXPECT_FALSE(emu->configState().loadOn);
    EXPECT_TRUE(okButton()->isEnabled());
}

// The device takes 0xF0 but does not answer it: it is in the mode all the
// same, and would ignore the next connect's start if the check left it so.
TEST_F(VoltageDialogTest, AnUnansweredModeEntryIsSaidAndTheSessionClosed)
{
    emulator::ReplyFault silent;
    silent.command = kComplete;
    silent.silent = true;
    emu->addFault(silent);

    checkVoltage();

    const QString failure = QString::fromUtf8("电压检测失败：设备未进入配置模式\n失败的命令: 0xF0");
    EXPECT_EQ(prompts->messages, QStringList({failure}));
    EXPECT_EQ(logLines().mid(logLines().size() - 2), failure.split(QLatin1Char('\n')));
    EXPECT_EQ(progress()->value(), 0);
    EXPECT_EQ(receivedEndingWith(kHealth), frames({{kComplete, 6}, {kEndSession, 1}, {kHealth, 1}}));
    EXPECT_TRUE(eventually([this] { return !emu->configState().active; }));
    EXPECT_TRUE(okButton()->isEnabled());
}

}  // namespace
