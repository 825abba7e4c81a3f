/*
 * Reads a host gradient's type, end points, ellipse length, smoothing flag and stop list into a
 * record when the record is made, and builds its "Data.json" object on demand. The stops stay host
 * values: every dictionary call sends "color" and "position" to each stop again. Changes made to
 * the stops after creation therefore show up in both the dictionary and the hash, while the other
 * fields keep the values read at creation.
 */
#include "export/ZKInfoObjects/ZKInfoGradient/ZKInfoGradient.h"

#include <QJsonArray>

#include "export/MD5/MD5.h"
#include "export/ZKCompare/ZKRecordSupport.h"
#include "export/ZKInfoObjects/ZKInfoColor/ZKInfoColor.h"
#include "export/ZKValidator/ZKValidator.h"

namespace zk {

namespace {
// The platform's dictionary form of a point: upper-case keys.
QJsonObject pointObject(host::Point p)
{
    return QJsonObject{{QStringLiteral("X"), p.x}, {QStringLiteral("Y"), p.y}};
}
} // namespace

std::shared_ptr<ZKInfoGradient> ZKInfoGradient::initWithGradient(const host::Value &gradient)
{
    if (gradient.isNone())
        return nullptr;
    auto record = std::make_shared<ZKInfoGradient>(Made{});
    // Held weakly, so the record does not keep the host gradient alive.
    record->m_gradient = weakObject(gradient);
    record->getInfo(gradient);
    return record;
}

void ZKInfoGradient::getInfo(const host::Value &gradient)
{
    m_shouldSmoothenOpacity = ZKValidator::getValueIfObj(gradient, QStringLiteral("shouldSmoothenOpacity")).toBool();
    m_elipseLength = ZKValidator::getValueIfObj(gradient, QStringLiteral("elipseLength")).toDouble();
    m_type = ZKValidator::getValueIfObj(gradient, QStringLiteral("gradientType")).toInt();
    m_stops = ZKValidator::getValueIfObj(gradient, QStringLiteral("stops")).toList();
    m_to = ZKValidator::getValueIfObj(gradient, QStringLiteral("to")).toPoint();
    m_from = ZKValidator::getValueIfObj(gradient, QStringLiteral("from")).toPoint();
}

QJsonObject ZKInfoGradient::dictionary() const
{
    QJsonArray stops;
    // Stops are written in the host list's order; an empty list gives an empty "stops" array.
    for (const host::Value &stop : m_stops) {
        const std::shared_ptr<ZKInfoColor> color = ZKInfoColor::initWithColor(host::send(stop, QStringLiteral("color")));
        const double position =
            ZKValidator::saneNumber(stop.typeName(), QStringLiteral("position"), host::send(stop, QStringLiteral("position")).toDouble());
        stops.append(QJsonObject{{QStringLiteral("position"), position},
                                 {QStringLiteral("color"), dictionaryOrNull(color)}});
    }
    return QJsonObject{{QStringLiteral("type"), m_type},
                       {QStringLiteral("shouldSmoothenOpacity"), m_shouldSmoothenOpacity},
                       {QStringLiteral("elipseLength"), m_elipseLength},
                       {QStringLiteral("stops"), stops},
                       {QStringLiteral("from"), pointObject(m_from)},
                       {QStringLiteral("to"), pointObject(m_to)}};
}

QString ZKInfoGradient::hashForComparison() const
{
    // The digest covers the text of the whole dictionary, so any change to its keys, nesting or
    // number formatting changes every gradient hash.
    return MD5(jsonText(dictionary()));
}

} // namespace zk
