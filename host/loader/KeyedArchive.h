#pragma once
// Reading keyed archives: the binary property lists ("bplist00") in the keyed archiver's layout
// that older host versions wrote for styled text and its attributes.
//
// A keyed archive is a property list {"$archiver": "NSKeyedArchiver", "$top": {"root": UID},
// "$objects": [...]}; every archived object is a dictionary in "$objects" whose "$class" UID names
// a class description ({"$classname", "$classes"}), and objects refer to each other by UIDs, which
// are indexes into "$objects" (0 is "$null").
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace host::loader {

// Thrown for data that cannot be read: a damaged archive, a class or form this reader does not
// know. The text says what, in words for the user.
struct UnreadableData {
    QString what;
};

// One object of a binary property list. Arrays and dictionaries hold indexes into the list's
// object table; a dictionary's keys and values are parallel.
struct PlistObject {
    enum class Kind { Null, Boolean, Integer, Real, Date, Data, String, Uid, Array, Set, Dictionary };
    Kind kind = Kind::Null;
    qint64 integer = 0; // booleans, integers and UIDs
    double real = 0;    // reals and dates
    QByteArray data;
    QString string;
    std::vector<quint64> keys;
    std::vector<quint64> values; // array and set items, dictionary values
};

// A parsed binary property list. Every object is decoded up front into a flat table, so reading
// it never recurses and a reference cycle cannot loop.
class BinaryPlist {
public:
    // Throws UnreadableData when the bytes are not a whole, consistent binary property list.
    explicit BinaryPlist(const QByteArray &bytes);

    const PlistObject &top() const { return m_objects[m_top]; }
    const PlistObject &at(quint64 index) const; // throws for an index outside the table
    // The value of a string key of a dictionary, or nothing.
    const PlistObject *value(const PlistObject &dictionary, QStringView key) const;

private:
    std::vector<PlistObject> m_objects;
    quint64 m_top = 0;
};

// A keyed archive over a binary property list.
class KeyedArchive {
public:
    // Throws UnreadableData when the bytes are not a keyed archive.
    explicit KeyedArchive(const QByteArray &bytes);

    // The archived object a UID names (the root for the root UID); nothing for "$null".
    const PlistObject *object(const PlistObject &uid) const;
    const PlistObject *root() const { return m_root; }
    // A field of an archived object, following a UID to the object it names; nothing when absent.
    const PlistObject *field(const PlistObject &object, QStringView key) const;
    // The class names of an archived object, most derived first ("$classes", or "$classname").
    QStringList classes(const PlistObject &object) const;
    // The first of the known class names the object is an instance of; throws naming the object's
    // class when it is none of them.
    QString kindOf(const PlistObject &object, const QStringList &known) const;
    // A string, whether stored plainly or as an archived NSString ("NS.string", "NS.bytes").
    std::optional<QString> string(const PlistObject &value) const;
    // Bytes, whether stored plainly or as an archived NSData ("NS.data").
    std::optional<QByteArray> data(const PlistObject &value) const;
    // A number (integer, real or boolean).
    std::optional<double> number(const PlistObject &value) const;
    // The items of an archived NSArray (each followed to its object), or nothing.
    std::optional<std::vector<const PlistObject *>> array(const PlistObject &value) const;
    // The key-value pairs of an archived NSDictionary with string keys, or nothing.
    std::optional<std::vector<std::pair<QString, const PlistObject *>>> dictionary(const PlistObject &value) const;

private:
    const PlistObject *follow(const PlistObject &value) const;
    BinaryPlist m_plist;
    const PlistObject *m_objects = nullptr;
    const PlistObject *m_root = nullptr;
};

} // namespace host::loader
