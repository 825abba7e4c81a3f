#pragma once
// The images of the loader's windows, by name ("iconFS", "btn_off", ...), from the loader's own
// resources. A name that is not there gives a null pixmap.
#include <QPixmap>
#include <QString>

namespace HBImages {
QPixmap imageForResource(const QString &name);
}
