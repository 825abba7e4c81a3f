#pragma once
// The Jira client's own cookie jar. It is scoped to the Jira server: cookies are taken from and
// sent to the server's own scheme, host and port only, so no other host (an avatar or attachment
// address elsewhere) ever sees the session. Within that one server, a cookie is known by its name.
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QUrl>

namespace tressok {

class JACookieJar final : public QNetworkCookieJar {
    Q_OBJECT
public:
    explicit JACookieJar(QObject *parent = nullptr);

    // The server the jar serves; changing it forgets every cookie.
    void setOrigin(const QUrl &serverAddress);
    const QUrl &origin() const { return m_origin; }
    bool isSameOrigin(const QUrl &url) const;

    // Puts one cookie of the server into the jar (replacing one of the same name).
    void putSessionCookie(const QString &name, const QString &value);
    QString cookieValue(const QString &name) const;
    void clear();
    // The text of a "Cookie" header for the server, or empty.
    QByteArray cookieHeader(const QUrl &url) const;
    int count() const { return static_cast<int>(allCookies().size()); }

    QList<QNetworkCookie> cookiesForUrl(const QUrl &url) const override;
    bool setCookiesFromUrl(const QList<QNetworkCookie> &cookieList, const QUrl &url) override;

private:
    QUrl m_origin;
};

} // namespace tressok
