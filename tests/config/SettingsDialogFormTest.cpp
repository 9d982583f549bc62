// The settings dialog without a device: its state after construction, the
// copy of the page widgets into the record, the language change, the update
// server address and the scratch folder.
#include "SettingsDialog.h"

#include "AppResources.h"
#include "QtGTestPrinters.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QSettings>
#include <QStandardPaths>
#include <QStyle>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTranslator>
#include <QValidator>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Finds a widget of the dialog by its object name and type. ASSERT_NE needs a function returning
// void, so a wrong name or type is reported with EXPECT_NE and null is still returned; callers use
// the result directly and depend on the name being right.
template <typename T>
T* child(QWidget& dialog, const char* name)
{
    T* widget = dialog.findChild<T*>(QLatin1String(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
}

// Boxes that start blank and go blank again on a language change.
// FlagAngleCorrectForDistanceLineEdit belongs here, being a combo box despite its name.
// ModelcomboBox does not, because it keeps its selection when the language changes.
const char* const kParameterComboBoxes[] = {
    "Output2K4K5KComboBox",  "AgeingTestingFlagComboBox",   "Flag_SN_Deal_ComboBox",
    "AngleCorrectForRunInversionComboBox", "ScanDataProclComboBox", "Set_BaudRate_ComboBox",
    "Flag_GN_Deal_ComboBox", "FlagAngleCorrectForDistanceLineEdit", "PwrOnUpThresholdAdjComboBox",
    "LowPWR", "AutoSPD", "MotorDIR", "SampFreq", "ScanMode",
};

// Puts an environment variable back as it was when the guard goes.
class EnvGuard {
public:
    // qgetenv() gives an empty array both for an unset variable and for an empty one, so whether
    // it was set is kept separately.
    explicit EnvGuard(const char* name) : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name)) {}
    // Runs on an early return from a failed ASSERT as well, so a changed variable does not reach
    // later tests.
    ~EnvGuard()
    {
        if (had_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }

private:
    // Just the pointer is kept, so the name must outlive the guard; the string literals passed in
    // this file do.
    const char* name_;
    bool had_;
    QByteArray old_;
};

// Without a device the three parameter pages, 0 to 2, stay closed and the dialog opens on page 3.
// The parameter widgets start blank or disabled, while the firmware and update pages can be used.
TEST(SettingsDialogForm, ConstructionLeavesOnlyTheFirmwareAndUpdatePagesUsable)
{
    SettingsDialog dialog;
    auto* tabs = child<QTabWidget>(dialog, "SettingsTable_widget");
    ASSERT_EQ(tabs->count(), 5);
    for (int page = 0; page < 5; ++page)
        EXPECT_EQ(tabs->isTabEnabled(page), page >= 3) << page;
    EXPECT_EQ(tabs->currentIndex(), 3);
    EXPECT_EQ(tabs->currentWidget()->objectName(), QStringLiteral("firmwareTab"));
    // The save button belongs to page 1, and the dialog opens on page 3.
    EXPECT_FALSE(child<QToolButton>(dialog, "updatetoolButton")->isEnabled());
    EXPECT_TRUE(child<QToolButton>(dialog, "oktoolButton")->isEnabled());

    for (const char* name : kParameterComboBoxes) {
        auto* box = child<QComboBox>(dialog, name);
        // Index -1 with a filled list means nothing is selected yet. applyToSettings() leaves a
        // field alone for such a blank box, so an untouched page does not overwrite the record.
        EXPECT_EQ(box->currentIndex(), -1) << name;
        EXPECT_GT(box->count(), 0) << name;
    }
    EXPECT_TRUE(child<QRadioButton>(dialog, "onlineradioButton")->isChecked());
    EXPECT_FALSE(child<QRadioButton>(dialog, "offlineradioButton")->isChecked());
    EXPECT_FALSE(child<QComboBox>(dialog, "ModelcomboBox")->isEnabled());
    for (const char* name : {"updateProxyAddress", "updateProxyPort", "updateProxyUserName", "updateProxyPassword",
                             "PeriodLineEdit", "PluseLineEdit", "Exp_Val_LineEdit"})
        EXPECT_FALSE(child<QLineEdit>(dialog, name)->isEnabled()) << name;
    EXPECT_EQ(child<QLineEdit>(dialog, "updateProxyPassword")->echoMode(), QLineEdit::Password);

    // With no translator installed the source texts appear, and for these they are Chinese.
    EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8("附加功能"));
    EXPECT_EQ(tabs->tabText(4), QString::fromUtf8(" 系统更新"));
    // The firmware page's frame says what it holds.
    EXPECT_EQ(child<QGroupBox>(dialog, "groupBox_2")->title(), QString::fromUtf8("升级固件"));
    // The order matters beyond display, because the index of the box is what goes into the record:
    // V2 is stored as 0, V1 as 1 and V0 as 2.
    const QStringList protocols = {"V2", "V1", "V0"};
    auto* protocol = child<QComboBox>(dialog, "ScanDataProclComboBox");
    for (int i = 0; i < protocols.size(); ++i)
        EXPECT_EQ(protocol->itemText(i), protocols[i]);

    EXPECT_STREQ(QApplication::style()->metaObject()->className(), "QFusionStyle");
    EXPECT_FALSE(dialog.styleSheet().isEmpty());
    // Under the style sheet lies the dialog's own Fusion style.
    dialog.setStyleSheet(QString());
    // While a widget has a style sheet, Qt wraps its style and style() returns the wrapper, so the
    // sheet has to be emptied before the class name can be compared.
    EXPECT_STREQ(dialog.style()->metaObject()->className(), "QFusionStyle");

    // The live record starts with the flash runner's own defaults.
    EXPECT_EQ(dialog.settings().retryCount, 3);
    EXPECT_TRUE(dialog.settings().execute);
    EXPECT_TRUE(dialog.settings().initBootloader);
    EXPECT_TRUE(dialog.settings().portName.isEmpty());
}

TEST(SettingsDialogForm, StyleSheetsAndImagesAreCompiledIn)
{
    // This test makes no dialog, so it sets up the compiled-in resources itself before looking up
    // their paths.
    initAppResources();
    for (const char* path : {":/qss/scroll.qss", ":/qss/default.qss", ":/images/settings.png", ":/images/ok.png",
                             ":/images/update_firmware.png", ":/images/cancel.png", ":/images/open.png",
                             ":/images/switch-on", ":/images/switch-off"})
        EXPECT_TRUE(QFileInfo::exists(QLatin1String(path))) << path;
}

// Intermediate means the text could still become valid by typing on, as with 123; Invalid means no
// further digits can mend it, as with a leading zero, a letter or a seventeenth digit.
TEST(SettingsDialogForm, SerialNumberFieldTakesSixteenDigitsWithoutALeadingZero)
{
    SettingsDialog dialog;
    const QValidator* validator = child<QLineEdit>(dialog, "SerialNUM")->validator();
    ASSERT_NE(validator, nullptr);
    struct Case {
        const char* text;
        QValidator::State state;
    } cases[] = {
        {"1234567890123456", QValidator::Acceptable},
        {"123", QValidator::Intermediate},
        {"0234567890123456", QValidator::Invalid},
        {"12345678901234567", QValidator::Invalid},
        {"12345678a", QValidator::Invalid},
    };
    for (const Case& c : cases) {
        // validate() takes its text and position by non-const reference and may change them, so
        // each case gets fresh local variables.
        QString text = QLatin1String(c.text);
        int pos = 0;
        EXPECT_EQ(validator->validate(text, pos), c.state) << c.text;
    }
}

TEST(SettingsDialogForm, SaveButtonFollowsTheBasePage)
{
    SettingsDialog dialog;
    auto* tabs = child<QTabWidget>(dialog, "SettingsTable_widget");
    auto* save = child<QToolButton>(dialog, "updatetoolButton");
    // Starts with 4 because the dialog already stands on page 3, and setting the current page
    // again signals no change. Page 1 is entered from 4 and from 3 and left for 3 and for 0, so
    // the button is seen going both on and off twice. Pages 0 and 1 are disabled here, but code
    // can still make them current.
    for (int page : {4, 1, 3, 1, 0}) {
        tabs->setCurrentIndex(page);
        EXPECT_EQ(save->isEnabled(), page == 1) << page;
    }
}

// One row: what the test does to the widgets, what the record held before,
// and what the field must hold afterwards.
struct ApplyCase {
    const char* what;
    // Runs after seed, and changes the widget under test.
    std::function<void(SettingsDialog&)> arrange;
    // Gives the field a value that differs from the expected one, or the very value that must
    // survive. Rows that expect a new value may leave it empty.
    std::function<void(Settings&)> seed;
    // Reads the one field the row is about. Several rows cast to int so that the variant holds the
    // same type as the expected number.
    std::function<QVariant(const Settings&)> field;
    QVariant expected;
};

// setText() is not held back by a validator as typing is, which lets rows put 15 or 17 digits into
// the serial number field.
void setText(SettingsDialog& d, const char* name, const char* text)
{
    child<QLineEdit>(d, name)->setText(QString::fromUtf8(text));
}

void setIndex(SettingsDialog& d, const char* name, int index)
{
    child<QComboBox>(d, name)->setCurrentIndex(index);
}

// Checking one radio button unchecks the others of its group, so a proxy row needs just this one
// call.
void check(SettingsDialog& d, const char* name)
{
    child<QRadioButton>(d, name)->setChecked(true);
}

// The copy has a rule per kind of widget. Empty number fields, blank combo boxes and an empty
// centroid or version leave the record as it was, whereas an empty proxy host is copied and clears
// the old one. The serial number is taken when it has 16 digits and no leading zero; otherwise the
// old one stays.
TEST(SettingsDialogForm, ApplyToSettingsCopiesEachWidgetByItsRule)
{
    // Number texts are converted whole or not at all: "12a" stores 0, not 12, and replaces the
    // earlier 77. The port field is held to 16 bits, whose largest value is 65535, so "70000"
    // stores 0 rather than the wrapped 4464. The proxy choice is stored as 0 for none, 1 for
    // system and 2 for custom.
    const ApplyCase cases[] = {
        {"empty number keeps the field", [](SettingsDialog& d) { setText(d, "PeriodLineEdit", ""); },
         [](Settings& s) { s.Period = 77; }, [](const Settings& s) { return QVariant(s.Period); }, 77},
        {"text that is no number stores 0", [](SettingsDialog& d) { setText(d, "PeriodLineEdit", "12a"); },
         [](Settings& s) { s.Period = 77; }, [](const Settings& s) { return QVariant(s.Period); }, 0},
        {"negative number", [](SettingsDialog& d) { setText(d, "Period2LineEdit", "-42"); }, [](Settings&) {},
         [](const Settings& s) { return QVariant(s.Period2); }, -42},
        {"offset field of the misspelt key", [](SettingsDialog& d) { setText(d, "Offset_PositionToDistance", "15"); },
         [](Settings&) {}, [](const Settings& s) { return QVariant(s.Offset_PositionToDisatance); }, 15},
        {"base number", [](SettingsDialog& d) { setText(d, "MotorAD", "300"); }, [](Settings&) {},
         [](const Settings& s) { return QVariant(s.MotorAD); }, 300},
        {"ageing steps", [](SettingsDialog& d) { setText(d, "AgeingTestNumForReturnTimeStepLineEdit", "9"); },
         [](Settings&) {}, [](const Settings& s) { return QVariant(s.AgeingTestNumForReturnTimeStep); }, 9},
        {"blank combo box keeps the flag", [](SettingsDialog& d) { setIndex(d, "AngleCorrectForRunInversionComboBox", -1); },
         [](Settings& s) { s.AngleCorrectForRunInversion = true; },
         [](const Settings& s) { return QVariant(s.AngleCorrectForRunInversion); }, true},
        {"index 0 is a cleared flag", [](SettingsDialog& d) { setIndex(d, "AngleCorrectForRunInversionComboBox", 0); },
         [](Settings& s) { s.AngleCorrectForRunInversion = true; },
         [](const Settings& s) { return QVariant(s.AngleCorrectForRunInversion); }, false},
        {"index 1 is a set flag", [](SettingsDialog& d) { setIndex(d, "FlagAngleCorrectForDistanceLineEdit", 1); },
         [](Settings&) {}, [](const Settings& s) { return QVariant(s.FlagAngleCorrectForDistance); }, true},
        {"motor direction index 0", [](SettingsDialog& d) { setIndex(d, "MotorDIR", 0); },
         [](Settings& s) { s.MotorDIR = true; }, [](const Settings& s) { return QVariant(s.MotorDIR); }, false},
        {"index field", [](SettingsDialog& d) { setIndex(d, "Output2K4K5KComboBox", 3); }, [](Settings&) {},
         [](const Settings& s) { return QVariant(int(s.Output2K4K5K)); }, 3},
        {"blank index field keeps", [](SettingsDialog& d) { setIndex(d, "SampFreq", -1); },
         [](Settings& s) { s.SampFreq = 9; }, [](const Settings& s) { return QVariant(int(s.SampFreq)); }, 9},
        {"protocol V2 is index 0", [](SettingsDialog& d) { setIndex(d, "ScanDataProclComboBox", 0); },
         [](Settings& s) { s.SanDataProcol = 5; }, [](const Settings& s) { return QVariant(int(s.SanDataProcol)); }, 0},
        {"centroid text as it stands", [](SettingsDialog& d) { setText(d, "CentroidCorrect", "1.5x"); },
         [](Settings&) {}, [](const Settings& s) { return QVariant(s.CentroidCorrect); }, "1.5x"},
        {"empty centroid keeps", [](SettingsDialog& d) { setText(d, "CentroidCorrect", ""); },
         [](Settings& s) { s.CentroidCorrect = "old"; }, [](const Settings& s) { return QVariant(s.CentroidCorrect); },
         "old"},
        {"serial of 16 digits", [](SettingsDialog& d) { setText(d, "SerialNUM", "1234567890123456"); },
         [](Settings&) {}, [](const Settings& s) { return QVariant(s.SerialNUM); }, "1234567890123456"},
        {"serial of 15 digits keeps", [](SettingsDialog& d) { setText(d, "SerialNUM", "123456789012345"); },
         [](Settings& s) { s.SerialNUM = "old"; }, [](const Settings& s) { return QVariant(s.SerialNUM); }, "old"},
        {"serial with a leading zero keeps", [](SettingsDialog& d) { setText(d, "SerialNUM", "0234567890123456"); },
         [](Settings& s) { s.SerialNUM = "old"; }, [](const Settings& s) { return QVariant(s.SerialNUM); }, "old"},
        {"serial of 17 digits keeps", [](SettingsDialog& d) { setText(d, "SerialNUM", "12345678901234567"); },
         [](Settings& s) { s.SerialNUM = "old"; }, [](const Settings& s) { return QVariant(s.SerialNUM); }, "old"},
        {"model box text", [](SettingsDialog& d) { setIndex(d, "ModelcomboBox", 2); }, [](Settings&) {},
         [](const Settings& s) { return QVariant(s.firmwareModel); }, "K3"},
        {"empty version box keeps", [](SettingsDialog&) {}, [](Settings& s) { s.firmwareVersion = "v1.0.0"; },
         [](const Settings& s) { return QVariant(s.firmwareVersion); }, "v1.0.0"},
        {"firmware path", [](SettingsDialog& d) { setText(d, "firmwarelineEdit", "/x/K3-M-H01V02R03.bin"); },
         [](Settings&) {}, [](const Settings& s) { return QVariant(s.firmwarePath); }, "/x/K3-M-H01V02R03.bin"},
        {"empty proxy host is copied too", [](SettingsDialog& d) { setText(d, "updateProxyAddress", ""); },
         [](Settings& s) { s.proxyHost = "old"; }, [](const Settings& s) { return QVariant(s.proxyHost); }, ""},
        {"proxy port", [](SettingsDialog& d) { setText(d, "updateProxyPort", "8080"); }, [](Settings&) {},
         [](const Settings& s) { return QVariant(int(s.proxyPort)); }, 8080},
        {"proxy port beyond 16 bits", [](SettingsDialog& d) { setText(d, "updateProxyPort", "70000"); },
         [](Settings& s) { s.proxyPort = 1; }, [](const Settings& s) { return QVariant(int(s.proxyPort)); }, 0},
        {"proxy password", [](SettingsDialog& d) { setText(d, "updateProxyPassword", "pw"); }, [](Settings&) {},
         [](const Settings& s) { return QVariant(s.proxyPassword); }, "pw"},
        {"system proxy", [](SettingsDialog& d) { check(d, "updateUseSystemProxy"); }, [](Settings&) {},
         [](const Settings& s) { return QVariant(int(s.proxyType)); }, 1},
        {"custom proxy", [](SettingsDialog& d) { check(d, "updateUseSpecificProxy"); }, [](Settings&) {},
         [](const Settings& s) { return QVariant(int(s.proxyType)); }, 2},
        {"no proxy", [](SettingsDialog& d) { check(d, "updateNoProxy"); }, [](Settings& s) { s.proxyType = 1; },
         [](const Settings& s) { return QVariant(int(s.proxyType)); }, 0},
    };
    for (const ApplyCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A new dialog per row, so no widget text or record value carries over from the row
        // before.
        SettingsDialog dialog;
        // The record is seeded before the widgets change, so a field that must keep its value is
        // already set when the dialog reacts to the change.
        c.seed(dialog.settings());
        c.arrange(dialog);
        // false asks for the ordinary copy, which goes ahead here because the dialog's signals are
        // not blocked.
        dialog.applyToSettings(false);
        EXPECT_EQ(c.field(dialog.settings()), c.expected);
    }
}

// While the dialog's signals are blocked, an ordinary call copies nothing: Period stays at 77
// although the field reads 5. Passing true copies regardless, and the 5 arrives.
TEST(SettingsDialogForm, ApplyToSettingsWaitsForForceWhileSignalsAreBlocked)
{
    SettingsDialog dialog;
    dialog.settings().Period = 77;
    setText(dialog, "PeriodLineEdit", "5");
    dialog.blockSignals(true);
    dialog.applyToSettings(false);
    EXPECT_EQ(dialog.settings().Period, 77);
    dialog.applyToSettings(true);
    EXPECT_EQ(dialog.settings().Period, 5);
}

// Only some fields are taken from the incoming record. Connection, model and versions are copied;
// the dialog's own parameters and flash options must survive, so copying the whole record would
// break this test.
TEST(SettingsDialogForm, GlobalSettingsBringTheConnectionAndVersionsOnly)
{
    SettingsDialog dialog;
    dialog.settings().Period = 4;
    Settings incoming;
    incoming.portName = "/dev/ttyUSB3";
    incoming.model = "R5Vex";
    incoming.baudRate = 153600;
    incoming.intensity = true;
    incoming.heartbeat = true;
    incoming.firmwareMajor = 2;
    incoming.firmwareMinor = 13;
    incoming.hardwareVersion = 1;
    // Period and retryCount differ from the dialog's 4 and 3, so an unwanted copy of either would
    // be noticed.
    incoming.Period = 99;
    incoming.retryCount = 0;
    dialog.globalSettingsChangedSlot(incoming);

    const Settings& s = dialog.settings();
    EXPECT_EQ(s.portName, incoming.portName);
    EXPECT_EQ(s.model, incoming.model);
    EXPECT_EQ(s.baudRate, 153600);
    EXPECT_TRUE(s.intensity);
    EXPECT_TRUE(s.heartbeat);
    EXPECT_EQ(s.firmwareMajor, 2);
    EXPECT_EQ(s.firmwareMinor, 13);
    EXPECT_EQ(s.hardwareVersion, 1);
    EXPECT_EQ(s.Period, 4);
    EXPECT_EQ(s.retryCount, 3);
    // The slot also selects the model in the box, which the user cannot do while the box is
    // disabled.
    EXPECT_EQ(child<QComboBox>(dialog, "ModelcomboBox")->currentText(), QStringLiteral("R5Vex"));

    // A model the box does not list leaves its selection alone.
    incoming.model = "W8";
    // The record and the box may disagree after this: the record says W8 while the box still shows
    // R5Vex.
    dialog.globalSettingsChangedSlot(incoming);
    EXPECT_EQ(dialog.settings().model, QStringLiteral("W8"));
    EXPECT_EQ(child<QComboBox>(dialog, "ModelcomboBox")->currentText(), QStringLiteral("R5Vex"));
}

// A language change during use sets all page texts anew. The parameter boxes and the Period field
// come out blank, while the model selection, the ValThred field and the state of the pages stay as
// they were.
TEST(SettingsDialogForm, LanguageChangeRetranslatesAndBlanksTheParameterBoxes)
{
    initAppResources();
    SettingsDialog dialog;
    Settings incoming;
    incoming.model = "K3";
    // Going through the slot selects K3 in the model box, which gives a selection that has to
    // outlast the language change.
    dialog.globalSettingsChangedSlot(incoming);
    // A real selection in each box first; otherwise the -1 checked below could be left over from
    // construction.
    for (const char* name : kParameterComboBoxes)
        setIndex(dialog, name, 1);
    setText(dialog, "PeriodLineEdit", "5");
    setText(dialog, "ValThredlineEdit", "7");

    QTranslator english;
    ASSERT_TRUE(english.load(QStringLiteral(":/english.qm")));
    ASSERT_TRUE(QCoreApplication::installTranslator(&english));
    // Installing a translator makes Qt post a language change event to the top-level windows. The
    // dialog's texts change when that event is delivered, so the loop has to run before they are
    // read.
    QCoreApplication::processEvents();

    auto* tabs = child<QTabWidget>(dialog, "SettingsTable_widget");
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Additional options"));
    EXPECT_EQ(tabs->tabText(0), QStringLiteral("Mudule"));
    EXPECT_EQ(tabs->tabText(4), QStringLiteral(" Update"));
    // Item texts are translated in place, so an index keeps its meaning in either language.
    EXPECT_EQ(child<QComboBox>(dialog, "AgeingTestingFlagComboBox")->itemText(0), QStringLiteral("Open"));
    EXPECT_EQ(child<QRadioButton>(dialog, "offlineradioButton")->text(), QStringLiteral("Offline"));
    EXPECT_EQ(child<QGroupBox>(dialog, "groupBox_2")->title(), QStringLiteral("Upgrade firmware"));
    for (const char* name : kParameterComboBoxes)
        EXPECT_EQ(child<QComboBox>(dialog, name)->currentIndex(), -1) << name;
    EXPECT_EQ(child<QComboBox>(dialog, "ModelcomboBox")->currentText(), QStringLiteral("K3"));
    EXPECT_TRUE(child<QLineEdit>(dialog, "PeriodLineEdit")->text().isEmpty());
    // Unlike the Period field, this one keeps its text, so the retranslation does not empty the
    // whole page.
    EXPECT_EQ(child<QLineEdit>(dialog, "ValThredlineEdit")->text(), QStringLiteral("7"));
    // The pages stay as construction left them.
    EXPECT_FALSE(tabs->isTabEnabled(0));
    EXPECT_EQ(tabs->currentIndex(), 3);

    // Removing the translator posts the same event again, and the dialog returns to its Chinese
    // source texts without being rebuilt.
    QCoreApplication::removeTranslator(&english);
    QCoreApplication::processEvents();
    EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8("附加功能"));
    EXPECT_EQ(tabs->tabText(0), QString::fromUtf8("模组配置"));
}

// The update page's proxy choices are English source texts: in Chinese they
// read Chinese.
TEST(SettingsDialogForm, TheProxyChoicesReadChineseInChinese)
{
    initAppResources();
    SettingsDialog dialog;
    QTranslator chinese;
    ASSERT_TRUE(chinese.load(QStringLiteral(":/chinese.qm")));
    ASSERT_TRUE(QCoreApplication::installTranslator(&chinese));
    QCoreApplication::processEvents();
    // Pairs of object name and Chinese text. The four labels carry generated names, so renumbering
    // them in the form means changing them here too.
    const std::pair<const char*, const char*> texts[] = {
        {"updateNoProxy", "不使用代理"},
        {"updateUseSystemProxy", "使用系统代理设置"},
        {"updateUseSpecificProxy", "使用自定义代理设置"},
        {"label_85", "代理 IP 地址"},
        {"label_86", "代理端口"},
        {"label_87", "代理用户名"},
        {"label_88", "代理密码"},
    };
    for (const auto& [name, text] : texts) {
        // Radio buttons and labels share no base class with a text() method, so the widget is
        // found as a QWidget and its text read through the property system.
        const auto* widget = dialog.findChild<QWidget*>(QLatin1String(name));
        ASSERT_NE(widget, nullptr) << name;
        EXPECT_EQ(widget->property("text").toString(), QString::fromUtf8(text)) << name;
    }
    QCoreApplication::removeTranslator(&chinese);
    QCoreApplication::processEvents();
    // Once the translator is gone the English source text shows, which is why these choices need
    // an entry in the Chinese catalogue at all.
    EXPECT_EQ(child<QRadioButton>(dialog, "updateNoProxy")->text(), QStringLiteral("no proxy"));
}

TEST(SettingsDialogForm, UpdateServerAddressComesFromTheSettingsStore)
{
    // The organisation and application names must be those the dialog uses, or the values written
    // here would not reach it.
    QSettings store(QStringLiteral("KALMERO"), QStringLiteral("FENWIX"));
    const struct {
        QVariant stored;
        QString expected;
    } cases[] = {
        {QVariant(), QString::fromLatin1(SettingsDialog::defaultBaseUrl)},
        {QStringLiteral(""), QString::fromLatin1(SettingsDialog::defaultBaseUrl)},
        {QStringLiteral("http://127.0.0.1:8080/lidar_upgrade/"), QStringLiteral("http://127.0.0.1:8080/lidar_upgrade")},
        {QStringLiteral("https://mirror.example/lidar_upgrade"), QStringLiteral("https://mirror.example/lidar_upgrade")},
    };
    for (const auto& c : cases) {
        // An invalid variant stands for no key at all, so the key is removed rather than stored
        // empty; the second row covers the empty string.
        if (c.stored.isValid())
            store.setValue(QLatin1String(SettingsDialog::baseUrlKey), c.stored);
        else
            store.remove(QLatin1String(SettingsDialog::baseUrlKey));
        // Writes the change out before the dialog is made, since the address is expected from a
        // dialog constructed after it.
        store.sync();
        SettingsDialog dialog;
        EXPECT_EQ(dialog.updateBaseUrl(), c.expected) << c.stored.toString().toStdString();
    }
    // Leaves the store without the key, so dialogs made by later tests get the default address.
    store.remove(QLatin1String(SettingsDialog::baseUrlKey));
    EXPECT_TRUE(QString::fromLatin1(SettingsDialog::defaultBaseUrl).startsWith(QLatin1String("https://")));
    // The default ends without a slash, the same form a stored address has after trimming.
    EXPECT_TRUE(QString::fromLatin1(SettingsDialog::defaultBaseUrl).endsWith(QLatin1String("/lidar_upgrade")));
}

// Checks that the folder is a direct child of the parent, not the parent itself, and that just its
// owner can enter it. Canonical paths are compared because a temporary folder may be reached
// through a symbolic link, which would make equal places look different.
void expectPrivateFolderInside(const QString& folder, const QString& parent)
{
    // An ASSERT here ends just this helper, not the test that called it.
    ASSERT_FALSE(folder.isEmpty());
    EXPECT_NE(QDir(folder).canonicalPath(), QDir(parent).canonicalPath());
    EXPECT_EQ(QFileInfo(folder).dir().canonicalPath(), QDir(parent).canonicalPath());
    struct stat info;
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    // The mask drops the file type bits and keeps the nine permission bits: 0700 is read, write
    // and enter for the owner and nothing for group or others.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(info.st_uid, ::geteuid());
}

TEST(SettingsDialogForm, ScratchFolderIsAPrivateFolderInsideTempElseDownloads)
{
    // The guards are declared before the variables change and before the temporary folders, so
    // they read the original values and are destroyed last, after those folders.
    EnvGuard tmp("TMPDIR");
    EnvGuard home("HOME");
    EnvGuard downloads("XDG_DOWNLOAD_DIR");
    QTemporaryDir temp;
    QTemporaryDir fakeHome;
    ASSERT_TRUE(temp.isValid() && fakeHome.isValid());
    // A home made for the test keeps the download folder inside it, so the user's own folder is
    // not touched.
    qputenv("HOME", QFile::encodeName(fakeHome.path()));
    // An inherited value is taken out so that it cannot influence which download folder is found.
    qunsetenv("XDG_DOWNLOAD_DIR");

    qputenv("TMPDIR", QFile::encodeName(temp.path()));
    expectPrivateFolderInside(SettingsDialog::writableDirectory(), temp.path());

    // A temporary folder that does not exist leaves the download folder.
    qputenv("TMPDIR", QFile::encodeName(temp.path() + "/missing"));
    // Confirms the starting point of the second half: Qt must report no temporary location for the
    // missing path, otherwise the fallback would not be put to the test.
    ASSERT_TRUE(QStandardPaths::writableLocation(QStandardPaths::TempLocation).isEmpty());
    const QString download = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    ASSERT_FALSE(download.isEmpty());
    // The test does not create the download folder in its new home, so this passes only if that
    // folder exists by the time writableDirectory() returns.
    expectPrivateFolderInside(SettingsDialog::writableDirectory(), download);
}

}  // namespace
