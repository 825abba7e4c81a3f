#pragma once
// Finds the installed face that best stands in for a font a document names. Documents name fonts
// by PostScript name ("Arial-BoldMT", "OpenSans-SemiBold") and sometimes by family; the faces
// installed here are found by their family and style names. In order: an installed face whose
// family and style spell the PostScript name; the named family; the family the PostScript name
// starts with; a metric-compatible or look-alike family for the host platform's system fonts
// (Helvetica and Arial -> Liberation Sans, Times -> Liberation Serif, Courier -> Liberation Mono,
// ...); finally a plain sans-serif face. Weight and slant come from the face found or from the
// PostScript name's style part.
#include <QFont>
#include <QString>

namespace host {

struct FontChoice {
    QString family;     // an installed family
    int weight = 400;   // CSS-like weight, 100-900
    bool italic = false;
    bool exact = false; // the document's own face was found
};

// Thread-safe; answers are kept until the installed fonts change.
FontChoice matchFont(const QString &postscriptName, const QString &familyName = {});

// A font's line metrics as the host's text system sets lines: from the font's horizontal header
// (ascender, descender, line gap, the gap below the line's text), in points at the font's size. Fonts without one fall back to
// the metrics Qt reports. When the font stands in for a face that is not installed and whose
// lines are known to be set differently (Helvetica's are 1.2 ems), the named face's are used, so
// text keeps its place and line spacing; a stand-in not made to the named face's measure gives an
// estimate, its ascender and gap together above the baseline.
struct LineMetrics {
    double ascent = 0;
    double descent = 0;
    double gap = 0;
};
LineMetrics lineMetricsFor(const QFont &font, const QString &postscriptName = {});

// The font for drawing: the face chosen above at the size (points; 12 when not positive).
QFont fontFor(const QString &postscriptName, const QString &familyName, double size);

} // namespace host
