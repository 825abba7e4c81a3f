#pragma once
// Small helpers shared by the export's records: identifiers, the Base64 line form of the package,
// the deterministic text form of a JSON value, and conversions of host values.
#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>

#include "host/Value.h"

namespace zk {

// A fresh UUID text: 36 characters, upper-case hexadecimal with hyphens.
QString zkUUIDString();

// The identifier of a style record (fill, border, shadow, blur). A fresh one is kept as its 16
// bytes and spelled out as zkUUIDString() spells it only when asked: a document has several such
// records for every layer, and they wait for the whole run. One set as text is kept as that text.
class ZKRecordID {
public:
    ZKRecordID() = default; // null
    static ZKRecordID fresh();
    ZKRecordID &operator=(const QString &text);
    // The text; a null text for a null identifier.
    QString text() const;

private:
    QUuid m_uuid;
    QString m_text;
};

// Base64 with lines of 64 characters separated by CR LF, as the package writes bytes.
QString base64Lines(const QByteArray &data);

// The text form of a JSON value: compact, keys in sorted order, numbers in the shortest form that
// reads back exactly; equal values give equal texts.
QString jsonText(const QJsonValue &value);

// A text or JSON null.
QJsonValue textOrNull(const std::optional<QString> &text);
// A record's dictionary or JSON null.
template <class T>
QJsonValue dictionaryOrNull(const std::shared_ptr<T> &record)
{
    return record ? QJsonValue(record->dictionary()) : QJsonValue(QJsonValue::Null);
}

// A text read from the host: nothing unless the value is a text.
std::optional<QString> textOf(const host::Value &value);

// A double truncated toward zero, as a signed 64-bit integer (0 for a value that has no integer).
qint64 truncated(double value);

// A value taken at single precision and widened again.
double singlePrecision(double value);

// The host object held by a value, weakly.
std::weak_ptr<host::Object> weakObject(const host::Value &value);

// Sets a property of a host object through its setter ("isVisible" -> "setIsVisible:"), unless
// the object holds that very value already: the export changes its scratch copy of the document
// only where the copy must differ, so that what the host copies lazily stays shared.
void zkSetHostProperty(const host::ObjectPtr &object, const QString &key, const host::Value &value);

// Switches a host style entry (fill, border, shadow) on or off. An entry that is gone is left
// alone; one that does not answer "isEnabled" is recorded as a parse error and left alone.
void zkSetHostEntryEnabled(const std::weak_ptr<host::Object> &entry, bool enabled);

} // namespace zk
