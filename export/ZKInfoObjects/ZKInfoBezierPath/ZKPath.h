#pragma once
// The export's outline path: move, line, curve and close elements with a winding rule, made from
// the host's outline value. It can be moved and written in a deterministic archived form, which
// the package stores and from which the outline's comparison hash is digested.
#include <QByteArray>

#include <optional>
#include <vector>

#include "host/Value.h"

namespace zk {

class ZKPath {
public:
    enum class ElementType { MoveToPoint, AddLineToPoint, AddCurveToPoint, CloseSubpath };
    struct Element {
        ElementType type = ElementType::MoveToPoint;
        // Move and line: points[0]. Curve: first control point, second control point, end point.
        host::Point points[3] = {};
        bool operator==(const Element &) const;
    };

    ZKPath() = default;
    explicit ZKPath(const host::BezierPath &path);
    // The path held by a host value; nothing when the value is not a path.
    static std::optional<ZKPath> fromHostValue(const host::Value &value);

    void moveTo(host::Point p);
    void lineTo(host::Point p);
    void curveTo(host::Point control1, host::Point control2, host::Point end);
    void closePath();

    const std::vector<Element> &elements() const { return m_elements; }
    bool isEmpty() const { return m_elements.empty(); }
    int windingRule() const { return m_windingRule; } // host::BezierPath::NonZero or EvenOdd
    void setWindingRule(int rule) { m_windingRule = rule; }

    // A copy moved by (dx, dy).
    ZKPath translated(double dx, double dy) const;

    // The archived form: a small SVG document with the path's data and fill rule, numbers in the
    // shortest form that reads back exactly. Equal paths give equal bytes on every machine.
    QByteArray archivedData() const;

    bool operator==(const ZKPath &) const = default;

private:
    std::vector<Element> m_elements;
    int m_windingRule = host::BezierPath::NonZero;
};

} // namespace zk
