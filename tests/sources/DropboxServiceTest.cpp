// The Dropbox service against a loopback Dropbox server: browser sign-in with PKCE, the account's
// e-mail, paged listings of own and shared files, transfers, folder creation, errors and cancels.
#include <QDir>
#include <QJsonDocument>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTest>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include "platform/Browser.h"
#include "platform/Keychain.h"
#include "platform/Log.h"
#include "platform/PrivateTemp.h"
#include "platform/Settings.h"
#include "sources/HBMainWC.h"
#include "sources/PublicHelpers/HBButton.h"
#include "sources/SourceProvider/CloudProvider/HBCloudProvider.h"
#include "sources/SourceProvider/Services/HBDropboxService.h"
#include "sources/SourceProvider/Services/HBServiceManager.h"
#include "sources/SourceProvider/ViewControllers/ViewControllers/HBCloudListVC.h"
#include "sources/SourceProvider/ViewControllers/ViewModel/Request/HBDownloadRequest.h"
#include "sources/SourceProvider/ViewControllers/ViewModel/Request/HBUploadRequest.h"
#include "sources/SourceProvider/ViewControllers/Views/HBDropboxCodeWindow.h"
#include "sources/SourceProvider/ViewControllers/Views/HBPanelView.h"
#include "tests/support/DropboxServer.h"
#include "tests/support/TestSupport.h"

namespace {

using zk::test::DropboxServer;
using zk::test::drainEvents;
using zk::test::waitUntil;

const QString kKeychainService = QStringLiteral("com.zakrel.hobrin.dropbox");

// The tree as indented lines, root first.
std::string outline(const HBCloudFile::Ptr &root)
{
    QStringList lines;
    std::function<void(const HBCloudFile::Ptr &, int)> walk = [&](const HBCloudFile::Ptr &node, int depth) {
        lines << QString(depth * 2, QLatin1Char(' ')) + node->fileName();
        for (const auto &child : node->childrens())
            walk(child, depth + 1);
    };
    if (root)
        walk(root, 0);
    return lines.join(u'\n').toStdString();
}

class DropboxServiceTest : public testing::Test {
protected:
    void SetUp() override
    {
        HBDropboxClient::shared().resetForTesting();
        ASSERT_TRUE(server.start());
        server.configureSettings();
        opener.emplace([this](const QUrl &url) {
            browsed.append(url);
            if (followBrowser) {
                QNetworkReply *reply = browser.get(QNetworkRequest(url));
                browserReplies.append(reply);
                QObject::connect(reply, &QNetworkReply::finished, reply, [this, reply] {
                    browserAnswers.append({reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->error(),
                                           reply->readAll()});
                    reply->deleteLater();
                });
            }
            return true;
        });
    }
    void TearDown() override
    {
        HBDropboxClient::shared().resetForTesting();
        opener.reset();
    }

    std::shared_ptr<HBDropboxService> makeService(std::shared_ptr<HBRequest> request)
    {
        auto service = std::make_shared<HBDropboxService>(std::move(request));
        bool ready = false;
        service->prepareThenHandler([&] { ready = true; });
        EXPECT_TRUE(waitUntil([&] { return ready; }));
        return service;
    }
    std::shared_ptr<HBDropboxService> openService() { return makeService(std::make_shared<HBDownloadRequest>()); }
    // The keychain holds an authorisation, as an earlier sign-in left it.
    void storeSignIn()
    {
        HBDropboxAuthorization authorization;
        authorization.accessToken = server.issueAccessToken();
        bool written = false;
        store->write(kKeychainService, server.appKey, authorization.toJson(),
                     [&](const zk::platform::KeychainResult &) { written = true; });
        EXPECT_TRUE(waitUntil([&] { return written; }));
    }
    // A service whose client starts with a stored authorisation.
    std::shared_ptr<HBDropboxService> signedIn(std::shared_ptr<HBRequest> request)
    {
        storeSignIn();
        auto service = makeService(std::move(request));
        EXPECT_TRUE(service->isSignedIn());
        return service;
    }
    std::shared_ptr<HBUploadRequest> uploadRequest(const QString &name, const QByteArray &content)
    {
        const QString folder = zk::platform::privateFolder(QStringLiteral("com.zakrel.tests.dropbox")).path;
        const QString path = QDir(folder).filePath(QStringLiteral("package.tmp"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
        auto request = std::make_shared<HBUploadRequest>();
        request->setFileName(name);
        request->setTempPath(path);
        return request;
    }
    HBCloudEntryPtr listedEntry(const std::shared_ptr<HBDropboxService> &service, const QString &name)
    {
        std::function<HBCloudEntryPtr(const HBCloudFile::Ptr &)> find = [&](const HBCloudFile::Ptr &node) -> HBCloudEntryPtr {
            if (node->file() && node->fileName() == name)
                return node->file();
            for (const auto &child : node->childrens())
                if (auto found = find(child))
                    return found;
            return nullptr;
        };
        return service->getFileTree() ? find(service->getFileTree()) : nullptr;
    }
    // Lists and waits for the whole listing (own and shared pages).
    int listAll(const std::shared_ptr<HBDropboxService> &service, HBOptionalError *error = nullptr)
    {
        int calls = 0;
        service->fetchFileListThenHandler([&](const HBOptionalError &e) {
            ++calls;
            if (error && e)
                *error = e;
        });
        waitUntil([&] { return logs.count(QStringLiteral("List _fetchSharedFiles complete")) > 0 || (error && *error); });
        return calls;
    }

    // One folder, two packages (one in the folder), a package shared with the user and one shared
    // package that the user added to their own folders, in listing pages of two entries. The
    // first continuation page is held back, so pages of a listing that runs alongside overtake it.
    static constexpr int kHeldBackMs = 400;
    void smallAccountWithAHeldBackPage()
    {
        server.pageSize = 2;
        server.addFolder(QStringLiteral("/Uploads"));
        server.addFile(QStringLiteral("/Uploads/a.vornic"), "a");
        server.addFile(QStringLiteral("/b.vornic"), "b");
        server.addSharedFile(QStringLiteral("Shared.vornic"), "s");
        server.addSharedFile(QStringLiteral("Mounted.vornic"), "m", QStringLiteral("/Mounted.vornic"));
        server.delayNext(QStringLiteral("list_folder/continue"), kHeldBackMs);
    }
    static std::string smallAccountOutline()
    {
        return "Dropbox\n"
               "  Uploads\n"
               "    a.vornic\n"
               "  Mounted.vornic\n"
               "  Shared.vornic\n"
               "  b.vornic";
    }
    // Waits until a listing has ended and then past the held-back page: whatever a listing that
    // ran alongside still had to deliver has arrived by then.
    void waitForListingsToSettle()
    {
        ASSERT_TRUE(waitUntil([&] { return logs.count(QStringLiteral("List _fetchSharedFiles complete")) > 0; }));
        QTest::qWait(kHeldBackMs + 300);
        drainEvents();
    }

    // Signs in through the browser: the client then holds a refresh token of the server.
    void signInThroughBrowser(const std::shared_ptr<HBDropboxService> &service)
    {
        std::optional<HBOptionalError> result;
        service->runSigninThenHandlerWithMainViewContoller([&](const HBOptionalError &e) { result = e; }, nullptr);
        ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
        ASSERT_FALSE(result->has_value()) << (*result)->localizedDescription.toStdString();
    }
    std::optional<HBDropboxAuthorization> storedAuthorization() const
    {
        return HBDropboxAuthorization::fromJson(store->secret(kKeychainService, server.appKey));
    }
    bool redirectPortIsFree() const
    {
        QTcpServer probe;
        return probe.listen(QHostAddress::LocalHost, static_cast<quint16>(QUrl(server.registeredRedirectUris.first()).port()));
    }

    DropboxServer server;
    std::shared_ptr<zk::platform::MemorySecretStore> store = std::make_shared<zk::platform::MemorySecretStore>();
    zk::platform::ScopedSecretStore scopedStore{store};
    zk::platform::ScopedLogCapture logs;
    QNetworkAccessManager browser;
    bool followBrowser = true;
    QList<QUrl> browsed;
    // What the browser finally showed for each page it was sent to (after redirects).
    struct BrowserAnswer {
        int status;
        QNetworkReply::NetworkError error;
        QByteArray body;
    };
    QList<BrowserAnswer> browserAnswers;
    QList<QPointer<QNetworkReply>> browserReplies;
    std::optional<zk::platform::ScopedBrowserOpener> opener;
};

TEST_F(DropboxServiceTest, SignInThroughTheBrowserKeepsTheAuthorizationInTheKeychain)
{
    auto service = openService();
    EXPECT_FALSE(service->isSignedIn());
    std::optional<HBOptionalError> result;
    service->runSigninThenHandlerWithMainViewContoller([&](const HBOptionalError &e) { result = e; }, nullptr);
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    EXPECT_FALSE(result->has_value());
    EXPECT_TRUE(service->isSignedIn());

    ASSERT_EQ(browsed.size(), 1);
    const QUrlQuery query(browsed.first());
    EXPECT_EQ(query.queryItemValue(QStringLiteral("code_challenge_method")), QStringLiteral("S256"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("token_access_type")), QStringLiteral("offline"));
    // The registered address, exactly; the code (which holds '+' and '/') survives the token form.
    EXPECT_EQ(query.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded), server.registeredRedirectUris.first());
    EXPECT_FALSE(query.queryItemValue(QStringLiteral("state")).isEmpty());
    // The browser got the whole page, and the listener is closed.
    ASSERT_TRUE(waitUntil([&] { return browserAnswers.size() == 1; }));
    EXPECT_EQ(browserAnswers.first().error, QNetworkReply::NoError);
    EXPECT_EQ(browserAnswers.first().status, 200);
    EXPECT_TRUE(browserAnswers.first().body.contains("sign-in is complete"));
    EXPECT_TRUE(redirectPortIsFree());

    ASSERT_TRUE(waitUntil([&] { return store->contains(kKeychainService, server.appKey); }));
    const auto stored = HBDropboxAuthorization::fromJson(store->secret(kKeychainService, server.appKey));
    ASSERT_TRUE(stored);
    EXPECT_TRUE(server.isTokenValid(stored->accessToken));
    EXPECT_FALSE(stored->refreshToken.isEmpty());
    for (const QString &line : logs.lines())
        EXPECT_FALSE(line.contains(stored->accessToken));

    // A second service of the process uses the same client without setting it up again.
    auto second = makeService(std::make_shared<HBUploadRequest>());
    EXPECT_TRUE(second->isSignedIn());
    EXPECT_EQ(HBDropboxClient::shared().setupCount(), 1);
}

TEST_F(DropboxServiceTest, RefusedOrFailedSignInGivesTheFixedErrors)
{
    struct Case {
        DropboxServer::AuthorizeAnswer answer;
        HBError expected;
        const char *page;
    };
    const QList<Case> cases{
        {DropboxServer::AuthorizeAnswer::Deny,
         {QStringLiteral("Auth Cancelled"), 105, QStringLiteral("Authorization flow was manually canceled by user!")},
         "sign-in was cancelled"},
        {DropboxServer::AuthorizeAnswer::Fail, {QStringLiteral("Auth Error"), 106, QStringLiteral("Something went wrong at Dropbox.")},
         "sign-in failed: Something went wrong at Dropbox."},
    };
    for (const Case &c : cases) {
        server.authorizeAnswer = c.answer;
        auto service = openService();
        std::optional<HBOptionalError> result;
        service->runSigninThenHandlerWithMainViewContoller([&](const HBOptionalError &e) { result = e; }, nullptr);
        ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
        ASSERT_TRUE(result->has_value());
        EXPECT_EQ(**result, c.expected);
        EXPECT_FALSE(service->isSignedIn());
        EXPECT_EQ(store->size(), 0);
        // The browser is told the truth, not "signed in".
        ASSERT_TRUE(waitUntil([&] { return !browserAnswers.isEmpty(); }));
        EXPECT_TRUE(browserAnswers.takeLast().body.contains(c.page)) << c.page;
        EXPECT_TRUE(redirectPortIsFree());
    }
}

TEST_F(DropboxServiceTest, ARedirectOfAnotherSignInChangesNothing)
{
    followBrowser = false;
    auto service = openService();
    int calls = 0;
    service->runSigninThenHandlerWithMainViewContoller([&](const HBOptionalError &) { ++calls; }, nullptr);
    ASSERT_EQ(browsed.size(), 1);
    const QUrl redirect(QUrlQuery(browsed.first()).queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded));

    QUrl forged = redirect;
    forged.setQuery(QStringLiteral("code=stolen&state=not-the-one"));
    service->_handleWith(forged);
    service->_handleWith(QUrl(QStringLiteral("https://example.com/other")));
    // A redirect that were taken would report through the event queue or end the pending sign-in,
    // and then the real answer below could no longer complete it.
    drainEvents();
    EXPECT_EQ(calls, 0);

    // The real answer still completes the pending sign-in.
    QNetworkReply *reply = browser.get(QNetworkRequest(browsed.first()));
    ASSERT_TRUE(waitUntil([&] { return calls == 1; }));
    reply->deleteLater();
    EXPECT_TRUE(service->isSignedIn());
}

TEST_F(DropboxServiceTest, SignOutRevokesAndForgets)
{
    auto service = signedIn(std::make_shared<HBDownloadRequest>());
    const QString token = HBDropboxAuthorization::fromJson(store->secret(kKeychainService, server.appKey))->accessToken;
    service->runSignOut();
    EXPECT_FALSE(service->isSignedIn());
    ASSERT_TRUE(waitUntil([&] { return !server.isTokenValid(token) && !store->contains(kKeychainService, server.appKey); }));
    EXPECT_FALSE(openService()->isSignedIn());
}

TEST_F(DropboxServiceTest, EmailIsReadOnceAndAFailureGivesTheFixedText)
{
    server.failNext(QStringLiteral("get_current_account"), 500, "Internal Server Error", "text/plain");
    auto service = signedIn(std::make_shared<HBDownloadRequest>());
    QStringList emails;
    service->userEmailThanHandler([&](const QString &email) { emails << email; });
    ASSERT_TRUE(waitUntil([&] { return emails.size() == 1; }));
    service->userEmailThanHandler([&](const QString &email) { emails << email; });
    ASSERT_TRUE(waitUntil([&] { return emails.size() == 2; }));
    service->userEmailThanHandler([&](const QString &email) { emails << email; });
    EXPECT_EQ(emails, (QStringList{QStringLiteral("Error user email"), server.email, server.email}));
    EXPECT_EQ(server.requestsTo(QStringLiteral("get_current_account")).size(), 2);
    EXPECT_EQ(logs.count(QStringLiteral("Error Internal Server Error")), 1);
    EXPECT_EQ(logs.count(QStringLiteral("email = ada@example.com")), 1);
}

TEST_F(DropboxServiceTest, ListingPagesBuildOneTreeAndSharedFilesFollow)
{
    server.pageSize = 2;
    server.sharedPageSize = 1;
    server.addFolder(QStringLiteral("/Projects/Old"));
    server.addFile(QStringLiteral("/Projects/Old/deep.vornic"), "d");
    server.addFile(QStringLiteral("/Projects/a.vornic"), "a");
    server.addFile(QStringLiteral("/Projects/b.Vornic"), "b");
    server.addFile(QStringLiteral("/Projects/c.VORNIC"), "c");
    server.addFile(QStringLiteral("/notes.txt"), "n");
    server.addFile(QStringLiteral("/top.vornic"), "t");
    server.addSharedFile(QStringLiteral("shared.vornic"), "s");
    server.addSharedFile(QStringLiteral("photo.png"), "p");
    server.addSharedFile(QStringLiteral("later.vornic"), "l");
    auto service = signedIn(std::make_shared<HBDownloadRequest>());
    // 8 entries (with /Projects) in pages of 2: 4 pages; shared pages: one with a package, then
    // one without, which ends the shared listing although more are there. The server cases the
    // folders of nested entries' "path_display" differently, as Dropbox may: they still find their
    // folder.
    EXPECT_EQ(listAll(service), 6);
    EXPECT_EQ(outline(service->getFileTree()), "Dropbox\n"
                                              "  Projects\n"
                                              "    Old\n"
                                              "      deep.vornic\n"
                                              "    a.vornic\n"
                                              "  shared.vornic\n"
                                              "  top.vornic");
    EXPECT_EQ(server.requestsTo(QStringLiteral("list_received_files")).size(), 2);
    EXPECT_EQ(logs.count(QStringLiteral("List folder complete.")), 1);
    EXPECT_EQ(logs.count(QStringLiteral("List _fetchSharedFiles complete slave.")), 1);
}

// A listing started while another is in flight supersedes it: the older one reports nothing more
// and none of its pages reach the tree, whichever pages arrive first. A shared package that the
// user added to their folders comes in both parts of the listing and is shown once.
TEST_F(DropboxServiceTest, ANewListingSupersedesTheOneInFlight)
{
    smallAccountWithAHeldBackPage();
    auto service = signedIn(std::make_shared<HBDownloadRequest>());
    int firstCalls = 0;
    QList<HBOptionalError> secondCalls;
    service->fetchFileListThenHandler([&](const HBOptionalError &) { ++firstCalls; });
    service->fetchFileListThenHandler([&](const HBOptionalError &e) { secondCalls.append(e); });
    waitForListingsToSettle();
    EXPECT_EQ(outline(service->getFileTree()), smallAccountOutline());
    EXPECT_EQ(firstCalls, 0);
    // Two pages of the user's folders, one of shared files.
    EXPECT_EQ(secondCalls, (QList<HBOptionalError>{std::nullopt, std::nullopt, std::nullopt}));
    EXPECT_EQ(logs.count(QStringLiteral("List _fetchSharedFiles complete")), 1);
}

// "Create folder" lists the account again on the same service once the folder is made: the second
// listing, like the first, shows every entry, and the new folder with them.
TEST_F(DropboxServiceTest, ListingsOneAfterTheOtherEachShowEveryEntry)
{
    smallAccountWithAHeldBackPage();
    auto request = std::make_shared<HBUploadRequest>();
    auto service = signedIn(request);
    // Each page of the user's folders answers once, and so does the one page of shared files.
    const auto listCompletely = [&](qsizetype pages) {
        const int before = logs.count(QStringLiteral("List _fetchSharedFiles complete"));
        QList<HBOptionalError> calls;
        service->fetchFileListThenHandler([&](const HBOptionalError &e) { calls.append(e); });
        EXPECT_TRUE(waitUntil([&] { return logs.count(QStringLiteral("List _fetchSharedFiles complete")) > before; }));
        drainEvents();
        EXPECT_EQ(calls, QList<HBOptionalError>(pages, std::nullopt));
    };
    listCompletely(3);
    EXPECT_EQ(outline(service->getFileTree()), smallAccountOutline());

    request->setParentFolderID(QString());
    request->setFolderNameToCreate(QStringLiteral("New"));
    std::optional<HBOptionalError> created;
    service->createFolderThanHandler([&](const HBOptionalError &e) { created = e; });
    ASSERT_TRUE(waitUntil([&] { return created.has_value(); }));
    ASSERT_FALSE(created->has_value());
    listCompletely(4);
    EXPECT_EQ(outline(service->getFileTree()), "Dropbox\n"
                                              "  New\n"
                                              "  Uploads\n"
                                              "    a.vornic\n"
                                              "  Mounted.vornic\n"
                                              "  Shared.vornic\n"
                                              "  b.vornic");
}

// Signed in already, one press of the Dropbox button refreshes the list twice (the source's sign-in
// check and the window's own); the tree still shows every entry once.
TEST_F(DropboxServiceTest, ThePressOfTheDropboxButtonShowsEachEntryOnce)
{
    smallAccountWithAHeldBackPage();
    signedIn(std::make_shared<HBDownloadRequest>()); // the client has read the keychain
    HBMainWC wc;
    wc.setLoadType(kLoadTypeDownload);
    wc.windowDidLoad();
    wc.window()->show();
    QTest::mouseClick(wc.buttonDB(), Qt::LeftButton);
    auto *provider = qobject_cast<HBCloudProvider *>(wc.fileProvider());
    ASSERT_NE(provider, nullptr);
    waitForListingsToSettle();
    ASSERT_TRUE(provider->serviceManager());
    EXPECT_EQ(outline(provider->serviceManager()->getFileTree()), smallAccountOutline());
    EXPECT_EQ(server.requestsTo(QStringLiteral("files/list_folder")).size(), 2); // a page and its continuation
    EXPECT_TRUE(waitUntil([&] { return wc.state() == 1; }));
    EXPECT_FALSE(wc.cloudVC()->listVC()->loadingView()->isVisible());
    wc.window()->hide();
}

TEST_F(DropboxServiceTest, ListingErrorsAreMapped)
{
    struct Case {
        int status;
        QByteArray body;
        QByteArray type;
        HBError expected;
    };
    const QList<Case> cases{
        {409, R"({"error_summary":"path/not_found/","error":{".tag":"path"}})", "application/json",
         {QStringLiteral("Route-specific error"), 107, QStringLiteral("Invalid path")}},
        {500, "boom", "text/plain", {QStringLiteral("Generic request error"), 107, QStringLiteral("boom")}},
        {429, R"({"error_summary":"too_many_requests/","error":{"reason":{".tag":"too_many_requests"}}})", "application/json",
         {QStringLiteral("Generic request error"), 107, QStringLiteral("too_many_requests/")}},
        {200, "not json", "application/json",
         {QStringLiteral("Generic request error"), 107, QStringLiteral("The server's answer could not be read.")}},
    };
    auto service = signedIn(std::make_shared<HBDownloadRequest>());
    for (const Case &c : cases) {
        server.failNext(QStringLiteral("list_folder"), c.status, c.body, c.type);
        HBOptionalError error;
        listAll(service, &error);
        ASSERT_TRUE(error) << c.status;
        EXPECT_EQ(*error, c.expected);
    }
    EXPECT_GE(logs.count(QStringLiteral("error title = Route-specific error, message = Invalid path")), 1);
}

TEST_F(DropboxServiceTest, DownloadsOwnAndSharedPackagesWithProgress)
{
    const QByteArray big(300000, 'x');
    server.addFile(QStringLiteral("/Projects/Plan #1?.vornic"), big);
    server.addSharedFile(QStringLiteral("shared.vornic"), "shared bytes");
    server.setDownloadPacing(65536, 5);
    auto request = std::make_shared<HBDownloadRequest>();
    auto service = signedIn(request);
    listAll(service);

    for (const QString &name : {QStringLiteral("Plan #1?.vornic"), QStringLiteral("shared.vornic")}) {
        request->setFile(listedEntry(service, name));
        ASSERT_TRUE(request->file()) << name.toStdString();
        std::optional<std::pair<QUrl, HBOptionalError>> result;
        QList<std::pair<qint64, qint64>> progress;
        service->downloadThenHandler([&](const QUrl &url, const HBOptionalError &e) { result = {url, e}; },
                                     [&](qint64 done, qint64 expected) { progress.append({done, expected}); });
        ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
        EXPECT_FALSE(result->second.has_value());
        EXPECT_EQ(result->first.fileName(), name);
        EXPECT_EQ(QFileInfo(result->first.toLocalFile()).dir().dirName(), QStringLiteral("com.zakrel.hobrin"));
        QFile file(result->first.toLocalFile());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), name.startsWith(QLatin1String("Plan")) ? big : QByteArray("shared bytes"));
        ASSERT_FALSE(progress.isEmpty());
        EXPECT_EQ(progress.last().first, progress.last().second);
    }
}

TEST_F(DropboxServiceTest, AFailedDownloadReportsTheDestinationAndKeepsTheOlderCopy)
{
    server.addFile(QStringLiteral("/p.vornic"), "new");
    auto request = std::make_shared<HBDownloadRequest>();
    auto service = signedIn(request);
    listAll(service);
    request->setFile(listedEntry(service, QStringLiteral("p.vornic")));
    const QUrl destination = HBService::_generateDestinationURLfor(QStringLiteral("p.vornic"));
    QFile older(destination.toLocalFile());
    ASSERT_TRUE(older.open(QIODevice::WriteOnly));
    older.write("older copy");
    older.close();

    server.failNext(QStringLiteral("files/download"), 409, R"({"error_summary":"path/not_found/","error":{".tag":"path"}})");
    std::optional<std::pair<QUrl, HBOptionalError>> result;
    service->downloadThenHandler([&](const QUrl &url, const HBOptionalError &e) { result = {url, e}; }, nullptr);
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    EXPECT_EQ(result->first, destination);
    ASSERT_TRUE(result->second);
    EXPECT_EQ(result->second->domain, QStringLiteral("Route-specific error"));
    ASSERT_TRUE(older.open(QIODevice::ReadOnly));
    EXPECT_EQ(older.readAll(), QByteArray("older copy"));
}

TEST_F(DropboxServiceTest, TransfersWithoutWhatTheyNeedLogAndCallNothing)
{
    auto download = signedIn(std::make_shared<HBDownloadRequest>());
    auto upload = makeService(uploadRequest(QStringLiteral("x"), "x"));
    std::static_pointer_cast<HBUploadRequest>(upload->hbRequest())->setTempPath(QStringLiteral("/no/such/package"));
    int calls = 0;
    download->downloadThenHandler([&](const QUrl &, const HBOptionalError &) { ++calls; }, nullptr);
    download->uploadThenHandler([&](const HBOptionalError &) { ++calls; }, nullptr);
    download->createFolderThanHandler([&](const HBOptionalError &) { ++calls; });
    upload->uploadThenHandler([&](const HBOptionalError &) { ++calls; }, nullptr);
    upload->downloadThenHandler([&](const QUrl &, const HBOptionalError &) { ++calls; }, nullptr);
    // Each refusal is logged within its call (counted below); a report of it would be a queued one.
    drainEvents();
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(logs.count(QStringLiteral("Error download file")), 1);
    EXPECT_EQ(logs.count(QStringLiteral("Error with unwrap download _hbRequest")), 3);
    EXPECT_EQ(logs.count(QStringLiteral("Error Upload File Found, path = /no/such/package")), 1);
}

TEST_F(DropboxServiceTest, UploadsSmallAndLargePackagesUnderTheirNames)
{
    struct Case {
        QString name;
        QString folder;  // null: no folder chosen
        QByteArray content;
        QString expectedPath;
    };
    server.addFolder(QStringLiteral("/Projects"));
    HBDropboxClient::shared().setUploadChunkSize(4096);
    const QList<Case> cases{
        {QStringLiteral("Plan"), QString(), "small", QStringLiteral("/Plan.vornic")},
        {QStringLiteral("Plan.vornic"), QStringLiteral("/Projects"), "small", QStringLiteral("/Projects/Plan.vornic")},
        {QStringLiteral("Ünïcode plan"), QStringLiteral("/Projects/"), QByteArray(10000, 'z'),
         QStringLiteral("/Projects/Ünïcode plan.vornic")},
    };
    for (const Case &c : cases) {
        auto request = uploadRequest(c.name, c.content);
        request->setParentFolderID(c.folder);
        auto service = signedIn(request);
        std::optional<HBOptionalError> result;
        qint64 lastDone = 0;
        qint64 lastExpected = 0;
        service->uploadThenHandler([&](const HBOptionalError &e) { result = e; },
                                   [&](qint64 done, qint64 expected) {
                                       EXPECT_GE(done, lastDone);
                                       lastDone = done;
                                       lastExpected = expected;
                                   });
        ASSERT_TRUE(waitUntil([&] { return result.has_value(); })) << c.expectedPath.toStdString();
        EXPECT_FALSE(result->has_value()) << (result->has_value() ? (*result)->localizedDescription.toStdString() : "");
        EXPECT_EQ(server.content(c.expectedPath), c.content) << c.expectedPath.toStdString();
        EXPECT_EQ(lastDone, c.content.size());
        EXPECT_EQ(lastExpected, c.content.size());
    }
    EXPECT_EQ(server.requestsTo(QStringLiteral("upload_session/append_v2")).size(), 1);

    // The same name again: Dropbox refuses to replace it, and the service says so.
    auto again = signedIn(uploadRequest(QStringLiteral("Plan"), "other"));
    std::optional<HBOptionalError> result;
    again->uploadThenHandler([&](const HBOptionalError &e) { result = e; }, nullptr);
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    ASSERT_TRUE(result->has_value());
    EXPECT_EQ((*result)->domain, QStringLiteral("Route-specific error"));
    EXPECT_TRUE((*result)->localizedDescription.contains(QLatin1String("A file named \"Plan.vornic\" already exists")));
    EXPECT_EQ(server.content(QStringLiteral("/Plan.vornic")), QByteArray("small"));
    const auto commits = server.requestsTo(QStringLiteral("files/upload"));
    EXPECT_EQ(QJsonDocument::fromJson(commits.last().header("Dropbox-API-Arg")).object().value(QLatin1String("mode")).toString(),
              QStringLiteral("add"));
}

TEST_F(DropboxServiceTest, CreatesFoldersBelowTheChosenOneOrTheRoot)
{
    server.addFolder(QStringLiteral("/Projects"));
    auto request = std::make_shared<HBUploadRequest>();
    auto service = signedIn(request);
    const QList<std::pair<QString, QString>> cases{{QString(), QStringLiteral("/New")},
                                                   {QStringLiteral("/Projects"), QStringLiteral("/Projects/New")}};
    for (const auto &[parent, expected] : cases) {
        request->setParentFolderID(parent);
        request->setFolderNameToCreate(QStringLiteral("New"));
        std::optional<HBOptionalError> result;
        service->createFolderThanHandler([&](const HBOptionalError &e) { result = e; });
        ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
        EXPECT_FALSE(result->has_value());
        EXPECT_TRUE(server.isFolder(expected)) << expected.toStdString();
    }
    std::optional<HBOptionalError> result;
    service->createFolderThanHandler([&](const HBOptionalError &e) { result = e; });
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    EXPECT_TRUE(result->has_value());
}

TEST_F(DropboxServiceTest, CancelledRequestsCallNothingBack)
{
    server.addFile(QStringLiteral("/cancelled.vornic"), QByteArray(100000, 'p'));
    auto request = std::make_shared<HBDownloadRequest>();
    auto service = signedIn(request);
    listAll(service);
    request->setFile(listedEntry(service, QStringLiteral("cancelled.vornic")));
    server.stallNext(QStringLiteral("files/download"));
    server.stallNext(QStringLiteral("list_folder"));
    QFile::remove(HBService::_generateDestinationURLfor(QStringLiteral("cancelled.vornic")).toLocalFile());
    int calls = 0;
    service->downloadThenHandler([&](const QUrl &, const HBOptionalError &) { ++calls; }, nullptr);
    service->fetchFileListThenHandler([&](const HBOptionalError &) { ++calls; });
    ASSERT_TRUE(waitUntil([&] { return server.requestsTo(QStringLiteral("files/download")).size() == 1; }));
    HBServiceManager(service).cancelAllEvents();
    // The server holds both requests without answering, so nothing can come from it: a report
    // would come from the aborted replies themselves, queued at the latest.
    drainEvents();
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(QFile::exists(HBService::_generateDestinationURLfor(QStringLiteral("cancelled.vornic")).toLocalFile()));
}

TEST_F(DropboxServiceTest, AnExpiredTokenIsRefreshedBeforeTheCall)
{
    server.accessTokenLifetime = 0;  // every token runs out at once
    auto service = openService();
    std::optional<HBOptionalError> signin;
    service->runSigninThenHandlerWithMainViewContoller([&](const HBOptionalError &e) { signin = e; }, nullptr);
    ASSERT_TRUE(waitUntil([&] { return signin.has_value(); }));
    server.expireAccessTokens();
    QString email;
    service->userEmailThanHandler([&](const QString &e) { email = e; });
    ASSERT_TRUE(waitUntil([&] { return !email.isEmpty(); }));
    EXPECT_EQ(email, server.email);
    EXPECT_EQ(server.requestsTo(QStringLiteral("/oauth2/token")).size(), 2);
}

// Another program holds the registered redirect address: the user is told so, Dropbox shows the
// code, and the code pasted into our window finishes the sign-in.
TEST_F(DropboxServiceTest, WhenTheRedirectAddressIsTakenTheCodeIsPasted)
{
    QTcpServer holder;
    ASSERT_TRUE(holder.listen(QHostAddress::LocalHost, static_cast<quint16>(QUrl(server.registeredRedirectUris.first()).port())));
    auto service = openService();
    std::optional<HBOptionalError> result;
    service->runSigninThenHandlerWithMainViewContoller([&](const HBOptionalError &e) { result = e; }, nullptr);
    ASSERT_EQ(browsed.size(), 1);
    EXPECT_FALSE(QUrlQuery(browsed.first()).hasQueryItem(QStringLiteral("redirect_uri")));
    auto *window = qobject_cast<HBDropboxCodeWindow *>(service->codeWindow());
    ASSERT_NE(window, nullptr);
    auto *reason = window->findChild<QLabel *>(QStringLiteral("reasonLabel"));
    ASSERT_NE(reason, nullptr);
    EXPECT_TRUE(reason->text().contains(server.registeredRedirectUris.first()));
    EXPECT_TRUE(reason->text().contains(QLatin1String("another program")));

    ASSERT_TRUE(waitUntil([&] { return !server.lastShownCode().isEmpty(); }));
    auto *signIn = window->findChild<QPushButton *>(QStringLiteral("signInButton"));
    EXPECT_FALSE(signIn->isEnabled());
    QTest::keyClicks(window->codeField(), QStringLiteral("  ") + server.lastShownCode());
    QTest::mouseClick(signIn, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    EXPECT_FALSE(result->has_value()) << (*result)->localizedDescription.toStdString();
    EXPECT_TRUE(service->isSignedIn());
    EXPECT_TRUE(waitUntil([&] { return !service->codeWindow(); }));

    // Closing the window instead gives the sign-in up.
    auto second = openService();
    result.reset();
    second->runSigninThenHandlerWithMainViewContoller([&](const HBOptionalError &e) { result = e; }, nullptr);
    ASSERT_NE(second->codeWindow(), nullptr);
    qobject_cast<QDialog *>(second->codeWindow())->reject();
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    ASSERT_TRUE(result->has_value());
    EXPECT_EQ((*result)->code, 105);
}

// The listener takes only its own sign-in's answer on its callback path, and it closes when the
// sign-in is given up: after its time limit, and when its service goes away.
TEST_F(DropboxServiceTest, TheListenerTakesOnlyItsAnswerAndClosesWhenTheSignInEnds)
{
    followBrowser = false;
    HBDropboxClient::shared().setSigninTimeLimit(1500);
    auto service = openService();
    std::optional<HBOptionalError> result;
    service->runSigninThenHandlerWithMainViewContoller([&](const HBOptionalError &e) { result = e; }, nullptr);
    const QUrl redirect(server.registeredRedirectUris.first());
    const auto status = [&](const QString &target) {
        QNetworkReply *reply = browser.get(QNetworkRequest(redirect.resolved(QUrl(target))));
        waitUntil([reply] { return reply->isFinished(); });
        reply->deleteLater();
        return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    };
    EXPECT_EQ(status(QStringLiteral("/favicon.ico")), 404);
    EXPECT_EQ(status(redirect.path() + QStringLiteral("?code=stolen&state=not-the-one")), 400);
    EXPECT_FALSE(result.has_value());
    EXPECT_FALSE(redirectPortIsFree());

    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }, 8000));
    ASSERT_TRUE(result->has_value());
    EXPECT_EQ((*result)->code, 106);
    EXPECT_TRUE(redirectPortIsFree());

    HBDropboxClient::shared().setSigninTimeLimit(60000);
    service->runSigninThenHandlerWithMainViewContoller([](const HBOptionalError &) {}, nullptr);
    EXPECT_FALSE(redirectPortIsFree());
    service.reset();
    EXPECT_TRUE(waitUntil([&] { return redirectPortIsFree(); }));
}

// Requests carry the bearer token: redirects to another host are not followed, and token requests
// (code, refresh token) follow none at all. A silent line ends the request.
TEST_F(DropboxServiceTest, RequestsStayWithTheServerAndGiveUpOnSilence)
{
    DropboxServer elsewhere;
    ASSERT_TRUE(elsewhere.start());
    auto service = signedIn(std::make_shared<HBDownloadRequest>());
    server.redirectNext(QStringLiteral("get_current_account"), elsewhere.origin() + QStringLiteral("/2/users/get_current_account"));
    QString email;
    service->userEmailThanHandler([&](const QString &e) { email = e; });
    ASSERT_TRUE(waitUntil([&] { return !email.isEmpty(); }));
    EXPECT_EQ(email, QStringLiteral("Error user email"));

    auto fresh = openService();
    server.redirectNext(QStringLiteral("/oauth2/token"), elsewhere.origin() + QStringLiteral("/oauth2/token"));
    std::optional<HBOptionalError> result;
    fresh->runSigninThenHandlerWithMainViewContoller([&](const HBOptionalError &e) { result = e; }, nullptr);
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    EXPECT_TRUE(result->has_value());
    EXPECT_TRUE(elsewhere.requests().isEmpty());

    HBDropboxClient::shared().setTransferTimeout(300);
    auto quiet = signedIn(std::make_shared<HBDownloadRequest>());
    server.stallNext(QStringLiteral("get_current_account"));
    email.clear();
    quiet->userEmailThanHandler([&](const QString &e) { email = e; });
    ASSERT_TRUE(waitUntil([&] { return !email.isEmpty(); }, 3000));
    EXPECT_EQ(email, QStringLiteral("Error user email"));
}

// Dropbox ends a token before its time: one refresh (its refresh token holds '+' and '/') and one
// more try. A token refused again is an error, not a loop.
TEST_F(DropboxServiceTest, ARefusedTokenIsRefreshedOnceAndTheRequestRepeated)
{
    auto service = openService();
    signInThroughBrowser(service);
    EXPECT_TRUE(storedAuthorization()->refreshToken.contains(QLatin1Char('+')));
    server.expireAccessTokens();
    HBOptionalError error;
    listAll(service, &error);
    EXPECT_FALSE(error) << error->localizedDescription.toStdString();
    EXPECT_EQ(server.refreshCount(), 1);
    EXPECT_EQ(server.requestsTo(QStringLiteral("files/list_folder")).size(), 2);

    const auto refused = R"({"error_summary":"expired_access_token/","error":{".tag":"expired_access_token"}})";
    server.failNext(QStringLiteral("get_current_account"), 401, refused, "application/json", 2);
    QString email;
    service->userEmailThanHandler([&](const QString &e) { email = e; });
    ASSERT_TRUE(waitUntil([&] { return !email.isEmpty(); }));
    EXPECT_EQ(email, QStringLiteral("Error user email"));
    EXPECT_EQ(server.refreshCount(), 2);
    EXPECT_EQ(server.requestsTo(QStringLiteral("get_current_account")).size(), 2);
}

// A token with less than a minute left is renewed before it is used, not sent to run out on the
// way; one with time to spare is used as it is.
TEST_F(DropboxServiceTest, ATokenAboutToRunOutIsRefreshedBeforeItIsUsed)
{
    for (const auto &[lifetime, refreshes] : {std::pair{30, 1}, {3600, 0}}) {
        SCOPED_TRACE(testing::Message() << lifetime << " s left");
        server.accessTokenLifetime = lifetime;
        auto service = openService();
        signInThroughBrowser(service);
        server.accessTokenLifetime = 14400; // the renewed token lasts
        const int before = server.refreshCount();
        logs.sink().clear(); // listAll() waits for this round's last line
        HBOptionalError error;
        listAll(service, &error);
        EXPECT_FALSE(error) << error->localizedDescription.toStdString();
        EXPECT_EQ(server.refreshCount() - before, refreshes);
        service->runSignOut();
    }
}

// The user revoked the app's access: the refresh is answered invalid_grant, the authorisation is
// forgotten here and in the keychain, and the error says to sign in again.
TEST_F(DropboxServiceTest, AWithdrawnAuthorizationIsForgotten)
{
    auto service = openService();
    signInThroughBrowser(service);
    const QString refresh = storedAuthorization()->refreshToken;
    server.expireAccessTokens();
    server.failNext(QStringLiteral("/oauth2/token"), 400,
                    R"({"error":"invalid_grant","error_description":"refresh token is invalid or revoked"})");
    HBOptionalError error;
    listAll(service, &error);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->localizedDescription, QString::fromUtf16(kHBSignInAgainText));
    EXPECT_FALSE(service->isSignedIn());
    EXPECT_TRUE(waitUntil([&] { return !store->contains(kKeychainService, server.appKey); }));
    EXPECT_FALSE(refresh.isEmpty());
}

// Signing out with an access token that has run out, or is about to, refreshes first and revokes
// with the fresh token, so that the revoke really ends the authorisation at Dropbox; a token with
// time to spare revokes as it is.
TEST_F(DropboxServiceTest, SignOutRevokesWithATokenThatStillWorks)
{
    struct Case {
        const char *name;
        int lifetime;       // seconds the signed-in token has
        bool expireAtServer; // the server ends it already
        bool refreshFirst;
    };
    const Case cases[] = {
        {"run out", 0, true, true},
        {"about to run out", 30, false, true},
        {"time to spare", 3600, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.clearRequests();
        server.accessTokenLifetime = c.lifetime;
        auto service = openService();
        signInThroughBrowser(service);
        const QString signedInToken = storedAuthorization()->accessToken;
        const QString refresh = storedAuthorization()->refreshToken;
        if (c.expireAtServer)
            server.expireAccessTokens();
        const int refreshesBefore = server.refreshCount();
        service->runSignOut();
        EXPECT_FALSE(service->isSignedIn());
        EXPECT_TRUE(waitUntil([&] { return !server.isRefreshTokenValid(refresh); }));
        EXPECT_EQ(server.refreshCount() - refreshesBefore, c.refreshFirst ? 1 : 0);
        const auto revokes = server.requestsTo(QStringLiteral("auth/token/revoke"));
        ASSERT_EQ(revokes.size(), 1);
        // The refreshed token, never the one that is running out.
        EXPECT_EQ(revokes.first().header("Authorization"), "Bearer " + server.lastIssuedAccessToken().toLatin1());
        EXPECT_EQ(server.lastIssuedAccessToken() != signedInToken, c.refreshFirst);
    }
}

// A name is one path component: separators are refused before anything is sent.
TEST_F(DropboxServiceTest, NamesWithSeparatorsAreRefused)
{
    struct Case {
        bool folder;
        QString name;
    };
    const QList<Case> cases{{false, QStringLiteral("a/b")}, {false, QStringLiteral("a\\b")}, {true, QStringLiteral("x/y")},
                            {true, QStringLiteral("..")}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        auto request = uploadRequest(c.name, "data");
        request->setFolderNameToCreate(c.name);
        auto service = signedIn(request);
        std::optional<HBOptionalError> result;
        const auto done = [&](const HBOptionalError &e) { result = e; };
        if (c.folder)
            service->createFolderThanHandler(done);
        else
            service->uploadThenHandler(done, nullptr);
        ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
        ASSERT_TRUE(result->has_value());
        EXPECT_EQ((*result)->domain, QStringLiteral("Invalid name"));
        EXPECT_TRUE((*result)->localizedDescription.contains(c.name));
    }
    EXPECT_TRUE(server.requestsTo(QStringLiteral("files/")).isEmpty());
}

TEST_F(DropboxServiceTest, AnAccountWithoutEmailGivesTheFixedText)
{
    server.email.clear();
    auto service = signedIn(std::make_shared<HBDownloadRequest>());
    QStringList emails;
    for (int i = 0; i < 2; ++i) {
        service->userEmailThanHandler([&](const QString &e) { emails << e; });
        ASSERT_TRUE(waitUntil([&] { return emails.size() == i + 1; }));
    }
    EXPECT_EQ(emails, (QStringList{QStringLiteral("Error user email"), QStringLiteral("Error user email")}));
}

// The service addresses are settings (the tests point them here), but only https ones, or plain
// http on this computer, are used; the redirect address must be on this computer. Nothing is sent
// to a refused address.
TEST_F(DropboxServiceTest, AddressesThatAreNotSecureAreRefused)
{
    struct Case {
        const char *key;
        const char *value;
        bool signIn;  // the sign-in shows the refusal; otherwise the listing does
    };
    const Case cases[] = {
        {"dropboxAuthURL", "http://www.example.com/oauth2/authorize", true},
        {"dropboxRedirectURI", "https://www.example.com/dropbox-auth", true},
        {"dropboxAPIURL", "http://api.example.com", false},
        {"dropboxAPIURL", "ftp://127.0.0.1", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        HBDropboxClient::shared().resetForTesting();
        server.configureSettings();
        zk::platform::standardSettings()->setValue(QString::fromLatin1(c.key), QString::fromLatin1(c.value));
        server.clearRequests();
        browsed.clear();
        HBOptionalError error;
        if (c.signIn) {
            auto service = openService();
            std::optional<HBOptionalError> result;
            service->runSigninThenHandlerWithMainViewContoller([&](const HBOptionalError &e) { result = e; }, nullptr);
            ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
            error = *result;
            EXPECT_TRUE(browsed.isEmpty());
        } else {
            auto service = signedIn(std::make_shared<HBDownloadRequest>());
            listAll(service, &error);
        }
        ASSERT_TRUE(error);
        EXPECT_TRUE(error->localizedDescription.contains(QString::fromLatin1(c.value))) << error->localizedDescription.toStdString();
        EXPECT_TRUE(server.requests().isEmpty());
    }
    server.configureSettings();
}

TEST(DropboxDestination, NamesStayInsideTheLoaderFolder)
{
    const QString folder = HBService::_generateDestinationURLfor(QStringLiteral("x")).adjusted(QUrl::RemoveFilename).toLocalFile();
    for (const QString &name : {QStringLiteral("../../evil.vornic"), QStringLiteral(".."), QStringLiteral("a/b.vornic"),
                                QStringLiteral("#?.vornic")}) {
        const QUrl url = HBService::_generateDestinationURLfor(name);
        EXPECT_EQ(url.adjusted(QUrl::RemoveFilename).toLocalFile(), folder) << name.toStdString();
    }
    EXPECT_EQ(HBService::_generateDestinationURLfor(QStringLiteral("#?.vornic")).fileName(), QStringLiteral("#?.vornic"));
}

} // namespace
