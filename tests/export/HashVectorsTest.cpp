// Comparison hashes against digests worked out outside the code. Each hash text below is written
// out by hand from the record's parts, in their order, joined by the unit separator (shown as ␟,
// the character 0x1F), and was digested with `md5sum`; a record that digests its JSON object was
// digested from that object's text typed out with its keys in order. A fault in how the parts are
// printed, joined or digested changes these values, where a test that builds its expected value
// with the code's own helpers would follow the fault.
#include <gtest/gtest.h>

#include "LayerTestSupport.h"
#include "export/ZKInfoObjects/ZKInfoBezierPath/ZKInfoBezierPath.h"
#include "export/ZKInfoObjects/ZKInfoBlur/ZKInfoBlur.h"
#include "export/ZKInfoObjects/ZKInfoColor/ZKInfoColor.h"
#include "export/ZKInfoObjects/ZKInfoFill/ZKInfoFill.h"
#include "export/ZKInfoObjects/ZKInfoFrame/ZKInfoFrame.h"
#include "export/ZKInfoObjects/ZKInfoStyle/ZKInfoStyle.h"
#include "export/ZKInfoObjects/ZKInfoTextStyle/ZKInfoTextStyle.h"
#include "export/ZKLayer/ZKTextLayer/ZKTextLayer.h"

using namespace zk;
using namespace zk::test;

TEST(HashVectors, ATextLayerAndEveryRecordItsHashIsMadeOf)
{
    ZKGlobalDocumentData global;
    Export run(global);
    // An 80 x 20 text "Hello" in black Helvetica 14, with one red fill and the default blur; its
    // styled text is left out, so that its text style holds no RTF.
    host::ObjectPtr text = makeText(s("Label"), s("Hello"), {0, 0, 80, 20});
    text->setValue(s("attributedStringValue"), host::Value());
    run.run(makePage(s("Page"), {text}));
    const auto label = std::dynamic_pointer_cast<ZKTextLayer>(recordNamed(run.data(), s("Label")));
    ASSERT_TRUE(label && label->style() && label->frame() && label->zkBezierPath() && label->textStyle());
    ASSERT_EQ(label->style()->fills().size(), 1u);

    struct Vector {
        const char *record;
        QString hash;
        const char *expected;
    };
    const Vector vectors[] = {
        // The archive <svg xmlns="http://www.w3.org/2000/svg"><path fill-rule="nonzero"
        // d="M0 0L80 0L80 20L0 20Z"/></svg> in Base64, lines of 64 characters joined by CR LF.
        {"outline", label->zkBezierPath()->hashForComparison(), "1EC1813E7DD17A09F58A019E0F252022"},
        // 80␟20
        {"frame", label->frame()->hashForComparison(), "9452E2CB9C352BF7A6933B962F39F93B"},
        // 1␟FF0000 (alpha, hex)
        {"colour", label->style()->fills().front()->color()->hashForComparison(), "2E548EC80210DFFAE38BE08DB8E9D0F5"},
        // 1␟0␟(null)␟2E548EC80210DFFAE38BE08DB8E9D0F5␟0␟0␟1 (enabled, pattern fill type, no
        // gradient, colour, image hash, blend mode, opacity)
        {"fill", label->style()->fills().front()->hashForComparison(), "D2FCCC8B83EAF6F1DD85E9C60855008E"},
        // 0␟0␟0␟0.5␟0.5␟1 (motion angle, radius, type, centre x and y, default values)
        {"blur", label->style()->blur()->hashForComparison(), "C0E52C2BE45956D93AFBF0CFF9363B68"},
        // 0␟0␟0␟(null)␟(null)␟C0E52C2BE45956D93AFBF0CFF9363B68␟0␟D2FCCC8B83EAF6F1DD85E9C60855008E
        // (radius, blend mode, background colour on, text style, background colour, blur, blur
        // on, the fill)
        {"style", label->style()->hashForComparison(), "9E4708B65843A89AD014B4DD6C832E73"},
        // MSTextLayer␟0␟0␟1EC1813E7DD17A09F58A019E0F252022␟␟9452E2CB9C352BF7A6933B962F39F93B␟
        // 9E4708B65843A89AD014B4DD6C832E73 (type, the two mask flags, outline, transform (empty),
        // frame, style)
        {"layer's own parts", label->ZKLayer::hashForComparison(), "3AB7AEEBA3B2F026D41D731AAEF0454D"},
        // {"aligment":0,"attributedStringData":null,"charseterSpacing":0,"color":{"alpha":1,
        // "blue":0,"green":0,"hex":"000000","red":0},"fontName":"Helvetica","fontSize":14,
        // "lineSpacing":0,"rangeAttributes":null,"strikeThrough":0,"textBehaviour":0,
        // "textTransformAttribute":0,"underLine":0,"value":"Hello","verticalAligment":0}
        {"text style", label->textStyle()->hashForComparison(), "A570EB3A080DB6F04B99867845ABF34C"},
        // 3AB7AEEBA3B2F026D41D731AAEF0454D␟A570EB3A080DB6F04B99867845ABF34C
        {"text layer", label->hashForComparison(), "119C82E41B2FD380A4D17BD23B362960"},
    };
    for (const Vector &v : vectors)
        EXPECT_EQ(v.hash, s(v.expected)) << v.record;
}

TEST(HashVectors, ASharedTextStyle)
{
    host::Dictionary paragraph{{s("alignment"), qint64(1)}, {s("maximumLineHeight"), 20.0}, {s("minimumLineHeight"), 20.0}};
    host::Dictionary tree{{s("NSColor"), host::Dictionary{{s("color"), s("NSCalibratedRGBColorSpace(1,0.5,0,1)")}}},
                          {s("NSFont"), host::Dictionary{{s("attributes"), host::Dictionary{{s("NSFontNameAttribute"), s("Georgia")},
                                                                                            {s("NSFontSizeAttribute"), 14.0}}}}},
                          {s("NSParagraphStyle"), host::Dictionary{{s("style"), paragraph}}}};
    host::Dictionary attributes{{s("NSKern"), 1.5}, {s("NSUnderline"), 1.0}, {s("MSTextStyleVerticalAlignment"), qint64(2)}};
    const auto style = ZKInfoTextStyle::initWithStyle(
        host::makeObject(s("MSTextStyle"), {{s("treeAsDictionary"), tree}, {s("attributes"), attributes}}));
    ASSERT_TRUE(style);
    // {"aligment":1,"attributedStringData":null,"charseterSpacing":1.5,"color":{"alpha":1,"blue":0,
    // "green":0.5,"hex":"#FF7F00","red":1},"fontName":"Georgia","fontSize":14,"lineSpacing":20,
    // "rangeAttributes":null,"strikeThrough":0,"textBehaviour":0,"textTransformAttribute":0,
    // "underLine":1,"value":"","verticalAligment":2}
    EXPECT_EQ(style->hashForComparison(), s("23F1F8A0480AFEC54DCFC9C569F9FEF3"));
}
