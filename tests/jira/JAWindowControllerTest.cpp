// The combined Jira window, which nothing opens: its run() ignores the callback and its body hands
// the attachment list every attachment of an issue, unfiltered, and shows the sheet without telling
// the list to reload: the rows appear because the table asks for them when it first appears.
#include "tests/jira/JiraTestFixture.h"

#include "jira/JA/JAAttachedCell/JAAttachedCell.h"
#include "jira/JA/JABodyViewController/JABodyViewController.h"
#include "jira/JA/JAListAttachedFilesWindow/JAListAttachedFilesWindow.h"
#include "jira/JA/JAWindowController/JAWindowController.h"
#include "platform/Log.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

using namespace tressok;
using zk::test::JiraServer;
using zk::test::JiraTest;

TEST_F(JiraTest, CombinedWindowIgnoresRunAndListsEveryAttachment)
{
    JiraServer::Attachment packet;
    packet.filename = QStringLiteral("P.vornicpacket");
    JiraServer::Attachment text;
    text.filename = QStringLiteral("C.txt");
    server.addIssue(QStringLiteral("PROJ-3"), {packet, text});
    logIn();

    zk::platform::ScopedLogCapture log;
    JAWindowController wc(QStringLiteral("/tmp/some.vornic"), client.get());
    EXPECT_EQ(client->pathFile(), QStringLiteral("/tmp/some.vornic"));
    bool called = false;
    wc.run([&](const QString &) { called = true; });
    // run keeps nothing to call later; a call queued by mistake would run with the posted events.
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(called);

    wc.window()->show();
    EXPECT_EQ(log.count(QStringLiteral("self.tmpFile: (null)")), 1);
    JABodyViewController *body = wc.bodyViewController;
    EXPECT_EQ(body->pathLabel->text(), QStringLiteral("/tmp/some.vornic"));
    QTest::keyClicks(body->keyDownloadTextField, QStringLiteral("PROJ-3"));
    QTest::mouseClick(body->getListButton, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return body->jaListAttachedWindow->isVisible(); }));
    JAListAttachedFilesWindow *list = body->jaListAttachedWindow;
    ASSERT_EQ(list->attachments.size(), 2);
    EXPECT_EQ(list->attachments[0]->name(), QStringLiteral("P.vornicpacket"));
    // The rows are on show, one cell per attachment in the server's order, on the table page.
    ASSERT_EQ(list->tableView->rowCount(), 2);
    EXPECT_TRUE(list->wrapperTableView->isVisible());
    EXPECT_FALSE(list->noDataView->isVisible());
    QStringList titles;
    for (int row = 0; row < 2; ++row) {
        auto *cell = qobject_cast<JAAttachedCell *>(list->tableView->cellWidget(row, 0));
        ASSERT_TRUE(cell);
        EXPECT_TRUE(cell->isVisible());
        titles.append(cell->titleLabel->text());
    }
    EXPECT_EQ(titles, (QStringList{QStringLiteral("P.vornicpacket"), QStringLiteral("C.txt")}));
    EXPECT_EQ(log.count(QStringLiteral("self.attachments.count ::: 2")), 1);
    EXPECT_EQ(JAListAttachedFilesWindow::localFileName(body->jaListAttachedWindow->attachments[0]->name()),
              QStringLiteral("P.vornic"));
    list->done(0);
    wc.window()->close();
    EXPECT_EQ(log.count(QStringLiteral("JAWindowController windowWillClose")), 1);
    EXPECT_EQ(JAWindowController(client.get()).pathFile(), QString());
    EXPECT_EQ(client->pathFile(), QStringLiteral(""));
}
