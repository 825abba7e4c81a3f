// Every real host document builds its layer tree, registries and elements: pages and foreign
// symbols as the export run takes them, every layer handled and linked, the shared text styles
// read, and no parse error that the document does not explain.
#include <gtest/gtest.h>

#include <QDir>
#include <QJsonArray>
#include <QSet>

#include "LayerTestSupport.h"
#include "export/ZKLayer/ZKBitmapLayer/ZKBitmapLayer.h"
#include "export/ZKLayer/ZKPageLayer/ZKPageLayer.h"
#include "export/ZKLayer/ZKTextLayer/ZKTextLayer.h"
#include "export/ZKSymbolInstance/ZKSymbolInstance.h"
#include "export/ZKSymbolMaster/ZKSymbolMaster.h"
#include "host/DocumentLoader.h"
#include "tests/support/TestSupport.h"

using namespace zk;
using namespace zk::test;

namespace {

// Reads through the validator, so a missing key is recorded as a parse error on the current run
// and gives none.
host::Value guardedRead(const host::Value &object, const char *key)
{
    return ZKValidator::getValueIfObj(object, s(key));
}

// The hierarchy stage of the run: every page with a copy of it, then the foreign symbols' masters
// under the last page (in the records and in the copy). Returns the page records.
std::vector<std::shared_ptr<ZKLayer>> buildDocument(Export &run, const host::ObjectPtr &document)
{
    // Read with a plain message, not a guarded read, so it is not checked here.
    const host::ObjectPtr data = document->send(s("documentData")).toObject();
    std::vector<std::shared_ptr<ZKLayer>> pages;
    host::ObjectPtr lastClone;
    const host::List pageList = host::send(data, s("pages")).toList();
    for (size_t i = 0; i < pageList.size(); ++i) {
        const host::ObjectPtr page = pageList[i].toObject();
        // Every page is paired with its own copy; the last page's copy is kept so the foreign
        // masters' copies can be added to it.
        const host::ObjectPtr clone = page->send(s("copy")).toObject();
        if (i + 1 == pageList.size())
            lastClone = clone;
        pages.push_back(run.buildWithClone(page, clone));
    }
    for (const host::Value &foreign : guardedRead(data, "foreignSymbols").toList()) {
        const host::ObjectPtr master = guardedRead(foreign, "symbolMaster").toObject();
        if (!master)
            continue;
        const host::ObjectPtr masterClone = master->send(s("copy")).toObject();
        // Foreign masters hang under the last page record, or under none when the document has no
        // pages.
        const auto record = ZKLayerCreator::sharedInstance().createLayerWithFullHierarchical(
            master, masterClone, pages.empty() ? nullptr : pages.back(), nullptr, &run.source());
        // Only records that turn out to be symbol masters are marked external and have their copy
        // added to the last page's copy.
        if (const auto symbol = std::dynamic_pointer_cast<ZKSymbolMaster>(record)) {
            symbol->setExternalSymbol(true);
            if (lastClone)
                lastClone->send(s("addLayers:"), {host::List{masterClone}});
        }
    }
    return pages;
}

// Walks the element tree depth first, counting every element; since the set drops duplicates, a
// set size equal to the count proves the IDs are unique.
void collectIDs(const QJsonObject &element, QSet<QString> &ids, int &count)
{
    ids.insert(element.value(QStringLiteral("id")).toString());
    ++count;
    for (const QJsonValue &child : element.value(QStringLiteral("elements")).toArray())
        collectIDs(child.toObject(), ids, count);
}

} // namespace

TEST(LayerFixtures, EveryDocumentBuildsItsTreeRegistriesAndElements)
{
    // Sorted by name, so the documents are always processed in the same order.
    const QStringList files = QDir(fixturePath(s("sketch"))).entryList({s("*.sketch")}, QDir::Files, QDir::Name);
    ASSERT_FALSE(files.isEmpty());
    int instancesWithMaster = 0;
    int textOverrides = 0;
    int foreignMasters = 0;
    int instancesOfForeignMasters = 0;
    int bitmaps = 0;
    for (const QString &file : files) {
        SCOPED_TRACE(file.toStdString());
        const host::DocumentLoadResult loaded = host::loadDocument(fixturePath(s("sketch/") + file));
        ASSERT_TRUE(loaded.ok()) << loaded.error.toStdString();

        ZKGlobalDocumentData global;
        Export run(global);
        const auto pages = buildDocument(run, loaded.document);
        // Handling and linking come after the whole hierarchy, foreign masters included, so
        // instances can link to masters built after them.
        run.handleAndLink();
        const host::ObjectPtr data = loaded.document->send(s("documentData")).toObject();
        // If layerTextStyles is missing, the inner read gives none and the outer read of a
        // non-object also gives none, so the styles are skipped.
        const host::Value styles = guardedRead(guardedRead(data, "layerTextStyles"), "objects");
        if (!styles.isNone())
            run.data().parseSharedTextStylesFromStorage(styles.toList());

        // Every record is handled, has a name for its image (bitmaps: when they have an image) and
        // an element; IDs are unique across the document.
        ASSERT_EQ(run.data().pages().size(), pages.size());
        QSet<QString> ids;
        int elements = 0;
        for (const auto &page : run.data().pages())
            collectIDs(page->dictionary(), ids, elements);
        EXPECT_EQ(ids.size(), elements);
        const auto layers = run.data().layers();
        // Every registered record must appear exactly once among the page elements.
        EXPECT_EQ(static_cast<size_t>(elements), layers.size());
        for (const auto &layer : layers) {
            SCOPED_TRACE(layer->name().value_or(QString()).toStdString());
            EXPECT_TRUE(layer->style() && layer->frame() && layer->transform());
            if (const auto bitmap = std::dynamic_pointer_cast<ZKBitmapLayer>(layer)) {
                ++bitmaps;
                EXPECT_TRUE(bitmap->imageId().has_value());
            } else {
                EXPECT_TRUE(layer->imageId().has_value());
            }
            if (const auto instance = std::dynamic_pointer_cast<ZKSymbolInstance>(layer)) {
                if (instance->symbolMaster())
                    ++instancesWithMaster;
                if (instance->symbolMaster() && instance->symbolMaster()->externalSymbol())
                    ++instancesOfForeignMasters;
                if (instance->overrides()) {
                    for (const auto &[key, value] : instance->overrides()->entries())
                        textOverrides += value.kind() == host::Value::Kind::String ? 1 : 0;
                }
            }
            if (const auto master = std::dynamic_pointer_cast<ZKSymbolMaster>(layer); master && master->externalSymbol()) {
                ++foreignMasters;
                // A foreign master's parent must be the last page record, as buildDocument set it.
                EXPECT_EQ(master->parentObject(), pages.back());
            }
        }
        for (const auto &entry : run.data().sharedTextStyles())
            EXPECT_TRUE(entry.style && entry.textStyle && entry.name);

        // Every recorded parse error fails the test, whatever class or key it names.
        for (const ZKErrorInfo &error : run.errors())
            ADD_FAILURE() << "parse error: " << error.nameClass.toStdString() << " lacks " << error.nameSelector.toStdString();
    }
    // The documents hold what the cases above are about.
    EXPECT_GT(instancesWithMaster, 0);
    // The counts are summed over all documents, so together the fixtures must cover instances,
    // text overrides, foreign masters, instances of them and bitmaps.
    EXPECT_GT(textOverrides, 0);
    EXPECT_GT(foreignMasters, 0);
    EXPECT_GT(instancesOfForeignMasters, 0);
    EXPECT_GT(bitmaps, 0);
}
