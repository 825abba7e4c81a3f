#include "platform/SharedCookies.h"

#include <QNetworkAccessManager>
#include <QNetworkCookieJar>

#include <mutex>

namespace zk::platform {

namespace {

// The store itself: Qt's jar, whose checks (a cookie only for the domain that set it, expiry,
// secure cookies over https only) are the ones the platform's store makes.
class SharedCookieStore final : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::allCookies;
    using QNetworkCookieJar::setAllCookies;
};

std::mutex g_storeMutex;

SharedCookieStore &store()
{
    // Lives as long as the process; every manager's jar may still reach it while the process ends.
    static SharedCookieStore *const instance = new SharedCookieStore();
    return *instance;
}

// The jar of one manager: every call goes to the shared store (managers may live on other threads).
class ForwardingCookieJar final : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::QNetworkCookieJar;

    QList<QNetworkCookie> cookiesForUrl(const QUrl &url) const override
    {
        std::lock_guard lock(g_storeMutex);
        return store().cookiesForUrl(url);
    }
    bool setCookiesFromUrl(const QList<QNetworkCookie> &cookieList, const QUrl &url) override
    {
        std::lock_guard lock(g_storeMutex);
        return store().setCookiesFromUrl(cookieList, url);
    }
    bool insertCookie(const QNetworkCookie &cookie) override
    {
        std::lock_guard lock(g_storeMutex);
        return store().insertCookie(cookie);
    }
    bool updateCookie(const QNetworkCookie &cookie) override
    {
        std::lock_guard lock(g_storeMutex);
        return store().updateCookie(cookie);
    }
    bool deleteCookie(const QNetworkCookie &cookie) override
    {
        std::lock_guard lock(g_storeMutex);
        return store().deleteCookie(cookie);
    }
};

} // namespace

void useSharedCookies(QNetworkAccessManager &manager)
{
    // The manager takes the jar as its child and deletes it with itself; the store stays.
    manager.setCookieJar(new ForwardingCookieJar());
}

QList<QNetworkCookie> sharedCookiesForUrl(const QUrl &url)
{
    std::lock_guard lock(g_storeMutex);
    return store().cookiesForUrl(url);
}

QList<QNetworkCookie> allSharedCookies()
{
    std::lock_guard lock(g_storeMutex);
    return store().allCookies();
}

void setAllSharedCookies(const QList<QNetworkCookie> &cookies)
{
    std::lock_guard lock(g_storeMutex);
    store().setAllCookies(cookies);
}

} // namespace zk::platform
