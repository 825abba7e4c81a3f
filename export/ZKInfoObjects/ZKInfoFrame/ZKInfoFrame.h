#pragma once
// A layer's position and size for "Data.json". Only the size enters the comparison hash: a layer
// drawn at another place is still the same image.
#include <QString>

#include <memory>

#include "export/ZKCompare/ZKCompare.h"
#include "host/Object.h"

namespace zk {

// The host's export-request class, looked up by name.
extern const char kMSExportRequestClassType[];

class ZKInfoFrame : public ZKInfoObject {
public:
    // The layer's "frame"."rect"; all zeros when either read gives nothing.
    static std::shared_ptr<ZKInfoFrame> initWithLayer(const host::ObjectPtr &layer);
    static std::shared_ptr<ZKInfoFrame> initWithRect(const host::Rect &rect);

    // Replaces the frame by the area the host renders for the layer: the rendered area's offset from
    // the layer's absolute origin moves the frame's origin, and the rendered size replaces its size.
    void reloadWithSlice();

    bool isSimpleObject() const override { return true; }
    QString hashForComparison() const override;
    QJsonObject dictionary() const override;
    QString sFrame() const;

    double x() const { return m_x; }
    double y() const { return m_y; }
    double width() const { return m_width; }
    double height() const { return m_height; }
    host::ObjectPtr layer() const { return m_layer.lock(); }
    // The export-request class name; empty for frames made from a rectangle or when the host has
    // no such class.
    const QString &tClass() const;

private:
    // Records are made by the factories above only, each in one allocation with its shared count
    // (a document has several for every layer).
    struct Made {
        explicit Made() = default;
    };

public:
    explicit ZKInfoFrame(Made) {}

private:

    double m_x = 0;
    double m_y = 0;
    double m_width = 0;
    double m_height = 0;
    std::weak_ptr<host::Object> m_layer;
    bool m_hasRequestClass = false; // the class name is the same text for every frame
};

} // namespace zk
