// The Dropbox service against a loopback Dropbox server: browser sign-in with PKCE, the account's
// e-mail, paged listings of own and shared files, transfers, folder creation, errors and cancels.
#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTest>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include "platform/Keychain.h"
#include "platform/Log.h"
#include "platform/PrivateTemp.h"
#include "sources/SourceProvider/Services/HBDropboxService.h"
#include "sources/SourceProvider/Services/HBServiceManager.h"
#include "sources/SourceProvider/ViewControllers/ViewModel/Request/HBDownloadRequest.h"
#include "sources/SourceProvider/ViewControllers/ViewModel/Request/HBUploadRequest.h"
#include "tests/support/DropboxServer.h"
#include "tests/support/TestSupport.h"

namespace {

using zk::test::DropboxServer;
using zk::test::waitUntil;

const QString kKeychainService = QStringLiteral("com.zakrel.hobrin.dropbox");

class DropboxServiceTest : public testing::Test {
protected:
    void SetUp() override
    {
        HBDropboxClient::shared().resetForTesting();
        ASSERT_TRUE(server.start());
        server.configureSettings();
        previousOpener = HBDropboxClient::shared().setBrowserOpener([this](const QUrl &url) {
            browsed.append(url);
            if (followBrowser) {
                QNetworkReply *reply = browser.get(QNetworkRequest(url));
                QObject::connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
            }
            return true;
        });
    }
    void TearDown() override
    {
        HBDropboxClient::shared().setBrowserOpener(previousOpener);
        HBDropboxClient::shared().resetForTesting();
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
    // A service whose client starts with a stored authorisation.
    std::shared_ptr<HBDropboxService> signedIn(std::shared_ptr<HBRequest> request)
    {
        HBDropboxAuthorization authorization;
        authorization.accessToken = server.issueAccessToken();
        bool written = false;
        store->write(kKeychainService, server.appKey, authorization.toJson(),
                     [&](const zk::platform::KeychainResult &) { written = true; });
        EXPECT_TRUE(waitUntil([&] { return written; }));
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

    DropboxServer server;
    std::shared_ptr<zk::platform::MemorySecretStore> store = std::make_shared<zk::platform::MemorySecretStore>();
    zk::platform::ScopedSecretStore scopedStore{store};
    zk::platform::ScopedLogCapture logs;
    QNetworkAccessManager browser;
    bool followBrowser = true;
    QList<QUrl> browsed;
    HBDropboxClient::BrowserOpener previousOpener;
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
    EXPECT_TRUE(QUrl(query.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded)).host() == QStringLiteral("127.0.0.1"));
    EXPECT_FALSE(query.queryItemValue(QStringLiteral("state")).isEmpty());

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
    };
    const QList<Case> cases{
        {DropboxServer::AuthorizeAnswer::Deny,
         {QStringLiteral("Auth Cancelled"), 105, QStringLiteral("Authorization flow was manually canceled by user!")}},
        {DropboxServer::AuthorizeAnswer::Fail, {QStringLiteral("Auth Error"), 106, QStringLiteral("Something went wrong at Dropbox.")}},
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
    QTest::qWait(100);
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
    server.addFile(QStringLiteral("/Projects/a.vornic"), "a");
    server.addFile(QStringLiteral("/Projects/b.Vornic"), "b");
    server.addFile(QStringLiteral("/Projects/c.VORNIC"), "c");
    server.addFile(QStringLiteral("/notes.txt"), "n");
    server.addFile(QStringLiteral("/top.vornic"), "t");
    server.addSharedFile(QStringLiteral("shared.vornic"), "s");
    server.addSharedFile(QStringLiteral("photo.png"), "p");
    server.addSharedFile(QStringLiteral("later.vornic"), "l");
    auto service = signedIn(std::make_shared<HBDownloadRequest>());
    // 7 entries (with /Projects) in pages of 2: 4 pages; shared pages: one with a package, then
    // one without, which ends the shared listing although more are there.
    EXPECT_EQ(listAll(service), 6);
    QStringList names;
    std::function<void(const HBCloudFile::Ptr &, int)> walk = [&](const HBCloudFile::Ptr &node, int depth) {
        names << QString(depth * 2, QLatin1Char(' ')) + node->fileName();
        for (const auto &child : node->childrens())
            walk(child, depth + 1);
    };
    walk(service->getFileTree(), 0);
    EXPECT_EQ(names, (QStringList{QStringLiteral("Dropbox"), QStringLiteral("  Projects"), QStringLiteral("    Old"),
                                  QStringLiteral("    a.vornic"), QStringLiteral("  shared.vornic"), QStringLiteral("  top.vornic")}));
    EXPECT_EQ(server.requestsTo(QStringLiteral("list_received_files")).size(), 2);
    EXPECT_EQ(logs.count(QStringLiteral("List folder complete.")), 1);
    EXPECT_EQ(logs.count(QStringLiteral("List _fetchSharedFiles complete slave.")), 1);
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
    QTest::qWait(50);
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
    EXPECT_EQ(server.content(QStringLiteral("/Plan.vornic")), QByteArray("small"));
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
    QTest::qWait(100);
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
