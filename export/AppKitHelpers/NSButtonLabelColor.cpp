/*
 * Stores a button's normal and alternate title colours as dynamic properties and paints its title
 * text from them. The two-colour setup records both colours and connects the toggled signal once.
 * applyTitleColor then picks the alternate colour only while a checkable button is checked. The
 * spacing setters change the font's absolute letter spacing. The button form also copies the
 * normal colour into the alternate slot, so both states look alike.
 */
#include "export/AppKitHelpers/NSButtonLabelColor.h"

#include "export/AppKitHelpers/NSColorHex.h"

#include <QAbstractButton>
#include <QLabel>
#include <QVariant>

namespace zk {

namespace {
const char kNormalColor[] = "zkNormalTitleColor";
const char kAlternateColor[] = "zkAlternateTitleColor";
// Marks a button whose toggled signal is already connected, so repeated setup calls add no
// duplicate connections.
const char kHooked[] = "zkTitleColorHooked";

void applyTitleColor(QAbstractButton *button)
{
    const bool alternate = button->isCheckable() && button->isChecked();
    const QColor color = button->property(alternate ? kAlternateColor : kNormalColor).value<QColor>();
    // A button with no stored colour gives an empty QVariant and so an invalid QColor, and its
    // palette is left untouched.
    if (!color.isValid())
        return;
    QPalette palette = button->palette();
    palette.setColor(QPalette::ButtonText, color);
    palette.setColor(QPalette::WindowText, color);
    button->setPalette(palette);
}
} // namespace

void setupWithNormalTextColor(QAbstractButton *button, const QString &normalHex, bool removeTitleShadow)
{
    // The two-colour form with white as the alternate colour.
    setupWithNormalTextColor(button, normalHex, QStringLiteral("FFFFFF"), removeTitleShadow);
}

void setupWithNormalTextColor(QAbstractButton *button, const QString &normalHex, const QString &alternateHex, bool)
{
    if (!button)
        return;
    const QColor normal = qColorFromHex(normalHex);
    const QColor alternate = qColorFromHex(alternateHex);
    if (!normal.isValid() || !alternate.isValid())
        return; // a missing colour leaves the button as it was
    button->setProperty(kNormalColor, normal);
    button->setProperty(kAlternateColor, alternate);
    if (!button->property(kHooked).toBool()) {
        button->setProperty(kHooked, true);
        QObject::connect(button, &QAbstractButton::toggled, button, [button](bool) { applyTitleColor(button); });
    }
    applyTitleColor(button);
}

void setupSpacing(QAbstractButton *button, double spacing)
{
    if (!button)
        return;
    QFont font = button->font();
    font.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
    button->setFont(font);
    // If no normal colour was ever stored, the copied value is invalid, and applyTitleColor leaves
    // the palette as it was.
    button->setProperty(kAlternateColor, button->property(kNormalColor));
    applyTitleColor(button);
}

void setupSpacing(QLabel *label, double spacing)
{
    if (!label)
        return;
    QFont font = label->font();
    font.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
    label->setFont(font);
}

void removeTitleShadow(QLabel *)
{
}

} // namespace zk
