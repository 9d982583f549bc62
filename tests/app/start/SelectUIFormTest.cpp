// The start dialog without a device: what it shows when it opens, the stored
// preferences, the language and skin menus and the port box.
#include "KalmeroDriver.h"
#include "SelectUI.h"
#include "StartFixture.h"
#include "ui_SelectUI.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTranslator>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

using start_test::PromptScript;

// Opens the real dialog against a cleared store and a port list led by two temporary files, then
// drives its widgets and menu actions directly. Preferences are read while the dialog is built, so
// a test must set the store and the environment before open(). Translators belong to the whole
// application and outlast a dialog, so tests that open several in a row also drop them in between.
// Message boxes go to a script, and the tear-down fails a test that caused one.
const QString kBlueSheet = QStringLiteral("background:#0d2261; color:rgb(255,255,255)");
const QString kBlackSheet = QStringLiteral("background:black; color:rgb(255,255,255)");

QStringList texts(const QList<QAction*>& actions)
{
    QStringList result;
    for (QAction* action : actions)
        result.append(action->text());
    return result;
}

// Compared by position, so a menu with nothing checked, as for an unknown language, shows up as
// {false, false}.
QList<bool> checks(const QList<QAction*>& actions)
{
    QList<bool> result;
    for (QAction* action : actions)
        result.append(action->isChecked());
    return result;
}

QStringList items(const QComboBox* box)
{
    QStringList result;
    for (int i = 0; i < box->count(); ++i)
        result.append(box->itemText(i));
    return result;
}

class SelectUIForm : public start_test::CleanStartTest {
protected:
    // Ordinary files serve as ports because the extra-ports variable only needs paths that exist.
    // They come before the system's ports, so portA is entry 0 and the box is filled on a machine
    // without serial ports.
    void SetUp() override
    {
        CleanStartTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        portA = makeFile(QStringLiteral("scanner0"));
        portB = makeFile(QStringLiteral("scanner1"));
        start_test::setExtraPorts({portA, portB});
    }

    void TearDown() override
    {
        // The dialog goes first, so that a box shown during its destruction is counted by the
        // check below. The text after << is evaluated only on failure, so front() is not called on
        // an empty list.
        dialog.reset();
        EXPECT_TRUE(script.boxes.empty()) << "the dialog showed a box: " << script.boxes.front().text.toStdString();
        CleanStartTest::TearDown();
    }

    QString makeFile(const QString& name)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and compiles
        // only in void functions. Leaving the scope closes the file, which stays on disk empty.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        return path;
    }

    // A second call builds the new dialog before the old one is destroyed, as the assignment runs
    // last. The prompt is set after construction, so it catches only the boxes shown from then on.
    void open()
    {
        dialog = std::make_unique<SelectUI>();
        dialog->setPrompt([this](QMessageBox& box) { return script.answer(box); });
    }

    // Tests pick actions by position because the labels change with the language: 0 is Chinese and
    // 1 English here, 0 is lightblue and 1 darkblack in the skin menu.
    QList<QAction*> languageActions() const { return dialog->ui->LanguagetoolButton->actions(); }
    QList<QAction*> skinActions() const { return dialog->ui->btnMenu->actions(); }

    QTemporaryDir dir;
    QString portA;
    QString portB;
    PromptScript script;
    // Declared after script so that it is destroyed before it: the dialog's prompt refers to
    // script through the fixture.
    std::unique_ptr<SelectUI> dialog;
};

TEST_F(SelectUIForm, OpensWithDefaultsWhenNothingIsStored)
{
    start_test::setStored("heartbeat", true);  // never read back
    open();

    EXPECT_EQ(dialog->modelName(), QStringLiteral("R5"));
    EXPECT_EQ(dialog->ui->modelcomboBox->currentIndex(), 0);
    EXPECT_EQ(dialog->baudRate(), 115200);
    EXPECT_FALSE(dialog->intensityMode());
    // Stays unchecked although true was stored above.
    EXPECT_FALSE(dialog->heartbeatChecked());
    EXPECT_EQ(dialog->language(), QStringLiteral("Chinese"));
    EXPECT_EQ(dialog->skin(), QStringLiteral("lightblue"));
    EXPECT_EQ(dialog->styleSheet(), kBlueSheet);

    EXPECT_EQ(items(dialog->ui->portcomboBox), PortList::availablePorts());
    EXPECT_EQ(dialog->ui->portcomboBox->currentIndex(), 0);
    // Entry 0 is portA, the first path in the extra-ports variable.
    EXPECT_EQ(dialog->portName(), PortList::availablePorts().first());
    EXPECT_EQ(items(dialog->ui->modelcomboBox),
              (QStringList{"R5", "R5Vex", "J9", "J9Vex", "M7", "M7L", "K3"}));

    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("KALMRO"));
    EXPECT_TRUE(dialog->property("canMove").toBool());
    EXPECT_TRUE(dialog->property("form").toBool());
    EXPECT_TRUE(dialog->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(dialog->ui->okBtn->text(), QStringLiteral("确定"));
    EXPECT_EQ(dialog->ui->CancelBtn->text(), QStringLiteral("取消"));
    EXPECT_EQ(dialog->ui->heartBeatcheckBox->text(), QStringLiteral("掉电保护"));

    EXPECT_EQ(texts(languageActions()), (QStringList{"中文", "英文"}));
    EXPECT_EQ(checks(languageActions()), (QList<bool>{true, false}));
    EXPECT_EQ(texts(skinActions()), (QStringList{"浅蓝色", "深黑"}));
    EXPECT_EQ(checks(skinActions()), (QList<bool>{true, false}));

    // The question box of the probe.
    EXPECT_EQ(dialog->messageBox.standardButtons(), QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(dialog->messageBox.defaultButton(), dialog->messageBox.button(QMessageBox::Yes));
    EXPECT_TRUE(dialog->messageBox.windowFlags() & Qt::FramelessWindowHint);
}

// A first run as scripts/run.sh starts it: nothing stored, the emulator's
// port in the extra-ports variable and its model named. Both are selected,
// so that OK reaches the emulator.
TEST_F(SelectUIForm, FirstRunSelectsTheNamedPortAndModel)
{
    // Replaces the two paths from the set-up, so portB is now the first entry and is selected
    // without being stored.
    start_test::setExtraPorts({portB});
    qputenv(PreferenceStore::kDefaultModelVariable, "M7");
    open();
    EXPECT_EQ(dialog->portName(), portB);
    EXPECT_EQ(dialog->modelName(), QStringLiteral("M7"));
    // M7 is position 4 in the model list, which stands for 230400 baud.
    EXPECT_EQ(dialog->baudRate(), 230400);

    // A language switch goes back to the same first-run choices.
    dialog->ui->modelcomboBox->setCurrentIndex(0);
    // The switch reads the preferences again. With no stored index the variable decides once more,
    // so R5, chosen by hand just above, gives way to M7.
    languageActions().at(1)->trigger();
    EXPECT_EQ(dialog->modelName(), QStringLiteral("M7"));
    EXPECT_EQ(dialog->portName(), portB);
}

// One start of the dialog: the first fields are stored, those with a trailing underscore are what
// the dialog then reports. They can differ: the skin pink comes back as lightblue, while the
// language Klingon is kept as it is, with neither menu entry checked and the texts in Chinese.
struct StoredCase {
    const char* name;
    QVariant index;
    bool storePortB;  // else a port that is not present
    QString language;
    QString skin;
    // expected
    QString model;
    // An index outside the list, such as 9 or -3, selects no model: the name is empty and the rate
    // falls back to 115200.
    int baud;
    bool intensity;
    QString language_;
    QString skin_;
    QString sheet;
    QList<bool> languageChecks;
    QList<bool> skinChecks;
    QString okText;
};

TEST_F(SelectUIForm, StoredPreferences)
{
    const QString missingPort = dir.filePath(QStringLiteral("gone"));
    const StoredCase cases[] = {
        {"J9VexEnglishDark", 3, true, "English", "darkblack", "J9Vex", 153600, true, "English", "darkblack",
         kBlackSheet, {false, true}, {false, true}, "OK"},
        {"K3ChineseBlue", 6, true, "Chinese", "lightblue", "K3", 128000, false, "Chinese", "lightblue", kBlueSheet,
         {true, false}, {true, false}, "确定"},
        {"IndexOutsideAndOddValues", 9, false, "Klingon", "pink", "", 115200, false, "Klingon", "lightblue",
         kBlueSheet, {false, false}, {true, false}, "确定"},
        {"NegativeIndex", -3, false, "Chinese", "darkblack", "", 115200, false, "Chinese", "darkblack", kBlackSheet,
         {true, false}, {false, true}, "确定"},
    };
    for (const StoredCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The store is emptied for each case, so no value can come from the case before.
        start_test::clearStore();
        start_test::setStored("index", c.index);
        start_test::setStored("port", c.storePortB ? portB : missingPort);
        start_test::setStored("language", c.language);
        start_test::setStored("skin", c.skin);
        // Without this the English catalogue of the first case would still be installed, and the
        // second would show OK where 确定 is expected.
        start_test::dropTranslators();
        open();

        EXPECT_EQ(dialog->modelName(), c.model);
        EXPECT_EQ(dialog->baudRate(), c.baud);
        EXPECT_EQ(dialog->intensityMode(), c.intensity);
        EXPECT_EQ(dialog->language(), c.language_);
        EXPECT_EQ(dialog->skin(), c.skin_);
        EXPECT_EQ(dialog->styleSheet(), c.sheet);
        EXPECT_EQ(checks(languageActions()), c.languageChecks);
        EXPECT_EQ(checks(skinActions()), c.skinChecks);
        EXPECT_EQ(dialog->ui->okBtn->text(), c.okText);
        // A stored port that is no longer present gives way to the first entry of the list.
        EXPECT_EQ(dialog->portName(), c.storePortB ? portB : PortList::availablePorts().first());
        EXPECT_FALSE(dialog->heartbeatChecked());
    }
}

TEST_F(SelectUIForm, LanguageSwitchTranslatesAndGoesBackToTheStoredChoices)
{
    start_test::setStored("index", 4);
    start_test::setStored("port", portB);
    open();
    // These three choices exist only in the widgets. They differ from the stored ones (K3 against
    // M7, portA against portB), so the checks after the switch can tell a reload from choices that
    // were merely kept.
    dialog->ui->modelcomboBox->setCurrentIndex(6);
    dialog->ui->portcomboBox->setCurrentIndex(0);
    dialog->setHeartbeatChecked(true);

    languageActions().at(1)->trigger();
    EXPECT_EQ(dialog->language(), QStringLiteral("English"));
    EXPECT_EQ(dialog->ui->okBtn->text(), QStringLiteral("OK"));
    EXPECT_EQ(dialog->ui->heartBeatcheckBox->text(), QStringLiteral("Power-off protection"));
    EXPECT_EQ(texts(languageActions()), (QStringList{"Chinese", "English"}));
    EXPECT_EQ(checks(languageActions()), (QList<bool>{false, true}));
    EXPECT_EQ(texts(skinActions()), (QStringList{"lightblue", "darkblack"}));
    EXPECT_EQ(dialog->modelName(), QStringLiteral("M7"));
    EXPECT_EQ(dialog->portName(), portB);
    // The heartbeat box is cleared by the switch too, as it is not restored from the store.
    EXPECT_FALSE(dialog->heartbeatChecked());

    // And back: the menus speak Chinese again.
    languageActions().at(0)->trigger();
    EXPECT_EQ(dialog->language(), QStringLiteral("Chinese"));
    EXPECT_EQ(dialog->ui->okBtn->text(), QStringLiteral("确定"));
    EXPECT_EQ(texts(languageActions()), (QStringList{"中文", "英文"}));
    EXPECT_EQ(checks(languageActions()), (QList<bool>{true, false}));
    EXPECT_EQ(texts(skinActions()), (QStringList{"浅蓝色", "深黑"}));

    // Choosing the checked language again keeps it checked.
    languageActions().at(0)->trigger();
    // Triggering a checkable action outside an exclusive group flips it, which would leave {false,
    // false} here.
    EXPECT_EQ(checks(languageActions()), (QList<bool>{true, false}));
    EXPECT_EQ(dialog->language(), QStringLiteral("Chinese"));
}

// Qt's own texts (message box and file dialog buttons) speak Chinese with the
// Chinese interface, from the distribution's Qt translations, and English
// again after a switch to English; a language without a catalogue loads none.
TEST_F(SelectUIForm, QtsOwnButtonTextsFollowTheLanguage)
{
    // Only looked into for the expected words and never installed, so it has no influence on what
    // the dialog shows.
    QTranslator reference;
    ASSERT_TRUE(reference.load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::location(QLibraryInfo::TranslationsPath)))
        << "Qt's Chinese translation is missing (Debian package qttranslations5-l10n)";
    const QString chineseCancel = reference.translate("QPlatformTheme", "Cancel");
    const QString chineseYes = reference.translate("QPlatformTheme", "&Yes");
    ASSERT_FALSE(chineseCancel.isEmpty());
    // If both languages had the same text, the comparisons below could not tell them apart.
    ASSERT_NE(chineseYes, QStringLiteral("&Yes"));
    // Both arrays keep the order in which shown() returns its texts: Cancel from a new box, then
    // Yes from the dialog's own.
    const QString english[] = {QStringLiteral("Cancel"), QStringLiteral("&Yes")};
    const QString chinese[] = {chineseCancel, chineseYes};

    // What a box made now shows, and what the dialog's own question box
    // (made before the language was chosen) shows once the change arrived.
    auto shown = [&] {
        // Installing or removing a translator makes Qt post the change event to top-level windows.
        // No event loop runs here, so the events are delivered by hand; otherwise the dialog's
        // existing box would still show its old text.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
        QMessageBox box;
        box.setStandardButtons(QMessageBox::Cancel);
        return std::vector<QString>{box.button(QMessageBox::Cancel)->text(),
                                    dialog->messageBox.button(QMessageBox::Yes)->text()};
    };
    using Texts = std::vector<QString>;

    const struct {
        const char* stored;  // nullptr: nothing stored
        bool chinese;
    } starts[] = {{nullptr, true}, {"Chinese", true}, {"English", false}, {"Klingon", false}};
    for (const auto& start : starts) {
        SCOPED_TRACE(start.stored ? start.stored : "nothing stored");
        start_test::clearStore();
        if (start.stored)
            start_test::setStored("language", QString::fromLatin1(start.stored));
        open();
        EXPECT_EQ(shown(), start.chinese ? Texts(std::begin(chinese), std::end(chinese))
                                         : Texts(std::begin(english), std::end(english)));
        dialog.reset();
        // Comes after the last comparison and before the next start, so a Chinese catalogue cannot
        // make the English or Klingon start look Chinese.
        start_test::dropTranslators();
    }

    // The store still holds Klingon from the last start, so this dialog begins without a Qt
    // catalogue and both switches start from there.
    open();
    languageActions().at(1)->trigger();  // English
    EXPECT_EQ(shown(), Texts(std::begin(english), std::end(english)));
    languageActions().at(0)->trigger();  // Chinese
    EXPECT_EQ(shown(), Texts(std::begin(chinese), std::end(chinese)));
}

TEST_F(SelectUIForm, SkinMenu)
{
    open();
    skinActions().at(1)->trigger();
    EXPECT_EQ(dialog->skin(), QStringLiteral("darkblack"));
    // The sheet changes at once, without opening the dialog again.
    EXPECT_EQ(dialog->styleSheet(), kBlackSheet);
    EXPECT_EQ(checks(skinActions()), (QList<bool>{false, true}));

    skinActions().at(0)->trigger();
    EXPECT_EQ(dialog->skin(), QStringLiteral("lightblue"));
    EXPECT_EQ(dialog->styleSheet(), kBlueSheet);
    EXPECT_EQ(checks(skinActions()), (QList<bool>{true, false}));
}

TEST_F(SelectUIForm, LeftPressOnThePortBoxRebuildsTheList)
{
    open();
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get(), 2000));
    QComCheckBox* ports = dialog->ui->portcomboBox;
    const QString portC = makeFile(QStringLiteral("scanner2"));
    // Set after open(), so the box cannot know portC until it rebuilds its list.
    start_test::setExtraPorts({portA, portB, portC});
    // Moves the selection off entry 0, so that the return to 0 after the left press can be seen.
    ports->setCurrentText(portB);

    QTest::mousePress(ports, Qt::RightButton);
    QTest::mouseRelease(ports, Qt::RightButton);
    EXPECT_EQ(ports->currentText(), portB);
    EXPECT_FALSE(items(ports).contains(portC));

    QTest::mousePress(ports, Qt::LeftButton);
    EXPECT_EQ(items(ports), PortList::availablePorts());
    EXPECT_TRUE(items(ports).contains(portC));
    // The rebuild does not keep the earlier selection: portB is still in the list, but entry 0 is
    // current.
    EXPECT_EQ(ports->currentIndex(), 0);
    ports->hidePopup();
}

// Enter starts the probe, wherever the dialog opened its focus and on each
// choice the user makes before pressing it; only Cancel itself cancels.
TEST_F(SelectUIForm, EnterPressesOk)
{
    open();
    dialog->ui->portcomboBox->clear();  // OK then returns at once
    int okClicks = 0;
    int cancelClicks = 0;
    QObject::connect(dialog->ui->okBtn, &QPushButton::clicked, [&] { ++okClicks; });
    QObject::connect(dialog->ui->CancelBtn, &QPushButton::clicked, [&] { ++cancelClicks; });
    dialog->show();
    // Keyboard focus exists only in the active window; without it focusWidget() could return null.
    QApplication::setActiveWindow(dialog.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get(), 5000));
    // In a QDialog, Enter that the focused widget does not use clicks the default button, so the
    // boxes in the list below reach OK this way.
    EXPECT_TRUE(dialog->ui->okBtn->isDefault());
    QWidget* opened = QApplication::focusWidget();
    ASSERT_NE(opened, nullptr);
    EXPECT_NE(opened, dialog->ui->CancelBtn);

    const QList<QWidget*> focused = {opened, dialog->ui->portcomboBox, dialog->ui->modelcomboBox,
                                     dialog->ui->heartBeatcheckBox, dialog->ui->okBtn};
    for (QWidget* widget : focused) {
        SCOPED_TRACE(widget->objectName().toStdString());
        widget->setFocus();
        const int before = okClicks;
        // Sent to the widget that really holds the focus, as a typed key would be, in case
        // setFocus() passed it on or was refused.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        EXPECT_EQ(okClicks, before + 1);
        EXPECT_EQ(cancelClicks, 0);
        // OK returned early for want of a port, so the dialog is still open for the next widget.
        EXPECT_TRUE(dialog->isVisible());
    }
}

TEST_F(SelectUIForm, OkWithoutAPortDoesNothing)
{
    open();
    dialog->ui->portcomboBox->clear();
    dialog->ui->okBtn->click();
    // Rejected is also the result of a dialog that was never finished, so this only rules out
    // acceptance; the button still being enabled and the missing driver show that no probe began.
    EXPECT_EQ(dialog->result(), int(QDialog::Rejected));
    EXPECT_TRUE(dialog->ui->okBtn->isEnabled());
    EXPECT_EQ(kalmero::KalmeroDriver::instance.load(), nullptr);  // no connect was tried
}

}  // namespace
