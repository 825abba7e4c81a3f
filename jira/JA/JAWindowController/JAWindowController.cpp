/*
 * Builds the Jira download window: a dialog without a parent, with a head slot above a body slot
 * that takes the extra height. The constructor gives the client its file path. The first call to
 * window() runs windowDidLoad, which puts a head and a body controller into the slots. The
 * controller deletes the window when it ends.
 */
#include "jira/JA/JAWindowController/JAWindowController.h"

#include "jira/JA/JABodyViewController/JABodyViewController.h"
#include "jira/JA/JAController/JAController.h"
#include "jira/JA/JAHeadViewController/JAHeadViewController.h"
#include "platform/Log.h"

#include <QDialog>
#include <QVBoxLayout>

namespace tressok {

using zk::platform::consoleLog;

JAWindowController::JAWindowController(JAController *client)
    : m_client(client ? client : &JAController::sharedInstance())
{
    buildWindow();
    // Without a path the client's path is set to empty.
    m_client->setPathFile(QStringLiteral(""));
}

JAWindowController::JAWindowController(const QString &path, JAController *client)
    : m_client(client ? client : &JAController::sharedInstance())
    , m_pathFile(path)
{
    buildWindow();
    m_client->setPathFile(path);
}

// The window is the controller's own (nothing else holds it) and goes with it.
JAWindowController::~JAWindowController()
{
    if (m_window) {
        // Cuts every connection from the window to this controller first, so no signal sent while
        // the window is deleted reaches a controller that is being destroyed.
        m_window->disconnect(this);
        delete m_window.data();
    }
}

void JAWindowController::buildWindow()
{
    // With no parent it is a top-level window, held only through m_window.
    m_window = new QDialog(nullptr);
    m_window->setObjectName(QStringLiteral("JAWindowController"));
    m_window->setWindowTitle(QStringLiteral("Jira"));
    auto *column = new QVBoxLayout(m_window);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    headView = new QWidget(m_window);
    headView->setObjectName(QStringLiteral("headView"));
    bodyView = new QWidget(m_window);
    bodyView->setObjectName(QStringLiteral("bodyView"));
    // Each slot gets a column without margins, so windowDidLoad can add its controller through
    // layout().
    for (QWidget *slot : {headView, bodyView}) {
        auto *slotColumn = new QVBoxLayout(slot);
        slotColumn->setContentsMargins(0, 0, 0, 0);
    }
    column->addWidget(headView);
    column->addWidget(bodyView, 1);
    // finished is emitted whenever the dialog ends, whether accepted, rejected or done.
    connect(m_window, &QDialog::finished, this, &JAWindowController::windowWillClose);
}

QDialog *JAWindowController::window()
{
    // Loads only once. After the window is gone, the QPointer is null, so nothing loads and null
    // is returned.
    if (!m_loaded && m_window) {
        m_loaded = true;
        windowDidLoad();
    }
    return m_window.data();
}

void JAWindowController::run(const std::function<void(const QString &)> &callBack)
{
    Q_UNUSED(callBack);
}

void JAWindowController::windowDidLoad()
{
    consoleLog(QStringLiteral("self.tmpFile: %1")
                   .arg(tmpFile ? QLatin1String(tmpFile->metaObject()->className()) : QStringLiteral("(null)")));
    if (tmpFile) {
        // Reads the "pages" property as a list; when the property is missing, the list is empty
        // and nothing is logged.
        const QVariantList pages = tmpFile->property("pages").toList();
        for (const QVariant &page : pages)
            consoleLog(page.toString());
    }
    // Both controllers share the client and are placed inside their slots.
    bodyViewController = new JABodyViewController(m_client, bodyView);
    headViewController = new JAHeadViewController(m_client, headView);
    bodyView->layout()->addWidget(bodyViewController);
    headView->layout()->addWidget(headViewController);
}

void JAWindowController::windowWillClose()
{
    // The window's loop, when someone runs one, is its own: closing ends that and nothing else.
    consoleLog(QStringLiteral("JAWindowController windowWillClose"));
}

} // namespace tressok
