#pragma once
// The Google Drive service: sign-in in the system browser with the answer on a loopback listener,
// the authorization in the keychain, the listing of the user's folders and packages as a tree,
// download into the loader's folder, upload of the temporary package and folder creation.
#include <QJsonArray>
#include <QPointer>

#include <memory>

#include "platform/LoopbackRedirect.h"
#include "sources/SourceProvider/Services/HBCloudFileGDrive.h"
#include "sources/SourceProvider/Services/HBGDriveClient.h"
#include "sources/SourceProvider/Services/HBService.h"

// The listing's fields mask.
inline constexpr char16_t kHBGDriveListFields[] =
    u"kind,nextPageToken,files(mimeType,id,kind,name,webViewLink,thumbnailLink,trashed,size,parents)";
inline constexpr char16_t kHBGDriveUploadMimeType[] = u"application/octet-stream";

class HBGDriveService final : public HBService {
    Q_OBJECT
public:
    // Keeps the request and restores the stored authorization from the keychain as the Drive
    // client's authorizer (none when nothing is stored); prepareThenHandler waits for it.
    explicit HBGDriveService(std::shared_ptr<HBRequest> request);
    ~HBGDriveService() override;

    // The Drive client shared by the whole process.
    static HBGDriveClient &driveService();

    void prepareThenHandler(std::function<void()> handler) override;
    bool isSignedIn() const override;
    void runSigninThenHandler(HBErrorHandler handler) override;
    void runSignOut() override;
    // Answers at once, inside the call.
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

    // The signed-in account's e-mail, or a null text.
    QString _signedInUsername() const;
    // That e-mail, or "Error user email".
    QString _userEmail() const;
    // The packages ("vornic" exactly) and folders of a listing, in their order.
    static HBCloudEntryList _filteredFileList(const QJsonArray &files);
    // The upload progress in the Drive client's form.
    static HBGDriveClient::ProgressHandler _blockTransformation(HBProgressHandler progress);

    // How long a sign-in waits for the browser's answer before it gives up and frees its port.
    static int signinTimeLimit() { return s_signinTimeLimitMs; }
    static void setSigninTimeLimit(int milliseconds) { s_signinTimeLimitMs = milliseconds; }

    // The listener of the last sign-in (tests look at it).
    zk::platform::LoopbackRedirect *redirectHTTPHandler() const { return m_redirectHTTPHandler.get(); }

private:
    static int s_signinTimeLimitMs;
    std::unique_ptr<zk::platform::LoopbackRedirect> m_redirectHTTPHandler;
    QPointer<HBGDriveAuthFlow> m_signInFlow;
    HBCloudFile::Ptr m_fileTree;
    QPointer<HBGDriveTicket> m_fileListTicket;
    QPointer<HBGDriveTicket> m_downloadFetcher;
    QPointer<HBGDriveTicket> m_uploadFileTicket;
    QPointer<HBGDriveTicket> m_editFileListTicket;
    bool m_restored = false;
    QList<std::function<void()>> m_waitingForRestore;
};
