// The cloud container: panes in place, fades between them with size requests, and the panes'
// results passed on to the cloud source and from there to the script and the main window.
#include <QTest>

#include <gtest/gtest.h>

#include "CloudUIFixture.h"
#include "LoaderFixture.h"
#include "sources/PublicHelpers/HBButton.h"
#include "sources/SourceProvider/CloudProvider/HBDropboxProvider.h"
#include "sources/SourceProvider/ViewControllers/ViewControllers/HBCloudListVC.h"
#include "sources/SourceProvider/ViewControllers/ViewControllers/HBCloudLoadingVC.h"
#include "sources/SourceProvider/ViewControllers/ViewControllers/HBCloudVC.h"
#include "tests/support/TestSupport.h"

using namespace cloudui;
using loadertest::RecordingProviderDelegate;
using zk::test::waitUntil;

namespace {

// A container whose source's manager is the test's.
class TestCloudVC : public HBCloudVC {
public:
    // Returned by currentServiceManager, so the container and its panes work against the test's
    // fake cloud instead of the provider's own manager.
    std::shared_ptr<HBServiceManager> manager;

protected:
    std::shared_ptr<HBServiceManager> currentServiceManager() const override { return manager; }
};

// Keeps the states, frame sizes and close count the container sends to the main window, in order.
class RecordingWindow : public HBChangeUIWindowDelegate {
public:
    void changeUIWindowState(quint64 state) override { states.append(state); }
    void changeWindowFrame(const QSize &size) override { frames.append(size); }
    void closeSelf() override { ++closes; }
    QList<quint64> states;
    QList<QSize> frames;
    int closes = 0;
};

// The order matters. The provider is wired to the script and the main window, and the 483-wide
// container is placed in a 543 by 522 host. The host is shown and exposed before viewDidLoad and
// updateViewState run. finishFetch then answers the listing that the update only stored, so the
// tree is in place when each test starts.
class CloudUIContainerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        provider.setProviderDelegate(script);
        provider.setUiWindowDelegate(&mainWindow);
        host.resize(543, 522);
        container = new TestCloudVC;
        container->setParent(&host);
        container->setGeometry(0, 0, 483, 522);
        container->manager = cloud.manager;
        container->setFileProvider(&provider);
        host.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
        container->viewDidLoad();
        container->updateViewState();
        // The fake only keeps the fetch handler; until this call the list has no rows.
        cloud.service->finishFetch();
    }

    FakeCloud cloud = FakeCloud::open();
    std::shared_ptr<RecordingProviderDelegate> script = std::make_shared<RecordingProviderDelegate>();
    RecordingWindow mainWindow;
    HBDropboxProvider provider{nullptr};
    QWidget host;
    TestCloudVC *container = nullptr;
    zk::platform::ScopedLogCapture log;
};

// Clicking Open asks for a new frame at once but leaves the state at 0. The download is requested
// only once the fade has reached state 1.
TEST_F(CloudUIContainerTest, OpenFadesToTheTransferAndTheDownloadStartsAfterTheFade)
{
    EXPECT_EQ(container->currentUIstate(), 0u);
    EXPECT_TRUE(mainWindow.frames.isEmpty()); // no size request without a fade
    EXPECT_TRUE(container->containerListView()->isVisible());
    EXPECT_FALSE(container->containerLoadingView()->isVisible());
    EXPECT_EQ(container->listVC()->delegate(), container);
    EXPECT_EQ(container->loadingVC()->serviceManager(), cloud.manager);

    HBOutlineView *outline = container->listVC()->outlineView();
    // In the collapsed tree the rows are Dropbox, A, B and top.vornic, so row 3 is the package.
    QTest::mouseClick(outline->viewport(), Qt::LeftButton, {}, outline->rectOfRow(3).center()); // top.vornic
    QTest::mouseClick(container->listVC()->buttonLoad(), Qt::LeftButton);
    EXPECT_EQ(mainWindow.frames, QList<QSize>{QSize(543, 457)}); // at the start of the fade
    EXPECT_EQ(container->currentUIstate(), 0u);
    // No download while the fade is still running; the counter stays at 0 until the state becomes
    // 1.
    EXPECT_EQ(cloud.service->downloads, 0);
    ASSERT_TRUE(waitUntil([&] { return container->currentUIstate() == 1; }));
    EXPECT_EQ(cloud.service->downloads, 1);
    EXPECT_FALSE(container->containerListView()->isVisible());
    EXPECT_TRUE(container->containerLoadingView()->isVisible());

    // Announced at once (delete after use), opened only on request.
    const QUrl copy = QUrl::fromLocalFile(QStringLiteral("/private/com.zakrel.hobrin/top.vornic"));
    // Calling the stored handler with a URL and no error acts as a finished download. The script
    // is told about the copy at once, with the delete-after-use flag set, but it is asked to open
    // it only after the action button is pressed.
    cloud.service->downloadHandler(copy, std::nullopt);
    EXPECT_EQ(script->messages, (QList<loadertest::DelegateMessage>{
                                    {QStringLiteral("addDocumentWith:andNeedDeleteAfterUse:"), copy, true}}));
    QTest::mouseClick(container->loadingVC()->buttonAction(), Qt::LeftButton);
    ASSERT_EQ(script->messages.size(), 2);
    EXPECT_EQ(script->messages.last(), (loadertest::DelegateMessage{QStringLiteral("openDocumentWith:"), copy, false}));
}

// Cancel cancels the running download once and asks at once for the 483 by 522 frame, then fades
// back to state 0. It fetches the e-mail again but not the tree, so the list still shows the same
// 4 rows and the script hears nothing.
TEST_F(CloudUIContainerTest, CancelFadesBackToTheListAsItWas)
{
    HBOutlineView *outline = container->listVC()->outlineView();
    QTest::mouseClick(outline->viewport(), Qt::LeftButton, {}, outline->rectOfRow(3).center());
    QTest::mouseClick(container->listVC()->buttonLoad(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return container->currentUIstate() == 1; }));
    // Counted after the fade to the transfer, so only what Cancel causes is compared.
    const int emails = cloud.service->emailRequests;
    const int fetches = cloud.service->fetches;

    QTest::mouseClick(container->loadingVC()->buttonCancel(), Qt::LeftButton);
    EXPECT_EQ(cloud.service->downloadCancels, 1);
    EXPECT_EQ(mainWindow.frames.last(), QSize(483, 522));
    ASSERT_TRUE(waitUntil([&] { return container->currentUIstate() == 0; }));
    EXPECT_TRUE(container->containerListView()->isVisible());
    EXPECT_FALSE(container->containerLoadingView()->isVisible());
    EXPECT_EQ(cloud.service->emailRequests, emails + 1); // the e-mail again
    EXPECT_EQ(cloud.service->fetches, fetches);          // the tree already fetched
    EXPECT_EQ(outline->numberOfRows(), 4);
    EXPECT_TRUE(script->messages.isEmpty());
}

// Log out signs the service out once and sends the main window back to state 0.
TEST_F(CloudUIContainerTest, SignOutReturnsToTheChooser)
{
    QTest::mouseClick(container->listVC()->buttonLogout(), Qt::LeftButton);
    EXPECT_EQ(cloud.service->signOuts, 1);
    EXPECT_EQ(mainWindow.states, QList<quint64>{0});
}

} // namespace
