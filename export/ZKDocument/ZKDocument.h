#pragma once
// One export run. It prepares a scratch copy of the host document, runs the stages on a worker
// thread (build the layer tree, handle, link and render every layer, read the shared text styles,
// assemble "Data.json"), reports progress to the processing sheet, and at the end, on the main
// thread, writes the package and hands it to the project loader for saving. During the run it is
// the data source the layer records ask, and it collects the run's parse errors.
#include <QJsonObject>
#include <QMessageBox>
#include <QString>
#include <QStringList>

#include <functional>
#include <set>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "export/ZKDocument/ZKJsonStream.h"
#include "export/ZKDocumentData/ZKDocumentData.h"
#include "export/ZKDocumentData/ZKDocumentDataSource.h"
#include "export/ZKExportManager/ZKExportManager.h"
#include "export/ZKValidator/ZKValidator.h"
#include "host/Object.h"

class HBController;

namespace zk {

class ZKDocument;
class ZKLayer;
template <class Result>
class ZKOrderedJobs;
class ZKPageLayer;
class ZKProcessingWindowController;

extern const char kDataJson[];
extern const char kImages[];
extern const char minimumMacAppVersion[];

// Shows a message as a sheet on the document window, without waiting for it to be dismissed.
void showSheetMessage(QWidget *window, QMessageBox::Icon icon, const QString &title, const QString &text);

// What became of a run, for the host application.
enum class ZKRunOutcome { HandedOver, Cancelled, Failed };

class ZKDocumentDelegate {
public:
    virtual ~ZKDocumentDelegate() = default;
    virtual void zkDocumentBeginParsing(ZKDocument &document) = 0;
    virtual void zkDocumentEndParsing(ZKDocument &document) = 0;
    virtual void zkDocumentBeginGetHierarchy(ZKDocument &document) = 0;
    virtual void zkDocumentEndGetHierarchy(ZKDocument &document) = 0;
    virtual void zkDocumentBeginHandling(ZKDocument &document) = 0;
    virtual void zkDocumentWillHandling(ZKDocument &document, const ZKLayer &layer) = 0;
    virtual void zkDocumentEndHandling(ZKDocument &document) = 0;
    virtual void zkDocumentWillLinking(ZKDocument &document, const ZKLayer &layer) = 0;
    virtual void zkDocumentWillExport(ZKDocument &document, const ZKLayer &layer) = 0;
    virtual void zkDocumentBeginCreateZIP(ZKDocument &document) = 0;
    virtual void zkDocumentEndCreateZIP(ZKDocument &document) = 0;
    // The run is over (on the main thread): handed to the save window, cancelled, or failed with a
    // message the user has been shown.
    virtual void zkDocumentDidFinish(ZKDocument &document, ZKRunOutcome outcome, const QString &message) = 0;
};

class ZKDocument : public ZKDocumentDataSource, public ZKParseErrorReceiver, public std::enable_shared_from_this<ZKDocument> {
public:
    // A new run, or nothing when the command data or the manifest is missing. The command data is
    // {"context": {"document": host document}, "title": text}; the manifest {"name", "version"}.
    static std::shared_ptr<ZKDocument> initWithWorkDirectory(const QString &workDirectory,
                                                             const std::optional<host::Dictionary> &data,
                                                             const std::optional<host::Dictionary> &manifest);
    ~ZKDocument() override;

    // Starts the run (main thread); returns at once, the stages continue on a worker.
    void parsing();

    // Data source of the layer records: shared image names across every run of the process.
    std::optional<QString> zkBitMapLayerGetCopyImage(const ZKBitmapLayer &bitmap) override;

    // Parse errors of the run (any thread); each distinct record once.
    void addErrorInfo(const ZKErrorInfo &info) override;
    void addAllErrorInfoAndClearTemp();
    std::vector<ZKErrorInfo> errorData() const;

    // Renders the images of one layer; false when an image it had to write failed. A bitmap whose
    // data is no picture becomes a parse error and loses its image name; any other failure is
    // kept (naming the layer, its size and the reason) and ends the run without a package.
    bool exportLayerImages(ZKLayer &layer);
    std::vector<QString> imageFailures() const;

    // Links every registered layer (the delegate hears of each first), stopping once the run is
    // cancelled, then shows 10 percent. The handling stage links each layer as it goes instead.
    void _link();

    // "meta" of "Data.json".
    void configureMetaData();
    // Settles the pages and shared text styles of "document" in "Data.json" (the end stage).
    void _endParsing();
    // Writes "Data.json" to 'sink' a piece at a time as it is made, never whole: "meta", the
    // "document" from the records of the pages and shared text styles, and "errors". Once the
    // stages have ended it may run on any thread; false when the sink refused a piece.
    bool writeDataJson(const ZKJsonStream::Sink &sink);
    // Writes the package at folder/name: "Data.json" first, then each image the tree names once.
    // False (with the reason) when it could not be written completely; nothing is left at the path.
    bool saveDocumetAsZIP(const QString &folder, const QString &name, QString *error = nullptr);
    // Writes the contents of the run's package as a folder at folder/name (main thread): its
    // "Data.json" and "Images" with its pictures, read back from the package, so it works as long
    // as the package is there, however long ago the run ended. False (with the reason, and nothing
    // written) when the run made no package or it is gone. The folder is built beside its place
    // and moved there only when complete; what is at that path already is replaced only when it is
    // such a bundle itself. Nothing is left half-written.
    bool saveDocumetAsBundle(const QString &folder, const QString &name, QString *error = nullptr);

    std::weak_ptr<ZKDocumentDelegate> delegate() const { return m_delegate; }
    void setDelegate(std::weak_ptr<ZKDocumentDelegate> delegate) { m_delegate = std::move(delegate); }
    // The open document and the run's scratch document; nothing once the run has finished.
    const host::ObjectPtr &document() const { return m_document; }
    const std::optional<QString> &fileName() const { return m_fileName; }
    const QString &zipFilePath() const { return m_zipFilePath; }
    const std::optional<host::Dictionary> &manifest() const { return m_manifest; }
    // The root of "Data.json" as the run holds it: "meta" from its creation, "errors" once the
    // stages have ended. "document" is never held whole: the package gets it straight from the
    // records (writeDataJson). Empty once the run has handed its package over.
    QJsonObject data() const;
    // The image names the package has taken so far, in their order (a name whose picture was
    // missing too: it is not tried again); there is such a list only while saveDocumetAsZIP()
    // writes the package (any thread may ask).
    std::optional<QStringList> arrayOfAllImageNames() const;
    const host::ObjectPtr &tDocument() const { return m_tDocument; }
    const QString &workDirectory() const { return m_workDirectory; }
    ZKProcessingWindowController *processingWindowController() const { return m_processingWindowController.get(); }
    // Whether the run has ended (its end step ran).
    bool isFinished() const { return m_finished; }

private:
    ZKDocument(std::shared_ptr<ZKDocumentData> documentData);

    // An image entry of the package: its name, and whether the export had to make it.
    struct PackageImage {
        QString name;
        bool required = false;
    };
    // The image entries queued for the package, in the order they go in, and their names.
    struct PackageImages {
        std::vector<PackageImage> entries;
        std::set<QString> names;
    };
    // An image entry read from the images buffer and compressed, waiting for its turn.
    struct CompressedImage;
    // The package's image entries: each layer's, in the order of the layers.
    std::vector<PackageImage> packageImages() const;
    // The image names of one layer, each through _filterImageNameAndDrawInSSArchive(): its image
    // name (bitmaps, shape groups, symbol instances), its preview's name, its override images'.
    static void _writeImageInSSArchive(PackageImages &archive, const ZKLayer &layer);
    // Queues an entry for the name unless the package has one already: each name goes in once.
    static void _filterImageNameAndDrawInSSArchive(PackageImages &archive, const QString &imageName, bool required);
    // Hands the archive the name's entry: the name's PNG file is read from the images buffer and
    // compressed on the pool, and the archive writes it in its turn when the file was there.
    static void _writeImageBufferInSSArchiveWithName(const PackageImage &image, ZKOrderedJobs<CompressedImage> &archive,
                                                     qint64 cost);

    // The images of one layer, prepared on the stage's thread and made later on any thread.
    struct LayerImages {
        struct Item {
            ZKImageWork work;
            bool marks = false; // its name is marked as rendered once it is made
            QString layer;      // the layer it is for, named with its size, for a failure
        };
        std::vector<Item> items;
        // The instance whose own name is marked once all of its override images are made.
        std::optional<QString> instanceName;
        qsizetype overrides = 0;
        bool ok = true;
    };
    // What was made: the names to mark as rendered, and whether everything was.
    struct MadeImages {
        std::vector<QString> marked;
        std::vector<QString> prepared;
        std::vector<QString> failures;  // why images could not be made
        std::vector<QString> notImages; // bitmap pictures whose data is no picture
        bool ok = true;
    };
    LayerImages prepareLayerImages(ZKLayer &layer);
    static MadeImages makeLayerImages(const LayerImages &images);
    void takeMadeImages(const MadeImages &made);

    void windowFileController();
    void _prepareParsing();
    void runStages();
    void _createHierarchy();
    void _handling();
    void _handleSharedStyles();
    void endStep();
    void presentWindowFileController();
    void finish(ZKRunOutcome outcome, const QString &message);
    void setPercent(long percent);
    static QString imageLabel(const ZKLayer &layer);
    static QString imageFailureText(const QString &label, const QString &reason);
    void dropUndecodableBitmaps();
    QWidget *documentWindowWidget(const QString &message) const;
    std::shared_ptr<ZKDocumentDelegate> delegateNow() const { return m_delegate.lock(); }
    QString fileNameText() const;

    HBController *m_hobrin = nullptr;
    std::weak_ptr<ZKDocumentDelegate> m_delegate;
    host::ObjectPtr m_document;
    std::optional<QString> m_fileName;
    QString m_zipFilePath;
    QString m_packagePath; // the package the run wrote last, if any
    mutable std::mutex m_dataMutex;
    QJsonObject m_data; // "meta" and "errors"
    std::optional<QStringList> m_arrayOfAllImageNames;
    std::vector<std::shared_ptr<ZKPageLayer>> m_documentPages;
    std::vector<ZKSharedTextStyleEntry> m_documentStyles;
    mutable std::mutex m_errorMutex;
    std::vector<ZKErrorInfo> m_errorData;
    std::vector<QString> m_imageFailures;
    std::set<QString> m_undecodable; // bitmap image names whose data is no picture
    std::optional<host::Dictionary> m_manifest;
    host::ObjectPtr m_tDocument;
    QString m_workDirectory;
    std::unique_ptr<ZKProcessingWindowController, void (*)(ZKProcessingWindowController *)> m_processingWindowController;
    bool m_finished = false;
    // Image names handed to the pool and not made yet: later layers that share them skip them.
    std::set<QString> m_imagesInProgress;
};

} // namespace zk
