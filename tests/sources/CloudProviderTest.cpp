// The cloud sources and the service manager: which service a request gets, the sign-in check at
// start, a failed sign-in, and cancelling everything when the window closes.
#include <QTest>

#include <gtest/gtest.h>

#include "platform/Log.h"
#include "sources/SourceProvider/CloudProvider/HBDropboxProvider.h"
#include "sources/SourceProvider/CloudProvider/HBGDriveProvider.h"
#include "sources/SourceProvider/Services/HBDropboxService.h"
#include "sources/SourceProvider/ViewControllers/ViewModel/Request/HBDownloadRequest.h"
#include "sources/SourceProvider/ViewControllers/ViewModel/Request/HBUploadRequest.h"
#include "tests/support/TestSupport.h"

namespace {

using zk::test::waitUntil;

// Stands in for a real service: each sign-in and cancel request adds its name to calls in arrival
// order, and the signed-in answer comes from a plain field. The sign-in result is posted as a
// queued call, so the handler runs on a later event-loop turn and never inside
// runSigninThenHandler itself.
class FakeService final : public HBService {
public:
    using HBService::HBService;

    bool isSignedIn() const override { return signedIn; }
    void runSigninThenHandler(HBErrorHandler handler) override
    {
        calls << QStringLiteral("signin");
        // Copied before queuing, so the handler gets the error as it stood when sign-in was asked,
        // even if signinError changes before the queued call runs.
        const HBOptionalError error = signinError;
        // Qt::QueuedConnection defers the answer, so a test has to spin the event loop (waitUntil)
        // before it can see any effect of sign-in.
        QMetaObject::invokeMethod(this, [handler, error] { handler(error); }, Qt::QueuedConnection);
    }
    // Sign-out only clears the flag and records nothing in calls.
    void runSignOut() override { signedIn = false; }
    void userEmailThanHandler(HBEmailHandler) override {}
    void fetchFileListThenHandler(HBErrorHandler) override {}
    HBCloudFile::Ptr getFileTree() const override { return nullptr; }
    void downloadThenHandler(HBDownloadHandler, HBProgressHandler) override {}
    void uploadThenHandler(HBErrorHandler, HBProgressHandler) override {}
    void createFolderThanHandler(HBErrorHandler) override {}
    // Each cancel method adds its own name, so a test can check which cancels ran and in what
    // order.
    void cancelDownload() override { calls << QStringLiteral("cancelDownload"); }
    void cancelUpload() override { calls << QStringLiteral("cancelUpload"); }
    void cancelFetchFiles() override { calls << QStringLiteral("cancelFetchFiles"); }
    void cancelCreateFolder() override { calls << QStringLiteral("cancelCreateFolder"); }
    void cancelFetchUserData() override { calls << QStringLiteral("cancelFetchUserData"); }
    void cancelFetchSharedFiles() override { calls << QStringLiteral("cancelFetchSharedFiles"); }

    bool signedIn = false;
    HBOptionalError signinError;
    QStringList calls;
};

// Keeps every requested window state in order; frame and close requests are accepted and dropped.
class RecordingWindow : public HBChangeUIWindowDelegate {
public:
    void changeUIWindowState(quint64 state) override { states << state; }
    void changeWindowFrame(const QSize &) override {}
    void closeSelf() override {}
    QList<quint64> states;
};

// Installs a service factory for the whole test, so every service a manager creates is a
// FakeService. It copies the fixture's signedIn and signinError at creation time and is appended
// to made. TearDown puts back the factory that was there before.
class CloudProviderTest : public testing::Test {
protected:
    void SetUp() override
    {
        previous = HBServiceManager::setServiceFactory([this](const std::shared_ptr<HBRequest> &request) {
            auto service = std::make_shared<FakeService>(request);
            // These values are read when the factory runs, so a test must set signedIn or
            // signinError before the provider creates its service.
            service->signedIn = signedIn;
            service->signinError = signinError;
            made.append(service);
            return service;
        });
    }
    void TearDown() override { HBServiceManager::setServiceFactory(previous); }

    bool signedIn = false;
    HBOptionalError signinError;
    QList<std::shared_ptr<FakeService>> made;
    // The factory setServiceFactory returned in SetUp, restored in TearDown so later tests get the
    // usual services again.
    HBServiceFactoryFunction previous;
    RecordingWindow window;
    // Captures log output for the test's lifetime so messages can be counted by their exact text.
    zk::platform::ScopedLogCapture logs;
};

// A plain TEST with no fixture, so the managers here use whatever factory is installed at that
// point. Cloud types 0, 2 and 3 each give loadType 0 and keep the request they were given, while a
// Google Drive upload request gives loadType 1. After these four managers, the shared Dropbox
// client must report exactly one setup.
TEST(ServiceManager, ChoosesTheServiceByCloudTypeAndTellsTheMode)
{
    // Resetting first makes setupCount start from zero here; the reset at the end keeps the count
    // from carrying into other tests.
    HBDropboxClient::shared().resetForTesting();
    for (const quint64 type : {quint64(0), quint64(2), quint64(3)}) {
        auto request = std::make_shared<HBDownloadRequest>();
        request->setCloudType(type);
        HBServiceManager manager(request);
        EXPECT_EQ(manager.hbRequest(), request);
        EXPECT_EQ(manager.loadType(), 0u);
    }
    auto drive = std::make_shared<HBUploadRequest>();
    drive->setCloudType(kCloudTypeGoogleDrive);
    HBServiceManager driveManager(drive);
    EXPECT_EQ(driveManager.loadType(), 1u);
    EXPECT_EQ(HBDropboxClient::shared().setupCount(), 1);
    HBDropboxClient::shared().resetForTesting();
}

// With signedIn true, saving goes straight to window state 1 and asks for no sign-in, so the only
// service made has an empty calls list. The request it builds is an upload request that carries
// the Dropbox type, the title as file name and the given temp path.
TEST_F(CloudProviderTest, SignedInShowsTheContainerWithoutSignIn)
{
    signedIn = true;
    HBDropboxProvider provider(nullptr);
    provider.saveFileWithName(QStringLiteral("Title"), QStringLiteral("/tmp/p.vornic"), {}, &window);
    // The state request can arrive after saveFileWithName returns, so the test waits for it before
    // checking.
    ASSERT_TRUE(waitUntil([&] { return !window.states.isEmpty(); }));
    EXPECT_EQ(window.states, QList<quint64>{1});
    ASSERT_EQ(made.size(), 1);
    EXPECT_TRUE(made.first()->calls.isEmpty());
    const auto request = std::dynamic_pointer_cast<HBUploadRequest>(provider.serviceManager()->hbRequest());
    ASSERT_TRUE(request);
    EXPECT_EQ(request->cloudType(), kCloudTypeDropbox);
    EXPECT_EQ(request->fileName(), QStringLiteral("Title"));
    EXPECT_EQ(request->tempPath(), QStringLiteral("/tmp/p.vornic"));
}

// The first open is not signed in and has no error, so the fake queues a success: state 1, one
// recorded sign-in and one success log line. The second open fails with a cancelled-authorisation
// error.
TEST_F(CloudProviderTest, SignInDecidesWhetherTheContainerShows)
{
    HBGDriveProvider provider(nullptr);
    provider.openProviderWithDelegate({}, &window);
    ASSERT_TRUE(waitUntil([&] { return window.states == QList<quint64>{1}; }));
    EXPECT_EQ(made.last()->calls, QStringList{QStringLiteral("signin")});
    EXPECT_EQ(made.last()->hbRequest()->cloudType(), kCloudTypeGoogleDrive);
    EXPECT_EQ(logs.count(QStringLiteral("Success! User is logged into Service. app to the foreground")), 1);

    window.states.clear();
    // The factory reads this value only for services it makes from now on.
    signinError = HBError{QStringLiteral("Auth Cancelled"), 105, QStringLiteral("Authorization flow was manually canceled by user!")};
    provider.openProviderWithDelegate({}, &window);
    // The wait is on the error log line, because a failed sign-in produces no window state that
    // could be waited on.
    ASSERT_TRUE(waitUntil([&] { return logs.count(QStringLiteral("error login = Authorization flow was manually canceled by user!")) == 1; }));
    // A state request would have come in the same answer as that line.
    EXPECT_TRUE(window.states.isEmpty());
}

// stopAllServices must work before any service exists and log each time it is called. After an
// open it cancels all six kinds of request in the fixed order below.
TEST_F(CloudProviderTest, StopAllServicesCancelsEveryRequest)
{
    HBDropboxProvider provider(nullptr);
    // No service exists yet, but the call still writes its log line, which is why the count at the
    // end is 2.
    provider.stopAllServices();  // nothing made yet
    signedIn = true;
    provider.openProviderWithDelegate({}, &window);
    provider.stopAllServices();
    EXPECT_EQ(made.last()->calls,
              (QStringList{QStringLiteral("cancelDownload"), QStringLiteral("cancelUpload"), QStringLiteral("cancelFetchFiles"),
                           QStringLiteral("cancelCreateFolder"), QStringLiteral("cancelFetchUserData"),
                           QStringLiteral("cancelFetchSharedFiles")}));
    EXPECT_EQ(logs.count(QStringLiteral("stopAllServices")), 2);
}

} // namespace
