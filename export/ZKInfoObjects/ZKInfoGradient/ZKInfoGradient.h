#pragma once
// A fill's gradient for "Data.json". The stops are kept and read again when the dictionary is made.
#include <memory>

#include "export/ZKCompare/ZKCompare.h"
#include "host/Object.h"

namespace zk {

class ZKInfoGradient : public ZKInfoObject {
public:
    // No gradient gives no record.
    static std::shared_ptr<ZKInfoGradient> initWithGradient(const host::Value &gradient);

    bool isSimpleObject() const override { return true; }
    // The digest of the dictionary's text form.
    QString hashForComparison() const override;
    QJsonObject dictionary() const override;

    host::ObjectPtr gradient() const { return m_gradient.lock(); }
    qint64 type() const { return m_type; }
    host::Point from() const { return m_from; }
    host::Point to() const { return m_to; }
    const host::List &stops() const { return m_stops; }
    double elipseLength() const { return m_elipseLength; }
    bool shouldSmoothenOpacity() const { return m_shouldSmoothenOpacity; }

private:
    // Records are made by the factories above only, each in one allocation with its shared count
    // (a document has several for every layer).
    struct Made {
        explicit Made() = default;
    };

public:
    explicit ZKInfoGradient(Made) {}

private:
    void getInfo(const host::Value &gradient);

    std::weak_ptr<host::Object> m_gradient;
    qint64 m_type = 0;
    host::Point m_from;
    host::Point m_to;
    host::List m_stops;
    double m_elipseLength = 0;
    bool m_shouldSmoothenOpacity = false;
};

} // namespace zk
