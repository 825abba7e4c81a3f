/*
 * Keeps cookies for one server origin only. setOrigin fixes that origin and empties the jar when
 * it changes. The overridden cookiesForUrl and setCookiesFromUrl refuse any other URL, so Qt's
 * network stack and the helpers putSessionCookie, cookieValue and cookieHeader all work on the
 * same origin-scoped store. In that store each cookie name appears at most once.
 */
#include "jira/JA/JAController/JACookieJar.h"

#include "platform/NetworkPolicy.h"

#include <QDateTime>
#include <QNetworkCookie>

namespace tressok {

JACookieJar::JACookieJar(QObject *parent)
    : QNetworkCookieJar(parent)
{
}

void JACookieJar::setOrigin(const QUrl &serverAddress)
{
    // Only scheme, host and port are kept. An invalid or host-less address leaves the origin an
    // empty QUrl, which putSessionCookie then refuses.
    QUrl origin;
    if (serverAddress.isValid() && !serverAddress.host().isEmpty()) {
        origin.setScheme(serverAddress.scheme());
        origin.setHost(serverAddress.host());
        origin.setPort(serverAddress.port());
    }
    // The comparison happens before assigning, so switching servers drops the old server's cookies
    // instead of sending them to the new one.
    if (!zk::platform::isSameOrigin(origin, m_origin))
        clear();
    m_origin = origin;
}

bool JACookieJar::isSameOrigin(const QUrl &url) const
{
    return zk::platform::isSameOrigin(m_origin, url);
}

void JACookieJar::putSessionCookie(const QString &name, const QString &value)
{
    if (!m_origin.isValid())
        return;
    QNetworkCookie cookie(name.toUtf8(), value.toUtf8());
    cookie.setDomain(m_origin.host());
    cookie.setPath(QStringLiteral("/"));
    cookie.setHttpOnly(true);
    // Going through setCookiesFromUrl makes this cookie replace any stored cookie of the same
    // name.
    setCookiesFromUrl({cookie}, m_origin);
}

QString JACookieJar::cookieValue(const QString &name) const
{
    const QByteArray wanted = name.toUtf8();
    // setCookiesFromUrl removes same-named cookies before adding, so the first match is the only
    // one. A name that is not stored gives an empty string.
    for (const QNetworkCookie &cookie : allCookies()) {
        if (cookie.name() == wanted)
            return QString::fromUtf8(cookie.value());
    }
    return {};
}

void JACookieJar::clear()
{
    setAllCookies({});
}

QByteArray JACookieJar::cookieHeader(const QUrl &url) const
{
    QList<QByteArray> pairs;
    for (const QNetworkCookie &cookie : cookiesForUrl(url))
        pairs.append(cookie.toRawForm(QNetworkCookie::NameAndValueOnly));
    // For example, cookies a=1 and b=2 give "a=1; b=2". When no cookie may be sent, the result is
    // an empty array.
    return pairs.join("; ");
}

QList<QNetworkCookie> JACookieJar::cookiesForUrl(const QUrl &url) const
{
    if (!isSameOrigin(url))
        return {};
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QList<QNetworkCookie> result;
    for (const QNetworkCookie &cookie : allCookies()) {
        // Secure cookies go only over https. Expired persistent cookies are skipped here but are
        // not removed from the jar.
        if (cookie.isSecure() && url.scheme() != QLatin1String("https"))
            continue;
        if (!cookie.isSessionCookie() && cookie.expirationDate() <= now)
            continue;
        result.append(cookie);
    }
    return result;
}

bool JACookieJar::setCookiesFromUrl(const QList<QNetworkCookie> &cookieList, const QUrl &url)
{
    if (!isSameOrigin(url))
        return false;
    QList<QNetworkCookie> kept = allCookies();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    bool changed = false;
    for (const QNetworkCookie &incoming : cookieList) {
        // Each incoming cookie first removes any stored cookie of the same name, which is also how
        // deletion works. changed becomes true for any non-empty list, even one that only deletes.
        kept.removeIf([&](const QNetworkCookie &old) { return old.name() == incoming.name(); });
        changed = true;
        // A cookie that has already expired is the server's way of deleting it.
        if (!incoming.isSessionCookie() && incoming.expirationDate() <= now)
            continue;
        QNetworkCookie cookie = incoming;
        // The domain is forced to the origin host whatever the server sent, so a cookie never
        // widens to other hosts. An empty path becomes "/" so the cookie applies to every request.
        cookie.setDomain(m_origin.host());
        if (cookie.path().isEmpty())
            cookie.setPath(QStringLiteral("/"));
        kept.append(cookie);
    }
    setAllCookies(kept);
    return changed;
}

} // namespace tressok
