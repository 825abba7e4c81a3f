/*
 * Turns a host shadow into a record of its colour, enabled flag, spread, blur radius and offsets,
 * the blend mode found under "contextSettings", and a fresh ID. reset and restore switch the host
 * shadow through the weakly held pointer. restore returns the shadow to the enabled state read at
 * creation, not to the state it had when reset ran.
 */
#include "export/ZKInfoObjects/ZKInfoShadow/ZKInfoShadow.h"

#include "export/ZKCompare/ZKHashText.h"
#include "export/ZKCompare/ZKRecordSupport.h"
#include "export/ZKValidator/ZKValidator.h"

namespace zk {

std::shared_ptr<ZKInfoShadow> ZKInfoShadow::initWithShadow(const host::Value &shadow)
{
    if (shadow.isNone())
        return nullptr;
    auto record = std::make_shared<ZKInfoShadow>(Made{});
    record->m_shadow = weakObject(shadow);
    record->getInfo(shadow);
    return record;
}

void ZKInfoShadow::getInfo(const host::Value &shadow)
{
    // Every record gets a new ID, so two records of the same shadow carry different ids. The id
    // stays out of the hash, so equal shadows still hash alike.
    m_ID = ZKRecordID::fresh();
    m_color = ZKInfoColor::initWithColor(ZKValidator::getValueIfObj(shadow, QStringLiteral("color")));
    m_isEnabled = ZKValidator::getValueIfObj(shadow, QStringLiteral("isEnabled")).toBool();
    m_spread = ZKValidator::getValueIfObj(shadow, QStringLiteral("spread")).toDouble();
    m_blurRadius = ZKValidator::getValueIfObj(shadow, QStringLiteral("blurRadius")).toDouble();
    m_offsetX = ZKValidator::getValueIfObj(shadow, QStringLiteral("offsetX")).toDouble();
    m_offsetY = ZKValidator::getValueIfObj(shadow, QStringLiteral("offsetY")).toDouble();
    const host::Value settings = ZKValidator::getValueIfObj(shadow, QStringLiteral("contextSettings"));
    m_blendMode = ZKValidator::getValueIfObj(settings, QStringLiteral("blendMode")).toInt();
}

void ZKInfoShadow::reset()
{
    zkSetHostEntryEnabled(m_shadow, false);
}

void ZKInfoShadow::restore()
{
    zkSetHostEntryEnabled(m_shadow, m_isEnabled);
}

QString ZKInfoShadow::hashForComparison() const
{
    // The order of the fields is part of the digest: reordering them changes every shadow hash.
    return ZKHashText()
        .record(m_color)
        .number(m_blurRadius)
        .number(m_spread)
        .number(m_offsetX)
        .number(m_offsetY)
        .integer(m_blendMode)
        .md5();
}

QJsonObject ZKInfoShadow::dictionary() const
{
    return QJsonObject{{QStringLiteral("color"), dictionaryOrNull(m_color)},
                       {QStringLiteral("blurRadius"), m_blurRadius},
                       {QStringLiteral("spread"), m_spread},
                       {QStringLiteral("offsetX"), m_offsetX},
                       {QStringLiteral("offsetY"), m_offsetY},
                       {QStringLiteral("isEnabled"), m_isEnabled},
                       {QStringLiteral("blendMode"), m_blendMode},
                       {QStringLiteral("id"), m_ID.text()}};
}

} // namespace zk
