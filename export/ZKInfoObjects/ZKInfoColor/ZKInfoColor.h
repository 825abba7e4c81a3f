#pragma once
// A colour for "Data.json": its components and hex text. Made from a host colour (fills, shadows,
// gradient stops, backgrounds, text layers), from a platform colour (text runs) or from the text
// form of a shared text style's colour.
#include <QString>

#include <memory>
#include <optional>

#include "export/AppKitHelpers/NSColorHex.h"
#include "export/ZKCompare/ZKCompare.h"
#include "host/Object.h"

namespace zk {

class ZKInfoColor : public ZKInfoObject {
public:
    // Host path: hex is six upper-case digits without a number sign. No colour gives no record.
    static std::shared_ptr<ZKInfoColor> initWithColor(const host::Value &color);
    // Platform path: hex is "#RRGGBB", or nothing for a colour that has no RGB components.
    static std::shared_ptr<ZKInfoColor> initWithNSColor(const host::Value &color);
    static std::shared_ptr<ZKInfoColor> initWithNSColor(const RGBColor &color);
    // Text path: "name(r,g,b,a)"; anything but four comma-separated pieces gives no record.
    static std::shared_ptr<ZKInfoColor> initWithInfo(const std::optional<QString> &info);

    bool isSimpleObject() const override { return true; }
    // Alpha, then the hex text.
    QString hashForComparison() const override;
    QJsonObject dictionary() const override;

    host::ObjectPtr color() const { return m_color.lock(); }
    // The platform colour's components; nothing for a host colour or one without RGB components.
    std::optional<RGBColor> colorNS() const;
    // Made from the components when asked: a document has a colour record for nearly every layer.
    std::optional<QString> hex() const;
    double alpha() const { return m_alpha; }
    double red() const { return m_red; }
    double green() const { return m_green; }
    double blue() const { return m_blue; }

private:
    // Records are made by the factories above only, each in one allocation with its shared count
    // (a document has several for every layer).
    struct Made {
        explicit Made() = default;
    };

public:
    explicit ZKInfoColor(Made) {}

private:
    void getInfo(const host::Value &color);
    void getInfoNSColor(const RGBColor &color);

    // Where the components came from, which tells how the hex text is spelled.
    enum class Source : unsigned char { Host, Platform, PlatformWithoutRGB };

    std::weak_ptr<host::Object> m_color;
    Source m_source = Source::Host;
    double m_alpha = 0;
    double m_red = 0;
    double m_green = 0;
    double m_blue = 0;
};

} // namespace zk
