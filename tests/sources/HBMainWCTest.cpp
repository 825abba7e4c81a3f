// The main window: its two modes, its state switch and sizes, closing, and the cloud sources it
// starts.
#include "LoaderFixture.h"

#include <QLabel>

#include "platform/Browser.h"
#include "sources/Helpers/HBImages.h"
#include "sources/PublicHelpers/HBButton.h"
#include "sources/SourceProvider/CloudProvider/HBCloudProvider.h"
#include "sources/SourceProvider/Services/HBDropboxClient.h"
#include "tests/support/TestSupport.h"

using namespace loadertest;

namespace {

// LoaderTest with two geometry helpers for the resize checks.
class HBMainWCTest : public LoaderTest {
protected:
    // Integer halves: for a width of 551 the centre is x + 275, for 483 it is x + 241. Such
    // rounding can leave a one-pixel gap, which near allows.
    static QPoint centre(const QRect &r) { return {r.x() + r.width() / 2, r.y() + r.height() / 2}; }
    static bool near(int a, int b) { return std::abs(a - b) <= 1; }
};

TEST_F(HBMainWCTest, OpenModeShowsTheChooserWithoutCloseButton)
{
    auto delegate = std::make_shared<RecordingProviderDelegate>();
    HBController::sharedInstance().setProviderDelegate(delegate);
    bool checked = false;
    // Runs inside the chooser's modal loop. Closing the window at the end is what lets runOpen
    // return.
    runOpen([&](HBMainWC *wc) {
        ASSERT_NE(wc, nullptr);
        QDialog *window = wc->window();
        EXPECT_EQ(window->windowModality(), Qt::ApplicationModal);
        EXPECT_EQ(QApplication::activeModalWidget(), window);
        EXPECT_FALSE(wc->buttonClose()->isVisible());
        EXPECT_EQ(wc->titleLabel()->text(), QStringLiteral("Choose where to open a project:"));
        // The open chooser is 208 high, 30 more than the save chooser's 178.
        EXPECT_EQ(window->size(), QSize(551, 208));
        EXPECT_EQ(wc->state(), 0u);
        EXPECT_TRUE(wc->chooseProviderView()->isVisible());
        EXPECT_FALSE(wc->containerViewGDrive()->isVisible());
        EXPECT_EQ(window->palette().color(QPalette::Window), QColor(0x0F, 0x29, 0x48));
        EXPECT_TRUE(window->windowTitle().isEmpty());
        window->grab().save(zk::test::artefactsDir() + QStringLiteral("/loader-chooser-open.png"));
        checked = true;
        window->close(); // through the title bar
    });
    // The lambda must have run, not been skipped by the watchdog.
    EXPECT_TRUE(checked);
    // Closing without choosing a source logs windowWillClose once and sends the delegate nothing.
    EXPECT_EQ(log.count(QStringLiteral("HBMainWC windowWillClose")), 1);
    EXPECT_TRUE(delegate->messages.isEmpty());
}

TEST_F(HBMainWCTest, SaveModeShowsTheChooserWithCloseButton)
{
    // beginSave returns the controller before the window is shown, hence the wait.
    HBMainWC *wc = beginSave();
    ASSERT_TRUE(waitUntil([&] { return wc->window()->isVisible(); }));
    EXPECT_TRUE(wc->buttonClose()->isVisible());
    // Compared as QImage, since QPixmap has no equality operator.
    EXPECT_EQ(wc->buttonClose()->image().toImage(), QPixmap(QStringLiteral(":/bundleWithNibs/btn_off.png")).toImage());
    EXPECT_EQ(wc->buttonClose()->alternateImage().toImage(), QPixmap(QStringLiteral(":/bundleWithNibs/btn_on.png")).toImage());
    EXPECT_EQ(wc->buttonClose()->titleColor(), QColor(Qt::white));
    EXPECT_EQ(wc->buttonClose()->titleShadowColor().alpha(), 0);
    EXPECT_EQ(wc->titleLabel()->text(), QStringLiteral("Choose where to save a project:"));
    EXPECT_EQ(wc->window()->size(), QSize(551, 178));
    EXPECT_FALSE(wc->buttonFS()->image().isNull());
    EXPECT_FALSE(wc->buttonDB()->alternateImage().isNull());
    // Each source button carries its own icon view.
    const std::pair<QLabel *(HBMainWC::*)() const, const char *> icons[] = {
        {&HBMainWC::imageFS, "iconFS"}, {&HBMainWC::imageJira, "iconJira"},
        {&HBMainWC::imageGDrive, "iconGDrive"}, {&HBMainWC::imageDB, "iconDB"}};
    // Same order as icons, so index i pairs each icon view with its button.
    const HBButton *buttons[] = {wc->buttonFS(), wc->buttonJira(), wc->buttonGDrive(), wc->buttonDB()};
    for (int i = 0; i < 4; ++i) {
        QLabel *view = (wc->*icons[i].first)();
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->parentWidget(), buttons[i]);
        // A null expected image would make the comparison below meaningless, so it is ruled out
        // first.
        const QPixmap expected = HBImages::imageForResource(QString::fromLatin1(icons[i].second));
        ASSERT_FALSE(expected.isNull()) << icons[i].second;
        EXPECT_EQ(view->pixmap().toImage(), expected.toImage()) << icons[i].second;
    }
    // The screenshot goes to the artefacts folder for inspection and plays no part in the result.
    wc->window()->grab().save(zk::test::artefactsDir() + QStringLiteral("/loader-chooser-save.png"));
}

// The cloud sources ask for state 1 and back; the window fades and resizes around its fixed point.
TEST_F(HBMainWCTest, StateSwitchFadesAndResizesAroundTheModesFixedPoint)
{
    struct Case {
        quint64 loadType;
        QSize chooserSize;
    };
    for (const Case c : {Case{kLoadTypeDownload, QSize(551, 208)}, Case{kLoadTypeUpload, QSize(551, 178)}}) {
        SCOPED_TRACE(c.loadType);
        // Built on the stack without the controller, so windowDidLoad is called by hand before
        // showing.
        HBMainWC wc;
        wc.setLoadType(c.loadType);
        wc.windowDidLoad();
        // A known start position makes the geometry checks below concrete: left 300, centre x 575.
        wc.window()->move(300, 200);
        wc.window()->show();
        ASSERT_TRUE(waitUntil([&] { return wc.window()->isVisible(); }));
        const QRect before = wc.window()->geometry();
        ASSERT_EQ(before.size(), c.chooserSize);

        // The switch animates, so right after the call both views are still visible.
        wc.changeUIWindowState(1);
        EXPECT_TRUE(wc.chooseProviderView()->isVisible()); // both while they cross-fade
        EXPECT_TRUE(wc.containerViewGDrive()->isVisible());
        // State 1 is 483 by 522 whatever the mode.
        ASSERT_TRUE(waitUntil([&] { return wc.state() == 1 && wc.window()->size() == QSize(483, 522); }));
        EXPECT_FALSE(wc.chooseProviderView()->isVisible());
        EXPECT_TRUE(wc.containerViewGDrive()->isVisible());
        const QRect after = wc.window()->geometry();
        // Centre x stays near 575: after the switch the left edge is about 334, since 334 + 241 =
        // 575.
        EXPECT_TRUE(near(centre(after).x(), centre(before).x()));
        // Upload keeps the top at 200. Download keeps the centre near y 304, so the top moves to
        // about 43 (304 - 261).
        if (c.loadType == kLoadTypeUpload)
            EXPECT_EQ(after.top(), before.top()); // the sheet stays under the title bar
        else
            EXPECT_TRUE(near(centre(after).y(), centre(before).y()));

        wc.changeUIWindowState(0);
        ASSERT_TRUE(waitUntil([&] { return wc.state() == 0 && wc.window()->size() == c.chooserSize; }));
        EXPECT_TRUE(wc.chooseProviderView()->isVisible());
        EXPECT_FALSE(wc.containerViewGDrive()->isVisible());
        // Both switches keep the horizontal centre, so the left edge returns to within a pixel of
        // 300.
        EXPECT_TRUE(near(wc.window()->geometry().left(), before.left()));

        // changeWindowFrame also resizes to an arbitrary size.
        wc.changeWindowFrame(QSize(600, 400));
        ASSERT_TRUE(waitUntil([&] { return wc.window()->size() == QSize(600, 400); }));
        // Hidden before the loop's next case; the stack object is destroyed at the end of each
        // iteration.
        wc.window()->hide();
    }
}

TEST_F(HBMainWCTest, CloseButtonDeletesThePackageOnceAndEndsTheSheet)
{
    QPointer<HBMainWC> wc = beginSave();
    ASSERT_TRUE(waitUntil([&] { return wc->window()->isVisible(); }));
    QTest::mouseClick(wc->buttonClose(), Qt::LeftButton);
    // QPointer becomes null once the controller is deleted, which shows the sheet was torn down.
    ASSERT_TRUE(waitUntil([&] { return wc.isNull(); }));
    zk::platform::backgroundPool().waitForDone();
    EXPECT_FALSE(packageExists());
    // The close button logs actionCancelWindow and not windowWillClose, unlike a title-bar close.
    EXPECT_EQ(log.count(QStringLiteral("actionCancelWindow")), 1);
    EXPECT_EQ(log.count(QStringLiteral("removeError")), 0);
    EXPECT_EQ(log.count(QStringLiteral("HBMainWC windowWillClose")), 0);
}

// Something else (a Jira upload) removed the package already: the window still closes.
TEST_F(HBMainWCTest, ClosingAfterThePackageIsGoneLogsTheRemoveError)
{
    QPointer<HBMainWC> wc = beginSave();
    ASSERT_TRUE(waitUntil([&] { return wc->window()->isVisible(); }));
    // Removed ahead of the close so that the close's own delete fails.
    QFile::remove(packagePath);
    QTest::mouseClick(wc->buttonClose(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return wc.isNull(); }));
    zk::platform::backgroundPool().waitForDone();
    // On failure the whole captured log is printed.
    EXPECT_EQ(log.count(QStringLiteral("removeError = No such file or directory")), 1) << log.lines().join(u'\n').toStdString();
}

// Escape or the title bar close a save window like its close button.
TEST_F(HBMainWCTest, SaveWindowClosedByTheUserDeletesThePackage)
{
    QPointer<HBMainWC> wc = beginSave();
    ASSERT_TRUE(waitUntil([&] { return wc->window()->isVisible(); }));
    // Escape rejects the dialog, which logs windowWillClose once and still deletes the package.
    QTest::keyClick(wc->window(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return wc.isNull(); }));
    zk::platform::backgroundPool().waitForDone();
    EXPECT_FALSE(packageExists());
    EXPECT_EQ(log.count(QStringLiteral("HBMainWC windowWillClose")), 1);
}

// Without a usable sign-in the cloud sources start their sign-in; when it fails the window stays at
// the chooser. The cloud container is put in place once, at the first cloud choice.
TEST_F(HBMainWCTest, CloudSourcesSignInAndBringTheContainerOnce)
{
    QList<QUrl> browsed;
    // For the opener's lifetime, every URL the code tries to open in a browser is recorded
    // instead.
    const zk::platform::ScopedBrowserOpener opener([&](const QUrl &url) {
        browsed.append(url);
        return false; // no browser here: the sign-in fails
    });
    struct Case {
        HBButton *(HBMainWC::*button)() const;
        const char *name;
        QString line; // empty: the press logs nothing
        bool dropbox;
    };
    // Only the Google Drive press logs a line of its own.
    const Case cases[] = {
        {&HBMainWC::buttonGDrive, "Google Drive", QStringLiteral("actionGDrive"), false},
        {&HBMainWC::buttonDB, "Dropbox", QString(), true},
    };
    QPointer<HBMainWC> wc = beginSave();
    ASSERT_TRUE(waitUntil([&] { return wc->window()->isVisible(); }));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared before each press so the counts below refer to that press only.
        log.sink().clear();
        QTest::mouseClick((wc->*c.button)(), Qt::LeftButton);
        // "error login = " appears because the opener returned false.
        ASSERT_TRUE(waitUntil([&] { return log.count(QStringLiteral("error login = ")) == 1; }))
            << log.lines().join(u'\n').toStdString();
        if (!c.line.isEmpty()) {
            EXPECT_EQ(log.count(c.line), 1);
        }
        auto *provider = qobject_cast<HBCloudProvider *>(wc->fileProvider());
        ASSERT_NE(provider, nullptr);
        EXPECT_EQ(provider->cloudType(), c.dropbox ? kCloudTypeDropbox : kCloudTypeGoogleDrive);
        // Only the Dropbox provider points mainVC at the cloud container; the Google Drive one
        // leaves it null.
        EXPECT_EQ(provider->mainVC(), c.dropbox ? static_cast<QWidget *>(wc->cloudVC()) : nullptr);
        EXPECT_EQ(wc->cloudVC()->fileProvider(), provider);
        EXPECT_EQ(wc->cloudVC()->parentWidget(), wc->containerViewGDrive());
        // Logged only on the Dropbox press, the second cloud choice. With the log cleared per
        // press, the first choice counts 0.
        EXPECT_EQ(log.count(QStringLiteral("_loadAndAddViews just once")), c.dropbox ? 1 : 0);
        // A failed sign-in leaves the window at the chooser.
        EXPECT_EQ(wc->state(), 0u);
    }
    EXPECT_EQ(browsed.size(), 2) << QUrl::toStringList(browsed).join(u'\n').toStdString(); // the Google and the Dropbox sign-in pages
    EXPECT_TRUE(wc->window()->isVisible());
    // No source finished, so the package is still there.
    EXPECT_TRUE(packageExists());
}

} // namespace
