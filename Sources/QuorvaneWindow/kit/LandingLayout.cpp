/*
 * Divides a landing page's height among its stacked sections, places their widgets, and can write
 * the resulting frames to stderr as text lines. Sections enter through setSections, which pairs
 * each with a widget; when Qt later calls setGeometry, LandingFit::heights decides the row heights
 * and rows given zero are hidden. An event filter on the canvas parent and on each row widget
 * turns geometry events into window-relative frames and passes them to one process-wide reporter,
 * which drops a frame equal to the last under that name. Whether the probe reports is decided once
 * per process from the build channel and an environment variable.
 */
#include "QuorvaneWindow/kit/LandingLayout.hpp"
#include "QuorvaneWindow/kit/V1PageHeader.hpp"

#include <QApplication>
#include <QEvent>
#include <QMainWindow>
#include <QPointer>
#include <QProcessEnvironment>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <mutex>

namespace quorvane::kit {

namespace LandingFit {

// Returns one height per section, in order, with zero for a dropped row. Rows are dropped from the
// bottom until the minimums fit, then the kept ones get their ideals or a shrunken share. The
// caller adds the gaps itself: the result holds heights only.
std::vector<double> heights(const std::vector<LandingSection>& sections, double spacing,
                            double available) {
    const std::size_t n = sections.size();
    std::vector<double> result(n, 0.0);
    // Written as a negated comparison so that a NaN height is also answered with all zeros.
    if (n == 0 || !(available > 0)) {
        return result;
    }
    // Keep as many rows from the top as fit at their minimums; the first row always stays.
    std::size_t kept = n;
    if (n > 1) {
        while (true) {
            double needed = spacing * static_cast<double>(kept - 1);
            for (std::size_t index = 0; index < kept; ++index) {
                needed += sections[index].minimum;
            }
            if (needed <= available) {
                break;
            }
            // Stopping at two keeps the first row without testing it, so a lone row may still need
            // more than is available; the last branch below deals with that.
            if (kept == 2) {
                kept = 1;
                break;
            }
            --kept;
        }
    }
    const double gaps = spacing * static_cast<double>(kept - 1);
    double ideal = 0;
    double minimum = 0;
    for (std::size_t index = 0; index < kept; ++index) {
        ideal += sections[index].ideal;
        minimum += sections[index].minimum;
    }
    for (std::size_t index = 0; index < kept; ++index) {
        const LandingSection& section = sections[index];
        if (gaps + ideal <= available) {
            result[index] = section.ideal;
        } else if (gaps + minimum <= available) {
            // Each row gives up height in proportion to how far it can shrink. With ideals 300 and
            // 200, minimums 100 and 150, spacing 20 and 400 available, the deficit is 120 and the
            // flexibility 250: the rows lose 96 and 24, giving 204 and 176, which with the gap
            // make exactly 400.
            const double flexibility = ideal - minimum;
            if (flexibility > 0) {
                const double deficit = gaps + ideal - available;
                result[index] = std::max(
                    section.minimum,
                    section.ideal - deficit * (section.ideal - section.minimum) / flexibility);
            } else {
                result[index] = section.minimum;
            }
        } else {
            // Rounding aside, only a lone first row gets here, since several rows are kept only
            // when their minimums fit. It is cut to the available height rather than dropped.
            result[index] = std::min(available, section.minimum);
        }
    }
    // A row clamped at its minimum can leave the total over; the last kept row gives it back.
    double total = gaps;
    for (std::size_t index = 0; index < kept; ++index) {
        total += result[index];
    }
    // Beyond rounding, this happens only when some section's minimum exceeds its ideal: otherwise
    // the deficit is at most the flexibility and no share falls below its minimum.
    if (total > available) {
        result[kept - 1] = std::max(0.0, result[kept - 1] - (total - available));
    }
    return result;
}

// A zero height means a dropped row, which takes no gap either: 100, 0 and 50 with spacing 10
// consume 160, not 170.
double consumed(const std::vector<double>& heights, double spacing) {
    double sum = 0;
    int shown = 0;
    for (const double height : heights) {
        if (height > 0) {
            sum += height;
            ++shown;
        }
    }
    return shown == 0 ? 0 : sum + spacing * (shown - 1);
}

}  // namespace LandingFit

namespace LandingLayout {

int spotlightPages(double canvasWidth, int cards) {
    if (cards <= 0) {
        return 1;
    }
    // Two cards share a page from a width of 880 on. The division rounds up, so five cards make
    // three pages at 900 and five at 800.
    const int perPage = canvasWidth >= 880 && cards >= 2 ? 2 : 1;
    return std::max(1, (cards + perPage - 1) / perPage);
}

double canvasHeight(double windowHeight) {
    return std::max(0.0, windowHeight - commandHeaderHeight - 2 * canvasMargin);
}

}  // namespace LandingLayout

namespace {

std::string trimmed(const std::string& text) {
    const auto isSpace = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    };
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && isSpace(text[begin])) {
        ++begin;
    }
    while (end > begin && isSpace(text[end - 1])) {
        --end;
    }
    return text.substr(begin, end - begin);
}

// One decimal, whatever locale the application set: the line is read by tools.
void appendFixed(std::string& out, double value) {
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value,
                                            std::chars_format::fixed, 1);
    // The buffer is not null-terminated, so the end pointer bounds the append. A value too long
    // for the 64 characters adds nothing, leaving its field empty in the line.
    if (error == std::errc()) {
        out.append(buffer, end);
    }
}

LandingLayoutProbe::Reporter& processReporter() {
    // Built on the first call and shared by the whole process, so duplicate frames are recognised
    // across all probed widgets.
    static LandingLayoutProbe::Reporter reporter(LandingLayoutProbe::enabled(),
                                                 [](const std::string& line) {
                                                     std::fwrite(line.data(), 1, line.size(),
                                                                 stderr);
                                                     std::fflush(stderr);
                                                 });
    return reporter;
}

}  // namespace

bool LandingLayoutProbe::isEnabled(const Environment& environment,
                                   const std::optional<std::string>& buildChannel) {
    // A build that declares no channel is taken for a production one, as everywhere else
    // the bundle's channel decides something.
    if (!buildChannel.has_value() || buildChannel->empty() ||
        *buildChannel == platform::productionBuildChannel) {
        return false;
    }
    const auto found = environment.find(variable);
    // Only a lone 1 turns the probe on, with surrounding whitespace ignored: " 1 " counts, while
    // "true" and "01" do not.
    return found != environment.end() && trimmed(found->second) == "1";
}

bool LandingLayoutProbe::isEnabled(const Environment& environment,
                                   const platform::BundleSettings& bundle) {
    return isEnabled(environment, std::optional<std::string>(bundle.buildChannel()));
}

bool LandingLayoutProbe::enabled() {
    // Decided on the first call and then fixed, so changing the variable while the application
    // runs has no effect.
    static const bool decided = [] {
        Environment environment;
        if (const char* value = std::getenv(variable)) {
            environment.emplace(variable, value);
        }
        return isEnabled(environment, platform::BundleSettings::main());
    }();
    return decided;
}

std::string LandingLayoutProbe::line(const std::string& name, const QRectF& frame) {
    std::string out = "quorvane-layout: " + name + " x=";
    appendFixed(out, frame.x());
    out += " y=";
    appendFixed(out, frame.y());
    out += " w=";
    appendFixed(out, frame.width());
    out += " h=";
    appendFixed(out, frame.height());
    out += "\n";
    return out;
}

void LandingLayoutProbe::report(const std::string& name, const QRectF& frame) {
    if (!enabled()) {
        return;
    }
    processReporter().report(name, frame);
}

// Reports the content size of the first top-level window that can be resized, then stops. Windows
// whose minimum and maximum sizes are equal are passed over, as is a main window without a central
// widget. The origin is always 0,0 because the other frames are relative to their window.
void LandingLayoutProbe::reportWindow() {
    if (!enabled()) {
        return;
    }
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!window->isWindow() || window->minimumSize() == window->maximumSize()) {
            continue;
        }
        QWidget* content = window;
        if (auto* main = qobject_cast<QMainWindow*>(window)) {
            content = main->centralWidget();
        }
        if (content == nullptr) {
            continue;
        }
        report("window.content", QRectF(0, 0, content->width(), content->height()));
        return;
    }
}

struct LandingLayoutProbe::Reporter::State {
    bool enabled;
    Write write;
    // Guards the map and also keeps lines from different threads from interleaving.
    std::mutex lock;
    std::map<std::string, QRectF> reported;
};

LandingLayoutProbe::Reporter::Reporter(bool enabled, Write write)
    : state_(std::make_unique<State>()) {
    state_->enabled = enabled;
    state_->write = std::move(write);
}

LandingLayoutProbe::Reporter::~Reporter() = default;

void LandingLayoutProbe::Reporter::report(const std::string& name, const QRectF& frame) {
    if (!state_->enabled || !(frame.width() > 0) || !(frame.height() > 0)) {
        return;
    }
    const std::lock_guard guard(state_->lock);
    const auto found = state_->reported.find(name);
    if (found != state_->reported.end() && found->second == frame) {
        return;
    }
    state_->reported[name] = frame;
    // Called with the lock held, so the write function must not report through the same reporter:
    // the mutex is not recursive.
    state_->write(line(name, frame));
}

namespace {

// Reports its widget's frame in window coordinates on every show, move and resize, and,
// while the probe is on, whenever a container between it and the window moves or resizes,
// which moves the widget in the window without moving it in its parent.
class ProbeFilter : public QObject {
  public:
    // The widget is also the filter's parent, so the filter is destroyed with it and needs no
    // other owner.
    ProbeFilter(QWidget* widget, std::string name)
        : QObject(widget), widget_(widget), name_(std::move(name)) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (type != QEvent::Show && type != QEvent::Move && type != QEvent::Resize) {
            return false;
        }
        // Ancestors are looked up at show time because the widget may have been put into its
        // containers after the probe was attached. A later show adds new ancestors to those
        // already watched.
        if (watched == widget_ && type == QEvent::Show && LandingLayoutProbe::enabled()) {
            watchAncestors();
        }
        if (widget_->isVisible()) {
            const QPoint origin = widget_->mapTo(widget_->window(), QPoint(0, 0));
            LandingLayoutProbe::report(name_, QRectF(origin, QSizeF(widget_->size())));
        }
        // The filter only observes; returning false lets the event reach its receiver.
        return false;
    }

  private:
    void watchAncestors() {
        // The walk stops below the window, whose own moves leave window coordinates unchanged.
        for (QWidget* ancestor = widget_->parentWidget(); ancestor != nullptr && !ancestor->isWindow();
             ancestor = ancestor->parentWidget()) {
            // Entries are QPointers, which turn null when their widget dies, so a new container at
            // a reused address is not mistaken for one already watched.
            const bool known = std::any_of(watched_.begin(), watched_.end(),
                                           [&](const QPointer<QWidget>& seen) { return seen == ancestor; });
            if (!known) {
                ancestor->installEventFilter(this);
                watched_.emplace_back(ancestor);
            }
        }
    }

    QWidget* widget_;
    std::string name_;
    std::vector<QPointer<QWidget>> watched_;
};

}  // namespace

void landingLayoutProbe(QWidget* widget, const std::string& name) {
    if (widget != nullptr) {
        widget->installEventFilter(new ProbeFilter(widget, name));
    }
}

LandingCanvas::LandingCanvas(QWidget* parent, double spacing, RowFactory row)
    : QLayout(parent), spacing_(spacing), factory_(std::move(row)) {
    const int side = static_cast<int>(LandingLayout::canvasMargin);
    const int above = static_cast<int>(LandingLayout::canvasVerticalMargin);
    setContentsMargins(side, above, side, above);
    if (parent != nullptr) {
        landingLayoutProbe(parent, "canvas");
    }
}

LandingCanvas::~LandingCanvas() {
    // A layout must delete its own items. A QWidgetItem does not own its widget, so the row
    // widgets are left to their parent.
    for (Row& row : rows_) {
        delete row.item;
    }
}

// Matches rows by section id, so a section that persists keeps its widget and that widget's state
// while taking its new position and sizes. The factory is asked only for ids without a row: going
// from A, B to B, C reuses B and builds C.
void LandingCanvas::setSections(std::vector<LandingSection> sections) {
    std::vector<Row> kept;
    kept.reserve(sections.size());
    for (const LandingSection& section : sections) {
        const auto reused = std::find_if(rows_.begin(), rows_.end(), [&](const Row& row) {
            return row.item != nullptr && row.section.id == section.id;
        });
        if (reused != rows_.end()) {
            kept.push_back({section, reused->item});
            // Clearing the item marks the row as taken, so a second section with the same id gets
            // a widget of its own.
            reused->item = nullptr;
            continue;
        }
        QWidget* widget = factory_ ? factory_(section) : nullptr;
        if (widget == nullptr) {
            // An empty widget stands in when the factory is unset or returns null, because the
            // layout code reads each row's widget without checking it.
            widget = new QWidget;
        }
        addChildWidget(widget);
        landingLayoutProbe(widget, "section." + section.id);
        kept.push_back({section, new QWidgetItem(widget)});
    }
    for (Row& gone : rows_) {
        if (gone.item != nullptr) {
            QWidget* widget = gone.item->widget();
            delete gone.item;
            delete widget;
        }
    }
    rows_ = std::move(kept);
    sections_ = std::move(sections);
    // Rows, sections and heights must keep the same length and order, as setGeometry uses one
    // index for all of them. The real heights come with the next setGeometry.
    heights_.assign(sections_.size(), 0.0);
    invalidate();
}

QWidget* LandingCanvas::rowWidget(const std::string& id) const {
    for (const Row& row : rows_) {
        if (row.section.id == id) {
            return row.item->widget();
        }
    }
    return nullptr;
}

void LandingCanvas::addItem(QLayoutItem* item) {
    // Rows come from the sections alone; anything else added is not laid out.
    delete item;
}

QLayoutItem* LandingCanvas::itemAt(int index) const {
    // Null past the end is how Qt's layout code finds where the items stop.
    return index >= 0 && index < static_cast<int>(rows_.size()) ? rows_[index].item : nullptr;
}

QLayoutItem* LandingCanvas::takeAt(int index) {
    if (index < 0 || index >= static_cast<int>(rows_.size())) {
        return nullptr;
    }
    // Ownership of the item passes to the caller, and the matching section goes too so that the
    // indexes stay aligned.
    QLayoutItem* item = rows_[index].item;
    rows_.erase(rows_.begin() + index);
    sections_.erase(sections_.begin() + index);
    heights_.assign(sections_.size(), 0.0);
    return item;
}

int LandingCanvas::count() const {
    return static_cast<int>(rows_.size());
}

// Asks for the widest row and the sum of the ideal heights, rounded up so that a fraction is not
// lost: 100.5 and 200 with spacing 10 ask for 311 plus the margins.
QSize LandingCanvas::sizeHint() const {
    int width = 0;
    std::vector<double> ideal;
    for (const Row& row : rows_) {
        width = std::max(width, row.item->widget()->sizeHint().width());
        ideal.push_back(row.section.ideal);
    }
    const QMargins margins = contentsMargins();
    return {width + margins.left() + margins.right(),
            static_cast<int>(std::ceil(LandingFit::consumed(ideal, spacing_))) + margins.top() +
                margins.bottom()};
}

QSize LandingCanvas::minimumSize() const {
    // The canvas takes any height: the fit drops and shrinks rows instead of scrolling.
    int width = 0;
    for (const Row& row : rows_) {
        width = std::max(width, row.item->widget()->minimumSizeHint().width());
    }
    const QMargins margins = contentsMargins();
    return {width + margins.left() + margins.right(), margins.top() + margins.bottom()};
}

Qt::Orientations LandingCanvas::expandingDirections() const {
    return Qt::Horizontal | Qt::Vertical;
}

void LandingCanvas::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    const QMargins margins = contentsMargins();
    QRect area = rect.marginsRemoved(margins);
    // The maximum width includes the margins, so they are taken off before comparing. Only the
    // width changes, so on a wider canvas the spare room stays on the right.
    const int widest = static_cast<int>(LandingLayout::canvasMaximumWidth) - margins.left() -
                       margins.right();
    area.setWidth(std::max(0, std::min(area.width(), widest)));
    heights_ = LandingFit::heights(sections_, spacing_, area.height());
    // Edges are rounded, not heights, so rounding never opens or closes a gap between rows.
    double y = area.top();
    for (std::size_t index = 0; index < rows_.size(); ++index) {
        QWidget* widget = rows_[index].item->widget();
        const double height = heights_[index];
        if (!(height > 0)) {
            // The position does not advance, so a dropped row leaves no gap. Fitting reads the
            // sections and not the widgets' visibility, so the row returns once there is room.
            widget->setVisible(false);
            continue;
        }
        // Two rows of 100.5 from 0 with spacing 10 span 0 to 101 and 111 to 211: their heights
        // differ by one, but the gap stays 10.
        const int top = static_cast<int>(std::lround(y));
        const int bottom = static_cast<int>(std::lround(y + height));
        widget->setGeometry(QRect(area.left(), top, area.width(), bottom - top));
        // Shown only after being placed, so a probe reacting to the show event sees the new frame.
        widget->setVisible(true);
        y += height + spacing_;
    }
}

}  // namespace quorvane::kit
