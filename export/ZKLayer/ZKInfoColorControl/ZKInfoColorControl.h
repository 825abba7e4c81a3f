#pragma once
// The colour controls (hue, saturation, brightness, contrast) of a bitmap layer's style for
// "Data.json". Nothing of it changes the rendered image, so its comparison hash is empty.
#include <memory>

#include "export/ZKCompare/ZKCompare.h"
#include "host/Object.h"

namespace zk {

class ZKInfoColorControl : public ZKInfoObject {
public:
    // Always gives a record; no colour controls give the default values.
    static std::shared_ptr<ZKInfoColorControl> initWithColorControl(const host::ObjectPtr &colorControl);

    // Reads the values (each with its default when the host does not answer it).
    void getInfo();
    // hue 0, saturation 1, brightness 0, contrast 1.
    void getDefaultInfo();
    // Marks the record as holding the default values when it does.
    void isDefault();

    bool isSimpleObject() const override { return true; }
    QString hashForComparison() const override { return QString(QLatin1String("")); }
    QJsonObject dictionary() const override;

    host::ObjectPtr colorControl() const { return m_colorControl.lock(); }
    void setColorControl(const host::ObjectPtr &colorControl) { m_colorControl = colorControl; }
    double hue() const { return m_hue; }
    double saturation() const { return m_saturation; }
    double brigthness() const { return m_brigthness; }
    double contrast() const { return m_contrast; }
    bool isDefaultValues() const { return m_isDefaultValues; }
    bool isEnabled() const { return m_isEnabled; }

private:
    // Records are made by the factories above only, each in one allocation with its shared count
    // (a document has several for every layer).
    struct Made {
        explicit Made() = default;
    };

public:
    explicit ZKInfoColorControl(Made) {}

private:

    std::weak_ptr<host::Object> m_colorControl;
    double m_hue = 0;
    double m_saturation = 0;
    double m_brigthness = 0;
    double m_contrast = 0;
    bool m_isDefaultValues = false;
    bool m_isEnabled = false;
};

} // namespace zk
