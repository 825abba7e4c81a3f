#include "export/ZKExportManager/ZKExportManager.h"

#include "export/ZKInfoObjects/ZKInfoStyle/ZKInfoStyle.h"
#include "export/ZKLayer/ZKLayer.h"

namespace zk {

namespace {
// Leaves only the outer shadows of a style switched on for the lifetime of the guard; everything
// goes back to its saved state whatever happens in between.
class ShadowsOnly {
public:
    explicit ShadowsOnly(ZKInfoStyle &style) : m_style(style)
    {
        m_style.resetFills();
        m_style.resetBorders();
        m_style.resetInnerShadows();
    }
    ~ShadowsOnly()
    {
        m_style.restoreInnerShadows();
        m_style.restoreFills();
        m_style.restoreBorders();
    }
    ShadowsOnly(const ShadowsOnly &) = delete;
    ShadowsOnly &operator=(const ShadowsOnly &) = delete;

private:
    ZKInfoStyle &m_style;
};
} // namespace

bool ZKExportManager::exportLayerAndShadows(ZKLayer &layer, const QString &imageName, const QString &shadowName, double scale)
{
    const bool layerWritten = _exportLayer(layer, imageName, scale);
    const bool shadowWritten = _exportShadow(layer, shadowName, scale);
    return layerWritten && shadowWritten;
}

bool ZKExportManager::exportShadow(ZKLayer &layer, const QString &imageName, double scale)
{
    return _exportShadow(layer, imageName, scale);
}

bool ZKExportManager::_exportShadow(ZKLayer &layer, const QString &imageName, double scale)
{
    const std::shared_ptr<ZKInfoStyle> style = layer.style();
    if (!style || style->shadows().empty())
        return false;
    ShadowsOnly shadowsOnly(*style);
    return render(_getSlise(layer), layer.document(), imageName, scale);
}

} // namespace zk
