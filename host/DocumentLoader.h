#pragma once
// Loads the design host's own document file (a zip holding document.json, meta.json,
// pages/<UUID>.json and images/*) into the host object model: an "MSDocument" whose
// "documentData" holds the pages, symbols and shared text styles. host/LOADER.md says how the file
// maps onto the model and which limits apply.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include "host/Object.h"

namespace host {

// Bounds that keep a damaged or hostile file from costing unbounded memory or time. The defaults
// sit far above real documents (tens of thousands of layers, images of tens of megabytes).
struct LoadLimits {
    qint64 maxArchiveBytes = qint64(2) << 30;     // the document file itself
    qint64 maxJsonEntryBytes = qint64(256) << 20; // document.json, meta.json, each page
    qint64 maxImageEntryBytes = qint64(256) << 20;
    qint64 maxTotalBytes = qint64(2) << 30;       // everything inflated for one document
    qsizetype maxEntries = 200000;                // entries of the zip directory
    qsizetype maxLayers = 2000000;                // layers of all pages and foreign symbols
    int maxLayerDepth = 250;                      // layers nested in layers
};

struct DocumentLoadResult {
    ObjectPtr document; // "MSDocument" on success
    QString error;      // one clear sentence naming the file, the version when known, and the fault
    int version = 0;    // the file-format version from meta.json, 0 when unknown
    // A document that loads may still have layers (or shared text styles) part of whose data can't
    // be read: one sentence each (also written to the console), and how many layers and styles.
    // Those layers load without the unreadable part, so the export records them as parse errors.
    QStringList unreadable;
    int unreadableLayers = 0;
    int unreadableStyles = 0;
    bool ok() const { return document != nullptr && error.isEmpty(); }
};

// Loads the file at path. Never throws; a file it can't read gives an error and no document.
DocumentLoadResult loadDocument(const QString &path, const LoadLimits &limits = {});
// Loads a document file held in memory; displayName names it in errors.
DocumentLoadResult loadDocumentFromData(const QByteArray &bytes, const QString &displayName,
                                        const LoadLimits &limits = {});

// The file-format versions this loader reads: from the first kept as JSON (host version 43) to
// the newest of the public schema. Versions before 105 keep styled text as keyed archives.
constexpr int kOldestKnownVersion = 88;
constexpr int kNewestKnownVersion = 146;

} // namespace host
