#pragma once
// The one object of Tressok that talks to a Jira server: a cookie-session REST client. Every
// operation reports once, on the main thread, in a later turn of the event loop than the call that
// started it; each request keeps its own callbacks, so a late reply of an earlier request never
// reaches a newer one. Session changes are also told to one delegate, the Jira window that
// registered last.
//
// The server address is what the user typed (scheme, host, port and any path prefix). The session
// cookie is saved between runs through JALoginObject (its value in the keychain, never in clear
// text); while the client runs it lives in a jar of the client's own that serves the server alone.
#include "jira/JA/JAError/JAError.h"
#include "jira/JA/JAIssueObject/JAIssueObject.h"
#include "jira/JA/JALoginObject/JALoginObject.h"
#include "jira/JA/JAUser/JAUser.h"

#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkRequest;

namespace tressok {

class JACookieJar;
struct JADownloadState;
struct JAUploadBody;

// User-defaults key of the server text.
inline const QString kJiraURL = QStringLiteral("jiraUrl");
// REST resources, relative to the server address.
inline const QString kLoginURLPath = QStringLiteral("rest/auth/1/session");
inline const QString kCurrentUserPath = QStringLiteral("rest/api/2/myself");
inline const QString kGetIssue = QStringLiteral("rest/api/2/issue/%1");
inline const QString kAttachFilePath = QStringLiteral("rest/api/2/issue/%1/attachments");
inline const QString kUserPath = QStringLiteral("rest/auth/1/user");
class JAControllerDelegate {
public:
    virtual ~JAControllerDelegate() = default;
    // A session check or a log-in succeeded.
    virtual void jaValidSession() = 0;
    // A session check or a log-in was refused or failed, or a log-out ran.
    virtual void jaInvalidSession() = 0;
    // Optional, and the client sends neither: the end of a log-in and of a log-out, with the
    // session object (or nothing) and the error. The defaults answer nothing (they return false).
    virtual bool jaControlleLoginCompletion(const std::shared_ptr<JAObject> &object, const JAErrorOpt &error)
    {
        Q_UNUSED(object);
        Q_UNUSED(error);
        return false;
    }
    virtual bool jaControlleLogoutCompletion(const std::shared_ptr<JAObject> &object, const JAErrorOpt &error)
    {
        Q_UNUSED(object);
        Q_UNUSED(error);
        return false;
    }
};

// What came back with a reply besides its body.
struct JAResponse {
    int status = 0;   // HTTP status; 0 when no answer arrived
    QUrl url;
    QList<QNetworkReply::RawHeaderPair> headers;
};

class JAController : public QObject {
    Q_OBJECT
public:
    template <typename Model>
    using ModelCallBack = std::function<void(std::shared_ptr<Model>, const JAErrorOpt &)>;
    using RawCallBack = std::function<void(const QByteArray &, const JAErrorOpt &, const JAResponse &)>;
    using ResultCallBack = std::function<void(const JAErrorOpt &)>;
    // Bytes sent so far, bytes to send in all.
    using UploadCallBack = std::function<void(qint64, qint64)>;
    // Bytes in this report, bytes written so far, error, finished. A download ends with exactly one
    // report: (100, 100, nothing, true) once the whole file is in place, or (0, 0, error, false).
    using DownloadCallBack = std::function<void(qint64, qint64, const JAErrorOpt &, bool)>;

    // The process's client, made on first use.
    static JAController &sharedInstance();

    // A client of its own (tests); it reads the server text from the current user defaults.
    explicit JAController(QObject *parent = nullptr);
    ~JAController() override;

    // The session object of the last successful check or log-in (kept after a log-out).
    std::shared_ptr<JALoginObject> jaSession() const { return m_jaSession; }
    const QString &pathFile() const { return m_pathFile; }
    void setPathFile(const QString &path) { m_pathFile = path; }
    std::shared_ptr<JAControllerDelegate> delegate() const { return m_delegate; }
    // The client keeps the delegate alive until another one is set.
    void setDelegate(std::shared_ptr<JAControllerDelegate> delegate) { m_delegate = std::move(delegate); }

    // Stores the server text in the user defaults (a null text removes it) and uses it from now on.
    // Moving to another server forgets the previous server's session.
    void setHost(const QString &text);
    const QString &hostText() const { return m_hostText; }
    // The base address (ends in "/"), or an empty URL when the server text can't be used.
    QUrl jiraHost() const { return baseAddress(m_hostText); }
    // The address without a user name and password in it (as typed otherwise).
    static QString withoutCredentials(const QString &text);
    // The absolute address of a REST resource (relative path, already percent-encoded).
    QUrl url(const QString &relativePath) const;

    // The base address of a server text: scheme (http or https), host, port and path prefix; user
    // name, password, query and fragment are dropped. Empty, with the reason, when unusable.
    static QUrl baseAddress(const QString &text, QString *problem = nullptr);
    // Plain http sends the password and the session readable by anyone on the way; it is accepted
    // without asking only for this machine (the network policy), beyond it only once the user agreed.
    bool needsPlainHttpConfirmation(const QUrl &base) const;
    // The user agreed to log in over plain http to this server.
    void confirmPlainHttp(const QUrl &base);

    void updateSession(ModelCallBack<JALoginObject> callBack);
    void login(const QString &name, const QString &password, ModelCallBack<JALoginObject> callBack);
    void logout(ResultCallBack callBack);
    void getCurrentUser(ModelCallBack<JAUser> callBack);
    void getIssueObject(const QString &key, ModelCallBack<JAIssueObject> callBack);

    // May be called from any thread; the request itself is made on the client's thread. Called off
    // that thread, the file is read on the calling thread. The client must outlive the call.
    // cancelsWhenAsked: uploadCancels() when the user asked for this upload (a caller that hands the
    // call to a worker takes it first); a cancel after that stops the upload, also before it is sent.
    void uploadFileInIssue(const QString &path, const QString &name, const QString &keyIssue,
                           ResultCallBack callBack, UploadCallBack updateCallBack,
                           std::optional<quint64> cancelsWhenAsked = std::nullopt);
    void cancelUpload();
    // How many times cancelUpload ran; any thread.
    quint64 uploadCancels() const { return m_uploadCancels.load(); }
    // Starting a download abandons the one before (its callback hears nothing more).
    void downloadFile(const QString &address, DownloadCallBack callBack, const QString &savePath);
    void cancelDownload();

    void sendGetRequest(const QString &address, RawCallBack callBack);
    void sendDeleteRequest(const QString &address, RawCallBack callBack);
    void sendPostRequest(const QString &address, const QJsonValue &parametres,
                         const QMap<QByteArray, QByteArray> &httpFields, RawCallBack callBack);
    // The multipart request of an upload: one file part with the bytes, or, without bytes
    // (std::nullopt), a body of the closing line alone, sent all the same.
    void uploadImageDouble2(const QString &address, const QString &path, const QString &name,
                            const std::optional<QByteArray> &data, RawCallBack callBack,
                            UploadCallBack progress = {});

    // The boundary and body of the multipart upload request. The file name goes between quote
    // marks as it is, or, when a Jira server would not read that back unchanged, as an RFC 2047
    // encoded word; control characters are left out.
    static const QByteArray &multipartBoundary();
    static QByteArray multipartBody(const QString &name, const std::optional<QByteArray> &data);
    // The parsed JSON value (fragments accepted), or nothing.
    static std::optional<QJsonValue> jsonSerialization(const QByteArray &data);
    static QString mimeTypeForPath(const QString &path);
    // Letters, digits, "-" and "_", at least one.
    static bool isValidIssueKey(const QString &key);

    // The client's own cookies (tests and diagnostics).
    JACookieJar &cookieJar() const { return *m_cookieJar; }

private:
    enum class SessionState { NotLoaded, Loading, Loaded };
    struct RequestOptions;

    void whenSessionLoaded(std::function<void()> work);
    void loadSession();
    void forgetSession(const QUrl &base);
    QNetworkReply *send(QNetworkRequest request, const QByteArray &method, const QByteArray &body,
                        RawCallBack callBack, UploadCallBack progress = {});
    QNetworkRequest jsonRequest(const QUrl &url) const;
    // The http(s) address of a raw request; else empty, with the error on its way to the callback.
    QUrl requestAddress(const QString &address, const RawCallBack &callBack);
    void later(std::function<void()> work);
    template <typename Model>
    void getModel(const QString &relativePath, ModelCallBack<Model> callBack);
    void sendValid();
    void sendInvalid();
    // upload: the body read beforehand on a worker, or nullptr to read it here; cancels: the count
    // of cancelled uploads when this one was asked for (a later cancel stops it before it is sent).
    void startUpload(const QString &path, const QString &name, const QString &keyIssue, ResultCallBack callBack,
                     UploadCallBack updateCallBack, std::shared_ptr<JAUploadBody> upload, quint64 cancels);
    static JAUploadBody readUploadBody(const QString &path, const QString &name);
    void sendUpload(const QUrl &url, const QByteArray &body, RawCallBack callBack, UploadCallBack progress);

    QNetworkAccessManager *m_session = nullptr;
    JACookieJar *m_cookieJar = nullptr;
    std::shared_ptr<JALoginObject> m_jaSession;
    std::shared_ptr<JAControllerDelegate> m_delegate;
    QString m_pathFile;
    QString m_hostText;
    QUrl m_plainHttpConfirmed;
    SessionState m_sessionState = SessionState::NotLoaded;
    QList<std::function<void()>> m_waitingForSession;
    quint64 m_sessionGeneration = 0;
    QPointer<QNetworkReply> m_upladTask;
    std::atomic<quint64> m_uploadCancels{0};
    QPointer<QNetworkReply> m_downloadTask;
    std::shared_ptr<JADownloadState> m_download;
};

} // namespace tressok
