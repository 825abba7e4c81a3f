/*
 * Builds binary property lists from an in-memory tree of ZKPlistObject values, and uses them to
 * write the keyed archive of an outline path. zkWriteBinaryPlist first counts every object the
 * tree will produce and sizes the object references from that count. A Writer then encodes the
 * tree depth-first into one byte string per object. Finally it joins those strings behind the
 * "bplist00" header and adds an offset table and a trailer. zkKeyedArchiveOfPath builds the
 * archive's dictionaries and arrays, packs the path elements into a data value and hands the root
 * to zkWriteBinaryPlist.
 */
#include "export/ZKLayer/ZKKeyedArchive.h"


#include <bit>

namespace zk {

ZKPlistObject ZKPlistObject::boolean(bool value)
{
    ZKPlistObject o(Kind::Boolean);
    // Booleans share the integer slot, and booleanValue() reads it back as non-zero.
    o.m_integer = value ? 1 : 0;
    return o;
}

ZKPlistObject ZKPlistObject::integer(qint64 value)
{
    ZKPlistObject o(Kind::Integer);
    o.m_integer = value;
    return o;
}

ZKPlistObject ZKPlistObject::real(double value)
{
    ZKPlistObject o(Kind::Real);
    o.m_real = value;
    return o;
}

ZKPlistObject ZKPlistObject::data(const QByteArray &value)
{
    ZKPlistObject o(Kind::Data);
    o.m_data = value;
    return o;
}

ZKPlistObject ZKPlistObject::string(const QString &value)
{
    ZKPlistObject o(Kind::String);
    o.m_string = value;
    return o;
}

ZKPlistObject ZKPlistObject::uid(quint32 value)
{
    ZKPlistObject o(Kind::Uid);
    // UIDs also live in the integer slot, and the writer reads them back through integerValue().
    o.m_integer = value;
    return o;
}

ZKPlistObject ZKPlistObject::array(std::vector<ZKPlistObject> items)
{
    ZKPlistObject o(Kind::Array);
    o.m_items = std::move(items);
    return o;
}

ZKPlistObject ZKPlistObject::dictionary()
{
    return ZKPlistObject(Kind::Dictionary);
}

// Keys and values go into parallel vectors, so the n-th key pairs with the n-th item; a repeated
// key is stored twice, not replaced.
ZKPlistObject &ZKPlistObject::insert(const QString &key, ZKPlistObject value)
{
    m_keys.push_back(key);
    m_items.push_back(std::move(value));
    return *this;
}

namespace {

// Big-endian bytes of an unsigned value in 'size' bytes.
void appendUnsigned(QByteArray &out, quint64 value, int size)
{
    // Writes the low 'size' bytes, most significant first: 0x012C with size 2 gives 01 2C, and any
    // higher bytes are dropped.
    for (int i = size - 1; i >= 0; --i)
        out.append(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// The smallest of 1, 2, 4 and 8 bytes that holds the value.
int unsignedSize(quint64 value)
{
    if (value <= 0xFF)
        return 1;
    if (value <= 0xFFFF)
        return 2;
    if (value <= 0xFFFFFFFFull)
        return 4;
    return 8;
}

int log2Size(int size)
{
    // Maps a byte width to the power of two that the markers carry: 1 gives 0, 2 gives 1, 4 gives
    // 2, and any other width gives 3.
    return size == 1 ? 0 : size == 2 ? 1 : size == 4 ? 2 : 3;
}

void appendInteger(QByteArray &out, qint64 value)
{
    // Negative integers take eight bytes in two's complement; smaller sizes are unsigned.
    const int size = value < 0 ? 8 : unsignedSize(static_cast<quint64>(value));
    // 0x10 marks an integer, and its low nibble is the power of two of its width; 300 needs two
    // bytes, so it is written 0x11 01 2C.
    out.append(static_cast<char>(0x10 | log2Size(size)));
    appendUnsigned(out, static_cast<quint64>(value), size);
}

// A marker with a count in its low nibble, or 0xF and an integer object holding the count.
void appendMarker(QByteArray &out, quint8 type, qsizetype count)
{
    // Counts up to 14 fit in the marker; a 20-character ASCII string is written as 0x5F followed
    // by the integer 0x10 0x14.
    if (count < 15) {
        out.append(static_cast<char>(type | static_cast<quint8>(count)));
    } else {
        out.append(static_cast<char>(type | 0x0F));
        appendInteger(out, count);
    }
}

qsizetype countObjects(const ZKPlistObject &object)
{
    // Each dictionary key becomes a string object of its own, so a container counts itself, one
    // object per key and everything its items hold; the total sizes the reference width.
    qsizetype n = 1 + static_cast<qsizetype>(object.keys().size());
    for (const ZKPlistObject &item : object.items())
        n += countObjects(item);
    return n;
}

class Writer {
public:
    // With 300 objects every reference is two bytes wide, and reserving the table up front keeps
    // the recursive add() from reallocating it.
    explicit Writer(qsizetype objectCount)
        : m_refSize(unsignedSize(static_cast<quint64>(objectCount)))
    {
        m_objects.reserve(objectCount);
    }

    // Writes the object and everything it holds; returns its index in the object table.
    quint64 add(const ZKPlistObject &object)
    {
        // The slot is taken before any child is added, so a container always has a smaller index
        // than its contents, and the root gets index 0, which finish() writes as the root.
        const quint64 index = m_objects.size();
        m_objects.emplace_back();
        QByteArray encoded;
        switch (object.kind()) {
        case ZKPlistObject::Kind::Boolean:
            encoded.append(static_cast<char>(object.booleanValue() ? 0x09 : 0x08));
            break;
        case ZKPlistObject::Kind::Integer:
            appendInteger(encoded, object.integerValue());
            break;
        case ZKPlistObject::Kind::Real: {
            encoded.append(static_cast<char>(0x23));
            // 0x23 marks an eight-byte real, and the double's bits are written big-endian.
            appendUnsigned(encoded, std::bit_cast<quint64>(object.realValue()), 8);
            break;
        }
        case ZKPlistObject::Kind::Data:
            appendMarker(encoded, 0x40, object.dataValue().size());
            encoded.append(object.dataValue());
            break;
        case ZKPlistObject::Kind::String:
            appendString(encoded, object.stringValue());
            break;
        case ZKPlistObject::Kind::Uid: {
            const quint64 value = static_cast<quint64>(object.integerValue());
            const int size = unsignedSize(value);
            // The UID marker keeps the byte width minus one in its low nibble: one byte gives
            // 0x80, two give 0x81, four give 0x83.
            encoded.append(static_cast<char>(0x80 | (size - 1)));
            appendUnsigned(encoded, value, size);
            break;
        }
        case ZKPlistObject::Kind::Array: {
            std::vector<quint64> refs;
            for (const ZKPlistObject &item : object.items())
                refs.push_back(add(item));
            // Children are added first so their indices are known; the container's own bytes then
            // list those indices.
            appendMarker(encoded, 0xA0, static_cast<qsizetype>(refs.size()));
            appendRefs(encoded, refs);
            break;
        }
        case ZKPlistObject::Kind::Dictionary: {
            std::vector<quint64> keyRefs;
            std::vector<quint64> valueRefs;
            for (const QString &key : object.keys())
                keyRefs.push_back(add(ZKPlistObject::string(key)));
            for (const ZKPlistObject &item : object.items())
                valueRefs.push_back(add(item));
            // A dictionary's count is its number of pairs; all key references come first, then all
            // value references in the same order.
            appendMarker(encoded, 0xD0, static_cast<qsizetype>(keyRefs.size()));
            appendRefs(encoded, keyRefs);
            appendRefs(encoded, valueRefs);
            break;
        }
        }
        // Assigned by index, because the recursion above has appended further entries after this
        // slot.
        m_objects[index] = encoded;
        return index;
    }

    QByteArray finish() const
    {
        QByteArray out("bplist00");
        std::vector<quint64> offsets;
        offsets.reserve(m_objects.size());
        for (const QByteArray &object : m_objects) {
            offsets.push_back(static_cast<quint64>(out.size()));
            out.append(object);
        }
        const quint64 tableOffset = static_cast<quint64>(out.size());
        // Objects are appended in order, so the last offset is the largest and sets the width; an
        // empty table uses one byte.
        const int offsetSize = unsignedSize(offsets.empty() ? 0 : offsets.back());
        for (const quint64 offset : offsets)
            appendUnsigned(out, offset, offsetSize);
        // The 32-byte trailer holds six unused bytes, the offset width, the reference width, then
        // the object count, the root index and the offset table's position as eight bytes each.
        out.append(QByteArray(6, '\0'));
        out.append(static_cast<char>(offsetSize));
        out.append(static_cast<char>(m_refSize));
        appendUnsigned(out, m_objects.size(), 8);
        appendUnsigned(out, 0, 8); // the root is the first object
        appendUnsigned(out, tableOffset, 8);
        return out;
    }

private:
    static void appendString(QByteArray &out, const QString &text)
    {
        bool ascii = true;
        for (const QChar c : text) {
            // A single character above 0x7F forces the whole string into the two-byte form.
            if (c.unicode() > 0x7F) {
                ascii = false;
                break;
            }
        }
        if (ascii) {
            appendMarker(out, 0x50, text.size());
            out.append(text.toLatin1());
            return;
        }
        // The count is in UTF-16 code units, each written as two big-endian bytes, so a surrogate
        // pair counts as two.
        appendMarker(out, 0x60, text.size());
        for (const QChar c : text)
            appendUnsigned(out, c.unicode(), 2);
    }

    void appendRefs(QByteArray &out, const std::vector<quint64> &refs) const
    {
        for (const quint64 ref : refs)
            appendUnsigned(out, ref, m_refSize);
    }

    int m_refSize;
    std::vector<QByteArray> m_objects;
};

// Walks the path's elements in their stored order; each point becomes sixteen bytes and a close
// adds only its kind byte.
QByteArray encodeElements(const ZKPath &path)
{
    QByteArray out;
    const auto appendPoint = [&out](host::Point p) {
        appendUnsigned(out, std::bit_cast<quint64>(p.x), 8);
        appendUnsigned(out, std::bit_cast<quint64>(p.y), 8);
    };
    for (const ZKPath::Element &e : path.elements()) {
        switch (e.type) {
        case ZKPath::ElementType::MoveToPoint:
            out.append('\0');
            appendPoint(e.points[0]);
            break;
        case ZKPath::ElementType::AddLineToPoint:
            out.append('\1');
            appendPoint(e.points[0]);
            break;
        case ZKPath::ElementType::AddCurveToPoint:
            out.append('\2');
            appendPoint(e.points[0]);
            appendPoint(e.points[1]);
            appendPoint(e.points[2]);
            break;
        case ZKPath::ElementType::CloseSubpath:
            out.append('\3');
            break;
        }
    }
    return out;
}

} // namespace

QByteArray zkWriteBinaryPlist(const ZKPlistObject &root)
{
    // Counting first fixes the reference width before any object is encoded; add(root) then places
    // the root at index 0.
    Writer writer(countObjects(root));
    writer.add(root);
    return writer.finish();
}

QByteArray zkKeyedArchiveOfPath(const std::optional<ZKPath> &path)
{
    // No path yields an empty QByteArray, not an archive of an empty path.
    if (!path)
        return {};
    ZKPlistObject pathObject = ZKPlistObject::dictionary();
    // These UIDs count positions in the "$objects" array below, not in the plist's object table: 0
    // is the "$null" placeholder, 1 this path dictionary (named by "$top") and 2 the class
    // dictionary.
    pathObject.insert(QStringLiteral("$class"), ZKPlistObject::uid(2))
        .insert(QStringLiteral("ZKWindingRule"), ZKPlistObject::integer(path->windingRule()))
        .insert(QStringLiteral("ZKElementCount"), ZKPlistObject::integer(static_cast<qint64>(path->elements().size())))
        .insert(QStringLiteral("ZKElements"), ZKPlistObject::data(encodeElements(*path)));

    ZKPlistObject classObject = ZKPlistObject::dictionary();
    classObject.insert(QStringLiteral("$classname"), ZKPlistObject::string(QStringLiteral("NSBezierPath")))
        .insert(QStringLiteral("$classes"), ZKPlistObject::array({ZKPlistObject::string(QStringLiteral("NSBezierPath")),
                                                                   ZKPlistObject::string(QStringLiteral("NSObject"))}));

    ZKPlistObject top = ZKPlistObject::dictionary();
    top.insert(QStringLiteral("root"), ZKPlistObject::uid(1));

    ZKPlistObject root = ZKPlistObject::dictionary();
    root.insert(QStringLiteral("$version"), ZKPlistObject::integer(100000))
        .insert(QStringLiteral("$archiver"), ZKPlistObject::string(QStringLiteral("NSKeyedArchiver")))
        .insert(QStringLiteral("$top"), std::move(top))
        .insert(QStringLiteral("$objects"),
                ZKPlistObject::array({ZKPlistObject::string(QStringLiteral("$null")), std::move(pathObject),
                                      std::move(classObject)}));
    return zkWriteBinaryPlist(root);
}

} // namespace zk
