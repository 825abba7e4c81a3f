#pragma once
// The comparison interface of every layer and record of the export, and the record interface that
// adds the record's object for "Data.json".
//
// Two layers whose comparison hashes are equal share one rendered image, so a hash must change with
// everything that changes how the layer is drawn, and must not change with anything else.
#include <QJsonObject>
#include <QString>

#include <optional>

namespace zk {

class ZKCompare {
public:
    virtual ~ZKCompare() = default;

    // Whether the two comparison hashes are equal as text.
    virtual bool copmare(const ZKCompare &other) const { return hashForComparison() == other.hashForComparison(); }
    // YES when what the object describes can be drawn from its description alone, NO when its image
    // must be rendered.
    virtual bool isSimpleObject() const = 0;
    virtual QString hashForComparison() const = 0;
};

class ZKInfoObject : public ZKCompare {
public:
    // The object's JSON object for "Data.json", new on every call.
    virtual QJsonObject dictionary() const = 0;
    // Optional: a layer element without its "zkBezierPath" key. Objects that do not answer it give
    // nothing.
    virtual std::optional<QJsonObject> dictionaryWithoutBezierPath() const { return std::nullopt; }
};

} // namespace zk
