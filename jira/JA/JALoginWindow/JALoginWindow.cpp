/*
 * Builds the log-in form and runs a log-in through the Jira client. loginButtonAction locks the
 * form, reads the fields, and either calls sendLogin directly or first asks a window-modal
 * question when the client wants plain http confirmed. sendLogin sets the client's host and logs
 * in with a callback that unlocks the form, then shows the error or clears the password. A
 * per-send counter and QPointer guards make replies from a superseded attempt or a destroyed
 * dialog do nothing. isOwnWindow decides whether success and Cancel end this dialog or leave the
 * page change to the window holding the view.
 */
#include "jira/JA/JALoginWindow/JALoginWindow.h"

#include "jira/JA/JAController/JAController.h"
#include "platform/Log.h"
#include "platform/Settings.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace tressok {

namespace {
// The typed address without any user name or password in it, for the console.
QString printableHost(const QString &text)
{
    // Only a valid address with a scheme is rebuilt without its user info; text with no scheme,
    // such as "jira.local", is returned as typed.
    const QUrl url(text.trimmed());
    return url.isValid() && !url.scheme().isEmpty() ? url.adjusted(QUrl::RemoveUserInfo).toString() : text;
}
} // namespace

JALoginWindow::JALoginWindow(JAController *client, QWidget *parent)
    : QDialog(parent)
    , m_client(client ? client : &JAController::sharedInstance())
{
    setWindowTitle(QStringLiteral("Log in to Jira"));
    m_view = new QWidget(this);
    m_view->setObjectName(QStringLiteral("jaLoginView"));

    auto *title = new QLabel(QStringLiteral("Log in to Jira"), m_view);
    QFont titleFont = title->font();
    // Example: a 10 pt default font gives a 13 pt bold title.
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.3);
    titleFont.setBold(true);
    title->setFont(titleFont);

    hostTextField = new QLineEdit(m_view);
    hostTextField->setObjectName(QStringLiteral("hostTextField"));
    hostTextField->setPlaceholderText(QStringLiteral("https://jira.example.com"));
    // The server of the last log-in (kept even when that log-in failed).
    hostTextField->setText(zk::platform::standardSettings()->stringValue(kJiraURL));
    emailTextField = new QLineEdit(m_view);
    emailTextField->setObjectName(QStringLiteral("emailTextField"));
    emailTextField->setPlaceholderText(QStringLiteral("name@example.com"));
    passwordTextField = new QLineEdit(m_view);
    passwordTextField->setObjectName(QStringLiteral("passwordTextField"));
    passwordTextField->setEchoMode(QLineEdit::Password);

    errorLabel = new QLabel(m_view);
    errorLabel->setObjectName(QStringLiteral("errorLabel"));
    errorLabel->setWordWrap(true);
    errorLabel->setTextFormat(Qt::PlainText);  // the server's own words, never markup
    errorLabel->setStyleSheet(QStringLiteral("color: #c0392b;"));

    spiner = new QProgressBar(m_view);
    spiner->setObjectName(QStringLiteral("spiner"));
    // A 0 to 0 range turns the bar into an indeterminate busy indicator; setRunning shows it only
    // while a log-in or its question is pending.
    spiner->setRange(0, 0);
    spiner->setTextVisible(false);
    spiner->setMaximumHeight(6);
    spiner->hide();

    cancelButton = new QPushButton(QStringLiteral("Cancel"), m_view);
    cancelButton->setObjectName(QStringLiteral("cancelButton"));
    // Cancel never becomes the default on focus, so Return in a field always means Log In.
    cancelButton->setAutoDefault(false);
    loginButton = new QPushButton(QStringLiteral("Log In"), m_view);
    loginButton->setObjectName(QStringLiteral("loginButton"));
    loginButton->setDefault(true);

    auto *fields = new QFormLayout;
    fields->addRow(QStringLiteral("Jira server:"), hostTextField);
    fields->addRow(QStringLiteral("E-mail:"), emailTextField);
    fields->addRow(QStringLiteral("Password:"), passwordTextField);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cancelButton);
    buttons->addWidget(loginButton);
    auto *column = new QVBoxLayout(m_view);
    column->addWidget(title);
    column->addLayout(fields);
    column->addWidget(errorLabel);
    column->addWidget(spiner);
    column->addLayout(buttons);
    m_view->setMinimumWidth(380);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_view);

    connect(loginButton, &QPushButton::clicked, this, &JALoginWindow::loginButtonAction);
    // Return in the password field also logs in; the disabled-button check in loginButtonAction
    // stops a second send while one runs.
    connect(passwordTextField, &QLineEdit::returnPressed, this, &JALoginWindow::loginButtonAction);
    connect(cancelButton, &QPushButton::clicked, this, &JALoginWindow::cancelAction);
}

bool JALoginWindow::isOwnWindow() const
{
    // Once a Jira window has adopted the view, its top-level window is that window, not this
    // dialog; a destroyed view makes m_view null and gives false.
    return m_view && m_view->window() == this;
}

void JALoginWindow::setRunning(bool running)
{
    loginButton->setEnabled(!running);
    spiner->setVisible(running);
}

void JALoginWindow::loginButtonAction()
{
    // A disabled button means a log-in or its confirmation question is still pending.
    if (!loginButton->isEnabled())
        return;
    setRunning(true);
    const QString name = emailTextField->text();
    const QString password = passwordTextField->text();
    const QString host = hostTextField->text();

    // The fields are read once; the question's callback sends these copies, not whatever the
    // fields hold later.
    const QUrl base = JAController::baseAddress(host);
    if (!m_client->needsPlainHttpConfirmation(base)) {
        sendLogin(host, name, password);
        return;
    }
    // Plain http to another machine: the password would travel readable. Ask first.
    auto *question = new QMessageBox(QMessageBox::Warning, QStringLiteral("Unencrypted connection"),
                                     QStringLiteral("%1 is reached over plain http. Your password and your Jira "
                                                    "session would be sent unencrypted, readable by anyone on the "
                                                    "way.\n\nLog in anyway?")
                                         .arg(base.host()),
                                     QMessageBox::Yes | QMessageBox::No, m_view ? m_view->window() : this);
    question->setObjectName(QStringLiteral("plainHttpQuestion"));
    question->setTextFormat(Qt::PlainText);
    question->setDefaultButton(QMessageBox::No);
    // Window-modal on the window that holds the view, so an embedded form's question attaches to
    // the Jira window; it deletes itself once closed.
    question->setWindowModality(Qt::WindowModal);
    question->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<JALoginWindow> self(this);
    connect(question, &QMessageBox::finished, this, [self, base, host, name, password](int answer) {
        if (!self)
            return;
        // Any answer but Yes, including closing the question, unlocks the form without sending
        // anything.
        if (answer != QMessageBox::Yes) {
            self->setRunning(false);
            self->errorLabel->setText(QStringLiteral("Not logged in: the connection would not be encrypted."));
            return;
        }
        self->m_client->confirmPlainHttp(base);
        self->sendLogin(host, name, password);
    });
    question->open();
}

void JALoginWindow::sendLogin(const QString &host, const QString &name, const QString &password)
{
    // The host is set on the client before login, so the log-in goes to the typed server.
    m_client->setHost(host);
    zk::platform::consoleLog(QStringLiteral("host: %1").arg(printableHost(host)));
    // Each send takes a new number; only the reply to the latest one touches the form, so a slow
    // earlier reply cannot overwrite a newer result.
    const quint64 attempt = ++m_attempt;
    QPointer<JALoginWindow> self(this);
    m_client->login(name, password, [self, attempt](std::shared_ptr<JALoginObject> session, const JAErrorOpt &error) {
        if (!self || attempt != self->m_attempt)
            return;
        self->setRunning(false);
        if (error) {
            zk::platform::consoleLog(QStringLiteral("error: %1 %2").arg(self->errorLabel->objectName(), error->description()));
            self->errorLabel->setText(error->description());
            // A 401 in the invalid-session domain replaces the server's text with a fixed message;
            // other errors keep their own description.
            if (error->domain() == kInvalidSessionDomain && error->code() == 401)
                self->errorLabel->setText(QStringLiteral("Incorrect login or password"));
        }
        // Error and session are checked separately, so a reply carrying both shows the error and
        // still counts as a log-in.
        if (session) {
            // The error label keeps the last error until another one comes; the password goes.
            self->passwordTextField->clear();
            // In its own window (the header's sheet) the form closes with code 1; inside a Jira
            // window, that window switches pages on the client's valid-session message.
            if (self->isOwnWindow() && self->isVisible())
                self->done(1);
        }
    });
}

void JALoginWindow::cancelAction()
{
    // Code 0 here is the counterpart of the 1 that a successful log-in ends the dialog with.
    if (isOwnWindow()) {
        done(0);
        return;
    }
    // Inside a Jira window: that window's sheet ends (the upload sheet closes); a window that is
    // no sheet stays.
    if (auto *holder = qobject_cast<QDialog *>(m_view ? m_view->window() : nullptr);
        holder && holder->windowModality() == Qt::WindowModal)
        holder->done(0);
}

} // namespace tressok
