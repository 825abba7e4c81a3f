/*
 * Builds position-and-size records either from a layer's "frame"."rect" or from a plain rectangle.
 * reloadWithSlice can later move a layer's record onto the area the host's export-request class
 * reports for that layer. The layer is held weakly, so reloadWithSlice reads nothing from it once
 * the layer is gone. The dictionary and the debug text carry all four numbers.
 */
#include "export/ZKInfoObjects/ZKInfoFrame/ZKInfoFrame.h"

#include "export/ZKCompare/ZKHashText.h"
#include "export/ZKValidator/ZKValidator.h"
#include "host/ExportRequest.h"

namespace zk {

// Turned into a QString once by requestClassName, which then hands the same reference to every
// frame.
const char kMSExportRequestClassType[] = "MSExportRequest";

namespace {
// The rectangle of an object's "<key>"."rect"; zeros when a read gives nothing.
host::Rect rectOf(const host::Value &object, const QString &key)
{
    const host::Value holder = ZKValidator::getValueIfObj(object, key);
    if (holder.isNone())
        return {};
    return ZKValidator::getValueIfObj(holder, QStringLiteral("rect")).toRect();
}

const QString &requestClassName()
{
    static const QString name = QString::fromLatin1(kMSExportRequestClassType);
    return name;
}

// A message to a class of the host: the class answers through its class object.
host::Value sendToClass(const QString &className, const QString &selector, const host::List &args)
{
    // Gives no value, rather than failing, when the host has no class of that name or the class
    // does not answer the selector.
    const host::ObjectPtr receiver = host::classNamed(className);
    if (!receiver || !receiver->respondsTo(selector))
        return {};
    return receiver->send(selector, args);
}
} // namespace

std::shared_ptr<ZKInfoFrame> ZKInfoFrame::initWithLayer(const host::ObjectPtr &layer)
{
    auto frame = std::make_shared<ZKInfoFrame>(Made{});
    frame->m_layer = layer;
    const host::Rect rect = rectOf(layer, QStringLiteral("frame"));
    frame->m_x = rect.x;
    frame->m_y = rect.y;
    frame->m_width = rect.width;
    frame->m_height = rect.height;
    // Checked once, when the record is made; tClass answers from this flag instead of asking the
    // host again.
    frame->m_hasRequestClass = host::ClassRegistry::isKnown(requestClassName());
    return frame;
}

std::shared_ptr<ZKInfoFrame> ZKInfoFrame::initWithRect(const host::Rect &rect)
{
    auto frame = std::make_shared<ZKInfoFrame>(Made{});
    frame->m_x = rect.x;
    frame->m_y = rect.y;
    frame->m_width = rect.width;
    frame->m_height = rect.height;
    return frame;
}

const QString &ZKInfoFrame::tClass() const
{
    static const QString none;
    return m_hasRequestClass ? requestClassName() : none;
}

void ZKInfoFrame::reloadWithSlice()
{
    const host::ObjectPtr owner = m_layer.lock();
    const host::Rect f = rectOf(owner, QStringLiteral("frame"));
    const host::Rect a = rectOf(owner, QStringLiteral("absoluteRect"));

    host::Value request;
    if (owner) {
        // Only the last request in the host's answer is used, and only when the answer is a
        // non-empty list.
        const host::Value requests =
            sendToClass(tClass(), QStringLiteral("exportRequestsFromExportableLayer:"), {host::Value(owner)});
        if (!requests.toList().empty())
            request = requests.toList().back();
    }
    // The request's scale is set to 1 before its "rect" is read, and only when the request has a
    // "scale" entry.
    if (ZKValidator::isObj(request, QStringLiteral("scale")))
        host::send(request, QStringLiteral("setScale:"), {1.0});
    const host::Rect s = request.isNone() ? host::Rect() : ZKValidator::getValueIfObj(request, QStringLiteral("rect")).toRect();

    // Example: frame x 100, absolute x 300 and rendered x 290 give x = 100 − (300 − 290) = 90, so
    // the origin moves 10 units left, as the rendered area does. With no layer or no request, s is
    // all zeros: x becomes frame minus absolute, and width and height become 0.
    m_x = f.x - (a.x - s.x);
    m_y = f.y - (a.y - s.y);
    m_width = s.width;
    m_height = s.height;
}

QString ZKInfoFrame::hashForComparison() const
{
    return ZKHashText().number(m_width).number(m_height).md5();
}

QJsonObject ZKInfoFrame::dictionary() const
{
    return QJsonObject{{QStringLiteral("x"), m_x},
                       {QStringLiteral("y"), m_y},
                       {QStringLiteral("width"), m_width},
                       {QStringLiteral("height"), m_height}};
}

QString ZKInfoFrame::sFrame() const
{
    return QStringLiteral(" frame >> x: %1 y: %2 width: %3 height: %4")
        .arg(ZKHashText::printNumber(m_x), ZKHashText::printNumber(m_y), ZKHashText::printNumber(m_width),
             ZKHashText::printNumber(m_height));
}

} // namespace zk
