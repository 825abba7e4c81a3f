#pragma once
// Title colours and letter spacing for buttons and labels. A button has a normal title colour and
// an alternate one, shown while a checkable button is on. Title shadows do not exist in Qt's
// styles, so removing them changes nothing.
#include <QString>

class QAbstractButton;
class QLabel;

namespace zk {

void setupWithNormalTextColor(QAbstractButton *button, const QString &normalHex, bool removeTitleShadow);
void setupWithNormalTextColor(QAbstractButton *button, const QString &normalHex, const QString &alternateHex,
                              bool removeTitleShadow);
// Letter spacing of the title; the alternate colour becomes the normal one, as the alternate
// title is made again from the title.
void setupSpacing(QAbstractButton *button, double spacing);
// Letter spacing of a label's text.
void setupSpacing(QLabel *label, double spacing);
void removeTitleShadow(QLabel *label);

} // namespace zk
