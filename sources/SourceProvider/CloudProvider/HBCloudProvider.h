#pragma once
// Base of the two cloud sources (Dropbox, Google Drive). Each open or save makes a request for the
// job and a service manager (and so a service) for it; then the cloud container is shown at once
// when a stored sign-in is usable, or the service's sign-in runs first.
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <memory>

#include "sources/SourceProvider/HBSourceProvider.h"
#include "sources/SourceProvider/Services/HBServiceManager.h"

class HBCloudProvider : public HBSourceProvider {
    Q_OBJECT
public:
    // cloudVC: the view the sign-in presents from (the cloud container for Dropbox, none for
    // Google Drive).
    explicit HBCloudProvider(QWidget *cloudVC, QObject *parent = nullptr);
    ~HBCloudProvider() override;

    // The base's operation with a new request and manager, then checkIsSigned once the service can
    // tell whether it is signed in.
    void openProviderWithDelegate(const std::weak_ptr<HBSourceProviderProtocol> &delegate,
                                  HBChangeUIWindowDelegate *uiWindowDelegate) override;
    void saveFileWithName(const QString &name, const QString &tempPath,
                          const std::weak_ptr<HBSourceUploaderProtocol> &delegate,
                          HBChangeUIWindowDelegate *uiWindowDelegate) override;
    // Cancels every running request of the service (the main window is closing).
    void stopAllServices() override;

    // Signed in: the main window shows the cloud container; otherwise login.
    void checkIsSigned();
    // The service's sign-in; on success the application comes to the front and the container shows.
    void login();
    // A download has finished: the script gets the package, to delete after use.
    void documentDownloadedWithURL(const QUrl &url);
    void documentNeedOpenWithURL(const QUrl &url);

    // The manager made by the last open or save; none before.
    std::shared_ptr<HBServiceManager> serviceManager() const { return m_serviceManager; }
    QWidget *mainVC() const { return m_mainVC; }

    // 1 Google Drive, 2 Dropbox.
    virtual quint64 cloudType() const = 0;

private:
    void startWithRequest(const std::shared_ptr<HBRequest> &request);

    QPointer<QWidget> m_mainVC;
    std::shared_ptr<HBServiceManager> m_serviceManager;
};
