#include "sources/SourceProvider/Services/HBDownloader.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QTimer>

#include "platform/NetworkPolicy.h"
#include "platform/SharedCookies.h"

#include <algorithm>
#include <utility>

namespace {

const QString kDownloaderErrorDomain = QStringLiteral("HBDownloader");

HBError downloaderError(qint64 code, const QString &text)
{
    return HBError{kDownloaderErrorDomain, code, text};
}

int statusOf(const QNetworkReply *reply)
{
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

} // namespace

HBDownloader::HBDownloader(QObject *parent)
    : QObject(parent)
{
}

HBDownloader::~HBDownloader()
{
    cancelDownload();
}

void HBDownloader::downloadFileFromPath(const QString &path, const QUrl &destinationURL, HBDownloadHandler handler,
                                        HBProgressHandler progress)
{
    cancelDownload();
    m_handler = std::move(handler);
    m_progress = std::move(progress);
    m_destinationURL = destinationURL;
    m_counter = 0;
    m_received = 0;
    m_writeFailed = false;

    // Tolerant reading percent-encodes what a URL cannot hold (spaces, non-ASCII as UTF-8).
    const QUrl url(path, QUrl::TolerantMode);
    if (!zk::platform::isAllowedAddress(url)) {
        failLater(downloaderError(1, QStringLiteral("%1 is not a secure address to download from.").arg(path)));
        return;
    }
    if (!destinationURL.isLocalFile() || destinationURL.toLocalFile().isEmpty()) {
        failLater(downloaderError(2, QStringLiteral("%1 is not a local file to download to.").arg(destinationURL.toString())));
        return;
    }
    m_file = std::make_unique<QSaveFile>(destinationURL.toLocalFile());
    if (!m_file->open(QIODevice::WriteOnly)) {
        const QString reason = m_file->errorString();
        m_file.reset();
        failLater(downloaderError(3, QStringLiteral("%1 could not be written: %2").arg(destinationURL.toLocalFile(), reason)));
        return;
    }

    // A session of its own that keeps its cookies in the process's shared store, where every
    // downloader finds them; the answer is always fetched from the server.
    m_session = new QNetworkAccessManager(this);
    zk::platform::applyNetworkPolicy(*m_session, m_timeoutMs);
    zk::platform::useSharedCookies(*m_session);
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setTransferTimeout(m_timeoutMs);
    m_downloadTask = m_session->get(request);
    connect(m_downloadTask, &QNetworkReply::readyRead, this, &HBDownloader::onReadyRead);
    connect(m_downloadTask, &QNetworkReply::finished, this, &HBDownloader::onFinished);
}

void HBDownloader::onReadyRead()
{
    QNetworkReply *reply = m_downloadTask;
    if (!reply || statusOf(reply) / 100 != 2)
        return; // an error's body is never written to the file
    const QByteArray chunk = reply->readAll();
    if (chunk.isEmpty())
        return;
    if (m_writeFailed || m_file->write(chunk) != chunk.size()) {
        m_writeFailed = true;
        return;
    }
    m_counter += 2;
    m_received += chunk.size();
    if (!m_progress)
        return;
    const qint64 expected = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
    if (expected > 0)
        m_progress(m_received, expected);
    else
        m_progress(std::min<qint64>(m_counter, 99), 100);
}

void HBDownloader::onFinished()
{
    QNetworkReply *reply = m_downloadTask;
    if (!reply)
        return;
    const int status = statusOf(reply);
    if (reply->error() == QNetworkReply::OperationCanceledError) {
        // Only the transfer time-out aborts a reply that is still connected.
        fail(downloaderError(QNetworkReply::TimeoutError, QStringLiteral("The download timed out.")));
        return;
    }
    if (status != 0 && status / 100 != 2) {
        fail(downloaderError(status, QStringLiteral("The server answered %1 %2.")
                                         .arg(QString::number(status),
                                              reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString())
                                         .trimmed()));
        return;
    }
    if (reply->error() != QNetworkReply::NoError) {
        // Also a body cut off before its announced length: never moved into place.
        fail(downloaderError(reply->error(), reply->errorString()));
        return;
    }
    onReadyRead(); // what is left of the body
    if (m_writeFailed || !m_file->commit()) {
        fail(downloaderError(3, QStringLiteral("%1 could not be written: %2").arg(m_destinationURL.toLocalFile(), m_file->errorString())));
        return;
    }
    m_file.reset();
    const HBDownloadHandler handler = m_handler;
    const HBProgressHandler progress = m_progress;
    const QUrl destination = m_destinationURL;
    // Forgotten before the callbacks, so that a completion may start the next download.
    cancelDownload();
    QPointer<HBDownloader> alive(this);
    if (handler)
        handler(destination, std::nullopt);
    if (alive && progress)
        progress(1, 1);
}

void HBDownloader::fail(const HBError &error)
{
    const HBDownloadHandler handler = m_handler;
    cancelDownload();
    if (handler)
        handler(QUrl(), error);
}

void HBDownloader::failLater(const HBError &error)
{
    // Callbacks never run inside the call that started the download; a later download or a
    // cancel in between takes this answer back.
    const HBDownloadHandler handler = std::exchange(m_handler, {});
    m_progress = {};
    if (!handler)
        return;
    QTimer::singleShot(0, this, [this, handler, error, generation = m_generation] {
        if (generation == m_generation)
            handler(QUrl(), error);
    });
}

void HBDownloader::cancelDownload()
{
    ++m_generation;
    if (QNetworkReply *reply = m_downloadTask) {
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
    m_downloadTask = nullptr;
    if (m_session)
        m_session->deleteLater();
    m_session = nullptr;
    if (m_file) {
        m_file->cancelWriting();
        m_file.reset();
    }
    m_handler = {};
    m_progress = {};
}
