/*
 * Builds a layer's outline record. It keeps the optional ZKPath and a weak link to the owner that
 * supplies the frame origin. The element records are generated from the path each time points() or
 * dictionary() is called. hashForComparison() translates the path by minus that origin, archives
 * it and digests the archive. Equal outlines placed at different origins therefore give one hash.
 */
#include "export/ZKInfoObjects/ZKInfoBezierPath/ZKInfoBezierPath.h"

#include "export/MD5/MD5.h"
#include "export/ZKCompare/ZKRecordSupport.h"

namespace zk {

namespace {
QJsonObject pointObject(host::Point p)
{
    return QJsonObject{{QStringLiteral("x"), p.x}, {QStringLiteral("y"), p.y}};
}
} // namespace

std::shared_ptr<ZKInfoBezierPath> ZKInfoBezierPath::initWithBezierPath(std::optional<ZKPath> bezierPath,
                                                                       std::weak_ptr<const RequestOriginProtocol> delegate)
{
    auto record = std::make_shared<ZKInfoBezierPath>(Made{});
    record->m_bezierPath = std::move(bezierPath);
    // The owner is held weakly, so the record does not keep its layer alive. Once the owner is
    // gone, the hash uses a default-constructed origin.
    record->m_delegate = std::move(delegate);
    return record;
}

QJsonArray ZKInfoBezierPath::CGPathFillPoints() const
{
    // Made when asked rather than kept: the element records are many times the size of the path.
    QJsonArray points;
    if (!m_bezierPath)
        return points;
    // Whether the subpath before the current element was closed; the first move counts as closed.
    bool didClosePath = true;
    for (const ZKPath::Element &e : m_bezierPath->elements()) {
        QJsonObject record;
        switch (e.type) {
        case ZKPath::ElementType::MoveToPoint:
            record = {{QStringLiteral("type"), QStringLiteral("CGPathMoveToPoint")},
                      {QStringLiteral("points"), QJsonArray{pointObject(e.points[0])}},
                      {QStringLiteral("didClosePath"), didClosePath}};
            break;
        case ZKPath::ElementType::AddLineToPoint:
            // A line or curve opens the subpath, so the next move reports it as unclosed.
            didClosePath = false;
            record = {{QStringLiteral("type"), QStringLiteral("CGPathAddLineToPoint")},
                      {QStringLiteral("points"), QJsonArray{pointObject(e.points[0])}},
                      {QStringLiteral("didClosePath"), false}};
            break;
        case ZKPath::ElementType::AddCurveToPoint:
            didClosePath = false;
            record = {{QStringLiteral("type"), QStringLiteral("CGPathAddCurveToPoint")},
                      {QStringLiteral("points"),
                       QJsonArray{pointObject(e.points[0]), pointObject(e.points[1]), pointObject(e.points[2])}},
                      {QStringLiteral("didClosePath"), false}};
            break;
        case ZKPath::ElementType::CloseSubpath:
            didClosePath = true;
            // A close record carries only its type, with no points and no didClosePath key.
            record = {{QStringLiteral("type"), QStringLiteral("CGPathCloseSubpath")}};
            break;
        }
        points.append(record);
    }
    return points;
}

QString ZKInfoBezierPath::hashForComparison() const
{
    host::Point origin;
    // The owner is locked only for reading the origin.
    if (const auto owner = m_delegate.lock())
        origin = owner->requestOriginOfLayer();
    // A missing path is hashed as an empty ZKPath, so every pathless record gets the same hash.
    // Example: origin (10,20) moves point (15,25) to (5,5), the same as the outline drawn at
    // (0,0).
    const ZKPath moved = m_bezierPath.value_or(ZKPath()).translated(-origin.x, -origin.y);
    // The archived bytes are turned into base64 lines and then MD5-digested, giving a text key
    // that can be compared across records.
    return MD5(base64Lines(moved.archivedData()));
}

QJsonObject ZKInfoBezierPath::dictionary() const
{
    return QJsonObject{{QStringLiteral("data"), CGPathFillPoints()}};
}

} // namespace zk
