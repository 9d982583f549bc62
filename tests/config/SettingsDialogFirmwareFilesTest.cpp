// Choosing local firmware images on the firmware page through the dialog's
// file chooser: which names are taken, the pair a two-processor model needs,
// and that a refused choice keeps the one made before.
#include "DialogFixture.h"

#include "TempDirectory.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QLineEdit>
#include <QRadioButton>
#include <QTranslator>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// The dialog's texts in its Chinese source language, as shown with no translator installed. The
// first answers a name of the wrong shape, the second a well-formed name for the wrong processor,
// such as a -P- image on K3.
const char* const kBadName = "文件格式不正确";
const char* const kWrongProcessor = "固件错误";
// Names the image that is not there.
const char* const kMissing = "升级固件缺失: %1";

// One choice and its outcome. An empty mImage marks a refused or cancelled choice; the row then
// checks the earlier values and its pImage and pPending are not read.
struct ChoiceCase {
    const char* what;
    const char* model;
    std::vector<const char*> files;  // made in the folder; a trailing "/" makes a folder
    const char* chosen;              // relative to the folder; "" cancels
    bool erase;
    const char* message;  // "" = accepted (or cancelled)
    const char* mImage;   // relative; "" = the earlier choice stays
    const char* pImage;
    // Expected pImagePending after an accepted choice: false where the -P- image was found beside
    // the -M- one, true for K3, whose single image stands in both paths.
    bool pPending;
    // The default lets rows without a missing sibling leave this out; the message is then compared
    // without filling in a path.
    const char* missing = "";  // relative: the image kMissing names
};

// Holds one dialog per test. The table's rows share that dialog, so setEarlierChoice() resets the
// record and widgets before each choice and expectEarlierChoice() compares the same values
// afterwards; the two must be changed together.
class FirmwareFilesTest : public DialogFixture {
protected:
    void SetUp() override { makeDialog(); }

    // What an earlier choice (or the update list) left.
    void setEarlierChoice()
    {
        Settings& s = dialog->settings();
        s.mImagePath = "earlier-M";
        s.pImagePath = "earlier-P";
        // Both flags start true, so an accepted choice has to clear mImagePending itself for the
        // check after it to pass.
        s.mImagePending = true;
        s.pImagePending = true;
        s.imageFile = "earlier";
        // 7 is neither 0 nor 1, so a copy of the erase box into this field would show whichever
        // way the box stands.
        s.massErase = 7;
        pathField()->setText(QStringLiteral("earlier"));
        // Starting from the online choice makes the switch to offline visible after an accepted
        // image.
        dialog->findChild<QRadioButton*>(QStringLiteral("onlineradioButton"))->setChecked(true);
    }

    void expectEarlierChoice()
    {
        const Settings& s = dialog->settings();
        EXPECT_EQ(s.mImagePath, "earlier-M");
        EXPECT_EQ(s.pImagePath, "earlier-P");
        EXPECT_TRUE(s.mImagePending);
        EXPECT_TRUE(s.pImagePending);
        EXPECT_EQ(s.imageFile, "earlier");
        EXPECT_EQ(s.massErase, 7);
        EXPECT_EQ(pathField()->text(), QStringLiteral("earlier"));
        EXPECT_FALSE(offline()->isChecked());
    }

    void choose()
    {
        // The slot is looked up by name at run time, so renaming it in the dialog still compiles
        // here. The direct connection runs it before this call returns, and the results can be
        // checked at once.
        QMetaObject::invokeMethod(dialog.get(), "on_openFirmwaretoolButton_clicked", Qt::DirectConnection);
    }

    QLineEdit* pathField() { return dialog->findChild<QLineEdit*>(QStringLiteral("firmwarelineEdit")); }
    QRadioButton* offline() { return dialog->findChild<QRadioButton*>(QStringLiteral("offlineradioButton")); }
};

TEST_F(FirmwareFilesTest, ChosenImagesByNameAndModel)
{
    // For a two-processor model the sibling's name is the chosen name with the processor field
    // swapped. M7Vex-M-H01V02R03.bin leads to M7Vex-P-H01V02R03.bin; P7Vex-P-H01V02R03.bin lies
    // there as a decoy that swapping each M would hit. The rest of the name must agree too: for
    // R5Vex a sibling with R04 does not serve an image with R03.
    const ChoiceCase cases[] = {
        {"M7 chooses the -M- image, the -P- one beside it", "M7", {"M7-M-H01V02R03.bin", "M7-P-H01V02R03.bin"},
         "M7-M-H01V02R03.bin", true, "", "M7-M-H01V02R03.bin", "M7-P-H01V02R03.bin", false},
        {"M7 chooses a .hex -P- image", "M7", {"M7-M-H01V02R03.hex", "M7-P-H01V02R03.hex"}, "M7-P-H01V02R03.hex",
         false, "", "M7-M-H01V02R03.hex", "M7-P-H01V02R03.hex", false},
        {"the dated form", "M7L", {"M7L-M-H01V02R03-T20180520.bin", "M7L-P-H01V02R03-T20180520.bin"},
         "M7L-M-H01V02R03-T20180520.bin", false, "", "M7L-M-H01V02R03-T20180520.bin",
         "M7L-P-H01V02R03-T20180520.bin", false},
        {"M7Vex: only the processor field is swapped", "M7Vex",
         {"M7Vex-M-H01V02R03.bin", "M7Vex-P-H01V02R03.bin", "P7Vex-P-H01V02R03.bin"}, "M7Vex-M-H01V02R03.bin", false,
         "", "M7Vex-M-H01V02R03.bin", "M7Vex-P-H01V02R03.bin", false},
        {"K3 takes one -M- image", "K3", {"K3-M-H01V02R03.bin"}, "K3-M-H01V02R03.bin", true, "",
         "K3-M-H01V02R03.bin", "K3-M-H01V02R03.bin", true},
        {"K3 and a -P- image", "K3", {"K3-P-H01V02R03.bin", "K3-M-H01V02R03.bin"}, "K3-P-H01V02R03.bin", false,
         kWrongProcessor, "", "", true},
        {"lower-case model code", "K3", {"k3-M-H01V02R03.bin"}, "k3-M-H01V02R03.bin", false, kBadName, "", "", true},
        {"one hardware digit", "K3", {"K3-M-H1V02R03.bin"}, "K3-M-H1V02R03.bin", false, kBadName, "", "", true},
        {"the name counts, not the folder", "K3", {"K3-M-H01V02R03.bin/", "K3-M-H01V02R03.bin/image.bin"},
         "K3-M-H01V02R03.bin/image.bin", false, kBadName, "", "", true},
        {"R5Vex without its sibling", "R5Vex", {"R5Vex-M-H01V02R03.bin", "R5Vex-P-H01V02R04.bin"},
         "R5Vex-M-H01V02R03.bin", false, kMissing, "", "", true, "R5Vex-P-H01V02R03.bin"},
        {"a folder is no sibling", "M7", {"M7-M-H01V02R03.bin", "M7-P-H01V02R03.bin/"}, "M7-M-H01V02R03.bin", false,
         kMissing, "", "", true, "M7-P-H01V02R03.bin"},
        {"cancelled", "M7", {}, "", false, "", "", "", true},
    };
    for (const ChoiceCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A new folder per row keeps one row's images from serving as siblings in the next.
        TempDirectory caseFolder;
        ASSERT_TRUE(caseFolder.ok());
        // Entries are made in order, so a folder must stand before the file inside it. They must
        // not be empty, because back() needs a last character.
        for (const char* file : c.files) {
            const std::string name = file;
            if (name.back() == '/')
                ASSERT_TRUE(QDir().mkpath(QString::fromStdString(caseFolder.file(name))));
            else
                caseFolder.write(name, "image");
        }
        // The recorded messages outlive the row, and the check below compares the whole list.
        prompts->messages.clear();
        useModel(c.model);
        // Comes after useModel(), so the earlier values are in place when the chooser opens,
        // whatever changing the model did.
        setEarlierChoice();
        dialog->findChild<QCheckBox*>(QStringLiteral("erasecheckBox"))->setChecked(c.erase);
        // A null string is what Qt's file chooser returns when the user cancels.
        const QString chosen = *c.chosen ? QString::fromStdString(caseFolder.file(c.chosen)) : QString();
        prompts->openFile = chosen;

        choose();

        if (*c.message) {
            QString message = QString::fromUtf8(c.message);
            // Just the missing-image text has a %1 to fill. The full path of the expected sibling
            // goes in, written with the platform's separators.
            if (*c.missing)
                message = message.arg(QDir::toNativeSeparators(QString::fromStdString(caseFolder.file(c.missing))));
            // Comparing the whole list also fails when the same refusal is reported twice.
            EXPECT_EQ(prompts->messages, QStringList({message}));
        } else {
            EXPECT_TRUE(prompts->messages.isEmpty()) << prompts->messages.join(QLatin1Char('|')).toStdString();
        }
        if (!*c.mImage) {
            expectEarlierChoice();
            continue;
        }
        const Settings& s = dialog->settings();
        // The paths go by processor, not by which file was picked: choosing M7-P-H01V02R03.hex
        // still puts M7-M-H01V02R03.hex in mImagePath.
        EXPECT_EQ(s.mImagePath, caseFolder.file(c.mImage));
        EXPECT_EQ(s.pImagePath, caseFolder.file(c.pImage));
        EXPECT_FALSE(s.mImagePending);
        EXPECT_EQ(s.pImagePending, c.pPending);
        // The field shows the file the user picked, even when that is the -P- image.
        EXPECT_EQ(pathField()->text(), chosen);
        EXPECT_TRUE(offline()->isChecked());
        // imageFile gets the scratch path, not the path of the chosen image.
        EXPECT_EQ(QString::fromStdString(s.imageFile), SettingsDialog::scratchFilePath());
        // The erase box counts as it stands when OK is pressed.
        EXPECT_EQ(s.massErase, 7);
    }
}

TEST_F(FirmwareFilesTest, TheChooserStartsInTheProgramsFolder)
{
    choose();
    // The fixture records a request as three strings in this order: title, start folder, filter.
    EXPECT_EQ(prompts->openFileRequests,
              QStringList({QString::fromUtf8("升级固件"), QCoreApplication::applicationDirPath(),
                           QStringLiteral("Bin Files(*.bin);; Hex Files(*.hex)")}));
    EXPECT_TRUE(prompts->messages.isEmpty());

    // In Chinese the filter reads Chinese too.
    QTranslator chinese;
    ASSERT_TRUE(chinese.load(QStringLiteral(":/chinese.qm")));
    ASSERT_TRUE(QCoreApplication::installTranslator(&chinese));
    // Without this the first request would still hold index 2, and the second filter would not be
    // looked at.
    prompts->openFileRequests.clear();
    choose();
    QCoreApplication::removeTranslator(&chinese);
    // value(2) gives an empty string if no request was recorded, so the comparison fails instead
    // of reading past the list.
    EXPECT_EQ(prompts->openFileRequests.value(2), QString::fromUtf8("二进制固件(*.bin);; HEX 固件(*.hex)"));
}

}  // namespace

namespace {

// The texts of the base block, the image files, the update list and the
// single-image write.
TEST(FirmwareDialogTexts, ComeInEnglish)
{
    QTranslator english;
    ASSERT_TRUE(english.load(QStringLiteral(":/english.qm")));
    ASSERT_TRUE(QCoreApplication::installTranslator(&english));
    // The left text is the lookup key and must equal the dialog's source text character for
    // character, including spaces and %1.
    const std::pair<const char*, const char*> cases[] = {
        {"当前雷达型号不支持", "Current lidar dose not support"},
        {"序列号选项是无效值, 请设置正确后再更新",
         "The serial number option is an invalid value, please correct it before updating"},
        {"%1选项是无效值, 请设置正确后再更新", "%1 option is an invalid value, please correct it before updating"},
        {"请先读取底座参数", "Read the base parameters first"},
        {"保存配置成功", "Save configuration successfully"},
        {"保存配置失败", "Failed to save configuration"},
        {"打开固件失败", "Failed to open the firmware"},
        {"更新固件成功", "Update the firmware successfully"},
        {"更新固件失败", "Failed to update the firmware"},
        {"升级固件", "Upgrade firmware"},
        {"文件格式不正确", "The file format is incorrect"},
        {"固件错误", "Firmware error"},
        {"升级固件缺失: %1", "Part of the firmware is missing: %1"},
        {"当前固件已是最新", "The current firmware is already the latest version"},
        {"可用固件", "Updateable firmware"},
        {"版本:", "Version:"},
        {"无法获取固件列表", "Cannot fetch the firmware list"},
    };
    // translate() returns the source text when it finds no entry, so a missing translation shows
    // up as Chinese text in the failure.
    for (const auto& [source, expected] : cases)
        EXPECT_EQ(QCoreApplication::translate("SettingsDialog", source), QLatin1String(expected)) << source;
    // The application object is shared by the tests in this process; a translator left installed
    // would change the texts they compare.
    QCoreApplication::removeTranslator(&english);
}

}  // namespace
