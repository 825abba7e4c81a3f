/*
 * Mirrors one host border in a record. initWithBorder keeps a weak reference to the entry and
 * reads the enabled state, position, thickness and fill. reset and restore switch the host entry
 * off and back to the enabled state read at creation. The record also gives a hash and a
 * dictionary.
 */
#include "export/ZKInfoObjects/ZKInfoBorder/ZKInfoBorder.h"

#include "export/ZKCompare/ZKHashText.h"
#include "export/ZKCompare/ZKRecordSupport.h"
#include "export/ZKValidator/ZKValidator.h"

namespace zk {

std::shared_ptr<ZKInfoBorder> ZKInfoBorder::initWithBorder(const host::Value &border)
{
    if (border.isNone())
        return nullptr;
    auto record = std::make_shared<ZKInfoBorder>(Made{});
    record->m_border = weakObject(border);
    record->getInfo(border);
    return record;
}

void ZKInfoBorder::getInfo(const host::Value &border)
{
    m_ID = ZKRecordID::fresh();
    m_isEnabled = ZKValidator::getValueIfObj(border, QStringLiteral("isEnabled")).toBool();
    m_position = ZKValidator::getValueIfObj(border, QStringLiteral("position")).toInt();
    m_thickness = ZKValidator::getValueIfObj(border, QStringLiteral("thickness")).toDouble();
    // The border value itself is passed to the fill factory, so the fill record reads its keys
    // from the border entry.
    m_fill = ZKInfoFill::initWithFill(border);
}

void ZKInfoBorder::reset()
{
    zkSetHostEntryEnabled(m_border, false);
}

void ZKInfoBorder::restore()
{
    // Restores the enabled state captured by getInfo, so a change made on the host after creation
    // is overwritten.
    zkSetHostEntryEnabled(m_border, m_isEnabled);
}

QString ZKInfoBorder::hashForComparison() const
{
    // The fill record's own hash is folded in, so a change to the border's colour or gradient
    // changes the border hash.
    return ZKHashText().flag(m_isEnabled).integer(m_position).number(m_thickness).record(m_fill).md5();
}

QJsonObject ZKInfoBorder::dictionary() const
{
    return QJsonObject{{QStringLiteral("isEnabled"), m_isEnabled},
                       {QStringLiteral("position"), m_position},
                       {QStringLiteral("thickness"), m_thickness},
                       {QStringLiteral("fill"), dictionaryOrNull(m_fill)},
                       {QStringLiteral("id"), m_ID.text()}};
}

} // namespace zk
