#pragma once
// What the layer records ask of the export run while they link: shared image names, the run's
// records named by host IDs, and bitmap twins. The run answers from its registries (the run's own
// for records, those of every run of the process for image names).
//
// A record is handed the most general interface and asks for the richer one it needs; a source
// that does not offer it answers nothing.
#include <QString>

#include <memory>
#include <optional>

namespace zk {

class ZKLayer;
class ZKBitmapLayer;
class ZKSymbolMaster;
class ZKSymbolInstance;
class ZKTextLayer;

class ZKLayerDataSoure {
public:
    virtual ~ZKLayerDataSoure() = default;
    // The image name already given to a layer with an equal comparison hash, in this run or an
    // earlier run of the process, or nothing.
    virtual std::optional<QString> zkLayerDataSourseGetImageID(const ZKLayer &layer) = 0;
};

class ZKSymbolInstanceDataSourse : public virtual ZKLayerDataSoure {
public:
    // The run's master record for the instance's host symbol ID, or nothing.
    virtual std::shared_ptr<ZKSymbolMaster> zkSymbolInstanceGetSymbolMaster(const ZKSymbolInstance &instance) = 0;
    // The run's master record filed under the host symbol ID, or nothing.
    virtual std::shared_ptr<ZKSymbolMaster> getSymbolMasterWithSketchID(const QString &symbolID) = 0;
    // The run's first record of the kind whose host object ID is the given one, or nothing.
    virtual std::shared_ptr<ZKTextLayer> getTextLayerWithSketchID(const QString &sketchID) = 0;
    // A bitmap record, else a shape-group record.
    virtual std::shared_ptr<ZKLayer> getImageLayerWithSketchID(const QString &sketchID) = 0;
    virtual std::shared_ptr<ZKSymbolInstance> getSymbolInstanceWithSketchID(const QString &sketchID) = 0;
};

class ZKBitMapLayerDataSourse : public virtual ZKLayerDataSoure {
public:
    // The image name of a bitmap with an equal host image, in this run or an earlier one, or
    // nothing.
    virtual std::optional<QString> zkBitMapLayerGetCopyImage(const ZKBitmapLayer &bitmap) = 0;
};

} // namespace zk
