#pragma once
// A layer's vector outline for "Data.json": its elements with their points, and a comparison hash
// taken relative to the layer's frame origin, so that equal outlines at different places share one
// image.
#include <QJsonArray>

#include <memory>
#include <optional>

#include "export/ZKCompare/RequestOriginProtocol.h"
#include "export/ZKCompare/ZKCompare.h"
#include "export/ZKInfoObjects/ZKInfoBezierPath/ZKPath.h"

namespace zk {

class ZKInfoBezierPath : public ZKInfoObject {
public:
    // No path (a layer without an outline) gives a record with no elements.
    static std::shared_ptr<ZKInfoBezierPath> initWithBezierPath(std::optional<ZKPath> bezierPath,
                                                                std::weak_ptr<const RequestOriginProtocol> delegate);

    bool isSimpleObject() const override { return true; }
    // The digest of the archived outline moved by minus the owner's frame origin.
    QString hashForComparison() const override;
    // {"data": [element records]}
    QJsonObject dictionary() const override;

    const std::optional<ZKPath> &bezierPath() const { return m_bezierPath; }
    // The element records of the outline.
    QJsonArray points() const { return CGPathFillPoints(); }
    std::shared_ptr<const RequestOriginProtocol> delegate() const { return m_delegate.lock(); }

private:
    // Records are made by the factories above only, each in one allocation with its shared count
    // (a document has several for every layer).
    struct Made {
        explicit Made() = default;
    };

public:
    explicit ZKInfoBezierPath(Made) {}

private:
    QJsonArray CGPathFillPoints() const;

    std::optional<ZKPath> m_bezierPath;
    std::weak_ptr<const RequestOriginProtocol> m_delegate;
};

} // namespace zk
