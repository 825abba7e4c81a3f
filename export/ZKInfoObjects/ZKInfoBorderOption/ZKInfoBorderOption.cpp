/*
 * Turns a host border-options entry into a record of join style, cap style, dash flag and dash
 * lengths, reading each key only when the host answers it. The dash list has three states. It is a
 * list when the key gives one, nothing when the key is answered with no value, and an empty list
 * when the key is not answered. The hash and the dictionary both write the list through dashArray.
 */
#include "export/ZKInfoObjects/ZKInfoBorderOption/ZKInfoBorderOption.h"
#include "export/ZKValidator/ZKValidator.h"

#include <QJsonArray>

#include "export/ZKCompare/ZKHashText.h"
#include "export/ZKCompare/ZKRecordSupport.h"

namespace zk {

namespace {
// Keeps one slot per entry. Numbers pass through saneNumber under the style-class and key names,
// and anything else becomes null, so a number, a text and a number give three slots with null in
// the middle.
QJsonArray dashArray(const host::List &list)
{
    QJsonArray array;
    for (const host::Value &length : list)
        array.append(length.isNumber()
                         ? QJsonValue(ZKValidator::saneNumber(QStringLiteral("MSStyleBorderOptions"), QStringLiteral("dashPattern"), length.toDouble()))
                         : QJsonValue(QJsonValue::Null));
    return array;
}
} // namespace

std::shared_ptr<ZKInfoBorderOption> ZKInfoBorderOption::initWithBorderOption(const host::Value &borderOption)
{
    if (borderOption.isNone())
        return nullptr;
    auto record = std::make_shared<ZKInfoBorderOption>(Made{});
    record->m_borderOption = weakObject(borderOption);
    record->getInfo(borderOption);
    return record;
}

void ZKInfoBorderOption::getInfo(const host::Value &borderOption)
{
    // A none value falls back to the defaults instead of reading keys.
    if (borderOption.isNone()) {
        getDefaultInfo();
        return;
    }
    // Plain tests: a host without these keys is an older host, not a broken document.
    const auto answers = [&](const char *key) { return host::respondsTo(borderOption, QString::fromLatin1(key)); };
    const auto read = [&](const char *key) { return host::valueForKey(borderOption, QString::fromLatin1(key)); };
    // A key the host doesn't answer leaves the field at its class default of 0 or false.
    if (answers("hasDashPattern"))
        m_hasDashPattern = read("hasDashPattern").toBool();
    if (answers("lineJoinStyle"))
        m_lineJoinStyle = read("lineJoinStyle").toInt();
    if (answers("lineCapStyle"))
        m_lineCapStyle = read("lineCapStyle").toInt();
    // An answered key that gives nothing clears the optional, and the dictionary then writes null.
    if (answers("dashPattern")) {
        const host::Value dashes = read("dashPattern");
        if (dashes.isNone())
            m_dashPattern.reset();
        else
            m_dashPattern = dashes.toList();
    } else {
        m_dashPattern = host::List();
    }
}

// Resets the four values but leaves the weak host reference as it is.
void ZKInfoBorderOption::getDefaultInfo()
{
    m_lineJoinStyle = 0;
    m_lineCapStyle = 0;
    m_hasDashPattern = false;
    m_dashPattern = host::List();
}

// A missing list is hashed as an empty text.
QString ZKInfoBorderOption::hashForComparison() const
{
    // The dash list prints as a JSON array, so an empty list ("[]") differs from a missing one.
    return ZKHashText()
        .integer(m_lineJoinStyle)
        .integer(m_lineCapStyle)
        .text(m_dashPattern ? jsonText(dashArray(*m_dashPattern)) : QString())
        .md5();
}

QJsonObject ZKInfoBorderOption::dictionary() const
{
    // hasDashPattern appears here even though the hash leaves it out.
    return QJsonObject{{QStringLiteral("lineJoinStyle"), m_lineJoinStyle},
                       {QStringLiteral("lineCapStyle"), m_lineCapStyle},
                       {QStringLiteral("hasDashPattern"), m_hasDashPattern},
                       {QStringLiteral("dashPattern"),
                        m_dashPattern ? QJsonValue(dashArray(*m_dashPattern)) : QJsonValue(QJsonValue::Null)}};
}

} // namespace zk
