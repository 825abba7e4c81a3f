#pragma once
// The export's entry for the plug-in script: one per process. Each call of beginParsingWith starts
// one export run of the open document. The controller owns the export's folders: the work
// directories of the runs and the images buffer every rendered PNG goes to.
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "export/ZKDocument/ZKDocument.h"

namespace zk {

// The folder under the private temporary root that holds each export process's own folder.
extern const char kPrefixDirectoryExt[];
extern const char kDynamic[];
extern const char kImagesBuffer[];

class ZKParsingController : public ZKDocumentDelegate, public std::enable_shared_from_this<ZKParsingController> {
public:
    static ZKParsingController &sharedInstance();

    // Starts one export (main thread). The command data is {"context": {"document"}, "title"}, the
    // manifest {"name", "version"}. Refused, with a message to the user, while another export is
    // running or when the export's private folders cannot be had. True when a run started.
    bool beginParsingWith(const std::optional<host::Dictionary> &data, const std::optional<host::Dictionary> &manifest);
    // Why the last call of beginParsingWith started no run (empty when it started one).
    const QString &lastRefusal() const { return m_lastRefusal; }

    const QString &staticPath() const { return m_staticPath; }
    const QString &dynamicTmpPath() const { return m_dynamicTmpPath; }
    const QString &imagesBufferPath() const { return m_imagesBufferPath; }
    const std::vector<std::shared_ptr<ZKDocument>> &documents() const { return m_documents; }
    // The run in progress, if any.
    std::shared_ptr<ZKDocument> runningDocument() const;
    // Kept for the plug-in script; the export itself never sets them.
    const QString &extensionDirectory() const { return m_extensionDirectory; }
    const std::shared_ptr<ZKDocument> &demoDocument() const { return m_demoDocument; }
    void setDemoDocument(std::shared_ptr<ZKDocument> document) { m_demoDocument = std::move(document); }
    const std::optional<host::Dictionary> &manifest() const { return m_manifest; }
    void setManifest(std::optional<host::Dictionary> manifest) { m_manifest = std::move(manifest); }

    // Told when a run is over (main thread); the host application stand-in listens here.
    using FinishObserver = std::function<void(ZKDocument &, ZKRunOutcome, const QString &)>;
    void setFinishObserver(FinishObserver observer) { m_finishObserver = std::move(observer); }

    void zkDocumentBeginParsing(ZKDocument &document) override;
    void zkDocumentEndParsing(ZKDocument &document) override;
    void zkDocumentBeginGetHierarchy(ZKDocument &document) override;
    void zkDocumentEndGetHierarchy(ZKDocument &document) override;
    void zkDocumentBeginHandling(ZKDocument &document) override;
    void zkDocumentWillHandling(ZKDocument &document, const ZKLayer &layer) override;
    void zkDocumentEndHandling(ZKDocument &document) override;
    void zkDocumentWillLinking(ZKDocument &document, const ZKLayer &layer) override;
    void zkDocumentWillExport(ZKDocument &document, const ZKLayer &layer) override;
    void zkDocumentBeginCreateZIP(ZKDocument &document) override;
    void zkDocumentEndCreateZIP(ZKDocument &document) override;
    void zkDocumentDidFinish(ZKDocument &document, ZKRunOutcome outcome, const QString &message) override;

    ZKParsingController();
    ~ZKParsingController() override;

private:
    bool createTempDirectory();
    bool refuse(const std::optional<host::Dictionary> &data, const QString &message, QMessageBox::Icon icon);
    void appWillTerminate();

    QString m_staticPath;
    QString m_dynamicTmpPath;
    QString m_imagesBufferPath;
    std::vector<std::shared_ptr<ZKDocument>> m_documents;
    QString m_extensionDirectory;
    std::shared_ptr<ZKDocument> m_demoDocument;
    std::optional<host::Dictionary> m_manifest;
    std::weak_ptr<ZKDocument> m_running;
    FinishObserver m_finishObserver;
    QString m_folderError;
    QString m_lastRefusal;
};

} // namespace zk
