/*
 * Implements the policy's address checks and the settings it puts on a network manager. The host
 * and scheme tests are plain functions that clients call on an address before a request, and
 * applyNetworkPolicy fixes redirect and stall limits on a manager once.
 */
#include "platform/NetworkPolicy.h"

#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkRequest>

namespace zk::platform {

namespace {
int portOf(const QUrl &url)
{
    if (url.scheme() == QLatin1String("https"))
        return url.port(443);
    if (url.scheme() == QLatin1String("http"))
        return url.port(80);
    return url.port();
}
} // namespace

bool isLoopbackHost(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    // A host that is not an IP address parses to a null address, so a name such as "example.org"
    // is refused here.
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

bool isAllowedAddress(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    if (url.scheme() == QLatin1String("https"))
        return true;
    return url.scheme() == QLatin1String("http") && isLoopbackHost(url.host());
}

bool isSameOrigin(const QUrl &a, const QUrl &b)
{
    return a.isValid() && b.isValid() && !a.host().isEmpty() && a.scheme() == b.scheme() &&
           a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && portOf(a) == portOf(b);
}

void applyNetworkPolicy(QNetworkAccessManager &manager, int transferTimeoutMs)
{
    manager.setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
    manager.setTransferTimeout(transferTimeoutMs);
}

} // namespace zk::platform
