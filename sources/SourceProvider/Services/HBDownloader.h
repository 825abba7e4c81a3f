#pragma once
// Downloads one file from a URL into a local file, with progress. The body goes to a temporary
// file beside the destination, which replaces whatever lies there only once the download is
// complete: a failed, cut or cancelled download leaves the destination as it was. Cookies live in
// the process's shared store: a cookie that one download receives is sent by the next, of any
// downloader.
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <memory>

#include "platform/NetworkPolicy.h"
#include "sources/SourceProvider/Services/HBService.h"

class QSaveFile;

class HBDownloader : public QObject {
    Q_OBJECT
public:
    // A transfer that receives nothing for this long fails.
    static constexpr int kTimeoutMs = zk::platform::kShortTransferTimeoutMs;

    explicit HBDownloader(QObject *parent = nullptr);
    ~HBDownloader() override;
    HBDownloader(const HBDownloader &) = delete;
    HBDownloader &operator=(const HBDownloader &) = delete;

    // Starts the download of the URL text (characters a URL cannot hold are percent-encoded as
    // UTF-8) into the local file of destinationURL, replacing a download that still runs. Only
    // https is fetched, or plain http from a loopback host. Callbacks arrive later on this thread:
    // progress (bytes received and expected when the server says how many, otherwise a count that
    // stays below 100 of 100), then the completion once: the destination and no error, followed by
    // progress (1, 1); or no URL and the error.
    void downloadFileFromPath(const QString &path, const QUrl &destinationURL, HBDownloadHandler handler,
                              HBProgressHandler progress);
    // Cancels the running download and forgets it with its callbacks; nothing is called back.
    void cancelDownload();

    bool isDownloading() const { return m_downloadTask != nullptr; }
    QUrl destinationURL() const { return m_destinationURL; }
    // The time-out of later downloads (tests shorten it).
    void setTimeout(int milliseconds) { m_timeoutMs = milliseconds; }

private:
    void onReadyRead();
    void onFinished();
    void fail(const HBError &error);
    void failLater(const HBError &error);

    HBDownloadHandler m_handler;
    HBProgressHandler m_progress;
    qint64 m_counter = 0;
    qint64 m_received = 0;
    // Moves on at every start and cancel, so that an answer queued for an earlier download is dropped.
    quint64 m_generation = 0;
    QPointer<QNetworkReply> m_downloadTask;
    QPointer<QNetworkAccessManager> m_session;
    std::unique_ptr<QSaveFile> m_file;
    bool m_writeFailed = false;
    QUrl m_destinationURL;
    int m_timeoutMs = kTimeoutMs;
};
