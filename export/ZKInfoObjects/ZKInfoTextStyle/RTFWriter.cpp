/*
 * Turns an attributed string into RTF bytes. run walks the text segment by segment and maps each
 * segment's attributes to a CharacterState of font, half-point size, colour, kerning, underline
 * and strike. It writes control words only where that state changes. The font and colour tables
 * grow while the body is written, so the body is built first and the header with both tables is
 * put in front of it afterwards. A new Writer is made for each call, so the tables never carry
 * over between texts.
 */
#include "export/ZKInfoObjects/ZKInfoTextStyle/RTFWriter.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <optional>
#include <tuple>
#include <vector>

#include "host/Object.h"

namespace zk {

namespace {

// The platform's defaults for text without a font.
const char kDefaultFontName[] = "Helvetica";
constexpr double kDefaultFontSize = 12.0;

// A state whose font is -1 makes appendStateChange write every field, not just the changed ones.
struct CharacterState {
    int font = -1;
    int halfPoints = -1;
    int color = -1;      // 0 is the reader's automatic colour
    int kernTwips = 0;
    int underline = -1;  // 0 none, 1 single, 2 thick, 9 double
    int strike = -1;     // 0 none, 1 single, 9 double
    bool operator==(const CharacterState &) const = default;
};

// Non-finite values give 0, and the clamp keeps lround inside int range: 3.5 gives 4, and 1e9
// gives 1000000.
int roundedInt(double value)
{
    if (!std::isfinite(value))
        return 0;
    return static_cast<int>(std::lround(std::clamp(value, -1.0e6, 1.0e6)));
}

// A component from 0 to 1 becomes a byte from 0 to 255: 0.5 × 255 = 127.5 rounds to 128. NaN gives
// 0, and values outside the range are clamped first.
int componentByte(const host::Value &value)
{
    const double c = value.toDouble();
    return roundedInt((std::isnan(c) ? 0.0 : std::clamp(c, 0.0, 1.0)) * 255.0);
}

// Characters of a table entry or the text: RTF's special characters and everything beyond ASCII
// are escaped.
void appendEscaped(QByteArray &out, QChar c, bool inTable)
{
    const char16_t u = c.unicode();
    if (u == '\\' || u == '{' || u == '}') {
        out.append('\\');
        out.append(static_cast<char>(u));
    } else if (inTable && u == ';') {
        // In a font table a ';' ends an entry, so a ';' inside a font name is written as a hex
        // escape instead.
        out.append("\\'3b");
    } else if (u >= 0x20 && u < 0x7F) {
        out.append(static_cast<char>(u));
    } else if (u >= 0x80) {
        // \uN takes a signed 16-bit number, followed by one replacement character for readers
        // that do not know Unicode. The replacement is written as the escape \'3f ("?") rather
        // than a bare character, which some readers would take as the start of a word to skip.
        out.append("\\u");
        out.append(QByteArray::number(static_cast<int>(static_cast<qint16>(u))));
        out.append("\\'3f");
    }
    // Other control characters carry nothing printable and are left out.
}

class Writer {
public:
    explicit Writer(const host::AttributedString &text)
        : m_text(text)
    {
    }

    QByteArray run()
    {
        QByteArray body;
        const QString &s = m_text.string;
        bool paragraphStart = true;
        CharacterState current;
        for (const Segment &segment : segments()) {
            // Segments that no run covers use an empty dictionary, so they are read like text that
            // has none of the attributes.
            const host::Dictionary &attributes = segment.attributes ? *segment.attributes : m_empty;
            const CharacterState wanted = stateFor(attributes);
            for (qsizetype i = segment.start; i < segment.end; ++i) {
                if (paragraphStart) {
                    body.append("\\pard");
                    // The alignment comes from the attributes of the segment that holds the
                    // paragraph's first character.
                    body.append(alignmentWord(attributes));
                    current.font = -1; // a paragraph start restates the character state
                    paragraphStart = false;
                }
                // The state is compared for every character but written only on a change, so a run
                // of identical attributes costs one set of control words.
                if (!(current == wanted)) {
                    appendStateChange(body, current, wanted);
                    current = wanted;
                }
                const QChar c = s.at(i);
                if (c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QChar(0x2029)) {
                    // CR followed by LF counts as one paragraph break; a lone CR, a lone LF and
                    // U+2029 each end a paragraph, while U+2028 breaks the line inside it.
                    if (c == QLatin1Char('\r') && i + 1 < s.size() && s.at(i + 1) == QLatin1Char('\n'))
                        ++i;
                    body.append("\\par\n");
                    paragraphStart = true;
                } else if (c == QChar(0x2028)) {
                    body.append("\\line ");
                } else if (c == QLatin1Char('\t')) {
                    body.append("\\tab ");
                } else {
                    appendEscaped(body, c, false);
                }
            }
        }

        QByteArray out("{\\rtf1\\ansi\\ansicpg1252\\uc1\\deff0\n{\\fonttbl");
        // Text with no characters registers no font, so Helvetica is added to keep the font table
        // non-empty.
        if (m_fonts.empty())
            m_fonts.push_back(QString::fromLatin1(kDefaultFontName));
        for (size_t i = 0; i < m_fonts.size(); ++i) {
            out.append("{\\f");
            out.append(QByteArray::number(static_cast<qulonglong>(i)));
            out.append("\\fnil\\fcharset0 ");
            for (const QChar c : m_fonts[i])
                appendEscaped(out, c, true);
            out.append(";}");
        }
        // The empty first entry is colour 0, the automatic colour, which is why colorIndex counts
        // from 1.
        out.append("}\n{\\colortbl;");
        for (const auto &[r, g, b] : m_colors) {
            out.append("\\red" + QByteArray::number(r) + "\\green" + QByteArray::number(g) + "\\blue" + QByteArray::number(b) + ";");
        }
        out.append("}\n");
        out.append(body);
        out.append("}");
        return out;
    }

private:
    struct Segment {
        qsizetype start;
        qsizetype end;
        std::shared_ptr<const host::Dictionary> attributes;
    };

    // The text cut at the run boundaries; text that no run covers is written with no attributes.
    std::vector<Segment> segments() const
    {
        std::vector<TextRunRef> runs;
        for (const host::TextRun &run : m_text.runs)
            runs.push_back({run.location, run.length, run.attributes});
        // The stable sort keeps runs with the same location in their input order.
        std::stable_sort(runs.begin(), runs.end(), [](const TextRunRef &a, const TextRunRef &b) { return a.location < b.location; });
        std::vector<Segment> result;
        const qsizetype length = m_text.string.size();
        qsizetype position = 0;
        for (const TextRunRef &run : runs) {
            // Each run is clamped to start no earlier than where the previous one ended and to end
            // within the text, and a negative length counts as 0. Example with length 10 and runs
            // (0,4) and (2,5): segments [0,4), then [4,7) with the second run's attributes, then
            // [7,10) with none.
            const qsizetype start = std::clamp(run.location, position, length);
            const qsizetype end = std::clamp(run.location + std::max<qsizetype>(run.length, 0), start, length);
            if (start > position)
                result.push_back({position, start, nullptr});
            if (end > start)
                result.push_back({start, end, run.attributes});
            position = std::max(position, end);
        }
        if (position < length)
            result.push_back({position, length, nullptr});
        return result;
    }

    struct TextRunRef {
        qsizetype location;
        qsizetype length;
        std::shared_ptr<const host::Dictionary> attributes;
    };

    // The index is the font's position in first-use order, found by a linear search.
    int fontIndex(const QString &name)
    {
        const auto it = std::find(m_fonts.begin(), m_fonts.end(), name);
        if (it != m_fonts.end())
            return static_cast<int>(it - m_fonts.begin());
        m_fonts.push_back(name);
        return static_cast<int>(m_fonts.size() - 1);
    }

    int colorIndex(const host::Value &color)
    {
        const host::Value r = host::valueForKey(color, QStringLiteral("redComponent"));
        const host::Value g = host::valueForKey(color, QStringLiteral("greenComponent"));
        const host::Value b = host::valueForKey(color, QStringLiteral("blueComponent"));
        if (!r.isNumber() || !g.isNumber() || !b.isNumber())
            return 0; // no RGB form: the reader's automatic colour
        const std::tuple<int, int, int> rgb{componentByte(r), componentByte(g), componentByte(b)};
        // Equal byte triples share one table entry, even when the host colours differ below byte
        // precision.
        const auto it = std::find(m_colors.begin(), m_colors.end(), rgb);
        if (it != m_colors.end())
            return static_cast<int>(it - m_colors.begin()) + 1;
        m_colors.push_back(rgb);
        return static_cast<int>(m_colors.size());
    }

    CharacterState stateFor(const host::Dictionary &attributes)
    {
        CharacterState state;
        const host::Value font = attributes.value(QStringLiteral("NSFont"));
        QString fontName = host::valueForKey(font, QStringLiteral("fontName")).toString();
        if (fontName.isEmpty())
            fontName = QString::fromLatin1(kDefaultFontName);
        state.font = fontIndex(fontName);
        const host::Value size = host::valueForKey(font, QStringLiteral("pointSize"));
        // \fs counts half points: a 12-point font gives 24, and a missing size falls back to 12
        // points.
        state.halfPoints = roundedInt((size.isNumber() ? size.toDouble() : kDefaultFontSize) * 2.0);
        const host::Value color = attributes.value(QStringLiteral("NSColor"));
        state.color = color.isNone() ? 0 : colorIndex(color);
        // NSKern is in points and a twip is 1/20 point, so a kerning of 1.5 gives 30.
        state.kernTwips = roundedInt(attributes.value(QStringLiteral("NSKern")).toDouble() * 20.0);
        const qint64 underline = attributes.value(QStringLiteral("NSUnderline")).toInt();
        // The low four bits choose the line style: 2 is thick and 9 is double. A low nibble of 0
        // with other bits set counts as single, as does any other value; for example, 0x9 gives
        // double.
        switch (underline & 0xF) {
        case 0: state.underline = underline == 0 ? 0 : 1; break;
        case 2: state.underline = 2; break;
        case 9: state.underline = 9; break;
        default: state.underline = 1; break;
        }
        const qint64 strike = attributes.value(QStringLiteral("NSStrikethrough")).toInt();
        // A non-zero strike whose low four bits are 9 is double; any other non-zero value is
        // single.
        state.strike = strike == 0 ? 0 : ((strike & 0xF) == 9 ? 9 : 1);
        return state;
    }

    static QByteArray alignmentWord(const host::Dictionary &attributes)
    {
        const host::Value paragraph = attributes.value(QStringLiteral("NSParagraphStyle"));
        // 1, 2 and 3 map to right, centred and justified; every other value is left.
        switch (host::valueForKey(paragraph, QStringLiteral("alignment")).toInt()) {
        case 1: return "\\qr";
        case 2: return "\\qc";
        case 3: return "\\qj";
        default: return "\\ql";
        }
    }

    static void appendStateChange(QByteArray &out, const CharacterState &from, const CharacterState &to)
    {
        const bool all = from.font < 0;
        if (all || from.font != to.font)
            out.append("\\f" + QByteArray::number(to.font));
        if (all || from.halfPoints != to.halfPoints)
            out.append("\\fs" + QByteArray::number(to.halfPoints));
        if (all || from.color != to.color)
            out.append("\\cf" + QByteArray::number(to.color));
        // Quarter points are twips divided by 5: 30 twips gives \expnd6.
        if (all || from.kernTwips != to.kernTwips) {
            // Quarter points for older readers, twips for the rest.
            out.append("\\expnd" + QByteArray::number(roundedInt(to.kernTwips / 5.0)) + "\\expndtw" + QByteArray::number(to.kernTwips));
        }
        if (all || from.underline != to.underline) {
            switch (to.underline) {
            case 0: out.append("\\ulnone"); break;
            case 2: out.append("\\ulth"); break;
            case 9: out.append("\\uldb"); break;
            default: out.append("\\ul"); break;
            }
        }
        if (all || from.strike != to.strike) {
            switch (to.strike) {
            case 0: out.append("\\strike0\\striked0"); break;
            case 9: out.append("\\striked1"); break;
            default: out.append("\\strike"); break;
            }
        }
        // The trailing space ends the last control word, so the next text character is not read as
        // part of it.
        out.append(' ');
    }

    const host::AttributedString &m_text;
    const host::Dictionary m_empty;
    std::vector<QString> m_fonts;
    std::vector<std::tuple<int, int, int>> m_colors;
};

} // namespace

QByteArray RTFWriter::write(const host::AttributedString &text)
{
    return Writer(text).run();
}

} // namespace zk
