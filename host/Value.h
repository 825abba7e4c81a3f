#pragma once
// Values of the host's object model. The export reads the open document only by class name,
// message name and key; every answer is one of these values.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <utility>
#include <variant>
#include <vector>

namespace host {

class Object;
using ObjectPtr = std::shared_ptr<Object>;
class Value;

// The largest magnitude a number of a document may have. Design documents measure in points;
// a value beyond a billion is broken or hostile, and the sums and scales the export and the
// renderer take of such values would overflow into infinities.
inline constexpr double kLargestDocumentNumber = 1e9;

// Whether a document number is one the export and the renderer can work with.
bool isSaneNumber(double value);

struct Point {
    double x = 0;
    double y = 0;
    bool operator==(const Point &) const = default;
};

struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool operator==(const Rect &) const = default;
};

// An outline path with the host's element kinds. Curves carry two control points and the end point.
struct PathElement {
    enum class Kind { Move, Line, Curve, Close };
    Kind kind = Kind::Move;
    Point points[3] = {};
    bool operator==(const PathElement &) const;
};

struct BezierPath {
    enum WindingRule { NonZero = 0, EvenOdd = 1 };
    std::vector<PathElement> elements;
    int windingRule = NonZero;

    void moveTo(Point p);
    void lineTo(Point p);
    void curveTo(Point end, Point control1, Point control2);
    void close();
    bool isEmpty() const { return elements.empty(); }
    // The smallest rectangle holding every point of the path (control points included).
    Rect controlPointBounds() const;
    bool operator==(const BezierPath &) const = default;
};

using List = std::vector<Value>;
class Dictionary;

// Styled text: UTF-16 text with the runs as stored. Attribute tables are shared objects, so two
// runs that use the same colour object keep that identity.
struct TextRun {
    qsizetype location = 0;
    qsizetype length = 0;
    std::shared_ptr<const Dictionary> attributes;
};

struct AttributedString {
    QString string;
    std::vector<TextRun> runs;
};

// A dictionary key: the host keeps text keys, and numbers in a few places (instance overrides
// sit under the number 0).
using DictKey = std::variant<qint64, QString>;

class Value {
public:
    enum class Kind { None, Bool, Int, Double, String, PointValue, RectValue, ListValue, DictionaryValue, ObjectValue, Bytes, PathValue, StyledText };

    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool b) : m_v(b) {}
    Value(int i) : m_v(static_cast<qint64>(i)) {}
    Value(qint64 i) : m_v(i) {}
    Value(double d) : m_v(d) {}
    Value(const QString &s);
    Value(const char *) = delete; // texts are always spelt as QString
    Value(Point p) : m_v(p) {}
    Value(Rect r);
    Value(List l);
    Value(Dictionary d);
    Value(ObjectPtr o);
    Value(QByteArray b);
    Value(BezierPath p);
    Value(AttributedString s);
    Value(std::shared_ptr<const List> l) : m_v(std::move(l)) {}
    Value(std::shared_ptr<const Dictionary> d) : m_v(std::move(d)) {}

    Kind kind() const { return static_cast<Kind>(m_v.index()); }
    bool isNone() const;
    bool isNumber() const { return kind() == Kind::Bool || kind() == Kind::Int || kind() == Kind::Double; }

    // Readings with the platform's conversions: numbers convert between each other, anything else
    // (and nothing) reads as 0, NO or an empty value.
    bool toBool() const;
    qint64 toInt() const;
    double toDouble() const;
    QString toString() const;     // texts only (a number is not a text)
    Point toPoint() const;
    Rect toRect() const;
    ObjectPtr toObject() const;
    QByteArray toBytes() const;
    const List &toList() const;
    const Dictionary &toDictionary() const;
    const BezierPath &toPath() const;
    const AttributedString &toAttributedString() const;
    std::shared_ptr<const List> listPtr() const;
    std::shared_ptr<const Dictionary> dictionaryPtr() const;

    // The class name of the value as the platform would name it ("NSNumber", "NSArray", ...),
    // or the host class name for an object.
    QString typeName() const;

    // Same kind and equal content; objects compare by identity.
    bool operator==(const Value &other) const;

private:
    // A document holds millions of values, so a value is kept to three words: what is larger than
    // a point lives in an immutable block of its own, shared by the copies of the value.
    std::variant<std::monostate, bool, qint64, double, std::shared_ptr<const QString>, Point, std::shared_ptr<const Rect>,
                 std::shared_ptr<const List>, std::shared_ptr<const Dictionary>, ObjectPtr, std::shared_ptr<const QByteArray>,
                 std::shared_ptr<const BezierPath>, std::shared_ptr<const AttributedString>>
        m_v;
    friend class Object;
};

// A dictionary that keeps its entries in insertion order.
class Dictionary {
public:
    Dictionary() = default;
    Dictionary(std::initializer_list<std::pair<DictKey, Value>> entries);

    bool contains(const DictKey &key) const;
    Value value(const DictKey &key) const;  // nothing when absent
    void insert(const DictKey &key, Value value);  // replaces an existing entry in place
    void remove(const DictKey &key);
    std::vector<DictKey> keys() const;
    const std::vector<std::pair<DictKey, Value>> &entries() const { return m_entries; }
    qsizetype size() const { return static_cast<qsizetype>(m_entries.size()); }
    bool isEmpty() const { return m_entries.empty(); }
    bool operator==(const Dictionary &other) const;

    // Reads a dotted key path ("NSFont.attributes.NSFontNameAttribute") through nested dictionaries.
    Value valueForKeyPath(const QString &path) const;

private:
    std::vector<std::pair<DictKey, Value>> m_entries;
};

// Text key helper: dictionary keys are usually texts.
inline DictKey key(const QString &s)
{
    return DictKey(s);
}

} // namespace host
