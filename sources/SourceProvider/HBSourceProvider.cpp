/*
 * Base of the sources. It keeps weak references to the script's provider and uploader delegates
 * and a pointer to the window delegate, and forwards document and window events to them. Each
 * document forwarder first checks that its delegate still exists, logging and dropping the event
 * if not, and logs when the delegate answers false. When the window delegate is also a QObject, it
 * is guarded, so a destroyed window controller reads as null.
 */
#include "sources/SourceProvider/HBSourceProvider.h"

#include "platform/Log.h"

using zk::platform::consoleLog;

HBSourceProvider::HBSourceProvider(QObject *parent)
    : QObject(parent)
{
}

HBSourceProvider::~HBSourceProvider() = default;

void HBSourceProvider::openProviderWithDelegate(const std::weak_ptr<HBSourceProviderProtocol> &delegate,
                                                HBChangeUIWindowDelegate *uiWindowDelegate)
{
    // Subclasses call this before showing any panel, so later callbacks find the delegates set.
    setProviderDelegate(delegate);
    setUiWindowDelegate(uiWindowDelegate);
}

void HBSourceProvider::saveFileWithName(const QString &, const QString &,
                                        const std::weak_ptr<HBSourceUploaderProtocol> &delegate,
                                        HBChangeUIWindowDelegate *uiWindowDelegate)
{
    setUploaderDelegate(delegate);
    setUiWindowDelegate(uiWindowDelegate);
}

// The delegate call has already run, since its result is the argument; this only logs a false
// answer and returns it unchanged.
bool HBSourceProvider::isDelegateRespondTo(const QString &delegateDescription, const char *selector, bool answered)
{
    if (!answered)
        consoleLog(QStringLiteral("error %1 respondsToSelector %2").arg(delegateDescription, QLatin1String(selector)));
    return answered;
}

void HBSourceProvider::documentProvideWithURL(const QUrl &url, bool needDeleteAfterUse)
{
    if (!isProviderExist())
        return;
    const auto delegate = providerDelegate();
    isDelegateRespondTo(delegate->description(), "addDocumentWith:andNeedDeleteAfterUse:",
                        delegate->addDocumentWith(url, needDeleteAfterUse));
}

void HBSourceProvider::documentOpenWithURL(const QUrl &url)
{
    if (!isProviderExist())
        return;
    const auto delegate = providerDelegate();
    isDelegateRespondTo(delegate->description(), "openDocumentWith:", delegate->openDocumentWith(url));
}

void HBSourceProvider::documentFailDownload(const QVariant &info)
{
    if (!isProviderExist())
        return;
    const auto delegate = providerDelegate();
    isDelegateRespondTo(delegate->description(), "didFailDownload:", delegate->didFailDownload(info));
}

void HBSourceProvider::documentSuccessUpload(const QVariant &info)
{
    if (!isUploaderExist())
        return;
    const auto delegate = uploaderDelegate();
    isDelegateRespondTo(delegate->description(), "didSuccessUpload:", delegate->didSuccessUpload(info));
}

void HBSourceProvider::documentFailUpload(const QVariant &info)
{
    if (!isUploaderExist())
        return;
    const auto delegate = uploaderDelegate();
    isDelegateRespondTo(delegate->description(), "didFailUpload:", delegate->didFailUpload(info));
}

// Sources with no running services have nothing to stop.
void HBSourceProvider::stopAllServices()
{
}

void HBSourceProvider::changeUIWindowToFileProvider()
{
    if (auto *ui = uiWindowDelegate())
        ui->changeUIWindowState(0);
}

void HBSourceProvider::changeUIWindowFrameTo(const QSize &size)
{
    if (auto *ui = uiWindowDelegate())
        ui->changeWindowFrame(size);
}

// Any state is passed through; the cloud sources use 1 for the container.
void HBSourceProvider::changeUIWindowToLoginState(quint64 state)
{
    if (auto *ui = uiWindowDelegate())
        ui->changeUIWindowState(state);
}

bool HBSourceProvider::isProviderExist() const
{
    // expired() is true both for a delegate never set and for one destroyed since.
    if (m_providerDelegate.expired()) {
        consoleLog(QStringLiteral("error no providerDelegate available"));
        return false;
    }
    return true;
}

bool HBSourceProvider::isUploaderExist() const
{
    if (m_uploaderDelegate.expired()) {
        consoleLog(QStringLiteral("error no uploaderDelegate available"));
        return false;
    }
    return true;
}

HBChangeUIWindowDelegate *HBSourceProvider::uiWindowDelegate() const
{
    // A window controller is a QObject and may be gone; other delegates are kept as given.
    return (!m_uiWindowDelegateIsGuarded || m_uiWindowDelegateGuard) ? m_uiWindowDelegate : nullptr;
}

void HBSourceProvider::setUiWindowDelegate(HBChangeUIWindowDelegate *delegate)
{
    m_uiWindowDelegate = delegate;
    // dynamic_cast succeeds only when the delegate also derives from QObject; a null delegate also
    // gives null here, and so ends up unguarded.
    m_uiWindowDelegateGuard = dynamic_cast<QObject *>(delegate);
    // An unguarded delegate is returned as given, so it has to outlive the provider's use of it.
    m_uiWindowDelegateIsGuarded = m_uiWindowDelegateGuard != nullptr;
}
