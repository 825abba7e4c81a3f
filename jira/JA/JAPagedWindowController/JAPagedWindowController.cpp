#include "jira/JA/JAPagedWindowController/JAPagedWindowController.h"

#include "jira/JA/JAHeadViewController/JAHeadViewController.h"
#include "jira/JA/JALoginWindow/JALoginWindow.h"
#include "platform/Log.h"
#include "platform/WindowOwnership.h"

#include <QDialog>
#include <QEvent>
#include <QLabel>
#include <QLayout>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QVBoxLayout>

namespace tressok {

using zk::platform::consoleLog;

namespace {
constexpr int kFrameAnimationMs = 150;

QVBoxLayout *tightColumn(QWidget *widget)
{
    auto *column = new QVBoxLayout(widget);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    return column;
}
} // namespace

QString rectText(const QRect &rect)
{
    return QStringLiteral("{{%1, %2}, {%3, %4}}").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
}

QString JAPagedWindowController::describe(const QObject *object)
{
    if (!object)
        return QStringLiteral("(null)");
    return QStringLiteral("<%1: 0x%2>")
        .arg(QLatin1String(object->metaObject()->className()),
             QString::number(reinterpret_cast<quintptr>(object), 16));
}

JAPagedWindowController::JAPagedWindowController(JAController *client)
    : m_client(client ? client : &JAController::sharedInstance())
{
    buildWindow();
}

JAPagedWindowController::~JAPagedWindowController()
{
    // Never reached from inside the window's own events: the window lets go of its controller a
    // turn after it hides, and the destructor runs during the window's destruction only once the
    // window counts as gone.
    if (QDialog *window = windowObject()) {
        window->removeEventFilter(this);
        window->disconnect(this);
        delete window;
    }
}

void JAPagedWindowController::buildWindow()
{
    m_window = new QDialog(nullptr);
    m_windowRaw = m_window.data();
    m_window->setObjectName(QStringLiteral("JMWindowController"));
    m_window->setWindowTitle(QStringLiteral("Jira"));
    m_window->installEventFilter(this);

    // The page container covers the whole window (see eventFilter); no layout of the window's own
    // decides its size, the page on show does.
    view = new QWidget(m_window);
    view->setObjectName(QStringLiteral("view"));

    // Until the client first answers: what the window shows while the session is checked.
    auto *checking = new QWidget(view);
    checking->setObjectName(QStringLiteral("checkingSessionView"));
    auto *checkingColumn = new QVBoxLayout(checking);
    checkingColumn->addStretch();
    checkingColumn->addWidget(new QLabel(QStringLiteral("Checking the Jira session\u2026"), checking), 0, Qt::AlignHCenter);
    auto *busy = new QProgressBar(checking);
    busy->setRange(0, 0);
    busy->setTextVisible(false);
    busy->setMaximumSize(160, 8);
    checkingColumn->addWidget(busy, 0, Qt::AlignHCenter);
    checkingColumn->addStretch();

    downloadViewContainer = new QWidget(view);
    downloadViewContainer->setObjectName(QStringLiteral("downloadViewContainer"));
    auto *pageColumn = tightColumn(downloadViewContainer);
    headView = new QWidget(downloadViewContainer);
    headView->setObjectName(QStringLiteral("headView"));
    tightColumn(headView);
    bodyView = new QWidget(downloadViewContainer);
    bodyView->setObjectName(QStringLiteral("bodyView"));
    tightColumn(bodyView);
    pageColumn->addWidget(headView);
    pageColumn->addWidget(bodyView, 1);
    downloadViewContainer->hide();

    loginViewContainer = new QWidget(view);
    loginViewContainer->setObjectName(QStringLiteral("loginViewContainer"));
    tightColumn(loginViewContainer);
    loginViewContainer->hide();

    // Both are parts of this window from the start; the two page set-ups place their views.
    jaLoginWindow = new JALoginWindow(m_client, m_window);
    headViewController = new JAHeadViewController(m_client, headView);
    headViewController->hide();

    m_window->resize(480, 160);
    view->setGeometry(m_window->rect());
    m_actualView = checking;
    checking->setGeometry(view->rect());

    connect(m_window, &QDialog::finished, this, [this] { windowWillClose(); });
    // The window's parts (header, body, log-in form) go right after this signal.
    connect(m_window, &QObject::destroyed, this, [this] { m_windowAlive = false; });
}

void JAPagedWindowController::registerWithClient()
{
    m_client->setPathFile(QStringLiteral(""));
    m_client->setDelegate(shared_from_this());
    // A window that another controller replaced in the client's slot stays usable until it closes.
    zk::platform::keepAliveWhileShown(m_window, weak_from_this());
}

QDialog *JAPagedWindowController::window()
{
    QDialog *w = windowObject();
    if (!m_loaded && w) {
        m_loaded = true;
        windowDidLoad();
    }
    return w;
}

void JAPagedWindowController::windowDidLoad()
{
    setLoginViews();
    setDownloadViews();
    // The page is chosen when the client answers, through the delegate messages.
    m_client->updateSession([](std::shared_ptr<JALoginObject>, const JAErrorOpt &) {});
}

void JAPagedWindowController::setLoginViews()
{
    // The form stays a child window of this one: its Cancel finds this window through its view.
    QWidget *form = jaLoginWindow->view();
    loginViewContainer->layout()->addWidget(form);
    form->show();
    loginViewContainer->resize(form->sizeHint());
}

void JAPagedWindowController::setDownloadViews()
{
    headView->layout()->addWidget(headViewController);
    headViewController->show();
    headViewController->setGeometry(QRect(QPoint(0, 0), headView->size()));
    QWidget *body = bodyWidget();
    if (body->parentWidget() != bodyView)
        body->setParent(bodyView);
    bodyView->layout()->addWidget(body);
    body->show();
    body->setGeometry(QRect(QPoint(0, 0), bodyView->size()));
}

void JAPagedWindowController::jaValidSession()
{
    if (!windowObject())
        return; // the window went with the one it was a sheet on; the header went with it
    setActualView(downloadViewContainer);
    headViewController->setOkSessionView();
}

void JAPagedWindowController::jaInvalidSession()
{
    if (!windowObject())
        return;
    setActualView(loginViewContainer);
}

void JAPagedWindowController::setActualView(QWidget *v)
{
    QDialog *w = windowObject();
    if (!v || !w)
        return;
    // Lay the page out to learn its size.
    if (QLayout *layout = v->layout())
        layout->activate();
    const QSize size = v->sizeHint().expandedTo(v->minimumSizeHint()).expandedTo(v->minimumSize());
    const QList<QWidget *> pages = view->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    for (QWidget *page : pages) {
        if (page != v)
            page->hide();
    }
    if (v->parentWidget() != view)
        v->setParent(view);
    m_actualView = v;

    // The window becomes the page plus the window's border around the container, and keeps its
    // top-right corner where it was.
    view->setGeometry(w->rect());
    const QRect frame = w->geometry();
    const QSize container = view->size();
    const QRect target(frame.x() + frame.width() - size.width(), frame.y(),
                       size.width() + frame.width() - container.width(),
                       size.height() + frame.height() - container.height());
    consoleLog(QStringLiteral(" %1").arg(rectText(view->geometry())));
    consoleLog(QStringLiteral(" %1").arg(rectText(frame)));
    consoleLog(QStringLiteral(" %1").arg(rectText(target)));

    w->setMinimumSize(target.size().boundedTo(size));
    if (w->isVisible()) {
        auto *animation = new QPropertyAnimation(w, "geometry", w);
        animation->setDuration(kFrameAnimationMs);
        animation->setStartValue(frame);
        animation->setEndValue(target);
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    } else {
        // Not on screen yet: the platform places it when it is shown.
        w->resize(target.size());
    }
    v->setGeometry(view->rect());
    v->show();
}

void JAPagedWindowController::windowWillClose()
{
    consoleLog(QStringLiteral("JAWindowController windowWillClose"));
}

bool JAPagedWindowController::eventFilter(QObject *watched, QEvent *event)
{
    // Compared as plain objects: the window may be half destroyed when its last events arrive.
    if (windowObject() && watched == static_cast<QObject *>(m_windowRaw) && event->type() == QEvent::Resize) {
        view->setGeometry(m_window->rect());
        if (m_actualView)
            m_actualView->setGeometry(view->rect());
    }
    return QObject::eventFilter(watched, event);
}

} // namespace tressok
