/*
 * Pins down the host's dynamic object model. It covers class-kind tests along the class hierarchy,
 * which messages and keys an object answers, how numbers convert, deep copies that share
 * properties until one side writes, sharing of equal property tables after a load, adoption of
 * added layers, key paths in dictionaries, and how a document finds its window. Each test builds
 * objects with makeObject and property lists. It then drives them through send, valueForKey and
 * setValue as a script would.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "host/DocumentWindow.h"
#include "host/Object.h"
#include "platform/Log.h"

using namespace host;

namespace {
// Shorthand for building QStrings from the UTF-8 literals used throughout.
QString s(const char *text)
{
    return QString::fromUtf8(text);
}
} // namespace

TEST(HostObjectModel, KindTestsFollowTheHierarchy)
{
    struct Case {
        const char *cls;
        const char *base;
        bool kind;
    };
    // Each row names a class, a possible ancestor and whether the first counts as a kind of the
    // second. The false rows show that kinship runs only upward (an artboard is no symbol master),
    // and that an unknown class name is a kind of nothing, not even MSLayer.
    const Case cases[] = {
        {"MSSymbolMaster", "MSArtboardGroup", true}, {"MSSymbolMaster", "MSLayerGroup", true},
        {"MSShapeGroup", "MSLayerGroup", true},      {"MSPage", "MSLayerGroup", true},
        {"MSTextLayer", "MSStyledLayer", true},      {"MSTextLayer", "MSLayerGroup", false},
        {"MSArtboardGroup", "MSSymbolMaster", false}, {"MSStyleBorder", "MSStyleBasicFill", true},
        {"MSSliceLayer", "MSStyledLayer", false},    {"MSUnknownThing", "MSLayer", false},
    };
    for (const Case &c : cases) {
        const ObjectPtr object = makeObject(s(c.cls));
        EXPECT_EQ(object->isKindOfClass(s(c.base)), c.kind) << c.cls << " / " << c.base;
        // The free isKindOf on a Value must agree with the member test. On an empty Value, checked
        // just below, it answers false.
        EXPECT_EQ(isKindOf(Value(object), s(c.base)), c.kind);
    }
    EXPECT_FALSE(isKindOf(Value(), s("MSLayer")));
    // isMemberOfClass is exact: a symbol master is a member of its own class only, though it is a
    // kind of artboard.
    EXPECT_TRUE(makeObject(s("MSSymbolMaster"))->isMemberOfClass(s("MSSymbolMaster")));
    EXPECT_FALSE(makeObject(s("MSSymbolMaster"))->isMemberOfClass(s("MSArtboardGroup")));
}

TEST(HostObjectModel, AnswersOnlyWhatItHasAndMessagesAreTotal)
{
    // Captures log lines so the test can count what an unanswered message prints.
    zk::platform::ScopedLogCapture capture;
    ObjectPtr layer = makeObject(s("MSShapeGroup"), {{s("name"), s("Box")}, {s("isVisible"), true}});
    // Responses follow the properties present. name and its setter exist because name was given,
    // and copy is answered too; rotation, never set, has neither getter nor setter.
    EXPECT_TRUE(layer->respondsTo(s("name")));
    EXPECT_TRUE(layer->respondsTo(s("setIsVisible:")));
    EXPECT_TRUE(layer->respondsTo(s("copy")));
    EXPECT_FALSE(layer->respondsTo(s("rotation")));
    EXPECT_FALSE(layer->respondsTo(s("setRotation:")));

    // A setter message writes through to the property the getter reads.
    layer->send(s("setIsVisible:"), {false});
    EXPECT_FALSE(layer->valueForKey(s("isVisible")).toBool());
    // An unanswered message returns None and logs one line in the -[Class selector] form. A
    // message to an empty Value also returns None but logs nothing, so the capture ends with
    // exactly one line.
    EXPECT_TRUE(layer->send(s("rotation")).isNone());
    EXPECT_EQ(capture.count(s("-[MSShapeGroup rotation]")), 1);
    EXPECT_TRUE(send(Value(), s("anything")).isNone());
    EXPECT_EQ(capture.lines().size(), 1);

    // Collections answer the few names of the platform's collections.
    const Value list = List{Value(1), Value(2)};
    // A List answers array and count, but not layer keys such as name.
    EXPECT_TRUE(respondsTo(list, s("array")));
    EXPECT_EQ(valueForKey(list, s("count")).toInt(), 2);
    EXPECT_FALSE(respondsTo(list, s("name")));
    // Dictionary keys are integers or strings and the two never match: integer 0 finds the nested
    // dictionary, while the string "0" finds nothing.
    Dictionary overrides;
    overrides.insert(qint64(0), Dictionary{{key(s("A")), Value(s("text"))}});
    const Value dict(overrides);
    EXPECT_EQ(dict.toDictionary().value(qint64(0)).toDictionary().value(key(s("A"))).toString(), s("text"));
    EXPECT_TRUE(dict.toDictionary().value(key(s("0"))).isNone());
}

TEST(HostObjectModel, NumbersConvertAsThePlatformDoes)
{
    // Doubles truncate toward zero (12.9 to 12, -12.9 to -12). A string never parses as a number,
    // NaN becomes 0, and an integer and a double of equal value compare equal.
    EXPECT_EQ(Value(12.9).toInt(), 12);
    EXPECT_EQ(Value(-12.9).toInt(), -12);
    EXPECT_EQ(Value(true).toDouble(), 1.0);
    EXPECT_EQ(Value(s("12")).toInt(), 0);
    EXPECT_EQ(Value(std::numeric_limits<double>::quiet_NaN()).toInt(), 0);
    EXPECT_TRUE(Value(3) == Value(3.0));
}

TEST(HostObjectModel, CopyIsDeepAndKeepsChildIndexesAndSharedValues)
{
    const ObjectPtr page = makeObject(s("MSPage"), {{s("name"), s("Page 1")}});
    const ObjectPtr colour = makeColor(1, 0, 0);
    const ObjectPtr font = makeFont(s("Helvetica"), 12);
    // The same fill is listed twice and one style is given to all three children, so the copy's
    // handling of repeated references can be checked.
    const ObjectPtr fill = makeObject(s("MSStyleFill"), {{s("color"), colour}, {s("isEnabled"), true}});
    const ObjectPtr style = makeObject(s("MSStyle"), {{s("fills"), List{fill, fill}}});
    std::vector<ObjectPtr> children;
    for (int i = 0; i < 3; ++i)
        children.push_back(makeObject(s("MSShapeGroup"), {{s("name"), QString::number(i)}, {s("style"), style}, {s("font"), font}}));
    setLayers(page, children);

    // copy is sent as a message, as a script would, and its result unwrapped to an object.
    const ObjectPtr copy = page->send(s("copy")).toObject();
    ASSERT_TRUE(copy);
    const auto copied = layersOf(copy);
    ASSERT_EQ(copied.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        // Each child is a new object with its original's name, parented to the copy.
        EXPECT_NE(copied[i], children[i]);
        EXPECT_EQ(copied[i]->valueForKey(s("name")).toString(), QString::number(i));
        EXPECT_EQ(copied[i]->parent(), copy);
        EXPECT_EQ(copied[i]->valueForKey(s("font")).toObject(), font); // immutable values are shared
    }
    // One style object shared by the originals is one (new) style object in the copy.
    const ObjectPtr copiedStyle = copied[0]->valueForKey(s("style")).toObject();
    // References repeated in the original stay repeated in the copy: the style used by all three
    // children becomes one new style, and the fill listed twice becomes one new fill listed twice.
    EXPECT_NE(copiedStyle, style);
    EXPECT_EQ(copied[2]->valueForKey(s("style")).toObject(), copiedStyle);
    const List &fills = copiedStyle->valueForKey(s("fills")).toList();
    ASSERT_EQ(fills.size(), 2u);
    EXPECT_EQ(fills[0].toObject(), fills[1].toObject());

    // Changing the copy leaves the original alone.
    fills[0].toObject()->send(s("setIsEnabled:"), {false});
    // Disabling the copied fill and renaming a copied child must leave the original fill and child
    // unchanged.
    EXPECT_TRUE(fill->valueForKey(s("isEnabled")).toBool());
    copied[0]->send(s("setName:"), {s("changed")});
    EXPECT_EQ(children[0]->valueForKey(s("name")).toString(), s("0"));
}

// A copy shares the original's properties until one side writes: every change, on either side
// and on copies of copies, must stay with the object it was made on, and the order of the names
// must stay the order in which they were first set.
TEST(HostObjectModel, CopiesAndOriginalsChangeIndependently)
{
    // Renders the properties in stored order as name=value, so one string checks both values and
    // order. A layers list reads as integer 0, hence layers=0.
    const auto names = [](const ObjectPtr &o) {
        QStringList list;
        for (const QString &name : o->propertyNames())
            list << name + QLatin1Char('=') + QString::number(o->valueForKey(name).toInt());
        return list.join(QLatin1Char(' '));
    };
    ObjectPtr original = makeObject(s("MSLayerGroup"), {{s("a"), 1}, {s("b"), 2}, {s("c"), 3}});
    setLayers(original, {makeObject(s("MSShapeGroup"), {{s("x"), 1}})});
    const ObjectPtr copy = original->copy();
    // layers comes last because setLayers ran after the three properties were set.
    ASSERT_EQ(names(copy), s("a=1 b=2 c=3 layers=0"));

    copy->setValue(s("b"), 20);        // replaces a shared entry
    copy->setValue(s("d"), 4);         // adds one
    original->setValue(s("a"), 10);    // the original writes too
    original->setValue(s("e"), 5);
    // Each side sees only its own writes. A replaced entry keeps its position and new names go to
    // the end.
    EXPECT_EQ(names(original), s("a=10 b=2 c=3 layers=0 e=5"));
    EXPECT_EQ(names(copy), s("a=1 b=20 c=3 layers=0 d=4"));

    const ObjectPtr second = copy->copy(); // a copy of a copy takes what the copy changed
    EXPECT_EQ(names(second), s("a=1 b=20 c=3 layers=0 d=4"));
    // Removals and writes on the second copy and on the first copy must not leak between them or
    // back to the original.
    second->removeValue(s("a"));
    second->removeValue(s("d"));
    second->setValue(s("b"), 200);
    copy->removeValue(s("c"));
    // Removed names drop out of the order while the rest keep their places; c, removed only from
    // the first copy, stays in the second.
    EXPECT_EQ(names(second), s("b=200 c=3 layers=0"));
    EXPECT_EQ(names(copy), s("a=1 b=20 layers=0 d=4"));
    EXPECT_EQ(names(original), s("a=10 b=2 c=3 layers=0 e=5"));

    // Children are copies of their own, and changing one leaves the others alone.
    const ObjectPtr child = layersOf(original).front();
    const ObjectPtr copiedChild = layersOf(copy).front();
    const ObjectPtr secondChild = layersOf(second).front();
    // Each copy has its own child, parented to that copy. A write to the first copy's child
    // reaches neither the original's child nor the second copy's.
    EXPECT_NE(copiedChild, child);
    EXPECT_NE(secondChild, copiedChild);
    EXPECT_EQ(secondChild->parent(), second);
    copiedChild->setValue(s("x"), 2);
    EXPECT_EQ(child->valueForKey(s("x")).toInt(), 1);
    EXPECT_EQ(secondChild->valueForKey(s("x")).toInt(), 1);

    // Once the original is gone, its copies still have everything and keep changing apart.
    const std::weak_ptr<Object> gone = original;
    // Dropping the last reference must free the original, while the copies keep every property
    // they shared with it.
    original.reset();
    ASSERT_TRUE(gone.expired());
    copy->setValue(s("a"), 100);
    EXPECT_EQ(names(copy), s("a=100 b=20 layers=0 d=4"));
    EXPECT_EQ(names(second), s("b=200 c=3 layers=0"));
}

// Equal small objects share their properties after a load; each must still read as it was made
// (a number 1 is not a flag YES, 0 is not -0) and keep its own changes.
TEST(HostObjectModel, SharingEqualTablesChangesNothingVisible)
{
    // Every blur has the same center and dashes. radius differs in kind and sign: doubles of 10,
    // an integer 10, a YES, a 0.0 and a -0.0.
    const auto blur = [](Value radius) {
        return makeObject(s("MSStyleBlur"), {{s("radius"), radius}, {s("center"), Point{0.5, 0.5}}, {s("dashes"), List{1.0, 2.0}}});
    };
    const std::vector<ObjectPtr> blurs{blur(10.0), blur(10.0), blur(qint64(10)), blur(true), blur(0.0), blur(-0.0), blur(10.0)};
    const ObjectPtr style = makeObject(s("MSStyle"), {{s("blurs"), List(blurs.begin(), blurs.end())}});
    const ObjectPtr root = makeObject(s("MSPage"));
    setLayers(root, {makeObject(s("MSLayerGroup"), {{s("style"), style}})});

    // Sharing may merge equal tables; the checks that follow must see no difference from before.
    TableSharing().share(root);

    // The kind each radius was made with. Sharing must not turn the integer 10 into a double or
    // the flag into a number.
    const std::vector<Value::Kind> kinds{Value::Kind::Double, Value::Kind::Double, Value::Kind::Int, Value::Kind::Bool,
                                         Value::Kind::Double, Value::Kind::Double, Value::Kind::Double};
    for (size_t i = 0; i < blurs.size(); ++i) {
        EXPECT_EQ(blurs[i]->valueForKey(s("radius")).kind(), kinds[i]) << i;
        EXPECT_EQ(blurs[i]->valueForKey(s("dashes")).toList().size(), 2u);
    }
    // 0.0 and -0.0 compare equal as doubles, so the sign bit is read to show each kept its own
    // zero.
    EXPECT_FALSE(std::signbit(blurs[4]->valueForKey(s("radius")).toDouble()));
    EXPECT_TRUE(std::signbit(blurs[5]->valueForKey(s("radius")).toDouble()));

    // Blurs 0, 1 and 6 were made alike. A write to one must stay with it: blur 1's new radius and
    // blur 6's new key reach neither blur 0 nor each other.
    blurs[1]->setValue(s("radius"), 4.0);
    blurs[6]->setValue(s("isEnabled"), true);
    EXPECT_EQ(blurs[0]->valueForKey(s("radius")).toDouble(), 10.0);
    EXPECT_EQ(blurs[1]->valueForKey(s("radius")).toDouble(), 4.0);
    EXPECT_EQ(blurs[6]->valueForKey(s("radius")).toDouble(), 10.0);
    EXPECT_FALSE(blurs[0]->hasProperty(s("isEnabled")));
    EXPECT_TRUE(blurs[6]->valueForKey(s("isEnabled")).toBool());
}

TEST(HostObjectModel, AddLayersAppendsAndAdopts)
{
    const ObjectPtr page = makeObject(s("MSPage"));
    setLayers(page, {makeObject(s("MSLayerGroup"))});
    const ObjectPtr master = makeObject(s("MSSymbolMaster"));
    // addLayers: takes one argument, a list of layers, so the argument list wraps a list.
    page->send(s("addLayers:"), List{Value(List{master})});
    const auto layers = layersOf(page);
    // The master goes after the existing group and is adopted, its parent becoming the page.
    ASSERT_EQ(layers.size(), 2u);
    EXPECT_EQ(layers[1], master);
    EXPECT_EQ(master->parent(), page);
}

TEST(HostObjectModel, DictionaryKeyPathsDescend)
{
    // A key path descends through nested dictionaries one dotted name at a time; a missing step
    // yields None.
    const Dictionary tree{{key(s("NSFont")), Dictionary{{key(s("attributes")), Dictionary{{key(s("NSFontSizeAttribute")), Value(14.0)}}}}}};
    EXPECT_EQ(tree.valueForKeyPath(s("NSFont.attributes.NSFontSizeAttribute")).toDouble(), 14.0);
    EXPECT_TRUE(tree.valueForKeyPath(s("NSFont.missing.x")).isNone());
}

TEST(HostDocumentWindow, DocumentAnswersItsWindowUntilItCloses)
{
    const ObjectPtr data = makeObject(s("MSDocumentData"), {{s("pages"), List{makeObject(s("MSPage"), {{s("name"), s("Page 1")}})}}});
    const ObjectPtr document = makeObject(s("MSDocument"), {{s("documentData"), data}});
    // Creating the window ties it to the document, and both documentWindow and window then answer
    // it as a value that widgetOf unwraps.
    auto *window = new DocumentWindow(document, s("Example"));
    EXPECT_EQ(widgetOf(document->send(s("documentWindow"))), window);
    EXPECT_EQ(widgetOf(document->send(s("window"))), window);
    // widgetOf gives null for an empty value and for an object of class NSWindow that has no
    // widget behind it.
    EXPECT_EQ(widgetOf(Value()), nullptr);
    EXPECT_EQ(widgetOf(makeObject(s("NSWindow"))), nullptr);
    // After the window is deleted, the document no longer answers it.
    delete window;
    EXPECT_EQ(widgetOf(document->send(s("window"))), nullptr);
}
