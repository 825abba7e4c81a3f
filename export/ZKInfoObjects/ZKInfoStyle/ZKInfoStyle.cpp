/*
 * Builds a style record from a layer, whose style is read only when the layer is a styled layer,
 * or from a shared style object. It reads opacity, blend mode, corner radius, fills, shadows,
 * inner shadows, borders, border option and blur, the last five into child records. Both factories
 * run getInfo before readBlur; with no style object, getInfo reads nothing and those fields keep
 * their defaults. The record combines its children's hashes and dictionaries, and each
 * reset/restore pair forwards to every child of one kind, so a renderer can switch those host
 * entries off and back on around a rendering.
 */
#include "export/ZKInfoObjects/ZKInfoStyle/ZKInfoStyle.h"

#include <QJsonArray>

#include "export/ZKCompare/ZKHashText.h"
#include "export/ZKCompare/ZKRecordSupport.h"
#include "export/ZKInfoObjects/ZKInfoTextStyle/ZKInfoTextStyle.h"
#include "export/ZKValidator/ZKValidator.h"

namespace zk {

namespace {
// The class name is built once; initWithLayer checks that the host knows the class before asking
// whether the layer is of it.
const QString &styledLayerClass()
{
    static const QString name = QStringLiteral("MSStyledLayer");
    return name;
}

// Runs the maker over every entry of a host list and keeps only the records it returns. Entries
// that give no record are dropped, so the result can be shorter than the list and its indexes need
// not match the host's.
template <class Record, class Maker>
std::vector<std::shared_ptr<Record>> recordsOf(const host::Value &list, Maker make)
{
    std::vector<std::shared_ptr<Record>> records;
    records.reserve(list.toList().size()); // kept for the whole run: no room to spare
    for (const host::Value &entry : list.toList()) {
        if (std::shared_ptr<Record> record = make(entry))
            records.push_back(std::move(record));
    }
    return records;
}

template <class Record>
QJsonArray arrayOf(const std::vector<std::shared_ptr<Record>> &records)
{
    QJsonArray array;
    for (const auto &record : records)
        array.append(record->dictionary());
    return array;
}
} // namespace

std::shared_ptr<ZKInfoStyle> ZKInfoStyle::initWithLayer(const host::ObjectPtr &layer)
{
    if (!layer)
        return nullptr;
    auto record = std::make_shared<ZKInfoStyle>(Made{});
    record->m_layer = layer;
    if (host::ClassRegistry::isKnown(styledLayerClass()) && layer->isKindOfClass(styledLayerClass()))
        record->m_layerIsStyled = true;
    // The style is read only through styledLayer, which is empty unless the layer passed the class
    // check above.
    record->m_style = ZKValidator::getValueIfObj(record->styledLayer(), QStringLiteral("style")).toObject();
    record->getInfo();
    record->readBlur();
    return record;
}

std::shared_ptr<ZKInfoStyle> ZKInfoStyle::initWithStyle(const host::Value &style)
{
    const host::ObjectPtr object = style.toObject();
    if (!object)
        return nullptr;
    // A shared style has no layer, so getInfo neither changes any opacity nor reads a corner
    // radius.
    auto record = std::make_shared<ZKInfoStyle>(Made{});
    record->m_style = object;
    record->getInfo();
    record->readBlur();
    return record;
}

void ZKInfoStyle::readBlur()
{
    m_blur = ZKInfoBlur::initWithBlur(ZKValidator::getValueIfObj(m_style.lock(), QStringLiteral("blur")));
}

void ZKInfoStyle::getInfo()
{
    const host::ObjectPtr style = m_style.lock();
    if (!style)
        return;
    const host::Value settings = ZKValidator::getValueIfObj(style, QStringLiteral("contextSettings"));
    m_opacity = singlePrecision(ZKValidator::getValueIfObj(settings, QStringLiteral("opacity")).toDouble());
    // The clone is rendered at full opacity; the package carries the opacity found above.
    if (m_layerIsStyled && m_layer && ZKValidator::isObj(settings, QStringLiteral("opacity"))) {
        // The opacity is set on the layer's own style settings, reached through "style" again.
        // This happens only when the settings read above have an "opacity" entry.
        const host::Value cloneSettings =
            host::send(host::send(m_layer, QStringLiteral("style")), QStringLiteral("contextSettings"));
        zkSetHostProperty(cloneSettings.toObject(), QStringLiteral("opacity"), 1.0);
    }
    m_blendMode = ZKValidator::getValueIfObj(settings, QStringLiteral("blendMode")).toInt();

    // Only the first child tells the corner radius (a rectangle shape inside its shape group).
    m_radius = 0;
    if (m_layer && m_layer->respondsTo(QStringLiteral("layers"))) {
        const host::List &children = m_layer->valueForKey(QStringLiteral("layers")).toList();
        // A layer with no children, or whose first child does not answer "fixedRadius", keeps
        // radius 0.
        if (!children.empty() && host::respondsTo(children.front(), QStringLiteral("fixedRadius")))
            m_radius = singlePrecision(ZKValidator::saneNumber(children.front().typeName(), QStringLiteral("fixedRadius"),
                                                               host::valueForKey(children.front(), QStringLiteral("fixedRadius")).toDouble()));
    }

    m_fills = recordsOf<ZKInfoFill>(ZKValidator::getValueIfObj(style, QStringLiteral("fills")), ZKInfoFill::initWithFill);
    m_shadows = recordsOf<ZKInfoShadow>(ZKValidator::getValueIfObj(style, QStringLiteral("shadows")), ZKInfoShadow::initWithShadow);
    m_innerShadows =
        recordsOf<ZKInfoShadow>(ZKValidator::getValueIfObj(style, QStringLiteral("innerShadows")), ZKInfoShadow::initWithShadow);
    m_borders = recordsOf<ZKInfoBorder>(ZKValidator::getValueIfObj(style, QStringLiteral("borders")), ZKInfoBorder::initWithBorder);
    // The border option is read only when at least one border record exists; the hash and the
    // dictionary use it under the same condition.
    if (!m_borders.empty())
        m_borderOption = ZKInfoBorderOption::initWithBorderOption(ZKValidator::getValueIfObj(style, QStringLiteral("borderOptions")));
}

const std::shared_ptr<ZKInfoTextStyle> &ZKInfoStyle::textStyle() const
{
    // A static empty pointer, so the returned reference stays valid after the call.
    static const std::shared_ptr<ZKInfoTextStyle> none;
    return none;
}

const std::shared_ptr<ZKInfoColor> &ZKInfoStyle::backgroundColor() const
{
    static const std::shared_ptr<ZKInfoColor> none;
    return none;
}

bool ZKInfoStyle::isSimpleObject() const
{
    // A style is simple only when every fill and the blur, if any, are simple; shadows and borders
    // never affect the answer. No fills and no blur gives true.
    for (const auto &fill : m_fills) {
        if (!fill->isSimpleObject())
            return false;
    }
    return !m_blur || m_blur->isSimpleObject();
}

QString ZKInfoStyle::hashForComparison() const
{
    ZKHashText text;
    // Outer shadows and opacity do not enter the hash. The fields go in a fixed order, so
    // reordering them changes every style hash.
    text.number(m_radius)
        .integer(m_blendMode)
        .flag(isEnabledBackgroundColor())
        .record(textStyle())
        .record(backgroundColor())
        .record(m_blur)
        // A blur is drawn only when enabled, and the blur's own hash leaves that out.
        .flag(m_blur && m_blur->isEnabled());
    for (const auto &fill : m_fills)
        text.record(fill);
    for (const auto &shadow : m_innerShadows) {
        // Inner shadows are drawn into the image only when enabled, and the shadow's own hash
        // leaves that out.
        text.record(shadow).flag(shadow->isEnabled());
    }
    for (const auto &border : m_borders)
        text.record(border);
    if (!m_borders.empty())
        text.record(m_borderOption);
    return text.md5();
}

QJsonObject ZKInfoStyle::dictionary() const
{
    QJsonObject object;
    // Empty fill, shadow, inner-shadow and border lists are left out of the object rather than
    // written as empty arrays. Opacity, blend mode, radius and blur are always written.
    if (!m_fills.empty())
        object.insert(QStringLiteral("fills"), arrayOf(m_fills));
    if (!m_shadows.empty())
        object.insert(QStringLiteral("shadows"), arrayOf(m_shadows));
    if (!m_innerShadows.empty())
        object.insert(QStringLiteral("innerShadows"), arrayOf(m_innerShadows));
    if (!m_borders.empty()) {
        object.insert(QStringLiteral("borders"), arrayOf(m_borders));
        object.insert(QStringLiteral("bordersOption"), dictionaryOrNull(m_borderOption));
    }
    object.insert(QStringLiteral("opacity"), m_opacity);
    object.insert(QStringLiteral("blendMode"), m_blendMode);
    object.insert(QStringLiteral("radius"), m_radius);
    object.insert(QStringLiteral("blur"), dictionaryOrNull(m_blur));
    // 1 unless a blur exists and has default values: no blur gives 1, a blur with default values
    // gives 0.
    object.insert(QStringLiteral("isBlurEnabled"), (m_blur && m_blur->hasDefaultValues()) ? 0 : 1);
    return object;
}

namespace {
template <class Record>
void resetAll(const std::vector<std::shared_ptr<Record>> &records)
{
    // Runs only over the records made at creation; entries dropped by recordsOf are never
    // switched.
    for (const auto &record : records)
        record->reset();
}

template <class Record>
void restoreAll(const std::vector<std::shared_ptr<Record>> &records)
{
    for (const auto &record : records)
        record->restore();
}
} // namespace

void ZKInfoStyle::resetShadows() { resetAll(m_shadows); }
void ZKInfoStyle::restoreShadows() { restoreAll(m_shadows); }
void ZKInfoStyle::resetFills() { resetAll(m_fills); }
void ZKInfoStyle::restoreFills() { restoreAll(m_fills); }
void ZKInfoStyle::resetBorders() { resetAll(m_borders); }
void ZKInfoStyle::restoreBorders() { restoreAll(m_borders); }
void ZKInfoStyle::resetInnerShadows() { resetAll(m_innerShadows); }
void ZKInfoStyle::restoreInnerShadows() { restoreAll(m_innerShadows); }

} // namespace zk
