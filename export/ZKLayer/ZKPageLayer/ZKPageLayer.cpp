#include "export/ZKLayer/ZKPageLayer/ZKPageLayer.h"

#include "export/ZKValidator/ZKValidator.h"

namespace zk {

std::shared_ptr<ZKInfoFrame> ZKPageLayer::frame() const
{
    const host::Value bounds = ZKValidator::getValueIfObj(page(), QStringLiteral("contentBounds"));
    // The bounds come as a rectangle object answering "rect", or as a plain rectangle.
    host::Rect rect;
    if (bounds.kind() == host::Value::Kind::RectValue)
        rect = bounds.toRect();
    else if (!bounds.isNone())
        rect = ZKValidator::getValueIfObj(bounds, QStringLiteral("rect")).toRect();
    return ZKInfoFrame::initWithRect(rect);
}

} // namespace zk
