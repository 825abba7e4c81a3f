#include "sources/Helpers/HBImages.h"

namespace HBImages {

QPixmap imageForResource(const QString &name)
{
    return QPixmap(QStringLiteral(":/HBImages/%1.png").arg(name));
}

} // namespace HBImages
