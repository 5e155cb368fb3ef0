/*
 * Runs the search palette: a query field, a list of hits grouped under path headers, and a row of
 * key hints. An edit of the text, or a model change in state or agent use, calls recompute(),
 * which fills results_ and hands over to rebuildRows(). results_, rows_ and highlighted_ share one
 * index, the position in results_, and must be kept in step. Arrow keys arrive through the event
 * filter or keyPressEvent() and end in move(); Return and clicks end in open(), which calls the
 * callback for the destination and then onClose.
 */
#include "QuorvaneWindow/pages/search/V1GlobalSearch.hpp"

#include <QEvent>
#include <QFocusEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <algorithm>
#include <map>
#include <string>
#include <utility>

#include "QuorvaneWindow/kit/ControlLooks.hpp"
#include "QuorvaneWindow/kit/DesignSystem.hpp"
#include "QuorvaneWindow/kit/KitAccessibility.hpp"
#include "QuorvaneWindow/kit/LandingChrome.hpp"
#include "QuorvaneWindow/kit/QtText.hpp"
#include "QuorvaneWindow/kit/V1Chrome.hpp"
#include "QuorvaneWindow/kit/V1Theme.hpp"
#include "QuorvanePresentation/copy/PlatformWording.hpp"

namespace quorvane::pages {

namespace global_search_view {

// The switch has no default, so a compiler that checks enum switches can report a tint left out;
// the return after it covers a value outside the enumerators.
QColor tintColour(GlobalSearchContent::Tint tint) {
    using GlobalSearchContent::Tint;
    switch (tint) {
        case Tint::violet:
            return kit::V1::Category::violet;
        case Tint::blue:
            return kit::V1::Category::blue;
        case Tint::success:
            return kit::V1::success;
        case Tint::cyan:
            return kit::V1::Category::cyan;
        case Tint::warning:
            return kit::V1::warning;
        case Tint::amber:
            return kit::V1::Category::amber;
        case Tint::danger:
            return kit::V1::danger;
    }
    return kit::V1::Category::violet;
}

// sheetSize() adds these up while the constructor lays the widgets out with them, so a height
// changed in one place only would make the two disagree.
constexpr int fieldHeight = 44;
constexpr int rowHeight = 40;
constexpr int padding = 20;
constexpr int spacing = 8;
// The 8 is the top margin HintsRow sets on its layout, and the 20 is the room allowed for its
// line.
constexpr int hintsHeight = 8 + 20;

// The search field's surface: a focus stroke while the field has the keyboard.
class FieldFrame : public QWidget {
  public:
    FieldFrame(QWidget* parent) : QWidget(parent) {}
    // Set after construction, because the line edit is itself created as a child of this frame.
    // Painting accepts null until then.
    QLineEdit* field = nullptr;

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF bounds = rect();
        kit::fillSquircle(painter, bounds, 12, kit::V1::surface);
        // The focus is read at paint time. The frame gets no event of its own when the field's
        // focus changes, so the palette's event filter asks for the repaint.
        const bool focused = field != nullptr && field->hasFocus();
        kit::strokeInside(painter, bounds, 12, focused ? kit::V1::focus : kit::V1::border,
                          focused ? 2.0 : 1.0);
    }
};

// A key of the hints row, on a small keycap.
class HintKey : public QWidget {
  public:
    HintKey(const QString& text, QWidget* parent) : QWidget(parent), text_(text) {
        setFont(kit::systemFont(10));
        const QFontMetricsF metrics(font());
        // Sized once from the text in the hint font, with 6 points at each side and 2 above and
        // below: an advance of 14.2 rounds up to 15 and gives a width of 27.
        setFixedSize(static_cast<int>(std::ceil(metrics.horizontalAdvance(text_))) + 12,
                     static_cast<int>(std::ceil(metrics.height())) + 4);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        kit::fillSquircle(painter, rect(), 6, kit::V1::surface);
        kit::strokeInside(painter, rect(), 6, kit::V1::border);
        painter.setPen(kit::V1::textSecondary);
        painter.drawText(rect(), Qt::AlignCenter, text_);
    }

  private:
    QString text_;
};

// The hints under the list, with a hairline along its top.
class HintsRow : public QWidget {
  public:
    HintsRow(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("hints"));
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 8, 0, 0);
        row->setSpacing(12);
        // Each hint is a keycap and its label in a layout of their own, so the gap inside a pair
        // (6) stays smaller than the gap between pairs (12).
        const auto hint = [this, row](const QString& key, const QString& label) {
            auto* pair = new QHBoxLayout;
            pair->setSpacing(6);
            pair->addWidget(new HintKey(key, this));
            pair->addWidget(kit::plainLabel(label, kit::systemFont(11), kit::V1::textMuted, this));
            row->addLayout(pair);
        };
        hint(QStringLiteral("\u2191\u2193"), QStringLiteral("navigate"));
        hint(QStringLiteral("\u21B5"), QStringLiteral("open"));
        hint(QStringLiteral("esc"), QStringLiteral("close"));
        row->addStretch(1);
        row->addSpacing(8);
        QLabel* shortcut = kit::plainLabel(
            qText(PlatformWording::text("Global search", GlobalSearchContent::shortcut)),
            kit::systemFont(11), kit::V1::accentText, this);
        shortcut->setObjectName(QStringLiteral("shortcut"));
        row->addWidget(shortcut);
        // The hints only repeat visually which keys work, so the whole row is kept out of the
        // accessibility tree.
        kit::accessibility::mark(this, kit::accessibility::Mark::Hidden);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(QRectF(0, 0, width(), 1), kit::V1::border);
    }
};

}  // namespace global_search_view

// --- Row ------------------------------------------------------------------------------

GlobalSearchRow::GlobalSearchRow(const GlobalSearchContent::Hit& hit, QWidget* parent)
    : QAbstractButton(parent), hit_(hit) {
    kit::scrollsIntoViewWhenFocused(this, qText(GlobalSearchContent::rowIdentifier(hit_)));
    kit::focusRing(this, 10);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(global_search_view::rowHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setText(qText(hit_.title));
    setAccessibleName(qText(GlobalSearchContent::rowAccessibleName(hit_)));
    kit::accessibility::markChoice(this, false);
}

// Called for a row kept across a rebuild. It returns early when nothing compared here has changed,
// which spares a repaint on most keystrokes. The id is not compared, because rebuildRows() found
// this row by it.
void GlobalSearchRow::setHit(const GlobalSearchContent::Hit& hit) {
    if (hit.title == hit_.title && hit.path == hit_.path && hit.kindLabel == hit_.kindLabel &&
        hit.tint == hit_.tint && hit.destination == hit_.destination) {
        return;
    }
    hit_ = hit;
    setText(qText(hit_.title));
    setAccessibleName(qText(GlobalSearchContent::rowAccessibleName(hit_)));
    update();
}

// applyHighlight() calls this on every row, so the early return matters: moving from row 3 to row
// 4 repaints those two and leaves the others alone.
void GlobalSearchRow::setHighlighted(bool highlighted) {
    if (highlighted_ == highlighted) {
        return;
    }
    highlighted_ = highlighted;
    kit::accessibility::markChoice(this, highlighted_);
    update();
}

// The width is only a small minimum wish of 40; the Expanding policy lets the list stretch the row
// to its own width.
QSize GlobalSearchRow::sizeHint() const {
    return {global_search_view::padding * 2, global_search_view::rowHeight};
}

void GlobalSearchRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A pressed row is dimmed as a whole, since the opacity applies to everything painted after
    // it.
    painter.setOpacity(isDown() ? 0.82 : 1.0);
    const QRectF bounds = rect();
    if (highlighted_) {
        kit::fillSquircle(painter, bounds, 10, kit::V1::surfaceHover);
    }
    const QColor tint = global_search_view::tintColour(hit_.tint);
    const qreal centreY = bounds.height() / 2;
    QColor wash = tint;
    wash.setAlphaF(0.24F);
    painter.setPen(Qt::NoPen);
    painter.setBrush(wash);
    // The disc starts 8 in from the edge with a radius of 10, so its centre is at x 18 and it
    // covers 8 to 28. The faint wash goes down first and the solid dot over it.
    painter.drawEllipse(QPointF(8 + 10, centreY), 10, 10);
    painter.setBrush(tint);
    painter.drawEllipse(QPointF(8 + 10, centreY), 3.5, 3.5);

    // The chip at the trailing edge, then the title in what is left of the line.
    const QFont chipFont = kit::systemFont(11);
    const QFontMetricsF chipMetrics(chipFont);
    const QString kind = qText(hit_.kindLabel);
    // The label gets 8 at each side and 2 above and below. In a row 500 wide, a label of 44 makes
    // a chip of 60 whose left edge is at 500 - 8 - 60 = 432.
    const qreal chipWidth = chipMetrics.horizontalAdvance(kind) + 16;
    const qreal chipHeight = chipMetrics.height() + 4;
    const QRectF chip(bounds.width() - 8 - chipWidth, centreY - chipHeight / 2, chipWidth,
                      chipHeight);
    painter.setBrush(kit::V1::surface);
    painter.drawPath(kit::capsulePath(chip));
    painter.setFont(chipFont);
    painter.setPen(kit::V1::textSecondary);
    painter.drawText(chip, Qt::AlignCenter, kind);

    const QFont titleFont = kit::systemFont(13);
    painter.setFont(titleFont);
    painter.setPen(kit::V1::text);
    // The inset of 8, the disc of 20 and a gap of 12 put the title at x 40. With the chip starting
    // at 432 it gets 432 - 8 - 40 = 384; in a very narrow row the width stops at 0 instead of
    // going negative.
    const qreal titleLeft = 8 + 20 + 12;
    const QRectF title(titleLeft, 0, std::max<qreal>(0, chip.left() - 8 - titleLeft),
                       bounds.height());
    painter.drawText(title, Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetricsF(titleFont).elidedText(qText(hit_.title), Qt::ElideRight,
                                                         title.width()));
    // Keyboard focus and the highlight are separate: a row can have either, both or neither. The
    // ring is stroked last so that the highlight fill does not cover it.
    if (hasFocus()) {
        kit::strokeInside(painter, bounds, 10, kit::V1::focus, 2);
    }
}

// --- Palette --------------------------------------------------------------------------

QSize V1GlobalSearch::sheetSize() {
    using namespace global_search_view;
    // Read from top to bottom: 20 + 44 + 8, the list at its maximum, then 8 + 28 + 20, which is
    // the list's maximum height plus 128.
    return {width, padding + fieldHeight + spacing + resultsMaximumHeight + spacing +
                       hintsHeight + padding};
}

// The model, the catalog, the clock and the callbacks in `inputs` may each be missing, and the
// code tests for them before use. Widgets are built first and signals connected after, so no
// handler runs against a half-built palette.
V1GlobalSearch::V1GlobalSearch(GlobalSearchPaletteInputs inputs, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)) {
    using namespace global_search_view;
    setObjectName(QStringLiteral("global-search"));
    setProperty("sheetCornerRadius", cornerRadius);
    setAccessibleName(qText(GlobalSearchContent::accessibilityLabel));
    kit::accessibility::mark(this, kit::accessibility::Mark::Container);
    setFixedWidth(width);
    applySheetChrome(this, [this] { close(); });

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(padding, padding, padding, padding);
    column->setSpacing(spacing);

    auto* frame = new FieldFrame(this);
    fieldFrame_ = frame;
    frame->setObjectName(QStringLiteral("field-frame"));
    frame->setFixedHeight(fieldHeight);
    auto* fieldRow = new QHBoxLayout(frame);
    fieldRow->setContentsMargins(12, 0, 12, 0);
    fieldRow->setSpacing(12);
    QWidget* glass = kit::symbolView(QStringLiteral("magnifyingglass"), 14, QFont::Normal,
                                     kit::V1::textMuted, frame);
    kit::accessibility::mark(glass, kit::accessibility::Mark::Hidden);
    fieldRow->addWidget(glass);
    field_ = new QLineEdit(frame);
    frame->field = field_;
    field_->setObjectName(QStringLiteral("field"));
    field_->setFrame(false);
    field_->setFont(kit::systemFont(14));
    field_->setPlaceholderText(qText(GlobalSearchContent::placeholder));
    field_->setAccessibleName(qText(GlobalSearchContent::fieldLabel));
    QPalette fieldPalette = field_->palette();
    // The line edit paints no background of its own, so the surface and the focus stroke of the
    // frame show around the text.
    fieldPalette.setColor(QPalette::Base, Qt::transparent);
    fieldPalette.setColor(QPalette::Text, kit::V1::text);
    fieldPalette.setColor(QPalette::PlaceholderText, kit::V1::textMuted);
    field_->setPalette(fieldPalette);
    // Set before textChanged is connected, so the initial query does not start a search here; the
    // recompute() at the end of the constructor picks it up.
    field_->setText(qText(inputs_.initialQuery));
    field_->installEventFilter(this);
    fieldRow->addWidget(field_, 1);
    column->addWidget(frame);

    // The empty list's line, 24 points clear of the field and of what follows.
    auto* emptyBox = new QWidget(this);
    auto* emptyColumn = new QVBoxLayout(emptyBox);
    emptyColumn->setContentsMargins(0, 24, 0, 24);
    // rebuildRows() shows and hides this label through its parent widget, so it has to stay a
    // direct child of the box that carries the 24 point margins.
    empty_ = kit::plainLabel({}, kit::systemFont(12), kit::V1::textMuted, emptyBox);
    empty_->setObjectName(QStringLiteral("empty"));
    empty_->setWordWrap(true);
    emptyColumn->addWidget(empty_);
    column->addWidget(emptyBox);

    area_ = new QScrollArea(this);
    area_->setObjectName(QStringLiteral("results"));
    area_->setFrameShape(QFrame::NoFrame);
    area_->setWidgetResizable(true);
    area_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area_->setMaximumHeight(resultsMaximumHeight);
    area_->viewport()->setAutoFillBackground(false);
    kit::darkScrollBar(area_->verticalScrollBar());
    list_ = new QWidget;
    list_->setAutoFillBackground(false);
    listLayout_ = new QVBoxLayout(list_);
    listLayout_->setContentsMargins(0, 4, 0, 4);
    listLayout_->setSpacing(8);
    // Gives the list to the scroll area, which also switches the list's background fill on; that
    // is why the fill is cleared again after this call.
    area_->setWidget(list_);
    // The scroll area fills what it is given; the palette's own surface shows through.
    list_->setAutoFillBackground(false);
    kit::focusFollowingScroll(area_);
    area_->installEventFilter(this);
    // The area takes the sheet's free height, up to its maximum: left to its size hint it
    // kept the height of the list it first held (a scroll area remembers its widget's hint)
    // and showed one row of a long list. The stretch below keeps the hints at the bottom
    // while the area is hidden.
    column->addWidget(area_, 1);
    column->addStretch(0);
    column->addWidget(new HintsRow(this));

    scroll_ = new QVariantAnimation(this);
    scroll_->setDuration(kit::focusScrollMilliseconds);
    scroll_->setEasingCurve(kit::focusScrollEasing());
    connect(scroll_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        area_->verticalScrollBar()->setValue(value.toInt());
    });

    // An edit moves the highlight back to the first hit before searching, since the old position
    // would point at an unrelated hit in the new list.
    connect(field_, &QLineEdit::textChanged, this, [this] {
        highlighted_ = 0;
        recompute();
    });
    connect(field_, &QLineEdit::returnPressed, this, [this] { openHighlighted(); });
    if (inputs_.model != nullptr) {
        // Other aspects are ignored, which avoids a search for changes the list does not show.
        // Unlike an edit, this path leaves highlighted_ as it is.
        connect(inputs_.model, &WorkspaceModel::changed, this,
                [this](WorkspaceModel::Aspects aspects) {
                    // What agents can do with a connection moves a service's row too.
                    if (aspects.testFlag(WorkspaceModel::StateAspect) ||
                        aspects.testFlag(WorkspaceModel::AgentUseAspect)) {
                        recompute();
                    }
                });
    }
    recompute();
}

QString V1GlobalSearch::query() const {
    return field_->text();
}

void V1GlobalSearch::recompute() {
    // The empty document and catalog are static so that the references below can bind to something
    // lasting when no model or catalog was given.
    static const QuorvaneMetadata emptyDocument;
    static const ServiceCatalog emptyCatalog;
    const QuorvaneMetadata& document =
        inputs_.model != nullptr ? inputs_.model->state() : emptyDocument;
    const ServiceCatalog& catalog = inputs_.catalog != nullptr ? *inputs_.catalog : emptyCatalog;
    // The time is read once and used for the whole pass, including the agent-use callback, so
    // every row is judged at the same moment.
    const platform::Date now =
        inputs_.now ? inputs_.now() : platform::SystemClock::shared().now();
    ProviderStanding::AgentUseOf agentUse;
    // Without a model the function stays empty and is passed on that way.
    if (inputs_.model != nullptr) {
        agentUse = [model = inputs_.model, now](const Connection& connection) {
            return model->agentUse(connection, now);
        };
    }
    results_ =
        GlobalSearchContent::results(document, catalog, utf8(field_->text()), now, agentUse);
    rebuildRows();
}

void V1GlobalSearch::rebuildRows() {
    // Rows and headers are keyed by the hit's id and the group's path and kept across
    // keystrokes: a typed letter mostly narrows the list, and making forty rows afresh for
    // each one cost more than a frame. Only rows of hits new to the list are made.
    std::map<std::string, GlobalSearchRow*> oldRows;
    // The maps start with all the old rows and headers, and each one reused is taken out. Going
    // from hits a, b, c to b, c, d keeps b and c, makes d, and leaves a in the map to be deleted
    // at the end.
    for (GlobalSearchRow* row : rows_) {
        oldRows.emplace(row->hit().id, row);
    }
    std::map<QString, QLabel*> oldHeaders;
    for (QLabel* header : headers_) {
        oldHeaders.emplace(header->text(), header);
    }
    rows_.clear();
    headers_.clear();
    // Painting is held back while the list is taken apart, so no half-filled state appears. Every
    // path has to reach the matching call that turns it on again.
    list_->setUpdatesEnabled(false);
    // Deleting a layout item frees the item and not the widget it placed, so the rows and headers
    // survive for reuse. The trailing stretch goes away here too.
    while (QLayoutItem* item = listLayout_->takeAt(0)) {
        delete item;
    }
    const bool empty = results_.empty();
    empty_->parentWidget()->setVisible(empty);
    area_->setVisible(!empty);
    if (empty) {
        empty_->setText(qText(GlobalSearchContent::emptyText(utf8(field_->text()))));
    } else {
        // Sized up front because rows are stored by their position in results_, not in the order
        // they are created. The groups have to cover every position: a slot left null would be
        // dereferenced by the loop that shows the rows.
        rows_.assign(results_.size(), nullptr);
        for (const GlobalSearchContent::Group& group : GlobalSearchContent::groups(results_)) {
            const QString path = qText(group.path);
            QLabel* header = nullptr;
            if (auto kept = oldHeaders.find(path); kept != oldHeaders.end()) {
                header = kept->second;
                oldHeaders.erase(kept);
            } else {
                header = kit::captionLabel(path, list_);
                // The next rebuild looks headers up by their text, so the label must carry the
                // exact path.
                header->setText(path);
                header->setContentsMargins(8, 4, 8, 0);
                kit::accessibility::mark(header, kit::accessibility::Mark::Heading);
            }
            headers_.push_back(header);
            listLayout_->addWidget(header);
            for (std::size_t position : group.positions) {
                const GlobalSearchContent::Hit& hit = results_[position];
                GlobalSearchRow* row = nullptr;
                if (auto kept = oldRows.find(hit.id); kept != oldRows.end()) {
                    row = kept->second;
                    oldRows.erase(kept);
                    row->setHit(hit);
                } else {
                    row = new GlobalSearchRow(hit, list_);
                    // The row opens the hit it shows when clicked, whatever state of it
                    // that is by then.
                    connect(row, &QAbstractButton::clicked, this, [this, row] {
                        // A copy, because the callbacks run by open() may destroy the palette and
                        // this row with it.
                        const GlobalSearchContent::Hit shown = row->hit();
                        open(shown);
                    });
                    // Lets the palette see the arrow keys before the row can use them to move the
                    // focus.
                    row->installEventFilter(this);
                }
                rows_[position] = row;
                listLayout_->addWidget(row);
            }
        }
        listLayout_->addStretch(1);
    }
    // Whatever is still in the maps was not claimed by the new list. With no results nothing is
    // claimed, so all old rows and headers go.
    for (const auto& [id, row] : oldRows) {
        delete row;
    }
    for (const auto& [path, header] : oldHeaders) {
        delete header;
    }
    for (QLabel* header : headers_) {
        header->show();
    }
    for (GlobalSearchRow* row : rows_) {
        row->show();
    }
    list_->setUpdatesEnabled(true);
    // Reapplied even when highlighted_ is unchanged: a kept row may have moved from position 2 to
    // 0 and still carry its old mark. It does not scroll, so a background change leaves the
    // reader's place alone.
    if (!empty) {
        applyHighlight(false);
    }
}

// Going over all the rows clears the old mark and sets the new one in one pass. If highlighted_
// lies outside the list, no row ends up marked.
void V1GlobalSearch::applyHighlight(bool scroll) {
    // The list holds each id once, so a row's place is its position in the list.
    for (std::size_t index = 0; index < rows_.size(); ++index) {
        rows_[index]->setHighlighted(static_cast<int>(index) == highlighted_);
    }
    if (scroll) {
        scrollToHighlight();
    }
}

void V1GlobalSearch::scrollToHighlight() {
    if (highlighted_ < 0 || static_cast<std::size_t>(highlighted_) >= rows_.size()) {
        return;
    }
    // Rows just added have no valid geometry until the layout has run, so it is forced here before
    // a position is read.
    list_->layout()->activate();
    const GlobalSearchRow* row = rows_[static_cast<std::size_t>(highlighted_)];
    QScrollBar* bar = area_->verticalScrollBar();
    const int centre = row->geometry().center().y();
    // Puts the row in the middle of the viewport where the range allows. With a viewport of 200, a
    // centre at 300 scrolls to 200, while a centre at 50 would give -50 and is held at the
    // minimum.
    scrollTarget_ =
        std::clamp(centre - area_->viewport()->height() / 2, bar->minimum(), bar->maximum());
    // Starting again from the bar's present value lets repeated key presses flow on from wherever
    // the list has got to, without a jump.
    scroll_->stop();
    scroll_->setStartValue(bar->value());
    scroll_->setEndValue(scrollTarget_);
    scroll_->start();
}

void V1GlobalSearch::move(int step) {
    if (results_.empty()) {
        return;
    }
    // moved() decides what happens at either end of the list. If it returns the same position, the
    // marks are applied again but nothing scrolls.
    const int next = GlobalSearchContent::moved(highlighted_, step, results_.size());
    const bool changed = next != highlighted_;
    highlighted_ = next;
    applyHighlight(changed);
}

// Return does nothing, and leaves the palette open, when the highlight matches no hit.
void V1GlobalSearch::openHighlighted() {
    if (auto hit = GlobalSearchContent::highlightedHit(results_, highlighted_)) {
        open(*hit);
    }
}

// `hit` is read only before the callbacks run, so it may refer to an entry of results_. The
// destination is opened first and onClose follows for every kind, including one with nothing to
// open.
void V1GlobalSearch::open(const GlobalSearchContent::Hit& hit) {
    static const ServiceCatalog emptyCatalog;
    const GlobalSearchContent::Opening opening = GlobalSearchContent::opening(
        hit, inputs_.catalog != nullptr ? *inputs_.catalog : emptyCatalog);
    // The callbacks may take the palette down; keep what is needed on the stack.
    const GlobalSearchPaletteInputs inputs = inputs_;
    switch (opening.kind) {
        case GlobalSearchContent::Opening::Kind::vaultItem:
            // A missing callback or an absent id skips the opening step only; the palette is still
            // asked to close.
            if (inputs.onOpenVaultItem && opening.itemID) {
                inputs.onOpenVaultItem(*opening.itemID);
            }
            break;
        case GlobalSearchContent::Opening::Kind::project:
            if (inputs.onOpenProject) {
                inputs.onOpenProject(opening.projectName);
            }
            break;
        case GlobalSearchContent::Opening::Kind::provider:
            if (inputs.onOpenProvider && opening.provider) {
                inputs.onOpenProvider(*opening.provider);
            }
            break;
        case GlobalSearchContent::Opening::Kind::nothing:
            break;
    }
    if (inputs.onClose) {
        inputs.onClose();
    }
}

void V1GlobalSearch::close() {
    if (inputs_.onClose) {
        // Called through a copy, because the callback may destroy the palette and the stored
        // function along with it while it is still running.
        auto onClose = inputs_.onClose;
        onClose();
    }
}

bool V1GlobalSearch::eventFilter(QObject* watched, QEvent* event) {
    // Focus changes are only observed, to repaint the frame's stroke, and then go on to the field
    // as usual.
    if (watched == field_ &&
        (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        fieldFrame_->update();
    }
    // The field, the rows and the list would each use the arrows for themselves (the
    // cursor, focus moves, scrolling); in the palette they move the highlight alone.
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) {
            move(key->key() == Qt::Key_Up ? -1 : +1);
            // Returning true consumes the key, so the watched widget never sees it and the
            // highlight moves one step per press.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void V1GlobalSearch::keyPressEvent(QKeyEvent* event) {
    // Keys that reach the palette from a row or from the palette itself.
    if (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) {
        move(event->key() == Qt::Key_Up ? -1 : +1);
        event->accept();
        return;
    }
    // Keys not handled here go to the base class, which by default lets them travel on to the
    // parent.
    QWidget::keyPressEvent(event);
}

void V1GlobalSearch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    kit::fillSquircle(painter, rect(), cornerRadius, kit::V1::surfaceRaised);
    kit::strokeInside(painter, rect(), cornerRadius, kit::V1::borderStrong);
}

void V1GlobalSearch::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Only the first showing takes the focus, so hiding and showing the palette again does not
    // pull it away from another widget.
    if (!focusedOnce_) {
        focusedOnce_ = true;
        QPointer<QLineEdit> field = field_;
        // After the host has given the card its first focus.
        QTimer::singleShot(0, this, [field] {
            if (field) {
                field->setFocus(Qt::OtherFocusReason);
            }
        });
        // The focus is also taken right away, so keys typed before the timer fires already reach
        // the field.
        field_->setFocus(Qt::OtherFocusReason);
    }
}

}  // namespace quorvane::pages
