#pragma once
// The host's document window: the window the export's sheets attach to. The host hands it out to
// the export as an "NSWindow" object (answering "windowNumber"), which the export turns back into
// a widget to parent its sheets.
#include <QWidget>

#include "host/Object.h"

class QLabel;
class QListWidget;

namespace host {

class DocumentWindow : public QWidget {
    Q_OBJECT
public:
    // Shows the document's name and its pages.
    explicit DocumentWindow(const ObjectPtr &document, const QString &title, QWidget *parent = nullptr);
    ~DocumentWindow() override;

    // The "NSWindow" object of this window.
    ObjectPtr windowObject() const { return m_windowObject; }

private:
    ObjectPtr m_windowObject;
};

// Makes an "NSWindow" object that stands for the widget (for as long as the widget lives).
ObjectPtr makeWindowObject(QWidget *widget);
// The widget behind an "NSWindow" object; nullptr for nothing, another value, or a closed window.
QWidget *widgetOf(const Value &window);
// Gives the document its window: "documentWindow" and "window" answer the window object.
void attachWindow(const ObjectPtr &document, const ObjectPtr &windowObject);

} // namespace host
