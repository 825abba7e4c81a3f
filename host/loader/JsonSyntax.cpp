#include "host/loader/Reader.h"

#include <QByteArray>

#include <array>

namespace host::loader {

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isHexDigit(char c)
{
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool isContinuation(uchar c)
{
    return (c & 0xC0) == 0x80;
}

void skipSpace(const char *&p, const char *end)
{
    while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r'))
        ++p;
}

// One UTF-8 character of two to four bytes, as Unicode defines the well-formed sequences: no
// overlong forms, no surrogates, nothing past U+10FFFF (Qt's parser refuses each of those).
bool skipUtf8(const char *&p, const char *end)
{
    const auto lead = static_cast<uchar>(*p);
    int length = 0;
    uchar low = 0x80;
    uchar high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return false;
    }
    if (end - p < length)
        return false;
    const auto second = static_cast<uchar>(p[1]);
    if (second < low || second > high)
        return false;
    for (int i = 2; i < length; ++i) {
        if (!isContinuation(static_cast<uchar>(p[i])))
            return false;
    }
    p += length;
    return true;
}

// A string from its opening quote to just past its closing one. Control characters are taken as
// Qt's parser takes them; escapes are JSON's own only (Qt's parser also reads "\x" as "x").
bool skipString(const char *&p, const char *end)
{
    for (++p; p < end;) {
        const char c = *p;
        if (c == '"') {
            ++p;
            return true;
        }
        if (c == '\\') {
            if (end - p < 2)
                return false;
            const char escaped = p[1];
            if (escaped == 'u') {
                if (end - p < 6 || !isHexDigit(p[2]) || !isHexDigit(p[3]) || !isHexDigit(p[4]) || !isHexDigit(p[5]))
                    return false;
                p += 6;
            } else if (escaped == '"' || escaped == '\\' || escaped == '/' || escaped == 'b' || escaped == 'f'
                       || escaped == 'n' || escaped == 'r' || escaped == 't') {
                p += 2;
            } else {
                return false;
            }
        } else if (static_cast<uchar>(c) < 0x80) {
            ++p;
        } else if (!skipUtf8(p, end)) {
            return false;
        }
    }
    return false;
}

// A number in JSON's grammar that Qt's parser can hold: it refuses one that overflows or
// underflows a double ("1e400", "1e-400", four hundred nines), which only an exponent or a very
// long number can do; those are converted as that parser converts them.
bool skipNumber(const char *&p, const char *end)
{
    const char *start = p;
    if (*p == '-')
        ++p;
    if (p == end || !isDigit(*p))
        return false;
    if (*p == '0') {
        ++p;
    } else {
        while (p < end && isDigit(*p))
            ++p;
    }
    bool plain = true;
    if (p < end && *p == '.') {
        ++p;
        if (p == end || !isDigit(*p))
            return false;
        while (p < end && isDigit(*p))
            ++p;
    }
    if (p < end && (*p == 'e' || *p == 'E')) {
        plain = false;
        ++p;
        if (p < end && (*p == '+' || *p == '-'))
            ++p;
        if (p == end || !isDigit(*p))
            return false;
        while (p < end && isDigit(*p))
            ++p;
    }
    constexpr qsizetype kSafeLength = 300; // without an exponent, anything shorter is a finite double
    if (plain && p - start <= kSafeLength)
        return true;
    bool ok = false;
    QByteArray::fromRawData(start, p - start).toDouble(&ok);
    return ok;
}

bool skipWord(const char *&p, const char *end, QByteArrayView word)
{
    if (end - p < word.size() || QByteArrayView(p, word.size()) != word)
        return false;
    p += word.size();
    return true;
}

// A key and its colon, p at the key's opening quote; false when they are not there.
bool skipKey(const char *&p, const char *end)
{
    if (p == end || *p != '"' || !skipString(p, end))
        return false;
    skipSpace(p, end);
    if (p == end || *p != ':')
        return false;
    ++p;
    return true;
}

} // namespace

bool isStrictJson(QByteArrayView text)
{
    const char *p = text.data();
    const char *const end = p + text.size();
    if (startsWithByteOrderMark(text))
        p += 3;
    skipSpace(p, end);
    if (p == end || (*p != '{' && *p != '['))
        return false;
    // The open objects and lists, innermost last.
    std::array<char, kJsonNestingLimit> open{};
    int depth = 0;
    for (;;) {
        // At a value.
        skipSpace(p, end);
        if (p == end)
            return false;
        const char c = *p;
        bool closed = true;
        if (c == '{' || c == '[') {
            if (depth == kJsonNestingLimit)
                return false;
            open[static_cast<size_t>(depth++)] = c;
            ++p;
            skipSpace(p, end);
            if (p < end && *p == (c == '{' ? '}' : ']')) {
                ++p;
                --depth;
            } else if (c == '{') {
                if (!skipKey(p, end))
                    return false;
                closed = false;
            } else {
                closed = false;
            }
        } else if (c == '"') {
            if (!skipString(p, end))
                return false;
        } else if (c == 't' || c == 'f' || c == 'n') {
            if (!skipWord(p, end, c == 't' ? "true" : c == 'f' ? "false" : "null"))
                return false;
        } else if (!skipNumber(p, end)) {
            return false;
        }
        if (!closed)
            continue;
        // After a value: a comma and the next item, or the end of its object or list.
        for (;;) {
            skipSpace(p, end);
            if (depth == 0)
                return p == end;
            if (p == end)
                return false;
            const char container = open[static_cast<size_t>(depth - 1)];
            if (*p == ',') {
                ++p;
                if (container == '{') {
                    skipSpace(p, end);
                    if (!skipKey(p, end))
                        return false;
                }
                break;
            }
            if (*p != (container == '{' ? '}' : ']'))
                return false;
            ++p;
            --depth;
        }
    }
}

bool startsWithByteOrderMark(QByteArrayView text)
{
    // Qt's parser skips the mark only at the very start and only before more text.
    return text.size() > 3 && text.startsWith("\xEF\xBB\xBF");
}

} // namespace host::loader
