#pragma once
// The record of a host layer group; everything is the base record's.
#include "export/ZKLayer/ZKLayer.h"

namespace zk {

class ZKGroupLayer : public ZKLayer {
};

} // namespace zk
