#pragma once
// A window controller of the export that works with a document window and an export run without
// owning either: the parent window may close and the run may end while the controller lives, and
// the controller then finds them gone instead of reaching freed objects. The controller owns its
// own window, built on first use and destroyed with the controller.
#include <QDialog>
#include <QObject>
#include <QPointer>

#include <memory>

namespace zk {

class ZKDocument;

class ZKFileController : public QObject {
    Q_OBJECT
public:
    explicit ZKFileController(QWidget *parentWindow = nullptr, const std::shared_ptr<ZKDocument> &zkDocument = {},
                              QObject *parent = nullptr);
    ~ZKFileController() override;
    ZKFileController(const ZKFileController &) = delete;
    ZKFileController &operator=(const ZKFileController &) = delete;

    // The controller's window, built on first use (again, should someone have destroyed it).
    QDialog *window();
    // Whether the window is built and still there.
    bool isWindowLoaded() const { return m_window != nullptr; }

    // The document window; null once it is gone.
    QWidget *parentWindow() const { return m_parentWindow; }
    void setParentWindow(QWidget *window) { m_parentWindow = window; }
    // The export run; null once nothing else keeps it.
    std::shared_ptr<ZKDocument> zkDocument() const { return m_zkDocument.lock(); }
    void setZkDocument(const std::shared_ptr<ZKDocument> &document) { m_zkDocument = document; }

private:
    QPointer<QDialog> m_window;
    QPointer<QWidget> m_parentWindow;
    std::weak_ptr<ZKDocument> m_zkDocument;
};

} // namespace zk
