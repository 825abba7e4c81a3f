#pragma once
// Values the host derives from others: a text style's tree (kept as its "treeAsDictionary")
// and an image's hash.
#include "host/Value.h"

namespace host {

// attributes: a text style's "attributes" table (platform keys: "NSColor", "NSFont",
// "NSParagraphStyle", "NSKern", ...). The tree keeps every entry; the three object entries become
// nested tables: "NSColor" -> {"color": "rgba(r,g,b,a)"}, "NSFont" -> {"attributes":
// {"NSFontNameAttribute", "NSFontSizeAttribute"}, "familyName"}, "NSParagraphStyle" -> {"style":
// {"alignment", "maximumLineHeight", "minimumLineHeight", "lineSpacing", "paragraphSpacing"}}.
Dictionary textStyleTree(const Dictionary &attributes);

// The stable integer of MSImageData's "hash": equal bytes give equal numbers.
qint64 imageDataHash(const QByteArray &bytes);

} // namespace host
