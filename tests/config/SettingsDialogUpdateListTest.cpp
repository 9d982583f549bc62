// The firmware update list against the local update server: the versions
// the connected device is offered, the dispatch that waits for the list to
// pick one, and every way a fetch can fail handing the dialog back.
#include "DialogFixture.h"

#include "QGCFileDownload.h"
#include "UpdateServer.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QProgressBar>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QToolButton>

#include "ProcessEventsUntil.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using namespace std::chrono_literals;

const QString kLatest = QString::fromUtf8("当前固件已是最新");
const QString kNotFound = QStringLiteral("Error: File Not Found");
const QString kPlainHttpRefused = QString::fromUtf8("固件只通过 https 下载，已拒绝：%1");
const char* const kExampleList = "H01V02R13\r\nH01V02R14-T20180520\r\nH02V03R00\r\nH00V03R01\r\n";

class UpdateListDialogTest : public DialogFixture {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        server.setRoot(root.path());
        ASSERT_TRUE(server.listen());
        makeDialog(server.baseUrl() + QStringLiteral("/lidar_upgrade"));
    }

    void makeDialog(const QString& baseUrl)
    {
        storeBaseUrl(baseUrl);
        DialogFixture::makeDialog();
    }

    // The device as the main window reports it.
    void useDevice(const char* model, int major, int minorPatch, int hardware, const QString& port = QString())
    {
        Settings settings = deviceSettings(model, port);
        settings.firmwareMajor = static_cast<quint8>(major);
        settings.firmwareMinor = static_cast<quint8>(minorPatch);
        settings.hardwareVersion = static_cast<quint8>(hardware);
        dialog->globalSettingsChangedSlot(settings);
    }

    void publishList(const char* model, const QByteArray& list)
    {
        const QString folder = root.path() + QStringLiteral("/lidar_upgrade/") + QLatin1String(model);
        ASSERT_TRUE(QDir().mkpath(folder));
        QFile file(folder + QStringLiteral("/update.txt"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(list), list.size());
    }

    // Fetches the list with its button; true once the dialog is handed back.
    bool fetchList()
    {
        listButton()->click();
        return processEventsUntil([this] { return listButton()->isEnabled(); }, 5000ms);
    }

    QStringList offeredVersions()
    {
        QStringList items;
        for (int i = 0; i < versionBox()->count(); ++i)
            items << versionBox()->itemText(i);
        return items;
    }

    // Nothing runs: the dialog closes.
    bool dialogCloses()
    {
        dialog->show();
        dialog->close();
        return !dialog->isVisible();
    }

    QComboBox* versionBox() { return dialog->findChild<QComboBox*>(QStringLiteral("VersioncomboBox")); }
    QRadioButton* online() { return dialog->findChild<QRadioButton*>(QStringLiteral("onlineradioButton")); }
    QGCFileDownload* downloader() { return dialog->findChild<QGCFileDownload*>(); }

    QTemporaryDir root;
    UpdateServer server;
};

struct ListCase {
    const char* what;
    const char* model;
    int major;
    int minorPatch;
    int hardware;
    QByteArray list;
    QStringList offered;
};

TEST_F(UpdateListDialogTest, OffersExactlyTheNewerVersionsThatFit)
{
    const ListCase cases[] = {
        {"the example list on a 2.1.3 device of hardware 1", "M7", 2, 13, 1, kExampleList,
         {QStringLiteral("v2.1.4"), QStringLiteral("v3.0.0")}},
        {"hardware 0 takes the older hardware's tag too", "K3", 2, 13, 0, kExampleList,
         {QStringLiteral("v2.1.4"), QStringLiteral("v3.0.0"), QStringLiteral("v3.0.1")}},
        {"LF line ends", "M7", 2, 13, 1, "H01V02R14\nH02V03R00\n", {QStringLiteral("v2.1.4"), QStringLiteral("v3.0.0")}},
        {"nothing newer", "R5", 3, 0, 1, kExampleList, {}},
        {"an empty list", "R5", 0, 0, 0, "", {}},
    };
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.what);
        // What an earlier fetch left must go.
        versionBox()->addItem(QStringLiteral("v9.9.9"));
        dialog->findChild<QRadioButton*>(QStringLiteral("offlineradioButton"))->setChecked(true);
        prompts->messages.clear();
        server.clearRequestLog();
        useDevice(c.model, c.major, c.minorPatch, c.hardware);
        publishList(c.model, c.list);

        ASSERT_TRUE(fetchList());

        ASSERT_EQ(server.requestLog().size(), 1);
        EXPECT_EQ(server.requestLog().at(0).path, QStringLiteral("/lidar_upgrade/%1/update.txt").arg(c.model));
        EXPECT_EQ(offeredVersions(), c.offered);
        EXPECT_EQ(online()->isChecked(), !c.offered.isEmpty());
        EXPECT_EQ(prompts->messages, c.offered.isEmpty() ? QStringList({kLatest}) : QStringList());
        EXPECT_TRUE(prompts->itemRequests.isEmpty()) << "no dispatch waits: nothing to choose";
        EXPECT_TRUE(okButton()->isEnabled());
        EXPECT_TRUE(dialogCloses());
    }
}

struct FailureCase {
    const char* what;
    QString baseUrl;  // empty: the server's
    int status;    // the server's answer; 0 = the list is served, slowly
    bool cancel;   // the fetch is cancelled while it runs
    QString message;
    bool allowHttp = true;  // the settings store allows the server's plain http
};

TEST_F(UpdateListDialogTest, AFailedOrRefusedFetchHandsTheDialogBack)
{
    // The local folder and the file: address name the folder that holds the
    // list: read, they would offer a version.
    const QString folder = root.path() + QStringLiteral("/lidar_upgrade");
    const FailureCase cases[] = {
        {"not found", QString(), 404, false, QStringLiteral("Error: File Not Found")},
        {"cancelled", QString(), 0, true, QStringLiteral("Download cancelled")},
        {"refused: no valid address", QStringLiteral("http://127.0.0.1:99999/lidar_upgrade"), 0, false,
         kPlainHttpRefused.arg(QStringLiteral("http://127.0.0.1:99999/lidar_upgrade/K3/update.txt"))},
        {"refused: plain http not allowed", QString(), 0, false,
         kPlainHttpRefused.arg(server.baseUrl() + QStringLiteral("/lidar_upgrade/K3/update.txt")), false},
        {"refused: a local folder", folder, 0, false, kPlainHttpRefused.arg(folder + QStringLiteral("/K3/update.txt"))},
        {"refused: a file address", QStringLiteral("file://") + folder, 0, false,
         kPlainHttpRefused.arg(QStringLiteral("file://") + folder + QStringLiteral("/K3/update.txt"))},
    };
    publishList("K3", "H01V02R14\r\n");
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.what);
        storeBaseUrl(c.baseUrl.isEmpty() ? server.baseUrl() + QStringLiteral("/lidar_upgrade") : c.baseUrl,
                     c.allowHttp);
        DialogFixture::makeDialog();
        useDevice("K3", 0, 0, 0);
        server.clearBehaviours();
        server.clearRequestLog();
        if (c.status)
            server.respondWithStatus(QStringLiteral("/lidar_upgrade/K3/update.txt"), c.status);
        if (c.cancel)
            server.delay(QStringLiteral("/lidar_upgrade/K3/update.txt"), 3000);
        prompts->messages.clear();

        // An earlier reply of unknown size showed as busy.
        emit downloader()->downloadProgress(0, -1);
        listButton()->click();
        if (c.cancel)
            downloader()->cancel();
        ASSERT_TRUE(processEventsUntil([this] { return !prompts->messages.isEmpty(); }, 5000ms));

        EXPECT_EQ(prompts->messages, QStringList({c.message}));
        if (!c.allowHttp) {
            EXPECT_TRUE(server.requestLog().isEmpty()) << "nothing is asked of the server";
        }
        EXPECT_TRUE(listButton()->isEnabled());
        EXPECT_TRUE(okButton()->isEnabled());
        EXPECT_TRUE(versionBox()->currentText().isEmpty());
        // The bar is not left busy for good.
        EXPECT_GT(progress()->maximum(), 0);
        EXPECT_EQ(progress()->value(), 0);
        EXPECT_TRUE(dialogCloses());
    }
}

// OK for an online upgrade without a version fetches the list and lets the
// user pick; all the while the dialog stays locked, and it comes back at the
// dispatch's end, also when the list fails.
TEST_F(UpdateListDialogTest, ADispatchWaitingForTheListStaysLockedUntilItEnds)
{
    struct Case {
        const char* what;
        int status;
        int choice;
        QString version;  // what the box shows afterwards
        QStringList messages;
        int lockedChecks;
    };
    // The server has the list and no images: a picked version's download
    // fails; a cancelled choice queues nothing to download. No image comes,
    // so no upgrade warns about the power.
    const Case cases[] = {
        {"the user picks the second version", 0, 1, QStringLiteral("v3.0.0"), {kNotFound}, 2},
        {"the user cancels: the first one stands", 0, -1, QStringLiteral("v2.1.4"), {}, 1},
        {"the list fails", 404, -1, QString(), {kNotFound}, 1},
    };
    ASSERT_NO_FATAL_FAILURE(startEmulator());
    publishList("K3", kExampleList);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        makeDialog(server.baseUrl() + QStringLiteral("/lidar_upgrade"));
        useDevice("K3", 2, 13, 1, QString::fromStdString(emu->portPath()));
        online()->setChecked(true);
        server.clearBehaviours();
        server.clearRequestLog();
        if (c.status)
            server.respondWithStatus(QStringLiteral("/lidar_upgrade/K3/update.txt"), c.status);
        server.clearRequestLog();
        prompts->messages.clear();
        prompts->itemRequests.clear();
        prompts->itemChoice = c.choice;
        int lockedChecks = 0;
        auto expectLocked = [&] {
            ++lockedChecks;
            EXPECT_FALSE(okButton()->isEnabled());
            EXPECT_FALSE(dialog->close());
            listButton()->click();
            QMetaObject::invokeMethod(dialog.get(), "on_updatefirmwaretoolButton_clicked", Qt::DirectConnection);
            int listFetches = 0;
            for (const UpdateServer::Request& request : server.requestLog())
                listFetches += request.path.endsWith(QLatin1String("/update.txt")) ? 1 : 0;
            EXPECT_EQ(listFetches, 1) << "a second list fetch started";
        };
        prompts->onChooseItem = [&](const QStringList&) { expectLocked(); };
        prompts->onMessage = [&](const QString&) { expectLocked(); };
        dialog->show();

        okButton()->click();

        EXPECT_EQ(lockedChecks, c.lockedChecks);
        EXPECT_EQ(prompts->messages, c.messages);
        EXPECT_EQ(versionBox()->currentText(), c.version);
        if (!c.status) {
            EXPECT_EQ(prompts->itemRequests, QList<QStringList>({{QStringLiteral("v2.1.4"), QStringLiteral("v3.0.0")}}));
        }
        prompts->onChooseItem = nullptr;
        prompts->onMessage = nullptr;
        EXPECT_TRUE(okButton()->isEnabled());
        EXPECT_TRUE(listButton()->isEnabled());
        dialog->close();
        EXPECT_FALSE(dialog->isVisible());
    }
}

}  // namespace
