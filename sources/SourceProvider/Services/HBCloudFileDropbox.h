#pragma once
// Dropbox entries and the Dropbox file tree. A node finds its parent by display path: an entry
// whose parent path is "/" (or that has no display path, such as a received shared file that is
// not in the user's folders) sits under the root.
#include <QJsonObject>

#include "sources/SourceProvider/Services/HBCloudFile.h"

// A file, folder or deleted entry of files/list_folder, or an entry of sharing/list_received_files.
class HBDropboxEntry final : public HBCloudEntry {
public:
    enum class Kind { File, Folder, SharedFile, Deleted, Other };

    Kind kind = Kind::Other;
    QString entryName;
    QString pathDisplay;  // null when the entry has none
    QString pathLower;
    QString identifier;   // "id"
    qint64 size = 0;      // files only
    QString linkUrl;      // shared files: "url" of "link_metadata", else "preview_url"
    QJsonObject json;     // the entry as listed

    // An entry of files/list_folder (its ".tag" tells the kind).
    static std::shared_ptr<const HBDropboxEntry> fromMetadata(const QJsonObject &object);
    // An entry of sharing/list_received_files.
    static std::shared_ptr<const HBDropboxEntry> fromSharedFile(const QJsonObject &object);

    QString name() const override { return entryName; }
    bool isEqualTo(const HBCloudEntry &other) const override;
};

class HBDropboxFile final : public HBCloudFile {
    struct Private {};

public:
    explicit HBDropboxFile(Private);

    // The root "Dropbox".
    static Ptr initRoot();
    // A node for the entry: a folder (its display path as identificator) or a document.
    static Ptr initWithFile(const HBCloudEntryPtr &entry);

    bool addFolderNode(const HBCloudEntryPtr &entry) override;
    void addDocumentNode(const HBCloudEntryPtr &entry) override;

    // Any entry but a name ending in exactly ".vornic" counts as a folder; no entry counts as none.
    static bool _isFileIsFolder(const HBCloudEntryPtr &entry);
    // The lower-case path ("path_lower") less its last component; null for an entry without a path.
    static QString parentPathOf(const HBCloudEntryPtr &entry);

private:
    Ptr makeNodeWithFile(const HBCloudEntryPtr &entry) const override;
    void _addNode(const HBCloudEntryPtr &entry, bool *isAdded);
};

class HBDropboxFileMaker final : public HBCloudFileMakerBase {
public:
    static const HBDropboxFileMaker &sharedInstance();

    // Places a further listing page into the tree below root and sorts it again; returns root.
    HBCloudFile::Ptr addToTree(const HBCloudFile::Ptr &root, const HBCloudEntryList &fileList) const;

protected:
    HBCloudFile::Ptr makeRoot() const override;
    bool _isFileIsFolder(const HBCloudEntryPtr &entry) const override;
    void _divideFiles(const HBCloudEntryList &entries, HBCloudEntryList *whichAssignToRoot,
                      HBCloudEntryList *andWhichNonAssignToRoot) const override;
};
