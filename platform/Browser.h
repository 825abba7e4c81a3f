#pragma once
// Opening a web address in the user's browser (the sign-in pages of the cloud services). Only http
// and https addresses are opened: anything else (file:, custom schemes) is refused, so an address
// that came from outside can never start a local program. A program without a user (tests, the
// runner) installs an opener that answers in place of the browser.
#include <QUrl>

#include <functional>

namespace zk::platform {

// Returns true when the browser (or the installed opener) took the address.
using BrowserOpener = std::function<bool(const QUrl &url)>;

// Opens the address; false when it is not an http(s) address or no browser could be started.
bool openInBrowser(const QUrl &url);

// Installs an opener; an empty one restores the system browser. Returns the opener installed before.
BrowserOpener setBrowserOpener(BrowserOpener opener);

// Installs an opener for the lifetime of the guard (tests).
class ScopedBrowserOpener {
public:
    explicit ScopedBrowserOpener(BrowserOpener opener);
    ~ScopedBrowserOpener();
    ScopedBrowserOpener(const ScopedBrowserOpener &) = delete;
    ScopedBrowserOpener &operator=(const ScopedBrowserOpener &) = delete;

private:
    BrowserOpener m_previous;
};

} // namespace zk::platform
