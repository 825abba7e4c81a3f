#pragma once
// The one service of a cloud source: made for the source's request (Google Drive for cloud type
// 1, Dropbox for any other), and the way the cloud panes reach it.
#include <memory>

#include "sources/SourceProvider/Services/HBService.h"

// Makes the service of a request; see HBServiceManager::setServiceFactory.
using HBServiceFactoryFunction = std::function<std::shared_ptr<HBService>(const std::shared_ptr<HBRequest> &)>;

class HBServiceManager {
public:
    explicit HBServiceManager(const std::shared_ptr<HBRequest> &request);
    // Tests and callers that bring their own service.
    explicit HBServiceManager(std::shared_ptr<HBService> service);
    ~HBServiceManager();
    HBServiceManager(const HBServiceManager &) = delete;
    HBServiceManager &operator=(const HBServiceManager &) = delete;

    // 1 when the request is an upload request, else 0.
    quint64 loadType() const;
    std::shared_ptr<HBRequest> hbRequest() const;

    void prepareThenHandler(std::function<void()> handler);
    bool isSignedIn() const;
    void runSigninThenHandler(HBErrorHandler handler, QWidget *mainViewContoller);
    void runSignOut();
    void userEmailThanHandler(HBEmailHandler handler);
    void fetchFileListThenHandler(HBErrorHandler handler);
    HBCloudFile::Ptr getFileTree() const;
    void downloadThenHandler(HBDownloadHandler handler, HBProgressHandler progress);
    void uploadThenHandler(HBErrorHandler handler, HBProgressHandler progress);
    void createFolderThanHandler(HBErrorHandler handler);
    void cancelDownload();
    void cancelUpload();
    // Cancels every running request of the service.
    void cancelAllEvents();
    // Part of the manager's surface for later callers; there is nothing to load beyond what
    // downloadThenHandler and uploadThenHandler move, so it does nothing.
    void loadFile();

    // Every manager made from a request while a factory is set takes its service from it (tests that
    // drive the windows with a service of their own). An empty function restores the clouds' own
    // services. Returns the factory set before.
    static HBServiceFactoryFunction setServiceFactory(HBServiceFactoryFunction factory);

private:
    std::shared_ptr<HBService> m_service;
};
