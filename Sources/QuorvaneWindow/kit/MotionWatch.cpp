#include "QuorvaneWindow/kit/MotionWatch.hpp"

#include <QAbstractAnimation>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <vector>

namespace quorvane::kit::motion {

namespace {

std::vector<QPointer<QObject>>& watched() {
    static std::vector<QPointer<QObject>> objects;
    return objects;
}

bool runs(QObject* object) {
    if (const auto* timer = qobject_cast<QTimer*>(object)) {
        return timer->isActive();
    }
    if (const auto* animation = qobject_cast<QAbstractAnimation*>(object)) {
        return animation->state() == QAbstractAnimation::Running;
    }
    return false;
}

}  // namespace

void watch(QObject* timerOrAnimation) {
    auto& objects = watched();
    // The destroyed ones go first, so a window that builds cards again and again keeps a
    // list as long as what lives.
    objects.erase(std::remove(objects.begin(), objects.end(), nullptr), objects.end());
    objects.emplace_back(timerOrAnimation);
}

bool anyRunning() {
    return std::any_of(watched().begin(), watched().end(),
                       [](const QPointer<QObject>& object) { return object && runs(object); });
}

}  // namespace quorvane::kit::motion
