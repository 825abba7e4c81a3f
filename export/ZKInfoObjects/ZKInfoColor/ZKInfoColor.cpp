/*
 * Fills a colour record by one of three routes and works out its hex text from the components only
 * when asked. Host colours are read by key through getValueIfObj. Platform colours are read
 * through their component keys and keep RGB only when red, green and blue are all numbers. The
 * text form is split on commas and each piece parsed by leadingNumber before it takes the platform
 * route. m_source decides how hex() spells the text and whether colorNS() answers, and both the
 * hash and the dictionary go through hex().
 */
#include "export/ZKInfoObjects/ZKInfoColor/ZKInfoColor.h"

#include <QStringList>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

#include "export/ZKCompare/ZKHashText.h"
#include "export/ZKCompare/ZKRecordSupport.h"
#include "export/ZKValidator/ZKValidator.h"

namespace zk {

namespace {
// Two hex digits of a host component. A document file can hold components outside [0, 1] (or no
// number at all); they are clamped so that the text always has exactly six digits.
QString hexByte(double component)
{
    // std::clamp lets NaN through, because every comparison with it is false, so NaN is mapped to
    // 0 before the cast to int.
    const double clamped = std::isnan(component) ? 0.0 : std::clamp(component, 0.0, 1.0);
    // The product is truncated, not rounded, so 0.5 gives 127.5 → 127 and 0.01 gives 2.55 → 2.
    const int value = static_cast<int>(clamped * 255.0);
    // The width is 2, the base 16 and the fill '0', so 127 gives "7f" → "7F" and 2 gives "02".
    return QStringLiteral("%1").arg(value, 2, 16, QLatin1Char('0')).toUpper();
}

// The number at the start of a text, read at single precision: leading white space is skipped and
// reading stops where a decimal number can't go on; no number reads as 0.
double leadingNumber(const QString &text)
{
    const QByteArray bytes = text.trimmed().toLatin1();
    const char *begin = bytes.constData();
    const char *end = begin + bytes.size();
    const char *p = begin;
    if (p < end && (*p == '+' || *p == '-'))
        ++p;
    const char *digitsStart = p;
    while (p < end && std::isdigit(static_cast<unsigned char>(*p)))
        ++p;
    if (p < end && *p == '.') {
        ++p;
        while (p < end && std::isdigit(static_cast<unsigned char>(*p)))
            ++p;
    }
    // No digits means no number, as for "", "-", "." or "abc", which all read as 0.
    if (p == digitsStart || (p == digitsStart + 1 && *digitsStart == '.'))
        return 0.0;
    // An exponent counts only when a digit follows it, so "1e" and "1e+" read as 1.
    if (p < end && (*p == 'e' || *p == 'E')) {
        const char *q = p + 1;
        if (q < end && (*q == '+' || *q == '-'))
            ++q;
        if (q < end && std::isdigit(static_cast<unsigned char>(*q))) {
            while (q < end && std::isdigit(static_cast<unsigned char>(*q)))
                ++q;
            p = q;
        }
    }
    // std::from_chars rejects a leading '+', so it is skipped, while a leading '-' is kept for
    // from_chars to read.
    const char *numberStart = (*begin == '+') ? begin + 1 : begin;
    float value = 0;
    // Parsing into a float gives single precision, so "0.1" comes back as the float nearest 0.1,
    // about 0.100000001.
    const auto result = std::from_chars(numberStart, p, value);
    // from_chars leaves the value untouched when it is out of range, so the sign is taken from the
    // text: "1e40" gives HUGE_VALF and "-1e40" gives -HUGE_VALF.
    if (result.ec == std::errc::result_out_of_range)
        return *numberStart == '-' ? -HUGE_VALF : HUGE_VALF;
    return result.ec == std::errc() ? static_cast<double>(value) : 0.0;
}

std::optional<RGBColor> rgbOfPlatformColor(const host::Value &color)
{
    const auto component = [&](const char *name) { return host::valueForKey(color, QString::fromLatin1(name)); };
    const host::Value r = component("redComponent");
    const host::Value g = component("greenComponent");
    const host::Value b = component("blueComponent");
    if (!r.isNumber() || !g.isNumber() || !b.isNumber())
        return std::nullopt;
    const host::Value a = component("alphaComponent");
    // A missing or non-number alpha counts as opaque (1.0).
    return RGBColor{r.toDouble(), g.toDouble(), b.toDouble(), a.isNumber() ? a.toDouble() : 1.0};
}
} // namespace

std::shared_ptr<ZKInfoColor> ZKInfoColor::initWithColor(const host::Value &color)
{
    if (color.isNone())
        return nullptr;
    auto record = std::make_shared<ZKInfoColor>(Made{});
    record->m_color = weakObject(color);
    record->getInfo(color);
    return record;
}

void ZKInfoColor::getInfo(const host::Value &color)
{
    m_alpha = ZKValidator::getValueIfObj(color, QStringLiteral("alpha")).toDouble();
    m_red = ZKValidator::getValueIfObj(color, QStringLiteral("red")).toDouble();
    m_green = ZKValidator::getValueIfObj(color, QStringLiteral("green")).toDouble();
    m_blue = ZKValidator::getValueIfObj(color, QStringLiteral("blue")).toDouble();
    // m_source is set to Host, so hex() spells six digits from the clamped components.
    m_source = Source::Host;
}

// Platform records never set m_color, so color() gives nothing for them.
std::shared_ptr<ZKInfoColor> ZKInfoColor::initWithNSColor(const host::Value &color)
{
    if (color.isNone())
        return nullptr;
    auto record = std::make_shared<ZKInfoColor>(Made{});
    const std::optional<RGBColor> rgb = rgbOfPlatformColor(color);
    if (!rgb) {
        // No RGB form: no hex; the alpha is kept when the colour tells it.
        record->m_source = Source::PlatformWithoutRGB;
        const host::Value a = host::valueForKey(color, QStringLiteral("alphaComponent"));
        record->m_alpha = a.isNumber() ? a.toDouble() : 0.0;
        return record;
    }
    record->getInfoNSColor(*rgb);
    return record;
}

// Takes components as given, with no clamping. The text route arrives here too.
std::shared_ptr<ZKInfoColor> ZKInfoColor::initWithNSColor(const RGBColor &color)
{
    auto record = std::make_shared<ZKInfoColor>(Made{});
    record->getInfoNSColor(color);
    return record;
}

void ZKInfoColor::getInfoNSColor(const RGBColor &color)
{
    m_source = Source::Platform;
    m_alpha = color.alpha;
    m_red = color.red;
    m_green = color.green;
    m_blue = color.blue;
}

std::optional<RGBColor> ZKInfoColor::colorNS() const
{
    if (m_source != Source::Platform)
        return std::nullopt;
    return RGBColor{m_red, m_green, m_blue, m_alpha};
}

std::optional<QString> ZKInfoColor::hex() const
{
    switch (m_source) {
    case Source::Host: return hexByte(m_red) + hexByte(m_green) + hexByte(m_blue);
    case Source::Platform: return hexadecimalValue(RGBColor{m_red, m_green, m_blue, m_alpha});
    case Source::PlatformWithoutRGB: break;
    }
    return std::nullopt;
}

// For example "rgb(0.2,0.4,0.6,1)" splits into "rgb(0.2", "0.4", "0.6" and "1)". The head split on
// '(' gives red 0.2, and removing the last character of "1)" leaves alpha 1.
std::shared_ptr<ZKInfoColor> ZKInfoColor::initWithInfo(const std::optional<QString> &info)
{
    if (!info)
        return nullptr;
    const QStringList pieces = info->split(QLatin1Char(','));
    if (pieces.size() != 4)
        return nullptr;
    const QStringList head = pieces[0].split(QLatin1Char('('));
    // A head without exactly one '(' gives red 0 instead of failing.
    const double red = head.size() == 2 ? leadingNumber(head[1]) : 0.0;
    const double green = leadingNumber(pieces[1]);
    const double blue = leadingNumber(pieces[2]);
    QString last = pieces[3];
    if (!last.isEmpty())
        last.chop(1); // the closing parenthesis
    const double alpha = leadingNumber(last);
    return initWithNSColor(RGBColor{red, green, blue, alpha});
}

QString ZKInfoColor::hashForComparison() const
{
    // A record without hex text hashes with an empty text after its alpha.
    return ZKHashText().number(m_alpha).text(hex().value_or(QString())).md5();
}

QJsonObject ZKInfoColor::dictionary() const
{
    // The components are written as stored, so a host colour can show values outside [0, 1] here
    // while its hex text is clamped.
    return QJsonObject{{QStringLiteral("hex"), textOrNull(hex())},
                       {QStringLiteral("alpha"), m_alpha},
                       {QStringLiteral("red"), m_red},
                       {QStringLiteral("green"), m_green},
                       {QStringLiteral("blue"), m_blue}};
}

} // namespace zk
