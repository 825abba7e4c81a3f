#pragma once
// The images of the loader's windows, by name ("iconFS", "btn_off", ...), from the loader's
// resource bundle. A name that is not there, or no bundle at all, gives a null pixmap.
#include <QPixmap>
#include <QString>

namespace HBImages {
QPixmap imageForResource(const QString &name);
}
