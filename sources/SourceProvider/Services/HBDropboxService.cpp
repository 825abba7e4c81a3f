/*
 * Connects the app's cloud-source service calls to the one shared Dropbox client. It sets the
 * client up on first use, funnels every sign-in outcome (browser redirect, pasted code, timeout,
 * failure) into one stored completion handler, and turns Dropbox routes into account details, a
 * filtered file tree, downloads, uploads and new folders. Each operation keeps its running task in
 * a member so the matching cancel method can stop it. Network answers mostly capture a shared
 * pointer to the service, so it outlives the request. A listing pages through files/list_folder
 * and then sharing/list_received_files into m_fileTree, and a generation counter and a key set
 * keep two listings from mixing. Failures reach callers as HBError values with codes 105, 106 or
 * 107.
 */
#include "sources/SourceProvider/Services/HBDropboxService.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include "platform/Browser.h"
#include "platform/Log.h"
#include "platform/Settings.h"
#include "sources/SourceProvider/ViewControllers/ViewModel/Request/HBDownloadRequest.h"
#include "sources/SourceProvider/ViewControllers/ViewModel/Request/HBUploadRequest.h"
#include "sources/SourceProvider/ViewControllers/Views/HBDropboxCodeWindow.h"

using zk::platform::consoleLog;

namespace {
// Every service instance uses the same process-wide client, so the app key, the authorisation and
// a pending sign-in are common to all of them.
HBDropboxClient &client()
{
    return HBDropboxClient::shared();
}

QString appKeySetting()
{
    const QString configured = zk::platform::standardSettings()->stringValue(QStringLiteral("dropboxAppKey"));
    // An empty "dropboxAppKey" setting falls back to the built-in app id.
    return configured.isEmpty() ? QString::fromUtf16(kHBAppIDOnDropbox) : configured;
}

void cancelTask(std::shared_ptr<HBDropboxTask> &task)
{
    // The member is emptied before cancel, so a second cancel of the same slot finds nothing; a
    // null task is ignored.
    if (task)
        std::exchange(task, nullptr)->cancel();
}

QString joinedPath(const QString &folder, const QString &name)
{
    QString path = folder;
    // Trailing slashes are stripped except a lone "/", so "/a//" with "x" gives "/a/x", "/" with
    // "x" gives "/x", and an empty folder also gives "/x".
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path.endsWith(QLatin1Char('/')) ? path + name : path + QLatin1Char('/') + name;
}
} // namespace

HBDropboxService::HBDropboxService(std::shared_ptr<HBRequest> request)
    : HBService(std::move(request))
{
    // Only the first service of the process sets the client up; later ones find the key already
    // there.
    if (client().appKey().isEmpty())
        client().setupWithAppKey(appKeySetting());
    // The browser hands the sign-in back to the listener of the client, which passes it on as a URL
    // event to the service that registered last.
    QPointer<HBDropboxService> self(this);
    client().setURLEventHandler(this, [self](const QUrl &url) {
        // The QPointer drops a redirect that arrives after this service is gone instead of calling
        // into a destroyed object.
        if (self)
            self->_handleWith(url);
    });
}

HBDropboxService::~HBDropboxService()
{
    // Removing the handler also gives up a sign-in that only this service could have finished.
    client().removeURLEventHandler(this);
    // The code window is parented to the main window, not to the service, so it must be disposed
    // of here.
    if (m_codeWindow)
        m_codeWindow->deleteLater();
}

void HBDropboxService::prepareThenHandler(std::function<void()> handler)
{
    // Runs the handler immediately if the stored authorisation has already been read, otherwise
    // once it has.
    client().whenReady(std::move(handler));
}

bool HBDropboxService::isSignedIn() const
{
    return client().hasAuthorizedClient();
}

void HBDropboxService::runSigninThenHandler(HBErrorHandler handler)
{
    runSigninThenHandlerWithMainViewContoller(std::move(handler), nullptr);
}

void HBDropboxService::runSigninThenHandlerWithMainViewContoller(HBErrorHandler handler, QWidget *mainViewController)
{
    // A new sign-in replaces any completion still stored; the earlier one is then never called.
    m_signinCompletion = std::move(handler);
    // A code window left over from an earlier attempt is discarded before a new start.
    if (m_codeWindow)
        m_codeWindow->deleteLater();
    QString error;
    bool opened = true;
    QPointer<HBDropboxService> weak(this);
    // opened is captured by reference and read after this call returns, so the browser is opened
    // while authorizeFromController runs. The abandoned callback feeds a timed-out sign-in into
    // finishSignin.
    const HBDropboxClient::SigninStart start = client().authorizeFromController(
        [&opened](const QUrl &url) { opened = zk::platform::openInBrowser(url); }, &error,
        [weak](const HBDropboxSigninResult &result) {
            if (weak)
                weak->finishSignin(result);
        });
    // Another program holds the redirect address, so the flow switches to the pasted code; error
    // holds the reason the window shows.
    if (start == HBDropboxClient::SigninStart::AddressInUse) {
        offerPastedCode(error, mainViewController);
        return;
    }
    // Two failures end here: the client could not start, or it started but the browser did not
    // open. In the second case the sign-in is cancelled so its listener closes.
    if (start != HBDropboxClient::SigninStart::Started || !opened) {
        if (start == HBDropboxClient::SigninStart::Started)
            client().cancelSignin();
        const QString description = start == HBDropboxClient::SigninStart::Started
                                        ? QStringLiteral("The browser could not be opened for the sign-in.")
                                        : error;
        // Queued, so the completion never runs inside the call that started the sign-in, the same
        // rule the client keeps for its own callbacks.
        QMetaObject::invokeMethod(
            this, [weak, description] {
                if (weak)
                    weak->finishSignin({HBDropboxSigninResult::Kind::Error, description});
            },
            Qt::QueuedConnection);
    }
}

// The redirect address is taken by another program: Dropbox can show the code instead, and the
// user pastes it into a small window of ours.
void HBDropboxService::offerPastedCode(const QString &reason, QWidget *parent)
{
    consoleLog(reason);
    QPointer<HBDropboxService> weak(this);
    // The window is parented to the top-level window of the given widget, or has no parent when
    // none is given.
    auto *window = new HBDropboxCodeWindow(reason, parent ? parent->window() : nullptr);
    m_codeWindow = window;
    // Each code the user submits is exchanged through the client; the result comes back through
    // finishSignin like a redirect would.
    connect(window, &HBDropboxCodeWindow::codeEntered, this, [weak](const QString &code) {
        if (!weak)
            return;
        client().finishWithPastedCode(code, [weak](const HBDropboxSigninResult &result) {
            if (weak)
                weak->finishSignin(result);
        });
    });
    // cancelSignin runs even when the service is gone, because the pending sign-in lives in the
    // shared client.
    connect(window, &HBDropboxCodeWindow::cancelled, this, [weak] {
        client().cancelSignin();
        if (weak)
            weak->finishSignin({HBDropboxSigninResult::Kind::Cancel, {}});
    });
    QString error;
    bool opened = true;
    // The window's signals are connected before the sign-in starts. If the start fails or the
    // browser doesn't open, the window is dropped without being shown.
    if (!client().authorizeWithoutRedirect([&opened](const QUrl &url) { opened = zk::platform::openInBrowser(url); }, &error) ||
        !opened) {
        window->deleteLater();
        // An empty error means the client started the sign-in and only the browser failed.
        const QString description = error.isEmpty() ? QStringLiteral("The browser could not be opened for the sign-in.") : error;
        QMetaObject::invokeMethod(
            this, [weak, description] {
                if (weak)
                    weak->finishSignin({HBDropboxSigninResult::Kind::Error, description});
            },
            Qt::QueuedConnection);
        return;
    }
    window->open();
}

void HBDropboxService::finishSignin(const HBDropboxSigninResult &result)
{
    HBOptionalError error;
    switch (result.kind) {
    case HBDropboxSigninResult::Kind::Success:
        activateApplication();
        break;
    case HBDropboxSigninResult::Kind::Cancel:
        error = HBError{QStringLiteral("Auth Cancelled"), 105, QStringLiteral("Authorization flow was manually canceled by user!")};
        break;
    case HBDropboxSigninResult::Kind::Error:
        error = HBError{QStringLiteral("Auth Error"), 106, result.errorDescription};
        break;
    }
    // The code window is closed whatever the outcome.
    if (m_codeWindow)
        m_codeWindow->deleteLater();
    // exchange makes the completion one-shot: a second result for the same attempt, such as a late
    // redirect after a timeout, finds nothing to call.
    if (const HBErrorHandler completion = std::exchange(m_signinCompletion, nullptr))
        completion(error);
}

void HBDropboxService::_handleWith(const QUrl &url)
{
    // A shared pointer, not the QPointer of the constructor's handler, keeps the service alive
    // while the code is exchanged for tokens.
    auto self = std::static_pointer_cast<HBDropboxService>(shared_from_this());
    // The boolean result is ignored; a URL that is not a redirect of the pending sign-in calls
    // nothing back.
    client().handleRedirectURL(url, [self](const HBDropboxSigninResult &result) { self->finishSignin(result); });
}

void HBDropboxService::runSignOut()
{
    client().unlinkAndResetClients();
}

void HBDropboxService::userEmailThanHandler(HBEmailHandler handler)
{
    // An account fetched earlier answers synchronously, without a request; an account without an
    // email yields the placeholder text.
    if (m_account) {
        const QString email = m_account->value(QLatin1String("email")).toString();
        if (handler)
            handler(email.isEmpty() ? QStringLiteral("Error user email") : email);
        return;
    }
    _fetchUserData(std::move(handler));
}

// The handler always receives a string: the email on success, "Error user email" otherwise.
// Request errors are logged, and the account object is cached for later calls.
void HBDropboxService::_fetchUserData(HBEmailHandler handler)
{
    auto self = std::static_pointer_cast<HBDropboxService>(shared_from_this());
    m_userTask = client().rpc(QStringLiteral("users/get_current_account"), std::nullopt,
                              [self, handler](const HBDropboxResponse &response) {
                                  QString text = QStringLiteral("Error user email");
                                  if (response.requestError)
                                      consoleLog(QStringLiteral("Error %1").arg(response.requestError->text));
                                  if (response.result) {
                                      self->m_account = *response.result;
                                      const bool verified = response.result->value(QLatin1String("email_verified")).toBool();
                                      const QString email = response.result->value(QLatin1String("email")).toString();
                                      consoleLog(QStringLiteral("emailVerified = %1").arg(verified ? 1 : 0));
                                      consoleLog(QStringLiteral("email = %1").arg(email));
                                      if (!email.isEmpty())
                                          text = email;
                                  }
                                  self->m_userTask.reset();
                                  if (handler)
                                      handler(text);
                              });
}

// Folders are kept whatever their name, files only with the package extension; entries of any
// other kind are dropped.
HBCloudEntryList HBDropboxService::_filteredFileList(const QJsonArray &entries)
{
    HBCloudEntryList kept;
    for (const QJsonValue &value : entries) {
        const auto entry = HBDropboxEntry::fromMetadata(value.toObject());
        if (entry->kind == HBDropboxEntry::Kind::Folder ||
            (entry->kind == HBDropboxEntry::Kind::File && hbHasVornicExtension(entry->entryName)))
            kept.append(entry);
    }
    return kept;
}

// Received shared files are checked only for the package extension.
HBCloudEntryList HBDropboxService::_filteredSharedFileList(const QJsonArray &entries)
{
    HBCloudEntryList kept;
    for (const QJsonValue &value : entries) {
        const auto entry = HBDropboxEntry::fromSharedFile(value.toObject());
        if (hbHasVornicExtension(entry->entryName))
            kept.append(entry);
    }
    return kept;
}

// Returns an empty string when the name is acceptable. For example "a/b" and "x\y" are refused for
// the separator, "  ", "." and ".." are refused outright, and "a.b" passes.
QString HBDropboxService::nameProblem(const QString &name)
{
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')))
        return QStringLiteral("The name \"%1\" can't contain \"/\" or \"\\\". Choose a name without them.").arg(name);
    if (name.trimmed().isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return QStringLiteral("\"%1\" can't be used as a name.").arg(name);
    return QString();
}

namespace {
// A route error saying the name is taken gets a plain message; every other one the fixed text.
HBError errorNaming(const HBDropboxResponse &response, const QString &conflictText)
{
    // Keeps the title and code 107 from _errorFor and swaps only the description when the route's
    // error summary mentions "conflict".
    HBError error = HBDropboxService::_errorFor(response);
    if (response.routeError && response.routeErrorSummary.contains(QLatin1String("conflict")))
        error.localizedDescription = conflictText;
    return error;
}

void refuseLater(QObject *context, const HBErrorHandler &handler, const QString &problem)
{
    consoleLog(problem);
    // Queued, so a refused name reaches the handler after the caller returns, just as a network
    // answer would.
    QMetaObject::invokeMethod(
        context, [handler, problem] {
            if (handler)
                handler(HBError{QStringLiteral("Invalid name"), 107, problem});
        },
        Qt::QueuedConnection);
}
} // namespace

HBError HBDropboxService::_errorFor(const HBDropboxResponse &response)
{
    QString title;
    QString message;
    // Every route error (HTTP 409) is reported as "Invalid path" whatever its content. A request
    // error passes on the client's text, and with neither the message stays empty.
    if (response.routeError) {
        title = QStringLiteral("Route-specific error");
        message = QStringLiteral("Invalid path");
    } else {
        title = QStringLiteral("Generic request error");
        if (response.requestError)
            message = response.requestError->text;
    }
    consoleLog(QStringLiteral("error title = %1, message = %2").arg(title, message));
    return HBError{title, 107, message};
}

// A press of the Dropbox button may start two listings (the source's sign-in check and the window
// both refresh the list pane): the newer one wins. The older one is cancelled, and should a page of
// it still arrive, it is dropped, so the pages of two listings never mix in one tree.
void HBDropboxService::fetchFileListThenHandler(HBErrorHandler handler)
{
    // Both stages of an older listing are stopped, since the listing may be in either one.
    cancelTask(m_listTask);
    cancelTask(m_sharedTask);
    // Bumping the generation makes listingPage drop any page of an older listing that still
    // arrives.
    ++m_listing;
    // Duplicate detection starts afresh for each listing.
    m_listedKeys.clear();
    // The empty path is the Dropbox root, and recursive lists the whole account in one paged
    // listing.
    const QJsonObject arg{{QStringLiteral("path"), QStringLiteral("")},
                          {QStringLiteral("recursive"), true},
                          {QStringLiteral("include_media_info"), false},
                          {QStringLiteral("include_deleted"), false},
                          {QStringLiteral("include_has_explicit_shared_members"), true}};
    m_listTask = client().rpc(QStringLiteral("files/list_folder"), arg,
                              listingPage(&HBDropboxService::listFolderPage, true, handler));
}

// The generation is captured when the callback is made. Example: listing 3 sends a request, then
// listing 4 starts; when the page for 3 arrives, 3 != 4 and it is ignored.
HBDropboxClient::ResponseCallback HBDropboxService::listingPage(PageStep page, bool firstPage, const HBErrorHandler &handler)
{
    auto self = std::static_pointer_cast<HBDropboxService>(shared_from_this());
    const quint64 listing = m_listing;
    return [self, page, firstPage, handler, listing](const HBDropboxResponse &response) {
        if (self->m_listing == listing)
            ((*self).*page)(response, firstPage, handler);
    };
}

// An entry is keyed by its id, or else by its lower-case path. An entry whose key was already seen
// in this listing is skipped, and an entry with neither is always kept.
HBCloudEntryList HBDropboxService::newInThisListing(const HBCloudEntryList &entries)
{
    HBCloudEntryList fresh;
    for (const HBCloudEntryPtr &entry : entries) {
        const auto *dropbox = static_cast<const HBDropboxEntry *>(entry.get());
        QString key;
        if (!dropbox->identifier.isEmpty())
            key = QStringLiteral("id ") + dropbox->identifier;
        else if (!dropbox->pathLower.isEmpty() || !dropbox->pathDisplay.isEmpty())
            key = QStringLiteral("path ") + (dropbox->pathLower.isEmpty() ? dropbox->pathDisplay.toLower() : dropbox->pathLower);
        if (!key.isEmpty()) {
            if (m_listedKeys.contains(key))
                continue;
            m_listedKeys.insert(key);
        }
        fresh.append(entry);
    }
    return fresh;
}

void HBDropboxService::_listFolderContinueWithCursor(const QString &cursor, const HBErrorHandler &handler)
{
    m_listTask = client().rpc(QStringLiteral("files/list_folder/continue"), QJsonObject{{QStringLiteral("cursor"), cursor}},
                              listingPage(&HBDropboxService::listFolderPage, false, handler));
}

// A page of the user's own folders: the first one makes a new tree, later ones extend it.
void HBDropboxService::listFolderPage(const HBDropboxResponse &response, bool firstPage, const HBErrorHandler &handler)
{
    // On failure the listing ends here; the shared files are not fetched.
    if (!response.result) {
        m_listTask.reset();
        if (handler)
            handler(_errorFor(response));
        return;
    }
    const HBCloudEntryList entries =
        newInThisListing(_filteredFileList(response.result->value(QLatin1String("entries")).toArray()));
    const HBDropboxFileMaker &maker = HBDropboxFileMaker::sharedInstance();
    // The first page replaces the tree from the previous listing, and later pages add to it.
    m_fileTree = firstPage ? maker.makeTreeFromList(entries) : maker.addToTree(m_fileTree, entries);
    const QString cursor = response.result->value(QLatin1String("cursor")).toString();
    // The listing continues only while has_more is true and a cursor came back.
    if (response.result->value(QLatin1String("has_more")).toBool() && !cursor.isEmpty()) {
        _listFolderContinueWithCursor(cursor, handler);
    } else {
        consoleLog(firstPage ? QStringLiteral("List folder complete main.") : QStringLiteral("List folder complete."));
        m_listTask.reset();
        // The shared-file stage starts under the same generation, so a newer listing still
        // discards its pages.
        _fetchSharedFilesThenHandler(handler);
    }
    // The handler is called after every successful page, so callers see the tree grow, and can be
    // called several times for one listing.
    if (handler)
        handler(std::nullopt);
}

void HBDropboxService::_fetchSharedFilesThenHandler(const HBErrorHandler &handler)
{
    // The route is sent an empty JSON object rather than no body.
    m_sharedTask = client().rpc(QStringLiteral("sharing/list_received_files"), QJsonObject(),
                                listingPage(&HBDropboxService::sharedFilesPage, true, handler));
}

void HBDropboxService::_fetchSharedFilesContinueWithCursor(const QString &cursor, const HBErrorHandler &handler)
{
    m_sharedTask = client().rpc(QStringLiteral("sharing/list_received_files/continue"),
                                QJsonObject{{QStringLiteral("cursor"), cursor}},
                                listingPage(&HBDropboxService::sharedFilesPage, false, handler));
}

// A page of the files shared with the user. The listing stops at the first page without a package,
// whatever its cursor says.
void HBDropboxService::sharedFilesPage(const HBDropboxResponse &response, bool firstPage, const HBErrorHandler &handler)
{
    if (!response.result) {
        m_sharedTask.reset();
        if (handler)
            handler(_errorFor(response));
        return;
    }
    const QJsonArray page = response.result->value(QLatin1String("entries")).toArray();
    consoleLog(QStringLiteral("succes fetch shared files count = %1").arg(page.size()));
    const HBCloudEntryList entries = _filteredSharedFileList(page);
    // Shared pages only ever add to the tree built by the folder pages.
    m_fileTree = HBDropboxFileMaker::sharedInstance().addToTree(m_fileTree, newInThisListing(entries));
    const QString cursor = response.result->value(QLatin1String("cursor")).toString();
    if (!entries.isEmpty() && !cursor.isEmpty()) {
        _fetchSharedFilesContinueWithCursor(cursor, handler);
    } else {
        consoleLog(firstPage ? QStringLiteral("List _fetchSharedFiles complete main.")
                             : QStringLiteral("List _fetchSharedFiles complete slave."));
        m_sharedTask.reset();
    }
    // As with folder pages, each successful page is reported with no error.
    if (handler)
        handler(std::nullopt);
}

void HBDropboxService::downloadThenHandler(HBDownloadHandler handler, HBProgressHandler progress)
{
    // Without a download request, or with an entry that is not a file, the call only logs and the
    // handler is not called.
    const auto request = std::dynamic_pointer_cast<HBDownloadRequest>(hbRequest());
    if (!request) {
        consoleLog(QStringLiteral("Error with unwrap download _hbRequest"));
        return;
    }
    const auto *entry = dynamic_cast<const HBDropboxEntry *>(request->file().get());
    // A received shared file is fetched through its link URL with sharing/get_shared_link_file; a
    // file of the user's own is fetched by path with files/download.
    const bool shared = entry && entry->kind == HBDropboxEntry::Kind::SharedFile;
    if (!entry || !(shared || entry->kind == HBDropboxEntry::Kind::File)) {
        consoleLog(QStringLiteral("Error download file"));
        return;
    }
    const QUrl destination = _generateDestinationURLfor(entry->entryName);
    auto self = std::static_pointer_cast<HBDropboxService>(shared_from_this());
    // The size of the latest chunk is dropped; callers get only bytes done and bytes expected.
    const auto onProgress = [progress](qint64, qint64 done, qint64 expected) {
        if (progress)
            progress(done, expected);
    };
    // The handler always receives the destination, together with an error when the download
    // failed.
    const auto onResponse = [self, handler, destination](const HBDropboxResponse &response) {
        HBOptionalError error;
        if (!response.result)
            error = _errorFor(response);
        self->m_downloadTask.reset();
        if (handler)
            handler(destination, error);
    };
    if (shared) {
        m_downloadTask = client().download(QStringLiteral("sharing/get_shared_link_file"),
                                           QJsonObject{{QStringLiteral("url"), entry->linkUrl}}, destination.toLocalFile(),
                                           onProgress, onResponse);
    } else {
        m_downloadTask = client().download(QStringLiteral("files/download"),
                                           QJsonObject{{QStringLiteral("path"), entry->pathDisplay}},
                                           destination.toLocalFile(), onProgress, onResponse);
    }
}

void HBDropboxService::uploadThenHandler(HBErrorHandler handler, HBProgressHandler progress)
{
    const auto request = std::dynamic_pointer_cast<HBUploadRequest>(hbRequest());
    if (!request) {
        consoleLog(QStringLiteral("Error with unwrap download _hbRequest"));
        return;
    }
    const QString name = uploadNameFor(request->fileName());
    const QFileInfo package(request->tempPath());
    // A regular, readable file is required at the request's temporary path; otherwise the call
    // only logs.
    if (request->tempPath().isEmpty() || !package.isFile() || !package.isReadable()) {
        consoleLog(QStringLiteral("Error Upload File Found, path = %1").arg(request->tempPath()));
        return;
    }
    // The name is checked before any request is sent, so a bad name costs no network round trip.
    if (const QString problem = nameProblem(name); !problem.isEmpty()) {
        refuseLater(this, handler, problem);
        return;
    }
    // A null parent folder id means the Dropbox root.
    const QString folder = request->parentFolderID().isNull() ? QStringLiteral("/") : request->parentFolderID();
    auto self = std::static_pointer_cast<HBDropboxService>(shared_from_this());
    m_uploadTask = client().upload(
        joinedPath(folder, name), package.absoluteFilePath(),
        [progress](qint64, qint64 done, qint64 expected) {
            if (progress)
                progress(done, expected);
        },
        [self, handler, name](const HBDropboxResponse &response) {
            HBOptionalError error;
            if (!response.result)
                error = errorNaming(response, QStringLiteral("A file named \"%1\" already exists in this folder. "
                                                             "Nothing was replaced; save under another name.")
                                                  .arg(name));
            self->m_uploadTask.reset();
            if (handler)
                handler(error);
        });
}

void HBDropboxService::createFolderThanHandler(HBErrorHandler handler)
{
    const auto request = std::dynamic_pointer_cast<HBUploadRequest>(hbRequest());
    if (!request) {
        consoleLog(QStringLiteral("Error with unwrap download _hbRequest"));
        return;
    }
    // The root default is written back into the request, so later readers of the request also see
    // "/".
    if (request->parentFolderID().isNull())
        request->setParentFolderID(QStringLiteral("/"));
    const QString name = request->folderNameToCreate();
    if (const QString problem = nameProblem(name); !problem.isEmpty()) {
        refuseLater(this, handler, problem);
        return;
    }
    const QString path = joinedPath(request->parentFolderID(), name);
    auto self = std::static_pointer_cast<HBDropboxService>(shared_from_this());
    // With autorename off, a taken name comes back as a route error and is reported with the
    // conflict text.
    m_folderTask = client().rpc(QStringLiteral("files/create_folder_v2"),
                                QJsonObject{{QStringLiteral("path"), path}, {QStringLiteral("autorename"), false}},
                                [self, handler, name](const HBDropboxResponse &response) {
                                    HBOptionalError error;
                                    if (!response.result)
                                        error = errorNaming(response,
                                                            QStringLiteral("A folder or file named \"%1\" already exists here.").arg(name));
                                    self->m_folderTask.reset();
                                    if (handler)
                                        handler(error);
                                });
}

void HBDropboxService::cancelDownload()
{
    cancelTask(m_downloadTask);
}

void HBDropboxService::cancelUpload()
{
    cancelTask(m_uploadTask);
}

void HBDropboxService::cancelFetchFiles()
{
    // Stops only the folder stage of a listing; a listing already in its shared-file stage goes on
    // until cancelFetchSharedFiles.
    cancelTask(m_listTask);
}

void HBDropboxService::cancelCreateFolder()
{
    cancelTask(m_folderTask);
}

void HBDropboxService::cancelFetchUserData()
{
    cancelTask(m_userTask);
}

void HBDropboxService::cancelFetchSharedFiles()
{
    cancelTask(m_sharedTask);
}
