/*
 * Lays out the settings window as a header, a sidebar of sections and a content pane, and swaps
 * the pane's page when the section changes. The constructor makes the models, reads the starting
 * section, builds the widgets and the sheet host, and then shows the first page; each step uses
 * what the earlier ones set. A row click or a page's request goes out through setSection and comes
 * back through watchSection and syncSection to showSection, or goes straight to showSection when
 * there is no watcher. Pages borrow the window's models and sheet host by raw pointer, so the
 * destructor deletes the pages before the models go.
 */
#include "QuorvaneWindow/pages/settings/SettingsModal.hpp"

#include <QFocusEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "QuorvaneWindow/desktop/SymbolText.hpp"
#include "QuorvaneWindow/desktop/Symbols.hpp"
#include "QuorvaneWindow/kit/ControlLooks.hpp"
#include "QuorvaneWindow/kit/DesignSystem.hpp"
#include "QuorvaneWindow/kit/KitAccessibility.hpp"
#include "QuorvaneWindow/kit/LandingChrome.hpp"
#include "QuorvaneWindow/kit/QtText.hpp"
#include "QuorvaneWindow/kit/SheetHost.hpp"
#include "QuorvaneWindow/kit/V1Chrome.hpp"
#include "QuorvaneWindow/kit/V1Theme.hpp"
#include "QuorvaneWindow/pages/settings/SettingsSectionPages.hpp"
#include "QuorvaneWindow/workspace/AccountAPITokens.hpp"
#include "QuorvaneWindow/workspace/AccountSettingsModel.hpp"

namespace quorvane::pages {

namespace settings_modal_detail {

// Violet leaves the switch by break and gets its colour from the final return, which also serves a
// value outside the enum. With no default label, compilers that check enum switches can point out
// a tint added later without a colour.
QColor tintColour(SettingsTint tint) {
    switch (tint) {
        case SettingsTint::success:
            return kit::V1::success;
        case SettingsTint::info:
            return kit::V1::info;
        case SettingsTint::warning:
            return kit::V1::warning;
        case SettingsTint::textSecondary:
            return kit::V1::textSecondary;
        case SettingsTint::cyan:
            return kit::V1::Category::cyan;
        case SettingsTint::rose:
            return kit::V1::Category::rose;
        case SettingsTint::blue:
            return kit::V1::Category::blue;
        case SettingsTint::lime:
            return kit::V1::Category::lime;
        case SettingsTint::violet:
            break;
    }
    return kit::V1::Category::violet;
}

// The spacing is an absolute amount per letter, not a percentage, so it has to be worked out again
// when the size changes. The titles use -2% of their size (28 gives -0.56, 24 gives -0.48) and the
// small group labels +8% (10 gives 0.8).
QFont tracked(int size, QFont::Weight weight, qreal spacing) {
    QFont font = kit::systemFont(size, weight);
    font.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
    return font;
}

// Sized in pixels, so the glyph keeps its proportion to the fixed pixel boxes it is centred in,
// whatever the screen's font resolution.
QFont symbolFont(int size) {
    QFont font(qText(desktop::Symbols::fontFamily));
    font.setPixelSize(size);
    return font;
}

// The header's close button: the cross in a 30-point square that takes clicks anywhere.
class CloseButton : public QAbstractButton {
  public:
    explicit CloseButton(QWidget* parent) : QAbstractButton(parent) {
        setObjectName(QStringLiteral("settings-close"));
        setAccessibleName(QStringLiteral("Close Settings"));
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setFixedSize(30, 30);
        kit::focusRing(this, 8);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (keyboardFocus_) {
            kit::strokeInside(painter, QRectF(rect()), 8, kit::V1::focus, 2);
        }
        painter.setFont(symbolFont(13));
        painter.setPen(kit::V1::textSecondary);
        painter.drawText(rect(), Qt::AlignCenter, desktop::symbolText("xmark"));
    }
    void focusInEvent(QFocusEvent* event) override {
        // The reason for the focus is known only during this event, so the answer is kept for
        // paintEvent, which draws the ring for keyboard focus and not for a mouse click.
        keyboardFocus_ = kit::isKeyboardFocus(event->reason());
        QAbstractButton::focusInEvent(event);
        update();
    }
    void focusOutEvent(QFocusEvent* event) override {
        keyboardFocus_ = false;
        QAbstractButton::focusOutEvent(event);
        update();
    }

  private:
    bool keyboardFocus_ = false;
};

// A hairline along a widget's bottom edge.
class Header : public QWidget {
  public:
    explicit Header(QWidget* parent) : QWidget(parent) {}

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(QRectF(0, height() - 1, width(), 1), kit::V1::border);
    }
};

// The one-pixel line between the sidebar and the content pane. Its width is fixed, and the row
// layout stretches it to the full height.
class VerticalRule : public QWidget {
  public:
    explicit VerticalRule(QWidget* parent) : QWidget(parent) { setFixedWidth(1); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), kit::V1::border);
    }
};

// Shared by the sidebar and the content pane. The inner widget is resized with the viewport, so
// its contents reflow to the width available; with the horizontal bar off, anything with a larger
// minimum width is cut at the edge.
QScrollArea* scrollArea(QWidget* parent, const QString& id) {
    auto* area = new QScrollArea(parent);
    area->setObjectName(id);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Neither the viewport nor the area fills its own background, so these two layers do not cover
    // the backdrop that SettingsModal::paintEvent draws.
    area->viewport()->setAutoFillBackground(false);
    area->setAutoFillBackground(false);
    kit::darkScrollBar(area->verticalScrollBar());
    return area;
}

}  // namespace settings_modal_detail

using namespace settings_modal_detail;

// --- Sidebar row ----------------------------------------------------------------------------

SettingsSidebarRow::SettingsSidebarRow(const SettingsModalContent::Row& row, QWidget* parent)
    : QAbstractButton(parent),
      section_(row.section),
      title_(qText(row.title)),
      glyph_(desktop::symbolText(row.symbol)),
      tint_(tintColour(row.tint)) {
    setAccessibleName(qText(row.accessibleName));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setFixedHeight(48);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    kit::focusRing(this, 12);
    // Keyboard focus on a row brings it to the middle of the sidebar.
    kit::scrollsIntoViewWhenFocused(
        this, QStringLiteral("settings-row-") + qText(row.section.rawValue()));
    // Goes through the setter instead of writing the field, so the accessible state is marked from
    // the start too.
    setSelected(row.selected);
}

// Keeps the painted and the accessible state together; writing selected_ alone would leave
// assistive tools with the old choice. It does not compare with the old value, so a repeated call
// marks and repaints again.
void SettingsSidebarRow::setSelected(bool selected) {
    selected_ = selected;
    kit::accessibility::markChoice(this, selected);
    update();
}

QSize SettingsSidebarRow::sizeHint() const { return {200, 48}; }

void SettingsSidebarRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame = rect();
    if (isDown()) {
        // The opacity stays on the painter for everything that follows, so a pressed row dims as a
        // whole: fill, ring, tile and title.
        painter.setOpacity(0.82);
    }
    if (selected_) {
        kit::fillSquircle(painter, frame, 12, kit::V1::accent);
    }
    // Drawn after the accent fill, which would otherwise cover the ring on a selected row.
    if (keyboardFocus_) {
        kit::strokeInside(painter, frame, 12, kit::V1::focus, 2);
    }
    // In a 48-high row the tile's top is (48 - 34) / 2 = 7, so it covers 8 to 42 across and 7 to
    // 41 down.
    const QRectF tile(8, (height() - 34) / 2.0, 34, 34);
    kit::fillSquircle(painter, tile, 10, tint_);
    painter.setFont(symbolFont(14));
    painter.setPen(kit::V1::bg);
    painter.drawText(tile, Qt::AlignCenter, glyph_);
    const QFont font = kit::systemFont(14, selected_ ? kit::V1::Weight::semibold
                                                     : kit::V1::Weight::medium);
    painter.setFont(font);
    painter.setPen(selected_ ? kit::V1::onAccent : kit::V1::text);
    // The title starts 12 after the tile and stops 8 before the row's edge. In a 200-wide row that
    // is x = 54 and a width of 200 - 42 - 12 - 8 = 138; a longer title is elided to that width.
    // QRectF::right() is x plus width, so the sum has no off-by-one as it would with QRect.
    const QRectF text(tile.right() + 12, 0, width() - tile.right() - 12 - 8, height());
    painter.drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
                     QFontMetrics(font).elidedText(title_, Qt::ElideRight, int(text.width())));
}

void SettingsSidebarRow::focusInEvent(QFocusEvent* event) {
    keyboardFocus_ = kit::isKeyboardFocus(event->reason());
    QAbstractButton::focusInEvent(event);
    update();
}

void SettingsSidebarRow::focusOutEvent(QFocusEvent* event) {
    keyboardFocus_ = false;
    QAbstractButton::focusOutEvent(event);
    update();
}

// --- The window -----------------------------------------------------------------------------

SettingsModal::SettingsModal(SettingsModalInputs inputs, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)) {
    setObjectName(QStringLiteral("settings-window"));
    setAccessibleName(QStringLiteral("Settings"));
    // Fresh models for every opening, so each opening reads the account once more.
    account_ = inputs_.makeAccount ? inputs_.makeAccount()
                                   : AccountSettingsModel::make(
                                         inputs_.page.routes ? inputs_.page.routes->accountFixture()
                                                             : std::nullopt);
    tokens_ = inputs_.makeTokens ? inputs_.makeTokens()
                                 : APITokensModel::make(inputs_.page.routes
                                                            ? inputs_.page.routes->accountFixture()
                                                            : std::nullopt);
    // Must be set before build(), which asks for the sidebar rows with this section marked as
    // selected. Without a section input the window opens on mcp.
    shown_ = inputs_.section ? inputs_.section() : SettingsSection(SettingsSection::mcp);
    build();
    // Has to exist before the first showSection: makePage hands this pointer to the page, and
    // later section changes dismiss through it.
    sheets_ = new SheetHost(this);
    new SheetWindowModality(this);
    if (inputs_.watchSection) {
        // The watcher holds the callback outside this object, so it captures a guarded pointer and
        // does nothing once the window is gone.
        QPointer<SettingsModal> self = this;
        inputs_.watchSection(this, [self] {
            if (self) {
                self->syncSection();
            }
        });
    }
    // The first call finds no page to replace. It fills the heading labels that build() left empty
    // and reports the opening section through onShowSection.
    showSection(shown_);
}

SettingsModal::~SettingsModal() {
    // The pages go first, the one shown and any still waiting to be deleted: they hold on
    // to the models, which go before the window's children.
    delete content_;
    content_ = nullptr;
    // An open sheet is dismissed here, in the destructor's body, while the inputs and both models
    // still exist for whatever its closing sets off.
    if (sheets_ != nullptr && sheets_->isPresenting()) {
        sheets_->dismiss(sheets_->currentToken());
    }
}

// Static, so the size can be worked out from the area alone, without a window.
QSize SettingsModal::sheetSize(QSize area) {
    const auto metrics = SettingsModalContent::metrics(area.width(), area.height());
    return {metrics.width, metrics.height};
}

// Runs once, from the constructor, and makes the parts that stay for the window's whole life. The
// page and the heading's help button are left to showSection, which slots them in at fixed layout
// positions: index 1 of pane_, after the heading, and index 1 of titleRow_, after the title.
// Adding a widget ahead of those positions means changing the indexes there as well.
void SettingsModal::build() {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto* header = new Header(this);
    header->setObjectName(QStringLiteral("settings-header"));
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(24, 16, 24, 16);
    headerRow->setSpacing(12);
    QWidget* gear = kit::symbolView(QStringLiteral("gearshape"), 20, kit::V1::Weight::medium,
                                    kit::V1::textSecondary, header);
    // The gear repeats what the title beside it says, so it is kept out of the accessible tree.
    kit::accessibility::mark(gear, kit::accessibility::Mark::Hidden);
    headerRow->addWidget(gear, 0, Qt::AlignVCenter);
    auto* title = kit::plainLabel(QStringLiteral("Settings"),
                                  tracked(28, kit::V1::Weight::semibold, -0.56), kit::V1::text,
                                  header);
    title->setObjectName(QStringLiteral("settings-title"));
    title->setAccessibleName(QStringLiteral("Settings"));
    kit::accessibility::mark(title, kit::accessibility::Mark::Heading);
    headerRow->addWidget(title, 0, Qt::AlignVCenter);
    headerRow->addStretch(1);
    close_ = new CloseButton(header);
    // The button only asks for the window to be closed; taking it down is left to whoever supplied
    // dismiss. Without that input a click does nothing.
    connect(close_, &QAbstractButton::clicked, this, [this] {
        if (inputs_.dismiss) {
            inputs_.dismiss();
        }
    });
    headerRow->addWidget(close_, 0, Qt::AlignVCenter);
    outer->addWidget(header);

    auto* body = new QHBoxLayout();
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    outer->addLayout(body, 1);

    // The sidebar.
    sidebar_ = scrollArea(this, QStringLiteral("settings-sidebar"));
    sidebar_->setAccessibleName(QStringLiteral("Settings sections"));
    kit::focusFollowingScroll(sidebar_);
    auto* list = new QWidget;
    list->setObjectName(QStringLiteral("settings-sections"));
    list->setAccessibleName(QStringLiteral("Settings sections"));
    kit::accessibility::mark(list, kit::accessibility::Mark::Container);
    auto* groups = new QVBoxLayout(list);
    groups->setContentsMargins(12, 12, 12, 12);
    groups->setSpacing(12);
    for (const auto& group : SettingsModalContent::sidebar(shown_)) {
        auto* block = new QWidget(list);
        block->setObjectName(QStringLiteral("settings-group-") +
                             qText(rawValue(group.group)).toLower());
        block->setAccessibleName(qText(group.accessibleName));
        kit::accessibility::mark(block, kit::accessibility::Mark::Container);
        auto* rows = new QVBoxLayout(block);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(4);
        auto* label = kit::plainLabel(qText(group.label), tracked(10, kit::V1::Weight::bold, 0.8),
                                      kit::V1::textMuted, block);
        label->setContentsMargins(8, 0, 8, 4);
        label->setAccessibleName(qText(group.label));
        kit::accessibility::mark(label, kit::accessibility::Mark::Heading);
        rows->addWidget(label);
        for (const auto& row : group.rows) {
            auto* button = new SettingsSidebarRow(row, block);
            // Copied because the handler outlives the loop: row refers into the temporary list
            // returned by sidebar(), which is gone by the time of a click.
            const SettingsSection section = row.section;
            connect(button, &QAbstractButton::clicked, this, [this, section] {
                if (inputs_.setSection) {
                    inputs_.setSection(section);
                }
                // Without the main window's notice the window follows its own move.
                if (!inputs_.watchSection) {
                    showSection(section);
                }
            });
            rows->addWidget(button);
            // These pointers do not own the rows; each row belongs to its group's block. The list
            // serves showSection and sidebarRow.
            rows_.push_back(button);
        }
        groups->addWidget(block);
    }
    groups->addStretch(1);
    // The scroll area takes ownership of list, which was made without a parent.
    sidebar_->setWidget(list);
    body->addWidget(sidebar_);
    body->addWidget(new VerticalRule(this));

    // The content pane.
    content_ = scrollArea(this, QStringLiteral("settings-content"));
    kit::focusFollowingScroll(content_);
    auto* inner = new QWidget;
    inner->setObjectName(QStringLiteral("settings-pane"));
    pane_ = new QVBoxLayout(inner);
    pane_->setSpacing(20);
    auto* heading = new QWidget(inner);
    auto* headingColumn = new QVBoxLayout(heading);
    headingColumn->setContentsMargins(0, 0, 0, 0);
    headingColumn->setSpacing(8);
    groupLabel_ = kit::plainLabel({}, tracked(10, kit::V1::Weight::bold, 0.8), kit::V1::accentText,
                                  heading);
    groupLabel_->setObjectName(QStringLiteral("settings-heading-group"));
    headingColumn->addWidget(groupLabel_);
    titleRow_ = new QHBoxLayout();
    titleRow_->setSpacing(8);
    headingTitle_ = kit::plainLabel({}, tracked(24, kit::V1::Weight::bold, -0.48), kit::V1::text,
                                    heading);
    headingTitle_->setObjectName(QStringLiteral("settings-heading-title"));
    kit::accessibility::mark(headingTitle_, kit::accessibility::Mark::Heading);
    titleRow_->addWidget(headingTitle_, 0, Qt::AlignVCenter);
    titleRow_->addStretch(1);
    headingColumn->addLayout(titleRow_);
    pane_->addWidget(heading);
    // Takes up the spare height below, so a short page stays at the top. Pages are inserted before
    // this stretch.
    pane_->addStretch(1);
    content_->setWidget(inner);
    body->addWidget(content_, 1);
    // Comes last because it uses both sidebar_ and pane_.
    applyMetrics();
}

// Returns null for a section that has no row in the sidebar, so the caller has to check.
SettingsSidebarRow* SettingsModal::sidebarRow(SettingsSection section) const {
    for (SettingsSidebarRow* row : rows_) {
        if (row->section() == section) {
            return row;
        }
    }
    return nullptr;
}

// The limit counts as wide. With contentInset() this decides how much is left for a page: the wide
// layout takes 330 + 1 + 2 * 48 = 427 of the window's width, the narrow one 260 + 1 + 2 * 24 =
// 309, before any scroll bar.
int SettingsModal::sidebarWidth() const {
    return width() >= SettingsModalContent::wideFrom ? 330 : 260;
}

int SettingsModal::contentInset() const {
    return width() >= SettingsModalContent::wideFrom ? 48 : 24;
}

// Called at the end of build() and again on each resize, so the layout switches between wide and
// narrow as the window crosses the limit.
void SettingsModal::applyMetrics() {
    sidebar_->setFixedWidth(sidebarWidth());
    pane_->setContentsMargins(contentInset(), 24, contentInset(), 24);
}

// The watcher reports changes of the main window's state in general, not just of the section.
// Comparing with shown_ keeps an unrelated change from rebuilding the page, which would lose its
// state and start its reads again.
void SettingsModal::syncSection() {
    if (inputs_.section) {
        const SettingsSection wanted = inputs_.section();
        if (wanted != shown_) {
            showSection(wanted);
        }
    }
}

// Makes the given section current: rows, heading, help, page and scroll position, in one pass. It
// does not test whether the section is already shown, so calling it with the same one builds a new
// page; syncSection makes that test for its own calls.
void SettingsModal::showSection(SettingsSection section) {
    const bool replacing = page_ != nullptr;
    shown_ = section;
    for (SettingsSidebarRow* row : rows_) {
        row->setSelected(row->section() == section);
    }
    const auto heading = SettingsModalContent::heading(section);
    groupLabel_->setText(qText(heading.groupLabel));
    groupLabel_->setAccessibleName(qText(heading.groupLabel));
    headingTitle_->setText(qText(heading.title));
    headingTitle_->setAccessibleName(qText(heading.title));
    // The help button takes its texts in the constructor, so it is replaced for each section.
    // Deleting it also removes it from titleRow_, which frees index 1 between the title and the
    // stretch for the new one.
    delete help_;
    auto* help = new kit::ContextHelp(qText(heading.title), qText(heading.summary),
                                      headingTitle_->parentWidget());
    help->setObjectName(QStringLiteral("settings-heading-help"));
    help_ = help;
    titleRow_->insertWidget(1, help_, 0, Qt::AlignVCenter);
    // Only the selected section's page exists: the old one goes with its reads.
    if (replacing) {
        // A sheet opened from the old page must not stay over the new one, and it is dismissed
        // while the old page still exists.
        sheets_->dismiss(sheets_->currentToken());
        page_->hide();
        // The change may have been started by a button inside this very page, through openSection.
        // Deleting the page at once would destroy that button while its click is still being
        // handled, so deletion waits for the event loop and hide() takes the page out of view and
        // layout until then.
        page_->deleteLater();
    }
    page_ = makePage(section);
    page_->setParent(content_->widget());
    pane_->insertWidget(1, page_);
    // Needed because Qt keeps a widget hidden when it is added to a parent that is already
    // visible.
    page_->show();
    // The scroll bar outlives the pages, so without this a new page would open at the old one's
    // position.
    content_->verticalScrollBar()->setValue(0);
    if (inputs_.onShowSection) {
        inputs_.onShowSection(section);
    }
    // Numbers each showing, so a delayed scroll can tell that it is out of date. If one section
    // gets 1 and another follows within 400 ms and gets 2, the first timer arrives with 1, finds 2
    // and does nothing.
    const unsigned generation = ++generation_;
    const auto anchor = inputs_.page.routes ? inputs_.page.routes->settingsAnchor() : std::nullopt;
    if (anchor) {
        QPointer<SettingsModal> self = this;
        // Positions in the new page are not final until the event loop has laid it out, so the
        // scroll is put off. The anchor itself is not captured; scrollToAnchor reads it again when
        // the timer fires.
        QTimer::singleShot(400, this, [self, generation] {
            if (self) {
                self->scrollToAnchor(generation);
            }
        });
    }
}

void SettingsModal::scrollToAnchor(unsigned generation) {
    if (generation != generation_ || !inputs_.page.routes || !page_) {
        return;
    }
    const auto anchor = inputs_.page.routes->settingsAnchor();
    if (!anchor) {
        return;
    }
    // Finds the anchor by object name at any depth below the page. An unknown name leaves the
    // scroll position alone.
    QWidget* target = page_->findChild<QWidget*>(qText(*anchor));
    if (target == nullptr) {
        return;
    }
    // Measured from the top of the scrolled widget, so the y value is directly the scroll value
    // that puts the target at the top. The bar limits it to its range: with a pane 1000 high in a
    // 400-high view the maximum is 600, so a target at 700 ends up 100 below the top.
    const QPoint top = target->mapTo(content_->widget(), QPoint(0, 0));
    content_->verticalScrollBar()->setValue(top.y());
}

QWidget* SettingsModal::makePage(SettingsSection section) {
    // Works on a copy, so inputs_.page stays as it was given and each page starts from the same
    // context. The pointers filled in below are borrowed from this window, and shellSize is the
    // size at this moment; it does not follow later resizing.
    SettingsPageContext context = inputs_.page;
    context.account = account_.get();
    context.tokens = tokens_.get();
    context.sheets = sheets_;
    context.shellSize = inputs_.shellSize ? inputs_.shellSize() : WindowSize{};
    QPointer<SettingsModal> self = this;
    // Takes the same route as a sidebar click. A page may keep this function after the window is
    // gone, hence the guarded pointer.
    context.openSection = [self](SettingsSection next) {
        if (!self) {
            return;
        }
        if (self->inputs_.setSection) {
            self->inputs_.setSection(next);
        }
        if (!self->inputs_.watchSection) {
            self->showSection(next);
        }
    };
    QWidget* page = makeSettingsSectionPage(section, context);
    page->setObjectName(QStringLiteral("settings-page-") + qText(section.rawValue()));
    return page;
}

void SettingsModal::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A window can be hidden and shown again; the flag keeps the account read to the first
    // showing. By then the constructor has already made the first page, so that page exists before
    // the read starts.
    if (!shownOnce_) {
        shownOnce_ = true;
        account_->startOnce();
    }
}

void SettingsModal::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    applyMetrics();
}

void SettingsModal::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    kit::V1::paintModalGlass(painter, QRectF(rect()), cornerRadius);
}

// The widget is made without a parent and SettingsSheet does not delete it, so whoever receives
// the sheet has to take ownership. The sizing function captures nothing and does not depend on the
// widget's lifetime.
SettingsSheet makeSettingsSheet(SettingsModalInputs inputs) {
    SettingsSheet sheet;
    sheet.widget = new SettingsModal(std::move(inputs));
    sheet.sizing = [](QSize area) { return SettingsModal::sheetSize(area); };
    return sheet;
}

}  // namespace quorvane::pages
