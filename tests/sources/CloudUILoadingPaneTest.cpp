// The transfer pane: download and upload with progress, success, failure, "Try again" and Cancel.
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include "CloudUIFixture.h"
#include "platform/Log.h"
#include "sources/PublicHelpers/HBButton.h"
#include "sources/SourceProvider/ViewControllers/ViewControllers/HBCloudLoadingVC.h"
#include "sources/SourceProvider/ViewControllers/Views/PPAProgressIndicator.h"
#include "tests/support/TestSupport.h"

using namespace cloudui;
using zk::test::waitUntil;

namespace {

// The upload tests compare the pane's text with this string as a whole, both while the upload runs
// and after it succeeds, so it has to match the pane's message exactly, including the carriage
// return and the guillemets.
const QString kHelp = QStringLiteral("To make your project available, \r you need to click \u00ABShare\u00BB a folder with the project");

// Each test gets a new top-level window with the pane as its child, so the pane is destroyed with
// the window. A RecordingContainer serves as the delegate and records what the pane asks of it,
// and the log capture collects the log lines the tests count.
class CloudUILoadingPaneTest : public ::testing::Test {
protected:
    // The calls run in a fixed order. The delegate and service manager are set before
    // awakeFromNib, and the window is exposed before updateViewState. performAction then starts
    // the transfer, which is why callers see downloads or uploads equal to 1 afterwards. An ASSERT
    // failure here returns only from show, not from the test.
    void show(FakeCloud &cloud)
    {
        window.resize(543, 457);
        pane = new HBCloudLoadingVC(&window);
        pane->setGeometry(0, 0, 543, 457);
        pane->setDelegate(&container);
        pane->setServiceManager(cloud.manager);
        pane->awakeFromNib();
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        pane->updateViewState();
        pane->performAction();
    }

    PPAProgressIndicator *bar() const { return pane->progressIndicator(); }

    QWidget window;
    HBCloudLoadingVC *pane = nullptr;
    RecordingContainer container;
    zk::platform::ScopedLogCapture log;
    // This is the local copy that the fake service reports as downloaded. The download test
    // expects it to reach the container and to appear in the success log line.
    const QUrl copy = QUrl::fromLocalFile(QStringLiteral("/private/com.zakrel.hobrin/p.vornic"));
};

TEST_F(CloudUILoadingPaneTest, DownloadAnnouncesAtOnceAndOpensOnRequest)
{
    FakeCloud cloud = FakeCloud::open();
    show(cloud);
    ASSERT_EQ(cloud.service->downloads, 1);
    EXPECT_EQ(pane->status(), HBLoadingStatusInProcess);
    EXPECT_EQ(pane->buttonAction()->text(), QStringLiteral("Open"));
    EXPECT_FALSE(pane->buttonAction()->isEnabled());
    EXPECT_TRUE(pane->buttonCancel()->isEnabled());
    EXPECT_EQ(pane->textField()->text(), QStringLiteral("Opening the project..."));
    EXPECT_EQ(pane->backgroundImageName(), QStringLiteral("bgIcon"));

    // The handler takes (done, expected). The bar stores them as value and maximum (300 and 1200),
    // not as a percentage.
    cloud.service->progressHandler(300, 1200);
    EXPECT_EQ(bar()->doubleValue(), 300.0);
    EXPECT_EQ(bar()->maxValue(), 1200.0);
    window.grab().save(zk::test::artefactsDir() + QStringLiteral("/cloud-transfer-download-running.png"));

    // An empty optional error means success. The container records the download, but nothing is
    // opened until Open is clicked.
    cloud.service->downloadHandler(copy, std::nullopt);
    EXPECT_EQ(container.downloaded, QList<QUrl>{copy});
    EXPECT_TRUE(container.opened.isEmpty());
    EXPECT_EQ(pane->status(), HBLoadingStatusSuccess);
    EXPECT_EQ(pane->textField()->text(), QStringLiteral("Successfully!"));
    EXPECT_EQ(pane->statusImageName(), QStringLiteral("iconSuccessLoad"));
    // On success the bar is filled to its maximum, even though the last reported progress was only
    // 300 of 1200.
    EXPECT_EQ(bar()->doubleValue(), bar()->maxValue());
    EXPECT_TRUE(pane->buttonAction()->isEnabled());
    EXPECT_TRUE(pane->buttonCancel()->isEnabled());
    EXPECT_EQ(log.count(QStringLiteral("success download to = /private/com.zakrel.hobrin/p.vornic")), 1);
    window.grab().save(zk::test::artefactsDir() + QStringLiteral("/cloud-transfer-download-done.png"));

    // Open hands the copy to the container and closes the window. This differs from OK after an
    // upload, which leaves the window shown.
    QTest::mouseClick(pane->buttonAction(), Qt::LeftButton);
    EXPECT_EQ(container.opened, QList<QUrl>{copy});
    EXPECT_TRUE(waitUntil([&] { return !window.isVisible(); })); // the window closes
}

TEST_F(CloudUILoadingPaneTest, FailedDownloadDimsTheBarAndTryAgainRestarts)
{
    FakeCloud cloud = FakeCloud::open();
    show(cloud);
    cloud.service->progressHandler(40, 100);
    // A failed download reports an empty URL together with the error. The expected log line is
    // built from the error's domain, code and description.
    cloud.service->downloadHandler(QUrl(), HBError{QStringLiteral("Dropbox Error"), 404, QStringLiteral("not found")});
    EXPECT_EQ(pane->status(), HBLoadingStatusError);
    EXPECT_EQ(pane->buttonAction()->text(), QStringLiteral("Try again"));
    EXPECT_TRUE(pane->buttonAction()->isEnabled());
    EXPECT_EQ(pane->textField()->text(), QStringLiteral("An error occurred while opening the project"));
    EXPECT_EQ(pane->statusImageName(), QStringLiteral("iconErrorLoad"));
    EXPECT_TRUE(bar()->isTransparent());
    // On failure the bar keeps its last progress (40 of 100) and only turns transparent.
    EXPECT_EQ(bar()->doubleValue(), 40.0); // left where it was
    EXPECT_TRUE(container.downloaded.isEmpty());
    EXPECT_EQ(log.count(QStringLiteral("error file download = Error Domain=Dropbox Error Code=404 \"not found\"")), 1);
    window.grab().save(zk::test::artefactsDir() + QStringLiteral("/cloud-transfer-download-failed.png"));

    // Try again starts a second download and resets the pane. The destination is cleared, the bar
    // becomes opaque again and the status image is removed.
    QTest::mouseClick(pane->buttonAction(), Qt::LeftButton);
    EXPECT_EQ(cloud.service->downloads, 2);
    EXPECT_EQ(pane->status(), HBLoadingStatusInProcess);
    EXPECT_TRUE(pane->destinationUrl().isEmpty());
    EXPECT_FALSE(bar()->isTransparent());
    EXPECT_TRUE(pane->statusImageName().isEmpty());
}

TEST_F(CloudUILoadingPaneTest, UploadSuccessAndFailure)
{
    FakeCloud cloud = FakeCloud::save();
    show(cloud);
    ASSERT_EQ(cloud.service->uploads, 1);
    EXPECT_EQ(pane->buttonAction()->text(), QStringLiteral("OK"));
    EXPECT_EQ(pane->textField()->text(), kHelp);
    EXPECT_EQ(pane->backgroundImageName(), QStringLiteral("tutorShare"));

    cloud.service->uploadHandler(HBError{QStringLiteral("Dropbox Error"), 507, QStringLiteral("insufficient space")});
    EXPECT_EQ(pane->textField()->text(), QStringLiteral("An error occurred while saving the project"));
    EXPECT_EQ(pane->statusImageName(), QStringLiteral("iconErrorLoad"));
    EXPECT_EQ(pane->backgroundImageName(), QStringLiteral("bgIconBlack"));
    // No progress was reported before this failure, yet the bar reads 1.0 and is dimmed.
    EXPECT_EQ(bar()->doubleValue(), 1.0);
    EXPECT_TRUE(bar()->isTransparent());
    EXPECT_EQ(pane->buttonAction()->text(), QStringLiteral("Try again"));
    EXPECT_EQ(log.count(QStringLiteral("upload error = ")), 1);
    window.grab().save(zk::test::artefactsDir() + QStringLiteral("/cloud-transfer-upload-failed.png"));

    // Retrying an upload puts the help background back before the new upload reports anything.
    QTest::mouseClick(pane->buttonAction(), Qt::LeftButton); // Try again
    ASSERT_EQ(cloud.service->uploads, 2);
    EXPECT_EQ(pane->backgroundImageName(), QStringLiteral("tutorShare"));
    cloud.service->uploadHandler(std::nullopt);
    EXPECT_EQ(pane->status(), HBLoadingStatusSuccess);
    EXPECT_EQ(pane->buttonAction()->text(), QStringLiteral("OK"));
    // After a successful upload, Cancel is disabled. After a successful download it stays enabled.
    EXPECT_FALSE(pane->buttonCancel()->isEnabled());
    EXPECT_EQ(pane->textField()->text(), kHelp);
    EXPECT_EQ(pane->buttonAction()->titleColor(), QColor(Qt::white));
    window.grab().save(zk::test::artefactsDir() + QStringLiteral("/cloud-transfer-upload-done.png"));
    // OK after an upload returns to the chooser through the container and leaves the window
    // visible.
    QTest::mouseClick(pane->buttonAction(), Qt::LeftButton);
    EXPECT_EQ(container.backToChooser, 1);
    EXPECT_TRUE(window.isVisible());
}

// One pane is reused for both directions. The first pass builds it, and the second swaps in a new
// service manager and restarts it without recreating the widgets.
TEST_F(CloudUILoadingPaneTest, CancelStopsTheTransferAndFadesBack)
{
    for (bool save : {false, true}) {
        SCOPED_TRACE(save);
        FakeCloud cloud = save ? FakeCloud::save() : FakeCloud::open();
        // The recorded states are cleared so that each pass checks only what its own Cancel
        // produced.
        container.states.clear();
        if (!pane)
            show(cloud);
        else {
            pane->setServiceManager(cloud.manager);
            pane->updateViewState();
            pane->performAction();
        }
        cloud.service->progressHandler(10, 20);
        QTest::mouseClick(pane->buttonCancel(), Qt::LeftButton);
        // Cancel calls only the cancel that matches the running transfer's direction.
        EXPECT_EQ(cloud.service->downloadCancels, save ? 0 : 1);
        EXPECT_EQ(cloud.service->uploadCancels, save ? 1 : 0);
        EXPECT_EQ(bar()->doubleValue(), 0.0);
        // Cancel resets the bar to 0 and sends the container exactly one state pair, {0, false}.
        EXPECT_EQ(container.states, (QList<std::pair<quint64, bool>>{{0, false}}));
    }
}

} // namespace
