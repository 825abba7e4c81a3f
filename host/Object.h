#pragma once
// Objects of the host's object model. Every object has a host class name; classes form a
// hierarchy (a derived class counts as its base in kind tests). An object answers the names of its
// properties and the messages its class (or a base class) defines; a property it lacks is simply
// not answered, so code can build objects that miss any key.
#include <QString>

#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "host/PropertyTable.h"
#include "host/Value.h"

namespace host {

using Method = std::function<Value(Object &self, const List &args)>;

// The run-time class table: class names, their base class, and messages implemented in code.
class ClassRegistry {
public:
    // Declares a class and its base (an empty base makes a root class). Re-declaring is harmless.
    static void defineClass(const QString &name, const QString &base);
    static bool isKnown(const QString &name);
    // True when name is base or derives from it.
    static bool isSubclass(const QString &name, const QString &base);
    static QString superclass(const QString &name);
    // Defines a message on a class; derived classes inherit it.
    static void defineMethod(const QString &className, const QString &selector, Method method);
    static const Method *findMethod(const QString &className, const QString &selector);
};

class Object final : public std::enable_shared_from_this<Object> {
public:
    // Makes an object of a class; an unknown class is declared as a root class.
    static ObjectPtr create(const QString &className);
    static ObjectPtr create(const QString &className, std::initializer_list<std::pair<QString, Value>> properties);

    explicit Object(const QString &className);
    // For copies, which know their class name already.
    struct SameClass {
        const QString *className;
    };
    explicit Object(SameClass same) : m_className(same.className) {}
    ~Object() = default;
    Object(const Object &) = delete;
    Object &operator=(const Object &) = delete;

    const QString &className() const { return *m_className; }
    bool isKindOfClass(const QString &name) const;
    bool isMemberOfClass(const QString &name) const { return *m_className == name; }

    // "Does it answer this name": a property it has, a message of its class, or the setter of a
    // property it has ("setName:").
    bool respondsTo(const QString &name) const;

    // Key-value read: a property, else a message without arguments; nothing when neither.
    Value valueForKey(const QString &key) const;
    bool hasProperty(const QString &key) const;
    void setValue(const QString &key, Value value);
    void removeValue(const QString &key);
    // Gives back the spare room the table of properties grew while it was filled one by one; a
    // large document holds hundreds of thousands of objects, so the loader calls it on each object
    // it has finished. Properties set afterwards grow the table again as before.
    void squeeze();
    std::vector<QString> propertyNames() const;

    // A plain message: a message of the class, a property read, or a property setter. It is total:
    // a message the object does not answer gives nothing and a console line.
    Value send(const QString &selector, const List &args = {});

    // Deep copy: properties are copied, and objects held in them (directly or in lists and
    // dictionaries) are copied too, so every descendant stays at its index. Objects of value
    // classes (colours, fonts, images) are shared, as the host shares immutable objects.
    // The copy shares the original's table of properties and keeps only what differs (the copied
    // objects, and what either side sets later), so copying a document costs a fraction of it.
    ObjectPtr copy() const;

    // The object that holds this one in its "layers" (set by the builders and the loader); weak.
    ObjectPtr parent() const { return m_parent.lock(); }
    void setParent(const ObjectPtr &parent) { m_parent = parent; }

    // Marks a class whose objects are immutable values and shared by copies.
    static void markValueClass(const QString &className);
    static bool isValueClass(const QString &className);

private:
    friend class TableSharing;
    ObjectPtr copyWith(std::map<const Object *, ObjectPtr> &done) const;
    Value copyValue(const Value &value, std::map<const Object *, ObjectPtr> &done) const;
    // The entry a read finds: one of the object's own entries first, then the shared table's.
    const detail::PropertyEntry *findEntry(const QString &key) const;
    // Makes the shared table the object's own, with its own entries merged in.
    void unshare();

    const QString *m_className;
    // Properties in the order they were first set. m_table may be shared with copies and is
    // changed in place only while it is not; m_own holds the entries that replace or follow
    // m_table's, and is used only while m_table is (or was) shared.
    detail::PropertyTable m_table;
    detail::PropertyTable m_own;
    std::weak_ptr<Object> m_parent;
};

// Lets objects whose properties are all plain values (numbers, texts, points, rectangles and
// lists of them) share one table with an object of the same properties met
// before: a document repeats the same small style objects tens of thousands of times. Nothing
// visible changes: an object that is written afterwards keeps the change to itself. The loader
// shares as it goes, so that what an object gives up is taken again by the next.
class TableSharing {
public:
    // Shares the tables of the objects below object (object included), without descending into
    // its property skipKey (the loader has handled a layer's children already).
    void share(const ObjectPtr &object, const QString &skipKey = QString());

private:
    struct Slot {
        std::size_t hash = 0;
        detail::PropertyTable table; // empty: a free slot
    };
    void shareOne(Object &object);
    // Open addressing in one block: the table of tables is large for a large document, and goes
    // at once when the load is over.
    std::vector<Slot> m_slots;
    std::size_t m_used = 0;
};

// Kind test on a value: an object of the class or of a derived class.
bool isKindOf(const Value &value, const QString &className);

// "Does it answer": objects as above; collections and texts answer the few names the platform's
// collection classes answer ("array", "count", ...); nothing answers nothing.
bool respondsTo(const Value &value, const QString &name);
// Key-value read on any value; nothing when the value does not answer.
Value valueForKey(const Value &value, const QString &key);
// A plain message to any value: nothing for nothing, and nothing with a console line for a
// message the receiver does not answer.
Value send(const Value &receiver, const QString &selector, const List &args = {});

// Builders for code and tests.
ObjectPtr makeObject(const QString &className, std::initializer_list<std::pair<QString, Value>> properties = {});
// Sets "layers" and each child's parent.
void setLayers(const ObjectPtr &parent, const std::vector<ObjectPtr> &children);
std::vector<ObjectPtr> layersOf(const ObjectPtr &object);
// Colours, fonts and images of the platform, as the host hands them out.
ObjectPtr makeColor(double red, double green, double blue, double alpha = 1.0);       // "MSColor"
ObjectPtr makePlatformColor(double red, double green, double blue, double alpha = 1.0); // "NSColor"
ObjectPtr makeFont(const QString &postscriptName, double pointSize, const QString &familyName = QString());
ObjectPtr makeImageData(const QByteArray &bytes);                                      // "MSImageData"

// Declares the host classes and messages used by the export; called on first use of the model.
void registerHostClasses();

} // namespace host
