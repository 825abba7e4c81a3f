/*
 * Holds the process-wide list of run registries under a mutex. Each query copies the list under
 * the lock and then asks the runs in start order without holding it. A run registered during a
 * query is therefore not seen by that query, and it does not wait on it.
 */
#include "export/ZKGlobalDocumentData/ZKGlobalDocumentData.h"

#include "export/ZKLayer/ZKLayer.h"

namespace zk {

ZKGlobalDocumentData &ZKGlobalDocumentData::sharedInstance()
{
    // Kept to the end of the process: the records it holds must outlive every run.
    static ZKGlobalDocumentData *instance = new ZKGlobalDocumentData();
    return *instance;
}

void ZKGlobalDocumentData::registerDocument(const std::shared_ptr<ZKDocumentData> &document)
{
    // A null pointer is ignored. The same registries registered twice are listed twice, which for
    // the first-answer queries costs only a repeated lookup.
    if (!document)
        return;
    std::lock_guard lock(m_mutex);
    m_documents.push_back(document);
}

std::vector<std::shared_ptr<ZKDocumentData>> ZKGlobalDocumentData::documents() const
{
    std::lock_guard lock(m_mutex);
    return m_documents;
}

std::optional<QString> ZKGlobalDocumentData::nameOfImageOnLayer(const ZKLayer &layer) const
{
    // The hash is computed once, outside the loop, and passed to each run instead of being
    // recomputed for each.
    const QString hash = layer.hashForComparison();
    for (const std::shared_ptr<ZKDocumentData> &document : documents()) {
        if (std::optional<QString> name = document->nameOfImageOnLayer(layer, hash))
            return name;
    }
    return std::nullopt;
}

std::optional<QString> ZKGlobalDocumentData::compareBitmap(const ZKLayer &layer) const
{
    for (const std::shared_ptr<ZKDocumentData> &document : documents()) {
        if (std::optional<QString> name = document->compareBitMap(layer))
            return name;
    }
    return std::nullopt;
}

bool ZKGlobalDocumentData::exportedState(const ZKLayer &layer) const
{
    for (const std::shared_ptr<ZKDocumentData> &document : documents()) {
        if (document->exportedState(layer))
            return true;
    }
    return false;
}

} // namespace zk
