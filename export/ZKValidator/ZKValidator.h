#pragma once
// The guard through which the export reads host properties. A host version may lack a property;
// that must not stop an export: the read gives nothing, a console line says what was missing, and
// the current run records the (class, name) pair once for the package's "errors".
#include <QString>

#include <memory>
#include <mutex>

#include "host/Value.h"

namespace zk {

struct ZKErrorInfo {
    QString nameSelector;
    QString nameClass;
    bool operator==(const ZKErrorInfo &) const = default;
};

// What the validator needs of a run: a place for error records.
class ZKParseErrorReceiver {
public:
    virtual ~ZKParseErrorReceiver() = default;
    virtual void addErrorInfo(const ZKErrorInfo &info) = 0;
};

class ZKValidator {
public:
    static ZKValidator &sharedInstance();

    void setCurrentParseDoc(std::shared_ptr<ZKParseErrorReceiver> doc);
    void clearCurrentParseDoc();
    std::shared_ptr<ZKParseErrorReceiver> currentParsingeDoc() const;

    // "Does the object answer this name": no object gives NO quietly; a missing name gives NO, a
    // console line and an error record for the current run.
    static bool isObj(const host::Value &object, const QString &name);
    // The guarded read: the test above, then a read by key of the same name. A value holding a
    // number no document can mean (infinite, not a number, beyond host::kLargestDocumentNumber)
    // is a parse error too, and reads as a finite value: the number 0, the zero point or
    // rectangle, an empty outline.
    static host::Value getValueIfObj(const host::Value &object, const QString &name);

    // A number read by a plain message: the value itself, or, when no document can mean it, a parse
    // error of (the host class, name) and the fallback.
    static double saneNumber(const QString &className, const QString &name, double value, double fallback = 0);

private:
    ZKValidator() = default;
    mutable std::mutex m_mutex;
    std::shared_ptr<ZKParseErrorReceiver> m_current;
};

} // namespace zk
