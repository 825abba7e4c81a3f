#pragma once
// A layer's rotation and flips for "Data.json". The layer's clone is rendered without them, so the
// transform never makes two images differ and its comparison hash is empty.
#include <memory>

#include "export/ZKCompare/ZKCompare.h"
#include "host/Object.h"

namespace zk {

class ZKInfoTransform : public ZKInfoObject {
public:
    static std::shared_ptr<ZKInfoTransform> initWithLayer(const host::ObjectPtr &layer);

    // Writes the neutral transform to the layer (each property only when the layer has it).
    void reset();
    // Writes back the values read at creation.
    void restore();

    bool isSimpleObject() const override { return true; }
    QString hashForComparison() const override { return QString(QLatin1String("")); }
    QJsonObject dictionary() const override;

    bool isFlippedVertical() const { return m_isFlippedVertical; }
    bool isFlippedHorizontal() const { return m_isFlippedHorizontal; }
    double rotation() const { return m_rotation; }
    host::ObjectPtr layer() const { return m_layer.lock(); }

private:
    // Records are made by the factories above only, each in one allocation with its shared count
    // (a document has several for every layer).
    struct Made {
        explicit Made() = default;
    };

public:
    explicit ZKInfoTransform(Made) {}

private:
    void write(bool flippedHorizontal, bool flippedVertical, double rotation);

    bool m_isFlippedVertical = false;
    bool m_isFlippedHorizontal = false;
    double m_rotation = 0;
    std::weak_ptr<host::Object> m_layer;
};

} // namespace zk
