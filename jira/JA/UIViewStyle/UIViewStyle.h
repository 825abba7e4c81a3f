#pragma once
// Border and background of a plain widget, set from code the way the windows' layouts set them:
// border colour, corner radius, border width and background colour. Each setter turns on styled
// drawing for the widget when it is off and keeps the values set before.
#include <QColor>
#include <QtGlobal>

class QWidget;

namespace tressok {

void setTBorderColor(QWidget *view, const QColor &color);
void setTBorderRadius(QWidget *view, qint64 radius);
void setTBorderThickness(QWidget *view, qint64 thickness);
void setTBackgroundColor(QWidget *view, const QColor &color);

} // namespace tressok
