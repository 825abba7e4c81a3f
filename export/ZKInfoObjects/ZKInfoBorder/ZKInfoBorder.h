#pragma once
// One border of a host style for "Data.json"; the border's own fill is read into a fill record.
#include <QString>

#include <memory>

#include "export/ZKCompare/ZKCompare.h"
#include "export/ZKCompare/ZKRecordSupport.h"
#include "export/ZKInfoObjects/ZKInfoFill/ZKInfoFill.h"
#include "host/Object.h"

namespace zk {

class ZKInfoBorder : public ZKInfoObject {
public:
    // No entry gives no record.
    static std::shared_ptr<ZKInfoBorder> initWithBorder(const host::Value &border);

    void reset();
    void restore();

    bool isSimpleObject() const override { return true; }
    QString hashForComparison() const override;
    QJsonObject dictionary() const override;

    host::ObjectPtr border() const { return m_border.lock(); }
    bool isEnabled() const { return m_isEnabled; }
    qint64 position() const { return m_position; }
    double thickness() const { return m_thickness; }
    const std::shared_ptr<ZKInfoFill> &fill() const { return m_fill; }
    QString ID() const { return m_ID.text(); }

private:
    // Records are made by the factories above only, each in one allocation with its shared count
    // (a document has several for every layer).
    struct Made {
        explicit Made() = default;
    };

public:
    explicit ZKInfoBorder(Made) {}

private:
    void getInfo(const host::Value &border);

    std::weak_ptr<host::Object> m_border;
    bool m_isEnabled = false;
    qint64 m_position = 0;
    double m_thickness = 0;
    std::shared_ptr<ZKInfoFill> m_fill;
    ZKRecordID m_ID;
};

} // namespace zk
