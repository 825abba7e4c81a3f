#pragma once
// The Jira download window: the log-in page while there is no session, else the session header
// above the download body. run() shows it application-modal in a loop of its own and, once it has
// closed, tells its caller the path of the package that was downloaded, if any.
#include "jira/JA/JAPagedWindowController/JAPagedWindowController.h"

#include <functional>

namespace tressok {

class JADownloadBodyViewController;

class JMWindowController : public JAPagedWindowController {
    Q_OBJECT
public:
    // The path of a completed download whose file is there, or a null text.
    using RunCallBack = std::function<void(const QString &)>;

    // A new download window; it takes the client's delegate slot (client: the shared one when nullptr).
    static std::shared_ptr<JMWindowController> create(JAController *client = nullptr);

    JADownloadBodyViewController *bodyViewController = nullptr;
    // Not used.
    QString path;

    // Runs the window modally; returns after it has closed and callBack has run, once. The loop is
    // the window's own: closing the window ends it and no other.
    void run(const RunCallBack &callBack);
    bool isRunning() const { return m_running; }

protected:
    explicit JMWindowController(JAController *client);
    QWidget *bodyWidget() const override;

private:
    void init();

    bool m_running = false;
};

} // namespace tressok
