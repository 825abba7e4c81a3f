/*
 * Guards the export's reads of host objects. isObj checks that an object answers a name, and
 * getValueIfObj reads it by key and replaces numbers that can't be used. saneNumber applies the
 * same test to a number already read. Each failure writes a console line, and while a receiver is
 * set through setCurrentParseDoc it also adds a (name, class) record there. The shared instance
 * holds only that receiver behind a mutex, so the static checks can reach it from any thread.
 * Reads made while no receiver is set still log but record nothing.
 */
#include "export/ZKValidator/ZKValidator.h"

#include "host/Object.h"
#include "platform/Log.h"

namespace zk {

ZKValidator &ZKValidator::sharedInstance()
{
    // A function-local static is built once, on the first call, with thread-safe initialisation;
    // the private constructor leaves this as the only instance.
    static ZKValidator instance;
    return instance;
}

void ZKValidator::setCurrentParseDoc(std::shared_ptr<ZKParseErrorReceiver> doc)
{
    // The mutex guards only the pointer; addErrorInfo on the receiver is called later, outside
    // this lock.
    std::lock_guard lock(m_mutex);
    // Replaces any earlier receiver, which stays alive for as long as a caller still holds a copy
    // from currentParsingeDoc.
    m_current = std::move(doc);
}

void ZKValidator::clearCurrentParseDoc()
{
    std::lock_guard lock(m_mutex);
    m_current.reset();
}

std::shared_ptr<ZKParseErrorReceiver> ZKValidator::currentParsingeDoc() const
{
    std::lock_guard lock(m_mutex);
    // Returns a copy of the shared pointer, so a caller keeps the receiver alive even if
    // clearCurrentParseDoc runs meanwhile.
    return m_current;
}

bool ZKValidator::isObj(const host::Value &object, const QString &name)
{
    // No object is not a missing property: it gives false with no console line and no record.
    if (object.isNone())
        return false;
    if (host::respondsTo(object, name))
        return true;
    const QString className = object.typeName();
    platform::consoleLog(QStringLiteral("===== Parsing Error ===== Sketch class with name = '%1' doesn't have selector "
                                        "with name = %2  ===== Parsing Error =====")
                             .arg(className, name));
    // The record is {name, className}, in the field order of ZKErrorInfo (nameSelector, then
    // nameClass); with no receiver set only the console line remains.
    if (const auto doc = sharedInstance().currentParsingeDoc())
        doc->addErrorInfo({name, className});
    return false;
}

namespace {

bool sanePoint(const host::Point &p)
{
    // Both coordinates must pass; one bad coordinate replaces the whole point.
    return host::isSaneNumber(p.x) && host::isSaneNumber(p.y);
}

// The value with every number the export cannot work with (infinite, not a number, or beyond the
// largest document number) replaced: a number by 0, a point or rectangle by the zero one, an
// outline by an empty one; lists and dictionaries are looked through. *changed tells whether
// anything was replaced.
host::Value saneValue(const host::Value &value, bool *changed)
{
    switch (value.kind()) {
    case host::Value::Kind::Double:
        if (host::isSaneNumber(value.toDouble()))
            return value;
        *changed = true;
        return 0.0;
    case host::Value::Kind::PointValue:
        if (sanePoint(value.toPoint()))
            return value;
        *changed = true;
        return host::Point{};
    case host::Value::Kind::RectValue: {
        const host::Rect r = value.toRect();
        if (host::isSaneNumber(r.x) && host::isSaneNumber(r.y) && host::isSaneNumber(r.width) && host::isSaneNumber(r.height))
            return value;
        *changed = true;
        return host::Rect{};
    }
    case host::Value::Kind::PathValue: {
        const host::BezierPath &path = value.toPath();
        for (const host::PathElement &e : path.elements) {
            // The number of points checked per element: three for a curve, none for a close, one
            // for any other kind; later entries of points are not looked at.
            const int count = e.kind == host::PathElement::Kind::Curve ? 3 : e.kind == host::PathElement::Kind::Close ? 0 : 1;
            for (int i = 0; i < count; ++i) {
                // One bad point empties the whole outline, but the winding rule carries over to
                // the empty one.
                if (!sanePoint(e.points[i])) {
                    *changed = true;
                    host::BezierPath empty;
                    empty.windingRule = path.windingRule;
                    return empty;
                }
            }
        }
        return value;
    }
    case host::Value::Kind::ListValue: {
        const host::List &list = value.toList();
        bool any = false;
        host::List result;
        // No copy is made until the first changed element. At index i, result takes the i elements
        // before it, and every element from then on is appended. Example: [1, inf, 2] copies [1]
        // at i=1, then appends 0 and 2, giving [1, 0, 2].
        for (size_t i = 0; i < list.size(); ++i) {
            bool one = false;
            host::Value v = saneValue(list[i], &one);
            if (one && !any) {
                any = true;
                result.assign(list.begin(), list.begin() + static_cast<qsizetype>(i));
            }
            if (any)
                result.push_back(std::move(v));
        }
        if (!any)
            return value;
        *changed = true;
        return result;
    }
    case host::Value::Kind::DictionaryValue: {
        const host::Dictionary &dictionary = value.toDictionary();
        bool any = false;
        host::Dictionary result;
        // Unlike the list, every entry is inserted into result. That result is used only when some
        // entry changed; otherwise the original value is returned.
        for (const auto &[key, entry] : dictionary.entries()) {
            bool one = false;
            result.insert(key, saneValue(entry, &one));
            any = any || one;
        }
        if (!any)
            return value;
        *changed = true;
        return result;
    }
    // Strings, objects and other kinds pass through untouched; objects inside a value are not
    // looked into.
    default:
        return value;
    }
}

} // namespace

namespace {
void recordOutOfRange(const QString &className, const QString &name)
{
    // A number the document cannot really mean (an overflow, an infinity): the read counts as a
    // parse error, and the export goes on with a finite value in its place.
    platform::consoleLog(QStringLiteral("===== Parsing Error ===== Sketch class with name = '%1' has a value out of range "
                                        "for selector with name = %2  ===== Parsing Error =====")
                             .arg(className, name));
    // Uses the same record shape as a missing selector in isObj, so the receiver sees both kinds
    // of error alike.
    if (const auto doc = ZKValidator::sharedInstance().currentParsingeDoc())
        doc->addErrorInfo({name, className});
}
} // namespace

double ZKValidator::saneNumber(const QString &className, const QString &name, double value, double fallback)
{
    // Example: saneNumber("X", "y", NaN) logs, records ("y", "X") and returns the fallback, 0 by
    // default.
    if (host::isSaneNumber(value))
        return value;
    recordOutOfRange(className, name);
    return fallback;
}

host::Value ZKValidator::getValueIfObj(const host::Value &object, const QString &name)
{
    // Returns none for a missing name; isObj has already logged and recorded it, so no second
    // record is made.
    if (!isObj(object, name))
        return {};
    bool changed = false;
    // changed is set by a replacement at any depth of lists and dictionaries, so one record covers
    // the whole value.
    host::Value value = saneValue(host::valueForKey(object, name), &changed);
    if (changed)
        recordOutOfRange(object.typeName(), name);
    return value;
}

} // namespace zk
