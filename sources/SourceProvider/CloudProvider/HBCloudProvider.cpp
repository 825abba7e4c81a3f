/*
 * Drives a cloud source through request, service manager, sign-in check and window state. Each
 * open or save replaces m_serviceManager with one built around a fresh download or upload request,
 * stores the delegates through the base, and then waits for the manager to be ready before
 * checking sign-in. A usable sign-in moves the window to the cloud container (state 1); otherwise
 * login runs the service's sign-in and moves there on success. Callbacks hold a QPointer to the
 * provider, so they do nothing once it is destroyed.
 */
#include "sources/SourceProvider/CloudProvider/HBCloudProvider.h"

#include "platform/Log.h"
#include "sources/SourceProvider/CloudProvider/HBDropboxProvider.h"
#include "sources/SourceProvider/CloudProvider/HBGDriveProvider.h"
#include "sources/SourceProvider/ViewControllers/ViewModel/Request/HBDownloadRequest.h"
#include "sources/SourceProvider/ViewControllers/ViewModel/Request/HBUploadRequest.h"

using zk::platform::consoleLog;

HBCloudProvider::HBCloudProvider(QWidget *cloudVC, QObject *parent)
    : HBSourceProvider(parent)
    , m_mainVC(cloudVC)
{
}

HBCloudProvider::~HBCloudProvider() = default;

void HBCloudProvider::openProviderWithDelegate(const std::weak_ptr<HBSourceProviderProtocol> &delegate,
                                               HBChangeUIWindowDelegate *uiWindowDelegate)
{
    auto request = std::make_shared<HBDownloadRequest>();
    request->setCloudType(cloudType());
    // The manager is replaced before startWithRequest runs, so a late answer for an earlier
    // request fails the current-request check.
    m_serviceManager = std::make_shared<HBServiceManager>(request);
    // The delegates are stored before any callback of the new manager can reach them.
    HBSourceProvider::openProviderWithDelegate(delegate, uiWindowDelegate);
    startWithRequest(request);
}

void HBCloudProvider::saveFileWithName(const QString &name, const QString &tempPath,
                                       const std::weak_ptr<HBSourceUploaderProtocol> &delegate,
                                       HBChangeUIWindowDelegate *uiWindowDelegate)
{
    auto request = std::make_shared<HBUploadRequest>();
    request->setCloudType(cloudType());
    request->setFileName(name);
    request->setTempPath(tempPath);
    m_serviceManager = std::make_shared<HBServiceManager>(request);
    HBSourceProvider::saveFileWithName(name, tempPath, delegate, uiWindowDelegate);
    startWithRequest(request);
}

void HBCloudProvider::startWithRequest(const std::shared_ptr<HBRequest> &request)
{
    // The keychain answers asynchronously: the sign-in state is asked once the service has read it,
    // and only if this request is still the source's current one.
    QPointer<HBCloudProvider> self(this);
    std::weak_ptr<HBRequest> weakRequest = request;
    m_serviceManager->prepareThenHandler([self, weakRequest] {
        // A later open or save replaces the manager. For example, after an open quickly followed
        // by a save, the open's handler sees the upload request and returns.
        if (!self || !self->m_serviceManager || self->m_serviceManager->hbRequest() != weakRequest.lock())
            return;
        self->checkIsSigned();
    });
}

void HBCloudProvider::stopAllServices()
{
    consoleLog(QStringLiteral("stopAllServices"));
    // Before any open or save there is no manager, and nothing to cancel.
    if (m_serviceManager)
        m_serviceManager->cancelAllEvents();
}

void HBCloudProvider::checkIsSigned()
{
    if (m_serviceManager && m_serviceManager->isSignedIn())
        changeUIWindowToLoginState(1);
    else
        login();
}

void HBCloudProvider::login()
{
    if (!m_serviceManager)
        return;
    QPointer<HBCloudProvider> self(this);
    m_serviceManager->runSigninThenHandler(
        [self](const HBOptionalError &error) {
            if (error) {
                consoleLog(QStringLiteral("error login = %1").arg(error->localizedDescription));
                return;
            }
            consoleLog(QStringLiteral("Success! User is logged into Service. app to the foreground"));
            // The sign-in happened in the browser: bring our windows back in front.
            HBService::activateApplication(self ? self->currentWindow() : nullptr);
            if (self)
                self->changeUIWindowToLoginState(1);
        },
        m_mainVC);
}

void HBCloudProvider::documentDownloadedWithURL(const QUrl &url)
{
    // Downloaded files are temporary copies, so the receiver is told to delete them after use.
    documentProvideWithURL(url, true);
}

void HBCloudProvider::documentNeedOpenWithURL(const QUrl &url)
{
    documentOpenWithURL(url);
}

HBDropboxProvider::HBDropboxProvider(QWidget *cloudVC, QObject *parent)
    : HBCloudProvider(cloudVC, parent)
{
}

HBGDriveProvider::HBGDriveProvider(QWidget *cloudVC, QObject *parent)
    : HBCloudProvider(cloudVC, parent)
{
}
