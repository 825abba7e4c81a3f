#pragma once
// Google Drive entries and the Drive file tree. A node finds its parents by identifier: an entry
// without parents, or with a parent that is not in the listing (the user's top folder), sits under
// the root; an entry with several parents in the tree appears under each.
#include <QJsonObject>
#include <QStringList>

#include <optional>

#include "sources/SourceProvider/Services/HBCloudFile.h"

// The MIME type of a Drive folder.
inline constexpr char16_t kHBGDriveFolderMimeType[] = u"application/vnd.google-apps.folder";

// A file of the Drive files API (version 3).
class HBGDriveEntry final : public HBCloudEntry {
public:
    QString entryName;           // "name"
    QString identifier;          // "id"
    QString mimeType;            // "mimeType"
    QStringList parents;         // "parents"; empty when there are none
    std::optional<qint64> size;  // "size" (the API sends it as a decimal text), none for folders
    bool trashed = false;
    QJsonObject json;            // the file as listed

    static std::shared_ptr<const HBGDriveEntry> fromJson(const QJsonObject &object);

    QString name() const override { return entryName; }
    bool isEqualTo(const HBCloudEntry &other) const override;
};

class HBGDriveFile final : public HBCloudFile {
    struct Private {};

public:
    explicit HBGDriveFile(Private);

    // The root "Google Drive" (no identificator).
    static Ptr initRoot();
    // A node for the entry: identificator = its identifier; a folder or a document by MIME type.
    static Ptr initWithFile(const HBCloudEntryPtr &entry);

    bool addFolderNode(const HBCloudEntryPtr &entry) override;
    void addDocumentNode(const HBCloudEntryPtr &entry) override;

    // A folder when its MIME type's extension is exactly "folder"; no entry counts as none.
    static bool _isFileIsFolder(const HBCloudEntryPtr &entry);

private:
    Ptr makeNodeWithFile(const HBCloudEntryPtr &entry) const override;
    bool placeUnderParents(const HBCloudEntryPtr &entry);
    void _addNode(const Ptr &node, const QString &toParentID, bool *isAdded);
};

// The Drive tree maker.
class HBCloudFileMaker final : public HBCloudFileMakerBase {
public:
    static const HBCloudFileMaker &sharedInstance();

protected:
    HBCloudFile::Ptr makeRoot() const override;
    bool _isFileIsFolder(const HBCloudEntryPtr &entry) const override;
    void _divideFiles(const HBCloudEntryList &entries, HBCloudEntryList *whichAssignToRoot,
                      HBCloudEntryList *andWhichNonAssignToRoot) const override;

private:
    static bool _isFileWithId(const QString &identifier, const HBCloudEntryList &existIn);
};
