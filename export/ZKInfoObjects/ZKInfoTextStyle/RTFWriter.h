#pragma once
// Writes styled text as a Rich Text Format document: a font table and a colour table in order of
// first use, then the text with each run's font, size, colour, letter spacing, underline and
// strikethrough, and paragraphs with their alignment. Text beyond ASCII is written as Unicode
// escapes (UTF-16 code units, so characters outside the basic plane become surrogate pairs).
// The output depends on the text and its attributes only: equal texts give equal bytes.
#include <QByteArray>

#include "host/Value.h"

namespace zk {

class RTFWriter {
public:
    static QByteArray write(const host::AttributedString &text);
};

} // namespace zk
