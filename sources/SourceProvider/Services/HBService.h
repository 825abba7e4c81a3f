#pragma once
// The operations every cloud service (Dropbox, Google Drive) answers, so that the cloud panes work
// with either cloud. Every completion and progress callback arrives on the main thread, never
// inside the call that started the work unless an operation says so; each callback may be empty,
// and an empty one is simply not called.
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

#include "sources/SourceProvider/Services/HBCloudFile.h"
#include "sources/SourceProvider/ViewControllers/ViewModel/Request/HBRequest.h"

class QWidget;

// An error as the services report it: a domain, a code and a readable description.
struct HBError {
    QString domain;
    qint64 code = 0;
    QString localizedDescription;
    bool operator==(const HBError &) const = default;
};

using HBOptionalError = std::optional<HBError>;

// What the user reads when the service has withdrawn the stored sign-in (the user revoked the app's
// access, or it ran out for good): the authorisation is forgotten and, on a listing error with this
// text, the list pane shows the sign-in again.
inline constexpr char16_t kHBSignInAgainText[] =
    u"Your sign-in is no longer valid: access was withdrawn or has run out. Please sign in again.";

// The code of a listing that shows only part of the files (a paging limit was reached).
inline constexpr qint64 kHBListIncompleteCode = -20;
using HBErrorHandler = std::function<void(const HBOptionalError &error)>;
using HBEmailHandler = std::function<void(const QString &email)>;
// The local copy of a download (also given when the download failed) and the error, if any.
using HBDownloadHandler = std::function<void(const QUrl &fileUrl, const HBOptionalError &error)>;
// Bytes done, bytes expected.
using HBProgressHandler = std::function<void(qint64 done, qint64 expected)>;

// The name of the loader's own folder for downloaded packages, below the private temporary root.
inline constexpr char16_t kPrefixDirectoryHB[] = u"com.zakrel.hobrin";

class HBService : public QObject, public std::enable_shared_from_this<HBService> {
    Q_OBJECT
public:
    // Keeps the request; the concrete service prepares its cloud's client.
    explicit HBService(std::shared_ptr<HBRequest> request);
    ~HBService() override;

    std::shared_ptr<HBRequest> hbRequest() const { return m_hbRequest; }

    // Runs the handler once the service can answer isSignedIn truthfully (a stored authorisation is
    // read from the keychain, which answers asynchronously). The default runs it at once.
    virtual void prepareThenHandler(std::function<void()> handler);

    // Whether a stored authorisation lets the service call the cloud now.
    virtual bool isSignedIn() const = 0;
    // Interactive sign-in; the handler runs at most once: nothing on success, an error on failure.
    // The default reports that the cloud offers no sign-in.
    virtual void runSigninThenHandler(HBErrorHandler handler);
    // The form the service manager sends: a service that presents its sign-in from a window
    // (Dropbox) overrides it; the default passes the handler alone to runSigninThenHandler.
    virtual void runSigninThenHandlerWithMainViewContoller(HBErrorHandler handler, QWidget *mainViewController);
    // Forgets the stored authorisation.
    virtual void runSignOut() = 0;
    // The signed-in account's e-mail address, or "Error user email" when the service has none.
    virtual void userEmailThanHandler(HBEmailHandler handler) = 0;
    // Lists folders and project packages; the handler runs after every update of the tree with no
    // error, or once with the error when a step fails.
    virtual void fetchFileListThenHandler(HBErrorHandler handler) = 0;
    // The tree of the latest listing; none before the first.
    virtual HBCloudFile::Ptr getFileTree() const = 0;
    // Downloads the request's file into the loader's folder under its name, replacing an older copy.
    virtual void downloadThenHandler(HBDownloadHandler handler, HBProgressHandler progress) = 0;
    // Uploads the request's tempPath as fileName (".vornic" appended unless its extension is
    // exactly "vornic") into parentFolderID (the root when there is none).
    virtual void uploadThenHandler(HBErrorHandler handler, HBProgressHandler progress) = 0;
    // Creates folderNameToCreate inside parentFolderID (the root when there is none).
    virtual void createFolderThanHandler(HBErrorHandler handler) = 0;

    // Each cancels the running request of its kind, if any, and forgets it; no callback of that
    // request runs afterwards.
    virtual void cancelDownload() = 0;
    virtual void cancelUpload() = 0;
    virtual void cancelFetchFiles() = 0;
    virtual void cancelCreateFolder() = 0;
    // Only Dropbox keeps these requests apart; elsewhere they do nothing.
    virtual void cancelFetchUserData();
    virtual void cancelFetchSharedFiles();

    // The file URL of the local copy of a download named name, in the loader's own folder (made
    // when missing). A name that is no plain file name is made one, so it can't leave the folder.
    static QUrl _generateDestinationURLfor(const QString &name);
    // The name a package is uploaded under: ".vornic" is appended unless the extension is exactly
    // "vornic".
    static QString uploadNameFor(const QString &fileName);
    // Brings every window of the application to the front (a sign-in in the browser has ended).
    static void activateApplication(QWidget *preferred = nullptr);

private:
    std::shared_ptr<HBRequest> m_hbRequest;
};
