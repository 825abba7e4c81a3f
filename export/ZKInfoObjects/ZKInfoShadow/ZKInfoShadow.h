#pragma once
// One outer or inner shadow of a host style for "Data.json". It can switch its host entry off and
// back on around a rendering.
#include <QString>

#include <memory>

#include "export/ZKCompare/ZKCompare.h"
#include "export/ZKCompare/ZKRecordSupport.h"
#include "export/ZKInfoObjects/ZKInfoColor/ZKInfoColor.h"
#include "host/Object.h"

namespace zk {

class ZKInfoShadow : public ZKInfoObject {
public:
    // No entry gives no record.
    static std::shared_ptr<ZKInfoShadow> initWithShadow(const host::Value &shadow);

    void reset();
    void restore();

    bool isSimpleObject() const override { return true; }
    // Colour, blur radius, spread, offsets and blend mode. The enabled state is not part of it: an
    // outer shadow is switched off for every rendering, and the style adds the enabled state of
    // each inner shadow itself.
    QString hashForComparison() const override;
    QJsonObject dictionary() const override;

    host::ObjectPtr shadow() const { return m_shadow.lock(); }
    bool isEnabled() const { return m_isEnabled; }
    const std::shared_ptr<ZKInfoColor> &color() const { return m_color; }
    double blurRadius() const { return m_blurRadius; }
    double spread() const { return m_spread; }
    double offsetX() const { return m_offsetX; }
    double offsetY() const { return m_offsetY; }
    qint64 blendMode() const { return m_blendMode; }
    QString ID() const { return m_ID.text(); }

private:
    // Records are made by the factories above only, each in one allocation with its shared count
    // (a document has several for every layer).
    struct Made {
        explicit Made() = default;
    };

public:
    explicit ZKInfoShadow(Made) {}

private:
    void getInfo(const host::Value &shadow);

    std::weak_ptr<host::Object> m_shadow;
    bool m_isEnabled = false;
    std::shared_ptr<ZKInfoColor> m_color;
    double m_blurRadius = 0;
    double m_spread = 0;
    double m_offsetX = 0;
    double m_offsetY = 0;
    qint64 m_blendMode = 0;
    ZKRecordID m_ID;
};

} // namespace zk
