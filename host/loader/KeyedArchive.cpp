/*
 * Reads binary property lists and the keyed-archive object graph stored in them. BinaryPlist
 * checks the 32-byte trailer, then PlistParser parses every object named in the offset table into
 * a flat list. Containers in that list keep only object indexes, each checked against the object
 * count, so later lookups never recurse. KeyedArchive requires the top dictionary's $archiver,
 * $objects and $top entries, finds the root, and resolves UIDs through the $objects array, where
 * index 0 stands for $null. Its accessors take a value either inline or behind a UID and return
 * nullopt when the shape does not fit, while damaged bytes throw UnreadableData.
 */
#include "host/loader/KeyedArchive.h"

#include <bit>
#include <cmath>

namespace host::loader {

namespace {

// Every structural fault ends here; being [[noreturn]] lets branches such as parse's default case
// end without a return value.
[[noreturn]] void damaged(const char *what)
{
    throw UnreadableData{QStringLiteral("the archive is damaged (%1)").arg(QLatin1String(what))};
}

// Big-endian, as every multi-byte field in the format is: bytes 01 02 read with size 2 give
// 0x0102. It checks no bounds, so callers call need first or rely on the constructor's size check.
quint64 readUnsigned(const QByteArray &bytes, quint64 at, int size)
{
    quint64 value = 0;
    for (int i = 0; i < size; ++i)
        value = (value << 8) | static_cast<quint8>(bytes[static_cast<qsizetype>(at) + i]);
    return value;
}

// The objects of a binary property list, each read at its offset within [8, end).
class PlistParser {
public:
    // m_budget starts at end, the byte count before the offset table, and is shared by every parse
    // call on this parser, so it bounds what all objects together may copy or reference.
    PlistParser(const QByteArray &bytes, quint64 end, int refSize, quint64 objectCount)
        : m_bytes(bytes), m_end(end), m_refSize(refSize), m_count(objectCount), m_budget(end)
    {
    }

    // The marker's high nibble picks the type and the low nibble its size or count; for example
    // 0x53 is a three-byte Latin-1 string and 0xD2 a dictionary of two pairs.
    PlistObject parse(quint64 at) const
    {
        need(at, 1);
        const quint8 marker = static_cast<quint8>(m_bytes[static_cast<qsizetype>(at)]);
        const int high = marker >> 4;
        const int low = marker & 0x0F;
        ++at;
        PlistObject o;
        switch (high) {
        case 0x0:
            if (low == 0x8 || low == 0x9) {
                o.kind = PlistObject::Kind::Boolean;
                o.integer = low == 0x9;
            } else if (low != 0x0 && low != 0xF) {
                damaged("an unknown marker");
            }
            return o;
        case 0x1:
            o.kind = PlistObject::Kind::Integer;
            o.integer = readInteger(at, low);
            return o;
        case 0x2:
        case 0x3:
            o.kind = high == 0x2 ? PlistObject::Kind::Real : PlistObject::Kind::Date;
            // The low nibble is log2 of the width: 2 means a four-byte float, 3 an eight-byte
            // double; a date is stored the same way as a real.
            if (low == 2) {
                need(at, 4);
                o.real = std::bit_cast<float>(static_cast<quint32>(readUnsigned(m_bytes, at, 4)));
            } else if (low == 3) {
                need(at, 8);
                o.real = std::bit_cast<double>(readUnsigned(m_bytes, at, 8));
            } else {
                damaged("a number of an unknown size");
            }
            return o;
        case 0x4:
        case 0x5:
        case 0x6: {
            const quint64 count = readCount(at, low);
            // UTF-16 strings count code units of two big-endian bytes each; readCount held count
            // to at most m_end, so doubling it cannot overflow.
            const quint64 size = high == 0x6 ? count * 2 : count;
            need(at, size);
            // The bytes are charged to the shared budget before any copy is made.
            spend(size);
            const char *start = m_bytes.constData() + at;
            if (high == 0x4) {
                o.kind = PlistObject::Kind::Data;
                o.data = QByteArray(start, static_cast<qsizetype>(size));
            } else if (high == 0x5) {
                o.kind = PlistObject::Kind::String;
                o.string = QString::fromLatin1(start, static_cast<qsizetype>(size));
            } else {
                o.kind = PlistObject::Kind::String;
                o.string.resize(static_cast<qsizetype>(count));
                for (quint64 i = 0; i < count; ++i)
                    o.string[static_cast<qsizetype>(i)] = QChar(static_cast<char16_t>(readUnsigned(m_bytes, at + 2 * i, 2)));
            }
            return o;
        }
        case 0x8:
            o.kind = PlistObject::Kind::Uid;
            // A UID is low + 1 bytes long; only up to four bytes are accepted, so its value fits
            // in 32 bits.
            need(at, static_cast<quint64>(low) + 1);
            if (low > 3)
                damaged("a reference too large");
            o.integer = static_cast<qint64>(readUnsigned(m_bytes, at, low + 1));
            return o;
        case 0xA:
        case 0xC:
        case 0xD: {
            o.kind = high == 0xA ? PlistObject::Kind::Array : high == 0xC ? PlistObject::Kind::Set : PlistObject::Kind::Dictionary;
            const quint64 count = readCount(at, low);
            // A dictionary stores all its key references first, then all value references, each
            // run count * refSize bytes; arrays and sets have only the value run.
            if (high == 0xD) {
                o.keys = readRefs(at, count);
                at += count * static_cast<quint64>(m_refSize);
            }
            o.values = readRefs(at, count);
            return o;
        }
        default:
            damaged("an unknown marker");
        }
    }

private:
    void need(quint64 at, quint64 size) const
    {
        // Comparing size with m_end - at after checking at <= m_end keeps at + size from
        // overflowing.
        if (at > m_end || size > m_end - at)
            damaged("an object runs past its end");
    }

    qint64 readInteger(quint64 at, int log2Size) const
    {
        if (log2Size > 4)
            damaged("an integer of an unknown size");
        // log2Size 0 to 4 gives 1, 2, 4, 8 or 16 bytes; narrower values come out unsigned, while
        // an eight-byte value with its top bit set turns negative through the cast.
        const int size = 1 << log2Size;
        need(at, static_cast<quint64>(size));
        // Sixteen-byte integers keep the value in their low eight bytes.
        const int skip = size > 8 ? size - 8 : 0;
        return static_cast<qint64>(readUnsigned(m_bytes, at + static_cast<quint64>(skip), size - skip));
    }

    // The count in a marker's low nibble, or in the integer object after it.
    quint64 readCount(quint64 &at, int low) const
    {
        // Counts 0 to 14 sit in the nibble itself; 0xF means an integer object follows. For bytes
        // 5F 10 20, at starts on the 10, the count is 32, and at moves 1 + 2^0 = 2 bytes to the
        // string's first byte.
        if (low != 0xF)
            return static_cast<quint64>(low);
        need(at, 1);
        const quint8 marker = static_cast<quint8>(m_bytes[static_cast<qsizetype>(at)]);
        if ((marker >> 4) != 0x1)
            damaged("a count that is not an integer");
        const qint64 count = readInteger(at + 1, marker & 0x0F);
        at += 1 + (quint64(1) << (marker & 0x0F));
        // A negative count (an eight-byte integer with its top bit set) or one larger than the
        // object area is refused; callers still check that the counted bytes fit.
        if (count < 0 || static_cast<quint64>(count) > m_end)
            damaged("a count larger than the archive");
        return static_cast<quint64>(count);
    }

    // Objects of a sound list never share bytes, so what they hold together fits in the list. A
    // list whose objects overlap could otherwise make each of them copy the same large part.
    void spend(quint64 size) const
    {
        if (size > m_budget)
            damaged("its objects overlap");
        m_budget -= size;
    }

    std::vector<quint64> readRefs(quint64 at, quint64 count) const
    {
        // Dividing instead of multiplying keeps count * refSize from overflowing, and min(at,
        // m_end) makes the room zero instead of wrapping when at is past the end.
        if (count > (m_end - std::min(at, m_end)) / static_cast<quint64>(m_refSize))
            damaged("an object runs past its end");
        spend(count * static_cast<quint64>(m_refSize));
        std::vector<quint64> refs;
        refs.reserve(count);
        for (quint64 i = 0; i < count; ++i) {
            const quint64 ref = readUnsigned(m_bytes, at + i * static_cast<quint64>(m_refSize), m_refSize);
            // Each reference is checked against the object count here, so later code can index the
            // object list with keys and values directly.
            if (ref >= m_count)
                damaged("a reference to an object it does not hold");
            refs.push_back(ref);
        }
        return refs;
    }

    const QByteArray &m_bytes;
    quint64 m_end;
    int m_refSize;
    quint64 m_count;
    // Mutable because parse is const yet must draw down the budget across calls.
    mutable quint64 m_budget;
};

} // namespace

BinaryPlist::BinaryPlist(const QByteArray &bytes)
{
    // The trailer's 32 bytes are six unused bytes, the offset width, the reference width, then the
    // object count, top object index and offset-table position, each eight bytes big-endian.
    constexpr quint64 kTrailer = 32;
    const quint64 size = static_cast<quint64>(bytes.size());
    if (!bytes.startsWith("bplist0"))
        throw UnreadableData{QStringLiteral("the archive is not a binary property list")};
    // Eight header bytes and the trailer, plus room for at least one object byte and one
    // offset-table byte.
    if (size < 8 + kTrailer + 2)
        damaged("it is cut short");
    const quint64 trailer = size - kTrailer;
    const int offsetSize = static_cast<quint8>(bytes[static_cast<qsizetype>(trailer) + 6]);
    const int refSize = static_cast<quint8>(bytes[static_cast<qsizetype>(trailer) + 7]);
    const quint64 count = readUnsigned(bytes, trailer + 8, 8);
    m_top = readUnsigned(bytes, trailer + 16, 8);
    const quint64 tableOffset = readUnsigned(bytes, trailer + 24, 8);
    if (offsetSize < 1 || offsetSize > 8 || refSize < 1 || refSize > 8)
        damaged("its trailer is not readable");
    // tableOffset >= 9 leaves at least one object byte after the header, and the last test makes
    // the whole offset table fit before the trailer.
    if (count == 0 || m_top >= count || tableOffset < 9 || tableOffset > trailer
        || count > (trailer - tableOffset) / static_cast<quint64>(offsetSize))
        damaged("it is cut short or its trailer is not readable");

    // The parser's end is the table's start, so no object may reach into the offset table or the
    // trailer.
    const PlistParser parser(bytes, tableOffset, refSize, count);
    m_objects.reserve(count);
    // Objects are parsed once, in table order; since containers hold only indexes, a reference
    // cycle costs nothing here.
    for (quint64 i = 0; i < count; ++i) {
        const quint64 offset = readUnsigned(bytes, tableOffset + i * static_cast<quint64>(offsetSize), offsetSize);
        // An offset below 8 would point into the header.
        if (offset < 8 || offset >= tableOffset)
            damaged("an object lies outside it");
        m_objects.push_back(parser.parse(offset));
    }
}

const PlistObject &BinaryPlist::at(quint64 index) const
{
    if (index >= m_objects.size())
        damaged("a reference to an object it does not hold");
    return m_objects[index];
}

const PlistObject *BinaryPlist::value(const PlistObject &dictionary, QStringView key) const
{
    if (dictionary.kind != PlistObject::Kind::Dictionary)
        return nullptr;
    // Linear search in key order, so with duplicate keys the first one wins.
    for (size_t i = 0; i < dictionary.keys.size(); ++i) {
        const PlistObject &k = m_objects[dictionary.keys[i]];
        if (k.kind == PlistObject::Kind::String && k.string == key)
            return &m_objects[dictionary.values[i]];
    }
    return nullptr;
}

KeyedArchive::KeyedArchive(const QByteArray &bytes)
    : m_plist(bytes)
{
    const PlistObject &top = m_plist.top();
    const PlistObject *archiver = m_plist.value(top, u"$archiver");
    const PlistObject *objects = m_plist.value(top, u"$objects");
    const PlistObject *tops = m_plist.value(top, u"$top");
    // Each of the three entries must exist with the right kind; any missing or mistyped one gives
    // the same error.
    if (!archiver || archiver->kind != PlistObject::Kind::String || archiver->string != QLatin1String("NSKeyedArchiver") || !objects
        || objects->kind != PlistObject::Kind::Array || !tops || tops->kind != PlistObject::Kind::Dictionary)
        throw UnreadableData{QStringLiteral("the data is not a keyed archive")};
    // m_objects points into the object list owned by m_plist.
    m_objects = objects;
    const PlistObject *rootUid = m_plist.value(*tops, u"root");
    if (!rootUid || rootUid->kind != PlistObject::Kind::Uid)
        throw UnreadableData{QStringLiteral("the keyed archive has no root object")};
    // object returns null for UID 0 ($null), so a $null root is refused like a missing one.
    m_root = object(*rootUid);
    if (!m_root)
        throw UnreadableData{QStringLiteral("the keyed archive has no root object")};
}

const PlistObject *KeyedArchive::object(const PlistObject &uid) const
{
    if (uid.kind != PlistObject::Kind::Uid)
        return nullptr;
    const quint64 index = static_cast<quint64>(uid.integer);
    // The UID indexes the $objects array, not the plist's object table; m_plist.at then maps the
    // entry to its object.
    if (index >= m_objects->values.size())
        damaged("a reference to an object it does not hold");
    if (index == 0)
        return nullptr; // "$null"
    return &m_plist.at(m_objects->values[index]);
}

const PlistObject *KeyedArchive::follow(const PlistObject &value) const
{
    // Archives store small values inline and objects behind UIDs; this accepts either and yields
    // null for $null.
    return value.kind == PlistObject::Kind::Uid ? object(value) : &value;
}

const PlistObject *KeyedArchive::field(const PlistObject &object, QStringView key) const
{
    const PlistObject *value = m_plist.value(object, key);
    return value ? follow(*value) : nullptr;
}

QStringList KeyedArchive::classes(const PlistObject &object) const
{
    QStringList names;
    const PlistObject *classUid = m_plist.value(object, u"$class");
    // $class is a UID to a class description holding $classname and $classes.
    const PlistObject *description = classUid ? this->object(*classUid) : nullptr;
    if (!description)
        return names;
    if (const PlistObject *list = m_plist.value(*description, u"$classes"); list && list->kind == PlistObject::Kind::Array) {
        for (const quint64 item : list->values) {
            if (const PlistObject &name = m_plist.at(item); name.kind == PlistObject::Kind::String)
                names.push_back(name.string);
        }
    }
    // $classname is put first only when $classes does not already list it, so a description
    // lacking it in $classes still reports the object's own class first.
    if (const PlistObject *name = m_plist.value(*description, u"$classname"); name && name->kind == PlistObject::Kind::String
        && !names.contains(name->string))
        names.prepend(name->string);
    return names;
}

QString KeyedArchive::kindOf(const PlistObject &object, const QStringList &known) const
{
    const QStringList names = classes(object);
    // The order of names decides: the first of them found in known wins, whatever the order of
    // known.
    for (const QString &name : names) {
        if (known.contains(name))
            return name;
    }
    // An object with no $class, such as a plain string or number, yields no names.
    if (names.isEmpty())
        throw UnreadableData{QStringLiteral("the archive holds a plain value where an object belongs")};
    throw UnreadableData{QStringLiteral("the archive holds an object of the class \"%1\", which this loader does not read").arg(names.front())};
}

std::optional<QString> KeyedArchive::string(const PlistObject &value) const
{
    // A string may be stored plainly or as a dictionary holding NS.string, or NS.bytes decoded as
    // UTF-8; NS.string is tried first.
    const PlistObject *v = follow(value);
    if (!v)
        return std::nullopt;
    if (v->kind == PlistObject::Kind::String)
        return v->string;
    if (v->kind != PlistObject::Kind::Dictionary)
        return std::nullopt;
    if (const PlistObject *text = field(*v, u"NS.string"); text && text->kind == PlistObject::Kind::String)
        return text->string;
    if (const PlistObject *bytes = field(*v, u"NS.bytes"); bytes && bytes->kind == PlistObject::Kind::Data)
        return QString::fromUtf8(bytes->data);
    return std::nullopt;
}

std::optional<QByteArray> KeyedArchive::data(const PlistObject &value) const
{
    const PlistObject *v = follow(value);
    if (!v)
        return std::nullopt;
    if (v->kind == PlistObject::Kind::Data)
        return v->data;
    if (v->kind == PlistObject::Kind::Dictionary) {
        if (const PlistObject *bytes = field(*v, u"NS.data"); bytes && bytes->kind == PlistObject::Kind::Data)
            return bytes->data;
    }
    return std::nullopt;
}

std::optional<double> KeyedArchive::number(const PlistObject &value) const
{
    const PlistObject *v = follow(value);
    if (!v)
        return std::nullopt;
    double d = 0;
    // Booleans become 0 or 1; dates are not accepted as numbers.
    if (v->kind == PlistObject::Kind::Integer || v->kind == PlistObject::Kind::Boolean)
        d = static_cast<double>(v->integer);
    else if (v->kind == PlistObject::Kind::Real)
        d = v->real;
    else
        return std::nullopt;
    // A real read from the bytes can be NaN or infinite; such values give nullopt.
    if (!std::isfinite(d))
        return std::nullopt;
    return d;
}

std::optional<std::vector<const PlistObject *>> KeyedArchive::array(const PlistObject &value) const
{
    const PlistObject *v = follow(value);
    if (!v || v->kind != PlistObject::Kind::Dictionary)
        return std::nullopt;
    const PlistObject *items = m_plist.value(*v, u"NS.objects");
    // A dictionary with NS.keys is refused here, so a dictionary is never taken for an array.
    if (!items || items->kind != PlistObject::Kind::Array || m_plist.value(*v, u"NS.keys"))
        return std::nullopt;
    std::vector<const PlistObject *> result;
    result.reserve(items->values.size());
    for (const quint64 item : items->values)
        result.push_back(follow(m_plist.at(item)));
    return result;
}

std::optional<std::vector<std::pair<QString, const PlistObject *>>> KeyedArchive::dictionary(const PlistObject &value) const
{
    const PlistObject *v = follow(value);
    if (!v || v->kind != PlistObject::Kind::Dictionary)
        return std::nullopt;
    const PlistObject *keys = m_plist.value(*v, u"NS.keys");
    const PlistObject *values = m_plist.value(*v, u"NS.objects");
    // Key and value lists must be arrays of equal length; otherwise the result is nullopt, not an
    // error.
    if (!keys || !values || keys->kind != PlistObject::Kind::Array || values->kind != PlistObject::Kind::Array
        || keys->values.size() != values->values.size())
        return std::nullopt;
    std::vector<std::pair<QString, const PlistObject *>> result;
    result.reserve(keys->values.size());
    for (size_t i = 0; i < keys->values.size(); ++i) {
        const std::optional<QString> key = string(m_plist.at(keys->values[i]));
        // A key that does not resolve to text throws, unlike the shape checks above, which return
        // nullopt.
        if (!key)
            throw UnreadableData{QStringLiteral("the archive holds a dictionary whose key is not text")};
        result.emplace_back(*key, follow(m_plist.at(values->values[i])));
    }
    return result;
}

} // namespace host::loader
