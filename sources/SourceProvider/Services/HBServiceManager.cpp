/*
 * HBServiceManager picks one concrete HBService when it is built and then forwards each call to it
 * unchanged. makeService chooses, in order, a factory installed with setServiceFactory, then the
 * Drive service for kCloudTypeGoogleDrive, then Dropbox. The manager holds the service through a
 * shared_ptr.
 */
#include "sources/SourceProvider/Services/HBServiceManager.h"

#include <utility>

#include "sources/SourceProvider/Services/HBDropboxService.h"
#include "sources/SourceProvider/Services/HBServiceFactory.h"
#include "sources/SourceProvider/ViewControllers/ViewModel/Request/HBUploadRequest.h"

namespace {
HBServiceFactoryFunction &serviceFactory()
{
    // A function-local static starts empty, so makeService uses its own choice until a factory is
    // installed.
    static HBServiceFactoryFunction factory;
    return factory;
}

std::shared_ptr<HBService> makeService(const std::shared_ptr<HBRequest> &request)
{
    // An installed factory decides for every request, Drive requests included.
    if (serviceFactory())
        return serviceFactory()(request);
    if (request && request->cloudType() == kCloudTypeGoogleDrive)
        return makeGDriveService(request);
    // A null request or any other cloud type gets the Dropbox service.
    return std::make_shared<HBDropboxService>(request);
}
} // namespace

HBServiceFactoryFunction HBServiceManager::setServiceFactory(HBServiceFactoryFunction factory)
{
    // Returns the factory that was in place, so a caller can put it back later. Passing an empty
    // function restores the built-in choice.
    return std::exchange(serviceFactory(), std::move(factory));
}

HBServiceManager::HBServiceManager(const std::shared_ptr<HBRequest> &request)
    : m_service(makeService(request))
{
}

// Uses the given service as it is, skipping makeService and any installed factory.
HBServiceManager::HBServiceManager(std::shared_ptr<HBService> service)
    : m_service(std::move(service))
{
}

HBServiceManager::~HBServiceManager() = default;

quint64 HBServiceManager::loadType() const
{
    // Returns 1 for an upload request and 0 for anything else, a null request included.
    return dynamic_cast<const HBUploadRequest *>(hbRequest().get()) ? 1 : 0;
}

std::shared_ptr<HBRequest> HBServiceManager::hbRequest() const
{
    return m_service->hbRequest();
}

void HBServiceManager::prepareThenHandler(std::function<void()> handler)
{
    m_service->prepareThenHandler(std::move(handler));
}

bool HBServiceManager::isSignedIn() const
{
    return m_service->isSignedIn();
}

void HBServiceManager::runSigninThenHandler(HBErrorHandler handler, QWidget *mainViewContoller)
{
    // The window is passed on; the base service ignores it and calls runSigninThenHandler.
    m_service->runSigninThenHandlerWithMainViewContoller(std::move(handler), mainViewContoller);
}

void HBServiceManager::runSignOut()
{
    m_service->runSignOut();
}

void HBServiceManager::userEmailThanHandler(HBEmailHandler handler)
{
    m_service->userEmailThanHandler(std::move(handler));
}

void HBServiceManager::fetchFileListThenHandler(HBErrorHandler handler)
{
    m_service->fetchFileListThenHandler(std::move(handler));
}

HBCloudFile::Ptr HBServiceManager::getFileTree() const
{
    return m_service->getFileTree();
}

void HBServiceManager::downloadThenHandler(HBDownloadHandler handler, HBProgressHandler progress)
{
    m_service->downloadThenHandler(std::move(handler), std::move(progress));
}

void HBServiceManager::uploadThenHandler(HBErrorHandler handler, HBProgressHandler progress)
{
    m_service->uploadThenHandler(std::move(handler), std::move(progress));
}

void HBServiceManager::createFolderThanHandler(HBErrorHandler handler)
{
    m_service->createFolderThanHandler(std::move(handler));
}

void HBServiceManager::cancelDownload()
{
    m_service->cancelDownload();
}

void HBServiceManager::cancelUpload()
{
    m_service->cancelUpload();
}

void HBServiceManager::cancelAllEvents()
{
    // All six cancels are sent. The last two do nothing unless the service overrides them, as the
    // base class does for services other than Dropbox.
    m_service->cancelDownload();
    m_service->cancelUpload();
    m_service->cancelFetchFiles();
    m_service->cancelCreateFolder();
    m_service->cancelFetchUserData();
    m_service->cancelFetchSharedFiles();
}

void HBServiceManager::loadFile()
{
}
