/*
 * Reads a host blur's six values by key through ZKValidator::getValueIfObj and gives the record a
 * fresh ID. The record then supplies a comparison hash and a JSON dictionary built from those
 * copies.
 */
#include "export/ZKInfoObjects/ZKInfoBlur/ZKInfoBlur.h"

#include "export/ZKCompare/ZKHashText.h"
#include "export/ZKCompare/ZKRecordSupport.h"
#include "export/ZKValidator/ZKValidator.h"

namespace zk {

// Each key is read on its own, so a blur that lacks one key still fills the others.
std::shared_ptr<ZKInfoBlur> ZKInfoBlur::initWithBlur(const host::Value &blur)
{
    auto record = std::make_shared<ZKInfoBlur>(Made{});
    record->m_motionAngle = ZKValidator::getValueIfObj(blur, QStringLiteral("motionAngle")).toDouble();
    record->m_center = ZKValidator::getValueIfObj(blur, QStringLiteral("center")).toPoint();
    record->m_type = ZKValidator::getValueIfObj(blur, QStringLiteral("type")).toInt();
    record->m_hasDefaultValues = ZKValidator::getValueIfObj(blur, QStringLiteral("hasDefaultValues")).toBool();
    record->m_radius = ZKValidator::getValueIfObj(blur, QStringLiteral("radius")).toDouble();
    record->m_isEnabled = ZKValidator::getValueIfObj(blur, QStringLiteral("isEnabled")).toBool();
    record->m_ID = ZKRecordID::fresh();
    return record;
}

QString ZKInfoBlur::hashForComparison() const
{
    // The hash folds the fields in this fixed order, so reordering the calls changes the hash of
    // every blur.
    return ZKHashText()
        .number(m_motionAngle)
        .number(m_radius)
        .integer(m_type)
        .number(m_center.x)
        .number(m_center.y)
        .flag(m_hasDefaultValues)
        .md5();
}

QJsonObject ZKInfoBlur::dictionary() const
{
    return QJsonObject{{QStringLiteral("isEnabled"), m_isEnabled},
                       {QStringLiteral("hasDefaultValues"), m_hasDefaultValues},
                       {QStringLiteral("motionAngle"), m_motionAngle},
                       {QStringLiteral("radius"), m_radius},
                       {QStringLiteral("type"), m_type},
                       {QStringLiteral("center"), QJsonObject{{QStringLiteral("x"), m_center.x}, {QStringLiteral("y"), m_center.y}}},
                       {QStringLiteral("id"), m_ID.text().isNull() ? QJsonValue(QJsonValue::Null) : QJsonValue(m_ID.text())}};
}

} // namespace zk
