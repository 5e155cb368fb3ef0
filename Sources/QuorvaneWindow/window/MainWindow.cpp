#include "QuorvaneWindow/window/MainWindow.hpp"

#include <QCoreApplication>
#include <QEvent>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>

#include <utility>

#include "QuorvaneWindow/desktop/NotificationBus.hpp"
#include "QuorvaneWindow/shell/DesktopCommands.hpp"
#include "QuorvaneWindow/window/FirstPaintReport.hpp"
#include "QuorvaneWindow/workspace/SignInModel.hpp"

namespace quorvane {

MainWindow::MainWindow(desktop::NotificationBus* bus, QWidget* parent)
    : QMainWindow(parent), bus_(bus) {
    setObjectName(QStringLiteral("quorvane.mainWindow"));
    setWindowTitle(QString::fromLatin1(windowTitleText));
}

MainWindow::MainWindow(Inputs inputs, QWidget* parent) : MainWindow(inputs.bus, parent) {
    install(std::move(inputs));
}

WindowRoot& MainWindow::install(Inputs inputs) {
    if (root_ != nullptr) {
        return *root_;
    }
    auto makeContent = [content = std::move(inputs.content)](QWidget* parent) -> QWidget* {
        return new shell::ContentView(content, parent);
    };
    root_ = new WindowRoot(std::move(inputs.gate.model), inputs.gate.route, std::move(makeContent),
                           inputs.bus, this);
    setCentralWidget(root_);
    // The menu bar comes after the content: making it asks the session bus whether a
    // global menu shows it, and the launch connects to that bus on another thread while
    // the content is built (or, with no bus named, only after the first frame).
    QMenuBar* bar = nullptr;
    if (inputs.globalMenuLater) {
        const bool before = QCoreApplication::testAttribute(Qt::AA_DontUseNativeMenuBar);
        QCoreApplication::setAttribute(Qt::AA_DontUseNativeMenuBar, true);
        bar = menuBar();
        QCoreApplication::setAttribute(Qt::AA_DontUseNativeMenuBar, before);
    } else {
        bar = menuBar();
    }
    DesktopCommands::installApplicationMenu(bar);
    goMenu_ = DesktopCommands::installGoMenu(bar, bus_);
    return *root_;
}

bool MainWindow::offerGlobalMenu() {
    if (menuBar()->isNativeMenuBar()) {
        return true;
    }
    // The toolkit decides when a bar is made whether the global menu takes it; one that
    // stays in the window changes nothing here.
    auto* bar = new QMenuBar;
    if (!bar->isNativeMenuBar()) {
        delete bar;
        return false;
    }
    DesktopCommands::installApplicationMenu(bar);
    goMenu_ = DesktopCommands::installGoMenu(bar, bus_);
    setMenuBar(bar);
    return true;
}

MainWindow::~MainWindow() = default;

shell::ContentView* MainWindow::content() const {
    return root_ != nullptr ? qobject_cast<shell::ContentView*>(root_->content()) : nullptr;
}

bool MainWindow::event(QEvent* event) {
    if (event->type() == QEvent::UpdateRequest) {
        // Content made in the last turn of the loop has asked for its layout, and the
        // layouts that place it run as posted events, some after this frame: the frame
        // would show the new content at its first, unplaced size (a row that builds for
        // the width it gets builds again once placed) and the next frame the finished
        // one. So what waits to be laid out is laid out first, and the frame that follows
        // is the finished one. A row built for its width asks again as it is placed,
        // hence a few rounds; they end as soon as nothing is left to lay out.
        for (int round = 0; round < settlingRounds; ++round) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        }
    }
    return QMainWindow::event(event);
}

void MainWindow::paintEvent(QPaintEvent* event) {
    QMainWindow::paintEvent(event);
    if (painted_) {
        return;
    }
    painted_ = true;
    // The content paints after the window and the backing store reaches the display
    // after both; the next turn of the loop comes after all of it.
    QTimer::singleShot(0, this, [this] {
        first_paint::report();
        paintReached_ = true;
        Q_EMIT firstPainted();
    });
}

}  // namespace quorvane
