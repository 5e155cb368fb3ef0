#include <gtest/gtest.h>
#include <unistd.h>

#include <QLabel>
#include <QMainWindow>
#include <QVBoxLayout>
#include <QWidget>
#include <string>
#include <vector>

#include "QuorvaneWindow/kit/HeightRow.hpp"
#include "QuorvaneWindow/kit/LandingLayout.hpp"
#include "QuorvaneAppTests/OffscreenApplication.hpp"
#include "QuorvaneAppTests/Spawn.hpp"
#include "Support/ResizeLog.hpp"

extern char** environ;

namespace quorvane::kit {
namespace {

const std::vector<LandingSection> threeRows = {{"a", 200, 100}, {"b", 150, 80}, {"c", 120, 60}};

TEST(LandingFit, HeightsFollowTheWorkedExample) {
    struct Case {
        double available;
        std::vector<double> expected;
    };
    const std::vector<Case> cases = {
        {600, {200, 150, 120}},
        {400, {159.1304, 121.3913, 95.4783}},
        {264, {100, 80, 60}},
        {263, {141.7647, 109.2353, 0}},
        {191, {191, 0, 0}},
        {40, {40, 0, 0}},
        {0, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        const std::vector<double> heights = LandingFit::heights(threeRows, 12, c.available);
        ASSERT_EQ(heights.size(), c.expected.size()) << c.available;
        for (std::size_t index = 0; index < heights.size(); ++index) {
            EXPECT_NEAR(heights[index], c.expected[index], 0.01)
                << "available " << c.available << ", row " << index;
        }
        EXPECT_LE(LandingFit::consumed(heights, 12), c.available + 1e-9) << c.available;
    }
}

TEST(LandingFit, EdgeCases) {
    EXPECT_EQ(LandingFit::heights({{"only", 120, 80}}, 12, 50), std::vector<double>{50});
    EXPECT_EQ(LandingFit::heights({{"only", 120, 80}}, 12, 0), std::vector<double>{0});
    EXPECT_EQ(LandingFit::heights({}, 12, 500), std::vector<double>{});
    EXPECT_EQ(LandingFit::heights(threeRows, 12, -5), (std::vector<double>{0, 0, 0}));
    // Rigid rows are never shrunk: they are dropped from the end until the rest fit, and a
    // lone first row is cut to what there is.
    const std::vector<LandingSection> rigid = {{"a", 100, 100}, {"b", 100, 100}, {"c", 100, 100}};
    EXPECT_EQ(LandingFit::heights(rigid, 10, 250), (std::vector<double>{100, 100, 0}));
    EXPECT_EQ(LandingFit::heights(rigid, 10, 99), (std::vector<double>{99, 0, 0}));

    EXPECT_EQ(LandingFit::consumed({200, 0, 120}, 12), 332);
    EXPECT_EQ(LandingFit::consumed({0, 0}, 12), 0);
    EXPECT_EQ(LandingFit::consumed({}, 12), 0);
}

TEST(LandingFit, NeverScrollsNorDropsFromTheMiddle) {
    for (double available = 1; available <= 700; available += 0.5) {
        const std::vector<double> heights = LandingFit::heights(threeRows, 12, available);
        EXPECT_LE(LandingFit::consumed(heights, 12), available + 1e-9) << available;
        EXPECT_GT(heights[0], 0) << available;
        bool dropped = false;
        for (std::size_t index = 0; index < heights.size(); ++index) {
            EXPECT_LE(heights[index], threeRows[index].ideal) << available;
            if (heights[index] <= 0) {
                dropped = true;
            } else {
                EXPECT_FALSE(dropped) << "a kept row after a dropped one at " << available;
            }
        }
    }
}

TEST(LandingLayout, SpotlightPages) {
    EXPECT_EQ(LandingLayout::spotlightPages(880, 3), 2);
    EXPECT_EQ(LandingLayout::spotlightPages(879, 3), 3);
    EXPECT_EQ(LandingLayout::spotlightPages(2000, 1), 1);
    EXPECT_EQ(LandingLayout::spotlightPages(300, 1), 1);
    EXPECT_EQ(LandingLayout::spotlightPages(880, 0), 1);
    EXPECT_EQ(LandingLayout::spotlightPages(880, 4), 2);
}

TEST(LandingLayoutProbe, GateWantsExactlyOneOutsideProduction) {
    const std::optional<std::string> development = "development-signed";
    for (const char* off : {"", " ", "0", "true", "yes", "2", "11", "1 1"}) {
        EXPECT_FALSE(LandingLayoutProbe::isEnabled({{"QUORVANE_LAYOUT_PROBE", off}}, development))
            << '"' << off << '"';
    }
    for (const char* on : {"1", " 1 ", "\t1\n"}) {
        EXPECT_TRUE(LandingLayoutProbe::isEnabled({{"QUORVANE_LAYOUT_PROBE", on}}, development))
            << '"' << on << '"';
    }
    EXPECT_FALSE(LandingLayoutProbe::isEnabled({}, development));
    EXPECT_FALSE(LandingLayoutProbe::isEnabled({{"OTHER", "1"}}, development));

    // Production, and a bundle that declares no channel, never probe.
    const LandingLayoutProbe::Environment asked = {{"QUORVANE_LAYOUT_PROBE", "1"}};
    EXPECT_FALSE(LandingLayoutProbe::isEnabled(asked, std::string("production-signed")));
    EXPECT_FALSE(LandingLayoutProbe::isEnabled(asked, std::nullopt));
    EXPECT_FALSE(LandingLayoutProbe::isEnabled(asked, platform::BundleSettings::empty()));
    EXPECT_FALSE(LandingLayoutProbe::isEnabled(
        asked, platform::BundleSettings::fromJSON({{"QuorvaneBuildChannel", ""}})));
    EXPECT_FALSE(LandingLayoutProbe::isEnabled(
        asked, platform::BundleSettings::fromJSON({{"QuorvaneBuildChannel", "production-signed"}})));
    EXPECT_TRUE(LandingLayoutProbe::isEnabled(
        asked, platform::BundleSettings::fromJSON({{"QuorvaneBuildChannel", "development-signed"}})));
}

TEST(LandingLayoutProbe, WritesAFrameOnlyWhenItChanges) {
    std::vector<std::string> lines;
    LandingLayoutProbe::Reporter reporter(true, [&](const std::string& line) { lines.push_back(line); });
    reporter.report("canvas", QRectF(0, 52, 900.25, 600));
    reporter.report("canvas", QRectF(0, 52, 900.25, 600));
    reporter.report("canvas", QRectF(0, 0, 0, 600));
    reporter.report("canvas", QRectF(0, 0, 900, 0));
    reporter.report("section.a", QRectF(0, 0, 0, 0));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "quorvane-layout: canvas x=0.0 y=52.0 w=900.2 h=600.0\n");

    // A frame that returns to an earlier value after a change is written again.
    reporter.report("canvas", QRectF(0, 52, 800, 600));
    reporter.report("canvas", QRectF(0, 52, 900.25, 600));
    EXPECT_EQ(lines.size(), 3u);

    std::vector<std::string> none;
    LandingLayoutProbe::Reporter off(false, [&](const std::string& line) { none.push_back(line); });
    off.report("canvas", QRectF(0, 0, 10, 10));
    EXPECT_TRUE(none.empty());
}

TEST(LandingCanvas, LaysRowsAtTheFittedHeightsAndKeepsThemById) {
    approvaltest::offscreenApplication();
    QWidget page;
    int made = 0;
    auto* canvas = new LandingCanvas(&page, 12, [&](const LandingSection& section) {
        ++made;
        auto* label = new QLabel(QString::fromStdString(section.id));
        label->setObjectName(QString::fromStdString("row-" + section.id));
        return label;
    });
    canvas->setSections(threeRows);
    // The canvas keeps 20 points at the sides and 16 above and below: the rows fit in 263.
    page.resize(500, 295);
    page.show();
    canvas->activate();
    EXPECT_EQ(made, 3);

    QWidget* a = canvas->rowWidget("a");
    QWidget* b = canvas->rowWidget("b");
    QWidget* c = canvas->rowWidget("c");
    EXPECT_EQ(a->geometry(), QRect(20, 16, 460, 142));
    EXPECT_EQ(b->geometry(), QRect(20, 170, 460, 109));
    EXPECT_TRUE(a->isVisible());
    EXPECT_FALSE(c->isVisible());

    page.resize(500, 632);
    canvas->activate();
    EXPECT_TRUE(c->isVisible());
    EXPECT_EQ(c->geometry(), QRect(20, 390, 460, 120));

    // A page wider than the canvas's 1440 points leaves the room on the right.
    page.resize(2000, 632);
    canvas->activate();
    EXPECT_EQ(a->geometry(), QRect(20, 16, 1400, 200));

    // A new list keeps the rows whose ids stay, in the new order, and makes only the new one.
    canvas->setSections({{"c", 120, 60}, {"a", 200, 100}, {"d", 50, 50}});
    canvas->activate();
    EXPECT_EQ(made, 4);
    EXPECT_EQ(canvas->rowWidget("c"), c);
    EXPECT_EQ(canvas->rowWidget("a"), a);
    EXPECT_EQ(canvas->rowWidget("b"), nullptr);
    EXPECT_EQ(page.findChild<QWidget*>("row-b"), nullptr);
    EXPECT_EQ(c->geometry().top(), 16);
    EXPECT_EQ(a->geometry().top(), 148);
}

// A row builds its content once the canvas grants it a height, and not before: a page that
// asks its rows to build again as it takes its first width would have each one built for
// no height and again a moment later. What it builds is laid out at the row's width as it
// shows, so that the content's first size is its place, not a new widget's.
TEST(HeightRow, BuildsForTheGrantedHeightOnlyAndLaysTheContentOutAtTheRowsWidth) {
    approvaltest::offscreenApplication();
    QWidget page;
    std::vector<qreal> built;
    testing::ResizeLog inner;
    HeightRow* row = nullptr;
    auto* canvas = new LandingCanvas(&page, 12, [&](const LandingSection&) {
        row = new HeightRow([&](qreal height) {
            built.push_back(height);
            auto* content = new QWidget;
            auto* held = new QWidget(content);
            auto* column = new QVBoxLayout(content);
            column->setContentsMargins(0, 0, 0, 0);
            column->addWidget(held);
            inner.sizes.clear();
            held->installEventFilter(&inner);
            return content;
        });
        return row;
    });
    canvas->setSections({{"a", 200, 100}});
    ASSERT_NE(row, nullptr);
    row->rebuild();
    EXPECT_TRUE(built.empty());

    page.resize(500, 295);
    page.show();
    canvas->activate();
    EXPECT_EQ(built, std::vector<qreal>{200});
    ASSERT_FALSE(inner.sizes.empty());
    EXPECT_EQ(inner.sizes.front().width(), 460);

    // Asked again once it has its height, it builds at once, at that height.
    row->rebuild();
    EXPECT_EQ(built, (std::vector<qreal>{200, 200}));
    ASSERT_FALSE(inner.sizes.empty());
    EXPECT_EQ(inner.sizes.front().width(), 460);
}

}  // namespace
}  // namespace quorvane::kit

namespace quorvane::kit {
namespace {

// The probe as a developer runs it: the test program started again with the variable set,
// its standard error read back. The child side only runs when started that way.

constexpr const char* childMarker = "QUORVANE_LANDING_PROBE_CHILD";

TEST(LandingLayoutProbeProcess, Child) {
    if (std::getenv(childMarker) == nullptr) {
        GTEST_SKIP() << "runs only inside LandingLayoutProbeProcess.WritesLinesToStandardError";
    }
    approvaltest::offscreenApplication();
    LandingLayoutProbe::report("canvas", QRectF(0, 52, 900, 600));
    LandingLayoutProbe::report("canvas", QRectF(0, 52, 900, 600));
    LandingLayoutProbe::report("section.a", QRectF(0, 0, 900, 0));
    LandingLayoutProbe::report("section.a", QRectF(12.25, 64, 900, 141.76));
    {
        // A probed view moves in its window when a container above it moves.
        QWidget top;
        top.resize(400, 300);
        auto* middle = new QWidget(&top);
        middle->setGeometry(20, 30, 200, 100);
        auto* probed = new QWidget(middle);
        probed->setGeometry(5, 6, 50, 40);
        landingLayoutProbe(probed, "probed");
        top.show();
        middle->move(20, 70);
        QCoreApplication::processEvents();
    }
    QMainWindow fixed;
    fixed.setCentralWidget(new QWidget);
    fixed.setFixedSize(300, 200);
    fixed.show();
    QMainWindow window;
    window.setCentralWidget(new QWidget);
    window.resize(640, 480);
    window.show();
    window.centralWidget()->resize(640, 480);
    LandingLayoutProbe::reportWindow();
}

std::string runChild(const std::string& probeValue) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        if (text.rfind("QUORVANE_LAYOUT_PROBE=", 0) != 0 && text.rfind("GTEST_", 0) != 0) {
            environment.push_back(text);
        }
    }
    environment.push_back(std::string(childMarker) + "=1");
    environment.push_back("QUORVANE_LAYOUT_PROBE=" + probeValue);
    int channel[2];
    EXPECT_EQ(::pipe(channel), 0);
    const pid_t pid = apptest::spawn("/proc/self/exe",
                                     {"QuorvaneAppTests", "--gtest_filter=LandingLayoutProbeProcess.Child"},
                                     environment, -1, -1, channel[1]);
    ::close(channel[1]);
    std::string written;
    char buffer[4096];
    for (ssize_t got; (got = ::read(channel[0], buffer, sizeof buffer)) > 0;) {
        written.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(channel[0]);
    EXPECT_EQ(apptest::waitFor(pid, std::chrono::seconds(60)), 0) << written;
    std::string lines;
    std::size_t start = 0;
    while (start < written.size()) {
        const std::size_t end = written.find('\n', start);
        const std::string line = written.substr(start, end == std::string::npos ? end : end - start + 1);
        if (line.rfind("quorvane-layout: ", 0) == 0) {
            lines += line;
        }
        start = end == std::string::npos ? written.size() : end + 1;
    }
    return lines;
}

TEST(LandingLayoutProbeProcess, WritesLinesToStandardError) {
    // The test program sits beside a development bundle, so the variable decides.
    EXPECT_EQ(runChild(" 1 "),
              "quorvane-layout: canvas x=0.0 y=52.0 w=900.0 h=600.0\n"
              "quorvane-layout: section.a x=12.2 y=64.0 w=900.0 h=141.8\n"
              "quorvane-layout: probed x=25.0 y=36.0 w=50.0 h=40.0\n"
              "quorvane-layout: probed x=25.0 y=76.0 w=50.0 h=40.0\n"
              "quorvane-layout: window.content x=0.0 y=0.0 w=640.0 h=480.0\n");
    EXPECT_EQ(runChild("true"), "");
}

}  // namespace
}  // namespace quorvane::kit
