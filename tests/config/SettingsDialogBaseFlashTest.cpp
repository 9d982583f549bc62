// The dialog's operations on the base processor's flash against the scanner
// emulator, which keeps that flash: the base parameter block read onto the
// base page and saved back (through the OK dispatcher, as the page would),
// every refused save sending nothing, and the single-image write. The flash
// runner's fixed pauses are counted instead of slept.
#include "DialogFixture.h"

#include "KalmeroDriver.h"
#include "ProgramImage.h"
#include "TempDirectory.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProgressBar>
#include <QTabWidget>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using emulator::Processor;
using kalmero::KalmeroDriver;

constexpr size_t kBaseFlashSize = 32 * 1024;
constexpr size_t kPageOffset = 0x7C00;  // 0x08007C00
constexpr size_t kBlockOffset = 0x7FC0;

const QString kSaved = QString::fromUtf8("保存配置成功");
const QString kSaveFailed = QString::fromUtf8("保存配置失败");
const QString kBadSerial = QString::fromUtf8("序列号选项是无效值, 请设置正确后再更新");
const QString kReadFirst = QString::fromUtf8("请先读取底座参数");
const QString kNotSupported = QString::fromUtf8("当前雷达型号不支持");

QString invalid(const char* key)
{
    return QString::fromUtf8("%1选项是无效值, 请设置正确后再更新").arg(QLatin1String(key));
}

void putWord(Bytes& bytes, size_t at, uint32_t word)
{
    for (int b = 0; b < 4; ++b)
        bytes[at + b] = static_cast<uint8_t>(word >> (8 * b));
}

// The device's block: two words >= 2^31, every index inside its box.
const std::pair<const char*, uint32_t> kWords[] = {
    {"AutoSPD", 1},      {"LowPWR", 0},   {"DefaultSPD", 600}, {"WorkTHR", 0x80000005u},
    {"WorkAD", 3000},    {"IspTHR", 10},  {"IspAD", 0xFFFFFFFFu}, {"MotorPUL", 200},
    {"MotorAD", 1500},   {"MotorDIR", 1}, {"SampFreq", 2},     {"ScanMode", 0},
};
const uint8_t kSerial[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 1, 2, 3, 4, 5, 6};

Bytes baseFlash()
{
    Bytes flash = pseudoRandom(kBaseFlashSize, 7);
    for (size_t i = 0; i < 12; ++i)
        putWord(flash, kBlockOffset + 4 * i, kWords[i].second);
    for (size_t i = 0; i < 16; ++i)
        flash[kBlockOffset + 48 + i] = kSerial[i];
    return flash;
}

class BaseFlashDialogTest : public DialogFixture {
protected:
    void SetUp() override
    {
        // The scratch file lives in the temporary folder; other test
        // programs' windows remove theirs from the shared one.
        ASSERT_NO_FATAL_FAILURE(usePrivateTemp());
        ASSERT_NO_FATAL_FAILURE(startEmulator());
        ASSERT_TRUE(emu->setFlash(Processor::Base, baseFlash()));
        makeDialog();
        useModel("M7");
    }

    void makeDialog()
    {
        DialogFixture::makeDialog();
        dialog->setRunnerPause([this](int ms) { paused += ms; });
    }

    // The base page, which the dialog keeps disabled on its own: OK reads,
    // the save button saves.
    void onBasePage()
    {
        pages()->setTabEnabled(1, true);
        pages()->setCurrentIndex(1);
    }
    void readBase()
    {
        onBasePage();
        okButton()->click();
    }
    void saveBase()
    {
        onBasePage();
        button("updatetoolButton")->click();
    }

    Bytes block() const
    {
        const Bytes flash = emu->flash(Processor::Base);
        return Bytes(flash.begin() + kBlockOffset, flash.begin() + kBlockOffset + 64);
    }

    QString scratchFile() const { return SettingsDialog::scratchFilePath(); }
    QLineEdit* edit(const char* name) { return dialog->findChild<QLineEdit*>(QLatin1String(name)); }
    QComboBox* box(const char* name) { return dialog->findChild<QComboBox*>(QLatin1String(name)); }
    QToolButton* button(const char* name) { return dialog->findChild<QToolButton*>(QLatin1String(name)); }

    int paused = 0;
};

TEST_F(BaseFlashDialogTest, ReadThenSaveWritesBackThePageAsItWasRead)
{
    readBase();

    EXPECT_TRUE(prompts->messages.isEmpty()) << prompts->messages.join(QLatin1Char('|')).toStdString();
    for (const auto& [key, word] : kWords) {
        SCOPED_TRACE(key);
        if (QLineEdit* field = edit(key))
            EXPECT_EQ(field->text(), QString::number(word));
        else
            EXPECT_EQ(box(key)->currentIndex(), int(word));
    }
    EXPECT_EQ(edit("SerialNUM")->text(), QStringLiteral("1234567890123456"));
    EXPECT_EQ(progress()->value(), 1004);
    EXPECT_TRUE(log().contains(QLatin1String("init Version success")));
    // Back to a new driver object, the device running its program again.
    ASSERT_NE(KalmeroDriver::instance.load(), nullptr);
    EXPECT_FALSE(KalmeroDriver::instance.load()->isConnected);
    EXPECT_EQ(emu->lineOwner(), emulator::LineOwner::Application);
    EXPECT_GE(paused, 9000) << "the runner's pauses";
    // The page (the serial number in it) stays in memory: no file holds it.
    EXPECT_TRUE(QDir(SettingsDialog::writableDirectory()).entryList(QDir::Files).isEmpty());

    // The page changes behind the dialog's back, and an earlier file choice
    // and run left a whole-flash erase and no erase at all behind: the save
    // still erases only the page and writes it back as it was read.
    Bytes changed = baseFlash();
    changed[kPageOffset + 5] ^= 0xFF;
    changed[kBlockOffset + 4] = 9;
    ASSERT_TRUE(emu->setFlash(Processor::Base, changed));
    dialog->settings().massErase = 1;
    dialog->settings().skipErase = 1;

    saveBase();

    EXPECT_EQ(prompts->messages, QStringList({kSaved}));
    EXPECT_TRUE(emu->flash(Processor::Base) == baseFlash()) << "the base flash differs from what was read";
    EXPECT_EQ(progress()->value(), 1004);
    EXPECT_FALSE(KalmeroDriver::instance.load()->isConnected);
}

TEST_F(BaseFlashDialogTest, EditedEntriesAreSavedAs32BitWords)
{
    readBase();
    ASSERT_TRUE(prompts->messages.isEmpty());
    edit("WorkTHR")->setText(QStringLiteral("-2"));
    edit("DefaultSPD")->setText(QStringLiteral("2147483648"));
    edit("MotorAD")->setText(QStringLiteral(" 77 "));
    box("SampFreq")->setCurrentIndex(0);
    box("AutoSPD")->setCurrentIndex(0);
    edit("SerialNUM")->setText(QStringLiteral("9876543210987654"));

    saveBase();

    EXPECT_EQ(prompts->messages, QStringList({kSaved}));
    Bytes expected = baseFlash();
    putWord(expected, kBlockOffset + 0, 0);
    putWord(expected, kBlockOffset + 8, 0x80000000u);
    putWord(expected, kBlockOffset + 12, 0xFFFFFFFEu);
    putWord(expected, kBlockOffset + 32, 77);
    putWord(expected, kBlockOffset + 40, 0);
    const uint8_t serial[16] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 9, 8, 7, 6, 5, 4};
    for (size_t i = 0; i < 16; ++i)
        expected[kBlockOffset + 48 + i] = serial[i];
    EXPECT_TRUE(emu->flash(Processor::Base) == expected);

    // What was saved reads back as it was entered, unsigned.
    readBase();
    EXPECT_EQ(edit("WorkTHR")->text(), QStringLiteral("4294967294"));
    EXPECT_EQ(edit("DefaultSPD")->text(), QStringLiteral("2147483648"));
}

TEST_F(BaseFlashDialogTest, ARefusedSaveSendsNothing)
{
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, const char*>> texts;
        const char* noSelection;  // a combo box left without an item
        QString message;
    };
    const Case cases[] = {
        {"fifteen-digit serial", {{"SerialNUM", "123456789012345"}}, nullptr, kBadSerial},
        {"serial starting with 0", {{"SerialNUM", "0234567890123456"}}, nullptr, kBadSerial},
        {"no number", {{"WorkAD", "12a"}}, nullptr, invalid("WorkAD")},
        {"beyond 32 bits", {{"MotorPUL", "4294967296"}}, nullptr, invalid("MotorPUL")},
        {"below -2^31", {{"IspTHR", "-2147483649"}}, nullptr, invalid("IspTHR")},
        {"empty", {{"DefaultSPD", ""}}, nullptr, invalid("DefaultSPD")},
        {"the first key in order is named", {{"WorkTHR", "x"}, {"IspAD", "y"}}, nullptr, invalid("IspAD")},
        {"a box without an item", {}, "MotorDIR", invalid("MotorDIR")},
        {"entries before boxes", {{"WorkTHR", "x"}}, "AutoSPD", invalid("WorkTHR")},
        {"the serial first", {{"SerialNUM", "1"}, {"DefaultSPD", ""}}, "AutoSPD", kBadSerial},
    };
    readBase();
    ASSERT_TRUE(prompts->messages.isEmpty());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::pair<QLineEdit*, QString>> restore;
        for (const auto& [name, text] : c.texts) {
            restore.emplace_back(edit(name), edit(name)->text());
            edit(name)->setText(QString::fromUtf8(text));
        }
        int boxIndex = -1;
        if (c.noSelection) {
            boxIndex = box(c.noSelection)->currentIndex();
            box(c.noSelection)->setCurrentIndex(-1);
        }
        prompts->messages.clear();
        emu->clearReceived();

        saveBase();

        EXPECT_EQ(prompts->messages, QStringList({c.message}));
        expectNothingSent();
        EXPECT_TRUE(okButton()->isEnabled());
        for (const auto& [field, text] : restore)
            field->setText(text);
        if (c.noSelection)
            box(c.noSelection)->setCurrentIndex(boxIndex);
    }
    EXPECT_TRUE(emu->flash(Processor::Base) == baseFlash());
}

// A save writes only the page this dialog read, from memory: without a read
// it sends nothing, whatever a scratch file of an earlier version holds.
TEST_F(BaseFlashDialogTest, ASaveWithoutAReadOfThisDialogSendsNothing)
{
    const QByteArray leftOver(1024, '\x33');
    auto fillPage = [this] {
        for (const auto& [key, word] : kWords) {
            if (QLineEdit* field = edit(key))
                field->setText(QString::number(word));
            else
                box(key)->setCurrentIndex(int(word));
        }
        edit("SerialNUM")->setText(QStringLiteral("1234567890123456"));
    };
    for (const bool leaveFile : {false, true}) {
        SCOPED_TRACE(leaveFile ? "a scratch file of an earlier version" : "no file");
        makeDialog();
        useModel("M7");
        QFile::remove(scratchFile());
        if (leaveFile) {
            QFile file(scratchFile());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            ASSERT_EQ(file.write(leftOver), leftOver.size());
        }
        fillPage();
        emu->clearReceived();

        saveBase();

        EXPECT_EQ(prompts->messages, QStringList({kReadFirst}));
        expectNothingSent();
        if (leaveFile) {
            QFile file(scratchFile());
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll(), leftOver) << "the file was changed";
        }
    }
    EXPECT_TRUE(emu->flash(Processor::Base) == baseFlash());
}

// The page goes back only into the processor its bootloader named when it
// was read: another part behind the base's hand-over (here with an erased
// flash) is left as it is, and the save fails.
TEST_F(BaseFlashDialogTest, ASaveGoesOnlyIntoTheProcessorThePageWasReadFrom)
{
    readBase();
    ASSERT_TRUE(prompts->messages.isEmpty());
    emulator::BootloaderSettings other = emu->bootloaderSettings(Processor::Base);
    other.productId = 0x410;
    ASSERT_TRUE(emu->setBootloaderSettings(Processor::Base, other));
    const Bytes erased = emu->flash(Processor::Base);

    saveBase();

    EXPECT_EQ(prompts->messages, QStringList({kSaveFailed}));
    EXPECT_TRUE(emu->flash(Processor::Base) == erased) << "the other processor was written";
}

// The runner reads the erase options after its first pause: a file choice
// in the middle of a run must not change them.
TEST_F(BaseFlashDialogTest, NoFileIsChosenWhileARunIsUnderWay)
{
    TempDirectory files;
    ASSERT_TRUE(files.ok());
    prompts->openFile = QString::fromStdString(files.write("M7-M-H01V02R03.bin", "image"));
    files.write("M7-P-H01V02R03.bin", "image");
    dialog->findChild<QCheckBox*>(QStringLiteral("erasecheckBox"))->setChecked(true);
    bool tried = false;
    dialog->setRunnerPause([&](int) {
        if (tried)
            return;
        tried = true;
        QMetaObject::invokeMethod(dialog.get(), "on_openFirmwaretoolButton_clicked", Qt::DirectConnection);
    });

    readBase();

    ASSERT_TRUE(tried);
    EXPECT_TRUE(prompts->openFileRequests.isEmpty());
    EXPECT_TRUE(prompts->messages.isEmpty()) << prompts->messages.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(dialog->settings().massErase, 0);
    EXPECT_TRUE(dialog->settings().mImagePath.empty());
}

TEST_F(BaseFlashDialogTest, ModelsWithoutTheBlockAreRefusedBeforeAnyByte)
{
    for (const char* model : {"K3", "J9Vex"}) {
        SCOPED_TRACE(model);
        useModel(model);
        prompts->messages.clear();
        emu->clearReceived();

        readBase();

        EXPECT_EQ(prompts->messages, QStringList({kNotSupported}));
        expectNothingSent();
        EXPECT_EQ(paused, 0);
    }
}

TEST_F(BaseFlashDialogTest, WriteImageWritesTheImageFromTheFlashStart)
{
    TempDirectory files;
    ASSERT_TRUE(files.ok());
    const Bytes image = programImage(3000, 99);
    const std::string path = files.write("base.bin", image);
    KalmeroDriver::createInstance();
    ASSERT_EQ(KalmeroDriver::instance.load()->connect(emu->portPath().c_str(), kBaud, false), 0);
    dialog->settings().imageFile = path;
    dialog->settings().massErase = 1;  // left by an earlier file choice

    EXPECT_TRUE(dialog->writeImage());

    EXPECT_EQ(prompts->messages, QStringList({QString::fromUtf8("更新固件成功")}));
    EXPECT_EQ(emu->lineSettings().baudRate, uint32_t(kBaud)) << "the model's rate";
    const Bytes flash = emu->flash(Processor::Base);
    Bytes expected = baseFlash();
    std::copy(image.begin(), image.end(), expected.begin());
    std::fill(expected.begin() + 3000, expected.begin() + 3072, 0xFF);  // the rest of the third page
    EXPECT_TRUE(flash == expected);
    EXPECT_EQ(progress()->value(), 1004);
    EXPECT_FALSE(KalmeroDriver::instance.load()->isConnected);
}

TEST_F(BaseFlashDialogTest, WriteImageWithoutAnImageSendsNothing)
{
    KalmeroDriver::createInstance();
    ASSERT_EQ(KalmeroDriver::instance.load()->connect(emu->portPath().c_str(), kBaud, false), 0);
    struct Case {
        const char* what;
        std::string path;
        QStringList messages;
    };
    TempDirectory files;
    ASSERT_TRUE(files.ok());
    const auto refused = [](const std::string& path, const char* reason) {
        return QStringList({QString::fromUtf8("固件 %1 不能使用: %2, 雷达未改动")
                                .arg(QString::fromStdString(path), QString::fromUtf8(reason))});
    };
    const Case cases[] = {
        {"no image named", "", {}},
        {"a missing file", files.file("missing.bin"), refused(files.file("missing.bin"), "文件不存在")},
        {"an empty file", files.write("empty.bin", ""), refused(files.file("empty.bin"), "文件是空的")},
        {"a folder", files.path(), refused(files.path(), "不是普通文件")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        prompts->messages.clear();
        dialog->settings().imageFile = c.path;
        EXPECT_FALSE(dialog->writeImage());
        EXPECT_EQ(prompts->messages, c.messages);
        expectNothingSent();
    }
}

}  // namespace
