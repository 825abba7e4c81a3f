#pragma once
// Outline paths of shape layers, made from the file's curve points.
#include <QJsonArray>
#include <QString>

#include "host/Value.h"

namespace host::loader {

// "{0.5, 1}" -> (0.5, 1); anything unreadable gives (0, 0) and ok = false.
Point parsePointString(const QString &text, bool *ok = nullptr);

// "{{3, 1}, {188, 31}}" -> origin (3, 1), size 188 x 31; anything unreadable gives an empty rect
// and ok = false.
Rect parseRectString(const QString &text, bool *ok = nullptr);

struct ShapeGeometry {
    double width = 0;
    double height = 0;
    bool closed = true;
    // Corner radius used where a point has none of its own (a rectangle's "fixedRadius").
    double fallbackRadius = 0;
    // The file's "pointRadiusBehaviour"; -1 switches corner rounding off.
    int radiusBehaviour = 1;
};

// The outline in the layer's own coordinates: points are fractions of the frame, so they are
// scaled by its size. A segment is a curve when either end has a control point of its own; a
// corner between two straight segments with a radius becomes a circular arc (as a cubic curve),
// its radius shrunk to what the two segments can hold.
BezierPath pathFromPoints(const QJsonArray &points, const ShapeGeometry &geometry);

// The frame's rectangle in the layer's own coordinates, the outline of layers that are not shapes.
BezierPath rectanglePath(double width, double height);

// Appends path, moved by (dx, dy), to target.
void appendPath(BezierPath &target, const BezierPath &path, double dx, double dy);

} // namespace host::loader
