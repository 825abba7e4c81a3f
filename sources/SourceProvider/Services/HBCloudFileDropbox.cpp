/*
 * Turns Dropbox JSON listings into entries and places them in a tree keyed by lower-case paths.
 * The maker's _divideFiles sends entries whose parent path is "/" or absent to the root. _addNode
 * then walks the folder nodes from the root until a node's own lower path equals the entry's
 * parent path. addToTree lets a further listing page extend a tree that already exists.
 */
#include "sources/SourceProvider/Services/HBCloudFileDropbox.h"

#include <QJsonValue>

namespace {
QString optionalText(const QJsonObject &object, const char *key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    // A missing or non-text field gives a null QString. lowerPathOf and parentPathOf test isNull
    // to tell "no path" from an empty one.
    return value.isString() ? value.toString() : QString();
}

const HBDropboxEntry *asDropbox(const HBCloudEntryPtr &entry)
{
    // Gives null for a null entry or an entry of another storage.
    return dynamic_cast<const HBDropboxEntry *>(entry.get());
}
} // namespace

std::shared_ptr<const HBDropboxEntry> HBDropboxEntry::fromMetadata(const QJsonObject &object)
{
    auto entry = std::make_shared<HBDropboxEntry>();
    // A missing or unknown ".tag" leaves the kind as Other.
    const QString tag = object.value(QLatin1String(".tag")).toString();
    if (tag == QLatin1String("file"))
        entry->kind = Kind::File;
    else if (tag == QLatin1String("folder"))
        entry->kind = Kind::Folder;
    else if (tag == QLatin1String("deleted"))
        entry->kind = Kind::Deleted;
    entry->entryName = optionalText(object, "name");
    entry->pathDisplay = optionalText(object, "path_display");
    entry->pathLower = optionalText(object, "path_lower");
    entry->identifier = optionalText(object, "id");
    // A missing size gives 0. JSON numbers are doubles, so sizes above 2^53 lose precision.
    entry->size = static_cast<qint64>(object.value(QLatin1String("size")).toDouble());
    entry->json = object;
    return entry;
}

std::shared_ptr<const HBDropboxEntry> HBDropboxEntry::fromSharedFile(const QJsonObject &object)
{
    auto entry = std::make_shared<HBDropboxEntry>();
    entry->kind = Kind::SharedFile;
    entry->entryName = optionalText(object, "name");
    entry->pathDisplay = optionalText(object, "path_display");
    entry->pathLower = optionalText(object, "path_lower");
    entry->identifier = optionalText(object, "id");
    entry->linkUrl = optionalText(object.value(QLatin1String("link_metadata")).toObject(), "url");
    // An empty or missing "url" in "link_metadata" falls back to "preview_url".
    if (entry->linkUrl.isEmpty())
        entry->linkUrl = optionalText(object, "preview_url");
    entry->json = object;
    return entry;
}

bool HBDropboxEntry::isEqualTo(const HBCloudEntry &other) const
{
    const auto *that = dynamic_cast<const HBDropboxEntry *>(&other);
    // The whole listed JSON is compared, so two listings of one file that differ in any field are
    // not equal.
    return that && that->kind == kind && that->json == json;
}

HBDropboxFile::HBDropboxFile(Private)
{
    // Every node starts with "/" as identificator, and only folders made by initWithFile replace
    // it.
    setIdentificator(QStringLiteral("/"));
}

HBCloudFile::Ptr HBDropboxFile::initRoot()
{
    auto root = std::make_shared<HBDropboxFile>(Private{});
    root->setFileType(kHBCloudFileTypeFolder);
    root->setFileName(QStringLiteral("Dropbox"));
    return root;
}

HBCloudFile::Ptr HBDropboxFile::initWithFile(const HBCloudEntryPtr &entry)
{
    auto node = std::make_shared<HBDropboxFile>(Private{});
    // These defaults remain for non-Dropbox, Deleted and Other entries: a folder named "Empty".
    node->setFileName(QStringLiteral("Empty"));
    node->setFileType(kHBCloudFileTypeFolder);
    if (const HBDropboxEntry *dropbox = asDropbox(entry)) {
        switch (dropbox->kind) {
        case HBDropboxEntry::Kind::File:
        case HBDropboxEntry::Kind::Folder:
            node->setFileName(dropbox->entryName);
            // This is a name test, not the kind. A File named "notes.txt" becomes a folder node
            // with its display path.
            if (_isFileIsFolder(entry)) {
                node->setFileType(kHBCloudFileTypeFolder);
                node->setIdentificator(dropbox->pathDisplay);
            } else {
                node->setFileType(kHBCloudFileTypeDocument);
            }
            break;
        // A received shared file is always a document, whatever its name, and keeps "/" as
        // identificator.
        case HBDropboxEntry::Kind::SharedFile:
            node->setFileName(dropbox->entryName);
            node->setFileType(kHBCloudFileTypeDocument);
            break;
        case HBDropboxEntry::Kind::Deleted:
        case HBDropboxEntry::Kind::Other:
            break;
        }
    }
    // The entry is stored in every case, because _addNode reads its path when it searches below
    // this node.
    node->setFile(entry);
    return node;
}

HBCloudFile::Ptr HBDropboxFile::makeNodeWithFile(const HBCloudEntryPtr &entry) const
{
    return initWithFile(entry);
}

bool HBDropboxFile::_isFileIsFolder(const HBCloudEntryPtr &entry)
{
    // Example: "Plan.vornic" gives false, so it is a document, while "Plans" gives true.
    return entry && !hbHasVornicExtension(entry->name());
}

namespace {
// Where an entry lies, as Dropbox compares paths: the casing of "path_display" may differ between
// a folder and the entries inside it, "path_lower" never does.
QString lowerPathOf(const HBDropboxEntry *dropbox)
{
    if (!dropbox)
        return QString();
    // Example: path_lower "/a/b" is used as it is. With only path_display "/A/B", the result is
    // "/a/b".
    if (!dropbox->pathLower.isNull())
        return dropbox->pathLower;
    return dropbox->pathDisplay.isNull() ? QString() : dropbox->pathDisplay.toLower();
}
} // namespace

QString HBDropboxFile::parentPathOf(const HBCloudEntryPtr &entry)
{
    const QString path = lowerPathOf(asDropbox(entry));
    // Examples: "/a/b.vornic" gives "/a", "/top" gives "/", and an entry without a path gives
    // null.
    return path.isNull() ? QString() : hbDeletingLastPathComponent(path);
}

bool HBDropboxFile::addFolderNode(const HBCloudEntryPtr &entry)
{
    bool isAdded = false;
    _addNode(entry, &isAdded);
    return isAdded;
}

void HBDropboxFile::addDocumentNode(const HBCloudEntryPtr &entry)
{
    bool isAdded = false;
    _addNode(entry, &isAdded);
}

void HBDropboxFile::_addNode(const HBCloudEntryPtr &entry, bool *isAdded)
{
    const QString parentPath = parentPathOf(entry);
    // The root has no entry, so its own path is "/", which matches entries at the top level.
    const QString ownPath = file() ? lowerPathOf(asDropbox(file())) : QStringLiteral("/");
    // A null parent path never matches, so entries without a path reach the tree only through the
    // root side of the split.
    if (!parentPath.isNull() && parentPath == ownPath) {
        appendChild(initWithFile(entry));
        *isAdded = true;
        return;
    }
    // The walk descends only into children that count as folders, and only when this node did not
    // match. isAdded is only ever set to true, so it tells whether any node in the walk took the
    // entry.
    for (const Ptr &child : childrens()) {
        if (_isFileIsFolder(child->file()))
            static_cast<HBDropboxFile *>(child.get())->_addNode(entry, isAdded);
    }
}

const HBDropboxFileMaker &HBDropboxFileMaker::sharedInstance()
{
    // A function-local static, built once on first use.
    static const HBDropboxFileMaker maker;
    return maker;
}

HBCloudFile::Ptr HBDropboxFileMaker::addToTree(const HBCloudFile::Ptr &root, const HBCloudEntryList &fileList) const
{
    // A null root starts a new tree.
    return buildTree(root ? root : makeRoot(), fileList);
}

HBCloudFile::Ptr HBDropboxFileMaker::makeRoot() const
{
    return HBDropboxFile::initRoot();
}

bool HBDropboxFileMaker::_isFileIsFolder(const HBCloudEntryPtr &entry) const
{
    return HBDropboxFile::_isFileIsFolder(entry);
}

void HBDropboxFileMaker::_divideFiles(const HBCloudEntryList &entries, HBCloudEntryList *whichAssignToRoot,
                                      HBCloudEntryList *andWhichNonAssignToRoot) const
{
    for (const HBCloudEntryPtr &entry : entries) {
        const QString parentPath = HBDropboxFile::parentPathOf(entry);
        // Entries without a path and entries at the top level go to the root. addOnce keeps each
        // side free of equal entries.
        if (parentPath.isNull() || parentPath == QLatin1String("/"))
            addOnce(whichAssignToRoot, entry);
        else
            addOnce(andWhichNonAssignToRoot, entry);
    }
}
