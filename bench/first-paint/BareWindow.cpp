// The floor of the first-paint benchmark: a bare Qt Widgets program that shows one empty
// QMainWindow and reports its first paint, as the harness's protocol says
// (QuorvaneApp/window/FirstPaintReport.hpp). Nothing else is loaded, so what the window costs above this is
// what the application adds. It opens at the main window's first size: a larger window
// costs more to fill and to hand to the display whatever it shows, and that is not the
// application's doing.

#include <QApplication>
#include <QMainWindow>
#include <QPaintEvent>
#include <QTimer>

#include "QuorvaneWindow/window/FirstPaintReport.hpp"

namespace {

class BareWindow : public QMainWindow {
  protected:
    void paintEvent(QPaintEvent* event) override {
        QMainWindow::paintEvent(event);
        // The backing store is flushed to the display after the paint returns; reporting
        // from the next turn of the loop counts that flush too.
        QTimer::singleShot(0, [] { quorvane::first_paint::report(); });
    }
};

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    BareWindow window;
    window.resize(1200, 800);
    window.show();
    return QApplication::exec();
}
