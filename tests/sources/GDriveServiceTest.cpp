// The Google Drive service against the loopback Google server: the browser sign-in with its
// loopback redirect, the authorization in the keychain and its renewal, the listing as a tree,
// download, upload, folder creation and cancels.
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QTcpServer>
#include <QDir>
#include <QTest>
#include <QUuid>
#include <gtest/gtest.h>

#include "platform/Browser.h"
#include "platform/Keychain.h"
#include "platform/Log.h"
#include "platform/PrivateTemp.h"
#include "platform/Settings.h"
#include "sources/SourceProvider/CloudProvider/HBGDriveProvider.h"
#include "sources/SourceProvider/HBChangeUIWindowDelegate.h"
#include "sources/SourceProvider/Services/HBGDriveService.h"
#include "sources/SourceProvider/Services/HBServiceManager.h"
#include "sources/SourceProvider/Services/HBServiceFactory.h"
#include "sources/SourceProvider/ViewControllers/ViewModel/Request/HBDownloadRequest.h"
#include "sources/SourceProvider/ViewControllers/ViewModel/Request/HBUploadRequest.h"
#include "tests/support/GoogleServer.h"
#include "tests/support/TestSupport.h"

namespace {

using zk::test::GoogleServer;
using zk::test::drainEvents;
using zk::test::waitUntil;

// The keychain item and account under which the service keeps its Google Drive authorization;
// storeAuthorization writes this pair and stored reads it, so a test sees exactly what the service
// would find on its next start.
const QString kItem = QString::fromUtf16(kHBKeychainItemNameGoogleDrive);
const QString kAccount = QString::fromUtf16(kHBKeychainAccountGoogleDrive);

// One handler call, recorded.
struct ErrorCatch {
    int calls = 0;
    HBOptionalError error;
    // The returned handler captures this, so the ErrorCatch must outlive every call the service
    // makes to it. Each call increments calls and overwrites error, so after two reports error
    // holds the second; tests compare calls with 1 to catch a duplicate report.
    HBErrorHandler handler()
    {
        return [this](const HBOptionalError &e) {
            ++calls;
            error = e;
        };
    }
};

// Each test gets its own started loopback server, a scratch folder holding a settings file that
// points every Google address at that server, an in-memory secret store as the keychain, a log
// capture and a browser opener the server answers. Members are built in declaration order, so
// keychain exists before keychainGuard takes it.
class GDriveServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // If the server cannot start, the assertion ends SetUp before any address is written into
        // the settings.
        ASSERT_TRUE(server.start());
        const auto folder = zk::platform::privateFolder(QStringLiteral("com.zakrel.test.gdrive"));
        ASSERT_TRUE(folder.ok());
        // A fresh 32-hex-digit folder name per test keeps one test's files and settings apart from
        // another's; Id128 has no braces or dashes, so it is usable as a path segment.
        scratch = folder.path + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::Id128);
        QDir().mkpath(scratch);
        // The settings file lives inside scratch, so TearDown's recursive removal also deletes it.
        settings = std::make_unique<zk::platform::ScopedSettingsFile>(scratch + QStringLiteral("/defaults.ini"));
        // Converts the UTF-16 key constants to QString before writing each value into this test's
        // settings file.
        auto set = [this](const char16_t *key, const QString &value) {
            settings->settings().setValue(QString::fromUtf16(key), value);
        };
        namespace key = HBGDriveSettingsKey;
        set(key::authUrl, server.authUrl().toString());
        set(key::tokenUrl, server.tokenUrl().toString());
        set(key::userInfoUrl, server.userInfoUrl().toString());
        set(key::apiUrl, server.apiUrl().toString());
        set(key::uploadUrl, server.uploadUrl().toString());
        set(key::successPage, server.successUrl().toString());
        set(key::clientId, server.clientId);
        set(key::clientSecret, server.clientSecret);
        // The policy is set on the shared client, so it holds for every service made in the test;
        // the listing test that injects two 503 answers and still expects success relies on it.
        HBGDriveClient::shared().setRetryPolicy(2, 10);
    }

    void TearDown() override
    {
        // Deletes every file the test wrote under scratch, the settings file and the packages from
        // writeScratch included.
        QDir(scratch).removeRecursively();
    }

    // A service as the manager makes it, ready to say whether it is signed in.
    std::shared_ptr<HBGDriveService> service(std::shared_ptr<HBRequest> request = std::make_shared<HBDownloadRequest>())
    {
        // The request is marked as Google Drive before the factory sees it; the dynamic cast
        // yields null if the factory returns another kind of service, which EXPECT_TRUE reports.
        request->setCloudType(kCloudTypeGoogleDrive);
        auto made = std::dynamic_pointer_cast<HBGDriveService>(makeGDriveService(request));
        EXPECT_TRUE(made);
        bool prepared = false;
        // prepareThenHandler finishes asynchronously: the wait turns the event loop until the
        // handler sets prepared, and only then is the service handed to the test.
        made->prepareThenHandler([&prepared] { prepared = true; });
        EXPECT_TRUE(waitUntil([&prepared] { return prepared; }));
        return made;
    }

    // Stores an authorization the server knows, as an earlier run's sign-in left it.
    void storeAuthorization(qint64 secondsLeft = 3600)
    {
        HBGDriveAuthorization authorization;
        authorization.accessToken = server.issueAccessToken();
        authorization.refreshToken = server.issueRefreshToken();
        authorization.expiresAt = QDateTime::currentDateTimeUtc().addSecs(secondsLeft);
        authorization.email = server.email;
        keychain->write(kItem, kAccount, authorization.toJson(), {});
    }

    // Returns nullopt when the keychain holds no entry; otherwise it returns whatever the stored
    // JSON parses to.
    std::optional<HBGDriveAuthorization> stored() const
    {
        if (!keychain->contains(kItem, kAccount))
            return std::nullopt;
        return HBGDriveAuthorization::fromJson(keychain->secret(kItem, kAccount));
    }

    // Starts the browser sign-in and waits for its first report. It then drains queued events and
    // expects exactly one report. An empty result means success, so EXPECT_FALSE(signIn(...))
    // asserts a successful sign-in.
    HBOptionalError signIn(HBGDriveService &drive)
    {
        ErrorCatch done;
        drive.runSigninThenHandler(done.handler());
        EXPECT_TRUE(waitUntil([&done] { return done.calls > 0; }));
        // Every request of the sign-in has been answered: a second report could only be a queued one.
        drainEvents();
        EXPECT_EQ(done.calls, 1);
        return done.error;
    }

    // Unlike signIn, this helper waits only for the first report and does not check for a second
    // one.
    HBOptionalError fetch(HBGDriveService &drive)
    {
        ErrorCatch done;
        drive.fetchFileListThenHandler(done.handler());
        EXPECT_TRUE(waitUntil([&done] { return done.calls > 0; }));
        return done.error;
    }

    // An ASSERT inside a void helper returns from the helper only; the calling test goes on.
    static void writeFile(const QString &path, const QByteArray &bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // Returns the full path so it can be set as an upload request's temp path.
    QString writeScratch(const QString &name, const QByteArray &bytes)
    {
        const QString path = scratch + QLatin1Char('/') + name;
        writeFile(path, bytes);
        return path;
    }

    // What one download reported.
    struct Download {
        int calls = 0;
        QUrl url;
        HBOptionalError error;
        // Pairs of (bytes done, bytes expected), in the order the service reported them.
        QList<QPair<qint64, qint64>> progress;
    };

    // Both handlers capture result by reference. Draining after the first completion lets any late
    // progress report or second completion land in result, where the callers' size and count
    // checks can see it.
    static Download download(HBGDriveService &drive)
    {
        Download result;
        drive.downloadThenHandler(
            [&result](const QUrl &url, const HBOptionalError &e) {
                ++result.calls;
                result.url = url;
                result.error = e;
            },
            [&result](qint64 done, qint64 expected) { result.progress.append({done, expected}); });
        EXPECT_TRUE(waitUntil([&result] { return result.calls > 0; }));
        // The transfer has ended: progress or a second end after it could only be queued.
        drainEvents();
        return result;
    }

    GoogleServer server;
    QString scratch;
    std::unique_ptr<zk::platform::ScopedSettingsFile> settings;
    // Shared with keychainGuard and read directly by the tests, so what the service stores can be
    // checked without going through it.
    std::shared_ptr<zk::platform::MemorySecretStore> keychain = std::make_shared<zk::platform::MemorySecretStore>();
    zk::platform::ScopedSecretStore keychainGuard{keychain};
    zk::platform::ScopedLogCapture log;
    // Every URL the service opens is handed to the server, which answers as a browser would; the
    // opener returns the server's result. Tests that need another browser install their own opener
    // in a narrower scope.
    zk::platform::ScopedBrowserOpener browser{[this](const QUrl &url) { return server.answerInBrowser(url); }};
};

// Lists the direct children only, in the tree's order; it does not descend into folders.
QStringList names(const HBCloudFile::Ptr &node)
{
    QStringList result;
    for (const auto &child : node->childrens())
        result.append(child->fileName());
    return result;
}

// --- sign-in --------------------------------------------------------------------------------

TEST_F(GDriveServiceTest, SignInThroughTheBrowserIsKeptInTheKeychainUntilSignOut)
{
    // A fresh service with an empty keychain is signed out, and the email handler then receives
    // the literal text "Error user email".
    auto drive = service();
    EXPECT_FALSE(drive->isSignedIn());
    QString email;
    drive->userEmailThanHandler([&email](const QString &e) { email = e; });
    EXPECT_EQ(email, QStringLiteral("Error user email"));

    // A sign-in without error leaves the same service signed in and reporting the server's email.
    EXPECT_FALSE(signIn(*drive));
    EXPECT_TRUE(drive->isSignedIn());
    drive->userEmailThanHandler([&email](const QString &e) { email = e; });
    EXPECT_EQ(email, server.email);

    // The request the browser was given: loopback redirect, PKCE S256, a state, both scopes.
    const QUrlQuery asked = server.lastAuthorization();
    const QUrl redirect(asked.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded));
    EXPECT_EQ(redirect.host(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(asked.queryItemValue(QStringLiteral("code_challenge_method")), QStringLiteral("S256"));
    // The state must be at least 32 characters long.
    EXPECT_GE(asked.queryItemValue(QStringLiteral("state")).size(), 32);
    EXPECT_EQ(asked.queryItemValue(QStringLiteral("scope"), QUrl::FullyDecoded),
              QStringLiteral("https://www.googleapis.com/auth/drive email"));
    // After success, the browser is sent on to the configured success page.
    EXPECT_TRUE(waitUntil([this] { return server.browserLandedOn() == server.successUrl(); }));

    // The tokens live in the keychain, and nowhere in the defaults or the console.
    ASSERT_TRUE(stored());
    const HBGDriveAuthorization kept = *stored();
    EXPECT_FALSE(kept.refreshToken.isEmpty());
    EXPECT_EQ(kept.email, server.email);
    QFile defaults(settings->settings().fileName());
    // Sync flushes the settings to disk before the file is read. If the file cannot be opened, the
    // text is empty and the checks below pass without testing anything.
    settings->settings().sync();
    const QByteArray defaultsText = defaults.open(QIODevice::ReadOnly) ? defaults.readAll() : QByteArray();
    // Each token is looked for in the settings text and in every captured log line.
    for (const QString &secret : {kept.accessToken, kept.refreshToken}) {
        EXPECT_FALSE(defaultsText.contains(secret.toUtf8()));
        for (const QString &line : log.lines())
            EXPECT_FALSE(line.contains(secret));
    }

    // A later source starts signed in from the keychain; after sign-out the next one starts signed out.
    auto later = service();
    EXPECT_TRUE(later->isSignedIn());
    later->runSignOut();
    EXPECT_FALSE(later->isSignedIn());
    // The entry's removal is awaited rather than checked at once, so it may happen after
    // runSignOut returns.
    EXPECT_TRUE(waitUntil([this] { return !keychain->contains(kItem, kAccount); }));
    EXPECT_FALSE(service()->isSignedIn());
}

TEST_F(GDriveServiceTest, FailedSignInsReportTheirErrorAndStoreNothing)
{
    struct Case {
        const char *name;
        std::function<void(GoogleServer &)> arrange;
        const char *errorContains;
    };
    // Each case arranges one way for the sign-in to fail and names a fragment the reported error
    // text must contain.
    const Case cases[] = {
        {"consent denied", [](GoogleServer &s) { s.denyNextConsent(); }, "cancelled or access was denied"},
        {"wrong client secret", [](GoogleServer &s) { s.clientSecret = QStringLiteral("other"); }, "invalid_client"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The client secret is saved before arrange, because the wrong-secret case changes it; it
        // is restored at the end of each pass so the next case starts from the working secret.
        const QString secret = server.clientSecret;
        c.arrange(server);
        auto drive = service();
        const HBOptionalError error = signIn(*drive);
        ASSERT_TRUE(error);
        // On failure the full error text is printed, so the mismatch is visible.
        EXPECT_TRUE(error->localizedDescription.contains(QLatin1String(c.errorContains))) << error->localizedDescription.toStdString();
        EXPECT_FALSE(drive->isSignedIn());
        EXPECT_FALSE(keychain->contains(kItem, kAccount));
        server.clientSecret = secret;
    }
}

// The listener takes only its own sign-in's answer: a stray or forged one gets 400 and the real
// answer after it still signs in. An answer that never comes frees the port after the time limit.
TEST_F(GDriveServiceTest, TheListenerTakesOnlyItsOwnAnswerAndGivesUpAfterItsTimeLimit)
{
    // The time limit is static, so this guard puts the previous value back when the test ends,
    // including when an ASSERT returns early.
    struct TimeLimitGuard {
        int previous = HBGDriveService::signinTimeLimit();
        ~TimeLimitGuard() { HBGDriveService::setSigninTimeLimit(previous); }
    } timeLimitGuard;
    QList<QUrl> opened;
    // This opener only records the URL and reports success, so nothing answers until the test
    // calls answerInBrowser itself. It replaces the fixture's opener for the rest of the test.
    zk::platform::ScopedBrowserOpener holdBrowser([&opened](const QUrl &url) {
        opened.append(url);
        return true;
    });
    // A separate network manager sends requests straight to the service's loopback listener, as a
    // stray local client would.
    QNetworkAccessManager stray;
    const auto status = [&stray](const QUrl &url) {
        // Waits for the reply to finish and returns its HTTP status; deleteLater defers deletion,
        // so the attribute is still readable after the wait.
        QNetworkReply *reply = stray.get(QNetworkRequest(url));
        EXPECT_TRUE(waitUntil([reply] { return reply->isFinished(); }));
        reply->deleteLater();
        return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    };

    auto drive = service();
    ErrorCatch done;
    drive->runSigninThenHandler(done.handler());
    // The browser has already been opened when runSigninThenHandler returns.
    ASSERT_EQ(opened.size(), 1);
    const QUrl redirect = drive->redirectHTTPHandler()->redirectUrl();
    QUrl wrong = redirect;
    // A wrong state and then an answer with no state at all must each get 400, without ending the
    // sign-in.
    wrong.setQuery(QStringLiteral("code=stolen&state=not-the-one"));
    EXPECT_EQ(status(wrong), 400);
    wrong.setQuery(QStringLiteral("code=stale"));
    EXPECT_EQ(status(wrong), 400);
    // The server's next browser answer carries a changed state. The browser must not reach the
    // success page, no report may arrive, and the listener must stay open for the real answer.
    server.tamperNextState();
    server.answerInBrowser(opened.first());
    ASSERT_TRUE(waitUntil([this] { return !server.browserLandedOn().isEmpty(); }));
    EXPECT_NE(server.browserLandedOn(), server.successUrl());
    drainEvents();
    EXPECT_EQ(done.calls, 0);
    EXPECT_TRUE(drive->redirectHTTPHandler()->isListening());

    // The same authorization URL answered again, now unchanged, completes the sign-in and closes
    // the listener.
    server.answerInBrowser(opened.first());
    ASSERT_TRUE(waitUntil([&done] { return done.calls > 0; }));
    EXPECT_FALSE(done.error) << done.error->localizedDescription.toStdString();
    EXPECT_TRUE(drive->isSignedIn());
    EXPECT_TRUE(waitUntil([this] { return server.browserLandedOn() == server.successUrl(); }));
    EXPECT_FALSE(drive->redirectHTTPHandler()->isListening());
    drive->runSignOut();

    // A short limit lets the unanswered sign-in below give up within the wait; holdBrowser still
    // only records, so no answer comes.
    HBGDriveService::setSigninTimeLimit(300);
    ErrorCatch abandoned;
    drive->runSigninThenHandler(abandoned.handler());
    // The port is read while the listener is up. Once the sign-in has given up, a new QTcpServer
    // binding the same port shows that the port was released.
    const quint16 port = static_cast<quint16>(drive->redirectHTTPHandler()->redirectUrl().port());
    ASSERT_TRUE(waitUntil([&abandoned] { return abandoned.calls > 0; }));
    ASSERT_TRUE(abandoned.error);
    EXPECT_TRUE(abandoned.error->localizedDescription.contains(QLatin1String("in time")));
    EXPECT_FALSE(drive->isSignedIn());
    QTcpServer reuse;
    EXPECT_TRUE(reuse.listen(QHostAddress::LocalHost, port));
    // Draining before the count confirms the timeout was reported exactly once.
    drainEvents();
    EXPECT_EQ(abandoned.calls, 1);
}

TEST_F(GDriveServiceTest, SignInReadsTheEmailFromUserInfoWhenTheTokenAnswerHasNone)
{
    // Without an ID token in the token answer, the email must come from exactly one request to the
    // userinfo endpoint.
    server.sendIdToken = false;
    auto drive = service();
    EXPECT_FALSE(signIn(*drive));
    EXPECT_EQ(drive->_userEmail(), server.email);
    EXPECT_EQ(server.requestsTo(QStringLiteral("/oauth2/v3/userinfo")).size(), 1);
}

TEST_F(GDriveServiceTest, SignInWithoutABrowserReportsAnErrorLater)
{
    // An opener that returns false stands for a machine without a browser. The failure must be
    // reported after the call returns, not inside it, and the listener must not stay open.
    zk::platform::ScopedBrowserOpener noBrowser([](const QUrl &) { return false; });
    auto drive = service();
    ErrorCatch done;
    drive->runSigninThenHandler(done.handler());
    EXPECT_EQ(done.calls, 0);
    ASSERT_TRUE(waitUntil([&done] { return done.calls > 0; }));
    ASSERT_TRUE(done.error);
    EXPECT_FALSE(drive->redirectHTTPHandler()->isListening());
}

TEST_F(GDriveServiceTest, InsecureAddressesAreNeverUsed)
{
    // An http authorization address makes the sign-in fail before the browser is ever asked to
    // open it.
    settings->settings().setValue(QString::fromUtf16(HBGDriveSettingsKey::authUrl), QStringLiteral("http://accounts.example.com/auth"));
    bool opened = false;
    // The assignment yields true, so this opener reports success while marking that it was called.
    zk::platform::ScopedBrowserOpener watch([&opened](const QUrl &) { return opened = true; });
    auto drive = service();
    EXPECT_TRUE(signIn(*drive));
    EXPECT_FALSE(opened);

    storeAuthorization();
    // With an http API address the listing fails. Requests are cleared after setup, so any request
    // the fetch reached the server with would show up.
    settings->settings().setValue(QString::fromUtf16(HBGDriveSettingsKey::apiUrl), QStringLiteral("http://drive.example.com/drive/v3/"));
    auto signedIn = service();
    ASSERT_TRUE(signedIn->isSignedIn());
    server.clearRequests();
    EXPECT_TRUE(fetch(*signedIn));
    EXPECT_TRUE(server.requests().isEmpty());
}

// The main window as the Google Drive source sees it.
struct WindowStates : HBChangeUIWindowDelegate {
    QList<quint64> states;
    void changeUIWindowState(quint64 state) override { states.append(state); }
    void changeWindowFrame(const QSize &) override {}
    void closeSelf() override {}
};

TEST_F(GDriveServiceTest, TheGoogleDriveSourceSignsInOnceAndThenGoesStraightToTheCloud)
{
    WindowStates window;
    HBGDriveProvider source(nullptr);
    // The fixture's opener answers the sign-in, so opening ends with a single window state of 1,
    // one success log line and exactly one authorization request.
    source.openProviderWithDelegate({}, &window);
    ASSERT_TRUE(waitUntil([&window] { return !window.states.isEmpty(); }));
    EXPECT_EQ(window.states, QList<quint64>{1});
    EXPECT_EQ(log.count(QStringLiteral("Success! User is logged into Service. app to the foreground")), 1);
    ASSERT_TRUE(source.serviceManager());
    EXPECT_TRUE(source.serviceManager()->isSignedIn());
    EXPECT_EQ(server.requestsTo(QStringLiteral("/o/oauth2/v2/auth")).size(), 1);

    // Saving next: already signed in, no second sign-in.
    window.states.clear();
    // Saving through the same source sends state 1 again and leaves loadType at 1, while the
    // authorization request count stays at one, so no second sign-in took place.
    source.saveFileWithName(QStringLiteral("Doc"), writeScratch(QStringLiteral("doc.vornic"), "zip"), {}, &window);
    ASSERT_TRUE(waitUntil([&window] { return !window.states.isEmpty(); }));
    EXPECT_EQ(window.states, QList<quint64>{1});
    EXPECT_EQ(source.serviceManager()->loadType(), 1u);
    EXPECT_EQ(server.requestsTo(QStringLiteral("/o/oauth2/v2/auth")).size(), 1);

    // A denied consent leaves the chooser where it is.
    source.serviceManager()->runSignOut();
    server.denyNextConsent();
    window.states.clear();
    source.openProviderWithDelegate({}, &window);
    ASSERT_TRUE(waitUntil([this] { return log.count(QStringLiteral("error login = ")) == 1; }));
    EXPECT_TRUE(window.states.isEmpty());
}

// --- authorization renewal ------------------------------------------------------------------

TEST_F(GDriveServiceTest, AnExpiredAccessTokenIsRenewedWithTheRefreshToken)
{
    // Judged by use, the fields after the first are the name, MIME type, parents, content and
    // trashed flag.
    server.addFile({{}, QStringLiteral("a.vornic"), {}, {}, "x", false});
    storeAuthorization(-10);  // run out already
    auto drive = service();
    ASSERT_TRUE(drive->isSignedIn());
    // The old token is kept so the wait below can see the renewed one written to the keychain.
    const QString oldToken = stored()->accessToken;
    EXPECT_FALSE(fetch(*drive));
    EXPECT_EQ(names(drive->getFileTree()), QStringList{QStringLiteral("a.vornic")});
    // An expired stored token costs exactly one /token request before the listing succeeds.
    EXPECT_EQ(server.requestsTo(QStringLiteral("/token")).size(), 1);
    EXPECT_TRUE(waitUntil([&] { return stored() && stored()->accessToken != oldToken; }));

    // A token the server stopped taking before its time: renewed once and sent again.
    server.expireAccessTokens();
    EXPECT_FALSE(fetch(*drive));
    EXPECT_EQ(server.requestsTo(QStringLiteral("/token")).size(), 2);

    // Access taken back: the listing fails and the service is signed out.
    server.expireAccessTokens();
    // With the access token refused and the refresh token revoked, the fetch reports
    // kHBSignInAgainText and the service becomes signed out.
    server.revokeRefreshTokens();
    const HBOptionalError error = fetch(*drive);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->localizedDescription, QString::fromUtf16(kHBSignInAgainText));
    EXPECT_FALSE(drive->isSignedIn());
    // The dead authorization is gone from the keychain too: the next session starts signed out.
    EXPECT_TRUE(waitUntil([&] { return !stored(); }));
    EXPECT_FALSE(service()->isSignedIn());
}

// A token with less than a minute left is renewed before it is used, not sent to run out on the
// way; one with time to spare is used as it is.
TEST_F(GDriveServiceTest, ATokenAboutToRunOutIsRenewedBeforeItIsUsed)
{
    // 20 seconds left must cause one renewal, and 3600 none. Requests are cleared per case, and
    // each case overwrites the previous authorization, so each count belongs to its own case.
    for (const auto &[secondsLeft, renewals] : {std::pair{20, 1}, {3600, 0}}) {
        SCOPED_TRACE(testing::Message() << secondsLeft << " s left");
        server.clearRequests();
        storeAuthorization(secondsLeft);
        auto drive = service();
        EXPECT_FALSE(fetch(*drive));
        EXPECT_EQ(server.requestsTo(QStringLiteral("/token")).size(), renewals);
    }
}

// --- listing --------------------------------------------------------------------------------

TEST_F(GDriveServiceTest, ListingKeepsPackagesAndFoldersOfEveryPage)
{
    // With a server page size of 2, the five entries that are not trashed take three list
    // requests. Only Designs and the package inside it survive into the tree: the Google document,
    // Loud.VORNIC with its upper-case extension, the trashed file and the PNG are all absent.
    server.pageSize = 2;
    const QString folder = server.addFolder(QStringLiteral("Designs"));
    server.addFile({{}, QStringLiteral("Home.vornic"), {}, {folder}, "1", false});
    server.addFile({{}, QStringLiteral("Notes"), QStringLiteral("application/vnd.google-apps.document"), {}, {}, false});
    server.addFile({{}, QStringLiteral("Loud.VORNIC"), {}, {}, "2", false});
    server.addFile({{}, QStringLiteral("Old.vornic"), {}, {}, "3", true});  // trashed: left out
    server.addFile({{}, QStringLiteral("Other.png"), QStringLiteral("image/png"), {folder}, "4", false});
    storeAuthorization();
    auto drive = service();
    // Before any fetch, the service has no tree at all.
    EXPECT_EQ(drive->getFileTree(), nullptr);

    EXPECT_FALSE(fetch(*drive));
    const auto root = drive->getFileTree();
    ASSERT_TRUE(root);
    EXPECT_EQ(root->fileName(), QStringLiteral("Google Drive"));
    EXPECT_EQ(names(root), QStringList{QStringLiteral("Designs")});
    EXPECT_EQ(names(root->childrens().at(0)), QStringList{QStringLiteral("Home.vornic")});

    const auto lists = server.requestsTo(QStringLiteral("/drive/v3/files"));
    ASSERT_EQ(lists.size(), 3);
    // The first request asks for the listed fields, excludes trashed files and asks for a page
    // size of 1000; it is the server's own page size of 2 that splits the listing.
    EXPECT_EQ(lists[0].query.queryItemValue(QStringLiteral("fields"), QUrl::FullyDecoded), QString::fromUtf16(kHBGDriveListFields));
    EXPECT_EQ(lists[0].query.queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded), QStringLiteral("trashed = false"));
    EXPECT_EQ(lists[0].query.queryItemValue(QStringLiteral("pageSize")), QStringLiteral("1000"));
    EXPECT_EQ(lists[2].query.queryItemValue(QStringLiteral("pageToken")), QStringLiteral("page-4"));
}

// A listing that reaches the page limit shows what it fetched and says that more is there.
TEST_F(GDriveServiceTest, AListingCutShortByThePageLimitSaysSo)
{
    // The page limit lives on the shared client, so it is restored when the test ends.
    struct PageLimitGuard {
        int previous = HBGDriveClient::shared().maxListPages();
        ~PageLimitGuard() { HBGDriveClient::shared().setMaxListPages(previous); }
    } guard;
    // A limit of 2 pages with one file per page fetches a.vornic and b.vornic only. c.vornic is
    // left out, and the error carries kListIncompleteCode while the tree keeps the two fetched
    // files.
    HBGDriveClient::shared().setMaxListPages(2);
    server.pageSize = 1;
    for (const char *name : {"a.vornic", "b.vornic", "c.vornic"})
        server.addFile({{}, QString::fromLatin1(name), {}, {}, "x", false});
    storeAuthorization();
    auto drive = service();
    const HBOptionalError error = fetch(*drive);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, HBGDriveClient::kListIncompleteCode);
    EXPECT_TRUE(error->localizedDescription.contains(QLatin1String("only the first 2")));
    EXPECT_EQ(names(drive->getFileTree()), (QStringList{QStringLiteral("a.vornic"), QStringLiteral("b.vornic")}));
}

TEST_F(GDriveServiceTest, ListingErrorsLeaveTheRootAloneButPassingTroubleIsRetried)
{
    server.addFile({{}, QStringLiteral("a.vornic"), {}, {}, "x", false});
    storeAuthorization();
    auto drive = service();

    // Two 503 answers followed by a normal one are absorbed by the retries, and the fetch
    // succeeds.
    server.failNext(QStringLiteral("/drive/v3/files"), 503, 2);
    EXPECT_FALSE(fetch(*drive));
    EXPECT_EQ(names(drive->getFileTree()), QStringList{QStringLiteral("a.vornic")});

    // A single 403 is not retried: its code and the server's message reach the handler. The root
    // still exists afterwards, but it has no children.
    server.failNext(QStringLiteral("/drive/v3/files"), 403);
    const HBOptionalError error = fetch(*drive);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, 403);
    EXPECT_EQ(error->localizedDescription, QStringLiteral("Injected failure."));
    EXPECT_TRUE(drive->getFileTree()->childrens().isEmpty());

    // Not signed in: the error comes after the call, not inside it.
    drive->runSignOut();
    ErrorCatch done;
    drive->fetchFileListThenHandler(done.handler());
    EXPECT_EQ(done.calls, 0);
    EXPECT_TRUE(waitUntil([&done] { return done.calls == 1; }));
    EXPECT_TRUE(done.error);
}

// --- download -------------------------------------------------------------------------------

TEST_F(GDriveServiceTest, DownloadWritesTheNamedCopyWithTheListedSizeAsExpected)
{
    // 150000 bytes of a repeating (i * 7) pattern, so a truncated, reordered or duplicated write
    // would differ from the content. The '#' and '?' in the name must survive both the request and
    // the local file name.
    QByteArray content(150000, '\0');
    for (int i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>(i * 7);
    const QString name = QStringLiteral("Plan #2?.vornic");
    server.addFile({{}, name, {}, {}, content, false});
    server.setContentPacing(50000, 40);  // Qt reports download progress at most every 20 ms
    storeAuthorization();
    auto request = std::make_shared<HBDownloadRequest>();
    auto drive = service(request);
    ASSERT_FALSE(fetch(*drive));
    // The file comes from the listing, so it carries the listed size that every progress report
    // must give as its expected total.
    request->setFile(drive->getFileTree()->childrens().at(0)->file());

    // An older copy is replaced.
    const QUrl expectedUrl = HBService::_generateDestinationURLfor(name);
    writeFile(expectedUrl.toLocalFile(), "older");
    const Download result = download(*drive);
    ASSERT_EQ(result.calls, 1);
    EXPECT_FALSE(result.error);
    EXPECT_EQ(result.url, expectedUrl);
    EXPECT_EQ(QFileInfo(result.url.toLocalFile()).fileName(), name);
    QFile copy(result.url.toLocalFile());
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), content);
    // There must be at least two progress reports, each expecting 150000 bytes, and the last one
    // must report all 150000 done; the size is logged once.
    ASSERT_GE(result.progress.size(), 2);
    for (const auto &step : result.progress)
        EXPECT_EQ(step.second, content.size());
    EXPECT_EQ(result.progress.last().first, content.size());
    EXPECT_EQ(log.count(QStringLiteral("totalBytes = 150000")), 1);
    // The fetch says what it downloads, before its size.
    const QStringList lines = log.lines();
    const auto downloading = lines.indexOf(QStringLiteral("Downloading Plan #2?.vornic"));
    EXPECT_GE(downloading, 0) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_LT(downloading, lines.indexOf(QStringLiteral("totalBytes = 150000")));
}

TEST_F(GDriveServiceTest, AFailedDownloadReportsTheDestinationAndKeepsTheOlderCopy)
{
    storeAuthorization();
    auto request = std::make_shared<HBDownloadRequest>();
    auto drive = service(request);
    // An entry with only an id and a name, which the server does not know, so the download gets a
    // 404.
    request->setFile(HBGDriveEntry::fromJson(QJsonObject{{QStringLiteral("id"), QStringLiteral("gone")},
                                                         {QStringLiteral("name"), QStringLiteral("Gone.vornic")}}));
    const QUrl destination = HBService::_generateDestinationURLfor(QStringLiteral("Gone.vornic"));
    writeFile(destination.toLocalFile(), "older");
    const Download result = download(*drive);
    ASSERT_EQ(result.calls, 1);
    // Even on failure, the handler receives the destination URL. No progress is reported, the
    // older copy is left intact, and a total of 0 bytes is logged.
    EXPECT_EQ(result.url, destination);
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->code, 404);
    EXPECT_TRUE(result.progress.isEmpty());
    QFile older(destination.toLocalFile());
    ASSERT_TRUE(older.open(QIODevice::ReadOnly));
    EXPECT_EQ(older.readAll(), QByteArray("older"));
    EXPECT_EQ(log.count(QStringLiteral("totalBytes = 0")), 1);
}

TEST_F(GDriveServiceTest, TransfersWithoutWhatTheyNeedLogAndCallNothing)
{
    storeAuthorization();
    const QString package = writeScratch(QStringLiteral("p.vornic"), "zip");
    struct Case {
        const char *name;
        std::shared_ptr<HBRequest> request;
        std::function<void(HBGDriveService &, int &)> run;
        const char *line;
    };
    // This local lambda hides the fixture's download helper for the rest of the test; every
    // handler it passes counts into calls.
    auto download = [](HBGDriveService &d, int &calls) {
        d.downloadThenHandler([&calls](const QUrl &, const HBOptionalError &) { ++calls; }, [&calls](qint64, qint64) { ++calls; });
    };
    auto upload = [](HBGDriveService &d, int &calls) {
        d.uploadThenHandler([&calls](const HBOptionalError &) { ++calls; }, [&calls](qint64, qint64) { ++calls; });
    };
    auto folder = [](HBGDriveService &d, int &calls) { d.createFolderThanHandler([&calls](const HBOptionalError &) { ++calls; }); };
    // Builds an upload request named "p" that points at the given path; the cases use an empty
    // path and a path that does not exist.
    auto uploadTo = [](const QString &path) {
        auto request = std::make_shared<HBUploadRequest>();
        request->setFileName(QStringLiteral("p"));
        request->setTempPath(path);
        return request;
    };
    const Case cases[] = {
        {"download with an upload request", uploadTo(package), download, "Error with unwrap download _hbRequest"},
        {"download without a file", std::make_shared<HBDownloadRequest>(), download, "Error download file"},
        {"upload with a download request", std::make_shared<HBDownloadRequest>(), upload, "Error with unwrap _hbRequest"},
        {"upload without a path", uploadTo({}), upload, "Error Upload File, no path"},
        {"upload of a missing file", uploadTo(scratch + QStringLiteral("/missing.vornic")), upload, "Error Upload File Found, path = "},
        {"folder with a download request", std::make_shared<HBDownloadRequest>(), folder, "Error with unwrap _hbRequest"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The log and the server's requests are cleared for each case, so the count of one line
        // and the empty /drive/ traffic belong to this case alone.
        log.sink().clear();
        server.clearRequests();
        auto drive = service(c.request);
        int calls = 0;
        c.run(*drive, calls);
        // The refusal is logged within the call (counted below), before anything could be sent;
        // a report of it would be a queued one.
        drainEvents();
        EXPECT_EQ(calls, 0);
        EXPECT_EQ(log.count(QString::fromLatin1(c.line)), 1);
        EXPECT_TRUE(server.requestsTo(QStringLiteral("/drive/")).isEmpty());
    }
}

// The built-in registration is a placeholder of the shape Google gives an installed application;
// the user default overrides it.
TEST_F(GDriveServiceTest, TheClientIdentifierIsAUserDefaultWithTheBuiltInPlaceholder)
{
    const QString builtIn = QString::fromUtf16(kHBAppIDOnGoogleDrive);
    // 12 digits, a dash, 32 lower-case letters or digits, then .apps.googleusercontent.com.
    static const QRegularExpression shape(QStringLiteral("^[0-9]{12}-[a-z0-9]{32}\\.apps\\.googleusercontent\\.com$"));
    EXPECT_TRUE(shape.match(builtIn).hasMatch()) << builtIn.toStdString();
    EXPECT_EQ(QString::fromUtf16(kHBAppClientSecretGoogleDrive).size(), 24);

    // The setting written in SetUp wins over the built-in value; once the key is removed,
    // fromSettings falls back to the built-in identifier.
    EXPECT_EQ(HBGDriveConfig::fromSettings().clientId, server.clientId);
    settings->settings().remove(QString::fromUtf16(HBGDriveSettingsKey::clientId));
    EXPECT_EQ(HBGDriveConfig::fromSettings().clientId, builtIn);
}

// --- upload and folders ---------------------------------------------------------------------

TEST_F(GDriveServiceTest, UploadNamesThePackageAndPutsItIntoTheChosenFolder)
{
    const QString folder = server.addFolder(QStringLiteral("Target"));
    QByteArray bytes(200000, 'z');
    const QString package = writeScratch(QStringLiteral("work.vornic"), bytes);
    storeAuthorization();
    struct Case {
        QString fileName;
        QString parent;
        QString expectedName;
        QStringList expectedParents;
    };
    // "Board" gains the extension and goes into the chosen folder. "Board.vornic" keeps its name
    // and, with no parent given, goes to "root". "Loud.VORNIC" gains a second, lower-case
    // extension, so the existing-extension check is case-sensitive.
    const Case cases[] = {
        {QStringLiteral("Board"), folder, QStringLiteral("Board.vornic"), {folder}},
        {QStringLiteral("Board.vornic"), {}, QStringLiteral("Board.vornic"), {QStringLiteral("root")}},
        {QStringLiteral("Loud.VORNIC"), {}, QStringLiteral("Loud.VORNIC.vornic"), {QStringLiteral("root")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expectedName.toStdString());
        const qsizetype before = server.files().size();
        auto request = std::make_shared<HBUploadRequest>();
        request->setFileName(c.fileName);
        request->setTempPath(package);
        request->setParentFolderID(c.parent);
        auto drive = service(request);
        ErrorCatch done;
        QList<QPair<qint64, qint64>> progress;
        // Each report is recorded as (bytes sent, bytes expected); the last one must be 200000 of
        // 200000.
        drive->uploadThenHandler(done.handler(), [&progress](qint64 sent, qint64 expected) { progress.append({sent, expected}); });
        ASSERT_TRUE(waitUntil([&done] { return done.calls > 0; }));
        EXPECT_FALSE(done.error);
        ASSERT_EQ(server.files().size(), before + 1);  // always a new file
        const GoogleServer::File created = server.files().last();
        EXPECT_EQ(created.name, c.expectedName);
        EXPECT_EQ(created.parents, c.expectedParents);
        EXPECT_EQ(created.content, bytes);
        EXPECT_EQ(created.mimeType, QStringLiteral("application/octet-stream"));
        ASSERT_FALSE(progress.isEmpty());
        EXPECT_EQ(progress.last(), qMakePair(qint64(bytes.size()), qint64(bytes.size())));
    }
    // The package itself is left where it was.
    EXPECT_TRUE(QFileInfo::exists(package));
}

// The session address of a resumable upload gets the bearer token, so it must lie on the upload
// server itself: one on another origin is refused with a plain error, and nothing is sent there.
TEST_F(GDriveServiceTest, AnUploadSessionOnAnotherOriginIsRefused)
{
    // A second server on its own port; the two origins tried below are that server and this server
    // reached as localhost.
    GoogleServer elsewhere;
    ASSERT_TRUE(elsewhere.start());
    storeAuthorization();
    const QString package = writeScratch(QStringLiteral("work.vornic"), "zip bytes");
    const QString origins[] = {
        elsewhere.origin(),                                        // another port
        QStringLiteral("http://localhost:%1").arg(server.port()),  // this server under another name
    };
    for (const QString &origin : origins) {
        SCOPED_TRACE(origin.toStdString());
        // The server's answer to the session request names an upload address on this origin.
        server.sessionOrigin = origin;
        auto request = std::make_shared<HBUploadRequest>();
        request->setFileName(QStringLiteral("Board"));
        request->setTempPath(package);
        auto drive = service(request);
        ErrorCatch done;
        drive->uploadThenHandler(done.handler(), {});
        ASSERT_TRUE(waitUntil([&done] { return done.calls > 0; }));
        ASSERT_TRUE(done.error);
        EXPECT_TRUE(done.error->localizedDescription.contains(QLatin1String("upload address on another server")))
            << done.error->localizedDescription.toStdString();
        // Only the session request itself reaches /upload/. The other server gets nothing, and no
        // file is created.
        EXPECT_EQ(server.requestsTo(QStringLiteral("/upload/")).size(), 1);  // the session request alone
        EXPECT_TRUE(elsewhere.requests().isEmpty());
        EXPECT_FALSE(server.hasFileNamed(QStringLiteral("Board.vornic")));
        server.clearRequests();
    }
}

TEST_F(GDriveServiceTest, UploadAndFolderFailuresReachTheHandler)
{
    storeAuthorization();
    auto request = std::make_shared<HBUploadRequest>();
    request->setFileName(QStringLiteral("Board"));
    request->setTempPath(writeScratch(QStringLiteral("b.vornic"), "zip"));
    request->setParentFolderID(QStringLiteral("no-such-folder"));
    request->setFolderNameToCreate(QStringLiteral("New"));
    auto drive = service(request);

    // Both operations run on the same service at once; the wait ends only after each has reported.
    ErrorCatch upload;
    drive->uploadThenHandler(upload.handler(), {});
    ErrorCatch folder;
    drive->createFolderThanHandler(folder.handler());
    ASSERT_TRUE(waitUntil([&] { return upload.calls > 0 && folder.calls > 0; }));
    // The upload session opens, the bytes are refused at the end for the unknown parent.
    ASSERT_TRUE(upload.error);
    EXPECT_EQ(upload.error->code, 404);
    ASSERT_TRUE(folder.error);
    EXPECT_EQ(folder.error->code, 404);
    EXPECT_FALSE(server.hasFileNamed(QStringLiteral("Board.vornic")));
}

TEST_F(GDriveServiceTest, CreateFolderMakesADriveFolderInTheChosenPlace)
{
    const QString parent = server.addFolder(QStringLiteral("Parent"));
    storeAuthorization();
    // With a parent, the folder must land in it; with an empty parent, it must land in "root".
    for (const QString &where : {parent, QString()}) {
        auto request = std::make_shared<HBUploadRequest>();
        request->setFolderNameToCreate(QStringLiteral("Sketches"));
        request->setParentFolderID(where);
        auto drive = service(request);
        ErrorCatch done;
        drive->createFolderThanHandler(done.handler());
        ASSERT_TRUE(waitUntil([&done] { return done.calls > 0; }));
        EXPECT_FALSE(done.error);
        const GoogleServer::File created = server.files().last();
        EXPECT_EQ(created.name, QStringLiteral("Sketches"));
        EXPECT_EQ(created.mimeType, QString::fromLatin1(GoogleServer::kFolderType));
        EXPECT_EQ(created.parents, QStringList{where.isEmpty() ? QStringLiteral("root") : where});
    }
}

// --- cancels --------------------------------------------------------------------------------

TEST_F(GDriveServiceTest, CancelledWorkReportsNothing)
{
    storeAuthorization();
    const QString id = server.addFile({{}, QStringLiteral("slow.vornic"), {}, {}, QByteArray(1000, 'x'), false});
    auto request = std::make_shared<HBUploadRequest>();
    request->setFileName(QStringLiteral("up"));
    request->setTempPath(writeScratch(QStringLiteral("up.vornic"), QByteArray(1000, 'u')));
    request->setFolderNameToCreate(QStringLiteral("F"));
    auto uploads = service(request);
    auto downloadRequest = std::make_shared<HBDownloadRequest>();
    downloadRequest->setFile(HBGDriveEntry::fromJson(QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("name"), QStringLiteral("slow.vornic")}}));
    auto downloads = service(downloadRequest);

    // The server holds the next four requests unanswered. The wait makes sure all four are in
    // flight before any cancel, so each cancel meets a live reply.
    server.stallNext(QStringLiteral("/"), 4);
    int calls = 0;
    downloads->downloadThenHandler([&calls](const QUrl &, const HBOptionalError &) { ++calls; }, [&calls](qint64, qint64) { ++calls; });
    downloads->fetchFileListThenHandler([&calls](const HBOptionalError &) { ++calls; });
    uploads->uploadThenHandler([&calls](const HBOptionalError &) { ++calls; }, [&calls](qint64, qint64) { ++calls; });
    uploads->createFolderThanHandler([&calls](const HBOptionalError &) { ++calls; });
    ASSERT_TRUE(waitUntil([this] { return server.requests().size() == 4; }));
    downloads->cancelDownload();
    downloads->cancelFetchFiles();
    uploads->cancelUpload();
    uploads->cancelCreateFolder();
    // Harmless when nothing runs.
    uploads->cancelUpload();
    // The server holds every request without answering, so nothing can come from it: a report
    // would come from the aborted replies themselves, queued at the latest.
    drainEvents();
    // None of the four operations reported anything: cancelDownload was logged once, and no
    // uploaded file named up.vornic exists on the server.
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(log.count(QStringLiteral("cancelDownload")), 1);
    EXPECT_FALSE(server.hasFileNamed(QStringLiteral("up.vornic")));
}

} // namespace
