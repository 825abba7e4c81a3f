#pragma once
// The record of a host page. Its frame is the page's content bounds, read afresh on every call, so
// the page's "frame", its comparison hash and its origin all follow what the page holds.
#include "export/ZKLayer/ZKLayer.h"

namespace zk {

class ZKPageLayer : public ZKLayer {
public:
    // A frame record of the source page's "contentBounds" (zeros when the page has none).
    std::shared_ptr<ZKInfoFrame> frame() const override;
    const host::ObjectPtr &page() const { return layer(); }
};

} // namespace zk
