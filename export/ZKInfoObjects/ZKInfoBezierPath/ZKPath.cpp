/*
 * Stores an outline path compactly and writes it out as SVG. Each element takes one type byte in
 * m_types, and m_points holds only the points the elements use. A path is filled either from a
 * host BezierPath or by calling moveTo, lineTo, curveTo and closePath in order. Elements and its
 * iterator read the elements back by walking both arrays in step, adding pointCount of each type
 * to a running point offset. translated shifts every stored point of a copy. archivedData writes
 * the elements as SVG path data inside a one-path SVG document, with the winding rule as its
 * fill-rule.
 */
#include "export/ZKInfoObjects/ZKInfoBezierPath/ZKPath.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace zk {

namespace {
// std::to_chars without a precision gives the shortest text that reads back to the same double, so
// 2.0 becomes "2", 0.1 becomes "0.1" and 1e20 becomes "1e+20". A 64-byte buffer is more than any
// double needs in this form.
void appendNumber(QByteArray &out, double value)
{
    if (!std::isfinite(value))
        value = 0; // SVG has no spelling for these; a broken coordinate draws at the origin
    // -0.0 compares equal to 0, so this test catches it, and assigning the literal drops the sign
    // bit.
    if (value == 0)
        value = 0; // no "-0"
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr - buffer);
}

// Separates x and y with one space, so (1.5, -2) becomes "1.5 -2".
void appendPoint(QByteArray &out, host::Point p)
{
    appendNumber(out, p.x);
    out.append(' ');
    appendNumber(out, p.y);
}
} // namespace

// Compares all three point slots whatever the type. Elements built by the iterator or by back()
// leave their unused slots at the zero default, so equal paths give equal elements.
bool ZKPath::Element::operator==(const Element &other) const
{
    return type == other.type && std::equal(std::begin(points), std::end(points), std::begin(other.points));
}

// The first pass counts the points so that m_points is allocated once. The counts must agree with
// pointCount: move, curve and close give 1 + 3 + 0 = 4 points and 3 type bytes.
ZKPath::ZKPath(const host::BezierPath &path)
    : m_windingRule(path.windingRule)
{
    m_types.reserve(path.elements.size());
    size_t points = 0;
    for (const host::PathElement &e : path.elements)
        points += e.kind == host::PathElement::Kind::Curve ? 3 : (e.kind == host::PathElement::Kind::Close ? 0 : 1);
    m_points.reserve(points);
    for (const host::PathElement &e : path.elements) {
        switch (e.kind) {
        case host::PathElement::Kind::Move: moveTo(e.points[0]); break;
        case host::PathElement::Kind::Line: lineTo(e.points[0]); break;
        case host::PathElement::Kind::Curve: curveTo(e.points[0], e.points[1], e.points[2]); break;
        case host::PathElement::Kind::Close: closePath(); break;
        }
    }
}

// This is the one rule that the iterator and back() use to find an element's points, so it must
// match what the append methods push.
size_t ZKPath::pointCount(ElementType type)
{
    return type == ElementType::AddCurveToPoint ? 3 : (type == ElementType::CloseSubpath ? 0 : 1);
}

// Copies pointCount points starting at m_point. For a path M, L, C, Z, the curve at index 2 has
// m_point 2 and reads points 2 to 4.
ZKPath::Element ZKPath::Elements::Iterator::operator*() const
{
    Element e;
    e.type = static_cast<ElementType>(m_path->m_types[m_index]);
    const size_t used = pointCount(e.type);
    for (size_t i = 0; i < used; ++i)
        e.points[i] = m_path->m_points[m_point + i];
    return e;
}

ZKPath::Elements::Iterator &ZKPath::Elements::Iterator::operator++()
{
    // The point offset is advanced before the index, because pointCount needs the type of the
    // element being left.
    m_point += pointCount(static_cast<ElementType>(m_path->m_types[m_index]));
    ++m_index;
    return *this;
}

// The last element's points are always the last pointCount entries, so no walk is needed. The path
// must not be empty. A trailing close uses 0 points and reads nothing.
ZKPath::Element ZKPath::Elements::back() const
{
    Element e;
    e.type = static_cast<ElementType>(m_path->m_types.back());
    const size_t used = pointCount(e.type);
    const size_t first = m_path->m_points.size() - used;
    for (size_t i = 0; i < used; ++i)
        e.points[i] = m_path->m_points[first + i];
    return e;
}

std::optional<ZKPath> ZKPath::fromHostValue(const host::Value &value)
{
    if (value.kind() != host::Value::Kind::PathValue)
        return std::nullopt;
    return ZKPath(value.toPath());
}

void ZKPath::moveTo(host::Point p)
{
    m_types.push_back(static_cast<char>(ElementType::MoveToPoint));
    m_points.push_back(p);
}

void ZKPath::lineTo(host::Point p)
{
    m_types.push_back(static_cast<char>(ElementType::AddLineToPoint));
    m_points.push_back(p);
}

void ZKPath::curveTo(host::Point control1, host::Point control2, host::Point end)
{
    m_types.push_back(static_cast<char>(ElementType::AddCurveToPoint));
    m_points.push_back(control1);
    m_points.push_back(control2);
    m_points.push_back(end);
}

// A close adds only a type byte. Nothing is pushed to m_points.
void ZKPath::closePath()
{
    m_types.push_back(static_cast<char>(ElementType::CloseSubpath));
}

// Shifts curve control points along with end points. Close elements have no points, so they are
// unaffected.
ZKPath ZKPath::translated(double dx, double dy) const
{
    ZKPath copy = *this;
    for (host::Point &p : copy.m_points) {
        p.x += dx;
        p.y += dy;
    }
    return copy;
}

// Commands are joined without separators. Move (0,0), line (10,0), close gives d="M0 0L10 0Z" with
// fill-rule="nonzero".
QByteArray ZKPath::archivedData() const
{
    QByteArray d;
    for (const Element e : elements()) {
        switch (e.type) {
        case ElementType::MoveToPoint:
            d.append('M');
            appendPoint(d, e.points[0]);
            break;
        case ElementType::AddLineToPoint:
            d.append('L');
            appendPoint(d, e.points[0]);
            break;
        case ElementType::AddCurveToPoint:
            d.append('C');
            appendPoint(d, e.points[0]);
            d.append(' ');
            appendPoint(d, e.points[1]);
            d.append(' ');
            appendPoint(d, e.points[2]);
            break;
        case ElementType::CloseSubpath:
            d.append('Z');
            break;
        }
    }
    QByteArray out("<svg xmlns=\"http://www.w3.org/2000/svg\"><path fill-rule=\"");
    // Any rule value other than EvenOdd, including an unknown int, is written as nonzero.
    out.append(m_windingRule == host::BezierPath::EvenOdd ? "evenodd" : "nonzero");
    out.append("\" d=\"");
    out.append(d);
    out.append("\"/></svg>");
    return out;
}

} // namespace zk
