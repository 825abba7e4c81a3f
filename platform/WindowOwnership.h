#pragma once
// How windows, sheets and their controllers live and end. Every window of the export, the Jira
// client and the project loader follows these four rules; the place that creates a window says
// which case it is.
//
// 1. One owner per window, named where the window is created.
//    - A sheet is a Qt child of the window it is shown on, so it never outlives that window. Its
//      controller may delete it earlier (when the sheet is done), never later.
//    - A window that a call runs modally belongs to that call: the call deletes it when its loop
//      returns, whether the window closed or the application is quitting.
//    - Any other window belongs to its controller, which deletes it in its destructor.
//    Nothing is parented to the application object: its children are destroyed after the widget
//    system is gone. Whoever owns a top-level window deletes it before the application object ends.
//
// 2. A controller that can outlive its window holds the window through a QPointer and checks it at
//    every way in that can come after the window is gone (delegate messages, network answers,
//    timers); without its window it does nothing. A controller that cannot outlive its window is
//    a Qt child of it and ends with it.
//
// 3. A late answer (network reply, keychain or worker result, timer) reaches its receiver only
//    through a QPointer or weak_ptr taken when the request started, or through a connection whose
//    context object is the receiver, never through a raw pointer.
//
// 4. Nothing is kept alive by a queued call or a posted event. When the application ends, Qt
//    destroys the events still waiting without delivering them, under its posted-event lock; the
//    last reference to anything that posts events or touches widgets in its destructor must never
//    sit in one. A reference that is to be let go after the current event goes through
//    releaseAfterThisEvent() below, which at the end of the application simply never runs.
#include <QPointer>

#include <memory>

class QWidget;

namespace zk::platform {

// Lets go of the reference once the event loop is back from the current event (through
// deleteLater of a holder). When the application ends first, the reference is kept and nothing
// runs, so nothing can run under the event queue's lock.
void releaseAfterThisEvent(std::shared_ptr<void> reference);

// The window keeps the controller alive while it is on screen: from each show until a turn after
// it hides (releaseAfterThisEvent), or until the window is destroyed. Used for controllers that
// other owners can let go of while their window is still up (the Jira windows, whose main owner
// is the Jira client's delegate slot).
void keepAliveWhileShown(QWidget *window, const std::weak_ptr<void> &controller);

} // namespace zk::platform
