/*
 * Opens http and https addresses either through an opener installed under a mutex or through the
 * desktop's URL handler. The scoped guard swaps in an opener and puts the previous one back when
 * it goes.
 */
#include "platform/Browser.h"

#include <QDesktopServices>
#include <mutex>

namespace zk::platform {

namespace {
std::mutex g_openerMutex;

BrowserOpener &installedOpener()
{
    static BrowserOpener opener;
    return opener;
}
} // namespace

bool openInBrowser(const QUrl &url)
{
    // A valid address with no host is refused too, for example "https:" with nothing after it.
    if (!url.isValid() || url.host().isEmpty() ||
        (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http")))
        return false;
    BrowserOpener opener;
    {
        std::lock_guard lock(g_openerMutex);
        // The opener is copied under the lock and called outside it, so an opener that installs
        // another one does not deadlock on the non-recursive mutex.
        opener = installedOpener();
    }
    if (opener)
        return opener(url);
    return QDesktopServices::openUrl(url);
}

BrowserOpener setBrowserOpener(BrowserOpener opener)
{
    std::lock_guard lock(g_openerMutex);
    BrowserOpener previous = std::move(installedOpener());
    installedOpener() = std::move(opener);
    return previous;
}

ScopedBrowserOpener::ScopedBrowserOpener(BrowserOpener opener)
    : m_previous(setBrowserOpener(std::move(opener)))
{
}

ScopedBrowserOpener::~ScopedBrowserOpener()
{
    // Guards restore correctly only when destroyed in reverse order of creation.
    setBrowserOpener(std::move(m_previous));
}

} // namespace zk::platform
