#pragma once
// The cloud service operations on Dropbox (HTTP API v2) through the process-wide Dropbox client
// (HBDropboxClient): sign-in in the browser, the account's e-mail, the user's folders and packages
// together with the packages shared with the user, download, upload, folder creation, and the
// client's failures turned into errors of fixed domains and codes.
#include <QJsonObject>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include "sources/SourceProvider/Services/HBCloudFileDropbox.h"
#include "sources/SourceProvider/Services/HBDropboxClient.h"
#include "sources/SourceProvider/Services/HBService.h"

// The app key of the product's Dropbox registration; the setting "dropboxAppKey" overrides it.
inline constexpr char16_t kHBAppIDOnDropbox[] = u"k7zq2r9vbxw4m1p";

class HBDropboxService : public HBService {
    Q_OBJECT
public:
    explicit HBDropboxService(std::shared_ptr<HBRequest> request);
    ~HBDropboxService() override;

    void prepareThenHandler(std::function<void()> handler) override;
    bool isSignedIn() const override;
    void runSigninThenHandlerWithMainViewContoller(HBErrorHandler handler, QWidget *mainViewController) override;
    void runSigninThenHandler(HBErrorHandler handler) override;
    void runSignOut() override;
    void userEmailThanHandler(HBEmailHandler handler) override;
    void fetchFileListThenHandler(HBErrorHandler handler) override;
    HBCloudFile::Ptr getFileTree() const override { return m_fileTree; }
    void downloadThenHandler(HBDownloadHandler handler, HBProgressHandler progress) override;
    void uploadThenHandler(HBErrorHandler handler, HBProgressHandler progress) override;
    void createFolderThanHandler(HBErrorHandler handler) override;
    void cancelDownload() override;
    void cancelUpload() override;
    void cancelFetchFiles() override;
    void cancelCreateFolder() override;
    void cancelFetchUserData() override;
    void cancelFetchSharedFiles() override;

    // A sign-in redirect came back (from the browser through the loopback listener). A URL that is
    // no sign-in redirect of the pending sign-in changes nothing.
    void _handleWith(const QUrl &url);

    // Folder entries and entries whose name ends in exactly ".vornic", in order.
    static HBCloudEntryList _filteredFileList(const QJsonArray &entries);
    // Shared entries whose name ends in exactly ".vornic".
    static HBCloudEntryList _filteredSharedFileList(const QJsonArray &entries);
    // "Route-specific error" / "Generic request error", code 107.
    static HBError _errorFor(const HBDropboxResponse &response);
    // Why a package or folder name can't be used as one path component; empty when it can.
    static QString nameProblem(const QString &name);

    HBErrorHandler signinCompletion() const { return m_signinCompletion; }
    void setSigninCompletion(HBErrorHandler completion) { m_signinCompletion = std::move(completion); }
    void setFileTree(const HBCloudFile::Ptr &tree) { m_fileTree = tree; }

    // The window asking for Dropbox's code when the sign-in can't come back by itself, if shown.
    QWidget *codeWindow() const { return m_codeWindow; }

private:
    void finishSignin(const HBDropboxSigninResult &result);
    void offerPastedCode(const QString &reason, QWidget *parent);
    void _fetchUserData(HBEmailHandler handler);
    void listFolderPage(const HBDropboxResponse &response, bool firstPage, const HBErrorHandler &handler);
    void _listFolderContinueWithCursor(const QString &cursor, const HBErrorHandler &handler);
    void _fetchSharedFilesThenHandler(const HBErrorHandler &handler);
    void sharedFilesPage(const HBDropboxResponse &response, bool firstPage, const HBErrorHandler &handler);
    void _fetchSharedFilesContinueWithCursor(const QString &cursor, const HBErrorHandler &handler);
    // The page callback of the listing in flight: it runs only while that listing is the current
    // one, so a page of a superseded listing never reaches the tree.
    using PageStep = void (HBDropboxService::*)(const HBDropboxResponse &, bool, const HBErrorHandler &);
    HBDropboxClient::ResponseCallback listingPage(PageStep page, bool firstPage, const HBErrorHandler &handler);
    // The entries of a page that this listing has not placed yet (a file shared with the user and
    // added to the user's folders comes in both parts of the listing, under one id).
    HBCloudEntryList newInThisListing(const HBCloudEntryList &entries);

    HBErrorHandler m_signinCompletion;
    std::shared_ptr<HBDropboxTask> m_userTask;
    std::shared_ptr<HBDropboxTask> m_listTask;
    std::shared_ptr<HBDropboxTask> m_sharedTask;
    std::shared_ptr<HBDropboxTask> m_downloadTask;
    std::shared_ptr<HBDropboxTask> m_uploadTask;
    std::shared_ptr<HBDropboxTask> m_folderTask;
    std::optional<QJsonObject> m_account;
    HBCloudFile::Ptr m_fileTree;
    quint64 m_listing = 0;         // the current listing; a new one supersedes the one in flight
    QSet<QString> m_listedKeys;    // what the current listing has placed, by id (or lower-case path)
    QPointer<QWidget> m_codeWindow;
};
