// The Jira download window with its attachment list, driven as a user would inside the window's
// own modal loop, against the loopback Jira server.
#include "tests/jira/JiraTestFixture.h"

#include "jira/JA/JAAttachedCell/JAAttachedCell.h"
#include "jira/JA/JADownloadBodyViewController/JADownloadBodyViewController.h"
#include "jira/JA/JAHeadViewController/JAHeadViewController.h"
#include "jira/JA/JAListAttachedFilesWindow/JAListAttachedFilesWindow.h"
#include "jira/JA/JALoginWindow/JALoginWindow.h"
#include "jira/JA/JMWindowController/JMWindowController.h"
#include "platform/Log.h"
#include "platform/PrivateTemp.h"
#include "tests/support/TestSupport.h"

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

using namespace tressok;
using zk::test::JiraServer;
using zk::test::JiraTest;
using zk::test::fileBytes;
using zk::test::typeInto;

namespace {

// Builds one served attachment; the creation time is passed as raw text, so the server can also
// serve values that are not valid dates.
JiraServer::Attachment attachment(const QString &name, const QByteArray &content, const QString &created)
{
    JiraServer::Attachment a;
    a.filename = name;
    a.content = content;
    a.created = created;
    return a;
}

class JMWindowTest : public JiraTest {
protected:
    void SetUp() override
    {
        JiraTest::SetUp();
        // The older package is 14 × 4000 = 56000 bytes and the newer one 14 × 20000 = 280000
        // bytes, large enough for a paced download to report progress before it ends.
        older = QByteArray("older package ").repeated(4000);
        newer = QByteArray("newer package ").repeated(20000);
        // PROJ-1 mixes dated .vornic files, a .txt, an upper-case .VORNIC and a file with an
        // unparseable date, so the list's filtering and ordering can be checked against one issue.
        server.addIssue(QStringLiteral("PROJ-1"),
                        {attachment(QStringLiteral("A.vornic"), older, QStringLiteral("2017-03-15T10:20:30.123+0300")),
                         attachment(QStringLiteral("C.txt"), "text", QStringLiteral("2019-01-01T00:00:00.000+0000")),
                         attachment(QStringLiteral("B.vornic"), newer, QStringLiteral("2018-06-01T08:00:00.000+0000")),
                         attachment(QStringLiteral("D.VORNIC"), "upper", QStringLiteral("2018-07-01T08:00:00.000+0000")),
                         attachment(QStringLiteral("E.vornic"), "undated", QStringLiteral("yesterday"))});
        // PROJ-2 has only a text file and no creation time, so its list shows no rows.
        server.addIssue(QStringLiteral("PROJ-2"), {attachment(QStringLiteral("notes.txt"), "n", {})});
    }

    // Runs the window while `steps` act inside its loop; returns what run() handed back, one entry
    // per callback call ("<null>" for nothing).
    QStringList runWindow(const std::shared_ptr<JMWindowController> &wc, const std::function<void()> &steps)
    {
        QStringList calls;
        // QPointer becomes null if the window is deleted while the steps run, so the check after
        // them never touches a destroyed dialog.
        QPointer<QDialog> window = wc->window();
        // A zero-delay timer only fires once the event loop runs, so the steps start from inside
        // the loop that run() enters and leave run() blocked until the window ends.
        QTimer::singleShot(0, [&] {
            steps();
            if (window && window->isVisible()) {
                ADD_FAILURE() << "the steps left the window open";
                // Rejecting ends the window's loop so a failing test returns instead of hanging in
                // run().
                window->reject();
            }
        });
        // A null path is recorded as "<null>" so that a callback with nothing can be told apart
        // from an empty path and from no callback at all.
        wc->run([&](const QString &path) { calls.append(path.isNull() ? QStringLiteral("<null>") : path); });
        return calls;
    }

    // Types the key into the body and waits for the list's sheet.
    JAListAttachedFilesWindow *showAttachments(JMWindowController &wc, const QString &key)
    {
        JADownloadBodyViewController *body = wc.bodyViewController;
        // The key is typed only once the body is on show and its button is enabled.
        EXPECT_TRUE(waitFor([&] { return body->isVisible() && body->getAttachButton->isEnabled(); }));
        typeInto(body->issueKeyTextField, key);
        QTest::mouseClick(body->getAttachButton, Qt::LeftButton);
        // The list pointer is read after the click, so each call returns whatever sheet the body
        // holds at that moment.
        JAListAttachedFilesWindow *list = body->jaListAttachedWindow;
        EXPECT_TRUE(waitFor([&] { return list->isVisible(); })) << key.toStdString();
        return list;
    }

    static JAAttachedCell *cell(JAListAttachedFilesWindow *list, int row)
    {
        // Row widgets sit in column 0; the cast yields null if a row holds a widget of another
        // type.
        return qobject_cast<JAAttachedCell *>(list->tableView->cellWidget(row, 0));
    }

    // The folder downloads are written to, as the platform's private-folder helper resolves it for
    // kPrefixDirectory.
    static QString downloadFolder() { return zk::platform::privateFolder(kPrefixDirectory).path; }

    QByteArray older;
    QByteArray newer;
    // The capture lives as long as the test, so it also records lines logged from inside run().
    zk::platform::ScopedLogCapture log;
};

TEST_F(JMWindowTest, WithoutASessionTheLogInPageLeadsToTheDownloadPage)
{
    auto wc = JMWindowController::create(client.get());
    // Creating the controller makes it the client's delegate, so session changes reach the window.
    EXPECT_EQ(client->delegate(), wc);
    EXPECT_EQ(client->pathFile(), QStringLiteral(""));
    const QStringList calls = runWindow(wc, [&] {
        ASSERT_TRUE(waitFor([&] { return wc->loginViewContainer->isVisible(); }));
        EXPECT_FALSE(wc->downloadViewContainer->isVisible());
        JALoginWindow *form = wc->jaLoginWindow;
        EXPECT_TRUE(form->view()->isVisible());
        // On the log-in page the window takes the log-in container's size.
        EXPECT_EQ(wc->window()->size(), wc->loginViewContainer->size());
        typeInto(form->hostTextField, server.baseUrl());
        typeInto(form->emailTextField, QStringLiteral("alice"));
        typeInto(form->passwordTextField, QStringLiteral("pa55 w\"rd"));
        QTest::mouseClick(form->loginButton, Qt::LeftButton);
        // A successful log-in swaps the pages within the same window; the form is not a separate
        // sheet here.
        ASSERT_TRUE(waitFor([&] { return wc->downloadViewContainer->isVisible(); }));
        EXPECT_FALSE(wc->loginViewContainer->isVisible());
        ASSERT_TRUE(waitFor([&] { return wc->headViewController->nameLabel->text() == QLatin1String("alice"); }));
        EXPECT_TRUE(wc->bodyViewController->getAttachButton->isEnabled());
        EXPECT_FALSE(wc->bodyViewController->shadow->isVisible());
        // The window fits the page once its resize has run.
        ASSERT_TRUE(waitFor([&] { return wc->window()->size() == wc->downloadViewContainer->size(); }));
        wc->window()->grab().save(zk::test::artefactsDir() + QStringLiteral("/jira-download-window.png"));
        // The form's Cancel leaves a window that is no sheet open.
        wc->jaInvalidSession();
        QTest::mouseClick(form->cancelButton, Qt::LeftButton);
        EXPECT_TRUE(wc->window()->isVisible());
        // Closing the window ends run()'s loop; the callback is then called once with a null path
        // because nothing was downloaded.
        wc->window()->close();
    });
    EXPECT_EQ(calls, QStringList{QStringLiteral("<null>")}) << "no download: nothing handed on, once";
    EXPECT_EQ(log.count(QStringLiteral("JAWindowController windowWillClose")), 1);
    // The body controller's description is logged once while this window lives.
    EXPECT_EQ(log.count(QStringLiteral("?? <tressok::JADownloadBodyViewController: 0x")), 1);
}

TEST_F(JMWindowTest, TheListShowsPackagesNewestFirstAndSaysWhyALookUpShowsNothing)
{
    logIn();
    auto wc = JMWindowController::create(client.get());
    runWindow(wc, [&] {
        JAListAttachedFilesWindow *list = showAttachments(*wc, QStringLiteral("PROJ-1"));
        // Of the five attachments on PROJ-1 only three rows are shown: C.txt fails the extension
        // check, and D.VORNIC fails it too because the match depends on case.
        ASSERT_EQ(list->tableView->rowCount(), 3);
        QStringList names;
        for (int row = 0; row < 3; ++row)
            names.append(cell(list, row)->titleLabel->text());
        // B (June 2018) comes before A (March 2017), and E, whose creation text "yesterday" cannot
        // be read as a date, comes last.
        EXPECT_EQ(names, (QStringList{QStringLiteral("B.vornic"), QStringLiteral("A.vornic"), QStringLiteral("E.vornic")}));
        // B is 280000 bytes; 280000 / 1048576 ≈ 0.267, shown with two decimals as "0.27 MB"
        // (dividing by 1000000 would give 0.28).
        EXPECT_EQ(cell(list, 0)->sizeLabel->text(), QStringLiteral("0.27 MB"));
        EXPECT_FALSE(cell(list, 0)->dateLabel->text().isEmpty());
        // E's creation text does not parse, so its date label stays empty instead of showing a
        // made-up date.
        EXPECT_TRUE(cell(list, 2)->dateLabel->text().isEmpty());
        EXPECT_TRUE(list->wrapperTableView->isVisible());
        // The sheet is 350 high with rows and 200 when it shows the empty view or the download
        // view.
        EXPECT_EQ(list->height(), 350);
        EXPECT_EQ(list->windowModality(), Qt::WindowModal);
        // The sheet is window-modal and hangs off the download window itself, not off a window of
        // its own.
        EXPECT_EQ(list->parentWidget()->window(), wc->window());
        list->grab().save(zk::test::artefactsDir() + QStringLiteral("/jira-attachment-list.png"));
        QTest::mouseClick(list->cancelButton, Qt::LeftButton);
        ASSERT_TRUE(waitFor([&] { return !list->isVisible(); }));

        list = showAttachments(*wc, QStringLiteral("PROJ-2"));
        EXPECT_TRUE(list->noDataView->isVisible());
        EXPECT_FALSE(list->wrapperTableView->isVisible());
        EXPECT_EQ(list->height(), 200);
        // Escape ends the sheet just as its cancel button does.
        QTest::keyClick(list, Qt::Key_Escape);
        ASSERT_TRUE(waitFor([&] { return !list->isVisible(); }));

        // A look-up that finds nothing says why and opens no sheet.
        JADownloadBodyViewController *body = wc->bodyViewController;
        // NOPE-9 is an issue the server does not have; "PROJ 1" is not a well-formed key because
        // of the space.
        for (const QString &key : {QStringLiteral("NOPE-9"), QStringLiteral("PROJ 1")}) {
            typeInto(body->issueKeyTextField, key);
            QTest::mouseClick(body->getAttachButton, Qt::LeftButton);
            ASSERT_TRUE(waitFor([&] { return !body->errorLabel->text().isEmpty(); })) << key.toStdString();
            EXPECT_FALSE(list->isVisible());
        }
        EXPECT_TRUE(wc->window()->isVisible()) << "ending the sheet without a download keeps the window";
        wc->window()->close();
    });
    // Three requests reached the issue endpoint: PROJ-1, PROJ-2 and NOPE-9; "PROJ 1" was rejected
    // before anything was sent.
    EXPECT_EQ(server.requestsTo(QStringLiteral("/rest/api/2/issue/")).size(), 3) << "the malformed key is not sent";
}

TEST_F(JMWindowTest, ADownloadShowsProgressThenDoneAndRunHandsBackItsPath)
{
    logIn();
    // Slowing the served content keeps the download running long enough to see progress strictly
    // between 0 and 100.
    server.setContentPacing(16 * 1024, 15);
    auto wc = JMWindowController::create(client.get());
    QString firstPath;
    const QStringList calls = runWindow(wc, [&] {
        JAListAttachedFilesWindow *list = showAttachments(*wc, QStringLiteral("PROJ-1"));
        // Row 0 is B.vornic, the newest package, so the file written must hold the 280000-byte
        // newer content.
        QTest::mouseClick(cell(list, 0)->downloadButton, Qt::LeftButton);
        EXPECT_TRUE(list->downloadView->isVisible());
        EXPECT_EQ(list->height(), 200);
        EXPECT_EQ(list->cancelButton->text(), QStringLiteral("Cancel"));
        // Progress between the ends is shown as "<n> %".
        ASSERT_TRUE(waitFor([&] {
            const int value = list->downloadProgressBar->value();
            return value > 0 && value < 100 && list->downloadPercent->text() == QStringLiteral("%1 %").arg(value);
        }));
        ASSERT_TRUE(waitFor([&] { return list->downloadPercent->text() == QLatin1String("DONE"); }));
        EXPECT_EQ(list->downloadProgressBar->value(), 100);
        EXPECT_TRUE(list->downloadError->text().isEmpty());
        EXPECT_TRUE(list->isDone);
        // After a finished download the sheet's button reads Close instead of Cancel.
        EXPECT_EQ(list->cancelButton->text(), QStringLiteral("Close"));
        firstPath = list->path;
        // The local name is the server name with ".vornic" added, as the name table at the end of
        // this file shows.
        EXPECT_EQ(firstPath, QDir(downloadFolder()).filePath(QStringLiteral("B.vornic.vornic")));
        EXPECT_TRUE(fileBytes(firstPath) == newer);
        wc->window()->grab().save(zk::test::artefactsDir() + QStringLiteral("/jira-download-window-with-list.png"));
        list->grab().save(zk::test::artefactsDir() + QStringLiteral("/jira-download-done.png"));

        // Another download empties the folder first: it holds the current download only.
        server.setContentPacing(0, 0);
        // The list is reloaded before row 1 (A.vornic) is clicked.
        list->reload();
        QTest::mouseClick(cell(list, 1)->downloadButton, Qt::LeftButton);
        // Starting a download clears the finished state at once, before any data arrives.
        EXPECT_FALSE(list->isDone);
        ASSERT_TRUE(waitFor([&] { return list->isDone; }));
        // B.vornic.vornic from the first download has been removed; only the second file remains.
        EXPECT_EQ(QDir(downloadFolder()).entryList(QDir::Files), QStringList{QStringLiteral("A.vornic.vornic")});

        // Ending the sheet after a completed download closes the window.
        QTest::mouseClick(list->cancelButton, Qt::LeftButton);
        // Because this download finished, ending the sheet also ends the window and with it
        // run()'s loop.
        EXPECT_FALSE(wc->window()->isVisible());
    });
    const QString second = QDir(downloadFolder()).filePath(QStringLiteral("A.vornic.vornic"));
    // Only the last finished download is handed on, and only once, even though two downloads
    // finished.
    EXPECT_EQ(calls, QStringList{second});
    EXPECT_TRUE(fileBytes(second) == older);
    // One log line for each download action, marked with the clicked row: 0, then 1.
    EXPECT_EQ(log.count(QStringLiteral("Download Action 0")), 1);
    EXPECT_EQ(log.count(QStringLiteral("Download Action 1")), 1);
}

TEST_F(JMWindowTest, CancelledAndFailedDownloadsHandNothingOn)
{
    logIn();
    auto wc = JMWindowController::create(client.get());
    const QStringList calls = runWindow(wc, [&] {
        // Cancelled with the sheet's button while it runs: the sheet ends, the window stays.
        server.setContentPacing(4 * 1024, 30);
        JAListAttachedFilesWindow *list = showAttachments(*wc, QStringLiteral("PROJ-1"));
        QTest::mouseClick(cell(list, 0)->downloadButton, Qt::LeftButton);
        // Waiting for some progress makes sure the cancel lands mid-transfer rather than before
        // the request starts.
        ASSERT_TRUE(waitFor([&] { return list->downloadProgressBar->value() > 0; }));
        QTest::mouseClick(list->cancelButton, Qt::LeftButton);
        EXPECT_FALSE(list->isVisible());
        // Whether the window closes is decided as the sheet ends (only after a finished download),
        // and a cut download never has a file under the package's name: nothing to wait for.
        EXPECT_TRUE(wc->window()->isVisible());
        EXPECT_FALSE(QFile::exists(list->path)) << "no partial file under the package's name";
        server.setContentPacing(0, 0);

        const struct {
            const char *label;
            std::function<void()> arrange;
        } failures[] = {
            {"refused", [&] { server.failNext(QStringLiteral("/secure/"), 404, R"({"errorMessages":["gone"]})"); }},
            {"cut short", [&] { server.truncateNext(QStringLiteral("/secure/")); }},
        };
        for (const auto &failure : failures) {
            failure.arrange();
            list = showAttachments(*wc, QStringLiteral("PROJ-1"));
            QTest::mouseClick(cell(list, 0)->downloadButton, Qt::LeftButton);
            ASSERT_TRUE(waitFor([&] { return !list->downloadError->text().isEmpty(); })) << failure.label;
            // On failure the bar is left at 100 and the percent text is cleared, while the error
            // label carries the reason.
            EXPECT_EQ(list->downloadProgressBar->value(), 100) << failure.label;
            EXPECT_TRUE(list->downloadPercent->text().isEmpty()) << failure.label;
            EXPECT_FALSE(list->isDone) << failure.label;
            // A failed download leaves no file under the package's local name.
            EXPECT_FALSE(QFile::exists(list->path)) << failure.label;
            QTest::mouseClick(list->cancelButton, Qt::LeftButton);
            // Ending the sheet after a failure keeps the window open, as after the cancel above.
            EXPECT_TRUE(wc->window()->isVisible()) << failure.label;
        }
        wc->window()->close();
    });
    // Neither the cancelled nor the failed downloads reached the callback; the single null entry
    // comes from closing the window.
    EXPECT_EQ(calls, QStringList{QStringLiteral("<null>")});
}

TEST(JAListAttachedFiles, ProgressTextsAndLocalNames)
{
    // A bare client and a list with no server behind it: updateDownload is called directly with
    // made-up progress reports.
    JAController client;
    JAListAttachedFilesWindow list(&client);
    const struct {
        qint64 bytes;
        qint64 total;
        int bar;
        const char *text;
    } reports[] = {
        {500, 2000, 25, "25 %"},
        {0, 2000, 0, "0 %"},
        {500, 0, 0, "0 %"},        // a listed size of 0: the total is unknown
        {5000, 2000, 100, "100 %"}, // more than listed
    };
    for (const auto &r : reports) {
        // No error and not done: each report is treated as progress still under way.
        list.updateDownload(r.bytes, r.total, std::nullopt, false);
        EXPECT_EQ(list.downloadProgressBar->value(), r.bar) << r.bytes << "/" << r.total;
        EXPECT_EQ(list.downloadPercent->text(), QString::fromUtf8(r.text)) << r.bytes << "/" << r.total;
        EXPECT_TRUE(list.downloadError->text().isEmpty());
    }
    // An error report shows the error's own message, clears the percent text and does not mark the
    // download done, even at 100 of 100 bytes.
    list.updateDownload(100, 100, JAError(kTransportErrorDomain, 5, {}, QStringLiteral("The request was cancelled.")), false);
    EXPECT_EQ(list.downloadError->text(), QStringLiteral("The request was cancelled."));
    EXPECT_TRUE(list.downloadPercent->text().isEmpty());
    EXPECT_EQ(list.downloadProgressBar->value(), 100);
    EXPECT_FALSE(list.isDone);
    // A report marked done shows DONE and clears the earlier error text.
    list.updateDownload(100, 100, std::nullopt, true);
    EXPECT_EQ(list.downloadPercent->text(), QStringLiteral("DONE"));
    EXPECT_TRUE(list.downloadError->text().isEmpty());
    EXPECT_TRUE(list.isDone);

    const struct {
        const char *server;
        const char *local;
    } names[] = {
        {"A.vornic", "A.vornic.vornic"},
        {"P.vornicpacket", "P.vornic"},
        {"plain", "plain.vornic"},
        {"../../escape.vornic", "escape.vornic.vornic"},
        {"C:\\Users\\x\\win.vornic", "win.vornic.vornic"},
        {"..", "attachment.vornic"},
        {"dir/", "attachment.vornic"},
        {"line\nbreak.vornic", "linebreak.vornic.vornic"},
    };
    for (const auto &n : names)
        EXPECT_EQ(JAListAttachedFilesWindow::localFileName(QString::fromUtf8(n.server)), QString::fromUtf8(n.local)) << n.server;
}

} // namespace
