/*
 * Converts an outline's elements, in order, into a QPainterPath. The outline's even-odd winding
 * rule becomes Qt's odd-even fill, and an open last subpath is closed.
 */
#include "export/AppKitHelpers/NSBezierPathCGPath.h"

namespace zk {

namespace {
QPointF toPoint(const host::Point &p)
{
    return {p.x, p.y};
}
} // namespace

std::optional<QPainterPath> CGPath(const ZKPath &path)
{
    if (path.isEmpty())
        return std::nullopt;
    QPainterPath result;
    // Only the even-odd winding rule maps to odd-even fill; any other rule becomes nonzero
    // winding.
    result.setFillRule(path.windingRule() == host::BezierPath::EvenOdd ? Qt::OddEvenFill : Qt::WindingFill);
    for (const ZKPath::Element &element : path.elements()) {
        switch (element.type) {
        case ZKPath::ElementType::MoveToPoint:
            result.moveTo(toPoint(element.points[0]));
            break;
        case ZKPath::ElementType::AddLineToPoint:
            result.lineTo(toPoint(element.points[0]));
            break;
        case ZKPath::ElementType::AddCurveToPoint:
            result.cubicTo(toPoint(element.points[0]), toPoint(element.points[1]), toPoint(element.points[2]));
            break;
        case ZKPath::ElementType::CloseSubpath:
            result.closeSubpath();
            break;
        }
    }
    // Only the last element is checked. A path that ends in a close gets no second close, and open
    // subpaths earlier in the path stay open.
    if (path.elements().back().type != ZKPath::ElementType::CloseSubpath)
        result.closeSubpath();
    return result;
}

} // namespace zk
