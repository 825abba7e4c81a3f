// The loader's entry points and the delegate checks of its sources.
#include "LoaderFixture.h"

#include "sources/PublicHelpers/HBButton.h"
#include "sources/SourceProvider/HBSourceProvider.h"

using namespace loadertest;

namespace {

class HBControllerTest : public LoaderTest {};

// openProvider needs the provider delegate, and an uploader delegate alone does not count; the
// call logs one error line, makes no new main window and shows none.
TEST_F(HBControllerTest, OpenWithoutDelegateLogsAndShowsNothing)
{
    auto uploader = std::make_shared<RecordingUploaderDelegate>();
    HBController::sharedInstance().setUploaderDelegate(uploader); // not what open needs
    // Read before the call so that an unchanged pointer afterwards shows openProvider made no new
    // window.
    HBMainWC *before = HBController::sharedInstance().mainWC();
    HBController::sharedInstance().openProvider();
    EXPECT_EQ(log.count(QStringLiteral("HBController Error, providerDelegate not set")), 1);
    EXPECT_EQ(HBController::sharedInstance().mainWC(), before);
    EXPECT_TRUE(visibleMainWindows().isEmpty());
}

// While another window is application-modal, openProvider only prepares a download-type window; it
// shows nothing, sends the delegate nothing and logs nothing.
TEST_F(HBControllerTest, OpenWhileAnotherWindowIsModalPreparesAWindowAndShowsNothing)
{
    auto delegate = std::make_shared<RecordingProviderDelegate>();
    HBController::sharedInstance().setProviderDelegate(delegate);
    QDialog blocking;
    blocking.setWindowModality(Qt::ApplicationModal);
    blocking.show();
    // The dialog must be visible before openProvider runs, so that the modal state is in force
    // during the call.
    ASSERT_TRUE(waitUntil([&] { return blocking.isVisible(); }));

    HBController::sharedInstance().openProvider(); // returns at once
    HBMainWC *wc = HBController::sharedInstance().mainWC();
    ASSERT_NE(wc, nullptr);
    // kLoadTypeDownload marks a window prepared for opening; the save tests expect kLoadTypeUpload
    // instead.
    EXPECT_EQ(wc->loadType(), kLoadTypeDownload);
    EXPECT_FALSE(wc->window()->isVisible());
    EXPECT_TRUE(delegate->messages.isEmpty());
    EXPECT_TRUE(log.lines().isEmpty());
    // The dialog is closed so that the save below runs without a modal window in the way.
    blocking.close();

    // The next call replaces the window that was never shown.
    QPointer<HBMainWC> unused = wc;
    // With a null parent, save shows nothing (see the save-without-parent test), yet the
    // controller still swaps in a new window; the QPointer going null shows the unshown window was
    // deleted.
    HBController::sharedInstance().saveFileWithName(QStringLiteral("Doc"), packagePath, nullptr);
    EXPECT_TRUE(unused.isNull());
}

// Each case lacks either the name or the path; an empty value is printed as "(null)" in the single
// log line, and the controller's window and the package stay as they were.
TEST_F(HBControllerTest, SaveWithoutNameOrPathLogsAndLeavesThePackage)
{
    struct Case {
        QString name;
        QString path;
        QString line;
    };
    const Case cases[] = {
        {QString(), packagePath, QStringLiteral("HBController saveFile Error, name = (null), path = ") + packagePath},
        {QStringLiteral("Doc"), QString(), QStringLiteral("HBController saveFile Error, name = Doc, path = (null)")},
    };
    for (const Case &c : cases) {
        // Cleared for each case so that each case's log is compared on its own.
        log.sink().clear();
        HBMainWC *before = HBController::sharedInstance().mainWC();
        HBController::sharedInstance().saveFileWithName(c.name, c.path, &document);
        EXPECT_EQ(log.lines(), QStringList{c.line});
        EXPECT_EQ(HBController::sharedInstance().mainWC(), before);
    }
    EXPECT_TRUE(visibleMainWindows().isEmpty());
    // Neither refused save may remove the loader's package.
    EXPECT_TRUE(packageExists());
}

// A null parent window ends the save quietly: nothing is logged and nothing is shown.
TEST_F(HBControllerTest, SaveWithoutParentWindowShowsNothingAndKeepsThePackage)
{
    auto uploader = std::make_shared<RecordingUploaderDelegate>();
    HBController::sharedInstance().setUploaderDelegate(uploader);
    HBController::sharedInstance().saveFileWithName(QStringLiteral("Doc"), packagePath, nullptr);
    EXPECT_TRUE(log.lines().isEmpty());
    EXPECT_TRUE(visibleMainWindows().isEmpty());
    // Any deletion queued on the background pool has run after this, so the check below sees the
    // package's final state.
    zk::platform::backgroundPool().waitForDone();
    EXPECT_TRUE(packageExists());
}

// beginSave runs without an uploader delegate; the controller logs that but still shows an
// upload-type window as a window-modal sheet on the document.
TEST_F(HBControllerTest, SaveWithoutSaveDelegateLogsAndShowsTheSheet)
{
    HBMainWC *wc = beginSave();
    EXPECT_EQ(log.lines(), QStringList{QStringLiteral("HBController Error, uploaderDelegate not set")});
    ASSERT_NE(wc, nullptr);
    EXPECT_EQ(wc->loadType(), kLoadTypeUpload);
    ASSERT_TRUE(waitUntil([&] { return wc->window()->isVisible(); }));
    EXPECT_EQ(wc->window()->windowModality(), Qt::WindowModal);
    EXPECT_EQ(wc->window()->parentWidget(), &document);
    // The frame's top equals the top of the document's client geometry, so the sheet starts just
    // below the document's frame.
    EXPECT_EQ(wc->window()->frameGeometry().top(), document.geometry().top()); // under the document's title bar
}

// A second save while the first save window is open must not cut the first one short.
TEST_F(HBControllerTest, SecondSaveKeepsTheFirstWindowAndItsPackage)
{
    // A QPointer, so that the test can see when closing the first window deletes it.
    QPointer<HBMainWC> first = beginSave(QStringLiteral("First"));
    const QString secondPackage = dir.filePath(QStringLiteral("second"));
    // The second save gets its own package file, so the test can check that closing one window
    // removes only its own package.
    QFile::copy(packagePath, secondPackage);
    HBController::sharedInstance().saveFileWithName(QStringLiteral("Second"), secondPackage, &document);
    QPointer<HBMainWC> second = HBController::sharedInstance().mainWC();
    ASSERT_TRUE(first && second);
    EXPECT_NE(first.data(), second.data());
    ASSERT_TRUE(waitUntil([&] { return first->window()->isVisible() && second->window()->isVisible(); }));

    // Closing the first window deletes it, and once the pool drains only its package is gone while
    // the second window and package remain.
    QTest::mouseClick(first->buttonClose(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return first.isNull(); }));
    zk::platform::backgroundPool().waitForDone();
    EXPECT_FALSE(packageExists());
    EXPECT_TRUE(QFile::exists(secondPackage));
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->window()->isVisible());

    QTest::mouseClick(second->buttonClose(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return second.isNull(); }));
    zk::platform::backgroundPool().waitForDone();
    EXPECT_FALSE(QFile::exists(secondPackage));
}

// A save window taken down with its document window still lets go of the package.
TEST_F(HBControllerTest, PackageGoesWithTheDocumentWindow)
{
    // On the heap because the test deletes it while the save window hangs from it.
    auto *doomed = new QWidget;
    doomed->setGeometry(50, 50, 700, 500);
    doomed->show();
    HBController::sharedInstance().saveFileWithName(QStringLiteral("Doc"), packagePath, doomed);
    QPointer<HBMainWC> wc = HBController::sharedInstance().mainWC();
    ASSERT_TRUE(waitUntil([&] { return wc && wc->window()->isVisible(); }));
    // Deleting the parent takes the save window with it; after the pool drains, the package is
    // gone too.
    delete doomed;
    ASSERT_TRUE(waitUntil([&] { return wc.isNull(); }));
    zk::platform::backgroundPool().waitForDone();
    EXPECT_FALSE(packageExists());
}

// The guards of the results: a missing delegate, and messages the delegate does not answer.
TEST_F(HBControllerTest, ResultsReachOnlyDelegatesThatAnswerThem)
{
    const QUrl url = QUrl::fromLocalFile(QStringLiteral("/projects/a.vornic"));
    // A source with no delegates set: each result call logs one "no … delegate available" line and
    // goes no further.
    HBSourceProvider source;
    source.documentProvideWithURL(url, true);
    source.documentSuccessUpload(QVariant());
    EXPECT_EQ(log.lines(), (QStringList{QStringLiteral("error no providerDelegate available"),
                                        QStringLiteral("error no uploaderDelegate available")}));

    log.sink().clear();
    auto openOnly = std::make_shared<OpenOnlyDelegate>();
    auto uploader = std::make_shared<RecordingUploaderDelegate>();
    source.setProviderDelegate(openOnly);
    source.setUploaderDelegate(uploader);
    // Per the expected log, OpenOnlyDelegate answers only the open message and
    // RecordingUploaderDelegate neither upload result; each unanswered call logs one line with the
    // delegate's description.
    source.documentProvideWithURL(url, false);
    source.documentOpenWithURL(url);
    source.documentFailDownload(QVariant());
    source.documentSuccessUpload(QVariant());
    source.documentFailUpload(QVariant());
    // The log lines embed each delegate's description, so the expected lines are built from it
    // rather than written out.
    const QString provider = openOnly->description();
    const QString saver = uploader->description();
    EXPECT_TRUE(provider.startsWith(QStringLiteral("<loadertest::OpenOnlyDelegate: 0x"))) << provider.toStdString();
    EXPECT_EQ(log.lines(),
              (QStringList{QStringLiteral("error %1 respondsToSelector addDocumentWith:andNeedDeleteAfterUse:").arg(provider),
                           QStringLiteral("error %1 respondsToSelector didFailDownload:").arg(provider),
                           QStringLiteral("error %1 respondsToSelector didSuccessUpload:").arg(saver),
                           QStringLiteral("error %1 respondsToSelector didFailUpload:").arg(saver)}));
    EXPECT_EQ(openOnly->opened, QList<QUrl>{url});

    // Weak references: a delegate the script let go of counts as missing.
    log.sink().clear();
    openOnly.reset();
    // With the delegate freed, the same call logs the missing-delegate line instead of reaching
    // the delegate.
    source.documentOpenWithURL(url);
    EXPECT_EQ(log.lines(), QStringList{QStringLiteral("error no providerDelegate available")});
}

} // namespace
