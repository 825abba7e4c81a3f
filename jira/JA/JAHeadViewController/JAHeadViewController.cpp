/*
 * Shows the session header: an indeterminate progress bar until setOkSessionView lays the
 * signed-in overlay over it. That overlay's labels and avatar are then filled from getCurrentUser
 * and sendGetRequest. Each of the two asynchronous requests has its own counter, so only the
 * newest reply updates the widgets, and a QPointer drops replies that arrive after the header is
 * destroyed. Logging in goes through the child JALoginWindow, opened window-modal, whose result
 * triggers a refresh; logging out only asks the client.
 */
#include "jira/JA/JAHeadViewController/JAHeadViewController.h"

#include "jira/JA/JAController/JAController.h"
#include "jira/JA/JALoginWindow/JALoginWindow.h"
#include "jira/JA/UIViewStyle/UIViewStyle.h"
#include "platform/Log.h"

#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace tressok {

JAHeadViewController::JAHeadViewController(JAController *client, QWidget *parent)
    : QWidget(parent)
    , m_client(client ? client : &JAController::sharedInstance())
{
    setMinimumSize(420, 72);

    findSessionProgressIndicator = new QProgressBar(this);
    findSessionProgressIndicator->setObjectName(QStringLiteral("findSessionProgressIndicator"));
    findSessionProgressIndicator->setRange(0, 0);  // runs until the signed-in view covers it
    findSessionProgressIndicator->setTextVisible(false);
    findSessionProgressIndicator->setMaximumSize(160, 8);
    auto *spinnerRow = new QHBoxLayout(this);
    spinnerRow->addStretch();
    spinnerRow->addWidget(findSessionProgressIndicator);
    spinnerRow->addStretch();

    // The signed-in view lies over the whole header, outside the layout.
    okSessionView = new QWidget(this);
    okSessionView->setObjectName(QStringLiteral("okSessionView"));
    setTBackgroundColor(okSessionView, QColor(0xf4, 0xf5, 0xf7));
    avatarImage = new QLabel(okSessionView);
    avatarImage->setObjectName(QStringLiteral("avatarImage"));
    // The size is fixed and the contents are scaled, so an avatar of any size is stretched to 48 x
    // 48.
    avatarImage->setFixedSize(48, 48);
    avatarImage->setScaledContents(true);
    displayNameLabel = new QLabel(okSessionView);
    displayNameLabel->setObjectName(QStringLiteral("displayNameLabel"));
    QFont bold = displayNameLabel->font();
    bold.setBold(true);
    displayNameLabel->setFont(bold);
    nameLabel = new QLabel(okSessionView);
    nameLabel->setObjectName(QStringLiteral("nameLabel"));
    emailLabel = new QLabel(okSessionView);
    emailLabel->setObjectName(QStringLiteral("emailLabel"));
    // Names and addresses come from the server: shown as they are, never as markup or links.
    for (QLabel *label : {displayNameLabel, nameLabel, emailLabel})
        label->setTextFormat(Qt::PlainText);
    // Both buttons are children of the overlay, so they can only be reached once a session is
    // shown.
    loginButton = new QPushButton(QStringLiteral("Log In\u2026"), okSessionView);
    loginButton->setObjectName(QStringLiteral("loginButton"));
    logoutButton = new QPushButton(QStringLiteral("Log Out"), okSessionView);
    logoutButton->setObjectName(QStringLiteral("logoutButton"));

    auto *texts = new QVBoxLayout;
    texts->setSpacing(1);
    texts->addWidget(displayNameLabel);
    texts->addWidget(nameLabel);
    texts->addWidget(emailLabel);
    auto *row = new QHBoxLayout(okSessionView);
    row->setContentsMargins(12, 8, 12, 8);
    row->addWidget(avatarImage);
    row->addSpacing(8);
    row->addLayout(texts, 1);
    row->addWidget(loginButton);
    row->addWidget(logoutButton);
    // The overlay stays hidden until setOkSessionView, so the progress bar shows first.
    okSessionView->hide();

    // The log-in window is a child of the header, so it is destroyed with it and reused for every
    // log-in.
    jaLoginWindow = new JALoginWindow(m_client, this);

    connect(loginButton, &QPushButton::clicked, this, &JAHeadViewController::loginAction);
    connect(logoutButton, &QPushButton::clicked, this, &JAHeadViewController::logOutAction);
}

void JAHeadViewController::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    okSessionView->setGeometry(rect());
}

void JAHeadViewController::setActualView(QWidget *view)
{
    // Hides the overlay first, then shows and raises the given view. Passing okSessionView shows
    // it again, and passing nullptr just leaves the overlay hidden.
    okSessionView->hide();
    if (view) {
        view->show();
        view->raise();
    }
}

void JAHeadViewController::setOkSessionView()
{
    // Without a session there is no overlay and no request, and the progress bar stays visible.
    if (!m_client->jaSession())
        return;
    setActualView(okSessionView);
    // The overlay is sized right away, because resizeEvent only runs on the next resize.
    okSessionView->setGeometry(rect());
    // The counter is bumped on every refresh, so a slower, earlier reply sees a newer value and is
    // dropped.
    const quint64 request = ++m_userRequest;
    QPointer<JAHeadViewController> self(this);
    m_client->getCurrentUser([self, request](std::shared_ptr<JAUser> user, const JAErrorOpt &error) {
        // Only the newest refresh fills the header.
        if (!self || request != self->m_userRequest)
            return;
        if (!user) {
            // The labels keep what they showed.
            zk::platform::consoleLog(QStringLiteral("current user: %1").arg(error ? error->description() : QString()));
            return;
        }
        self->emailLabel->setText(user->email());
        self->displayNameLabel->setText(user->displayName());
        self->nameLabel->setText(user->name());
        // The avatar request starts only after a user arrives, and it uses its own counter.
        self->setAvatarByURL(user->avatarUrl());
    });
}

void JAHeadViewController::setAvatarByURL(const QString &address)
{
    const quint64 request = ++m_avatarRequest;
    QPointer<JAHeadViewController> self(this);
    m_client->sendGetRequest(address, [self, request](const QByteArray &bytes, const JAErrorOpt &error, const JAResponse &) {
        // A failed request keeps the current picture; bytes that do not decode as an image clear
        // it.
        if (!self || request != self->m_avatarRequest || error)
            return;
        const QImage image = QImage::fromData(bytes);
        if (image.isNull())
            self->avatarImage->clear();
        else
            self->avatarImage->setPixmap(QPixmap::fromImage(image));
    });
}

void JAHeadViewController::loginAction()
{
    // A sheet on the header's window; code 1 means a new session.
    jaLoginWindow->setWindowModality(Qt::WindowModal);
    // Drops the handler from any earlier open, so repeated log-ins don't stack several refreshes.
    disconnect(jaLoginWindow, &QDialog::finished, this, nullptr);
    connect(jaLoginWindow, &QDialog::finished, this, [this](int code) {
        if (code == 1)
            setOkSessionView();
    });
    // open() returns at once; the result arrives through finished.
    jaLoginWindow->open();
}

void JAHeadViewController::logOutAction()
{
    // The Jira window switches to its log-in page when the client reports the invalid session.
    m_client->logout([](const JAErrorOpt &) {});
}

} // namespace tressok
