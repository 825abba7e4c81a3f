#pragma once
// The Jira log-in form: server address, e-mail (sent as the user name) and password. Its view is
// either shown in its own window (a sheet of the session header) or moved by a Jira window into
// that window's log-in area. A log-in over plain http to a host other than this machine is sent
// only after the user has confirmed it.
#include <QDialog>
#include <QPointer>

class QLabel;
class QLineEdit;
class QMessageBox;
class QProgressBar;
class QPushButton;

namespace tressok {

class JAController;

class JALoginWindow : public QDialog {
    Q_OBJECT
public:
    // client: the Jira client to log in with (the shared one when nullptr).
    explicit JALoginWindow(JAController *client = nullptr, QWidget *parent = nullptr);

    // The form's content, which a Jira window may move into its own log-in area.
    QWidget *view() const { return m_view; }

    QPushButton *cancelButton = nullptr;
    QLabel *errorLabel = nullptr;
    QLineEdit *hostTextField = nullptr;
    QLineEdit *emailTextField = nullptr;
    QLineEdit *passwordTextField = nullptr;
    QPushButton *loginButton = nullptr;
    QProgressBar *spiner = nullptr;

    void loginButtonAction();
    void cancelAction();

private:
    void sendLogin(const QString &host, const QString &name, const QString &password);
    void setRunning(bool running);
    // True when the form is on show in its own window rather than inside a Jira window.
    bool isOwnWindow() const;

    JAController *m_client = nullptr;
    QPointer<QWidget> m_view;
    quint64 m_attempt = 0;
};

} // namespace tressok
