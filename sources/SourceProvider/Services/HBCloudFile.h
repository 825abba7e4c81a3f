#pragma once
// The tree of folders and project packages of a Dropbox or Google Drive account, as the list pane
// shows it. The services fetch flat lists of entries; the makers (HBCloudFileDropbox.h,
// HBCloudFileGDrive.h) turn them into a tree of nodes. One root node stands for the whole storage;
// folders hold folders and documents; documents are project packages. An entry whose place can't be
// found is left out without a message.
//
// Nodes own their children (shared, because a Drive folder with two parents shows the same children
// under both appearances); the link to the parent is weak. Trees are built and read on the main
// thread.
#include <QList>
#include <QString>
#include <QtGlobal>

#include <memory>

// Node type codes.
inline constexpr quint64 kHBCloudFileTypeFolder = 0;       // also the root
inline constexpr quint64 kHBCloudFileTypeFolderDimmed = 1; // known only to the outline cell
inline constexpr quint64 kHBCloudFileTypeDocument = 2;     // a project package

// The package extension and the text that marks a Drive folder's MIME type.
inline constexpr char16_t kHBVornicFileExtension[] = u"vornic";
inline constexpr char16_t kFolderExtension[] = u"folder";

// The text after the last dot of the last path component ("" when there is none), as the file
// tree and the services compare extensions: exactly, case-sensitive.
QString hbPathExtension(const QString &path);
// The path without its last component: "/A/B" -> "/A", "/A" -> "/", "A" -> "".
QString hbDeletingLastPathComponent(const QString &path);
// Whether the name's extension is exactly "vornic".
bool hbHasVornicExtension(const QString &name);

// An entry of a cloud listing, as the cloud's client returned it: a Dropbox file, folder or
// received shared file (HBDropboxEntry), a Drive file (HBGDriveEntry).
class HBCloudEntry {
public:
    virtual ~HBCloudEntry();
    virtual QString name() const = 0;
    // Equal entries are taken once when a listing is split.
    virtual bool isEqualTo(const HBCloudEntry &other) const = 0;
};

using HBCloudEntryPtr = std::shared_ptr<const HBCloudEntry>;
using HBCloudEntryList = QList<HBCloudEntryPtr>;

class HBCloudFile : public std::enable_shared_from_this<HBCloudFile> {
public:
    using Ptr = std::shared_ptr<HBCloudFile>;

    virtual ~HBCloudFile();
    HBCloudFile(const HBCloudFile &) = delete;
    HBCloudFile &operator=(const HBCloudFile &) = delete;

    // Appends a node for each entry, in order, with this node as parent; no test of any kind.
    void addFilesAssignedToRoot(const HBCloudEntryList &entries);
    // Looks for the entry's place below this node; returns whether it was placed.
    virtual bool addFolderNode(const HBCloudEntryPtr &entry) = 0;
    // The same for a document; a document that finds no place is simply not in the tree.
    virtual void addDocumentNode(const HBCloudEntryPtr &entry) = 0;
    // Folders before documents, names in plain text order; descends only into folders with more
    // than one child.
    void sortTreeInPlace();

    QList<Ptr> childrens() const { return m_childrens; }
    void setChildrens(const QList<Ptr> &childrens) { m_childrens = childrens; }
    Ptr parent() const { return m_parent.lock(); }
    void setParent(const Ptr &parent) { m_parent = parent; }
    // The entry the node was made from; none for the root.
    HBCloudEntryPtr file() const { return m_file; }
    void setFile(const HBCloudEntryPtr &file) { m_file = file; }
    quint64 fileType() const { return m_fileType; }
    void setFileType(quint64 fileType) { m_fileType = fileType; }
    QString fileName() const { return m_fileName; }
    void setFileName(const QString &fileName) { m_fileName = fileName; }
    // The text by which children find this node (Dropbox: a folder's display path, "/" otherwise;
    // Drive: the entry's identifier, none for the root).
    QString identificator() const { return m_identificator; }
    void setIdentificator(const QString &identificator) { m_identificator = identificator; }

    // "file with fileType = ..., fileName = ... and ID = ..."
    QString description() const;

protected:
    HBCloudFile() = default;
    // Appends the node to the children and makes this node its parent.
    void appendChild(const Ptr &child);
    void sortChidlrens();

private:
    // A node of this node's storage made from the entry.
    virtual Ptr makeNodeWithFile(const HBCloudEntryPtr &entry) const = 0;

    std::weak_ptr<HBCloudFile> m_parent;
    HBCloudEntryPtr m_file;
    quint64 m_fileType = kHBCloudFileTypeFolder;
    QString m_fileName;
    QString m_identificator;
    QList<Ptr> m_childrens;
};

// The steps both makers share; each storage gives its own split and folder test.
class HBCloudFileMakerBase {
public:
    virtual ~HBCloudFileMakerBase();

    // The root of a new tree made from the entries.
    HBCloudFile::Ptr makeTreeFromList(const HBCloudEntryList &entries) const;

protected:
    // Places the entries into the tree below root and sorts it again; returns root.
    HBCloudFile::Ptr buildTree(const HBCloudFile::Ptr &root, const HBCloudEntryList &entries) const;

    virtual HBCloudFile::Ptr makeRoot() const = 0;
    virtual bool _isFileIsFolder(const HBCloudEntryPtr &entry) const = 0;
    // Splits the list into entries of the root and the others (an entry may be on both sides).
    virtual void _divideFiles(const HBCloudEntryList &entries, HBCloudEntryList *whichAssignToRoot,
                              HBCloudEntryList *andWhichNonAssignToRoot) const = 0;

    // Appends the entry unless an equal one is there already (the sides of a split are sets).
    static void addOnce(HBCloudEntryList *list, const HBCloudEntryPtr &entry);

private:
    void _divideFilesToFolders(const HBCloudEntryList &entries, HBCloudEntryList *folders,
                               HBCloudEntryList *documents) const;
    static void _addFolders(const HBCloudEntryList &folders, const HBCloudFile::Ptr &root);
};
