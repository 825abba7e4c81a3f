/*
 * Builds storage trees from flat entry lists. It holds the path helpers, the node bookkeeping
 * (appending a child sets its parent link, and sorting is recursive) and the steps both makers
 * share. buildTree lets the storage split off root entries, which it attaches without a test, and
 * divides the rest into folders and documents. It places folders in repeated passes, then
 * documents, then sorts the whole tree. Folders go first so that the documents' parents already
 * exist when documents are placed.
 */
#include "sources/SourceProvider/Services/HBCloudFile.h"

#include "platform/Log.h"

#include <algorithm>

QString hbPathExtension(const QString &path)
{
    // Trailing slashes are trimmed but one character is always kept, so "/" stays "/". Example:
    // "/A/b.tar.vornic/" becomes "b.tar.vornic", and the result is "vornic".
    QString component = path;
    while (component.size() > 1 && component.endsWith(QLatin1Char('/')))
        component.chop(1);
    // With no slash, lastIndexOf gives -1 and mid(0) keeps the whole text. A name such as
    // ".vornic" has its dot at 0 and still yields "vornic".
    component = component.mid(component.lastIndexOf(QLatin1Char('/')) + 1);
    const qsizetype dot = component.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : component.mid(dot + 1);
}

QString hbDeletingLastPathComponent(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return QStringLiteral("");
    if (slash == 0)
        return QStringLiteral("/");
    // A trailing slash counts as the last separator: "/A/" gives "/A".
    return path.left(slash);
}

bool hbHasVornicExtension(const QString &name)
{
    return hbPathExtension(name) == QString::fromUtf16(kHBVornicFileExtension);
}

HBCloudEntry::~HBCloudEntry() = default;

HBCloudFile::~HBCloudFile() = default;

void HBCloudFile::appendChild(const Ptr &child)
{
    // shared_from_this needs this node to be owned by a shared_ptr; every maker creates its nodes
    // with make_shared.
    m_childrens.append(child);
    child->setParent(shared_from_this());
}

void HBCloudFile::addFilesAssignedToRoot(const HBCloudEntryList &entries)
{
    for (const HBCloudEntryPtr &entry : entries)
        appendChild(makeNodeWithFile(entry));
}

void HBCloudFile::sortChidlrens()
{
    // The sort is stable, so nodes with equal type and name keep their listing order. Folders (0)
    // sort before documents (2), and names compare by code unit, so "B" sorts before "a".
    std::stable_sort(m_childrens.begin(), m_childrens.end(), [](const Ptr &a, const Ptr &b) {
        if (a->fileType() != b->fileType())
            return a->fileType() < b->fileType();
        return a->fileName() < b->fileName();
    });
}

void HBCloudFile::sortTreeInPlace()
{
    sortChidlrens();
    for (const Ptr &child : std::as_const(m_childrens)) {
        if (child->fileType() == kHBCloudFileTypeFolder && child->m_childrens.size() > 1)
            child->sortTreeInPlace();
    }
}

QString HBCloudFile::description() const
{
    return QStringLiteral("file with fileType = %1, fileName = %2 and ID = %3")
        .arg(m_fileType)
        .arg(zk::platform::orNull(m_fileName), zk::platform::orNull(m_identificator));
}

HBCloudFileMakerBase::~HBCloudFileMakerBase() = default;

void HBCloudFileMakerBase::addOnce(HBCloudEntryList *list, const HBCloudEntryPtr &entry)
{
    // Entries match when they are the same pointer or when isEqualTo says so. A null entry matches
    // only another null. The scan is linear, so each split costs the square of the list size.
    const bool present = std::any_of(list->cbegin(), list->cend(), [&](const HBCloudEntryPtr &other) {
        return other == entry || (other && entry && other->isEqualTo(*entry));
    });
    if (!present)
        list->append(entry);
}

HBCloudFile::Ptr HBCloudFileMakerBase::makeTreeFromList(const HBCloudEntryList &entries) const
{
    return buildTree(makeRoot(), entries);
}

HBCloudFile::Ptr HBCloudFileMakerBase::buildTree(const HBCloudFile::Ptr &root, const HBCloudEntryList &entries) const
{
    HBCloudEntryList rootEntries;
    HBCloudEntryList otherEntries;
    // The split comes from the storage subclass and may put one entry on both sides.
    _divideFiles(entries, &rootEntries, &otherEntries);
    root->addFilesAssignedToRoot(rootEntries);

    HBCloudEntryList folders;
    HBCloudEntryList documents;
    _divideFilesToFolders(otherEntries, &folders, &documents);
    _addFolders(folders, root);
    for (const HBCloudEntryPtr &document : std::as_const(documents))
        root->addDocumentNode(document);

    // The whole tree is sorted again, including nodes placed by earlier calls.
    root->sortTreeInPlace();
    return root;
}

void HBCloudFileMakerBase::_divideFilesToFolders(const HBCloudEntryList &entries, HBCloudEntryList *folders,
                                                 HBCloudEntryList *documents) const
{
    for (const HBCloudEntryPtr &entry : entries)
        (_isFileIsFolder(entry) ? folders : documents)->append(entry);
}

// A folder may come before its own parent in the list: it is placed in a later pass. A pass that
// places nothing ends the work; what is left has no parent in the tree.
void HBCloudFileMakerBase::_addFolders(const HBCloudEntryList &folders, const HBCloudFile::Ptr &root)
{
    HBCloudEntryList pass = folders;
    while (!pass.isEmpty()) {
        HBCloudEntryList remaining;
        for (const HBCloudEntryPtr &folder : std::as_const(pass)) {
            if (!root->addFolderNode(folder))
                remaining.append(folder);
        }
        // Example: the folders are [C in B, B in A], and A is already in the tree. Pass 1 places B
        // and keeps C. Pass 2 places C, and the loop ends on an empty list. If a pass keeps every
        // folder, those folders are dropped.
        if (remaining.size() == pass.size())
            break;
        pass = remaining;
    }
}
