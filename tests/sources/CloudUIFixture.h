/*
 * Builds the test doubles for the cloud pane tests and a small Dropbox tree for them to list.
 * FakeCloudService counts each request and keeps its handlers, so the test decides when each
 * request completes and with what error. Fetching stores only the handler; finishFetch must follow
 * to install nextTree and answer. FakeCloud pairs such a service with a real HBServiceManager over
 * a download or upload request. RecordingContainer records what a pane asks of its container.
 */
#pragma once
// Shared pieces of the cloud pane tests: a cloud service that answers from memory and lets the
// test decide when and how each request completes, a recording container, and a small Dropbox
// tree (Dropbox / A / p.vornic, Dropbox / B, Dropbox / top.vornic).
#include <QJsonObject>
#include <QUrl>

#include <memory>
#include <optional>

#include "sources/SourceProvider/Services/HBCloudFileDropbox.h"
#include "sources/SourceProvider/Services/HBService.h"
#include "sources/SourceProvider/Services/HBServiceManager.h"
#include "sources/SourceProvider/ViewControllers/ViewControllers/HBGChangeUIStateDelegate.h"
#include "sources/SourceProvider/ViewControllers/ViewModel/Request/HBDownloadRequest.h"
#include "sources/SourceProvider/ViewControllers/ViewModel/Request/HBUploadRequest.h"

namespace cloudui {

// Builds a Dropbox metadata object from a path. The name is the last path segment, path_lower is
// the lowercased path, and the id is "id:" plus the path. For example, "/A/p.vornic" gives the
// name "p.vornic", path_lower "/a/p.vornic" and id "id:/A/p.vornic".
inline HBCloudEntryPtr dropboxEntry(const QString &tag, const QString &path)
{
    return HBDropboxEntry::fromMetadata(QJsonObject{{QStringLiteral(".tag"), tag},
                                                    {QStringLiteral("name"), path.section(QLatin1Char('/'), -1)},
                                                    {QStringLiteral("path_display"), path},
                                                    {QStringLiteral("path_lower"), path.toLower()},
                                                    {QStringLiteral("id"), QStringLiteral("id:") + path}});
}

// The list is flat; the tests expect a root named Dropbox holding A, B and top.vornic, with
// p.vornic under A.
inline HBCloudFile::Ptr smallDropboxTree()
{
    return HBDropboxFileMaker::sharedInstance().makeTreeFromList({
        dropboxEntry(QStringLiteral("folder"), QStringLiteral("/A")),
        dropboxEntry(QStringLiteral("folder"), QStringLiteral("/B")),
        dropboxEntry(QStringLiteral("file"), QStringLiteral("/A/p.vornic")),
        dropboxEntry(QStringLiteral("file"), QStringLiteral("/top.vornic")),
    });
}

// Every request is kept until the test completes it.
class FakeCloudService : public HBService {
public:
    using HBService::HBService;

    // Answers from the field, which starts as true, so a fresh fake counts as signed in.
    bool isSignedIn() const override { return signedIn; }
    // Counts sign-outs only; signedIn keeps its value.
    void runSignOut() override { ++signOuts; }
    // Answers at once with the stored e-mail, unless the handler is empty.
    void userEmailThanHandler(HBEmailHandler handler) override
    {
        ++emailRequests;
        if (handler)
            handler(email);
    }
    // Only stores the handler; the tree stays as it is until finishFetch. A second fetch before
    // that replaces the stored handler.
    void fetchFileListThenHandler(HBErrorHandler handler) override
    {
        ++fetches;
        fetchHandler = std::move(handler);
    }
    HBCloudFile::Ptr getFileTree() const override { return tree; }
    // Download and upload share progressHandler, so the request made last decides which one
    // progress reaches.
    void downloadThenHandler(HBDownloadHandler handler, HBProgressHandler progress) override
    {
        ++downloads;
        downloadHandler = std::move(handler);
        progressHandler = std::move(progress);
    }
    void uploadThenHandler(HBErrorHandler handler, HBProgressHandler progress) override
    {
        ++uploads;
        uploadHandler = std::move(handler);
        progressHandler = std::move(progress);
    }
    // Reads the folder name from the request at call time. This assumes an upload request, because
    // the cast gives null for any other kind.
    void createFolderThanHandler(HBErrorHandler handler) override
    {
        createdFolders.append(std::dynamic_pointer_cast<HBUploadRequest>(hbRequest())->folderNameToCreate());
        createFolderHandler = std::move(handler);
    }
    void cancelDownload() override { ++downloadCancels; }
    void cancelUpload() override { ++uploadCancels; }
    void cancelFetchFiles() override {}
    void cancelCreateFolder() override {}

    // Completes the listing: the tree is there now.
    void finishFetch(const HBOptionalError &error = std::nullopt)
    {
        // On error the old tree stays, so a pane that already listed keeps its rows.
        if (!error)
            tree = nextTree;
        // The handler is copied first, so it may start a new fetch that replaces fetchHandler
        // without destroying the function that is running.
        if (auto handler = fetchHandler)
            handler(error);
    }

    QString email = QStringLiteral("designer@example.com");
    bool signedIn = true;
    HBCloudFile::Ptr tree;
    // Becomes the tree on the first successful finishFetch.
    HBCloudFile::Ptr nextTree = smallDropboxTree();
    int signOuts = 0, emailRequests = 0, fetches = 0, downloads = 0, uploads = 0;
    int downloadCancels = 0, uploadCancels = 0;
    QStringList createdFolders;
    HBErrorHandler fetchHandler, uploadHandler, createFolderHandler;
    HBDownloadHandler downloadHandler;
    HBProgressHandler progressHandler;
};

struct FakeCloud {
    // The manager wraps this service, so service->hbRequest() returns the request passed here.
    explicit FakeCloud(std::shared_ptr<HBRequest> request)
        : service(std::make_shared<FakeCloudService>(request))
        , manager(std::make_shared<HBServiceManager>(service))
    {
    }
    static FakeCloud open() { return FakeCloud(std::make_shared<HBDownloadRequest>()); }
    // A save needs a file name and a temp path on the upload request; the path only has to be
    // non-empty text.
    static FakeCloud save(const QString &name = QStringLiteral("Landing Page"))
    {
        auto request = std::make_shared<HBUploadRequest>();
        request->setFileName(name);
        request->setTempPath(QStringLiteral("/nowhere/package"));
        return FakeCloud(request);
    }
    // Null when the fake was built for the other mode, since the cast then fails.
    std::shared_ptr<HBDownloadRequest> downloadRequest() const
    {
        return std::dynamic_pointer_cast<HBDownloadRequest>(service->hbRequest());
    }
    std::shared_ptr<HBUploadRequest> uploadRequest() const
    {
        return std::dynamic_pointer_cast<HBUploadRequest>(service->hbRequest());
    }

    std::shared_ptr<FakeCloudService> service;
    std::shared_ptr<HBServiceManager> manager;
};

// The container as a pane sees it, recording what it is asked.
class RecordingContainer : public HBGChangeUIStateDelegate {
public:
    // Records the state together with the immediately flag, so tests can tell a fade from a direct
    // switch.
    void changeUIstateTo(quint64 state, bool immediately) override { states.append({state, immediately}); }
    void changeUIStateToChooseFileProvider() override { ++backToChooser; }
    void downloadCompleteWithURL(const QUrl &url) override { downloaded.append(url); }
    void documentOpenWithURL(const QUrl &url) override { opened.append(url); }
    void signInAgain() override { ++signInsAgain; }

    QList<std::pair<quint64, bool>> states;
    int backToChooser = 0;
    int signInsAgain = 0;
    QList<QUrl> downloaded;
    QList<QUrl> opened;
};

} // namespace cloudui
