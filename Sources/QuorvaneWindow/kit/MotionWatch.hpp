#pragma once

class QObject;

// What on screen moves by itself: the timers and animations of the window's bounded motion
// (a pulsing dot, a typing text, a paging spotlight) register here, so the window can tell
// when all of it has come to rest. Main thread only.
namespace quorvane::kit::motion {

// Watches a QTimer or a QAbstractAnimation for as long as it lives: while it runs,
// something moves.
void watch(QObject* timerOrAnimation);
// Whether any watched timer or animation runs now.
bool anyRunning();

}  // namespace quorvane::kit::motion
