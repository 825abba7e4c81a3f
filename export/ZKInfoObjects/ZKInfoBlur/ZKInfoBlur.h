#pragma once
// A style's blur for "Data.json". The record keeps no reference to the host blur.
#include <memory>

#include "export/ZKCompare/ZKCompare.h"
#include "export/ZKCompare/ZKRecordSupport.h"
#include "host/Object.h"

namespace zk {

class ZKInfoBlur : public ZKInfoObject {
public:
    // Always gives a record; no blur gives a record of zeros with a fresh ID.
    static std::shared_ptr<ZKInfoBlur> initWithBlur(const host::Value &blur);

    // A disabled blur, or one of radius 0, changes nothing in the picture.
    bool isSimpleObject() const override { return !m_isEnabled || m_radius == 0.0; }
    // Motion angle, radius, type, centre and whether the values are the defaults; not the enabled
    // state and not the ID.
    QString hashForComparison() const override;
    QJsonObject dictionary() const override;

    QString ID() const { return m_ID.text(); }
    void setID(const QString &id) { m_ID = id; }
    bool isEnabled() const { return m_isEnabled; }
    bool hasDefaultValues() const { return m_hasDefaultValues; }
    qint64 type() const { return m_type; }
    double radius() const { return m_radius; }
    double motionAngle() const { return m_motionAngle; }
    host::Point center() const { return m_center; }

private:
    // Records are made by the factories above only, each in one allocation with its shared count
    // (a document has several for every layer).
    struct Made {
        explicit Made() = default;
    };

public:
    explicit ZKInfoBlur(Made) {}

private:

    ZKRecordID m_ID;
    bool m_isEnabled = false;
    bool m_hasDefaultValues = false;
    qint64 m_type = 0;
    double m_radius = 0;
    double m_motionAngle = 0;
    host::Point m_center;
};

} // namespace zk
