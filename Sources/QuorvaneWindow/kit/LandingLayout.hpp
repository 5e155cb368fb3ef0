#pragma once

#include <QLayout>
#include <QRectF>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QuorvanePlatform/BundleSettings.hpp"

// The landing pages never scroll: their rows are fitted into the window's height. A page
// names its rows as sections with an ideal and a minimum height; the fit shrinks them
// toward their minimums when room is short and drops rows from the end when even the
// minimums do not fit; the canvas lays the rows out at those heights.
namespace quorvane::kit {

struct LandingSection {
    std::string id;        // unique within a page; names the row in probe output
    double ideal = 0;      // the height the row wants
    double minimum = 0;    // the smallest height at which the row is still useful

    friend bool operator==(const LandingSection&, const LandingSection&) = default;
};

namespace LandingFit {
// One height per section, in order; dropped rows are a run of zeros at the end and the
// first row is always kept. Heights are fractional: nothing is rounded.
std::vector<double> heights(const std::vector<LandingSection>& sections, double spacing,
                            double available);
// The vertical space the heights take laid out: heights above 0 and the gaps between them.
double consumed(const std::vector<double>& heights, double spacing);
}  // namespace LandingFit

namespace LandingLayout {
// Pages of the spotlight card pager: two cards a page from 880 points of width on, never
// fewer than one page.
int spotlightPages(double canvasWidth, int cards);
// The margin the canvas keeps at its left and right inside its page.
inline constexpr double canvasMargin = 20;
// The margin the canvas keeps above and below its rows inside its page: less than at the
// sides, since the window's own menu bar already takes its height from the page, and at
// 600 points of window the rows of every landing still fit at their minimums.
inline constexpr double canvasVerticalMargin = 16;
// The widest the canvas gets, its margins included; wider pages leave the room on the right.
inline constexpr double canvasMaximumWidth = 1440;
// The height the landing rows are planned for in a window of `windowHeight` whose content
// holds no menu bar: the window less the page header's band and 20 points above and below,
// never below zero.
double canvasHeight(double windowHeight);
}  // namespace LandingLayout

// A development aid: writes the on-screen frames of named views to standard error, one
// line each time a frame changes, so layout can be inspected from outside the program.
class LandingLayoutProbe {
  public:
    using Environment = std::map<std::string, std::string>;
    static constexpr const char* variable = "QUORVANE_LAYOUT_PROBE";

    // The gate: off in a production build, and a build that declares no channel is taken
    // for one; otherwise on exactly when the variable, trimmed, is "1".
    static bool isEnabled(const Environment& environment,
                          const std::optional<std::string>& buildChannel);
    static bool isEnabled(const Environment& environment, const platform::BundleSettings& bundle);

    // The probe of this process, decided once from its environment and bundle.
    static bool enabled();
    static void report(const std::string& name, const QRectF& frame);
    // Reports "window.content": the size of the first resizable top-level window's content.
    static void reportWindow();

    // The frame line as the probe writes it.
    static std::string line(const std::string& name, const QRectF& frame);

    // The probe's memory and output, apart from the process-wide one so it can be tested.
    // Thread-safe: the duplicate check and the write happen under one lock.
    class Reporter {
      public:
        using Write = std::function<void(const std::string&)>;
        Reporter(bool enabled, Write write);
        ~Reporter();
        Reporter(const Reporter&) = delete;
        Reporter& operator=(const Reporter&) = delete;

        void report(const std::string& name, const QRectF& frame);

      private:
        struct State;
        std::unique_ptr<State> state_;
    };
};

// Reports `widget`'s frame, in its window's coordinates, under `name` whenever it is shown,
// moved or resized. Installed whether or not the probe is on; it costs nothing when off.
void landingLayoutProbe(QWidget* widget, const std::string& name);

// The page canvas: one row widget per section, each exactly as tall as the fit gives it
// and as wide as the canvas, rows at the top and spare room left empty below. Dropped rows
// are hidden and leave no gap. The canvas keeps its own margin inside the page, so every
// landing is inset alike and its rows are told the width they really have. Row widgets
// are made once per section id and kept while the id stays, so focus and state inside a
// row survive a new list of sections.
class LandingCanvas : public QLayout {
    Q_OBJECT

  public:
    using RowFactory = std::function<QWidget*(const LandingSection&)>;

    LandingCanvas(QWidget* parent, double spacing, RowFactory row);
    ~LandingCanvas() override;

    void setSections(std::vector<LandingSection> sections);
    const std::vector<LandingSection>& sections() const { return sections_; }
    // The heights of the last layout pass, one per section.
    const std::vector<double>& heights() const { return heights_; }
    QWidget* rowWidget(const std::string& id) const;

    void addItem(QLayoutItem* item) override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    int count() const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    Qt::Orientations expandingDirections() const override;
    void setGeometry(const QRect& rect) override;

  private:
    struct Row {
        LandingSection section;
        QWidgetItem* item = nullptr;
    };

    double spacing_;
    RowFactory factory_;
    std::vector<LandingSection> sections_;
    std::vector<Row> rows_;
    std::vector<double> heights_;
};

}  // namespace quorvane::kit
