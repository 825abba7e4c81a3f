#pragma once
// An outline as a drawing path: the export's outline elements copied in order into a path that
// Qt's painter draws.
#include <QPainterPath>

#include <optional>

#include "export/ZKInfoObjects/ZKInfoBezierPath/ZKPath.h"

namespace zk {

// The drawing path of an outline, or nothing for an outline without elements. Move, line, curve
// (two control points and an end point) and close elements are copied in order; an outline whose
// last element is not a close is closed at the end. The fill rule follows the outline's winding
// rule (a painter path would otherwise fill even-odd).
std::optional<QPainterPath> CGPath(const ZKPath &path);

} // namespace zk
