/*
 * Mirrors one host fill entry in a record. initWithFill keeps a weak reference and reads the
 * enabled state, colour and gradient as nested records, the fill type, the blend mode from the
 * context settings, an image hash for image fills and the context opacity. reset and restore
 * toggle the host entry's enabled state, and the record supplies a hash and a dictionary.
 */
#include "export/ZKInfoObjects/ZKInfoFill/ZKInfoFill.h"

#include "export/ZKCompare/ZKHashText.h"
#include "export/ZKCompare/ZKRecordSupport.h"
#include "export/ZKValidator/ZKValidator.h"

namespace zk {

namespace {
constexpr qint64 kImageFillType = 4;
constexpr qint64 kNoiseFillType = 5;
} // namespace

std::shared_ptr<ZKInfoFill> ZKInfoFill::initWithFill(const host::Value &fill)
{
    if (fill.isNone())
        return nullptr;
    auto record = std::make_shared<ZKInfoFill>(Made{});
    record->m_fill = weakObject(fill);
    record->getInfo(fill);
    return record;
}

void ZKInfoFill::getInfo(const host::Value &fill)
{
    m_ID = ZKRecordID::fresh();
    m_isEnabled = ZKValidator::getValueIfObj(fill, QStringLiteral("isEnabled")).toBool();
    m_color = ZKInfoColor::initWithColor(ZKValidator::getValueIfObj(fill, QStringLiteral("color")));
    m_gradient = ZKInfoGradient::initWithGradient(ZKValidator::getValueIfObj(fill, QStringLiteral("gradient")));
    m_patternFillType = ZKValidator::getValueIfObj(fill, QStringLiteral("fillType")).toInt();
    const host::Value settings = ZKValidator::getValueIfObj(fill, QStringLiteral("contextSettings"));
    // The blend mode is read from the settings object fetched one line earlier.
    m_blendMode = ZKValidator::getValueIfObj(settings, QStringLiteral("blendMode")).toInt();
    // The image hash is read only for an image fill type whose image entry is an object. Other
    // fills leave it unset here.
    if (m_patternFillType == kImageFillType && ZKValidator::isObj(fill, QStringLiteral("image"))) {
        const host::Value image = host::send(fill, QStringLiteral("image"));
        // The host hash is a signed integer cast to unsigned, so -1 becomes 18446744073709551615.
        m_imageDataHash = static_cast<quint64>(host::send(image, QStringLiteral("hash")).toInt());
    }
    const host::Value context = host::send(fill, QStringLiteral("contextSettings"));
    // The context's type name is passed to saneNumber as the class name along with the key
    // "opacity".
    m_opacityGradient = ZKValidator::saneNumber(context.typeName(), QStringLiteral("opacity"), host::send(context, QStringLiteral("opacity")).toDouble());
}

void ZKInfoFill::reset()
{
    zkSetHostEntryEnabled(m_fill, false);
}

void ZKInfoFill::restore()
{
    zkSetHostEntryEnabled(m_fill, m_isEnabled);
}

// A disabled fill is always simple. An enabled one is simple unless it is an image or noise fill.
bool ZKInfoFill::isSimpleObject() const
{
    if (!m_isEnabled)
        return true;
    return m_patternFillType != kImageFillType && m_patternFillType != kNoiseFillType;
}

QString ZKInfoFill::hashForComparison() const
{
    // The image data hash takes part in the hash, so two image fills with different images differ
    // even though the dictionary does not show the hash. The ID is left out.
    return ZKHashText()
        .flag(m_isEnabled)
        .integer(m_patternFillType)
        .record(m_gradient)
        .record(m_color)
        .unsignedInteger(m_imageDataHash)
        .integer(m_blendMode)
        .number(m_opacityGradient)
        .md5();
}

QJsonObject ZKInfoFill::dictionary() const
{
    return QJsonObject{{QStringLiteral("isEnabled"), m_isEnabled},
                       {QStringLiteral("color"), dictionaryOrNull(m_color)},
                       {QStringLiteral("gradient"), dictionaryOrNull(m_gradient)},
                       {QStringLiteral("patternFillType"), m_patternFillType},
                       {QStringLiteral("blendMode"), m_blendMode},
                       {QStringLiteral("opacityGradient"), m_opacityGradient},
                       {QStringLiteral("id"), m_ID.text()}};
}

} // namespace zk
