#pragma once
// The border options shared by the borders of a style (joins, caps, dashes) for "Data.json".
// A host that lacks any of its keys gets the defaults, without a parse error.
#include <memory>
#include <optional>

#include "export/ZKCompare/ZKCompare.h"
#include "host/Object.h"

namespace zk {

class ZKInfoBorderOption : public ZKInfoObject {
public:
    // No entry gives no record.
    static std::shared_ptr<ZKInfoBorderOption> initWithBorderOption(const host::Value &borderOption);

    bool isSimpleObject() const override { return true; }
    // Join style, cap style and the dash lengths; not hasDashPattern.
    QString hashForComparison() const override;
    QJsonObject dictionary() const override;

    void getDefaultInfo();

    host::ObjectPtr borderOption() const { return m_borderOption.lock(); }
    qint64 lineJoinStyle() const { return m_lineJoinStyle; }
    qint64 lineCapStyle() const { return m_lineCapStyle; }
    bool hasDashPattern() const { return m_hasDashPattern; }
    // Nothing when the host answers the key with nothing.
    const std::optional<host::List> &dashPattern() const { return m_dashPattern; }

private:
    // Records are made by the factories above only, each in one allocation with its shared count
    // (a document has several for every layer).
    struct Made {
        explicit Made() = default;
    };

public:
    explicit ZKInfoBorderOption(Made) {}

private:
    void getInfo(const host::Value &borderOption);

    std::weak_ptr<host::Object> m_borderOption;
    qint64 m_lineJoinStyle = 0;
    qint64 m_lineCapStyle = 0;
    bool m_hasDashPattern = false;
    std::optional<host::List> m_dashPattern = host::List();
};

} // namespace zk
