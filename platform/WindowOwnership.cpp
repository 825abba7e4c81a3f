#include "platform/WindowOwnership.h"

#include <QEvent>
#include <QObject>
#include <QWidget>

#include <utility>

namespace zk::platform {

namespace {

// Owns one reference for as long as it exists.
class ReferenceHolder final : public QObject {
public:
    explicit ReferenceHolder(std::shared_ptr<void> reference, QObject *parent = nullptr)
        : QObject(parent)
        , m_reference(std::move(reference))
    {
    }

private:
    std::shared_ptr<void> m_reference;
};

// A child of the window: holds the controller from each show of the window to the turn after it
// hides, and lets go with the window at the latest.
class ShownKeeper final : public QObject {
public:
    ShownKeeper(QWidget *window, std::weak_ptr<void> controller)
        : QObject(window)
        , m_controller(std::move(controller))
    {
        window->installEventFilter(this);
        if (window->isVisible())
            m_held = m_controller.lock();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == parent()) {
            if (event->type() == QEvent::Show && !m_held)
                m_held = m_controller.lock();
            else if (event->type() == QEvent::Hide && m_held)
                releaseAfterThisEvent(std::exchange(m_held, {})); // the hide may be the last thing it does
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::weak_ptr<void> m_controller;
    std::shared_ptr<void> m_held;
};

} // namespace

void releaseAfterThisEvent(std::shared_ptr<void> reference)
{
    if (!reference)
        return;
    (new ReferenceHolder(std::move(reference)))->deleteLater();
}

void keepAliveWhileShown(QWidget *window, const std::weak_ptr<void> &controller)
{
    if (window)
        new ShownKeeper(window, controller);
}

} // namespace zk::platform
