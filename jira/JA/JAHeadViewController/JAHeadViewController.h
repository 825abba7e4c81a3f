#pragma once
// The session header at the top of the Jira windows: a spinner while no session is known, then who
// is logged in (e-mail, display name, user name, 48 x 48 avatar) with log-in and log-out buttons.
#include <QPointer>
#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

namespace tressok {

class JAController;
class JALoginWindow;

class JAHeadViewController : public QWidget {
    Q_OBJECT
public:
    // client: the Jira client to show (the shared one when nullptr).
    explicit JAHeadViewController(JAController *client = nullptr, QWidget *parent = nullptr);

    QWidget *okSessionView = nullptr;
    QProgressBar *findSessionProgressIndicator = nullptr;
    QLabel *avatarImage = nullptr;
    QLabel *nameLabel = nullptr;
    QLabel *displayNameLabel = nullptr;
    QLabel *emailLabel = nullptr;
    QPushButton *loginButton = nullptr;
    QPushButton *logoutButton = nullptr;
    // The header's own log-in form, shown as a sheet by loginAction().
    JALoginWindow *jaLoginWindow = nullptr;

    // Refreshes the header from the client's session: nothing without one.
    void setOkSessionView();
    void setActualView(QWidget *view);
    void setAvatarByURL(const QString &address);
    void loginAction();
    void logOutAction();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    JAController *m_client = nullptr;
    quint64 m_userRequest = 0;
    quint64 m_avatarRequest = 0;
};

} // namespace tressok
