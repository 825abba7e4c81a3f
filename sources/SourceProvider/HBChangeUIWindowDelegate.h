#pragma once
// The loader's main window as the sources see it.
#include <QSize>
#include <QtGlobal>

class HBChangeUIWindowDelegate {
public:
    virtual ~HBChangeUIWindowDelegate() = default;
    // 0 = the source chooser, 1 = the cloud container.
    virtual void changeUIWindowState(quint64 state) = 0;
    // Animate the window to this size.
    virtual void changeWindowFrame(const QSize &size) = 0;
    // Close the window; in save mode this also deletes the temporary package.
    virtual void closeSelf() = 0;
};
