/*
 * Implements the records' shared helpers: identifier texts built from QUuid, Base64 broken into CR
 * LF lines, compact JSON text, conversions of host values, and setters that send a host setter
 * message only when the value would change. The functions keep no state and do not depend on one
 * another, except that zkSetHostEntryEnabled goes through zkSetHostProperty.
 */
#include "export/ZKCompare/ZKRecordSupport.h"

#include <QJsonDocument>
#include <QUuid>

#include <cmath>
#include <limits>

#include "export/ZKValidator/ZKValidator.h"
#include "host/Object.h"

namespace zk {

QString zkUUIDString()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

ZKRecordID ZKRecordID::fresh()
{
    ZKRecordID id;
    id.m_uuid = QUuid::createUuid();
    return id;
}

ZKRecordID &ZKRecordID::operator=(const QString &text)
{
    // Setting a text clears the UUID, because text() prefers a non-null UUID; an identifier made
    // by fresh() would otherwise keep spelling out its old UUID.
    m_uuid = QUuid();
    m_text = text;
    return *this;
}

QString ZKRecordID::text() const
{
    // A default identifier has a null UUID and a null m_text, so it gives a null QString.
    return m_uuid.isNull() ? m_text : m_uuid.toString(QUuid::WithoutBraces).toUpper();
}

QString base64Lines(const QByteArray &data)
{
    const QByteArray encoded = data.toBase64();
    QString result;
    // CR LF adds two characters per 64, which is size / 32 extra characters.
    result.reserve(encoded.size() + encoded.size() / 32 + 2);
    // 100 bytes encode to 136 characters, which come out as lines of 64, 64 and 8 joined by two CR
    // LF pairs, with none after the last line.
    for (qsizetype i = 0; i < encoded.size(); i += 64) {
        if (i > 0)
            result += QStringLiteral("\r\n");
        result += QString::fromLatin1(encoded.mid(i, 64));
    }
    return result;
}

QString jsonText(const QJsonValue &value)
{
    // QJsonObject keeps its keys sorted, so the compact form is deterministic.
    switch (value.type()) {
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    default: {
        // A lone scalar: wrap it and strip the brackets.
        const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
        // The scalar 5 is wrapped as "[5]" and mid(1, size - 2) leaves "5"; the text a gives
        // "[\"a\"]" and leaves "\"a\"".
        return QString::fromUtf8(wrapped.mid(1, wrapped.size() - 2));
    }
    }
}

QJsonValue textOrNull(const std::optional<QString> &text)
{
    return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
}

std::optional<QString> textOf(const host::Value &value)
{
    if (value.kind() != host::Value::Kind::String)
        return std::nullopt;
    const QString text = value.toString();
    // A null host text comes back as an empty, non-null text, so only a value that is not a text
    // gives nullopt.
    return text.isNull() ? QString(QLatin1String("")) : text;
}

qint64 truncated(double value)
{
    // NaN and the infinities give 0. Values beyond about ±9.2e18 are clamped before the cast,
    // because converting a double outside qint64's range is undefined behaviour. -3.7 gives -3.
    if (!std::isfinite(value))
        return 0;
    if (value >= 9.2e18)
        return std::numeric_limits<qint64>::max();
    if (value <= -9.2e18)
        return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(value);
}

double singlePrecision(double value)
{
    return static_cast<double>(static_cast<float>(value));
}

std::weak_ptr<host::Object> weakObject(const host::Value &value)
{
    return value.toObject();
}

void zkSetHostProperty(const host::ObjectPtr &object, const QString &key, const host::Value &value)
{
    if (!object || key.isEmpty())
        return;
    if (object->hasProperty(key) && object->valueForKey(key) == value)
        return;
    // The setter name capitalises the first letter, so "isEnabled" becomes "setIsEnabled:". The
    // empty-key check above keeps at(0) valid.
    object->send(QStringLiteral("set") + key.at(0).toUpper() + key.mid(1) + QLatin1Char(':'), {value});
}

void zkSetHostEntryEnabled(const std::weak_ptr<host::Object> &entry, bool enabled)
{
    // Locking first keeps the entry alive through both the check and the set.
    const host::ObjectPtr object = entry.lock();
    if (object && ZKValidator::isObj(object, QStringLiteral("isEnabled")))
        zkSetHostProperty(object, QStringLiteral("isEnabled"), enabled);
}

} // namespace zk
