// The Jira upload sheet with its progress sheet, driven as a user would on a document window,
// against the loopback Jira server.
#include "tests/jira/JiraTestFixture.h"

#include "jira/JA/JAHeadViewController/JAHeadViewController.h"
#include "jira/JA/JALoginWindow/JALoginWindow.h"
#include "jira/JA/JAUploadBodyViewController/JAUploadBodyViewController.h"
#include "jira/JA/JAUploadingWindow/JAUploadingWindow.h"
#include "jira/JA/VNJiraUpload/VNJiraUpload.h"
#include "platform/BackgroundPool.h"
#include "platform/FilePanels.h"
#include "platform/Log.h"
#include "platform/PrivateTemp.h"
#include "tests/support/TestSupport.h"

#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QThreadPool>
#include <QTimer>
#include <QUuid>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace tressok;
using zk::test::JiraServer;
using zk::test::JiraTest;
using zk::test::fileBytes;
using zk::test::typeInto;

namespace {

// Writes the chunks into the FIFO, one every 250 ms once a reader has opened it, then closes it.
// No reader yet gives ENXIO; the writer gives up after a while, so a failing test never hangs.
std::thread feedSlowly(const QString &fifo, const QByteArray &chunk, int chunks, std::atomic<bool> *written)
{
    return std::thread([fifo, chunk, chunks, written] {
        int fd = -1;
        for (int i = 0; i < 1000 && fd < 0; ++i) {
            fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
            if (fd < 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (fd < 0)
            return;
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        for (int i = 0; i < chunks; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            for (qsizetype done = 0; done < chunk.size();) {
                const ssize_t n = ::write(fd, chunk.constData() + done, static_cast<size_t>(chunk.size() - done));
                if (n <= 0)
                    break;
                done += n;
            }
        }
        ::close(fd);
        *written = true;
    });
}

class VNJiraUploadTest : public JiraTest {
protected:
    void SetUp() override
    {
        JiraTest::SetUp();
        document.setWindowTitle(QStringLiteral("Document"));
        document.setGeometry(100, 100, 900, 600);
        document.show();
        // A package in a work folder of its own, as the export leaves it.
        workFolder = zk::platform::privateFolder(QStringLiteral("com.zakrel.tests.jira")).path + QLatin1Char('/') +
                     QUuid::createUuid().toString(QUuid::WithoutBraces);
        ASSERT_TRUE(QDir().mkpath(workFolder));
        packagePath = workFolder + QStringLiteral("/Landing Page.vornic");
        packageBytes = QByteArray("PK\x03\x04 project ").repeated(30000);
        QFile package(packagePath);
        ASSERT_TRUE(package.open(QIODevice::WriteOnly));
        package.write(packageBytes);
        server.addIssue(QStringLiteral("PROJ-7"));
    }
    void TearDown() override
    {
        zk::platform::backgroundPool().waitForDone();
        QDir(workFolder).removeRecursively();
        JiraTest::TearDown();
    }

    // A sheet on the document window, with its signed-in page on show.
    std::shared_ptr<VNJiraUpload> signedInSheet()
    {
        settings().setValue(kClearCache, true);
        logIn();
        auto sheet = VNJiraUpload::initWithName(QStringLiteral("Landing Page.vornic"), packagePath, client.get());
        sheet->beginSheet(&document);
        EXPECT_TRUE(waitFor([&] { return sheet->downloadViewContainer->isVisible(); }));
        return sheet;
    }

    // Types the key, presses Upload and waits for the progress sheet to end its attempt.
    JAUploadingWindow *upload(VNJiraUpload &sheet, const QString &key)
    {
        JAUploadBodyViewController *body = sheet.bodyViewController;
        typeInto(body->taskTextField, key);
        QTest::mouseClick(body->uploadFileButton, Qt::LeftButton);
        JAUploadingWindow *progress = body->jaUploadingWindow;
        EXPECT_TRUE(progress->isVisible());
        EXPECT_TRUE(body->shadow->isVisible());
        EXPECT_FALSE(body->taskTextField->isEnabled());
        EXPECT_TRUE(waitFor([&] {
            return progress->sizeLabel->text() == QLatin1String("DONE") || progress->errorView->isVisible();
        })) << key.toStdString();
        return progress;
    }

    static void endProgressSheet(JAUploadBodyViewController *body)
    {
        QTest::mouseClick(body->jaUploadingWindow->cancelButton, Qt::LeftButton);
        EXPECT_FALSE(body->jaUploadingWindow->isVisible());
        EXPECT_FALSE(body->shadow->isVisible());
        EXPECT_TRUE(body->taskTextField->isEnabled());
    }

    QWidget document;
    QString workFolder;
    QString packagePath;
    QByteArray packageBytes;
    zk::platform::ScopedLogCapture log;
};

TEST_F(VNJiraUploadTest, TheFirstSheetEverLogsTheSessionOutOnce)
{
    logIn();
    auto first = VNJiraUpload::initWithName(QStringLiteral("P.vornic"), packagePath, client.get());
    EXPECT_TRUE(settings().boolValue(kClearCache));
    EXPECT_EQ(client->delegate(), first);
    first->beginSheet(&document);
    ASSERT_TRUE(waitFor([&] { return first->loginViewContainer->isVisible(); }));
    // The session check fails at once (the log-out forgot the server); the server hears the log-out.
    ASSERT_TRUE(waitFor([&] { return server.sessionCount() == 0; }));
    const auto sessionRequests = server.requestsTo(QStringLiteral("/rest/auth/1/session"));
    ASSERT_EQ(sessionRequests.size(), 1);
    EXPECT_EQ(sessionRequests.first().method, QByteArray("DELETE"));
    EXPECT_EQ(first->window()->windowModality(), Qt::WindowModal);
    EXPECT_EQ(first->window()->parentWidget(), &document);

    // The form's Cancel ends the whole sheet, back to the document window.
    QTest::mouseClick(first->jaLoginWindow->cancelButton, Qt::LeftButton);
    EXPECT_FALSE(first->window()->isVisible());
    EXPECT_TRUE(QFile::exists(packagePath));

    logIn();
    auto second = VNJiraUpload::initWithName(QStringLiteral("P.vornic"), packagePath, client.get());
    second->beginSheet(&document);
    ASSERT_TRUE(waitFor([&] { return second->downloadViewContainer->isVisible(); }));
    for (const auto &request : server.requestsTo(QStringLiteral("/rest/auth/1/session")))
        EXPECT_NE(request.method, QByteArray("DELETE")) << "later sheets keep the session";
    EXPECT_EQ(server.sessionCount(), 1);
}

TEST_F(VNJiraUploadTest, AnUploadAttachesThePackageAndRemovesItsWorkFolder)
{
    auto sheet = signedInSheet();
    JAUploadBodyViewController *body = sheet->bodyViewController;
    EXPECT_EQ(body->pathLabel->text(), QStringLiteral("Landing Page.vornic"));
    ASSERT_TRUE(waitFor([&] { return sheet->headViewController->nameLabel->text() == QLatin1String("alice"); }));
    ASSERT_TRUE(waitFor([&] { return sheet->window()->size() == sheet->downloadViewContainer->size(); }));
    sheet->window()->grab().save(zk::test::artefactsDir() + QStringLiteral("/jira-upload-sheet.png"));

    // No key: the button does nothing. An attempt would show its progress sheet within the click,
    // before anything is sent, so nothing to wait for.
    QTest::mouseClick(body->uploadFileButton, Qt::LeftButton);
    EXPECT_FALSE(body->jaUploadingWindow->isVisible());
    EXPECT_TRUE(server.requestsTo(QStringLiteral("/attachments")).isEmpty());

    server.setContentPacing(0, 0);
    JAUploadingWindow *progress = upload(*sheet, QStringLiteral("PROJ-7"));
    EXPECT_EQ(progress->sizeLabel->text(), QStringLiteral("DONE"));
    EXPECT_TRUE(progress->uploadingView->isVisible());
    EXPECT_GE(progress->uploadingProgressBar->value(), 1);
    EXPECT_EQ(progress->cancelButton->text(), QStringLiteral("Close"));
    progress->grab().save(zk::test::artefactsDir() + QStringLiteral("/jira-upload-done.png"));

    const auto attached = server.attachments(QStringLiteral("PROJ-7"));
    ASSERT_EQ(attached.size(), 1);
    EXPECT_EQ(attached[0].filename, QStringLiteral("Landing Page.vornic"));
    EXPECT_TRUE(attached[0].content == packageBytes);
    EXPECT_TRUE(waitFor([&] { return !QDir(workFolder).exists(); })) << "the work folder goes after the upload";
    EXPECT_TRUE(QDir(zk::platform::privateFolder(QStringLiteral("com.zakrel.tests.jira")).path).exists());
    EXPECT_EQ(log.count(QStringLiteral("before delete src -> p1 = ") + packagePath), 1);
    EXPECT_GE(log.count(QStringLiteral("updateCallBack ")), 1);
    endProgressSheet(body);
    EXPECT_TRUE(sheet->window()->isVisible());
}

TEST_F(VNJiraUploadTest, AFailedOrCancelledUploadKeepsThePackageForAnotherTry)
{
    auto sheet = signedInSheet();
    JAUploadBodyViewController *body = sheet->bodyViewController;

    JAUploadingWindow *progress = upload(*sheet, QStringLiteral("NOPE-1"));
    EXPECT_TRUE(progress->errorView->isVisible());
    EXPECT_EQ(progress->errortitle->text(), QStringLiteral("Error"));
    EXPECT_TRUE(progress->errorMessage->text().contains(QStringLiteral("Issue Does Not Exist")))
        << progress->errorMessage->text().toStdString();
    progress->grab().save(zk::test::artefactsDir() + QStringLiteral("/jira-upload-error.png"));
    EXPECT_TRUE(QFile::exists(packagePath));
    endProgressSheet(body);

    // Cancelled while the server holds the request; the attempt's end (its console line) comes
    // before the package would go.
    server.clearRequests();
    server.stallNext(QStringLiteral("/attachments"));
    typeInto(body->taskTextField, QStringLiteral("PROJ-7"));
    QTest::mouseClick(body->uploadFileButton, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return !server.requestsTo(QStringLiteral("/attachments")).isEmpty(); }));
    const int ended = log.count(QStringLiteral("before delete src"));
    endProgressSheet(body);
    ASSERT_TRUE(waitFor([&] { return log.count(QStringLiteral("before delete src")) == ended + 1; }));
    EXPECT_TRUE(QFile::exists(packagePath));

    progress = upload(*sheet, QStringLiteral("PROJ-7"));
    EXPECT_EQ(progress->sizeLabel->text(), QStringLiteral("DONE"));
    EXPECT_TRUE(waitFor([&] { return !QFile::exists(packagePath); }));
    EXPECT_EQ(server.attachments(QStringLiteral("PROJ-7")).size(), 1);
}

TEST_F(VNJiraUploadTest, AnotherFileIsSentUnderItsOwnNameAndStays)
{
    auto panels = std::make_shared<zk::platform::ScriptedFilePanelAnswerer>();
    zk::platform::ScopedFilePanelAnswerer scope(panels);
    const QString other = path(QStringLiteral("notes"));
    QFile file(other);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("other file");
    file.close();

    auto sheet = signedInSheet();
    JAUploadBodyViewController *body = sheet->bodyViewController;
    panels->answerWithPath(other);
    QTest::mouseClick(body->openFileButton, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return body->pathLabel->text() == QLatin1String("notes"); }));
    ASSERT_EQ(panels->openRequests.size(), 1);
    EXPECT_TRUE(panels->openRequests[0].allowedFileTypes.isEmpty());
    EXPECT_FALSE(panels->openRequests[0].canChooseDirectories);

    JAUploadingWindow *progress = upload(*sheet, QStringLiteral("PROJ-7"));
    EXPECT_EQ(progress->sizeLabel->text(), QStringLiteral("DONE"));
    const auto attached = server.attachments(QStringLiteral("PROJ-7"));
    ASSERT_EQ(attached.size(), 1);
    EXPECT_EQ(attached[0].filename, QStringLiteral("notes")) << "no extension is added";
    EXPECT_TRUE(QFile::exists(other));
    EXPECT_TRUE(QFile::exists(packagePath));
}

// The loader's window (here a stand-in) can go while the sheet on it still waits for its session
// answer; the sheet's window goes with it, and the answer, which reaches the controller through
// the client's delegate slot, must find nothing to show.
TEST_F(VNJiraUploadTest, TheWindowUnderTheSheetGoesWhileTheSessionIsChecked)
{
    settings().setValue(kClearCache, true);
    logIn();
    const auto sessionBefore = client->jaSession();
    auto loaderWindow = std::make_unique<QWidget>();
    loaderWindow->show();
    auto sheet = VNJiraUpload::initWithName(QStringLiteral("P.vornic"), packagePath, client.get());
    sheet->beginSheet(loaderWindow.get());
    QPointer<QDialog> sheetWindow = sheet->window();
    std::weak_ptr<VNJiraUpload> controller = sheet;
    sheet.reset(); // the loader keeps nothing once the sheet has begun

    loaderWindow.reset(); // before the session check could be answered
    EXPECT_TRUE(sheetWindow.isNull());
    ASSERT_FALSE(controller.expired()) << "the client's slot still holds the controller";
    ASSERT_TRUE(waitFor([&] { return client->jaSession() && client->jaSession() != sessionBefore; }))
        << "the session answer arrived";
    EXPECT_EQ(controller.lock()->window(), nullptr);
    // A later answer (a log-out here, whose callback follows the invalid-session message) finds the
    // window gone as well.
    bool loggedOut = false;
    client->logout([&](const JAErrorOpt &) { loggedOut = true; });
    EXPECT_TRUE(waitFor([&] { return loggedOut; }));
}

// The package is read off the thread that runs the windows. A FIFO stands in for a large package
// on a slow disk: its bytes come over about 1.5 s, and while they do the windows keep answering.
TEST_F(VNJiraUploadTest, ThePackageIsReadWhileTheWindowsKeepAnswering)
{
    const QString fifo = path(QStringLiteral("slow package"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QByteArray chunk = QByteArray("slow package bytes ").repeated(20000);
    constexpr int kChunks = 6;
    std::atomic<bool> written{false};
    std::thread writer = feedSlowly(fifo, chunk, kChunks, &written);

    auto sheet = signedInSheet();
    sheet->bodyViewController->setNewPathFile(fifo, QStringLiteral("Slow.vornic"));
    // The longest time the main thread went without running its timer, while the upload ran.
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longestGap = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longestGap = std::max(longestGap, now - last);
        last = now;
    });
    clock.start();
    ticker.start(10);
    JAUploadingWindow *progress = upload(*sheet, QStringLiteral("PROJ-7"));
    ticker.stop();
    writer.join();
    ASSERT_TRUE(written);
    EXPECT_EQ(progress->sizeLabel->text(), QStringLiteral("DONE"));
    const auto attached = server.attachments(QStringLiteral("PROJ-7"));
    ASSERT_EQ(attached.size(), 1);
    EXPECT_EQ(attached[0].content.size(), chunk.size() * kChunks);
    // Reading on the main thread would stop it for the whole 1.5 s; the bound leaves room for a
    // busy machine.
    EXPECT_LT(longestGap, 750) << "the main thread stood still while the package was read";
}

// Qt's global pool is Qt's: its raster engine hands fills to it and waits. On a one-core machine
// it has one thread, and a package read there would hold up every large fill until it was read.
TEST_F(VNJiraUploadTest, ThePackageIsReadOnNoThreadOfQtsGlobalPool)
{
    const QString fifo = path(QStringLiteral("slow package"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    std::atomic<bool> written{false};
    std::thread writer = feedSlowly(fifo, QByteArray("slow package bytes ").repeated(1000), 6, &written);
    const int threads = QThreadPool::globalInstance()->maxThreadCount();
    QThreadPool::globalInstance()->setMaxThreadCount(1);
    const auto restore = qScopeGuard([threads] { QThreadPool::globalInstance()->setMaxThreadCount(threads); });

    auto sheet = signedInSheet();
    JAUploadBodyViewController *body = sheet->bodyViewController;
    body->setNewPathFile(fifo, QStringLiteral("Slow.vornic"));
    typeInto(body->taskTextField, QStringLiteral("PROJ-7"));
    QTest::mouseClick(body->uploadFileButton, Qt::LeftButton);
    // The read has begun and has 1.5 s to go; work given to Qt's pool now runs at once.
    std::atomic<bool> ran{false};
    QThreadPool::globalInstance()->start([&ran] { ran = true; });
    EXPECT_TRUE(waitFor([&] { return ran.load(); }, 750)) << "Qt's global pool waited for the package to be read";
    EXPECT_FALSE(written);
    EXPECT_TRUE(waitFor([&] { return body->jaUploadingWindow->sizeLabel->text() == QLatin1String("DONE"); }));
    writer.join();
    QThreadPool::globalInstance()->waitForDone();
}

// Cancelled while the package is still being read: nothing is sent, and the attempt ends as a
// cancelled one with the package kept.
TEST_F(VNJiraUploadTest, ACancelWhileThePackageIsReadSendsNothing)
{
    const QString fifo = path(QStringLiteral("slow package"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    std::atomic<bool> written{false};
    std::thread writer = feedSlowly(fifo, QByteArray("bytes ").repeated(1000), 2, &written);

    auto sheet = signedInSheet();
    JAUploadBodyViewController *body = sheet->bodyViewController;
    body->setNewPathFile(fifo, QStringLiteral("Slow.vornic"));
    server.clearRequests();
    const int ended = log.count(QStringLiteral("before delete src"));
    typeInto(body->taskTextField, QStringLiteral("PROJ-7"));
    QTest::mouseClick(body->uploadFileButton, Qt::LeftButton);
    endProgressSheet(body); // the first bytes are 250 ms away
    ASSERT_TRUE(waitFor([&] { return log.count(QStringLiteral("before delete src")) == ended + 1; }));
    writer.join();
    EXPECT_TRUE(written);
    EXPECT_TRUE(server.requestsTo(QStringLiteral("/attachments")).isEmpty());
    EXPECT_TRUE(server.attachments(QStringLiteral("PROJ-7")).isEmpty());
    EXPECT_TRUE(QFile::exists(packagePath));
}

TEST(JAUploadBody, ProgressTexts)
{
    JAController client;
    JAUploadBodyViewController body(&client);
    const struct {
        qint64 sent;
        qint64 expected;
        int bar;
        const char *text;
    } reports[] = {
        {524288, 1048576, 50, " 0.5 / 1.00 mb"},
        {0, 1048576, 1, " 0.0 / 1.00 mb"},   // nothing sent yet still shows a running bar
        {4096, 0, 1, " 0.0 / 0.00 mb"},      // no total known
        {3145728, 1048576, 100, " 3.0 / 1.00 mb"},
    };
    for (const auto &r : reports) {
        body.uploadProgress(r.sent, r.expected);
        EXPECT_EQ(body.jaUploadingWindow->uploadingProgressBar->value(), r.bar) << r.sent << "/" << r.expected;
        EXPECT_EQ(body.jaUploadingWindow->sizeLabel->text(), QString::fromUtf8(r.text));
    }
    body.jaUploadingWindow->setUploadingState(0, QStringLiteral("size is calculated"));
    EXPECT_EQ(body.jaUploadingWindow->uploadingProgressBar->value(), 1);
}

TEST(JAUploadBody, OnlyAWorkFolderInsideThePrivateRootIsRemovedWhole)
{
    const QString label = zk::platform::privateFolder(QStringLiteral("com.zakrel.tests.remove")).path;
    QTemporaryDir elsewhere;
    struct Case {
        const char *label;
        QString folder;
        bool folderGoes;
    } cases[] = {
        {"work folder", label + QStringLiteral("/work"), true},
        {"label folder", label, false},
        {"outside the root", elsewhere.path() + QStringLiteral("/work"), false},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(QDir().mkpath(c.folder));
        const QString package = c.folder + QStringLiteral("/P.vornic");
        const QString neighbour = c.folder + QStringLiteral("/other");
        for (const QString &p : {package, neighbour}) {
            QFile f(p);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
        QString error;
        EXPECT_TRUE(JAUploadBodyViewController::removeTemporaryPackage(package, &error)) << c.label;
        EXPECT_FALSE(QFile::exists(package)) << c.label;
        EXPECT_EQ(QDir(c.folder).exists(), !c.folderGoes) << c.label;
        EXPECT_EQ(QFile::exists(neighbour), !c.folderGoes) << c.label;
    }
    QString error;
    EXPECT_FALSE(JAUploadBodyViewController::removeTemporaryPackage(label + QStringLiteral("/gone/P.vornic"), &error));
    EXPECT_FALSE(error.isEmpty());
}

} // namespace
