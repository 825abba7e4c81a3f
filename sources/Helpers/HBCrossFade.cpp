/*
 * Runs two opacity animations in parallel in one group owned by owner, and calls finished from the
 * group's finished signal.
 */
#include "sources/Helpers/HBCrossFade.h"

#include <QGraphicsOpacityEffect>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>

namespace HBCrossFade {

QAbstractAnimation *start(QObject *owner, std::pair<QGraphicsOpacityEffect *, qreal> first,
                          std::pair<QGraphicsOpacityEffect *, qreal> second, int milliseconds,
                          std::function<void()> finished)
{
    auto *group = new QParallelAnimationGroup(owner);
    // Only end values are set, so each fade starts from the effect's current opacity and can pick
    // up where a stopped fade left off.
    for (auto [effect, target] : {first, second}) {
        auto *fade = new QPropertyAnimation(effect, "opacity", group);
        fade->setDuration(milliseconds);
        fade->setEndValue(target);
        group->addAnimation(fade);
    }
    // owner is the connection's context, so finished is dropped if owner is deleted first.
    QObject::connect(group, &QAbstractAnimation::finished, owner, std::move(finished));
    group->start(QAbstractAnimation::DeleteWhenStopped);
    return group;
}

} // namespace HBCrossFade
