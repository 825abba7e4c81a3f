/*
 * Runs Google Drive behind the shared HBService interface, with every network call going through
 * the one process-wide HBGDriveClient. The constructor starts an asynchronous keychain restore,
 * and prepareThenHandler holds callers until it returns. g_authorizerGeneration lets only the
 * latest sign-in, sign-out or restore decide the shared authorizer. Listing, download, upload and
 * folder creation each start a client call and keep its ticket in one QPointer field per kind. A
 * TicketSlot clears that field when the same call ends. The cancel methods and the destructor
 * cancel whatever ticket the fields still hold.
 */
#include "sources/SourceProvider/Services/HBGDriveService.h"

#include <QFileInfo>
#include <QJsonObject>
#include <QTimer>

#include "platform/Log.h"
#include "sources/SourceProvider/ViewControllers/ViewModel/Request/HBDownloadRequest.h"
#include "sources/SourceProvider/ViewControllers/ViewModel/Request/HBUploadRequest.h"

using zk::platform::consoleLog;

// The default time limit is 10 × 60 × 1000 = 600000 ms, ten minutes. setSigninTimeLimit changes it
// for every later sign-in.
int HBGDriveService::s_signinTimeLimitMs = 10 * 60 * 1000;

namespace {
// Which change of the shared authorizer is the latest: a keychain read that returns after a
// sign-in, a sign-out or a later read must not undo it.
quint64 g_authorizerGeneration = 0;

// Stores the ticket in the field and clears the field again when that same call ends, so that a
// newer call of the same kind stays reachable for its cancel.
struct TicketSlot {
    // The ticket of one call, filled in once the client has returned it. The handler reads it
    // through the shared slot at completion, after that assignment.
    QPointer<HBGDriveTicket> ticket;
    void clearIn(QPointer<HBGDriveTicket> &field) const
    {
        // If a newer call of the same kind has since replaced the field, the field holds a
        // different ticket and is left alone.
        if (field == ticket)
            field = nullptr;
    }
};
} // namespace

HBGDriveService::HBGDriveService(std::shared_ptr<HBRequest> request)
    : HBService(std::move(request))
{
    // Bumping the counter makes this restore the latest change. A sign-in, sign-out or another
    // service's restore that comes later bumps it again, and this result is then dropped.
    const quint64 generation = ++g_authorizerGeneration;
    QPointer<HBGDriveService> self(this);
    HBGDriveAuthorizer::restoreFromKeychain([self, generation](std::optional<HBGDriveAuthorization> authorization) {
        // The authorizer is applied even if this service is already gone, since the client is
        // shared by the process.
        if (generation == g_authorizerGeneration) {
            driveService().setAuthorizer(
                authorization ? std::make_shared<HBGDriveAuthorizer>(*authorization, driveService().network()) : nullptr);
        }
        if (!self)
            return;
        // m_restored is set before the queued handlers run, so a handler that calls
        // prepareThenHandler again runs at once instead of being queued.
        self->m_restored = true;
        // The list is moved out before iterating, so the loop works on a fixed copy and the member
        // is left empty.
        const auto waiting = std::exchange(self->m_waitingForRestore, {});
        for (const auto &handler : waiting)
            handler();
    });
}

HBGDriveService::~HBGDriveService()
{
    // Nothing of this service may run once it is gone; its network work stops with it.
    for (QPointer<HBGDriveTicket> *ticket : {&m_fileListTicket, &m_downloadFetcher, &m_uploadFileTicket, &m_editFileListTicket}) {
        // A QPointer is null once its ticket has deleted itself, so only calls still running are
        // cancelled.
        if (*ticket)
            (*ticket)->cancel();
    }
}

HBGDriveClient &HBGDriveService::driveService()
{
    return HBGDriveClient::shared();
}

// An empty handler is dropped. Queued handlers run in the order they were added, inside the
// restore callback.
void HBGDriveService::prepareThenHandler(std::function<void()> handler)
{
    if (!handler)
        return;
    if (m_restored)
        handler();
    else
        m_waitingForRestore.append(std::move(handler));
}

// --- sign-in state --------------------------------------------------------------------------

QString HBGDriveService::_signedInUsername() const
{
    const auto authorizer = driveService().authorizer();
    // Both a present authorizer and canAuthorize are required; otherwise the result is an empty
    // QString.
    if (authorizer && authorizer->canAuthorize())
        return authorizer->userEmail();
    return {};
}

bool HBGDriveService::isSignedIn() const
{
    // An authorizer whose e-mail is empty counts as signed out.
    return !_signedInUsername().isEmpty();
}

QString HBGDriveService::_userEmail() const
{
    const QString email = _signedInUsername();
    return email.isEmpty() ? QStringLiteral("Error user email") : email;
}

void HBGDriveService::userEmailThanHandler(HBEmailHandler handler)
{
    if (handler)
        handler(_userEmail());
}

// The handler runs at most once, with no error on success. If the loopback listener can't start,
// it is not called at all and only the console hears of it.
void HBGDriveService::runSigninThenHandler(HBErrorHandler handler)
{
    const HBGDriveConfig config = HBGDriveConfig::fromSettings();
    // Assigning the unique_ptr destroys the listener of any earlier sign-in.
    m_redirectHTTPHandler = std::make_unique<zk::platform::LoopbackRedirect>(config.successPage);
    // An abandoned sign-in must not hold its port for the life of the service.
    m_redirectHTTPHandler->setTimeLimit(s_signinTimeLimitMs);
    QString startError;
    if (!m_redirectHTTPHandler->start(&startError)) {
        consoleLog(QStringLiteral("Unexpected error starting redirect handler %1").arg(startError));
        return;
    }
    // delete through a QPointer does nothing when the earlier flow is already gone or never
    // existed.
    delete m_signInFlow;  // an earlier sign-in that never came back is given up
    m_signInFlow = new HBGDriveAuthFlow(config, driveService().network(), this);
    // Only this sign-in's answer ends the listening: a stray or stale request gets 400 and the
    // browser's real answer still finds the port open.
    m_redirectHTTPHandler->setExpectedState(m_signInFlow->state());
    // The flow is the receiver, so the connection goes away when the flow is deleted by a later
    // sign-in.
    connect(m_redirectHTTPHandler.get(), &zk::platform::LoopbackRedirect::redirectReceived, m_signInFlow.data(),
            &HBGDriveAuthFlow::handleRedirect);
    // The flow is the lambda's context object, so the give-up message is never delivered to a
    // deleted flow.
    connect(m_redirectHTTPHandler.get(), &zk::platform::LoopbackRedirect::timedOut, m_signInFlow.data(), [flow = m_signInFlow] {
        flow->giveUp(QStringLiteral("The sign-in was given up: no answer came back from the browser in time."));
    });
    // The flow belongs to this service: when the service goes, its completion never runs.
    auto completion = [this, handler](const std::optional<HBGDriveAuthorization> &authorization, const HBOptionalError &error) {
        if (authorization) {
            auto authorizer = std::make_shared<HBGDriveAuthorizer>(*authorization, driveService().network());
            // The generation is bumped before the authorizer is set, so a keychain restore still
            // in flight from a constructor can't replace this fresh sign-in. A failed sign-in
            // leaves the current authorizer as it was.
            ++g_authorizerGeneration;
            driveService().setAuthorizer(authorizer);
            authorizer->saveToKeychain();
        }
        if (handler)
            handler(error);
    };
    QString problem;
    // The flow is given the listener's redirect URL, which the browser must return to. When
    // present fails, problem holds the reason.
    if (!m_signInFlow->present(m_redirectHTTPHandler->redirectUrl(), completion, &problem)) {
        consoleLog(QStringLiteral("Google Drive sign-in could not start: %1").arg(problem));
        // Stopping the listener frees its port at once instead of waiting for the time limit.
        m_redirectHTTPHandler->stop();
        const HBError error = HBGDriveErrors::make(kHBGDriveSignInErrorDomain, -1, problem);
        // The error is delivered from the event loop, after this call has returned, so callers
        // never get it inside runSigninThenHandler. With this as context, it is dropped if the
        // service is destroyed first.
        QTimer::singleShot(0, this, [handler, error] {
            if (handler)
                handler(error);
        });
    }
}

void HBGDriveService::runSignOut()
{
    HBGDriveAuthorizer::removeFromKeychain();
    // The bump keeps a keychain restore that is still running from bringing the removed
    // authorization back.
    ++g_authorizerGeneration;
    driveService().setAuthorizer(nullptr);
}

// --- listing --------------------------------------------------------------------------------

HBCloudEntryList HBGDriveService::_filteredFileList(const QJsonArray &files)
{
    HBCloudEntryList kept;
    for (const QJsonValue &value : files) {
        const auto entry = HBGDriveEntry::fromJson(value.toObject());
        // An entry is kept if its name has the package extension, or if the extension
        // hbPathExtension takes from its MIME type equals kFolderExtension. For example,
        // "plan.vornic" is kept and "notes.txt" is not. The order of the listing is preserved.
        if (hbHasVornicExtension(entry->entryName) || hbPathExtension(entry->mimeType) == QString::fromUtf16(kFolderExtension))
            kept.append(entry);
    }
    return kept;
}

// A new listing replaces the stored ticket without cancelling an earlier one that is still
// running.
void HBGDriveService::fetchFileListThenHandler(HBErrorHandler handler)
{
    QPointer<HBGDriveService> self(this);
    auto slot = std::make_shared<TicketSlot>();
    slot->ticket = driveService().listFiles(
        QString::fromUtf16(kHBGDriveListFields), [self, slot, handler](const QJsonArray &files, const HBOptionalError &error) {
            if (!self)
                return;
            // The tree is rebuilt even when there is an error, from the files the client gathered,
            // so a listing that hit the page limit still shows the part it fetched.
            self->m_fileTree = HBCloudFileMaker::sharedInstance().makeTreeFromList(_filteredFileList(files));
            // Clearing the field before the handler runs means a handler that starts a new listing
            // finds its ticket stored and not wiped afterwards.
            slot->clearIn(self->m_fileListTicket);
            if (handler)
                handler(error);
        });
    m_fileListTicket = slot->ticket;
}

// --- transfers ------------------------------------------------------------------------------

void HBGDriveService::downloadThenHandler(HBDownloadHandler handler, HBProgressHandler progress)
{
    // If either cast fails, the method only logs and returns, and the handler is not called.
    const auto request = std::dynamic_pointer_cast<HBDownloadRequest>(hbRequest());
    if (!request) {
        consoleLog(QStringLiteral("Error with unwrap download _hbRequest"));
        return;
    }
    const auto file = std::dynamic_pointer_cast<const HBGDriveEntry>(request->file());
    if (!file) {
        consoleLog(QStringLiteral("Error download file"));
        return;
    }
    const QUrl destination = _generateDestinationURLfor(file->entryName);
    // What the fetch is doing, for whoever reads the console.
    consoleLog(QStringLiteral("Downloading %1").arg(file->entryName));
    // A listing without a size gives 0, so progress then reports a total of 0.
    const qint64 total = file->size.value_or(0);
    consoleLog(QStringLiteral("totalBytes = %1").arg(total));
    QPointer<HBGDriveService> self(this);
    auto slot = std::make_shared<TicketSlot>();
    // The expected count is the listed size, as the list pane showed it.
    auto received = [progress, total](qint64 written) {
        if (progress)
            progress(written, total);
    };
    slot->ticket = driveService().downloadMedia(file->identifier, destination.toLocalFile(), received,
                                                [self, slot, handler, destination](const HBOptionalError &error) {
                                                    if (!self)
                                                        return;
                                                    slot->clearIn(self->m_downloadFetcher);
                                                    if (handler)
                                                        handler(destination, error);
                                                });
    m_downloadFetcher = slot->ticket;
}

// Returns a wrapper that is always callable by the client and forwards only when progress is not
// empty.
HBGDriveClient::ProgressHandler HBGDriveService::_blockTransformation(HBProgressHandler progress)
{
    return [progress](qint64 sent, qint64 expected) {
        if (progress)
            progress(sent, expected);
    };
}

void HBGDriveService::uploadThenHandler(HBErrorHandler handler, HBProgressHandler progress)
{
    const auto request = std::dynamic_pointer_cast<HBUploadRequest>(hbRequest());
    if (!request) {
        consoleLog(QStringLiteral("Error with unwrap _hbRequest"));
        return;
    }
    const QString parent = request->parentFolderID();
    const QString path = request->tempPath();
    // Each failed check below only logs and returns, and the handler is not called.
    if (path.isEmpty()) {
        consoleLog(QStringLiteral("Error Upload File, no path"));
        return;
    }
    const QFileInfo info(path);
    // A directory or an unreadable path is rejected before any network work starts.
    if (!info.isFile() || !info.isReadable()) {
        consoleLog(QStringLiteral("Error Upload File Found, path = %1").arg(path));
        return;
    }
    // uploadNameFor turns "plan" into "plan.vornic" and leaves "plan.vornic" as it is.
    QJsonObject metadata{{QStringLiteral("name"), uploadNameFor(request->fileName())}};
    // With no parents in the metadata, Drive creates the file in the user's root folder.
    if (!parent.isEmpty())
        metadata.insert(QStringLiteral("parents"), QJsonArray{parent});
    QPointer<HBGDriveService> self(this);
    auto slot = std::make_shared<TicketSlot>();
    // Handing the client a non-empty uploadPath makes it a resumable upload of that file, streamed
    // with the application/octet-stream type.
    slot->ticket = driveService().createFile(metadata, info.absoluteFilePath(), QString::fromUtf16(kHBGDriveUploadMimeType),
                                             _blockTransformation(progress),
                                             [self, slot, handler](const QJsonObject &, const HBOptionalError &error) {
                                                 if (!self)
                                                     return;
                                                 slot->clearIn(self->m_uploadFileTicket);
                                                 if (handler)
                                                     handler(error);
                                             });
    m_uploadFileTicket = slot->ticket;
}

void HBGDriveService::createFolderThanHandler(HBErrorHandler handler)
{
    const auto request = std::dynamic_pointer_cast<HBUploadRequest>(hbRequest());
    if (!request) {
        consoleLog(QStringLiteral("Error with unwrap _hbRequest"));
        return;
    }
    QJsonObject metadata{{QStringLiteral("name"), request->folderNameToCreate()},
                         {QStringLiteral("mimeType"), QString::fromUtf16(kHBGDriveFolderMimeType)}};
    if (!request->parentFolderID().isEmpty())
        metadata.insert(QStringLiteral("parents"), QJsonArray{request->parentFolderID()});
    QPointer<HBGDriveService> self(this);
    auto slot = std::make_shared<TicketSlot>();
    // An empty uploadPath makes createFile send the metadata alone. Folder creation reports no
    // progress.
    slot->ticket = driveService().createFile(metadata, {}, {}, {},
                                             [self, slot, handler](const QJsonObject &, const HBOptionalError &error) {
                                                 if (!self)
                                                     return;
                                                 // The folder-creation ticket is kept in
                                                 // m_editFileListTicket, which is what
                                                 // cancelCreateFolder cancels.
                                                 slot->clearIn(self->m_editFileListTicket);
                                                 if (handler)
                                                     handler(error);
                                             });
    m_editFileListTicket = slot->ticket;
}

// --- cancels --------------------------------------------------------------------------------

namespace {
// The field is nulled even when the ticket is already gone, so a later clearIn for that call finds
// nothing to clear.
void cancelTicket(QPointer<HBGDriveTicket> &ticket)
{
    if (ticket)
        ticket->cancel();
    ticket = nullptr;
}
} // namespace

void HBGDriveService::cancelDownload()
{
    consoleLog(QStringLiteral("cancelDownload"));
    cancelTicket(m_downloadFetcher);
}

void HBGDriveService::cancelUpload()
{
    cancelTicket(m_uploadFileTicket);
}

void HBGDriveService::cancelFetchFiles()
{
    cancelTicket(m_fileListTicket);
}

void HBGDriveService::cancelCreateFolder()
{
    cancelTicket(m_editFileListTicket);
}
