/*
 * Answers the bitmap-twin question by asking every run's registries through the shared list.
 */
#include "export/ZKDocumentData/ZKDocumentDataSource.h"

#include "export/ZKLayer/ZKBitmapLayer/ZKBitmapLayer.h"

namespace zk {

std::optional<QString> ZKDocumentDataSource::zkBitMapLayerGetCopyImage(const ZKBitmapLayer &bitmap)
{
    return m_global.compareBitmap(bitmap);
}

} // namespace zk
