#pragma once
// The Drive v3 client the Google Drive service works through: one per process, on the main thread,
// with its authorizer (none when signed out). Listing fetches every result page and merges them;
// a failed read is tried again a few times; a request the server refuses for its token is sent
// once more after the token was renewed. Transfers stream between the network and files: a
// package is never held in memory.
#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

#include "sources/SourceProvider/Services/HBGDriveAuth.h"

class QNetworkReply;

// One running call of the client. Cancelling it stops its network work; none of its handlers runs
// afterwards. It deletes itself once it has ended.
class HBGDriveTicket : public QObject {
    Q_OBJECT
public:
    void cancel();
    bool isCancelled() const { return m_cancelled; }

private:
    friend class HBGDriveClient;
    explicit HBGDriveTicket(QObject *parent);
    void end();

    QPointer<QNetworkReply> m_reply;
    bool m_cancelled = false;
};

class HBGDriveClient : public QObject {
    Q_OBJECT
public:
    using ListHandler = std::function<void(const QJsonArray &files, const HBOptionalError &error)>;
    using FileHandler = std::function<void(const QJsonObject &file, const HBOptionalError &error)>;
    using ErrorHandler = std::function<void(const HBOptionalError &error)>;
    using ProgressHandler = std::function<void(qint64 done, qint64 expected)>;

    // The process's client, made on first use.
    static HBGDriveClient &shared();

    std::shared_ptr<HBGDriveAuthorizer> authorizer() const { return m_authorizer; }
    void setAuthorizer(std::shared_ptr<HBGDriveAuthorizer> authorizer) { m_authorizer = std::move(authorizer); }
    QNetworkAccessManager *network() { return &m_network; }

    // files.list with the fields mask, every page; the handler gets all files or the error.
    HBGDriveTicket *listFiles(const QString &fields, ListHandler handler);
    // files.get alt=media into the file at destinationPath, which is replaced only once the whole
    // body has arrived. Progress: bytes received so far.
    HBGDriveTicket *downloadMedia(const QString &fileId, const QString &destinationPath,
                                  std::function<void(qint64 received)> progress, ErrorHandler handler);
    // files.create: metadata alone (uploadPath empty, such as a folder), or a resumable upload of the
    // file at uploadPath with the MIME type. Progress: bytes sent, bytes to send.
    HBGDriveTicket *createFile(const QJsonObject &metadata, const QString &uploadPath, const QString &mimeType,
                               ProgressHandler progress, FileHandler handler);

    // How often a failed read is tried again, and the first pause (doubled each time).
    void setRetryPolicy(int retries, int firstDelayMs);
    // The most pages one listing fetches (a server that never ends its list can't hang the client).
    // A listing that reaches it ends with the files fetched so far and kListIncompleteCode.
    static constexpr int kMaxListPages = 1000;
    static constexpr qint64 kListIncompleteCode = kHBListIncompleteCode;
    int maxListPages() const { return m_maxListPages; }
    void setMaxListPages(int pages) { m_maxListPages = pages; }
    // Files asked for in one page of a listing: the largest Drive gives.
    static constexpr int kListPageSize = 1000;

private:
    struct Call {
        QByteArray verb;
        QUrl url;
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
        QString bodyPath;    // a file sent as the body (streamed) instead of body
        bool retryable = false;
        std::function<void(QNetworkReply *)> started;   // a reply of this call was sent
        std::function<void(QNetworkReply *)> finished;  // the last reply ended (not on cancel)
        std::function<void(const HBError &)> failed;    // the call could not be sent
    };

    HBGDriveClient();
    void send(HBGDriveTicket *ticket, std::shared_ptr<Call> call, int attempt = 0, bool renewed = false);
    void sendWithToken(HBGDriveTicket *ticket, std::shared_ptr<Call> call, int attempt, bool renewed,
                       const QString &token);
    void listPage(HBGDriveTicket *ticket, const QString &fields, const QString &pageToken,
                  std::shared_ptr<QJsonArray> files, int page, ListHandler handler);

    QNetworkAccessManager m_network;
    std::shared_ptr<HBGDriveAuthorizer> m_authorizer;
    int m_retries = 3;
    int m_maxListPages = kMaxListPages;
    int m_firstRetryDelayMs = 500;
};
