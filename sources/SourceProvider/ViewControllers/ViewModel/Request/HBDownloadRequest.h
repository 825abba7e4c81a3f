#pragma once
// The open job: the package the user chose in the list pane.
#include <memory>

#include "sources/SourceProvider/Services/HBCloudFile.h"
#include "sources/SourceProvider/ViewControllers/ViewModel/Request/HBRequest.h"

class HBDownloadRequest : public HBRequest {
public:
    // The chosen document's entry as the cloud listed it (the tree node's file); none until the
    // list pane sets it.
    std::shared_ptr<const HBCloudEntry> file() const { return m_file; }
    void setFile(std::shared_ptr<const HBCloudEntry> file) { m_file = std::move(file); }

private:
    std::shared_ptr<const HBCloudEntry> m_file;
};
