/*
 * Ties widgets to "NSWindow" objects through a process-wide table. makeWindowObject gives each
 * widget the next number and stores a QPointer under it, and the object carries only that number.
 * widgetOf looks the number up again, and since QPointer clears itself when its widget is
 * destroyed, a closed window yields nullptr. DocumentWindow registers itself while it is
 * constructed, lists the page names, and attaches its window object to the document.
 */
#include "host/DocumentWindow.h"

#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QVBoxLayout>

#include <map>
#include <mutex>

namespace host {

namespace {
std::mutex g_windowsMutex;
// Entries are not removed here; a destroyed widget leaves a null QPointer under its number.
std::map<qint64, QPointer<QWidget>> g_windows;
// Numbers start at 1 and only increase, so no number is handed out twice.
qint64 g_nextNumber = 1;

const QString kWindowNumber = QStringLiteral("windowNumber");
} // namespace

ObjectPtr makeWindowObject(QWidget *widget)
{
    std::lock_guard lock(g_windowsMutex);
    // Taking and incrementing under the lock keeps two windows from getting the same number.
    const qint64 number = g_nextNumber++;
    g_windows[number] = widget;
    ObjectPtr window = Object::create(QStringLiteral("NSWindow"));
    window->setValue(kWindowNumber, number);
    return window;
}

QWidget *widgetOf(const Value &window)
{
    const ObjectPtr object = window.toObject();
    if (!object || !object->isKindOfClass(QStringLiteral("NSWindow")))
        return nullptr;
    std::lock_guard lock(g_windowsMutex);
    // A number not in the table, such as one from an object made elsewhere, gives nullptr.
    const auto it = g_windows.find(object->valueForKey(kWindowNumber).toInt());
    return it == g_windows.end() ? nullptr : it->second.data();
}

void attachWindow(const ObjectPtr &document, const ObjectPtr &windowObject)
{
    document->setValue(QStringLiteral("documentWindow"), windowObject);
    document->setValue(QStringLiteral("window"), windowObject);
}

DocumentWindow::DocumentWindow(const ObjectPtr &document, const QString &title, QWidget *parent)
    : QWidget(parent)
    , m_windowObject(makeWindowObject(this))
{
    setWindowTitle(title);
    resize(720, 480);
    auto *layout = new QVBoxLayout(this);
    auto *heading = new QLabel(title, this);
    QFont font = heading->font();
    font.setPointSizeF(font.pointSizeF() * 1.4);
    font.setBold(true);
    heading->setFont(font);
    layout->addWidget(heading);
    auto *pages = new QListWidget(this);
    pages->setObjectName(QStringLiteral("pages"));
    // A null document, or one without "documentData", gives an empty page list.
    const ObjectPtr documentData = document ? document->valueForKey(QStringLiteral("documentData")).toObject() : ObjectPtr();
    for (const Value &page : documentData ? documentData->valueForKey(QStringLiteral("pages")).toList() : List()) {
        // List entries that are not objects are skipped.
        if (const ObjectPtr object = page.toObject())
            pages->addItem(object->valueForKey(QStringLiteral("name")).toString());
    }
    layout->addWidget(pages);
    if (document)
        attachWindow(document, m_windowObject);
}

DocumentWindow::~DocumentWindow() = default;

} // namespace host
