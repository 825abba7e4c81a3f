#pragma once
// The fade between two views of the loader's windows: both opacities move to their targets
// together; finished runs when the fade has ended (not when it is stopped early). Returns the
// running animation, which deletes itself when it stops.
#include <QAbstractAnimation>

#include <functional>
#include <utility>

class QGraphicsOpacityEffect;

namespace HBCrossFade {

QAbstractAnimation *start(QObject *owner, std::pair<QGraphicsOpacityEffect *, qreal> first,
                          std::pair<QGraphicsOpacityEffect *, qreal> second, int milliseconds,
                          std::function<void()> finished);

} // namespace HBCrossFade
