// The main window's reactions that need no stream: the worker's status
// reports, the device report from the start dialog or the worker, the
// preferences, the actions this version does not offer yet and the driver
// bindings.
#include "KalmeroDriver.h"
#include "Plot.h"
#include "PreferenceStore.h"
#include "SampleRateDialog.h"
#include "SelectUI.h"
#include "WindowFixture.h"
#include "ui_SampleRateDialog.h"
#include "ui_SelectUI.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QScreen>
#include <QToolBar>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFile>
#include <QSettings>
#include <QTranslator>

#include <cmath>

namespace {

using kalmero::KalmeroDriver;

using MainWindowStatus = WindowFixture;

TEST_F(MainWindowStatus, StatusReportsUpdateTheWindowAndShowOnlyFailuresOnce)
{
    handOver();
    const struct {
        bool connected;
        const char* message;
        bool waiting;
        const char* box;  // expected message box, or nullptr
        const char* titleWord;
        bool saveEnabled;
        int replacements;  // driver objects replaced so far
    } steps[] = {
        {true, "开启雷达成功", false, nullptr, "[工作]", true, 0},
        {false, "已断开", true, nullptr, "[待机]", false, 0},
        {false, "连接雷达失败", false, "连接雷达失败", "[待机]", false, 0},
        {false, "开启雷达失败", false, "开启雷达失败", "[待机]", false, 0},
        {false, "连接雷达失败：端口 /dev/ttyS9 被其他程序占用", false, "连接雷达失败：端口 /dev/ttyS9 被其他程序占用",
         "[待机]", false, 0},
        {false, "连接雷达失败：/tmp 不是串口", false, "连接雷达失败：/tmp 不是串口", "[待机]", false, 0},
        {false, "端口异常， 请检查雷达连接", false, "端口异常， 请检查雷达连接", "[待机]", false, 1},
        // A second port error replaces the object again but stays silent, and
        // so does a failure after it, until the next connection.
        {false, "端口异常， 请检查雷达连接", false, nullptr, "[待机]", false, 2},
        {false, "连接雷达失败", false, nullptr, "[待机]", false, 2},
        {false, "已断开", true, nullptr, "[待机]", false, 2},
        {true, "开启雷达成功", false, nullptr, "[工作]", true, 2},
        {false, "", false, nullptr, "[待机]", false, 2},
        {false, "端口异常， 请检查雷达连接", false, "端口异常， 请检查雷达连接", "[待机]", false, 3},
    };
    int expectedBoxes = 0;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.message);
        window->dataConnectionStatusSlot(step.connected, QString::fromUtf8(step.message), step.waiting);
        if (step.box) {
            ++expectedBoxes;
            ASSERT_EQ(boxes.size(), expectedBoxes);
            EXPECT_EQ(boxes.back(), QString::fromUtf8(step.box));
        }
        EXPECT_EQ(boxes.size(), expectedBoxes);
        EXPECT_EQ(window->isConnected(), step.connected);
        EXPECT_TRUE(window->windowTitle().contains(QString::fromUtf8(step.titleWord)))
            << window->windowTitle().toStdString();
        EXPECT_EQ(action("actionSave")->isEnabled(), step.saveEnabled);
        EXPECT_EQ(action("actionconnnect")->isChecked(), step.connected);
        ASSERT_TRUE(waitUntil([&] { return window->driverReplacements() == step.replacements; }));
    }
    KalmeroDriver* driver = KalmeroDriver::instance.load();
    ASSERT_NE(driver, nullptr);
    EXPECT_EQ(driver->eventSignal.receiverCount(), 1u);
}

TEST_F(MainWindowStatus, DeviceReportSetsOriginRateLabelAndAKnownFrequency)
{
    handOver();
    const struct {
        const char* model;
        int rate;
        double frequency;
        double origin;
        const char* rateLabel;
        const char* frequencyLabel;  // nullptr: unchanged
    } cases[] = {
        {"M7", 1, 11.3, 3 * M_PI / 2, "8K", "11.3Hz"},
        {"M7L", 2, 0.0, 3 * M_PI / 2, "9K", nullptr},
        {"R5Vex", 1, 4.9, M_PI / 2, "6K", nullptr},
        {"K3", 2, 7.0, M_PI / 2, "5K", "7.0Hz"},
        {"N6", 1, 0.0, M_PI / 2, "4K", nullptr},
    };
    QString lastFrequency = window->frequencyText();
    int lastSlider = window->findChild<SampleRateDialog*>()->ui->horizontalSlider->value();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        const QString info = QStringLiteral("     [待机] 型号: %1").arg(QString::fromLatin1(c.model));
        window->DeviceStatusInfo(QString::fromLatin1(c.model), info, c.rate, c.frequency);
        EXPECT_EQ(window->windowTitle(), info);
        EXPECT_NEAR(window->plot()->azimuthOrigin(), c.origin, 1e-12);
        EXPECT_EQ(window->rateText(), QString::fromLatin1(c.rateLabel));
        EXPECT_EQ(plotRateLabel(), QString::fromLatin1(c.rateLabel));
        auto* dialog = window->findChild<SampleRateDialog*>();
        if (c.frequencyLabel) {
            lastFrequency = QString::fromLatin1(c.frequencyLabel);
            lastSlider = static_cast<int>(c.frequency * 10);
            EXPECT_EQ(dialog->ui->lineEdit->text(), QString::number(c.frequency, 'f', 1));
        }
        EXPECT_EQ(window->frequencyText(), lastFrequency);
        EXPECT_EQ(dialog->ui->horizontalSlider->value(), lastSlider);
    }
}

node_info nodeAt(uint16_t angleField, uint16_t distanceField, uint64_t stamp)
{
    node_info node{};
    node.quality = 41;
    node.angle = angleField;
    node.distance = distanceField;
    node.stamp = stamp;
    return node;
}

// The frequency label the window shows, from the first stamps of the
// revolutions it is handed (nanoseconds).
TEST_F(MainWindowStatus, FrequencyLabelFollowsTheRevolutionStamps)
{
    handOver();
    const struct {
        uint64_t stamp;
        const char* label;
    } steps[] = {
        {1000000000, "0.0Hz"},   // the first revolution gives no estimate
        {1100000000, "10.0Hz"},  // 100 ms
        {1170000000, "10.0Hz"},  // 70 ms: 14.3 Hz is not believed
        {0, "10.0Hz"},           // no stamp, no estimate
        {1250000000, "10.0Hz"},  // measured against the stamp 0: none
        {1375000000, "9.0Hz"},   // 125 ms: 8 Hz joins 10 Hz
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.stamp);
        QVector<node_info> revolution{nodeAt(0x2D01, 4000, step.stamp), nodeAt(0x5A01, 4000, step.stamp + 1)};
        window->scanDataSlot(revolution);
        EXPECT_EQ(window->frequencyText(), QString::fromLatin1(step.label));
    }
    // Nothing with too many points is looked at.
    QVector<node_info> huge(10001, nodeAt(0x2D01, 4000, 1475000000));
    window->scanDataSlot(huge);
    EXPECT_EQ(window->frequencyText(), QStringLiteral("9.0Hz"));
    EXPECT_EQ(plotPoints().size(), 2);
}

// A counter-clockwise motor mirrors what the plot shows; the saved file keeps
// the device's own angles.
TEST_F(MainWindowStatus, CounterClockwiseMotorMirrorsThePlotButNotTheFile)
{
    handOver();
    window->motorDir(false);
    saveAnswer = dir.filePath(QStringLiteral("mirrored.txt"));
    window->dataConnectionStatusSlot(true, QStringLiteral("开启雷达成功"), false);
    action("actionSave")->trigger();
    QVector<node_info> revolution{nodeAt(0x0001, 400, 5), nodeAt(0x2D01, 4000, 5)};
    window->scanDataSlot(revolution);
    const QVector<QPointF> points = plotPoints();
    ASSERT_EQ(points.size(), 2);
    EXPECT_NEAR(points[0].x(), 2 * M_PI, 1e-12);
    EXPECT_NEAR(points[1].x(), 3 * M_PI / 2, 1e-12);
    EXPECT_DOUBLE_EQ(points[1].y(), 1000.0);
    QFile saved(saveAnswer);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), QByteArray("angle:0   ,   distance:100\nangle:90   ,   distance:1000\n"));
}

// In English the worker's reports carry translated words; the window must
// still recognise a port error and switch the title between the states.
TEST_F(MainWindowStatus, EnglishReportsAreRecognised)
{
    QTranslator* english = new QTranslator(QCoreApplication::instance());
    ASSERT_TRUE(english->load(QStringLiteral(":/english.qm")));
    QCoreApplication::installTranslator(english);
    handOver();
    window->DeviceStatusInfo(QStringLiteral("M7"), QStringLiteral("     [Standby] Model: M7"), 0, 0);

    const QString busy = QStringLiteral("Failed to connect lidar: the port COM3 is in use by another program");
    window->dataConnectionStatusSlot(false, busy, false);
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0], busy);
    boxes.clear();

    window->dataConnectionStatusSlot(true, QStringLiteral("Open the lidar successfully"), false);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("     [Working] Model: M7"));
    EXPECT_EQ(action("actionconnnect")->text(), QStringLiteral("Disconnect"));
    window->dataConnectionStatusSlot(
        false, QStringLiteral("The port is abnormal, please check the lidar connection"), false);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("     [Standby] Model: M7"));
    ASSERT_EQ(boxes.size(), 1);
    ASSERT_TRUE(waitUntil([&] { return window->driverReplacements() == 1; }));
    window->dataConnectionStatusSlot(false, QStringLiteral("Failed to connect lidar"), false);
    EXPECT_EQ(boxes.size(), 1);  // silent after the port error
    window->dataConnectionStatusSlot(true, QStringLiteral("Open the lidar successfully"), false);
    window->dataConnectionStatusSlot(false, QStringLiteral("Failed to open lidar"), false);
    ASSERT_EQ(boxes.size(), 2);
    EXPECT_EQ(boxes.back(), QStringLiteral("Failed to open lidar"));

    boxes.clear();
    action("actionhelp")->trigger();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].endsWith(QStringLiteral("<br>SDK Version: 1.3.0<br> Model: M7"))) << boxes[0].toStdString();
}

// The start dialog loads Chinese, the program's first language: the about
// box's English source lines read Chinese too.
TEST_F(MainWindowStatus, TheAboutBoxReadsChineseInChinese)
{
    ASSERT_EQ(select->language(), QStringLiteral("Chinese"));
    handOver();
    action("actionhelp")->trigger();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].startsWith(QString::fromUtf8("软件版本: "))) << boxes[0].toStdString();
    EXPECT_TRUE(boxes[0].endsWith(QString::fromUtf8("<br>SDK 版本: 1.3.0<br> 型号: M7"))) << boxes[0].toStdString();
}

TEST_F(MainWindowStatus, RotationActionsOfferOnlyTheOtherDirection)
{
    handOver(QStringLiteral("N6"));
    EXPECT_FALSE(action("actionrotate_left")->isEnabled());
    EXPECT_FALSE(action("actionrotate_right")->isEnabled());
    window->motorDir(true);
    EXPECT_TRUE(action("actionrotate_left")->isEnabled());
    EXPECT_FALSE(action("actionrotate_right")->isEnabled());
    window->motorDir(false);
    EXPECT_FALSE(action("actionrotate_left")->isEnabled());
    EXPECT_TRUE(action("actionrotate_right")->isEnabled());
}

TEST_F(MainWindowStatus, FrequencyActionsAreOffForModelsWithoutThem)
{
    for (const char* model : {"K3", "J9", "M7"}) {
        SCOPED_TRACE(model);
        for (const char* name : {"actionAdd", "actionDis", "actionExchange"})
            action(name)->setEnabled(true);
        select->setModelName(QString::fromLatin1(model));
        window->initFromSelect(select);
        const bool offered = QString::fromLatin1(model) == QLatin1String("M7");
        for (const char* name : {"actionAdd", "actionDis", "actionExchange"})
            EXPECT_EQ(action(name)->isEnabled(), offered) << name;
    }
}

TEST_F(MainWindowStatus, PreferencesAreStoredAtHandOverAndAtClose)
{
    handOver();
    PreferenceStore::Choices stored = PreferenceStore::read();
    EXPECT_EQ(stored.port, linkPath);
    EXPECT_EQ(stored.index, select->ui->modelcomboBox->currentIndex());
    EXPECT_EQ(stored.language, select->language());
    EXPECT_EQ(stored.skin, select->skin());

    int disconnects = 0;
    QObject::connect(window, &MainWindow::connectDataConnectionSignal, window,
                     [&](Settings, bool connect) { disconnects += connect ? 0 : 1; });
    select->ui->heartBeatcheckBox->setChecked(true);
    select->ui->modelcomboBox->setCurrentIndex(0);
    window->close();
    EXPECT_EQ(disconnects, 1);
    QSettings store(QString::fromLatin1(PreferenceStore::kOrganisation),
                    QString::fromLatin1(PreferenceStore::kApplication));
    EXPECT_EQ(store.value(QStringLiteral("index")).toInt(), 0);
    EXPECT_TRUE(store.value(QStringLiteral("heartbeat")).toBool());
}

// A right click on the tool bar or on the frequency label in it offers no
// menu: its one entry was blank and hid the tool bar for good.
TEST_F(MainWindowStatus, RightClickOnTheToolBarOffersNoWayToHideIt)
{
    handOver();
    auto* toolBar = window->findChild<QToolBar*>(QStringLiteral("mainToolBar"));
    ASSERT_NE(toolBar, nullptr);
    ASSERT_TRUE(waitUntil([&] { return toolBar->isVisible(); }));
    QWidget* frequency = nullptr;
    for (QLabel* label : toolBar->findChildren<QLabel*>()) {
        if (label->text().endsWith(QStringLiteral("Hz")))
            frequency = label;
    }
    ASSERT_NE(frequency, nullptr);

    for (QWidget* target : {static_cast<QWidget*>(toolBar), frequency}) {
        SCOPED_TRACE(target->metaObject()->className());
        const QPoint at = target->rect().center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, target->mapToGlobal(at));
        QApplication::sendEvent(target, &event);
        QWidget* popup = QApplication::activePopupWidget();
        if (popup)
            popup->close();
        EXPECT_EQ(popup, nullptr);
    }
    EXPECT_FALSE(toolBar->toggleViewAction()->isVisible());
    EXPECT_TRUE(toolBar->isVisible());
}

// The window listens to every driver object the program puts in place: the
// one main made, one made by a start dialog that gave up and was retried,
// and one it makes itself before connecting.
TEST_F(MainWindowStatus, HandlersFollowTheCurrentDriverObject)
{
    KalmeroDriver* first = KalmeroDriver::instance.load();
    EXPECT_EQ(first->eventSignal.receiverCount(), 1u);
    EXPECT_EQ(first->progressSignal.receiverCount(), 1u);

    delete KalmeroDriver::instance.exchange(nullptr);
    handOver();
    ASSERT_TRUE(window->openPort());
    KalmeroDriver* second = KalmeroDriver::instance.load();
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(second->isConnected);
    EXPECT_EQ(second->eventSignal.receiverCount(), 1u);
    EXPECT_EQ(second->progressSignal.receiverCount(), 1u);

    // A progress callback processes the GUI's events; inside it the window
    // drives nothing itself.
    bool portOpenedInside = true;
    QMetaObject::invokeMethod(window, [&] { portOpenedInside = window->openPort(); }, Qt::QueuedConnection);
    second->progressSignal.fire(3);
    EXPECT_FALSE(portOpenedInside);
}

}  // namespace

// The form is 1245 x 804; the offscreen screen is 800 x 600 and maximises
// nothing, as a desktop without a window manager: the window, frame and
// all, still lies on the screen and keeps its whole tool bar reachable.
TEST_F(MainWindowStatus, TheWindowOpensWithinTheScreensAvailableArea)
{
    handOver();
    const QRect area = window->screen()->availableGeometry();
    ASSERT_LT(area.height(), 804) << "the test needs a screen smaller than the form";
    EXPECT_TRUE(area.contains(window->frameGeometry()))
        << window->frameGeometry().width() << "x" << window->frameGeometry().height() << " in " << area.width()
        << "x" << area.height();
    waitUntil([] { return false; }, 50);  // the second look, once shown
    EXPECT_TRUE(area.contains(window->frameGeometry()));
    EXPECT_TRUE(area.contains(window->normalGeometry())) << "restoring it keeps it on the screen too";
}
