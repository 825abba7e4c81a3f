/*
 * Sets border and background styles on a plain widget from code. Each setter stores its value as a
 * dynamic property on the widget. It then rebuilds one style sheet from all stored properties, so
 * later setters keep the values of earlier ones. The sheet's selector names only this widget.
 */
#include "jira/JA/UIViewStyle/UIViewStyle.h"

#include <QStringList>
#include <QVariant>
#include <QWidget>

namespace tressok {

namespace {
const char *const kBorderColor = "tBorderColor";
const char *const kBorderRadius = "tBorderRadius";
const char *const kBorderThickness = "tBorderThickness";
const char *const kBackgroundColor = "tBackgroundColor";

// Gives the widget a style of its own (the counterpart of a backing layer) when it has none.
void checkLayer(QWidget *view)
{
    // A plain QWidget paints no style-sheet background or border unless this attribute is on.
    if (!view->testAttribute(Qt::WA_StyledBackground))
        view->setAttribute(Qt::WA_StyledBackground, true);
    if (view->objectName().isEmpty())
        view->setObjectName(QStringLiteral("tStyled%1").arg(reinterpret_cast<quintptr>(view), 0, 16));
}

QString rgba(const QColor &color)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(color.red()).arg(color.green()).arg(color.blue()).arg(color.alpha());
}

// The widget's own rule, made from every value set so far; it names the widget so children keep
// their look.
void apply(QWidget *view)
{
    // The rules come from every stored property, not just the one being set, because setStyleSheet
    // replaces the widget's whole sheet.
    QStringList rules;
    const QVariant border = view->property(kBorderColor);
    const QVariant radius = view->property(kBorderRadius);
    const QVariant thickness = view->property(kBorderThickness);
    const QVariant background = view->property(kBackgroundColor);
    if (thickness.isValid()) {
        // A width alone draws nothing in a style sheet, so a solid style is added with it. For
        // example, thickness 2 and colour red give "border-width: 2px; border-style: solid;
        // border-color: rgba(255, 0, 0, 255)".
        rules << QStringLiteral("border-width: %1px").arg(thickness.toLongLong()) << QStringLiteral("border-style: solid");
    }
    if (border.isValid())
        rules << QStringLiteral("border-color: %1").arg(rgba(border.value<QColor>()));
    if (radius.isValid())
        rules << QStringLiteral("border-radius: %1px").arg(radius.toLongLong());
    if (background.isValid())
        rules << QStringLiteral("background-color: %1").arg(rgba(background.value<QColor>()));
    // Any style sheet set on the widget by other means is overwritten here.
    view->setStyleSheet(QStringLiteral("#%1 { %2; }").arg(view->objectName(), rules.join(QStringLiteral("; "))));
}

void setStyleValue(QWidget *view, const char *name, const QVariant &value)
{
    if (!view)
        return;
    checkLayer(view);
    // The property is stored before apply, so the rule list is never empty when apply runs.
    view->setProperty(name, value);
    apply(view);
}
} // namespace

void setTBorderColor(QWidget *view, const QColor &color)
{
    setStyleValue(view, kBorderColor, color);
}

void setTBorderRadius(QWidget *view, qint64 radius)
{
    setStyleValue(view, kBorderRadius, radius);
}

void setTBorderThickness(QWidget *view, qint64 thickness)
{
    setStyleValue(view, kBorderThickness, thickness);
}

void setTBackgroundColor(QWidget *view, const QColor &color)
{
    setStyleValue(view, kBackgroundColor, color);
}

} // namespace tressok
