#include "export/ZKFileController/ZKFileController.h"


namespace zk {

ZKFileController::ZKFileController(QWidget *parentWindow, const std::shared_ptr<ZKDocument> &zkDocument, QObject *parent)
    : QObject(parent)
    , m_parentWindow(parentWindow)
    , m_zkDocument(zkDocument)
{
}

ZKFileController::~ZKFileController()
{
    delete m_window.data();
}

QDialog *ZKFileController::window()
{
    if (!m_window) {
        // A top-level window of the controller's own: closing the document window does not take
        // it along, and the controller decides when it goes.
        m_window = new QDialog;
        m_window->setObjectName(QStringLiteral("ZKFileController"));
        m_window->setWindowTitle(QStringLiteral("Export"));
    }
    return m_window;
}

} // namespace zk
