#pragma once
// What an outline-path record asks of the layer that owns it: the origin of the layer's frame, so
// that the outline's hash is taken relative to where the layer stands.
#include "host/Value.h"

namespace zk {

class RequestOriginProtocol {
public:
    virtual ~RequestOriginProtocol() = default;
    virtual host::Point requestOriginOfLayer() const = 0;
};

} // namespace zk
