#pragma once
// The record of a host symbol master: a reusable layer tree, of the document's own pages or of a
// foreign (library) symbol. It is filed under its host symbol ID, by which instances and
// overrides name it.
#include "export/ZKLayer/ZKLayer.h"

namespace zk {

class ZKSymbolMaster : public ZKLayer {
public:
    void initWithLayer(const host::ObjectPtr &layer, const host::ObjectPtr &cloneLayer,
                       const std::shared_ptr<ZKLayer> &parrentObject, const host::ObjectPtr &document) override;
    // The base element with "symbolID", its "style" also holding "backgroundColor".
    QJsonObject dictionary() const override;

    const host::ObjectPtr &symbolMaster() const { return layer(); }
    bool externalSymbol() const { return m_externalSymbol; }
    void setExternalSymbol(bool external) { m_externalSymbol = external; }
    bool hasBackgroundColor() const { return m_hasBackgroundColor; }
    void setHasBackgroundColor(bool value) { m_hasBackgroundColor = value; }
    bool includeBackgroundColorInExport() const { return m_includeBackgroundColorInExport; }
    void setIncludeBackgroundColorInExport(bool value) { m_includeBackgroundColorInExport = value; }
    bool includeBackgroundColorInInstance() const { return m_includeBackgroundColorInInstance; }
    void setIncludeBackgroundColorInInstance(bool value) { m_includeBackgroundColorInInstance = value; }
    const std::optional<QString> &symbolID() const { return m_symbolID; }
    void setSymbolID(const std::optional<QString> &symbolID) { m_symbolID = symbolID; }
    host::ObjectPtr realColor() const { return m_realColor.lock(); }
    void setRealColor(const host::ObjectPtr &color) { m_realColor = color; }
    const QString &styleID() const { return m_styleID; }
    void setStyleID(const QString &styleID) { m_styleID = styleID; }

private:
    bool m_externalSymbol = false;
    bool m_hasBackgroundColor = false;
    bool m_includeBackgroundColorInExport = false;
    bool m_includeBackgroundColorInInstance = false;
    std::optional<QString> m_symbolID;
    std::weak_ptr<host::Object> m_realColor;
    QString m_styleID;
};

} // namespace zk
