#pragma once
// The one network policy of every client of the system (the Jira client, Dropbox, Google Drive and
// the downloader):
// - only https is spoken, plain http only with this computer (the test servers, a loopback
//   redirect), since anything sent in the clear can be read and changed on the way;
// - a redirect is followed only to the origin (scheme, host and port) the request went to, since
//   requests carry sessions and bearer tokens that no other host may see;
// - a transfer that receives or sends nothing for a while fails instead of waiting for ever.
// A client that must go further (a Jira server on plain http that the user agreed to, a download
// handed on to a media host without the session) says so where it does it.
#include <QString>
#include <QUrl>

class QNetworkAccessManager;

namespace zk::platform {

// How long a transfer may stall before it fails: REST requests, uploads and downloads.
inline constexpr int kTransferTimeoutMs = 60 * 1000;
// The same for short exchanges: token requests of a sign-in, and the downloader.
inline constexpr int kShortTransferTimeoutMs = 30 * 1000;

// "localhost" or a loopback address (127.0.0.0/8, ::1).
bool isLoopbackHost(const QString &host);
// An https address of any host, or an http address of this computer; nothing else.
bool isAllowedAddress(const QUrl &url);
// The same scheme, host (in any case) and port (the scheme's default when none is given).
bool isSameOrigin(const QUrl &a, const QUrl &b);

// The manager follows redirects only to the same origin, and fails transfers that stall for the
// time given (a request may set a time of its own).
void applyNetworkPolicy(QNetworkAccessManager &manager, int transferTimeoutMs = kTransferTimeoutMs);

} // namespace zk::platform
