#include <gtest/gtest.h>

#include <cmath>

#include "export/AppKitHelpers/NSColorHex.h"

#include "sources/PublicHelpers/HBButton.h"
#include "sources/PublicHelpers/HBHex.h"
#include "sources/PublicHelpers/TitleColorr.h"

namespace {

struct HexCase {
    const char *text;
    int red, green, blue;
};

TEST(HBHex, ReadsHexTexts)
{
    const HexCase cases[] = {
        {"0F2948", 0x0F, 0x29, 0x48},
        {"#0F2948", 0x0F, 0x29, 0x48},   // the number sign is optional
        {"FFF", 0x00, 0x0F, 0xFF},       // a number, not a short form
        {"80FF0102", 0xFF, 0x01, 0x02},  // eight digits: the first two are not alpha
        {"  0x00ff00", 0x00, 0xFF, 0x00}, // white space and a 0x prefix are skipped
        {"12zz34", 0x00, 0x00, 0x12},    // reading stops at the first non-hex character
        {"", 0, 0, 0},                   // no digit reads as black
        {"#", 0, 0, 0},
        {"GHIJ", 0, 0, 0},
        {"123456789ABCDEF", 0xFF, 0xFF, 0xFF}, // more than 32 bits reads as all bits set
    };
    for (const HexCase &c : cases) {
        SCOPED_TRACE(c.text);
        const QColor color = HBHex::colorFromHexadecimalValueAndAlphaValue(QString::fromLatin1(c.text), 0.25);
        ASSERT_TRUE(color.isValid());
        EXPECT_EQ(color.red(), c.red);
        EXPECT_EQ(color.green(), c.green);
        EXPECT_EQ(color.blue(), c.blue);
        EXPECT_NEAR(color.alphaF(), 0.25, 1e-3);
    }
    EXPECT_FLOAT_EQ(HBHex::colorFromHexadecimalValue(QStringLiteral("0F2948")).alphaF(), 1.0f);
    EXPECT_FALSE(HBHex::colorFromHexadecimalValue(QString()).isValid());
}

TEST(HBHex, WritesEveryComponentBackUnchanged)
{
    for (int k = 0; k < 256; ++k) {
        const QString digits = QStringLiteral("%1").arg(k, 2, 16, QLatin1Char('0')).toUpper();
        const QString text = digits + QStringLiteral("00") + digits;
        EXPECT_EQ(HBHex::hexadecimalValue(HBHex::colorFromHexadecimalValue(text)), QLatin1Char('#') + text);
    }
    EXPECT_EQ(HBHex::hexadecimalValue(QColor::fromHsvF(0.0f, 1.0f, 1.0f, 0.2f)), QStringLiteral("#FF0000"));
    EXPECT_TRUE(HBHex::hexadecimalValue(QColor()).isNull());
}

// The export's writer and the loader's copy give the same digits for the same components, whether
// the loader has them as numbers or as a QColor made from them (which keeps 16 bits a channel).
TEST(HBHex, WritesTheDigitsOfTheExportsWriter)
{
    struct Case {
        double red, green, blue;
        const char *hex;
        bool asColor; // components a QColor can be made from
    };
    const Case cases[] = {
        {1.0, 0.5, 0.0, "#FF7F00", true},                 // 0.5 is 127.99..., so 7F
        {0.0, 0.0, 0.0, "#000000", true},
        {1.0, 1.0, 1.0, "#FFFFFF", true},
        {15 / 255.0, 41 / 255.0, 72 / 255.0, "#0F2948", true}, // k / 255 comes back as k
        {0.999, 0.001, 0.25, "#FF003F", true},         // truncated, not rounded
        {127.5 / 255.0, 128 / 255.0, 254.9 / 255.0, "#7F80FF", true},
        {1.7, -0.2, std::nan(""), "#FF0000", false},        // clamped, never malformed
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.hex);
        EXPECT_EQ(zk::hexadecimalValue({c.red, c.green, c.blue, 1}), QString::fromLatin1(c.hex));
        EXPECT_EQ(HBHex::hexadecimalValue(c.red, c.green, c.blue), QString::fromLatin1(c.hex));
        if (c.asColor) {
            const QColor color = QColor::fromRgbF(static_cast<float>(c.red), static_cast<float>(c.green), static_cast<float>(c.blue));
            EXPECT_EQ(HBHex::hexadecimalValue(color), QString::fromLatin1(c.hex));
        }
    }
}

TEST(TitleColorr, SetsTitleColoursAndHidesTheShadowOnlyWhenAsked)
{
    HBButton plain;
    TitleColorr::setupWithNormalTextColor(plain, QStringLiteral("0F2948"), true);
    EXPECT_EQ(plain.titleColor(), QColor(0x0F, 0x29, 0x48));
    EXPECT_EQ(plain.alternateTitleColor(), QColor(Qt::white));
    EXPECT_EQ(plain.titleShadowColor().alpha(), 0);

    HBButton shadowed;
    const QColor shadow(0, 0, 0, 128);
    shadowed.setTitleShadowColor(shadow);
    TitleColorr::setupWithNormalTextColorAndAlternateTextColor(shadowed, QStringLiteral("112233"),
                                                               QStringLiteral("#445566"), false);
    EXPECT_EQ(shadowed.titleColor(), QColor(0x11, 0x22, 0x33));
    EXPECT_EQ(shadowed.alternateTitleColor(), QColor(0x44, 0x55, 0x66));
    EXPECT_EQ(shadowed.titleShadowColor(), shadow);
}

} // namespace
