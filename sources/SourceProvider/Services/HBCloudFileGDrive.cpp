/*
 * Turns Drive API file objects into entries and places them in a tree keyed by file identifiers.
 * The maker's _divideFiles puts an entry on the root side when it has no parents or a parent
 * outside the listing. It puts the entry on the other side when a parent is in the listing.
 * placeUnderParents then makes one fresh node per parent identifier, and _addNode hangs that node
 * under every node carrying that identifier. Whether an entry is a folder comes only from its MIME
 * type.
 */
#include "sources/SourceProvider/Services/HBCloudFileGDrive.h"

#include <QJsonArray>
#include <QJsonValue>

namespace {
const HBGDriveEntry *asDrive(const HBCloudEntryPtr &entry)
{
    // Gives null for a null entry or an entry of another storage.
    return dynamic_cast<const HBGDriveEntry *>(entry.get());
}
} // namespace

std::shared_ptr<const HBGDriveEntry> HBGDriveEntry::fromJson(const QJsonObject &object)
{
    auto entry = std::make_shared<HBGDriveEntry>();
    entry->entryName = object.value(QLatin1String("name")).toString();
    entry->identifier = object.value(QLatin1String("id")).toString();
    entry->mimeType = object.value(QLatin1String("mimeType")).toString();
    const QJsonArray parents = object.value(QLatin1String("parents")).toArray();
    // Non-text parents are skipped. An entry whose parents are all of that kind counts as having
    // none and goes under the root.
    for (const QJsonValue &parent : parents) {
        if (parent.isString())
            entry->parents.append(parent.toString());
    }
    const QJsonValue size = object.value(QLatin1String("size"));
    bool ok = false;
    // Example: "1024" and 1024 both give 1024. "abc" or a missing size leaves size empty, because
    // ok stays false and isDouble is false.
    const qint64 bytes = size.isString() ? size.toString().toLongLong(&ok) : static_cast<qint64>(size.toDouble());
    if (size.isDouble() || ok)
        entry->size = bytes;
    // A missing "trashed" reads as false; trashed entries still reach the tree here.
    entry->trashed = object.value(QLatin1String("trashed")).toBool();
    entry->json = object;
    return entry;
}

bool HBGDriveEntry::isEqualTo(const HBCloudEntry &other) const
{
    const auto *that = dynamic_cast<const HBGDriveEntry *>(&other);
    // Two entries are equal only when their listed JSON is identical.
    return that && that->json == json;
}

// Nodes start with a null identificator, and only initWithFile sets one, so the root keeps none.
HBGDriveFile::HBGDriveFile(Private)
{
}

HBCloudFile::Ptr HBGDriveFile::initRoot()
{
    auto root = std::make_shared<HBGDriveFile>(Private{});
    root->setFileType(kHBCloudFileTypeFolder);
    root->setFileName(QStringLiteral("Google Drive"));
    return root;
}

HBCloudFile::Ptr HBGDriveFile::initWithFile(const HBCloudEntryPtr &entry)
{
    auto node = std::make_shared<HBGDriveFile>(Private{});
    node->setFile(entry);
    if (const HBGDriveEntry *drive = asDrive(entry)) {
        node->setFileName(drive->entryName);
        node->setIdentificator(drive->identifier);
    }
    // A non-Drive entry gets no name or identificator, and it is a document because
    // _isFileIsFolder is false for it.
    node->setFileType(_isFileIsFolder(entry) ? kHBCloudFileTypeFolder : kHBCloudFileTypeDocument);
    return node;
}

HBCloudFile::Ptr HBGDriveFile::makeNodeWithFile(const HBCloudEntryPtr &entry) const
{
    return initWithFile(entry);
}

bool HBGDriveFile::_isFileIsFolder(const HBCloudEntryPtr &entry)
{
    const HBGDriveEntry *drive = asDrive(entry);
    // Example: "application/vnd.google-apps.folder" has the last component
    // "vnd.google-apps.folder" and the extension "folder". "application/pdf" gives "pdf".
    return drive && hbPathExtension(drive->mimeType) == QString::fromUtf16(kFolderExtension);
}

bool HBGDriveFile::addFolderNode(const HBCloudEntryPtr &entry)
{
    return placeUnderParents(entry);
}

void HBGDriveFile::addDocumentNode(const HBCloudEntryPtr &entry)
{
    placeUnderParents(entry);
}

bool HBGDriveFile::placeUnderParents(const HBCloudEntryPtr &entry)
{
    const HBGDriveEntry *drive = asDrive(entry);
    // With no parents to look for, the node goes straight under this node, which is the root when
    // buildTree calls it.
    if (!drive || drive->parents.isEmpty()) {
        appendChild(initWithFile(entry));
        return true;
    }
    bool placed = false;
    // Example: parents "P" and "Q", with only P in the tree. The node made for P is placed, the
    // node for Q is dropped, and the result is true.
    for (const QString &parentID : drive->parents) {
        bool isAdded = false;
        _addNode(initWithFile(entry), parentID, &isAdded);
        placed = placed || isAdded;
    }
    return placed;
}

// The one new node goes under every node whose identifier matches, so the children of a folder
// that appears twice are shared. The search walks the children as they were before the node was
// added, so a node never lands below itself, whatever identifiers the listing repeats.
void HBGDriveFile::_addNode(const Ptr &node, const QString &toParentID, bool *isAdded)
{
    const QList<Ptr> children = childrens();
    if (identificator() == toParentID && node.get() != this) {
        // appendChild resets the parent link. A node that matches two places reports as its parent
        // the last match reached in the walk.
        appendChild(node);
        *isAdded = true;
    }
    // Every descendant is visited, documents too, so all nodes with a matching identifier are
    // found.
    for (const Ptr &child : children)
        static_cast<HBGDriveFile *>(child.get())->_addNode(node, toParentID, isAdded);
}

const HBCloudFileMaker &HBCloudFileMaker::sharedInstance()
{
    // A function-local static, built once on first use.
    static const HBCloudFileMaker maker;
    return maker;
}

HBCloudFile::Ptr HBCloudFileMaker::makeRoot() const
{
    return HBGDriveFile::initRoot();
}

bool HBCloudFileMaker::_isFileIsFolder(const HBCloudEntryPtr &entry) const
{
    return HBGDriveFile::_isFileIsFolder(entry);
}

bool HBCloudFileMaker::_isFileWithId(const QString &identifier, const HBCloudEntryList &existIn)
{
    // A linear scan of the whole listing, repeated for each parent of each entry.
    for (const HBCloudEntryPtr &entry : existIn) {
        const HBGDriveEntry *drive = asDrive(entry);
        if (drive && drive->identifier == identifier)
            return true;
    }
    return false;
}

void HBCloudFileMaker::_divideFiles(const HBCloudEntryList &entries, HBCloudEntryList *whichAssignToRoot,
                                    HBCloudEntryList *andWhichNonAssignToRoot) const
{
    for (const HBCloudEntryPtr &entry : entries) {
        const HBGDriveEntry *drive = asDrive(entry);
        if (!drive || drive->parents.isEmpty()) {
            addOnce(whichAssignToRoot, entry);
            continue;
        }
        // Example: parents "X" and "F", where F is in the listing and X is not. The entry goes on
        // both sides and shows under the root and under F.
        for (const QString &parentID : drive->parents)
            addOnce(_isFileWithId(parentID, entries) ? andWhichNonAssignToRoot : whichAssignToRoot, entry);
    }
}
