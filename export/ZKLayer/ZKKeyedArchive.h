#pragma once
// The keyed archive of a layer's outline, as the package's "bezierPath" carries it: a binary
// property list ("bplist00") in the keyed archiver's layout.
//
//   {"$version": 100000, "$archiver": "NSKeyedArchiver", "$top": {"root": UID 1},
//    "$objects": ["$null",
//                 {"$class": UID 2, "ZKWindingRule": integer, "ZKElementCount": integer,
//                  "ZKElements": data},
//                 {"$classname": "NSBezierPath", "$classes": ["NSBezierPath", "NSObject"]}]}
//
// "ZKWindingRule" is 0 for non-zero and 1 for even-odd. "ZKElements" holds the elements one after
// another: one byte for the kind (0 move, 1 line, 2 curve, 3 close) followed by its points, one
// point for a move or a line, three for a curve (first control point, second control point, end
// point) and none for a close; each point is x then y, as IEEE-754 doubles in big-endian byte
// order. The same path always gives the same bytes.
#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

#include "export/ZKInfoObjects/ZKInfoBezierPath/ZKPath.h"

namespace zk {

// One value of a binary property list.
class ZKPlistObject {
public:
    enum class Kind { Boolean, Integer, Real, Data, String, Uid, Array, Dictionary };

    static ZKPlistObject boolean(bool value);
    static ZKPlistObject integer(qint64 value);
    static ZKPlistObject real(double value);
    static ZKPlistObject data(const QByteArray &value);
    static ZKPlistObject string(const QString &value);
    static ZKPlistObject uid(quint32 value);
    static ZKPlistObject array(std::vector<ZKPlistObject> items);
    // A dictionary keeps its keys in the order they are added.
    static ZKPlistObject dictionary();
    ZKPlistObject &insert(const QString &key, ZKPlistObject value);

    Kind kind() const { return m_kind; }
    bool booleanValue() const { return m_integer != 0; }
    qint64 integerValue() const { return m_integer; }
    double realValue() const { return m_real; }
    const QByteArray &dataValue() const { return m_data; }
    const QString &stringValue() const { return m_string; }
    // Array items, or dictionary values in key order.
    const std::vector<ZKPlistObject> &items() const { return m_items; }
    const std::vector<QString> &keys() const { return m_keys; }

private:
    explicit ZKPlistObject(Kind kind) : m_kind(kind) {}

    Kind m_kind;
    qint64 m_integer = 0;
    double m_real = 0;
    QByteArray m_data;
    QString m_string;
    std::vector<ZKPlistObject> m_items;
    std::vector<QString> m_keys;
};

// Writes a binary property list ("bplist00") with the given root object. Every value is written
// as an object of its own (nothing is shared), so equal input gives equal bytes.
QByteArray zkWriteBinaryPlist(const ZKPlistObject &root);

// The keyed archive of an outline path (layout above); no path gives no bytes.
QByteArray zkKeyedArchiveOfPath(const std::optional<ZKPath> &path);

} // namespace zk
