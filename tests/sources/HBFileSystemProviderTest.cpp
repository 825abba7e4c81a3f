// The local file source: opening a package and saving the export's package, through the windows.
#include "LoaderFixture.h"

#include <QDirIterator>

#include "sources/PublicHelpers/HBButton.h"
#include "sources/SourceProvider/HBFileSystemProvider.h"

using namespace loadertest;

namespace {

// Fixture for the file-system source; saveAnswering drives one whole save through the main
// window's file-system button.
class HBFileSystemProviderTest : public LoaderTest {
protected:
    // Saves through the window: presses the file-system source and answers the panel with `answer`.
    QPointer<HBMainWC> saveAnswering(const QString &answer)
    {
        // The panel's answer is set before the click so that the panel gives it when the source
        // asks.
        panels->answerWithPath(answer);
        QPointer<HBMainWC> wc = beginSave(QStringLiteral("Landing Page"));
        EXPECT_TRUE(waitUntil([&] { return wc && wc->window()->isVisible(); }));
        // Kept to compare with the parent the panel was given.
        lastWindow = wc->window();
        QTest::mouseClick(wc->buttonFS(), Qt::LeftButton);
        return wc;
    }

    QStringList entries(const QString &folder) const
    {
        // Hidden is included so that a leftover temporary file would show up in the listing.
        return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }

    QWidget *lastWindow = nullptr; // only compared, never used: it may be gone
};

// Opening hands the chosen file to the delegate as two messages, add and then open, with the
// delete flag false, and the window closes.
TEST_F(HBFileSystemProviderTest, OpenHandsTheChosenPackageToTheDelegateAndCloses)
{
    const QString chosen = dir.filePath(QStringLiteral("Shop.vornic"));
    QFile::copy(packagePath, chosen);
    auto delegate = std::make_shared<RecordingProviderDelegate>();
    HBController::sharedInstance().setProviderDelegate(delegate);
    // The fake panel will answer the next open request with this path.
    panels->answerWithPath(chosen);
    QPointer<HBMainWC> wc;
    // runOpen passes the shown main window to the lambda, which presses the file-system button.
    runOpen([&](HBMainWC *shown) {
        wc = shown;
        QTest::mouseClick(shown->buttonFS(), Qt::LeftButton);
    });
    const QUrl url = QUrl::fromLocalFile(chosen);
    EXPECT_EQ(delegate->messages,
              (QList<DelegateMessage>{{QStringLiteral("addDocumentWith:andNeedDeleteAfterUse:"), url, false},
                                      {QStringLiteral("openDocumentWith:"), url, false}}));
    ASSERT_EQ(panels->openRequests.size(), 1);
    const auto &request = panels->openRequests.first();
    // Only files with the "vornic" suffix can be chosen, one at a time, with no folders.
    EXPECT_EQ(request.allowedFileTypes, QStringList{QStringLiteral("vornic")});
    EXPECT_TRUE(request.canChooseFiles);
    EXPECT_FALSE(request.canChooseDirectories || request.allowsMultipleSelection || request.canCreateDirectories);
    EXPECT_EQ(log.count(QStringLiteral("actionFS")), 1);
    EXPECT_EQ(log.count(QStringLiteral("HBMainWC windowWillClose")), 1);
    EXPECT_TRUE(QFile::exists(chosen)); // the user's own file stays
    EXPECT_TRUE(waitUntil([&] { return wc.isNull(); }));
}

// A delegate that does not answer the first message still gets the second; the window closes.
TEST_F(HBFileSystemProviderTest, OpenWithAPartialDelegateLogsTheMissingMessage)
{
    // The chosen file is never created; the path is only passed on to the delegate.
    const QString chosen = dir.filePath(QStringLiteral("Shop.vornic"));
    auto delegate = std::make_shared<OpenOnlyDelegate>();
    HBController::sharedInstance().setProviderDelegate(delegate);
    panels->answerWithPath(chosen);
    runOpen([&](HBMainWC *wc) { QTest::mouseClick(wc->buttonFS(), Qt::LeftButton); });
    EXPECT_EQ(log.count(QStringLiteral("error %1 respondsToSelector addDocumentWith:andNeedDeleteAfterUse:")
                            .arg(delegate->description())),
              1);
    EXPECT_EQ(delegate->opened, QList<QUrl>{QUrl::fromLocalFile(chosen)});
}

// A cancelled panel leaves the chooser visible with state 0 and sends the delegate nothing; the
// lambda closes the window itself so runOpen can finish.
TEST_F(HBFileSystemProviderTest, OpenCancelledKeepsTheChooser)
{
    auto delegate = std::make_shared<RecordingProviderDelegate>();
    HBController::sharedInstance().setProviderDelegate(delegate);
    panels->answerWithCancel();
    bool stayedOpen = false;
    runOpen([&](HBMainWC *wc) {
        QTest::mouseClick(wc->buttonFS(), Qt::LeftButton);
        QPointer<QDialog> window = wc->window();
        // Waits for the cancel log line first, then checks that the window is still there and
        // visible.
        stayedOpen = waitUntil([&] { return log.count(QStringLiteral("HBFileSystemProvider Open was cancelled!")) == 1; }) &&
                     window && window->isVisible() && wc->state() == 0;
        if (window)
            window->close();
    });
    EXPECT_TRUE(stayedOpen);
    EXPECT_TRUE(delegate->messages.isEmpty());
}

// With no window, neither call opens a panel.
TEST_F(HBFileSystemProviderTest, WithoutWindowNoPanelIsShown)
{
    HBFileSystemProvider source;
    auto delegate = std::make_shared<RecordingProviderDelegate>();
    source.openProviderWithDelegate(delegate, nullptr);
    source.saveFileWithName(QStringLiteral("Doc"), packagePath, {}, nullptr);
    // Two lines, one for each call.
    EXPECT_EQ(log.count(QStringLiteral("HBFileSystemProvider Error becouse currentWindow nil")), 2);
    EXPECT_TRUE(panels->openRequests.isEmpty());
    EXPECT_TRUE(panels->saveRequests.isEmpty());
}

// Only a name ending exactly in lower-case ".vornic" is kept; any other name gets ".vornic" added,
// e.g. "Landing.VORNIC" becomes "Landing.VORNIC.vornic".
TEST_F(HBFileSystemProviderTest, ChosenNamesGetTheExtensionUnlessTheyEndInItExactly)
{
    const std::pair<const char *, const char *> cases[] = {
        {"/p/Landing", "/p/Landing.vornic"},
        {"/p/Landing.vornic", "/p/Landing.vornic"},
        {"/p/Landing.VORNIC", "/p/Landing.VORNIC.vornic"},
        {"/p/Landing.zip", "/p/Landing.zip.vornic"},
        {"/p/my.vornic.bak", "/p/my.vornic.bak.vornic"},
    };
    for (const auto &[chosen, target] : cases)
        EXPECT_EQ(HBFileSystemProvider::targetPathForChosenPath(QString::fromLatin1(chosen)), QString::fromLatin1(target));
}

TEST_F(HBFileSystemProviderTest, SaveCopiesThePackageAndClosesTheWindow)
{
    const QString folder = dir.filePath(QStringLiteral("out"));
    QDir().mkpath(folder);
    // The answer has no extension, so the copy lands as "Landing Page.vornic".
    QPointer<HBMainWC> wc = saveAnswering(folder + QStringLiteral("/Landing Page"));
    ASSERT_TRUE(waitUntil([&] { return wc.isNull(); }));
    zk::platform::backgroundPool().waitForDone();

    EXPECT_EQ(entries(folder), QStringList{QStringLiteral("Landing Page.vornic")});
    EXPECT_EQ(contents(folder + QStringLiteral("/Landing Page.vornic")), packageBytes);
    EXPECT_FALSE(packageExists()); // the loader's package is gone once the window closed
    EXPECT_EQ(log.count(QStringLiteral("save document successfull")), 1);

    ASSERT_EQ(panels->saveRequests.size(), 1);
    const auto &request = panels->saveRequests.first();
    EXPECT_EQ(request.nameFieldLabel, QStringLiteral("Name: "));
    EXPECT_EQ(request.message, QStringLiteral("Save file in: "));
    EXPECT_EQ(request.nameFieldStringValue, QStringLiteral("Landing Page"));
    EXPECT_EQ(request.requiredSuffix, QStringLiteral("vornic"));
    EXPECT_TRUE(request.canCreateDirectories);
    // The panel was parented to the main window of this save.
    EXPECT_EQ(panels->parents, QList<QWidget *>{lastWindow}); // a sheet on the main window
}

// The old file is longer than the package, so equal contents afterwards show it was truncated, not
// overwritten in place.
TEST_F(HBFileSystemProviderTest, SaveReplacesAnExistingFileCompletely)
{
    const QString target = dir.filePath(QStringLiteral("Landing.vornic"));
    {
        QFile old(target);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write(QByteArray(300000, 'x')); // longer than the package
    }
    QPointer<HBMainWC> wc = saveAnswering(target);
    ASSERT_TRUE(waitUntil([&] { return wc.isNull(); }));
    EXPECT_EQ(contents(target), packageBytes);
    // Listed before the pool drains, so the loader's package may still appear; it is removed by
    // name, and any other entry is a leftover.
    QStringList leftovers = entries(dir.path());
    leftovers.removeAll(QStringLiteral("Landing.vornic"));
    zk::platform::backgroundPool().waitForDone();
    leftovers.removeAll(QStringLiteral("package"));
    EXPECT_TRUE(leftovers.isEmpty()) << leftovers.join(u' ').toStdString();
}

// A failed copy tells the user, keeps the window and the package, and touches nothing at the target.
TEST_F(HBFileSystemProviderTest, FailedSaveKeepsThePackageAndTheWindow)
{
    // "Assets" maps to "Assets.vornic", which is a folder here; keep.txt shows the failed save
    // left it untouched.
    const QString folderTarget = dir.filePath(QStringLiteral("Assets.vornic"));
    QDir().mkpath(folderTarget);
    QFile keep(folderTarget + QStringLiteral("/keep.txt"));
    ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
    keep.close();
    // A plain file used as a folder makes the path below it fail with "Not a directory".
    const QString notAFolder = dir.filePath(QStringLiteral("plain-file"));
    QFile plain(notAFolder);
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();

    struct Case {
        QString answer;
        QString why;
    };
    const Case cases[] = {
        {dir.filePath(QStringLiteral("Assets")), QStringLiteral("folder")},
        {notAFolder + QStringLiteral("/Landing"), QStringLiteral("Not a directory")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.answer.toStdString());
        log.sink().clear();
        QPointer<HBMainWC> wc = saveAnswering(c.answer);
        QMessageBox *alert = nullptr;
        // Waits for the failure alert, found by its object name on the save window.
        ASSERT_TRUE(waitUntil([&] { return (alert = visibleAlert(wc->window(), QStringLiteral("HBSaveFailedAlert"))) != nullptr; }));
        EXPECT_TRUE(alert->informativeText().contains(c.why)) << alert->informativeText().toStdString();
        EXPECT_EQ(log.count(QStringLiteral("errorMove = ")), 1);
        EXPECT_EQ(log.count(QStringLiteral("save document successfull")), 0);
        QTest::mouseClick(alert->button(QMessageBox::Ok), Qt::LeftButton);
        // Whatever the click set going (a closing sheet is queued, a deletion runs on the pool) has
        // run after these two.
        QCoreApplication::sendPostedEvents();
        zk::platform::backgroundPool().waitForDone();
        ASSERT_TRUE(wc);
        EXPECT_TRUE(wc->window()->isVisible());
        EXPECT_TRUE(packageExists());

        // The user closes the window: now the package goes.
        QTest::mouseClick(wc->buttonClose(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return wc.isNull(); }));
        zk::platform::backgroundPool().waitForDone();
        EXPECT_FALSE(packageExists());
        // Writes the package back for the next case, since closing the window deleted it.
        QFile restore(packagePath);
        ASSERT_TRUE(restore.open(QIODevice::WriteOnly));
        restore.write(packageBytes);
    }
    // After both cases the folder target still holds only its own file.
    EXPECT_EQ(entries(folderTarget), QStringList{QStringLiteral("keep.txt")});
}

// A cancelled save panel leaves the window open with state 0 and the package in place; the package
// goes only when the window closes.
TEST_F(HBFileSystemProviderTest, SaveCancelledKeepsThePackageUntilTheWindowCloses)
{
    panels->answerWithCancel();
    QPointer<HBMainWC> wc = beginSave();
    ASSERT_TRUE(waitUntil([&] { return wc && wc->window()->isVisible(); }));
    QTest::mouseClick(wc->buttonFS(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return panels->saveRequests.size() == 1; }));
    // The panel's answer is queued; it and whatever it sets going have run after these two.
    QCoreApplication::sendPostedEvents();
    zk::platform::backgroundPool().waitForDone();
    ASSERT_TRUE(wc);
    EXPECT_TRUE(wc->window()->isVisible());
    EXPECT_EQ(wc->state(), 0u);
    EXPECT_TRUE(packageExists());

    QTest::mouseClick(wc->buttonClose(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return wc.isNull(); }));
    zk::platform::backgroundPool().waitForDone();
    EXPECT_FALSE(packageExists());
}

} // namespace
