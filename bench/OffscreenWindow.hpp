#pragma once

// What the benchmarks that build the window's own widgets share: one application on Qt's
// offscreen platform with the window's style and faces, the crowded workspace loaded
// through the workspace model, and the serving and grabbing of a frame.
#include <stdlib.h>

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QStyleFactory>
#include <QWidget>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>

#include <benchmark/benchmark.h>

#include "QuorvaneWindow/desktop/Fonts.hpp"
#include "QuorvaneWindow/workspace/WorkspaceModel.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvanePlatform/ISODate.hpp"
#include "Support/FixtureWriter.hpp"

namespace quorvane::bench {

inline QApplication& offscreenApplication() {
    static QApplication* made = [] {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // The offscreen platform notes each window operation it does not have.
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
            if (type != QtDebugMsg && type != QtInfoMsg &&
                !text.startsWith(QStringLiteral("This plugin does not support"))) {
                std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
            }
        });
        static int count = 1;
        static char name[] = "quorvane-bench";
        static char* words[] = {name, nullptr};
        // Never destroyed: the widgets the benchmarks build live until the process ends.
        auto* application = new QApplication(count, words);
        // The window's style and faces, so rows are laid out and drawn as the window does.
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        (void)desktop::Fonts::checkAtStartUp();
        return application;
    }();
    return *made;
}

// The crowded document (10,000 vault items, 2,000 receipts) as the window holds it: loaded
// through the workspace model. Never destroyed, as the application is not.
inline WorkspaceModel& crowdedModel() {
    static WorkspaceModel* model = [] {
        offscreenApplication();
        const Date now = platform::parseISO8601("2026-12-01T12:00:00Z").value();
        char pattern[] = "/tmp/quorvane-window-bench-XXXXXX";
        const std::filesystem::path directory = mkdtemp(pattern);
        testing::FixtureWriter::write(testing::FixtureWriter::Scenario::crowded, directory, now);
        auto* made = new WorkspaceModel(std::make_shared<MetadataStore>(directory), false);
        bool loaded = false;
        made->refresh([&loaded] { loaded = true; });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!loaded && std::chrono::steady_clock::now() < deadline) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        std::filesystem::remove_all(directory);
        return made;
    }();
    return *model;
}

// Serves what is pending: layouts, the repaint of what changed into the window's offscreen
// surface, and the widgets deleted since.
inline void settle() {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The frame as painted: the offscreen screen hands back the window's surface, without
// painting it a second time.
inline void grabFrame(QWidget& window) {
    const QImage frame = window.screen()->grabWindow(window.winId()).toImage();
    benchmark::DoNotOptimize(frame.constBits());
}

}  // namespace quorvane::bench
