#include "sources/SourceProvider/Services/HBServiceFactory.h"

#include "sources/SourceProvider/Services/HBService.h"

namespace {
// Stands in until Google Drive is built: never signed in, and every operation reports that the
// cloud is not available.
class HBUnavailableService final : public HBService {
public:
    using HBService::HBService;

    bool isSignedIn() const override { return false; }
    void runSigninThenHandler(HBErrorHandler handler) override { report(handler); }
    void runSignOut() override {}
    void userEmailThanHandler(HBEmailHandler handler) override
    {
        if (handler)
            handler(QStringLiteral("Error user email"));
    }
    void fetchFileListThenHandler(HBErrorHandler handler) override { report(handler); }
    HBCloudFile::Ptr getFileTree() const override { return nullptr; }
    void downloadThenHandler(HBDownloadHandler handler, HBProgressHandler) override
    {
        if (handler)
            handler(QUrl(), unavailable());
    }
    void uploadThenHandler(HBErrorHandler handler, HBProgressHandler) override { report(handler); }
    void createFolderThanHandler(HBErrorHandler handler) override { report(handler); }
    void cancelDownload() override {}
    void cancelUpload() override {}
    void cancelFetchFiles() override {}
    void cancelCreateFolder() override {}

private:
    static HBError unavailable()
    {
        return HBError{QStringLiteral("Google Drive"), 1, QStringLiteral("Google Drive is not available.")};
    }
    static void report(const HBErrorHandler &handler)
    {
        if (handler)
            handler(unavailable());
    }
};
} // namespace

std::shared_ptr<HBService> makeGDriveService(const std::shared_ptr<HBRequest> &request)
{
    return std::make_shared<HBUnavailableService>(request);
}
