#pragma once
// The registries of every export run of the process, in the order the runs started. Image names
// and rendered images are shared across runs: a look named and rendered by an earlier export is
// named alike and not rendered again (its PNG stays in the images buffer). Entries are never
// removed.
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "export/ZKDocumentData/ZKDocumentData.h"

namespace zk {

class ZKLayer;

class ZKGlobalDocumentData {
public:
    // The one instance of the process; it is never destroyed.
    static ZKGlobalDocumentData &sharedInstance();

    // A separate list, for code that must not share names with the process's runs (tests).
    ZKGlobalDocumentData() = default;
    ZKGlobalDocumentData(const ZKGlobalDocumentData &) = delete;
    ZKGlobalDocumentData &operator=(const ZKGlobalDocumentData &) = delete;

    void registerDocument(const std::shared_ptr<ZKDocumentData> &document);
    std::vector<std::shared_ptr<ZKDocumentData>> documents() const;

    // The first answer of the runs, oldest first. The hash is computed once for all of them.
    std::optional<QString> nameOfImageOnLayer(const ZKLayer &layer) const;
    std::optional<QString> compareBitmap(const ZKLayer &layer) const;
    // Whether any run has rendered the record's current image name.
    bool exportedState(const ZKLayer &layer) const;

private:
    mutable std::mutex m_mutex;
    std::vector<std::shared_ptr<ZKDocumentData>> m_documents;
};

} // namespace zk
