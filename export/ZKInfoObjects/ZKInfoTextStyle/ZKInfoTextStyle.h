#pragma once
// What the package says about text: the text, its font, size, alignments, spacing, colour,
// decoration and case transform, the whole styled text as RTF, and the runs whose attributes
// differ from the rest. Made from a host text layer or from a shared text style.
#include <QJsonArray>
#include <QString>

#include <memory>
#include <optional>

#include "export/ZKCompare/ZKCompare.h"
#include "export/ZKInfoObjects/ZKInfoColor/ZKInfoColor.h"
#include "host/Object.h"

namespace zk {

class ZKInfoTextStyle : public ZKInfoObject {
public:
    // A text layer (the source layer, not its clone). No layer gives no record.
    static std::shared_ptr<ZKInfoTextStyle> initWithText(const host::ObjectPtr &layer);
    // A shared text style (the style's "textStyle"). No style gives no record.
    static std::shared_ptr<ZKInfoTextStyle> initWithStyle(const host::Value &style);

    bool isSimpleObject() const override { return true; }
    // The digest of the dictionary's text form.
    QString hashForComparison() const override;
    QJsonObject dictionary() const override;

    const std::optional<QString> &value() const { return m_value; }
    const std::shared_ptr<ZKInfoColor> &color() const { return m_color; }
    const std::optional<QString> &fontName() const { return m_fontName; }
    qint64 fontSize() const { return m_fontSize; }
    qint64 textAligment() const { return m_textAligment; }
    qint64 textVerticalAligment() const { return m_textVerticalAligment; }
    double characterSpacing() const { return m_characterSpacing; }
    double lineSpacing() const { return m_lineSpacing; }
    qint64 underLine() const { return m_underLine; }
    qint64 strikeThrough() const { return m_strikeThrough; }
    qint64 textTransformAttribute() const { return m_textTransformAttribute; }
    qint64 textBehaviour() const { return m_textBehaviour; }
    const std::optional<host::AttributedString> &attributedString() const { return m_attributedString; }
    const std::optional<QJsonArray> &rangeAttributes() const { return m_rangeAttributes; }
    host::ObjectPtr layer() const { return m_layer.lock(); }
    void setLayer(const host::ObjectPtr &layer) { m_layer = layer; }

private:
    // Records are made by the factories above only, each in one allocation with its shared count
    // (a document has several for every layer).
    struct Made {
        explicit Made() = default;
    };

public:
    explicit ZKInfoTextStyle(Made) {}

private:
    void getInfo();
    void readStyle(const host::Value &style);
    // Reads the attributes that a layer's "styleAttributes" or a shared style's "attributes" hold.
    void readAttributeTable(const host::Value &table);
    void getRangeAttributesInfoFromStringWithStyle(const host::Value &styleAttributes);

    std::optional<QString> m_value;
    std::shared_ptr<ZKInfoColor> m_color;
    std::optional<QString> m_fontName;
    qint64 m_fontSize = 0;
    qint64 m_textAligment = 0;
    qint64 m_textVerticalAligment = 0;
    double m_characterSpacing = 0;
    double m_lineSpacing = 0;
    qint64 m_underLine = 0;
    qint64 m_strikeThrough = 0;
    qint64 m_textTransformAttribute = 0;
    qint64 m_textBehaviour = 0;
    std::optional<host::AttributedString> m_attributedString;
    std::optional<QJsonArray> m_rangeAttributes;
    std::weak_ptr<host::Object> m_layer;
};

} // namespace zk
