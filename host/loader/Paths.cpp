/*
 * Parses the file's "{x, y}" and "{{x, y}, {w, h}}" strings and builds the outlines of shape
 * layers. pathFromPoints reads each JSON curve point through readPoint, scaling its fractions by
 * the frame size. It then marks each segment as curved or straight and, for every interior corner
 * between two straight segments with a radius, works out an arc with roundCorner before it emits
 * the moveTo, lineTo and curveTo calls in point order. rectanglePath gives a plain frame outline,
 * and appendPath copies one path onto another with an offset.
 */
#include "host/loader/Paths.h"

#include <QJsonObject>

#include <cmath>
#include <numbers>
#include <vector>

namespace host::loader {

Point parsePointString(const QString &text, bool *ok)
{
    // The file writes points as "{x, y}", numbers in the platform's general notation.
    QStringView view(text);
    view = view.trimmed();
    bool good = view.startsWith(QLatin1Char('{')) && view.endsWith(QLatin1Char('}'));
    Point p;
    if (good) {
        // Drops the braces, so "{}" leaves an empty inner text with no comma and fails.
        const QStringView inner = view.mid(1, view.size() - 2);
        // Splits at the first comma, so "{1, 2, 3}" fails because "2, 3" is not a number.
        const qsizetype comma = inner.indexOf(QLatin1Char(','));
        bool okX = false;
        bool okY = false;
        if (comma >= 0) {
            p.x = inner.left(comma).trimmed().toDouble(&okX);
            p.y = inner.mid(comma + 1).trimmed().toDouble(&okY);
        }
        // NaN and infinite values count as unreadable, and any failure resets the point to (0, 0).
        good = okX && okY && std::isfinite(p.x) && std::isfinite(p.y);
        if (!good)
            p = {};
    }
    if (ok)
        *ok = good;
    return p;
}

Rect parseRectString(const QString &text, bool *ok)
{
    // The file writes rects as "{{x, y}, {width, height}}".
    QStringView view(text);
    view = view.trimmed();
    bool good = view.startsWith(QLatin1Char('{')) && view.endsWith(QLatin1Char('}'));
    Rect r;
    if (good) {
        const QStringView inner = view.mid(1, view.size() - 2).trimmed();
        // The first '}' ends the origin, and the comma is searched from there to skip the origin's
        // own comma. For "{{3, 1}, {188, 31}}" the inner text is "{3, 1}, {188, 31}", so close =
        // 5, comma = 6, the origin is "{3, 1}" and the size is " {188, 31}".
        const qsizetype close = inner.indexOf(QLatin1Char('}'));
        const qsizetype comma = close >= 0 ? inner.indexOf(QLatin1Char(','), close) : -1;
        bool okOrigin = false;
        bool okSize = false;
        if (comma >= 0) {
            const Point origin = parsePointString(inner.left(close + 1).toString(), &okOrigin);
            const Point size = parsePointString(inner.mid(comma + 1).toString(), &okSize);
            r = {origin.x, origin.y, size.x, size.y};
        }
        good = okOrigin && okSize;
        if (!good)
            r = {};
    }
    if (ok)
        *ok = good;
    return r;
}

namespace {

struct CurvePoint {
    Point point;
    Point from;
    Point to;
    bool hasFrom = false;
    bool hasTo = false;
    double radius = 0;
};

Point scaled(Point p, double w, double h)
{
    return {p.x * w, p.y * h};
}

double length(Point v)
{
    return std::hypot(v.x, v.y);
}

CurvePoint readPoint(const QJsonObject &json, const ShapeGeometry &g)
{
    CurvePoint c;
    // An absent or unreadable point parses as (0, 0) before it is scaled.
    c.point = scaled(parsePointString(json.value(QLatin1String("point")).toString()), g.width, g.height);
    c.from = scaled(parsePointString(json.value(QLatin1String("curveFrom")).toString()), g.width, g.height);
    c.to = scaled(parsePointString(json.value(QLatin1String("curveTo")).toString()), g.width, g.height);
    // Files before the explicit flags tell a straight point by its curve mode (1) alone.
    const bool straight = json.value(QLatin1String("curveMode")).toInt(1) == 1;
    const QJsonValue hasFrom = json.value(QLatin1String("hasCurveFrom"));
    const QJsonValue hasTo = json.value(QLatin1String("hasCurveTo"));
    // An explicit flag wins. Otherwise a point that is not straight has a handle only where that
    // handle differs from the point.
    c.hasFrom = hasFrom.isBool() ? hasFrom.toBool() : (!straight && !(c.from == c.point));
    c.hasTo = hasTo.isBool() ? hasTo.toBool() : (!straight && !(c.to == c.point));
    const double r = json.value(QLatin1String("cornerRadius")).toDouble(0);
    // A NaN, zero or negative radius becomes 0, which makes pathFromPoints use the geometry's
    // fallback radius.
    c.radius = std::isfinite(r) && r > 0 ? r : 0;
    return c;
}

struct Corner {
    bool rounded = false;
    Point in;       // where the incoming segment stops
    Point out;      // where the outgoing segment starts
    Point control1;
    Point control2;
};

// Rounds the corner at b between the straight segments a-b and b-c with radius r.
Corner roundCorner(Point a, Point b, Point c, double r)
{
    Corner corner;
    const Point u{a.x - b.x, a.y - b.y};
    const Point v{c.x - b.x, c.y - b.y};
    const double lu = length(u);
    const double lv = length(v);
    if (r <= 0 || lu <= 0 || lv <= 0)
        return corner;
    // The clamp keeps acos in its domain when rounding pushes the cosine past ±1.
    const double cosTheta = std::clamp((u.x * v.x + u.y * v.y) / (lu * lv), -1.0, 1.0);
    const double theta = std::acos(cosTheta); // the inner angle at b
    if (theta < 1e-6 || theta > std::numbers::pi - 1e-6)
        return corner; // a spike or a straight run has no corner to round
    const double halfTan = std::tan(theta / 2);
    // t is the distance from b to each tangent point, r / tan(theta/2). For a right angle with r =
    // 10, t = 10. If the shorter segment is 12 long, t is capped at 6 and r shrinks to 6.
    double t = r / halfTan;
    // Half of the shorter segment, so the two corners sharing one segment cannot overlap.
    const double room = std::min(lu, lv) / 2;
    if (t > room) {
        t = room;
        r = t * halfTan;
    }
    const Point uh{u.x / lu, u.y / lu};
    const Point vh{v.x / lv, v.y / lv};
    // A circular arc of sweep phi drawn as one cubic: handles of 4/3 tan(phi/4) r.
    const double phi = std::numbers::pi - theta;
    // For a right angle phi = pi/2, so handle = 4/3 · tan(pi/8) · r ≈ 0.552 r.
    const double handle = 4.0 / 3.0 * std::tan(phi / 4) * r;
    corner.rounded = true;
    corner.in = {b.x + uh.x * t, b.y + uh.y * t};
    corner.out = {b.x + vh.x * t, b.y + vh.y * t};
    // Each control point lies on its segment, pulled back from the tangent point toward b.
    corner.control1 = {corner.in.x - uh.x * handle, corner.in.y - uh.y * handle};
    corner.control2 = {corner.out.x - vh.x * handle, corner.out.y - vh.y * handle};
    return corner;
}

} // namespace

BezierPath pathFromPoints(const QJsonArray &points, const ShapeGeometry &geometry)
{
    BezierPath path;
    std::vector<CurvePoint> pts;
    pts.reserve(static_cast<size_t>(points.size()));
    // Entries that are not objects are skipped, so n counts only readable points.
    for (const QJsonValue &value : points) {
        if (value.isObject())
            pts.push_back(readPoint(value.toObject(), geometry));
    }
    const size_t n = pts.size();
    if (n == 0)
        return path;
    if (n == 1) {
        path.moveTo(pts[0].point);
        return path;
    }
    const bool closed = geometry.closed;
    const size_t segments = closed ? n : n - 1;
    // Segment i runs from point i to point i+1 (wrapping to 0 when closed). It is curved when
    // either end has a handle facing it.
    const auto isCurve = [&](size_t i) { return pts[i].hasFrom || pts[(i + 1) % n].hasTo; };

    std::vector<Corner> corners(n);
    if (geometry.radiusBehaviour != -1) {
        for (size_t k = 0; k < n; ++k) {
            // The two ends of an open path have no corner to round.
            const bool interior = closed || (k > 0 && k + 1 < n);
            if (!interior)
                continue;
            const size_t prev = (k + n - 1) % n;
            const double r = pts[k].radius > 0 ? pts[k].radius : geometry.fallbackRadius;
            // Rounding needs both segments at the corner to be straight.
            if (r > 0 && !isCurve(prev) && !isCurve(k))
                corners[k] = roundCorner(pts[prev].point, pts[k].point, pts[(k + 1) % n].point, r);
        }
    }

    // On a closed path with a rounded first point, drawing starts at the arc's end, and the last
    // segment finishes that arc.
    path.moveTo(corners[0].rounded ? corners[0].out : pts[0].point);
    for (size_t i = 0; i < segments; ++i) {
        const size_t j = (i + 1) % n;
        if (isCurve(i)) {
            // The start's outgoing handle and the end's incoming handle are the two control
            // points.
            path.curveTo(pts[j].point, pts[i].from, pts[j].to);
        } else if (corners[j].rounded) {
            path.lineTo(corners[j].in);
            path.curveTo(corners[j].out, corners[j].control1, corners[j].control2);
        } else {
            path.lineTo(pts[j].point);
        }
    }
    if (closed)
        path.close();
    return path;
}

BezierPath rectanglePath(double width, double height)
{
    BezierPath path;
    path.moveTo({0, 0});
    path.lineTo({width, 0});
    path.lineTo({width, height});
    path.lineTo({0, height});
    path.close();
    return path;
}

void appendPath(BezierPath &target, const BezierPath &path, double dx, double dy)
{
    for (PathElement element : path.elements) {
        // The number of stored points that the element uses: 3 for a curve, 0 for a close, 1
        // otherwise.
        const int used = element.kind == PathElement::Kind::Curve ? 3 : (element.kind == PathElement::Kind::Close ? 0 : 1);
        for (int i = 0; i < used; ++i) {
            element.points[i].x += dx;
            element.points[i].y += dy;
        }
        target.elements.push_back(element);
    }
}

} // namespace host::loader
