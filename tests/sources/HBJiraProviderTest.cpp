// Jira as a source of the loader, through the loader's own windows and the loopback Jira server:
// a package saved to an issue opens again from it.
#include "LoaderFixture.h"

#include "jira/JA/JAAttachedCell/JAAttachedCell.h"
#include "jira/JA/JAController/JAController.h"
#include "jira/JA/JADownloadBodyViewController/JADownloadBodyViewController.h"
#include "jira/JA/JAListAttachedFilesWindow/JAListAttachedFilesWindow.h"
#include "jira/JA/JALoginWindow/JALoginWindow.h"
#include "jira/JA/JAUploadBodyViewController/JAUploadBodyViewController.h"
#include "jira/JA/JAUploadingWindow/JAUploadingWindow.h"
#include "jira/JA/JMWindowController/JMWindowController.h"
#include "jira/JA/VNJiraUpload/VNJiraUpload.h"
#include "platform/Settings.h"
#include "sources/PublicHelpers/HBButton.h"
#include "sources/SourceProvider/HBJiraProvider.h"
#include "tests/support/JiraServer.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

namespace {

using namespace loadertest;
using tressok::JAController;

// Clears the field first so it ends up holding exactly the given text, not text appended to what
// was there. Key clicks, unlike setText, send the key events a user's typing would.
void type(QLineEdit *field, const QString &text)
{
    field->clear();
    QTest::keyClicks(field, text);
}

// Returns the window controller the shared JAController currently delegates to, cast to the
// requested type. The result is empty when there is no delegate or it is of another type, so one
// ASSERT checks both that a window exists and which kind it is.
template <typename Controller>
std::shared_ptr<Controller> jiraWindow()
{
    return std::dynamic_pointer_cast<Controller>(JAController::sharedInstance().delegate());
}

// LoaderTest plus a loopback Jira server holding one user and one issue. Being a member, the
// server is new for each test.
class HBJiraProviderTest : public LoaderTest {
protected:
    // LoaderTest::SetUp runs first so the package and document window exist. The server must be
    // started before its baseUrl is handed to the shared client. The kClearCache entry is removed
    // so a value left by another test cannot carry over.
    void SetUp() override
    {
        LoaderTest::SetUp();
        ASSERT_TRUE(server.start());
        server.addUser({QStringLiteral("alice"), QStringLiteral("secret"), QStringLiteral("Alice Doe"),
                        QStringLiteral("alice@example.com"), QStringLiteral("alice"), QStringLiteral("Europe/Berlin"), {}});
        server.addIssue(QStringLiteral("PROJ-7"));
        // The process's Jira client, on this test's server and without a session.
        JAController::sharedInstance().setHost(server.baseUrl());
        zk::platform::standardSettings()->remove(tressok::kClearCache);
    }

    zk::test::JiraServer server;
};

// Full round trip: save through the upload sheet, check the server holds the exact package bytes,
// close the loader, then open again and check the delegate gets the downloaded copy.
TEST_F(HBJiraProviderTest, APackageSavedToAnIssueOpensAgainFromIt)
{
    // Save: the chooser's Jira button shows the upload sheet on the loader's window.
    QPointer<HBMainWC> wc = beginSave(QStringLiteral("Landing Page"));
    // Showing happens through the event loop, so visibility is polled with waitUntil rather than
    // read right after beginSave.
    ASSERT_TRUE(waitUntil([&] { return wc->window()->isVisible(); }));
    QTest::mouseClick(wc->buttonJira(), Qt::LeftButton);
    // The Jira click leaves a VNJiraUpload as the shared client's delegate. An empty pointer means
    // no upload window was made.
    const auto upload = jiraWindow<tressok::VNJiraUpload>();
    ASSERT_TRUE(upload);
    ASSERT_TRUE(waitUntil([&] { return upload->window()->isVisible(); }));
    EXPECT_EQ(upload->window()->parentWidget(), wc->window());
    EXPECT_EQ(upload->window()->windowModality(), Qt::WindowModal);
    EXPECT_EQ(qobject_cast<HBJiraProvider *>(wc->fileProvider())->currentWindow(), wc->window());

    // The first upload sheet ever ends the session: the user logs in through its form.
    ASSERT_TRUE(waitUntil([&] { return upload->loginViewContainer->isVisible(); }));
    // The login form lives inside the upload sheet, so its fields are reached through the sheet.
    tressok::JALoginWindow *form = upload->jaLoginWindow;
    type(form->hostTextField, server.baseUrl());
    type(form->emailTextField, QStringLiteral("alice"));
    type(form->passwordTextField, QStringLiteral("secret"));
    QTest::mouseClick(form->loginButton, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return upload->downloadViewContainer->isVisible(); }));

    tressok::JAUploadBodyViewController *body = upload->bodyViewController;
    EXPECT_EQ(body->pathLabel->text(), QStringLiteral("Landing Page.vornic"));
    type(body->taskTextField, QStringLiteral("PROJ-7"));
    QTest::mouseClick(body->uploadFileButton, Qt::LeftButton);
    // The uploading window's size label reads DONE once the upload has finished, so the server is
    // queried only after that.
    ASSERT_TRUE(waitUntil([&] { return body->jaUploadingWindow->sizeLabel->text() == QLatin1String("DONE"); }));
    const auto attached = server.attachments(QStringLiteral("PROJ-7"));
    ASSERT_EQ(attached.size(), 1);
    EXPECT_EQ(attached[0].filename, QStringLiteral("Landing Page.vornic"));
    // Compared with == inside EXPECT_TRUE, so a mismatch reports false instead of printing both
    // 21,000-byte arrays.
    EXPECT_TRUE(attached[0].content == packageBytes);
    // After a successful upload the local package is removed, and not at once, so this waits.
    EXPECT_TRUE(waitUntil([&] { return !packageExists(); }));

    // Back to the chooser, then the loader's window closes: the package is already gone.
    QTest::mouseClick(body->jaUploadingWindow->cancelButton, Qt::LeftButton);
    QTest::mouseClick(body->cancelButton, Qt::LeftButton);
    EXPECT_FALSE(upload->window()->isVisible());
    EXPECT_TRUE(wc->window()->isVisible());
    QTest::mouseClick(wc->buttonClose(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return wc.isNull(); }));
    // Removal runs on the background pool, so it is drained before the log is counted.
    zk::platform::backgroundPool().waitForDone();
    // Closing tries to delete the package again and logs one removeError because the upload
    // already removed it.
    EXPECT_EQ(log.count(QStringLiteral("removeError = ")), 1);

    // Open: the chooser's Jira button runs the download window inside the chooser's own loop.
    auto delegate = std::make_shared<RecordingProviderDelegate>();
    HBController::sharedInstance().setProviderDelegate(delegate);
    QString downloaded;
    // runOpen blocks in the chooser's modal loop. The Jira click below does not return until the
    // Jira window's own loop ends, so the scripting is queued with singleShot to run inside that
    // inner loop.
    runOpen([&](HBMainWC *openWC) {
        QTimer::singleShot(0, [&] {
            const auto download = jiraWindow<tressok::JMWindowController>();
            ASSERT_TRUE(download);
            ASSERT_TRUE(waitUntil([&] { return download->downloadViewContainer->isVisible(); }));
            tressok::JADownloadBodyViewController *downloadBody = download->bodyViewController;
            type(downloadBody->issueKeyTextField, QStringLiteral("PROJ-7"));
            QTest::mouseClick(downloadBody->getAttachButton, Qt::LeftButton);
            tressok::JAListAttachedFilesWindow *list = downloadBody->jaListAttachedWindow;
            // The list fills from the server asynchronously. One row matches the single
            // attachment.
            ASSERT_TRUE(waitUntil([&] { return list->isVisible() && list->tableView->rowCount() == 1; }));
            auto *cell = qobject_cast<tressok::JAAttachedCell *>(list->tableView->cellWidget(0, 0));
            QTest::mouseClick(cell->downloadButton, Qt::LeftButton);
            // isDone turns true when the download has finished and path names the local file.
            ASSERT_TRUE(waitUntil([&] { return list->isDone; }));
            downloaded = list->path;
            // Cancel ends the Jira window's loop, which lets the click below return.
            QTest::mouseClick(list->cancelButton, Qt::LeftButton);
        });
        QTest::mouseClick(openWC->buttonJira(), Qt::LeftButton);
        // The Jira window's loop has ended, the chooser's goes on.
        EXPECT_TRUE(openWC->window()->isVisible());
        // State 0 is the chooser, the state the window returns to after the Jira window.
        EXPECT_EQ(openWC->state(), 0u);
        // Rejecting ends the chooser's loop so runOpen returns.
        openWC->window()->reject();
    });
    ASSERT_FALSE(downloaded.isEmpty());
    // Exactly one message: the downloaded file's URL with the delete-after-use flag set.
    const QList<DelegateMessage> expected{
        {QStringLiteral("addDocumentWith:andNeedDeleteAfterUse:"), QUrl::fromLocalFile(downloaded), true}};
    EXPECT_EQ(delegate->messages, expected);
    EXPECT_TRUE(contents(downloaded) == packageBytes);
}

// Closing the Jira window before any download still sends the delegate one addDocumentWith
// message, with an empty URL.
TEST_F(HBJiraProviderTest, AJiraWindowClosedWithoutADownloadSaysSoAndOpensNothing)
{
    auto delegate = std::make_shared<RecordingProviderDelegate>();
    HBController::sharedInstance().setProviderDelegate(delegate);
    bool closedJiraWindow = false;
    runOpen([&](HBMainWC *openWC) {
        QTimer::singleShot(0, [&] {
            const auto download = jiraWindow<tressok::JMWindowController>();
            ASSERT_TRUE(download);
            // The window is closed while the login form is still showing, so no issue is ever
            // fetched.
            ASSERT_TRUE(waitUntil([&] { return download->isRunning() && download->window()->isVisible(); }));
            ASSERT_TRUE(waitUntil([&] { return download->loginViewContainer->isVisible(); }));
            download->window()->close();
            closedJiraWindow = true;
        });
        QTest::mouseClick(openWC->buttonJira(), Qt::LeftButton);
        EXPECT_TRUE(openWC->window()->isVisible());
        openWC->window()->reject();
    });
    // Proves the queued scripting actually ran and the test did not pass by skipping it.
    EXPECT_TRUE(closedJiraWindow);
    const QList<DelegateMessage> expected{{QStringLiteral("addDocumentWith:andNeedDeleteAfterUse:"), QUrl(), true}};
    EXPECT_EQ(delegate->messages, expected);
    EXPECT_EQ(log.count(QStringLiteral("actionJira")), 1);
}

// A ".vornic" suffix is added unless the title already ends in it. The check is case-sensitive, so
// "Landing.VORNIC" gets a second suffix.
TEST(HBJiraProviderNames, PackagesAreAttachedUnderAPackageName)
{
    EXPECT_EQ(HBJiraProvider::attachmentNameForTitle(QStringLiteral("Landing Page")), QStringLiteral("Landing Page.vornic"));
    EXPECT_EQ(HBJiraProvider::attachmentNameForTitle(QStringLiteral("Landing.vornic")), QStringLiteral("Landing.vornic"));
    EXPECT_EQ(HBJiraProvider::attachmentNameForTitle(QStringLiteral("Landing.VORNIC")), QStringLiteral("Landing.VORNIC.vornic"));
}

} // namespace
