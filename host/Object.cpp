/*
 * Implements a dynamic object model: a process-wide registry of classes with single inheritance
 * and per-class methods keyed by selector, and objects whose properties live in two tables. A
 * message is answered by the nearest method up the base chain, else as a getter or "setX:" setter
 * of an existing property, else it is logged and answers nothing. A copy reads its source's
 * property table and keeps as its own entries only the values that must differ, and TableSharing
 * lets objects with identical plain tables read one table. The host's classes are registered on
 * first query, and free functions give lists, dictionaries, strings and styled text the same key
 * and message interface.
 */
#include "host/Object.h"

#include "host/DerivedValues.h"
#include "platform/Log.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <unordered_map>

namespace host {

namespace {

// A class's entry: an empty base marks a root class or one defined without a base; methods are
// keyed by the full selector, colons included.
struct ClassInfo {
    QString base;
    std::unordered_map<QString, Method> methods;
};

// One shared mutex guards both maps: queries take it shared, definitions take it exclusively.
struct Registry {
    std::shared_mutex mutex;
    std::unordered_map<QString, ClassInfo> classes;
    std::set<QString> valueClasses;
};

Registry &registry()
{
    static Registry r;
    return r;
}

// Called by every query before it takes the registry lock, because registerHostClasses itself
// takes the exclusive lock through defineClass.
void ensureHostClasses()
{
    static std::once_flag once;
    std::call_once(once, registerHostClasses);
}

// Yields the property a one-argument setter writes: "setIsVisible:" (13 chars) takes mid(3, 9) =
// "IsVisible", then lowers the first letter; "set:", "setup", "setvalue:" and "setA:b:" all give
// an empty key.
QString setterKey(const QString &selector)
{
    // "setIsVisible:" -> "isVisible"
    if (selector.size() < 5 || !selector.startsWith(QLatin1String("set")) || !selector.endsWith(QLatin1Char(':')))
        return {};
    QString key = selector.mid(3, selector.size() - 4);
    if (key.isEmpty() || key.contains(QLatin1Char(':')) || !key.at(0).isUpper())
        return {};
    key[0] = key.at(0).toLower();
    return key;
}

// Reports the message in the form the host platform uses for an unrecognized selector.
void logUnanswered(const QString &className, const QString &selector)
{
    zk::platform::consoleLog(
        QStringLiteral("-[%1 %2]: unrecognized selector sent to instance").arg(className, selector));
}

} // namespace

// Creates the entry if needed; an empty base leaves an existing base unchanged, and a base equal
// to the name is ignored so a class is never its own base.
void ClassRegistry::defineClass(const QString &name, const QString &base)
{
    Registry &r = registry();
    std::unique_lock lock(r.mutex);
    ClassInfo &info = r.classes[name];
    if (!base.isEmpty() && base != name)
        info.base = base;
    // The base gets an entry of its own, so it counts as known and chain walks end there instead
    // of failing.
    if (!base.isEmpty())
        r.classes.try_emplace(base);
}

bool ClassRegistry::isKnown(const QString &name)
{
    ensureHostClasses();
    Registry &r = registry();
    std::shared_lock lock(r.mutex);
    return r.classes.contains(name);
}

// Walks the base chain, checking equality before lookup, so isSubclass("X", "X") holds even for an
// unknown X; the 64-step bound ends walks through a cyclic chain.
bool ClassRegistry::isSubclass(const QString &name, const QString &base)
{
    ensureHostClasses();
    Registry &r = registry();
    std::shared_lock lock(r.mutex);
    QString current = name;
    for (int depth = 0; depth < 64 && !current.isEmpty(); ++depth) {
        if (current == base)
            return true;
        const auto it = r.classes.find(current);
        if (it == r.classes.end())
            return false;
        current = it->second.base;
    }
    return false;
}

// Empty for an unknown class and for a root class.
QString ClassRegistry::superclass(const QString &name)
{
    ensureHostClasses();
    Registry &r = registry();
    std::shared_lock lock(r.mutex);
    const auto it = r.classes.find(name);
    return it == r.classes.end() ? QString() : it->second.base;
}

// Replaces any method already under that selector; the class entry is created without a base if
// missing.
void ClassRegistry::defineMethod(const QString &className, const QString &selector, Method method)
{
    Registry &r = registry();
    std::unique_lock lock(r.mutex);
    r.classes[className].methods[selector] = std::move(method);
}

// The first class up the chain that defines the selector wins, so a subclass's method overrides
// its base's.
const Method *ClassRegistry::findMethod(const QString &className, const QString &selector)
{
    ensureHostClasses();
    Registry &r = registry();
    std::shared_lock lock(r.mutex);
    QString current = className;
    for (int depth = 0; depth < 64 && !current.isEmpty(); ++depth) {
        const auto it = r.classes.find(current);
        if (it == r.classes.end())
            return nullptr;
        const auto m = it->second.methods.find(selector);
        if (m != it->second.methods.end())
            return &m->second; // entries are never removed, so the pointer stays valid
        current = it->second.base;
    }
    return nullptr;
}

// A name never defined becomes a root class, so such objects are kinds of only their own class.
ObjectPtr Object::create(const QString &className)
{
    ensureHostClasses();
    if (!ClassRegistry::isKnown(className))
        ClassRegistry::defineClass(className, QString());
    return std::make_shared<Object>(className);
}

// A fresh object has no own entries and an unshared table, so every property lands in the table; a
// repeated key keeps its last value.
ObjectPtr Object::create(const QString &className, std::initializer_list<std::pair<QString, Value>> properties)
{
    ObjectPtr object = create(className);
    object->m_table.reserve(static_cast<std::uint32_t>(properties.size()));
    for (const auto &p : properties)
        object->setValue(p.first, p.second);
    return object;
}

// The class name is interned, so objects of one class hold the same string pointer and copies
// reuse it.
Object::Object(const QString &className)
    : m_className(detail::internKey(className))
{
}

bool Object::isKindOfClass(const QString &name) const
{
    return ClassRegistry::isSubclass(*m_className, name);
}

// An own entry shadows the table entry of the same key, since the table may be shared with other
// objects.
const detail::PropertyEntry *Object::findEntry(const QString &key) const
{
    if (const int i = m_own.indexOf(key); i >= 0)
        return &m_own[static_cast<std::uint32_t>(i)];
    if (const int i = m_table.indexOf(key); i >= 0)
        return &m_table[static_cast<std::uint32_t>(i)];
    return nullptr;
}

namespace {
// Calls f(entry, fromOwn) for every property in order: the table's entries, each replaced by the
// own entry of the same name when there is one, then the own entries the table does not have.
// Keys are interned, so names compare by address.
template <typename F>
void forEachEntry(const detail::PropertyTable &table, const detail::PropertyTable &own, F &&f)
{
    // Linear search comparing interned key pointers; tables are small, so no index is built.
    const auto ownIndex = [&](const QString *key) {
        for (std::uint32_t i = 0; i < own.size(); ++i) {
            if (own[i].key == key)
                return static_cast<int>(i);
        }
        return -1;
    };
    for (const detail::PropertyEntry &entry : table) {
        const int i = own.isEmpty() ? -1 : ownIndex(entry.key);
        if (i >= 0)
            f(own[static_cast<std::uint32_t>(i)], true);
        else
            f(entry, false);
    }
    for (const detail::PropertyEntry &entry : own) {
        bool inTable = false;
        for (const detail::PropertyEntry &t : table)
            inTable = inTable || t.key == entry.key;
        if (!inTable)
            f(entry, true);
    }
}
} // namespace

bool Object::hasProperty(const QString &key) const
{
    return findEntry(key) != nullptr;
}

// True for a property, for a method anywhere up the chain, or for a setter of an existing
// property.
bool Object::respondsTo(const QString &name) const
{
    if (hasProperty(name) || ClassRegistry::findMethod(*m_className, name))
        return true;
    const QString key = setterKey(name);
    return !key.isEmpty() && hasProperty(key);
}

// A stored property shadows a method of the same name; a method serves as a getter only for a
// selector without a colon and is called with no arguments.
Value Object::valueForKey(const QString &key) const
{
    if (const detail::PropertyEntry *entry = findEntry(key))
        return entry->value;
    if (const Method *method = ClassRegistry::findMethod(*m_className, key); method && !key.contains(QLatin1Char(':')))
        return (*method)(const_cast<Object &>(*this), {});
    return {};
}

// Three cases: an own entry is overwritten; a table entry is overwritten in place unless the table
// is shared, where an own entry shadows it; a new key goes to the table only while there are no
// own entries and the table is private, otherwise after the existing own entries.
void Object::setValue(const QString &key, Value value)
{
    if (const int i = m_own.indexOf(key); i >= 0) {
        m_own.valueAt(static_cast<std::uint32_t>(i)) = std::move(value);
        return;
    }
    if (const int i = m_table.indexOf(key); i >= 0) {
        const auto at = static_cast<std::uint32_t>(i);
        if (m_table.isShared())
            m_own.append(m_table[at].key, std::move(value), 1); // a copy reads the table too: keep it as it is
        else
            m_table.valueAt(at) = std::move(value);
        return;
    }
    const QString *interned = detail::internKey(key);
    if (m_own.isEmpty() && !m_table.isShared())
        m_table.append(interned, std::move(value));
    else
        m_own.append(interned, std::move(value), 1); // an object changed after copying changes little
}

// Folds own entries into a fresh private table in propertyNames order, leaving m_own empty.
void Object::unshare()
{
    detail::PropertyTable merged;
    merged.reserve(m_table.size() + m_own.size());
    forEachEntry(m_table, m_own, [&](const detail::PropertyEntry &entry, bool) { merged.append(entry.key, entry.value); });
    m_table = std::move(merged);
    m_own = {};
}

void Object::squeeze()
{
    m_table.squeeze();
    m_own.squeeze();
}

// A shared table holding the key is first made private so other objects reading it keep the key; a
// key present in both tables is removed from both.
void Object::removeValue(const QString &key)
{
    if (m_table.indexOf(key) >= 0 && m_table.isShared())
        unshare();
    if (const int i = m_table.indexOf(key); i >= 0)
        m_table.removeAt(static_cast<std::uint32_t>(i));
    if (const int i = m_own.indexOf(key); i >= 0)
        m_own.removeAt(static_cast<std::uint32_t>(i));
}

// Table order first, with own values in place of the ones they shadow, then keys only the own
// entries have.
std::vector<QString> Object::propertyNames() const
{
    std::vector<QString> names;
    names.reserve(m_table.size() + m_own.size());
    forEachEntry(m_table, m_own, [&](const detail::PropertyEntry &entry, bool) { names.push_back(*entry.key); });
    return names;
}

// Order: a method, then an argumentless read of an existing property, then a one-argument setter
// of an existing property; "setFoo:" on an object without "foo" is logged and answers nothing.
Value Object::send(const QString &selector, const List &args)
{
    if (const Method *method = ClassRegistry::findMethod(*m_className, selector))
        return (*method)(*this, args);
    if (args.empty() && hasProperty(selector))
        return valueForKey(selector);
    const QString key = setterKey(selector);
    if (args.size() == 1 && !key.isEmpty() && hasProperty(key)) {
        setValue(key, args.front());
        return {};
    }
    logUnanswered(*m_className, selector);
    return {};
}

// Objects of these classes are held by copies as they are, not copied.
void Object::markValueClass(const QString &className)
{
    Registry &r = registry();
    std::unique_lock lock(r.mutex);
    r.valueClasses.insert(className);
}

bool Object::isValueClass(const QString &className)
{
    Registry &r = registry();
    std::shared_lock lock(r.mutex);
    return r.valueClasses.contains(className);
}

// The map from originals to copies makes an object reached twice map to one copy and ends cycles.
ObjectPtr Object::copy() const
{
    std::map<const Object *, ObjectPtr> done;
    return copyWith(done);
}

namespace {
// Whether a value holds objects a deep copy must copy (objects of value classes are shared).
bool holdsCopiedObjects(const Value &value)
{
    switch (value.kind()) {
    case Value::Kind::ObjectValue:
        return !Object::isValueClass(value.toObject()->className());
    case Value::Kind::ListValue:
        return std::any_of(value.toList().begin(), value.toList().end(), holdsCopiedObjects);
    case Value::Kind::DictionaryValue:
        return std::any_of(value.toDictionary().entries().begin(), value.toDictionary().entries().end(),
                           [](const auto &entry) { return holdsCopiedObjects(entry.second); });
    default:
        return false;
    }
}
} // namespace

// Already copied in this pass: return the same copy, which also closes cycles.
ObjectPtr Object::copyWith(std::map<const Object *, ObjectPtr> &done) const
{
    if (const auto it = done.find(this); it != done.end())
        return it->second;
    auto result = std::make_shared<Object>(SameClass{m_className});
    // Recorded before the entries are copied, so an entry leading back to this object finds the
    // copy being built.
    done.emplace(this, result);
    // The copy reads the same table; it keeps as its own only what must differ: the entries that
    // hold copied objects, and those this object keeps as its own.
    result->m_table = m_table;
    std::vector<std::pair<const QString *, Value>> own;
    forEachEntry(m_table, m_own, [&](const detail::PropertyEntry &entry, bool fromOwn) {
        if (fromOwn || holdsCopiedObjects(entry.value))
            own.emplace_back(entry.key, copyValue(entry.value, done));
    });
    result->m_own.reserve(static_cast<std::uint32_t>(own.size()));
    for (auto &entry : own)
        result->m_own.append(entry.first, std::move(entry.second));
    // Children of the copy belong to the copy.
    for (const Value &child : result->valueForKey(QStringLiteral("layers")).toList()) {
        if (ObjectPtr object = child.toObject())
            object->setParent(result);
    }
    return result;
}

// Anything without objects to copy, including objects of value classes, is returned as it is.
Value Object::copyValue(const Value &value, std::map<const Object *, ObjectPtr> &done) const
{
    if (!holdsCopiedObjects(value))
        return value; // texts, numbers, paths, styled texts and collections without objects are immutable
    switch (value.kind()) {
    case Value::Kind::ObjectValue:
        return value.toObject()->copyWith(done);
    case Value::Kind::ListValue: {
        List list;
        list.reserve(value.toList().size());
        for (const Value &item : value.toList())
            list.push_back(copyValue(item, done));
        return list;
    }
    case Value::Kind::DictionaryValue: {
        Dictionary dictionary;
        for (const auto &entry : value.toDictionary().entries())
            dictionary.insert(entry.first, copyValue(entry.second, done));
        return dictionary;
    }
    default:
        return value;
    }
}

namespace {
// Plain values compare by kind and exact content (a number 1 and a flag YES are not the same value
// here, nor are 0 and -0), so sharing never changes what any reader sees.
bool isPlain(const Value &value)
{
    // A list is plain only if none of its items is itself a list, so nesting stops at one level;
    // objects, dictionaries and styled text are never plain.
    switch (value.kind()) {
    case Value::Kind::None:
    case Value::Kind::Bool:
    case Value::Kind::Int:
    case Value::Kind::Double:
    case Value::Kind::String:
    case Value::Kind::PointValue:
    case Value::Kind::RectValue:
        return true;
    case Value::Kind::ListValue:
        return std::all_of(value.toList().begin(), value.toList().end(), [](const Value &item) {
            return item.kind() != Value::Kind::ListValue && isPlain(item);
        });
    default:
        return false;
    }
}

// Hash combining with the 64-bit golden-ratio constant and shifts of the seed.
std::size_t mix(std::size_t seed, std::size_t value)
{
    return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

// Compares doubles by their bits: 0.0 and -0.0 differ, while NaNs with identical bits match.
std::size_t bitsOf(double d)
{
    std::uint64_t bits = 0;
    std::memcpy(&bits, &d, sizeof bits);
    return static_cast<std::size_t>(bits);
}

// The kind seeds the hash, so a flag YES and an integer 1, both hashed through toInt, start from
// different seeds.
std::size_t plainHash(const Value &value)
{
    std::size_t h = static_cast<std::size_t>(value.kind());
    switch (value.kind()) {
    case Value::Kind::Bool:
    case Value::Kind::Int: return mix(h, static_cast<std::size_t>(value.toInt()));
    case Value::Kind::Double: return mix(h, bitsOf(value.toDouble()));
    case Value::Kind::String: return mix(h, qHash(value.toString()));
    case Value::Kind::PointValue: return mix(mix(h, bitsOf(value.toPoint().x)), bitsOf(value.toPoint().y));
    case Value::Kind::RectValue: {
        const Rect r = value.toRect();
        return mix(mix(mix(mix(h, bitsOf(r.x)), bitsOf(r.y)), bitsOf(r.width)), bitsOf(r.height));
    }
    case Value::Kind::ListValue:
        for (const Value &item : value.toList())
            h = mix(h, plainHash(item));
        return h;
    default: return h;
    }
}

// The kind is compared first, so Int 1 and Bool true never match; the default case covers None,
// Bool, Int and String.
bool samePlain(const Value &a, const Value &b)
{
    if (a.kind() != b.kind())
        return false;
    switch (a.kind()) {
    case Value::Kind::Double: return bitsOf(a.toDouble()) == bitsOf(b.toDouble());
    case Value::Kind::PointValue:
        return bitsOf(a.toPoint().x) == bitsOf(b.toPoint().x) && bitsOf(a.toPoint().y) == bitsOf(b.toPoint().y);
    case Value::Kind::RectValue: {
        const Rect x = a.toRect();
        const Rect y = b.toRect();
        return bitsOf(x.x) == bitsOf(y.x) && bitsOf(x.y) == bitsOf(y.y) && bitsOf(x.width) == bitsOf(y.width)
            && bitsOf(x.height) == bitsOf(y.height);
    }
    case Value::Kind::ListValue:
        return std::equal(a.toList().begin(), a.toList().end(), b.toList().begin(), b.toList().end(), samePlain);
    default: return a == b;
    }
}

// Entries must match in order; keys compare by address because they are interned.
bool sameTables(const detail::PropertyTable &a, const detail::PropertyTable &b)
{
    if (a.size() != b.size())
        return false;
    for (std::uint32_t i = 0; i < a.size(); ++i) {
        if (a[i].key != b[i].key || !samePlain(a[i].value, b[i].value))
            return false;
    }
    return true;
}

// The seen set queues each object at most once, however many values reach it.
void collectObjects(const Value &value, std::vector<Object *> &pending, std::set<const Object *> &seen)
{
    switch (value.kind()) {
    case Value::Kind::ObjectValue:
        if (Object *object = value.toObject().get(); seen.insert(object).second)
            pending.push_back(object);
        break;
    case Value::Kind::ListValue:
        for (const Value &item : value.toList())
            collectObjects(item, pending, seen);
        break;
    case Value::Kind::DictionaryValue:
        for (const auto &entry : value.toDictionary().entries())
            collectObjects(entry.second, pending, seen);
        break;
    default:
        break;
    }
}
} // namespace

// Walks the object graph depth-first from the root; an object with only own entries empty, a
// nonempty table and plain values throughout has its table shared, and objects holding objects are
// not shared but their children are still visited.
void TableSharing::share(const ObjectPtr &object, const QString &skipKey)
{
    if (!object)
        return;
    std::set<const Object *> seen{object.get()};
    std::vector<Object *> pending{object.get()};
    while (!pending.empty()) {
        Object *current = pending.back();
        pending.pop_back();
        bool plain = current->m_own.isEmpty() && !current->m_table.isEmpty();
        const auto visit = [&](const detail::PropertyEntry &entry) {
            if (isPlain(entry.value))
                return;
            plain = false;
            // On the root only, the entry named skipKey is not followed, so that subtree is left
            // as it is.
            if (current != object.get() || skipKey.isEmpty() || *entry.key != skipKey)
                collectObjects(entry.value, pending, seen);
        };
        std::for_each(current->m_table.begin(), current->m_table.end(), visit);
        std::for_each(current->m_own.begin(), current->m_own.end(), visit);
        if (plain)
            shareOne(*current);
    }
}

// The hash covers the class name and each entry's key pointer and plain value in order.
void TableSharing::shareOne(Object &object)
{
    std::size_t hash = qHash(*object.m_className);
    for (const detail::PropertyEntry &entry : object.m_table)
        hash = mix(mix(hash, std::hash<const void *>()(entry.key)), plainHash(entry.value));
    // Spread every bit into the low ones, which pick the slot.
    hash ^= hash >> 33;
    // Multiply-xorshift finalizing rounds, so that hashes differing only in high bits land in
    // different slots.
    hash *= 0xff51afd7ed558ccdULL;
    hash ^= hash >> 33;
    hash *= 0xc4ceb9fe1a85ec53ULL;
    hash ^= hash >> 33;
    // Keeps the table at most three quarters full, at least 1024 slots and a power of two so
    // masking picks the slot; at 1024 slots, a call with 768 used grows it to 2048 before the
    // lookup.
    if (m_slots.empty() || 4 * (m_used + 1) > 3 * m_slots.size()) {
        std::vector<Slot> old = std::move(m_slots);
        m_slots = std::vector<Slot>(std::max<std::size_t>(1024, 2 * old.size()));
        m_used = 0;
        for (Slot &slot : old) {
            if (slot.table.isEmpty())
                continue;
            // Reinsertion by linear probing uses the stored hash, so no table is rehashed.
            std::size_t i = slot.hash & (m_slots.size() - 1);
            while (!m_slots[i].table.isEmpty())
                i = (i + 1) & (m_slots.size() - 1);
            m_slots[i] = std::move(slot);
            ++m_used;
        }
    }
    // Probes until an empty slot; a slot with equal hash and equal entries gives its table to the
    // object, which then reads the shared table.
    std::size_t i = hash & (m_slots.size() - 1);
    for (; !m_slots[i].table.isEmpty(); i = (i + 1) & (m_slots.size() - 1)) {
        if (m_slots[i].hash == hash && sameTables(m_slots[i].table, object.m_table)) {
            object.m_table = m_slots[i].table;
            return;
        }
    }
    // No match: the slot keeps a copy of this table, so later objects with the same entries share
    // it.
    m_slots[i] = Slot{hash, object.m_table};
    ++m_used;
}

// Non-object values are never a kind of any class.
bool isKindOf(const Value &value, const QString &className)
{
    const ObjectPtr object = value.toObject();
    return object && object->isKindOfClass(className);
}

namespace {
// The argumentless selectors non-object values answer; send accepts only these.
bool collectionAnswers(const Value &value, const QString &name)
{
    switch (value.kind()) {
    case Value::Kind::ListValue:
        return name == QLatin1String("array") || name == QLatin1String("count")
            || name == QLatin1String("firstObject") || name == QLatin1String("lastObject");
    case Value::Kind::DictionaryValue:
        return name == QLatin1String("allKeys") || name == QLatin1String("allValues")
            || name == QLatin1String("count");
    case Value::Kind::String:
        return name == QLatin1String("length") || name == QLatin1String("string");
    case Value::Kind::StyledText:
        return name == QLatin1String("string") || name == QLatin1String("length");
    default:
        return false;
    }
}

// A dictionary answers "count", "allKeys" and "allValues" first, so an entry with one of those
// names is read only through a dictionary lookup of its own.
Value collectionValue(const Value &value, const QString &name)
{
    switch (value.kind()) {
    case Value::Kind::ListValue: {
        const List &list = value.toList();
        if (name == QLatin1String("count"))
            return static_cast<qint64>(list.size());
        if (name == QLatin1String("firstObject"))
            return list.empty() ? Value() : list.front();
        if (name == QLatin1String("lastObject"))
            return list.empty() ? Value() : list.back();
        if (name == QLatin1String("array"))
            return value;
        return {};
    }
    case Value::Kind::DictionaryValue: {
        const Dictionary &d = value.toDictionary();
        if (name == QLatin1String("count"))
            return static_cast<qint64>(d.size());
        if (name == QLatin1String("allKeys")) {
            List keys;
            for (const DictKey &k : d.keys())
                keys.push_back(std::holds_alternative<QString>(k) ? Value(std::get<QString>(k)) : Value(std::get<qint64>(k)));
            return keys;
        }
        if (name == QLatin1String("allValues")) {
            List values;
            for (const auto &e : d.entries())
                values.push_back(e.second);
            return values;
        }
        return d.value(name); // a dictionary reads any key as its entry
    }
    case Value::Kind::String:
        if (name == QLatin1String("length"))
            return static_cast<qint64>(value.toString().size());
        return name == QLatin1String("string") ? value : Value();
    case Value::Kind::StyledText:
        if (name == QLatin1String("length"))
            return static_cast<qint64>(value.toAttributedString().string.size());
        return name == QLatin1String("string") ? Value(value.toAttributedString().string) : Value();
    default:
        return {};
    }
}
} // namespace

bool respondsTo(const Value &value, const QString &name)
{
    if (const ObjectPtr object = value.toObject())
        return object->respondsTo(name);
    return collectionAnswers(value, name);
}

Value valueForKey(const Value &value, const QString &key)
{
    if (const ObjectPtr object = value.toObject())
        return object->valueForKey(key);
    return collectionValue(value, key);
}

Value send(const Value &receiver, const QString &selector, const List &args)
{
    // A message to nothing answers nothing and logs nothing, unlike an unanswered message to a
    // real receiver.
    if (receiver.isNone())
        return {};
    if (const ObjectPtr object = receiver.toObject())
        return object->send(selector, args);
    if (args.empty() && collectionAnswers(receiver, selector))
        return collectionValue(receiver, selector);
    logUnanswered(receiver.typeName(), selector);
    return {};
}

ObjectPtr makeObject(const QString &className, std::initializer_list<std::pair<QString, Value>> properties)
{
    return Object::create(className, properties);
}

// Each child's parent becomes the group, and the group's "layers" is replaced by the children in
// the given order.
void setLayers(const ObjectPtr &parent, const std::vector<ObjectPtr> &children)
{
    List list;
    list.reserve(children.size());
    for (const ObjectPtr &child : children) {
        child->setParent(parent);
        list.emplace_back(child);
    }
    parent->setValue(QStringLiteral("layers"), std::move(list));
}

// A null object gives an empty list; non-object items in "layers" are skipped.
std::vector<ObjectPtr> layersOf(const ObjectPtr &object)
{
    std::vector<ObjectPtr> result;
    if (!object)
        return result;
    for (const Value &v : object->valueForKey(QStringLiteral("layers")).toList()) {
        if (ObjectPtr child = v.toObject())
            result.push_back(std::move(child));
    }
    return result;
}

ObjectPtr makeColor(double red, double green, double blue, double alpha)
{
    return makeObject(QStringLiteral("MSColor"), {{QStringLiteral("red"), red},
                                                  {QStringLiteral("green"), green},
                                                  {QStringLiteral("blue"), blue},
                                                  {QStringLiteral("alpha"), alpha}});
}

ObjectPtr makePlatformColor(double red, double green, double blue, double alpha)
{
    return makeObject(QStringLiteral("NSColor"), {{QStringLiteral("redComponent"), red},
                                                  {QStringLiteral("greenComponent"), green},
                                                  {QStringLiteral("blueComponent"), blue},
                                                  {QStringLiteral("alphaComponent"), alpha}});
}

// With no family name, the PostScript name serves as the family.
ObjectPtr makeFont(const QString &postscriptName, double pointSize, const QString &familyName)
{
    return makeObject(QStringLiteral("NSFont"), {{QStringLiteral("fontName"), postscriptName},
                                                 {QStringLiteral("pointSize"), pointSize},
                                                 {QStringLiteral("familyName"), familyName.isEmpty() ? postscriptName : familyName}});
}

// The hash is derived from the bytes when the object is made, so it matches the data it stores.
ObjectPtr makeImageData(const QByteArray &bytes)
{
    return makeObject(QStringLiteral("MSImageData"), {{QStringLiteral("data"), bytes},
                                                       {QStringLiteral("hash"), imageDataHash(bytes)}});
}

// Runs once, through ensureHostClasses; each class here derives from NSObject directly or through
// the layer and style chains below.
void registerHostClasses()
{
    const auto cls = [](const char *name, const char *base) {
        ClassRegistry::defineClass(QString::fromLatin1(name), QString::fromLatin1(base));
    };
    cls("NSObject", "");
    for (const char *name : {"MSDocument", "MSDocumentData", "MSStyle", "MSStyleBasicFill", "MSStyleShadow",
                             "MSStyleBorderOptions", "MSStyleBlur", "MSGraphicsContextSettings", "MSColor",
                             "MSGradient", "MSGradientStop", "MSExportRequest", "MSImageData", "MSSharedStyle",
                             "MSTextStyle", "MSForeignSymbol", "MSStyleColorControls", "MSSharedObjectContainer",
                             "MSCurvePoint", "NSColor", "NSFont", "NSParagraphStyle", "MSLayer"})
        cls(name, "NSObject");
    cls("MSStyleFill", "MSStyleBasicFill");
    cls("MSStyleBorder", "MSStyleBasicFill");
    cls("MSStyleInnerShadow", "MSStyleShadow");
    cls("MSStyledLayer", "MSLayer");
    cls("MSSliceLayer", "MSLayer");
    cls("MSLayerGroup", "MSStyledLayer");
    cls("MSArtboardGroup", "MSLayerGroup");
    cls("MSSymbolMaster", "MSArtboardGroup");
    cls("MSShapeGroup", "MSLayerGroup");
    cls("MSPage", "MSLayerGroup");
    cls("MSTextLayer", "MSStyledLayer");
    cls("MSBitmapLayer", "MSStyledLayer");
    cls("MSSymbolInstance", "MSStyledLayer");
    cls("MSShapePathLayer", "MSStyledLayer");
    for (const char *name : {"MSRectangleShape", "MSOvalShape", "MSPolygonShape", "MSStarShape", "MSTriangleShape"})
        cls(name, "MSShapePathLayer");

    // Colors, fonts, paragraph styles and image data are shared by copies instead of copied.
    for (const char *name : {"NSColor", "NSFont", "NSParagraphStyle", "MSImageData"})
        Object::markValueClass(QString::fromLatin1(name));

    // Every object copies itself deeply.
    ClassRegistry::defineMethod(QStringLiteral("NSObject"), QStringLiteral("copy"),
                                [](Object &self, const List &) -> Value { return self.copy(); });
    // An image is its own platform image (what an image override answers under "image").
    ClassRegistry::defineMethod(QStringLiteral("MSImageData"), QStringLiteral("image"),
                                [](Object &self, const List &) -> Value { return self.shared_from_this(); });
    // The scratch document of an export shares the open document's pages and symbols: the setters
    // hold the same objects, without making them children of anything new.
    for (const char *key : {"pages", "layerSymbols"}) {
        // Builds "setPages:" and "setLayerSymbols:"; as methods they answer even before the
        // property exists, which the generic setter in send would not, and they store the value
        // without calling setParent.
        const QString property = QString::fromLatin1(key);
        QString selector = property;
        selector[0] = selector.at(0).toUpper();
        ClassRegistry::defineMethod(QStringLiteral("MSDocumentData"), QStringLiteral("set") + selector + QLatin1Char(':'),
                                    [property](Object &self, const List &args) -> Value {
                                        self.setValue(property, args.empty() ? Value() : args.front());
                                        return {};
                                    });
    }
    // A group takes more children; they become its own.
    ClassRegistry::defineMethod(QStringLiteral("MSLayerGroup"), QStringLiteral("addLayers:"),
                                [](Object &self, const List &args) -> Value {
                                    // Reads the current list, appends each object of the first
                                    // argument's list with its parent set to this group, and
                                    // writes the list back; items that are not objects are
                                    // skipped, and with no argument the list is written back
                                    // unchanged.
                                    List layers = self.valueForKey(QStringLiteral("layers")).toList();
                                    const ObjectPtr me = self.shared_from_this();
                                    for (const Value &v : args.empty() ? List() : args.front().toList()) {
                                        if (ObjectPtr child = v.toObject()) {
                                            child->setParent(me);
                                            layers.push_back(child);
                                        }
                                    }
                                    self.setValue(QStringLiteral("layers"), std::move(layers));
                                    return {};
                                });
}

} // namespace host
