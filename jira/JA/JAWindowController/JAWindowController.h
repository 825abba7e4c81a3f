#pragma once
// An earlier, combined form of the Jira windows: one window with the session header above a body
// that offers an upload page and a download page. The live windows are the download window and the
// upload sheet; this one is kept as it was designed and is opened by nothing.
#include <QObject>
#include <QPointer>
#include <functional>

class QDialog;
class QWidget;

namespace tressok {

class JABodyViewController;
class JAController;
class JAHeadViewController;

class JAWindowController : public QObject {
    Q_OBJECT
public:
    // client: the Jira client (the shared one when nullptr); both empty the client's file path.
    explicit JAWindowController(JAController *client = nullptr);
    // With the path of a file to offer for upload; the client's file path becomes it too.
    explicit JAWindowController(const QString &path, JAController *client = nullptr);
    ~JAWindowController() override;

    const QString &pathFile() const { return m_pathFile; }
    // An object whose "pages" are listed when the window loads; nothing sets it.
    QPointer<QObject> tmpFile;
    QWidget *headView = nullptr;
    QWidget *bodyView = nullptr;
    JAHeadViewController *headViewController = nullptr;
    JABodyViewController *bodyViewController = nullptr;

    // The window, loaded on first use.
    QDialog *window();
    // Takes a callback and does nothing with it.
    void run(const std::function<void(const QString &)> &callBack);

private:
    void buildWindow();
    void windowDidLoad();
    void windowWillClose();

    JAController *m_client = nullptr;
    QString m_pathFile;
    QPointer<QDialog> m_window;
    bool m_loaded = false;
};

} // namespace tressok
