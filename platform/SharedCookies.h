#pragma once
// The process's shared cookie store, the one that the system's plain web clients (the downloader)
// keep their cookies in: a cookie one of them receives is sent by any other to the site it belongs
// to. Cookies are accepted from every site, each for its own domain only. It lives in memory for as
// long as the process runs. The Jira, Dropbox and Google clients keep their sessions in stores of
// their own and never see it.
//
// A QNetworkCookieJar belongs to one QNetworkAccessManager, so each manager gets a jar of its own
// that keeps nothing itself and hands every read and write to the shared store.
#include <QList>
#include <QNetworkCookie>
#include <QUrl>

class QNetworkAccessManager;

namespace zk::platform {

// Gives the manager a jar that reads and writes the shared store (it replaces the jar it had).
void useSharedCookies(QNetworkAccessManager &manager);

// What the shared store would send to the address.
QList<QNetworkCookie> sharedCookiesForUrl(const QUrl &url);
// Every cookie of the shared store; replacing them all (tests).
QList<QNetworkCookie> allSharedCookies();
void setAllSharedCookies(const QList<QNetworkCookie> &cookies);

// Keeps the shared store's cookies and puts them back when it ends (tests).
class ScopedSharedCookies {
public:
    ScopedSharedCookies() : m_saved(allSharedCookies()) {}
    ~ScopedSharedCookies() { setAllSharedCookies(m_saved); }
    ScopedSharedCookies(const ScopedSharedCookies &) = delete;
    ScopedSharedCookies &operator=(const ScopedSharedCookies &) = delete;

private:
    QList<QNetworkCookie> m_saved;
};

} // namespace zk::platform
