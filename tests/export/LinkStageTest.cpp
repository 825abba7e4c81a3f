// Linking as a stage of its own: every registered layer in the registry's order, each announced to
// the run's delegate first, until the run is cancelled; then the sheet shows 10 percent.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "AbortFlagGuard.h"
#include "LayerTestSupport.h"
#include "export/TObjcLog/TObjLog.h"
#include "export/ZKDocument/ZKDocument.h"
#include "export/ZKLayer/ZKShapeGroupLayer/ZKShapeGroupLayer.h"
#include "export/ZKProcessingWindowController/ZKProcessingWindowController.h"

using namespace zk;
using zk::test::s;

namespace {

// Hears which layers are about to be linked, and cancels the run while the n-th one is.
class LinkingDelegate : public ZKDocumentDelegate {
public:
    // cancelAt counts announcements from one, and announced already holds at least one ID when it
    // is compared, so 0 never matches and such a delegate never cancels.
    explicit LinkingDelegate(size_t cancelAt) : m_cancelAt(cancelAt) {}
    void zkDocumentWillLinking(ZKDocument &, const ZKLayer &layer) override
    {
        // The ID is kept before the check, so the layer whose announcement cancels the run is
        // still in the list; with cancelAt 2 the list ends with the second layer's ID.
        announced.push_back(layer.ID());
        // setIsAbort is a free function, so the cancel is not tied to this delegate or this run;
        // each test case opens an AbortFlagGuard before its run is made.
        if (announced.size() == m_cancelAt)
            setIsAbort(true);
    }
    // The other callbacks are empty overrides: this test watches only the linking announcements.
    void zkDocumentBeginParsing(ZKDocument &) override {}
    void zkDocumentEndParsing(ZKDocument &) override {}
    void zkDocumentBeginGetHierarchy(ZKDocument &) override {}
    void zkDocumentEndGetHierarchy(ZKDocument &) override {}
    void zkDocumentBeginHandling(ZKDocument &) override {}
    void zkDocumentWillHandling(ZKDocument &, const ZKLayer &) override {}
    void zkDocumentEndHandling(ZKDocument &) override {}
    void zkDocumentWillExport(ZKDocument &, const ZKLayer &) override {}
    void zkDocumentBeginCreateZIP(ZKDocument &) override {}
    void zkDocumentEndCreateZIP(ZKDocument &) override {}
    void zkDocumentDidFinish(ZKDocument &, ZKRunOutcome, const QString &) override {}

    std::vector<QString> announced;

private:
    size_t m_cancelAt;
};

// The test first makes four layers, handles each one and clears its image ID. It then runs the
// link stage and checks which layers were announced, which shape groups got their image ID back,
// and the percentage the sheet shows.
TEST(LinkStage, LinksEveryLayerInOrderUntilTheRunIsCancelled)
{
    struct Case {
        const char *what;
        size_t cancelAt; // 0: never
        // linked is how many layers from the front of the registry are expected to be announced
        // and linked; every later shape group must keep no image ID.
        size_t linked;
    };
    // Cancelling during the second announcement still links that second layer, so cancelAt 2 gives
    // linked 2, and the third and fourth layers are neither announced nor linked.
    const Case cases[] = {
        {"a run that goes on", 0, 4},
        {"cancelled while the second layer is linked", 2, 2},
    };
    // The shared log's path is put back after all cases, so whatever the runs set it to does not
    // outlive this test.
    const QString previousLogPath = TObjLog::shared().logFilePath();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        test::AbortFlagGuard abortFlag;
        // Each case gets its own work directory, removed when the QTemporaryDir goes out of scope
        // at the end of the iteration.
        QTemporaryDir work;
        host::Dictionary context{{host::key(s("document")), host::makeObject(s("MSDocument"))}};
        host::Dictionary data{{host::key(s("context")), context}, {host::key(s("title")), s("Cards")}};
        host::Dictionary manifest{{host::key(s("name")), s("Zakrel")}, {host::key(s("version")), s("1.2.3")}};
        // ASSERT_TRUE ends the whole test if no run could be made, since every later step
        // dereferences it.
        const std::shared_ptr<ZKDocument> run = ZKDocument::initWithWorkDirectory(work.path(), data, manifest);
        ASSERT_TRUE(run);
        // Registered like every run, so that linking finds the names of equal looks.
        ZKGlobalDocumentData::sharedInstance().registerDocument(run->documentData());

        // Three shape groups of opacity 1, 0.5 and 0 on one page; the assertion below expects the
        // hierarchy built from it to hold four layers in all.
        host::ObjectPtr page = test::makePage(s("Page"), {test::makeShapeGroup(s("Red"), {0, 0, 10, 10}, 1),
                                                          test::makeShapeGroup(s("Dark"), {20, 0, 10, 10}, 0.5),
                                                          test::makeShapeGroup(s("Black"), {40, 0, 10, 10}, 0)});
        host::ObjectPtr clone = page->copy();
        host::ObjectPtr scratch = host::makeObject(s("MSDocument"));
        ZKLayerCreator::sharedInstance().createLayerWithFullHierarchical(page, clone, nullptr, scratch, run.get());
        const std::vector<std::shared_ptr<ZKLayer>> layers = run->documentData()->layers();
        ASSERT_EQ(layers.size(), 4u);
        for (const auto &layer : layers) {
            // Each layer is handled first, as a run does before linking; its image ID is then
            // cleared, so any image ID found afterwards was set by the link stage.
            layer->handling();
            layer->setImageId(std::nullopt); // a linked shape group has its shared name again
        }

        auto delegate = std::make_shared<LinkingDelegate>(c.cancelAt);
        run->setDelegate(delegate);
        // _link is called directly and runs to its end before the checks, which read the layers
        // and the delegate right after it returns.
        run->_link();

        std::vector<QString> expected;
        size_t shapesLinked = 0;
        size_t shapesLeft = 0;
        for (size_t i = 0; i < layers.size(); ++i) {
            const ZKLayer &layer = *layers[i];
            // Every layer before the cut is expected among the announcements, shape group or not;
            // only shape groups have their image IDs checked.
            if (i < c.linked)
                expected.push_back(layer.ID());
            if (!dynamic_cast<const ZKShapeGroupLayer *>(&layer))
                continue;
            SCOPED_TRACE(layer.name().value_or(QString()).toStdString());
            if (i < c.linked) {
                ++shapesLinked;
                // A linked shape group's image ID is its comparison hash.
                EXPECT_EQ(layer.imageId(), layer.hashForComparison());
            } else {
                ++shapesLeft;
                EXPECT_FALSE(layer.imageId());
            }
        }
        EXPECT_EQ(delegate->announced, expected);
        // Each case links at least one shape group, so the image ID checks never pass by having
        // nothing to check.
        EXPECT_GT(shapesLinked, 0u);
        // Shape groups are left unlinked exactly when the cut falls before the end: 4 < 4 is false
        // for the run that goes on, and 2 < 4 is true for the cancelled one.
        EXPECT_EQ(shapesLeft > 0, c.linked < layers.size());
        // The sheet shows 10 percent after linking, whether or not the run was cancelled.
        EXPECT_EQ(run->processingWindowController()->percent(), 10);
        // Retired before the next case registers its own document data with the same shared
        // registry.
        run->documentData()->retire();
    }
    TObjLog::shared().setLogFilePath(previousLogPath);
}

} // namespace
