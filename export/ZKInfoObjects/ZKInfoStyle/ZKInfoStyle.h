#pragma once
// The record of one host style: a layer's style, read from the layer's clone, or the style of a
// shared text style. Its dictionary is the "style" object of "Data.json"; its hash is the style's
// share of the layer's comparison hash; it tells whether the layer can be drawn from its
// description alone.
//
// Reading a layer's style sets the clone to full opacity (the package carries the opacity found),
// so rendered images never carry the layer's opacity. A shared style is never changed.
#include <memory>
#include <vector>

#include "export/ZKCompare/ZKCompare.h"
#include "export/ZKInfoObjects/ZKInfoBlur/ZKInfoBlur.h"
#include "export/ZKInfoObjects/ZKInfoBorder/ZKInfoBorder.h"
#include "export/ZKInfoObjects/ZKInfoBorderOption/ZKInfoBorderOption.h"
#include "export/ZKInfoObjects/ZKInfoColor/ZKInfoColor.h"
#include "export/ZKInfoObjects/ZKInfoFill/ZKInfoFill.h"
#include "export/ZKInfoObjects/ZKInfoShadow/ZKInfoShadow.h"
#include "host/Object.h"

namespace zk {

class ZKInfoTextStyle;

class ZKInfoStyle : public ZKInfoObject {
public:
    // The style of a layer (its clone). No layer gives no record.
    static std::shared_ptr<ZKInfoStyle> initWithLayer(const host::ObjectPtr &layer);
    // A shared style. No style gives no record.
    static std::shared_ptr<ZKInfoStyle> initWithStyle(const host::Value &style);

    bool isSimpleObject() const override;
    QString hashForComparison() const override;
    QJsonObject dictionary() const override;

    void resetShadows();
    void restoreShadows();
    void resetFills();
    void restoreFills();
    void resetBorders();
    void restoreBorders();
    void resetInnerShadows();
    void restoreInnerShadows();

    host::ObjectPtr style() const { return m_style.lock(); }
    void setStyle(const host::ObjectPtr &style) { m_style = style; }
    const host::ObjectPtr &layer() const { return m_layer; }
    // The layer when it is a styled layer; nothing otherwise.
    host::ObjectPtr styledLayer() const { return m_layerIsStyled ? m_layer : nullptr; }
    double opacity() const { return m_opacity; }
    qint64 blendMode() const { return m_blendMode; }
    double radius() const { return m_radius; }
    const std::vector<std::shared_ptr<ZKInfoFill>> &fills() const { return m_fills; }
    const std::vector<std::shared_ptr<ZKInfoShadow>> &shadows() const { return m_shadows; }
    const std::vector<std::shared_ptr<ZKInfoShadow>> &innerShadows() const { return m_innerShadows; }
    const std::vector<std::shared_ptr<ZKInfoBorder>> &borders() const { return m_borders; }
    const std::shared_ptr<ZKInfoBorderOption> &borderOption() const { return m_borderOption; }
    const std::shared_ptr<ZKInfoBlur> &blur() const { return m_blur; }
    // Declared by the style model but never set by this record (so not kept in it either).
    bool isEnabledBackgroundColor() const { return false; }
    const std::shared_ptr<ZKInfoTextStyle> &textStyle() const;
    const std::shared_ptr<ZKInfoColor> &backgroundColor() const;

private:
    // Records are made by the factories above only, each in one allocation with its shared count
    // (a document has several for every layer).
    struct Made {
        explicit Made() = default;
    };

public:
    explicit ZKInfoStyle(Made) {}

private:
    void getInfo();
    void readBlur();

    std::weak_ptr<host::Object> m_style;
    host::ObjectPtr m_layer;
    bool m_layerIsStyled = false;
    double m_opacity = 0;
    qint64 m_blendMode = 0;
    double m_radius = 0;
    std::vector<std::shared_ptr<ZKInfoFill>> m_fills;
    std::vector<std::shared_ptr<ZKInfoShadow>> m_shadows;
    std::vector<std::shared_ptr<ZKInfoShadow>> m_innerShadows;
    std::vector<std::shared_ptr<ZKInfoBorder>> m_borders;
    std::shared_ptr<ZKInfoBorderOption> m_borderOption;
    std::shared_ptr<ZKInfoBlur> m_blur;
};

} // namespace zk
