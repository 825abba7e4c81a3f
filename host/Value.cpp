/*
 * Implements the host's value model. Numbers, texts, geometry, collections, paths and styled text
 * are held in a small variant, and anything larger than a point moves into an immutable shared
 * block that copies of the value share. The readers convert between the three number kinds and
 * give zero or an empty result for any other kind; the readers that return references hand back a
 * static empty object, so a caller can always hold one. Dictionary keeps its entries in a vector
 * in insertion order and finds keys by linear search. Equality compares numbers across kinds and
 * objects by identity.
 */
#include "host/Value.h"

#include "host/Object.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace host {

bool isSaneNumber(double value)
{
    // NaN and both infinities fail the isfinite test first; finite values pass only within a
    // billion either side of zero.
    return std::isfinite(value) && std::abs(value) <= kLargestDocumentNumber;
}


bool PathElement::operator==(const PathElement &other) const
{
    // All three slots are compared whatever the kind, so this relies on moveTo, lineTo and close
    // filling the unused slots with zero points.
    return kind == other.kind && std::equal(std::begin(points), std::end(points), std::begin(other.points));
}

void BezierPath::moveTo(Point p)
{
    elements.push_back({PathElement::Kind::Move, {p, {}, {}}});
}

void BezierPath::lineTo(Point p)
{
    elements.push_back({PathElement::Kind::Line, {p, {}, {}}});
}

void BezierPath::curveTo(Point end, Point control1, Point control2)
{
    // The parameters take the end point first, but the element stores the control points first and
    // the end last, the layout that controlPointBounds and the curve readers expect.
    elements.push_back({PathElement::Kind::Curve, {control1, control2, end}});
}

void BezierPath::close()
{
    // A close element carries no points that count; controlPointBounds reads none from it.
    elements.push_back({PathElement::Kind::Close, {}});
}

Rect BezierPath::controlPointBounds() const
{
    double minX = std::numeric_limits<double>::infinity();
    double minY = minX;
    double maxX = -minX;
    double maxY = -minX;
    bool any = false;
    for (const PathElement &e : elements) {
        // A curve adds its two control points and its end, a move or a line adds its one point,
        // and a close adds nothing.
        const int count = e.kind == PathElement::Kind::Curve ? 3 : (e.kind == PathElement::Kind::Close ? 0 : 1);
        for (int i = 0; i < count; ++i) {
            minX = std::min(minX, e.points[i].x);
            minY = std::min(minY, e.points[i].y);
            maxX = std::max(maxX, e.points[i].x);
            maxY = std::max(maxY, e.points[i].y);
            any = true;
        }
    }
    // With no points (an empty path or one of closes only) the result is the empty rectangle at
    // the origin rather than infinities; a single moveTo to (3, 4) gives {3, 4, 0, 0}.
    if (!any)
        return {};
    return {minX, minY, maxX - minX, maxY - minY};
}

// Fails the build if a new alternative grows a value past three words.
static_assert(sizeof(Value) <= 3 * sizeof(void *), "a value is kept to three words");

Value::Value(const QString &s) : m_v(std::make_shared<const QString>(s)) {}
Value::Value(Rect r) : m_v(std::make_shared<const Rect>(r)) {}
Value::Value(QByteArray b) : m_v(std::make_shared<const QByteArray>(std::move(b))) {}
// Collections become immutable once they are values: the room they grew while being filled is
// given back, as a large document holds hundreds of thousands of them.
Value::Value(List l)
{
    l.shrink_to_fit();
    m_v = std::make_shared<const List>(std::move(l));
}
Value::Value(Dictionary d) : m_v(std::make_shared<const Dictionary>(std::move(d))) {}
// A null object leaves the value as none, so a value of kind ObjectValue always holds a pointer
// that typeName may dereference.
Value::Value(ObjectPtr o)
{
    if (o)
        m_v = std::move(o);
}
Value::Value(BezierPath p)
{
    p.elements.shrink_to_fit();
    m_v = std::make_shared<const BezierPath>(std::move(p));
}
Value::Value(AttributedString s) : m_v(std::make_shared<const AttributedString>(std::move(s))) {}

bool Value::isNone() const
{
    return std::holds_alternative<std::monostate>(m_v);
}

bool Value::toBool() const
{
    if (const bool *b = std::get_if<bool>(&m_v))
        return *b;
    if (const qint64 *i = std::get_if<qint64>(&m_v))
        return *i != 0;
    if (const double *d = std::get_if<double>(&m_v))
        return *d != 0.0;
    return false;
}

qint64 Value::toInt() const
{
    if (const bool *b = std::get_if<bool>(&m_v))
        return *b ? 1 : 0;
    if (const qint64 *i = std::get_if<qint64>(&m_v))
        return *i;
    if (const double *d = std::get_if<double>(&m_v)) {
        // NaN and the infinities read as 0, and values at or past ±9.2e18, just inside the qint64
        // range, saturate at its limits; any other value truncates, so -2.7 gives -2.
        if (!std::isfinite(*d))
            return 0;
        if (*d >= 9.2e18)
            return std::numeric_limits<qint64>::max();
        if (*d <= -9.2e18)
            return std::numeric_limits<qint64>::min();
        return static_cast<qint64>(*d); // toward zero
    }
    return 0;
}

double Value::toDouble() const
{
    if (const bool *b = std::get_if<bool>(&m_v))
        return *b ? 1.0 : 0.0;
    if (const qint64 *i = std::get_if<qint64>(&m_v))
        return static_cast<double>(*i);
    if (const double *d = std::get_if<double>(&m_v))
        return *d;
    return 0.0;
}

QString Value::toString() const
{
    if (const auto *s = std::get_if<std::shared_ptr<const QString>>(&m_v))
        return **s;
    return {};
}

Point Value::toPoint() const
{
    if (const Point *p = std::get_if<Point>(&m_v))
        return *p;
    return {};
}

Rect Value::toRect() const
{
    if (const auto *r = std::get_if<std::shared_ptr<const Rect>>(&m_v))
        return **r;
    return {};
}

ObjectPtr Value::toObject() const
{
    if (const ObjectPtr *o = std::get_if<ObjectPtr>(&m_v))
        return *o;
    return {};
}

QByteArray Value::toBytes() const
{
    if (const auto *b = std::get_if<std::shared_ptr<const QByteArray>>(&m_v))
        return **b;
    return {};
}

const List &Value::toList() const
{
    // The null check covers a value built through the shared-pointer constructor from a null list
    // pointer.
    static const List empty;
    if (const auto *l = std::get_if<std::shared_ptr<const List>>(&m_v); l && *l)
        return **l;
    return empty;
}

const Dictionary &Value::toDictionary() const
{
    static const Dictionary empty;
    if (const auto *d = std::get_if<std::shared_ptr<const Dictionary>>(&m_v); d && *d)
        return **d;
    return empty;
}

const BezierPath &Value::toPath() const
{
    static const BezierPath empty;
    if (const auto *p = std::get_if<std::shared_ptr<const BezierPath>>(&m_v); p && *p)
        return **p;
    return empty;
}

const AttributedString &Value::toAttributedString() const
{
    static const AttributedString empty;
    if (const auto *s = std::get_if<std::shared_ptr<const AttributedString>>(&m_v); s && *s)
        return **s;
    return empty;
}

// Gives the shared block itself, so a caller can keep the list without copying it; any other kind
// gives a null pointer.
std::shared_ptr<const List> Value::listPtr() const
{
    if (const auto *l = std::get_if<std::shared_ptr<const List>>(&m_v))
        return *l;
    return {};
}

std::shared_ptr<const Dictionary> Value::dictionaryPtr() const
{
    if (const auto *d = std::get_if<std::shared_ptr<const Dictionary>>(&m_v))
        return *d;
    return {};
}

QString Value::typeName() const
{
    switch (kind()) {
    case Kind::None: return QStringLiteral("nil");
    case Kind::Bool:
    case Kind::Int:
    case Kind::Double: return QStringLiteral("NSNumber");
    case Kind::String: return QStringLiteral("NSString");
    case Kind::PointValue:
    case Kind::RectValue: return QStringLiteral("NSValue");
    case Kind::ListValue: return QStringLiteral("NSArray");
    case Kind::DictionaryValue: return QStringLiteral("NSDictionary");
    // Dereferencing is sound because the object constructor keeps null pointers out of the
    // variant.
    case Kind::ObjectValue: return toObject()->className();
    case Kind::Bytes: return QStringLiteral("NSData");
    case Kind::PathValue: return QStringLiteral("NSBezierPath");
    case Kind::StyledText: return QStringLiteral("NSAttributedString");
    }
    return {};
}

bool Value::operator==(const Value &other) const
{
    // When either side is a double, both are read as doubles, so Int 2 equals Double 2.0;
    // otherwise they compare as integers, so Bool true equals Int 1.
    if (isNumber() && other.isNumber()) {
        if (kind() == Kind::Double || other.kind() == Kind::Double)
            return toDouble() == other.toDouble();
        return toInt() == other.toInt();
    }
    if (kind() != other.kind())
        return false;
    switch (kind()) {
    case Kind::String: return toString() == other.toString();
    case Kind::RectValue: return toRect() == other.toRect();
    case Kind::Bytes: return toBytes() == other.toBytes();
    case Kind::ListValue: return toList() == other.toList();
    case Kind::DictionaryValue: return toDictionary() == other.toDictionary();
    case Kind::PathValue: return toPath() == other.toPath();
    case Kind::StyledText: {
        const AttributedString &a = toAttributedString();
        const AttributedString &b = other.toAttributedString();
        if (a.string != b.string || a.runs.size() != b.runs.size())
            return false;
        for (size_t i = 0; i < a.runs.size(); ++i) {
            const TextRun &x = a.runs[i];
            const TextRun &y = b.runs[i];
            // Attribute tables compare as shared pointers, that is by identity, so two runs with
            // equal but separately built tables are unequal.
            if (x.location != y.location || x.length != y.length || x.attributes != y.attributes)
                return false;
        }
        return true;
    }
    // None, points and objects reach this case; the variant compares object pointers, so two
    // objects are equal only when they are the same object.
    default: return m_v == other.m_v;
    }
}

Dictionary::Dictionary(std::initializer_list<std::pair<DictKey, Value>> entries)
{
    // A key listed twice keeps the position of its first entry and the value of its last.
    for (const auto &entry : entries)
        insert(entry.first, entry.second);
}

bool Dictionary::contains(const DictKey &key) const
{
    // DictKey compares its alternative as well as its content, so the integer 0 and the text "0"
    // are different keys.
    return std::any_of(m_entries.begin(), m_entries.end(), [&](const auto &e) { return e.first == key; });
}

Value Dictionary::value(const DictKey &key) const
{
    for (const auto &e : m_entries) {
        if (e.first == key)
            return e.second;
    }
    return {};
}

void Dictionary::insert(const DictKey &key, Value value)
{
    for (auto &e : m_entries) {
        if (e.first == key) {
            e.second = std::move(value);
            return;
        }
    }
    // A new key goes to the end, which keeps entries in insertion order and each key at most once.
    m_entries.emplace_back(key, std::move(value));
}

void Dictionary::remove(const DictKey &key)
{
    std::erase_if(m_entries, [&](const auto &e) { return e.first == key; });
}

std::vector<DictKey> Dictionary::keys() const
{
    std::vector<DictKey> result;
    result.reserve(m_entries.size());
    for (const auto &e : m_entries)
        result.push_back(e.first);
    return result;
}

bool Dictionary::operator==(const Dictionary &other) const
{
    // Order does not matter: with equal sizes and unique keys, finding every key of this
    // dictionary in the other with an equal value means both hold the same entries, and values
    // compare as Value does, so 1 equals 1.0.
    if (m_entries.size() != other.m_entries.size())
        return false;
    for (const auto &e : m_entries) {
        if (!other.contains(e.first) || !(other.value(e.first) == e.second))
            return false;
    }
    return true;
}

Value Dictionary::valueForKeyPath(const QString &path) const
{
    // For "a.b.c" this reads "a", then "b" inside it and "c" inside that; a step on a dictionary
    // looks up the key, and any other value goes through valueForKey, so an absent key gives none
    // from which later steps read on.
    const QStringList parts = path.split(QLatin1Char('.'));
    Value current = value(parts.first());
    for (qsizetype i = 1; i < parts.size(); ++i) {
        if (current.kind() == Value::Kind::DictionaryValue)
            current = current.toDictionary().value(parts[i]);
        else
            current = valueForKey(current, parts[i]);
    }
    return current;
}

} // namespace host
