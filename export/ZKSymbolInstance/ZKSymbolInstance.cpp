/*
 * Builds the export record of a host symbol instance and rewrites its overrides in terms of the
 * run's own records. initWithLayer reads the host symbol ID and the raw override dictionary. link
 * then fetches the master through the data source, runs the base linking, and passes the overrides
 * through overrideWithCurrentOverrides. That method recurses into nested instances and turns
 * replacement images into PNG data kept on the instance. dictionary later serialises symbolID, the
 * master's ID and the rewritten overrides through overridesObject.
 */
#include "export/ZKSymbolInstance/ZKSymbolInstance.h"

#include <QBuffer>
#include <QImage>

#include "export/TObjcLog/TObjLog.h"
#include "export/ZKLayer/ZKTextLayer/ZKTextLayer.h"
#include "export/ZKCompare/ZKRecordSupport.h"
#include "export/ZKSymbolMaster/ZKSymbolMaster.h"
#include "export/ZKValidator/ZKValidator.h"
#include "platform/Log.h"

namespace zk {

namespace {
const QString &symbolIDKey()
{
    static const QString key = QStringLiteral("symbolID");
    return key;
}

// Override keys are either text or integers; an integer key such as 0 becomes "0".
QString keyText(const host::DictKey &key)
{
    if (const auto *text = std::get_if<QString>(&key))
        return *text;
    return QString::number(std::get<qint64>(key));
}

// The PNG bytes of a platform image (an object holding encoded image bytes under "data"); nothing
// when the value is no image or its bytes are not a picture.
std::optional<QByteArray> pngOfImage(const host::Value &image)
{
    const host::ObjectPtr object = image.toObject();
    if (!object)
        return std::nullopt;
    const host::Value data = object->valueForKey(QStringLiteral("data"));
    if (data.kind() != host::Value::Kind::Bytes)
        return std::nullopt;
    // fromData accepts any format Qt can decode, so the bytes are always re-encoded to produce PNG
    // whatever the source format was.
    const QImage picture = QImage::fromData(data.toBytes());
    if (picture.isNull())
        return std::nullopt;
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!picture.save(&buffer, "PNG"))
        return std::nullopt;
    return png;
}
} // namespace

void ZKSymbolInstance::initWithLayer(const host::ObjectPtr &source, const host::ObjectPtr &clone,
                                     const std::shared_ptr<ZKLayer> &parent, const host::ObjectPtr &document)
{
    ZKLayer::initWithLayer(source, clone, parent, document);
    if (!layer())
        return;
    m_symbolID = textOf(ZKValidator::getValueIfObj(layer(), symbolIDKey()));
    // The image list is emptied only here; each later rewrite appends to it.
    m_overrideImagesStoragePrivate.clear();

    // Older hosts keep the overrides under the number 0, newer ones directly.
    const host::Value hostOverrides = ZKValidator::getValueIfObj(layer(), QStringLiteral("overrides"));
    // Missing, non-dictionary or empty overrides leave m_overrides as it was, so dictionary writes
    // null when nothing was ever set.
    if (hostOverrides.kind() != host::Value::Kind::DictionaryValue || hostOverrides.toDictionary().isEmpty())
        return;
    const host::Dictionary &all = hostOverrides.toDictionary();
    const host::DictKey zero = qint64(0);
    // When key 0 holds something other than a dictionary, no overrides are taken at all; the code
    // does not fall back to the outer dictionary.
    if (all.contains(zero)) {
        const host::Value inner = all.value(zero);
        if (inner.kind() == host::Value::Kind::DictionaryValue)
            m_overrides = inner.toDictionary();
    } else {
        m_overrides = all;
    }
}

void ZKSymbolInstance::link(ZKLayerDataSoure *dataSource)
{
    auto *symbols = dynamic_cast<ZKSymbolInstanceDataSourse *>(dataSource);
    // The cast yields null for a data source that is not a symbol data source. The master is then
    // null, and the rewrite below only logs a warning.
    m_symbolMaster = symbols ? symbols->zkSymbolInstanceGetSymbolMaster(*this) : nullptr;
    ZKLayer::link(dataSource);
    updateKeysInOverrideWith(symbols);

    const std::shared_ptr<ZKSymbolMaster> master = symbolMaster();
    // Logs " instanceID :: symbolID >> masterID", with "(null)" when no master was found.
    TObjLog::shared().debugActionLog(QStringLiteral("LINKED"),
                                     QStringLiteral(" %1 :: %2 >> %3")
                                         .arg(ID(), platform::orNull(m_symbolID),
                                              master ? master->ID() : QStringLiteral("(null)")));
}

void ZKSymbolInstance::updateKeysInOverrideWith(ZKSymbolInstanceDataSourse *dataSource)
{
    if (!dataSource) {
        platform::consoleLog(QStringLiteral("Warning, fail updateKeysInOverrideWith, dataSourse is nil"));
        return;
    }
    if (m_overrides)
        m_overrides = overrideWithCurrentOverrides(*m_overrides, dataSource);
}

host::Dictionary ZKSymbolInstance::overrideWithCurrentOverrides(const host::Dictionary &overrides,
                                                                ZKSymbolInstanceDataSourse *dataSource)
{
    host::Dictionary result;
    // Without a data source every entry is dropped and an empty dictionary is returned.
    if (!dataSource)
        return result;
    // A nested symbol swapped to no symbol at all shows none of its images.
    const host::Value swapped = overrides.value(symbolIDKey());
    // Only an explicit empty text under symbolID disables images; a missing key or any non-empty
    // ID leaves them allowed. For example, {"symbolID": ""} drops every image entry at this level.
    const bool imagesAllowed = !(swapped.kind() == host::Value::Kind::String && swapped.toString().isEmpty());

    for (const auto &[rawKey, value] : overrides.entries()) {
        const QString key = keyText(rawKey);
        switch (value.kind()) {
        case host::Value::Kind::String:
            if (key == symbolIDKey()) {
                const std::shared_ptr<ZKSymbolMaster> master = dataSource->getSymbolMasterWithSketchID(value.toString());
                // An ID with no matching master is kept as an empty value, which overridesObject
                // writes as null.
                result.insert(symbolIDKey(), master ? host::Value(master->ID()) : host::Value());
            } else if (const auto text = dataSource->getTextLayerWithSketchID(key)) {
                // Other text entries are re-keyed to the text layer's record ID; entries whose key
                // matches no text layer are dropped.
                result.insert(text->ID(), value);
            }
            break;
        case host::Value::Kind::DictionaryValue:
            // Nested dictionaries belong to nested instances. Each is rewritten with the same data
            // source and filed under that instance's record ID; keys matching no instance are
            // dropped.
            if (const auto nested = dataSource->getSymbolInstanceWithSketchID(key))
                result.insert(nested->ID(), overrideWithCurrentOverrides(value.toDictionary(), dataSource));
            break;
        default: {
            // Any other kind is treated as an image override and must hold an "image" value.
            const host::Value image = ZKValidator::getValueIfObj(value, QStringLiteral("image"));
            if (image.isNone() || !imagesAllowed)
                break;
            const std::shared_ptr<ZKLayer> target = dataSource->getImageLayerWithSketchID(key);
            if (!target)
                break;
            const std::optional<QByteArray> png = pngOfImage(image);
            if (!png) {
                // A replacement picture that cannot be read: the override names no image, and the
                // package lists the fault.
                if (const auto run = ZKValidator::sharedInstance().currentParsingeDoc())
                    run->addErrorInfo({QStringLiteral("image"), value.typeName()});
                break;
            }
            // A fresh UUID per image, so the same picture used twice gets two names and two stored
            // copies.
            const QString name = QStringLiteral("MSBitmapOverrided-") + zkUUIDString();
            result.insert(target->ID(), name);
            m_overrideImagesStoragePrivate.emplace_back(name, *png);
            break;
        }
        }
    }
    return result;
}

QString ZKSymbolInstance::hashForComparison() const
{
    return zkUUIDString();
}

QJsonObject ZKSymbolInstance::overridesObject(const host::Dictionary &overrides)
{
    QJsonObject object;
    for (const auto &[rawKey, value] : overrides.entries()) {
        QJsonValue json(QJsonValue::Null);
        // Strings stay strings and dictionaries recurse. Every other kind, including the empty
        // value left for an unknown master, becomes JSON null.
        if (value.kind() == host::Value::Kind::String)
            json = value.toString();
        else if (value.kind() == host::Value::Kind::DictionaryValue)
            json = overridesObject(value.toDictionary());
        object.insert(keyText(rawKey), json);
    }
    return object;
}

QJsonObject ZKSymbolInstance::dictionary() const
{
    QJsonObject element = baseDictionary();
    const std::shared_ptr<ZKSymbolMaster> master = symbolMaster();
    element.insert(QStringLiteral("symbolID"), textOrNull(m_symbolID));
    element.insert(QStringLiteral("masterID"), master ? QJsonValue(master->ID()) : QJsonValue(QJsonValue::Null));
    element.insert(QStringLiteral("overrides"),
                   m_overrides ? QJsonValue(overridesObject(*m_overrides)) : QJsonValue(QJsonValue::Null));
    return element;
}

} // namespace zk
