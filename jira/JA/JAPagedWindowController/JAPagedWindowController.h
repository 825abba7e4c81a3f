#pragma once
// What the Jira download window and the upload sheet share: one window that shows either the
// log-in page (the log-in form) or the signed-in page (the session header above a body), chosen by
// the Jira client's session messages.
//
// Lifetime (the rules are in platform/WindowOwnership.h): the controller takes the client's single
// delegate slot when it is made; the slot keeps it alive, and so does its own window while that is
// on screen. The controller owns its window and deletes it when it ends. Shown as a sheet, the
// window is also a Qt child of the window it is on and goes with that one if it goes first; the
// controller can therefore outlive its window, and then every message that reaches it (session
// answers from the client, which may arrive long after) finds the window gone and does nothing.
#include "jira/JA/JAController/JAController.h"

#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <memory>

class QWidget;

namespace tressok {

class JAHeadViewController;
class JALoginWindow;

class JAPagedWindowController : public QObject,
                                public JAControllerDelegate,
                                public std::enable_shared_from_this<JAPagedWindowController> {
    Q_OBJECT
public:
    ~JAPagedWindowController() override;

    // The window, built with the controller; the first call also starts the session check. Null
    // once the window is gone.
    QDialog *window();
    JAController *client() const { return m_client; }

    // The page container: its only visible child is the page on show.
    QWidget *view = nullptr;
    // The signed-in page: the header's slot above the body's slot.
    QWidget *downloadViewContainer = nullptr;
    QWidget *loginViewContainer = nullptr;
    QWidget *headView = nullptr;
    QWidget *bodyView = nullptr;
    JAHeadViewController *headViewController = nullptr;
    JALoginWindow *jaLoginWindow = nullptr;

    // The page on show; null until the client first answered.
    QWidget *actualView() const { return m_actualView; }
    // Shows page v and fits the window around it, keeping the window's top-right corner.
    void setActualView(QWidget *v);

    void jaValidSession() override;
    void jaInvalidSession() override;

    // How the console names an object: "<Class: 0x...>".
    static QString describe(const QObject *object);

protected:
    // client: the Jira client (the shared one when nullptr).
    explicit JAPagedWindowController(JAController *client);
    // The window without loading it; null from the moment its destruction starts.
    QDialog *windowObject() const { return m_windowAlive ? m_window.data() : nullptr; }
    // The second step of creation: empties the client's file path and takes its delegate slot.
    void registerWithClient();
    // The body of the signed-in page.
    virtual QWidget *bodyWidget() const = 0;
    virtual void windowDidLoad();
    void setLoginViews();
    virtual void setDownloadViews();
    // The window closed (any way): logs it; run loops of subclasses end here.
    virtual void windowWillClose();
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildWindow();

    JAController *m_client = nullptr;
    QPointer<QDialog> m_window;
    QObject *m_windowRaw = nullptr; // the same window, for identity tests only
    QPointer<QWidget> m_actualView;
    bool m_loaded = false;
    // False from the window's destroyed signal on: its parts go before the QPointer clears.
    bool m_windowAlive = true;
};

// The platform's text of a rectangle, for the console.
QString rectText(const QRect &rect);

} // namespace tressok
