#pragma once
// One fill of a host style (or the fill part of a border) for "Data.json". It can switch its host
// entry off and back on around a rendering.
#include <QString>

#include <memory>

#include "export/ZKCompare/ZKCompare.h"
#include "export/ZKCompare/ZKRecordSupport.h"
#include "export/ZKInfoObjects/ZKInfoColor/ZKInfoColor.h"
#include "export/ZKInfoObjects/ZKInfoGradient/ZKInfoGradient.h"
#include "host/Object.h"

namespace zk {

class ZKInfoFill : public ZKInfoObject {
public:
    // A host fill, or a host border read as a fill. No entry gives no record.
    static std::shared_ptr<ZKInfoFill> initWithFill(const host::Value &fill);

    // Switches the host entry off / back to the state it had when the record was made.
    void reset();
    void restore();

    // An enabled image or noise fill (types 4 and 5) needs the rendered image.
    bool isSimpleObject() const override;
    QString hashForComparison() const override;
    QJsonObject dictionary() const override;

    host::ObjectPtr fill() const { return m_fill.lock(); }
    bool isEnabled() const { return m_isEnabled; }
    const std::shared_ptr<ZKInfoColor> &color() const { return m_color; }
    const std::shared_ptr<ZKInfoGradient> &gradient() const { return m_gradient; }
    qint64 patternFillType() const { return m_patternFillType; }
    qint64 blendMode() const { return m_blendMode; }
    double opacityGradient() const { return m_opacityGradient; }
    quint64 imageDataHash() const { return m_imageDataHash; }
    void setImageDataHash(quint64 hash) { m_imageDataHash = hash; }
    QString ID() const { return m_ID.text(); }
    void setID(const QString &id) { m_ID = id; }

private:
    // Records are made by the factories above only, each in one allocation with its shared count
    // (a document has several for every layer).
    struct Made {
        explicit Made() = default;
    };

public:
    explicit ZKInfoFill(Made) {}

private:
    void getInfo(const host::Value &fill);

    std::weak_ptr<host::Object> m_fill;
    bool m_isEnabled = false;
    std::shared_ptr<ZKInfoColor> m_color;
    std::shared_ptr<ZKInfoGradient> m_gradient;
    qint64 m_patternFillType = 0;
    qint64 m_blendMode = 0;
    double m_opacityGradient = 0;
    quint64 m_imageDataHash = 0;
    ZKRecordID m_ID;
};

} // namespace zk
