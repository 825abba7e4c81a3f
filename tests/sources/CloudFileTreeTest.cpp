// The cloud file trees: where Dropbox and Google Drive entries land, what is dropped, and the order
// of a level.
#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

#include "sources/SourceProvider/Services/HBCloudFileDropbox.h"
#include "sources/SourceProvider/Services/HBCloudFileGDrive.h"

namespace {

// Builds Dropbox folder metadata whose name is the last path segment. For example, "/A/B" gives
// name "B" and path "/A/B".
HBCloudEntryPtr dbFolder(const QString &path)
{
    return HBDropboxEntry::fromMetadata(QJsonObject{{QStringLiteral(".tag"), QStringLiteral("folder")},
                                                    {QStringLiteral("name"), path.section(QLatin1Char('/'), -1)},
                                                    {QStringLiteral("path_display"), path}});
}

HBCloudEntryPtr dbFile(const QString &path)
{
    return HBDropboxEntry::fromMetadata(QJsonObject{{QStringLiteral(".tag"), QStringLiteral("file")},
                                                    {QStringLiteral("name"), path.section(QLatin1Char('/'), -1)},
                                                    {QStringLiteral("path_display"), path},
                                                    {QStringLiteral("size"), 10}});
}

// A shared file has a name and an id but no path.
HBCloudEntryPtr dbShared(const QString &name)
{
    return HBDropboxEntry::fromSharedFile(QJsonObject{{QStringLiteral("name"), name},
                                                      {QStringLiteral("id"), QStringLiteral("id:") + name}});
}

// An empty parents list leaves the "parents" key out entirely rather than writing an empty array.
// The folder flag picks the folder MIME type.
HBCloudEntryPtr gdFile(const QString &id, const QString &name, const QStringList &parents, bool folder = false)
{
    QJsonObject object{{QStringLiteral("id"), id},
                       {QStringLiteral("name"), name},
                       {QStringLiteral("mimeType"), folder ? QString::fromUtf16(kHBGDriveFolderMimeType)
                                                            : QStringLiteral("application/octet-stream")}};
    if (!parents.isEmpty())
        object.insert(QStringLiteral("parents"), QJsonArray::fromStringList(parents));
    return HBGDriveEntry::fromJson(object);
}

HBCloudEntryPtr gdFolder(const QString &id, const QString &name, const QStringList &parents)
{
    return gdFile(id, name, parents, true);
}

// The tree as text: name(children...), documents marked with a star.
QString render(const HBCloudFile::Ptr &node)
{
    QString text = node->fileName();
    if (node->fileType() == kHBCloudFileTypeDocument)
        text += QLatin1Char('*');
    const auto children = node->childrens();
    if (!children.isEmpty()) {
        QStringList parts;
        for (const auto &child : children)
            parts << render(child);
        text += QLatin1Char('(') + parts.join(QLatin1Char(' ')) + QLatin1Char(')');
    }
    return text;
}

struct TreeCase {
    const char *name;
    HBCloudEntryList entries;
    const char *expected;
};

// Lets gtest print a case by its name instead of its raw bytes.
void PrintTo(const TreeCase &c, std::ostream *os)
{
    *os << c.name;
}

// Test names may hold only letters, digits and underscores. For example, "child before its
// parents" becomes "child_before_its_parents".
std::string caseName(const testing::TestParamInfo<TreeCase> &param)
{
    std::string name = param.param.name;
    for (char &c : name) {
        // The cast avoids passing a negative char to isalnum.
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    }
    return name;
}

class DropboxTree : public testing::TestWithParam<TreeCase> {};

TEST_P(DropboxTree, PlacesEntries)
{
    const HBCloudFile::Ptr root = HBDropboxFileMaker::sharedInstance().makeTreeFromList(GetParam().entries);
    EXPECT_EQ(render(root), QString::fromUtf8(GetParam().expected));
}

// Entries under an unknown parent are dropped along with all below them: /X is absent, so /X/Y,
// /X/Y/Z and /X/p.vornic go. The ".vornic" extension, matched exactly, decides what counts as a
// document. Levels place folders first, then sort by code point, so "B" precedes "a". B's children
// stay in input order. Duplicates are taken once.
INSTANTIATE_TEST_SUITE_P(
    Cases, DropboxTree,
    testing::Values(
        TreeCase{"empty", {}, "Dropbox"},
        TreeCase{"child before its parents",
                 {dbFile(QStringLiteral("/A/B/p.vornic")), dbFolder(QStringLiteral("/A/B")), dbFolder(QStringLiteral("/A"))},
                 "Dropbox(A(B(p.vornic*)))"},
        TreeCase{"deep folders in reverse order",
                 {dbFolder(QStringLiteral("/A/B/C/D")), dbFolder(QStringLiteral("/A/B/C")), dbFolder(QStringLiteral("/A/B")),
                  dbFolder(QStringLiteral("/A"))},
                 "Dropbox(A(B(C(D))))"},
        TreeCase{"orphans are dropped with what is below them",
                 {dbFolder(QStringLiteral("/X/Y")), dbFolder(QStringLiteral("/X/Y/Z")), dbFile(QStringLiteral("/X/p.vornic")),
                  dbFile(QStringLiteral("/q.vornic"))},
                 "Dropbox(q.vornic*)"},
        TreeCase{"shared file without a path sits under the root",
                 {dbShared(QStringLiteral("s.vornic")), dbFile(QStringLiteral("/p.vornic"))},
                 "Dropbox(p.vornic* s.vornic*)"},
        TreeCase{"folder test by extension",
                 {dbFolder(QStringLiteral("/Old.vornic")), dbFile(QStringLiteral("/p.VORNIC"))},
                 "Dropbox(p.VORNIC Old.vornic*)"},
        TreeCase{"folders first, names in code-point order",
                 {dbFile(QStringLiteral("/c.vornic")), dbFolder(QStringLiteral("/b")), dbFolder(QStringLiteral("/a")),
                  dbFolder(QStringLiteral("/B")), dbFile(QStringLiteral("/A.vornic"))},
                 "Dropbox(B a b A.vornic* c.vornic*)"},
        TreeCase{"a folder with a single child is not sorted below",
                 {dbFolder(QStringLiteral("/A")), dbFolder(QStringLiteral("/A/B")), dbFile(QStringLiteral("/A/B/z.vornic")),
                  dbFile(QStringLiteral("/A/B/y.vornic"))},
                 "Dropbox(A(B(z.vornic* y.vornic*)))"},
        TreeCase{"equal entries are taken once",
                 {dbFolder(QStringLiteral("/A")), dbFolder(QStringLiteral("/A")), dbFile(QStringLiteral("/A/p.vornic")),
                  dbFile(QStringLiteral("/A/p.vornic"))},
                 "Dropbox(A(p.vornic*))"}),
    caseName);

// addToTree returns the same root and places new entries under folders from the first page. /Z/Y
// is dropped because /Z is unknown, and the shared file joins the root.
TEST(DropboxTree, LaterPagesExtendTheSameRoot)
{
    const auto &maker = HBDropboxFileMaker::sharedInstance();
    const HBCloudFile::Ptr root = maker.makeTreeFromList({dbFolder(QStringLiteral("/A")), dbFolder(QStringLiteral("/b"))});
    const HBCloudFile::Ptr extended =
        maker.addToTree(root, {dbFile(QStringLiteral("/A/p.vornic")), dbFolder(QStringLiteral("/A/C")),
                               dbFolder(QStringLiteral("/Z/Y")), dbShared(QStringLiteral("s.vornic"))});
    EXPECT_EQ(extended, root);
    EXPECT_EQ(render(root), QStringLiteral("Dropbox(A(C p.vornic*) b s.vornic*)"));
}

// Each node links to its parent and keeps the entry it came from. The root has identificator "/"
// and no entry.
TEST(DropboxTree, NodesKnowTheirParentsAndEntries)
{
    const auto folder = dbFolder(QStringLiteral("/A"));
    const auto package = dbFile(QStringLiteral("/A/p.vornic"));
    const HBCloudFile::Ptr root = HBDropboxFileMaker::sharedInstance().makeTreeFromList({package, folder});
    const HBCloudFile::Ptr a = root->childrens().value(0);
    ASSERT_TRUE(a);
    const HBCloudFile::Ptr p = a->childrens().value(0);
    ASSERT_TRUE(p);
    EXPECT_EQ(a->parent(), root);
    EXPECT_EQ(p->parent(), a);
    EXPECT_EQ(p->file(), package);
    EXPECT_EQ(a->identificator(), QStringLiteral("/A"));
    EXPECT_EQ(root->identificator(), QStringLiteral("/"));
    EXPECT_EQ(root->file(), nullptr);
    // The description reports fileType 2 and ID "/" for this file node.
    EXPECT_EQ(p->description(), QStringLiteral("file with fileType = 2, fileName = p.vornic and ID = /"));
}

TEST(DropboxTree, UnknownEntryBecomesAnEmptyFolderNode)
{
    // A "deleted" entry is neither folder nor file.
    const auto deleted = HBDropboxEntry::fromMetadata(
        QJsonObject{{QStringLiteral(".tag"), QStringLiteral("deleted")}, {QStringLiteral("name"), QStringLiteral("gone")}});
    const HBCloudFile::Ptr node = HBDropboxFile::initWithFile(deleted);
    // Such an entry becomes a folder node named "Empty".
    EXPECT_EQ(node->fileName(), QStringLiteral("Empty"));
    EXPECT_EQ(node->fileType(), kHBCloudFileTypeFolder);
}

class DriveTree : public testing::TestWithParam<TreeCase> {};

TEST_P(DriveTree, PlacesEntries)
{
    const HBCloudFile::Ptr root = HBCloudFileMaker::sharedInstance().makeTreeFromList(GetParam().entries);
    EXPECT_EQ(render(root), QString::fromUtf8(GetParam().expected));
}

// A parent id missing from the list, such as "top" or "P2", places the entry under the root; an
// entry with one parent in the list and one outside appears in both places. A folder with two
// parents is shown under each, with its subtree. Parents that only name each other, or a folder
// that names itself, leave nothing. With id "1" repeated, G goes under F and d under both, but no
// node lands under itself.
INSTANTIATE_TEST_SUITE_P(
    Cases, DriveTree,
    testing::Values(
        TreeCase{"empty", {}, "Google Drive"},
        TreeCase{"top folder and no parents sit under the root",
                 {gdFile(QStringLiteral("1"), QStringLiteral("a.vornic"), {QStringLiteral("top")}),
                  gdFile(QStringLiteral("2"), QStringLiteral("b.vornic"), {})},
                 "Google Drive(a.vornic* b.vornic*)"},
        TreeCase{"parent in the list and parent outside",
                 {gdFolder(QStringLiteral("P1"), QStringLiteral("P"), {QStringLiteral("top")}),
                  gdFile(QStringLiteral("d"), QStringLiteral("d.vornic"), {QStringLiteral("P1"), QStringLiteral("P2")})},
                 "Google Drive(P(d.vornic*) d.vornic*)"},
        TreeCase{"a folder with two parents is shown under both, with its packages",
                 {gdFolder(QStringLiteral("P1"), QStringLiteral("One"), {QStringLiteral("top")}),
                  gdFolder(QStringLiteral("P2"), QStringLiteral("Two"), {QStringLiteral("top")}),
                  gdFolder(QStringLiteral("F"), QStringLiteral("F"), {QStringLiteral("P1"), QStringLiteral("P2")}),
                  gdFile(QStringLiteral("x"), QStringLiteral("x.vornic"), {QStringLiteral("F")})},
                 "Google Drive(One(F(x.vornic*)) Two(F(x.vornic*)))"},
        TreeCase{"child folder before its parent",
                 {gdFolder(QStringLiteral("C"), QStringLiteral("C"), {QStringLiteral("B")}),
                  gdFolder(QStringLiteral("B"), QStringLiteral("B"), {QStringLiteral("A")}),
                  gdFolder(QStringLiteral("A"), QStringLiteral("A"), {})},
                 "Google Drive(A(B(C)))"},
        TreeCase{"parents that only name each other are dropped",
                 {gdFolder(QStringLiteral("A"), QStringLiteral("A"), {QStringLiteral("B")}),
                  gdFolder(QStringLiteral("B"), QStringLiteral("B"), {QStringLiteral("A")}),
                  gdFolder(QStringLiteral("S"), QStringLiteral("S"), {QStringLiteral("S")})},
                 "Google Drive"},
        TreeCase{"a repeated identifier never puts a node below itself",
                 {gdFolder(QStringLiteral("1"), QStringLiteral("F"), {}),
                  gdFolder(QStringLiteral("1"), QStringLiteral("G"), {QStringLiteral("1")}),
                  gdFile(QStringLiteral("d"), QStringLiteral("d.vornic"), {QStringLiteral("1")})},
                 "Google Drive(F(G(d.vornic*) d.vornic*))"}),
    caseName);

// The root's identificator is null, not "/". A Drive folder is told by MIME type, and a null entry
// counts as no folder. A size given as the text "12345" is read as the number 12345.
TEST(DriveTree, RootHasNoIdentificatorAndFoldersGoByMimeType)
{
    const HBCloudFile::Ptr root = HBGDriveFile::initRoot();
    EXPECT_TRUE(root->identificator().isNull());
    EXPECT_TRUE(HBGDriveFile::_isFileIsFolder(gdFolder(QStringLiteral("f"), QStringLiteral("f"), {})));
    EXPECT_FALSE(HBGDriveFile::_isFileIsFolder(gdFile(QStringLiteral("g"), QStringLiteral("Doc"), {})));
    EXPECT_FALSE(HBGDriveFile::_isFileIsFolder(nullptr));
    const auto entry = HBGDriveEntry::fromJson(QJsonObject{{QStringLiteral("id"), QStringLiteral("7")},
                                                           {QStringLiteral("size"), QStringLiteral("12345")}});
    EXPECT_EQ(entry->size, 12345);
}

// Only the last path component is looked at: "a/b.c/d" has no extension, and "p.tar.vornic" gives
// "vornic". For a MIME type, the last component "vnd.google-apps.folder" gives "folder".
// hbHasVornicExtension matches case exactly. Removing the only component of "/A" leaves "/".
TEST(PathExtension, ComparesTheLastComponentExactly)
{
    EXPECT_EQ(hbPathExtension(QStringLiteral("a/b.c/d")), QString());
    EXPECT_EQ(hbPathExtension(QStringLiteral("p.tar.vornic")), QStringLiteral("vornic"));
    EXPECT_EQ(hbPathExtension(QStringLiteral("application/vnd.google-apps.folder")), QStringLiteral("folder"));
    EXPECT_TRUE(hbHasVornicExtension(QStringLiteral("x.vornic")));
    EXPECT_FALSE(hbHasVornicExtension(QStringLiteral("x.Vornic")));
    EXPECT_EQ(hbDeletingLastPathComponent(QStringLiteral("/A")), QStringLiteral("/"));
    EXPECT_EQ(hbDeletingLastPathComponent(QStringLiteral("/A/B")), QStringLiteral("/A"));
}

} // namespace
