/*
 * Reads hue, saturation, brightness and contrast from a host colour-controls object, falling back
 * to the neutral values 0, 1, 0 and 1. It also flags whether the result is neutral. The factory
 * calls getInfo and then isDefault, in that order, because isDefault tests the values getInfo has
 * just set.
 */
#include "export/ZKLayer/ZKInfoColorControl/ZKInfoColorControl.h"
#include "export/ZKValidator/ZKValidator.h"

namespace zk {

namespace {
// A value the host answers, or the default when it does not (no parse error: the colour controls
// of older hosts lack some of them).
double numberOr(const host::ObjectPtr &object, const char *key, double fallback)
{
    const QString name = QString::fromLatin1(key);
    // A key the host lacks gives the fallback, which is also handed to saneNumber with the class
    // name and key.
    return object->respondsTo(name) ? ZKValidator::saneNumber(object->className(), name, object->valueForKey(name).toDouble(), fallback) : fallback;
}
} // namespace

std::shared_ptr<ZKInfoColorControl> ZKInfoColorControl::initWithColorControl(const host::ObjectPtr &colorControl)
{
    auto record = std::make_shared<ZKInfoColorControl>(Made{});
    record->m_colorControl = colorControl;
    record->getInfo();
    record->isDefault();
    return record;
}

void ZKInfoColorControl::getInfo()
{
    const host::ObjectPtr controls = m_colorControl.lock();
    // A null or freed controls object gives the neutral values and leaves isEnabled at its
    // default.
    if (!controls) {
        getDefaultInfo();
        return;
    }
    // isEnabled changes only when the host answers for it.
    if (controls->respondsTo(QStringLiteral("isEnabled")))
        m_isEnabled = controls->valueForKey(QStringLiteral("isEnabled")).toBool();
    m_hue = numberOr(controls, "hue", 0.0);
    m_saturation = numberOr(controls, "saturation", 1.0);
    m_brigthness = numberOr(controls, "brightness", 0.0);
    m_contrast = numberOr(controls, "contrast", 1.0);
}

void ZKInfoColorControl::getDefaultInfo()
{
    m_hue = 0.0;
    m_saturation = 1.0;
    m_brigthness = 0.0;
    m_contrast = 1.0;
}

void ZKInfoColorControl::isDefault()
{
    // Only an exact match of all four values sets the flag. For example, a saturation of 1.0001
    // leaves it at its default.
    if (m_hue == 0.0 && m_saturation == 1.0 && m_brigthness == 0.0 && m_contrast == 1.0)
        m_isDefaultValues = true;
}

QJsonObject ZKInfoColorControl::dictionary() const
{
    return QJsonObject{{QStringLiteral("hue"), m_hue},
                       {QStringLiteral("saturation"), m_saturation},
                       {QStringLiteral("brigthness"), m_brigthness},
                       {QStringLiteral("contrast"), m_contrast},
                       {QStringLiteral("isDefaultValues"), m_isDefaultValues},
                       {QStringLiteral("isEnabled"), m_isEnabled}};
}

} // namespace zk
