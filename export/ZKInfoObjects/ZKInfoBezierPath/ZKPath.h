#pragma once
// The export's outline path: move, line, curve and close elements with a winding rule, made from
// the host's outline value. It can be moved and written in a deterministic archived form, which
// the package stores and from which the outline's comparison hash is digested.
#include <QByteArray>

#include <optional>
#include <string>
#include <vector>

#include "host/Value.h"

namespace zk {

class ZKPath {
public:
    enum class ElementType : unsigned char { MoveToPoint, AddLineToPoint, AddCurveToPoint, CloseSubpath };
    struct Element {
        ElementType type = ElementType::MoveToPoint;
        // Move and line: points[0]. Curve: first control point, second control point, end point.
        host::Point points[3] = {};
        bool operator==(const Element &) const;
    };

    // The elements, made one at a time from the compact storage: a path keeps only the points its
    // elements use and one byte for each element's type, since every layer of a document keeps
    // its outline for as long as the export runs.
    class Elements {
    public:
        class Iterator {
        public:
            Element operator*() const;
            Iterator &operator++();
            bool operator==(const Iterator &other) const { return m_index == other.m_index; }
            bool operator!=(const Iterator &other) const { return m_index != other.m_index; }

        private:
            friend class Elements;
            Iterator(const ZKPath *path, size_t index, size_t point)
                : m_path(path)
                , m_index(index)
                , m_point(point)
            {
            }
            const ZKPath *m_path;
            size_t m_index;
            size_t m_point; // the first point of the element at m_index
        };
        Iterator begin() const { return {m_path, 0, 0}; }
        Iterator end() const { return {m_path, size(), m_path->m_points.size()}; }
        size_t size() const { return m_path->m_types.size(); }
        bool empty() const { return m_path->m_types.empty(); }
        Element back() const;

    private:
        friend class ZKPath;
        explicit Elements(const ZKPath *path)
            : m_path(path)
        {
        }
        const ZKPath *m_path;
    };

    ZKPath() = default;
    explicit ZKPath(const host::BezierPath &path);
    // The path held by a host value; nothing when the value is not a path.
    static std::optional<ZKPath> fromHostValue(const host::Value &value);

    void moveTo(host::Point p);
    void lineTo(host::Point p);
    void curveTo(host::Point control1, host::Point control2, host::Point end);
    void closePath();

    Elements elements() const { return Elements(this); }
    bool isEmpty() const { return m_types.empty(); }
    int windingRule() const { return m_windingRule; } // host::BezierPath::NonZero or EvenOdd
    void setWindingRule(int rule) { m_windingRule = rule; }

    // A copy moved by (dx, dy).
    ZKPath translated(double dx, double dy) const;

    // The archived form: a small SVG document with the path's data and fill rule, numbers in the
    // shortest form that reads back exactly. Equal paths give equal bytes on every machine.
    QByteArray archivedData() const;

    bool operator==(const ZKPath &) const = default;

private:
    static size_t pointCount(ElementType type);

    // One character per element (its type); short paths keep them in the string itself.
    std::string m_types;
    std::vector<host::Point> m_points;
    int m_windingRule = host::BezierPath::NonZero;
};

} // namespace zk
