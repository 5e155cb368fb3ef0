/*
 * Builds the window's side rail: title and search field at the top, the current mode's or page's
 * content in the middle, the account footer at the bottom. The window's state is reduced to a
 * Shape; when a part of it that matters to the presentation changes, the middle or the whole body
 * is built again, and otherwise the rows are updated in place. Replaced widgets are hidden now and
 * deleted later, so the pointers to them are cleared before new ones are made. In the stacked
 * presentation the heights are measured after layout, to keep the nested list within the room that
 * is left.
 */
#include "QuorvaneWindow/shell/Sidebar.hpp"

#include <QAbstractButton>
#include <QEvent>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "QuorvaneWindow/desktop/Fonts.hpp"
#include "QuorvaneWindow/desktop/SymbolText.hpp"
#include "QuorvaneWindow/kit/ControlLooks.hpp"
#include "QuorvaneWindow/kit/DesignSystem.hpp"
#include "QuorvaneWindow/kit/KitAccessibility.hpp"
#include "QuorvaneWindow/kit/LandingLayout.hpp"
#include "QuorvaneWindow/kit/MeasuredLabel.hpp"
#include "QuorvaneWindow/kit/QtText.hpp"
#include "QuorvaneWindow/kit/RetiredWidget.hpp"
#include "QuorvaneWindow/kit/V1Chrome.hpp"
#include "QuorvaneWindow/kit/V1Theme.hpp"
#include "QuorvaneWindow/shell/ContentView.hpp"
#include "QuorvaneWindow/shell/ProjectsSidebarSection.hpp"
#include "QuorvaneWindow/shell/ServicesSidebarSection.hpp"
#include "QuorvaneWindow/shell/SidebarVaultTree.hpp"
#include "QuorvaneWindow/shell/RailFooter.hpp"
#include "QuorvanePlatform/Clock.hpp"
#include "QuorvanePresentation/navigation/WindowRouting.hpp"

namespace quorvane::shell {

namespace sidebar_frame_detail {

// A block of the frame closed by the section divider: one point of the border colour laid
// over its bottom edge, taking no room of its own.
class ClosedBlock : public QWidget {
  public:
    explicit ClosedBlock(QWidget* parent = nullptr) : QWidget(parent) {
        // The fixed vertical policy holds the block at its layout's height, so spare height goes
        // to the middle of the sidebar.
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // Children paint over their parent, so the line stays visible because it falls in the
        // block's bottom margin. In a block 56 high it covers 55 to 56.
        painter.fillRect(QRectF(0, height() - 1, width(), 1), kit::V1::border);
    }
};

// The divider between the lower page rows and the activity section: one point of the
// border colour with 4 points above and below it.
class Rule : public QWidget {
  public:
    explicit Rule(QWidget* parent = nullptr) : QWidget(parent) {
        setFixedHeight(9);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // Pure decoration, so assistive tools are not offered it.
        kit::accessibility::mark(this, kit::accessibility::Mark::Hidden);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(QRectF(0, 4, width(), 1), kit::V1::border);
    }
};

// The current page's block: a faint white fill and a border inside a rounded rectangle.
class CurrentBlock : public QWidget {
  public:
    explicit CurrentBlock(QWidget* parent = nullptr) : QWidget(parent) {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF bounds(rect());
        kit::fillSquircle(painter, bounds, 10, kit::white(0.035));
        // Stroked after the fill, which would otherwise cover the inner side of the border.
        kit::strokeInside(painter, bounds, 10, kit::V1::border);
    }
};

// The search field's frame: a dark rounded box whose border thickens to the accent while
// the field holds focus.
class SearchBox : public QWidget {
  public:
    explicit SearchBox(QWidget* parent = nullptr) : QWidget(parent) {
        setFixedHeight(32);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    // The box gets no focus events of its own when the field inside it does, so it watches the
    // field's. The field must exist first; buildSearchBlock() calls this last.
    void setField(QLineEdit* field) {
        field_ = field;
        field->installEventFilter(this);
    }
    bool focused() const { return field_ != nullptr && field_->hasFocus(); }

  protected:
    // Only asks for a repaint and passes the event on, so the field still handles its focus
    // itself. update() queues the paint, which then asks focused() for the state as it is by that
    // time.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == field_ &&
            (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
            update();
        }
        return QWidget::eventFilter(watched, event);
    }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF bounds(rect());
        kit::fillSquircle(painter, bounds, 12, kit::black(0.2));
        if (focused()) {
            // The stroke lies inside the bounds, so going from 1 to 2 points moves neither the box
            // nor the field.
            kit::strokeInside(painter, bounds, 12, kit::V1::accent, 2);
        } else {
            kit::strokeInside(painter, bounds, 12, kit::V1::border, 1);
        }
    }

  private:
    QLineEdit* field_ = nullptr;
};

// One mode of the switcher: the mode's name, full width, 32 points tall, on a light chip
// while it is the current mode.
class ModeButton : public kit::CardButton {
  public:
    ModeButton(AppMode mode, QWidget* parent) : kit::CardButton(8, parent), mode_(mode) {
        kit::focusRing(this, 8);
        setFixedHeight(32);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setAccessibleName(qText(rawValue(mode)) + QStringLiteral(" mode"));
        // This name is the button's identity: Sidebar::modeButton() and refreshModeSwitcher() find
        // the button by it, so all three places must build it alike.
        setObjectName(QStringLiteral("mode.") + qText(rawValue(mode)));
        // Gives the accessible choice state a value from the start; refreshModeSwitcher() marks
        // the current mode once the buttons exist.
        setCurrent(false);
    }
    // The one place where the flag changes, so that the drawn chip and the state told to assistive
    // tools cannot part.
    void setCurrent(bool current) {
        current_ = current;
        kit::accessibility::markChoice(this, current);
        update();
    }
    bool isCurrent() const { return current_; }
    QSize sizeHint() const override { return {60, 32}; }
    QSize minimumSizeHint() const override { return {40, 32}; }

  protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF bounds(rect());
        if (current_) {
            kit::fillSquircle(painter, bounds, 8, kit::white(0.1));
        }
        painter.setFont(
            kit::systemFont(12, current_ ? kit::V1::Weight::semibold : kit::V1::Weight::medium));
        painter.setPen(current_ ? kit::V1::text : kit::V1::textMuted);
        painter.drawText(bounds, Qt::AlignCenter, qText(rawValue(mode_)));
        // Ended before the base class paints, because two painters must not be active on one
        // widget at the same time.
        painter.end();
        kit::CardButton::paintEvent(event);
    }

  private:
    AppMode mode_;
    bool current_ = false;
};

// The switcher's tray: dark, rounded, bordered, with the current mode's chip casting its
// shadow on it.
class ModeTray : public QWidget {
  public:
    explicit ModeTray(QWidget* parent) : QWidget(parent) {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    // The tray's own children, added by buildTitleBlock(); the list is kept so that the paint
    // below can find the current one.
    std::vector<ModeButton*> buttons;

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF bounds(rect());
        kit::fillSquircle(painter, bounds, 12, kit::black(0.2));
        // The tray paints the shadow because a button cannot paint outside its own rectangle.
        // geometry() is already in the tray's coordinates, as the buttons are its direct children.
        for (ModeButton* button : buttons) {
            if (button->isCurrent()) {
                kit::paintShadow(painter, QRectF(button->geometry()), 8,
                                 kit::ShadowSpec{kit::V1::Shadow::chip, 3, QPointF(0, 1)});
            }
        }
        kit::strokeInside(painter, bounds, 12, kit::V1::border);
    }
};

// A scroll area the rail shows through. The viewport is a widget of its own and needs its
// background turned off as well as the area's. The content follows the area's width and scrolls
// only vertically.
QScrollArea* scrollArea(QWidget* parent) {
    auto* area = new QScrollArea(parent);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    area->setAutoFillBackground(false);
    area->viewport()->setAutoFillBackground(false);
    kit::focusFollowingScroll(area);
    kit::darkScrollBar(area->verticalScrollBar());
    return area;
}

// Puts `content` in `area`; the area would fill its background, hiding the rail.
void setContent(QScrollArea* area, QWidget* content) {
    area->setWidget(content);
    // Must come after setWidget(), which turns the content's background filling on.
    content->setAutoFillBackground(false);
}

QWidget* transparent(QWidget* widget) {
    widget->setAutoFillBackground(false);
    return widget;
}

}  // namespace sidebar_frame_detail

Sidebar::Sidebar(SidebarInputs inputs, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)) {
    setObjectName(inputs_.overlay ? QStringLiteral("sidebar.overlay") : QStringLiteral("sidebar"));
    setFixedWidth(sidebarWidth);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    kit::landingLayoutProbe(this, "sidebar");

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The layout's content lives in a host made before the footer, so that it is read
    // before the footer however often it is rebuilt.
    host_ = sidebar_frame_detail::transparent(new QWidget(this));
    auto* hostColumn = new QVBoxLayout(host_);
    hostColumn->setContentsMargins(0, 0, 0, 0);
    hostColumn->setSpacing(0);
    column->addWidget(host_, 1);

    RailFooterBar::Inputs footer;
    footer.lockHandlers = inputs_.lockHandlers;
    // The footer's callbacks hold the window and the account themselves, by copied pointers, and
    // not the inputs of this sidebar.
    WindowState* window = inputs_.window;
    footer.openSettings = [window](SettingsSection section) { window->openSettings(section); };
    footer.showWhatsNew = [window] { window->setShowWhatsNew(true); };
    footer.showShortcuts = [window] { window->setShowShortcuts(true); };
    AccountSettingsModel* account = inputs_.account;
    // Without an account model, signing out does nothing.
    footer.signOut = [account] {
        if (account != nullptr) {
            account->signOut();
        }
    };
    // The account read may start the broker service; it waits for the first frame when
    // the window says how, and its answer reaches the footer through the model's change.
    footer.shown = [this, account, afterFirstPaint = inputs_.afterFirstPaint] {
        if (account != nullptr) {
            if (afterFirstPaint) {
                // The deferred function holds only the account, so it does not matter whether this
                // sidebar still exists when it runs.
                afterFirstPaint([account] { account->startOnce(); });
            } else {
                account->startOnce();
            }
        }
        // Shows at once what the account already knows. A sidebar made after the account was
        // linked gets its address here, as no change may follow to bring it.
        updateFooterAccount();
    };
    footer.sheets = inputs_.sheets;
    footer_ = new RailFooterBar(std::move(footer), this);
    column->addWidget(footer_);

    // Set before rebuild(), which reads shape_ to choose what to build. body_ is still null here,
    // so this first call builds everything.
    shape_ = currentShape();
    rebuild();

    // Connected after the first build, so that no change can reach a half-built sidebar.
    connect(inputs_.window, &WindowState::changed, this, &Sidebar::windowChanged);
    connect(inputs_.model, &WorkspaceModel::changed, this, [this](WorkspaceModel::Aspects aspects) {
        // Any one of the three aspects is enough, and the others are ignored. This refreshes the
        // activity and agents sections; a slot's section listens for itself, as
        // ServicesSidebarSection does.
        if (aspects & (WorkspaceModel::StateAspect | WorkspaceModel::ActivityAspect |
                       WorkspaceModel::LoadedAspect)) {
            refreshSections();
        }
    });
    if (account != nullptr) {
        connect(account, &AccountSettingsModel::changed, this,
                [this](AccountSettingsModel::Aspects) { updateFooterAccount(); });
    }
}

Sidebar::~Sidebar() = default;

// Leaves the sheets, the three slots and the clock unset; make() adds the sheets and the slots. A
// sidebar made from this alone still works: buildSlot() gives null and activityProjection() falls
// back to the system clock.
SidebarInputs Sidebar::inputsFrom(ContentView& content, bool overlay) {
    const ContentInputs& given = content.inputs();
    SidebarInputs inputs;
    inputs.window = &content.window();
    inputs.defaults = given.defaults;
    inputs.model = given.model;
    inputs.nav = given.nav;
    inputs.account = given.account;
    inputs.bus = given.bus;
    inputs.lockHandlers = given.lockHandlers;
    inputs.afterFirstPaint = given.afterFirstPaint;
    inputs.overlay = overlay;
    return inputs;
}

QWidget* Sidebar::make(ContentView& content, QWidget* parent, bool overlay) {
    SidebarInputs inputs = inputsFrom(content, overlay);
    inputs.sheets = &content.sheets();
    // The defaults must be present, and must outlive the sidebar: the slots keep their address.
    desktop::Defaults& defaults = *content.inputs().defaults;
    inputs.servicesSections = ServicesSidebarSection::slot(defaults);
    inputs.projectsSection = ProjectsSidebarSection::slot(defaults);
    inputs.vaultSection = SidebarVaultTree::slot(defaults);
    return new Sidebar(std::move(inputs), parent);
}

// Read from the defaults at each call and not cached, so a changed setting is noticed at the next
// windowChanged().
ShellPresentation Sidebar::presentation() const {
    return ShellDefaults::presentation(inputs_.defaults->string(
        WindowDefaultKeys::presentation, WindowDefaults::presentationDefault));
}

// Gathers what decides which widgets exist. A new fact that changes what is built belongs here and
// in the comparison in windowChanged(); otherwise the old widgets stay.
Sidebar::Shape Sidebar::currentShape() const {
    Shape shape;
    shape.presentation = presentation();
    shape.mode = inputs_.window->mode();
    shape.page = inputs_.window->page();
    shape.collapsed = inputs_.window->collapsedPages();
    return shape;
}

// Stands in for regions not measured yet: a heading counts as one row, a nested list as 1,
// anything else as 0.
int Sidebar::measured(const std::map<std::string, int>& heights, const std::string& name) {
    if (const auto found = heights.find(name); found != heights.end()) {
        return found->second;
    }
    if (name == "heading") {
        return SidebarPageRow::rowHeight;
    }
    return name == "nested" ? 1 : 0;
}

// The nested list gets its own height or the room left, whichever is less. With a reader of 600, a
// top of 100, a heading of 36 and a bottom of 200, 600 - 100 - 36 - 200 - 8 leaves 256: a list of
// 400 is cut to 256 and scrolls, one of 120 keeps 120. The 8 is the margin under the current block
// in buildPageStack(). Too little room gives 0, never a negative height.
int Sidebar::nestedBlockHeight(int readerHeight, const std::map<std::string, int>& heights) {
    const int available = std::max(0, readerHeight - measured(heights, "top") -
                                          measured(heights, "heading") -
                                          measured(heights, "bottom") - 8);
    return std::min(available, measured(heights, "nested"));
}

// The field is made as a direct child of its frame, so its parent is the box; null when there is
// no field.
QWidget* Sidebar::searchBox() const {
    return search_ != nullptr ? search_->parentWidget() : nullptr;
}

// Null in the stacked presentation, which builds no switcher.
QAbstractButton* Sidebar::modeButton(AppMode mode) const {
    for (QAbstractButton* button : modeButtons_) {
        if (button->objectName() == QStringLiteral("mode.") + qText(rawValue(mode))) {
            return button;
        }
    }
    return nullptr;
}

// The current page's heading is in the list too, so it is found like the others. Null in the
// tabbed presentation, which has no page rows.
SidebarPageRow* Sidebar::pageRow(ShellPage page) const {
    for (SidebarPageRow* row : pageRows_) {
        if (row->page() == page) {
            return row;
        }
    }
    return nullptr;
}

void Sidebar::windowChanged() {
    const Shape shape = currentShape();
    // Each presentation looks only at what it draws. The tabbed one (a) ignores a change of page
    // within the same mode, and the stacked one (b) ignores the mode but rebuilds when a page is
    // folded or opened.
    const bool relayout = shape.presentation != shape_.presentation ||
                          (shape.presentation == ShellPresentation::b &&
                           (shape.page != shape_.page || shape.collapsed != shape_.collapsed)) ||
                          (shape.presentation == ShellPresentation::a && shape.mode != shape_.mode);
    // Stored before rebuild(), which builds from shape_, and stored without a rebuild too, so that
    // the next comparison starts from the latest state.
    shape_ = shape;
    if (relayout) {
        rebuild();
        return;
    }
    const QString query = qText(inputs_.window->sidebarQuery());
    // Set only when it differs, because setText() moves the cursor to the end. While the user
    // types, the window's query already equals the field's text and the cursor stays where it is.
    if (search_ != nullptr && search_->text() != query) {
        search_->setText(query);
    }
    refreshSections();
}

void Sidebar::rebuild() {
    // A switch of mode or page changes only what lies below the search field: the title,
    // the switcher (whose chip moves) and the field with its text and focus stay.
    if (body_ != nullptr && builtPresentation_ == shape_.presentation) {
        rebuildMiddle();
        return;
    }
    // The old widgets may be running the click that brought us here: hide them now and
    // let the event loop delete them.
    const bool searchHadFocus = search_ != nullptr && search_->hasFocus();
    // Whether the field had focus is read before this, since hiding the field takes its focus
    // away.
    if (body_ != nullptr) {
        kit::retireLater(body_);
    }
    // The retired widgets die in the event loop, so a pointer kept past this point would soon
    // dangle.
    search_ = nullptr;
    modeSwitcher_ = nullptr;
    modeButtons_.clear();
    forgetMiddle();

    const bool stacked = shape_.presentation == ShellPresentation::b;
    // Lets the next rebuild() see that the title and the search field already fit the presentation
    // and can stay.
    builtPresentation_ = shape_.presentation;
    body_ = sidebar_frame_detail::transparent(new QWidget(host_));
    auto* column = new QVBoxLayout(body_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildTitleBlock(!stacked));
    column->addWidget(buildSearchBlock());
    // Built after body_ is set, because the middle's widgets take body_ as their parent.
    middle_ = buildMiddle();
    column->addWidget(middle_, 1);
    host_->layout()->addWidget(body_);
    // Filled before it shows, so that the sections' rows show with it; then shown now
    // rather than at the next turn of the loop, as a widget added to a shown parent's
    // layout would be: the frame after a switch shows the new sections.
    refreshModeSwitcher();
    refreshSections();
    body_->show();
    if (searchHadFocus && search_ != nullptr) {
        // Lets typing go on across a switch of presentation. A line edit focused for this reason
        // does not select its text, as it would for the Tab key, so the next key adds to the query
        // instead of replacing it.
        search_->setFocus(Qt::OtherFocusReason);
    }
    // The new widgets have no final sizes until the layout has run, so the measuring is queued.
    scheduleMeasure();
}

void Sidebar::rebuildMiddle() {
    // The old sections may be running the click that brought us here: hidden now, deleted
    // by the event loop.
    if (middle_ != nullptr) {
        kit::retireLater(middle_);
    }
    // Must stand between retiring and building: it clears middle_, which retiring needs, and it
    // empties pageRows_, to which the new stack appends its rows.
    forgetMiddle();
    middle_ = buildMiddle();
    // The cast is needed for the stretch, which QLayout::addWidget() does not take; the body's
    // layout is the QVBoxLayout made in rebuild().
    static_cast<QBoxLayout*>(body_->layout())->addWidget(middle_, 1);
    // The field shows the window's query, as one built anew would.
    const QString query = qText(inputs_.window->sidebarQuery());
    if (search_ != nullptr && search_->text() != query) {
        search_->setText(query);
    }
    refreshModeSwitcher();
    refreshSections();
    middle_->show();
    scheduleMeasure();
}

// Reads shape_ rather than the window, so what is built matches what windowChanged() compared. The
// caller puts the result into the layout.
QWidget* Sidebar::buildMiddle() {
    return shape_.presentation == ShellPresentation::b
               ? buildPageStack(shape_.page, shape_.collapsed.contains(shape_.page))
               : buildTabbedMiddle(shape_.mode);
}

// Deletes nothing and only drops the pointers into the middle and its measured heights; the
// widgets must already be retired. A new member that points into the middle has to be cleared here
// as well, or it would outlive its widget.
void Sidebar::forgetMiddle() {
    middle_ = nullptr;
    pageRows_.clear();
    pageStack_ = above_ = below_ = nestedContent_ = nullptr;
    heading_ = nullptr;
    nested_ = list_ = nullptr;
    activity_ = nullptr;
    agents_ = nullptr;
    slot_ = nullptr;
    heights_.clear();
}

QWidget* Sidebar::buildTitleBlock(bool withSwitcher) {
    auto* block = new sidebar_frame_detail::ClosedBlock(body_);
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(16, 36, 16, 16);
    column->setSpacing(0);
    auto* title = new kit::MeasuredLabel(QStringLiteral("Quorvane"), block);
    title->setTextFormat(Qt::PlainText);
    title->setFont(kit::systemFont(14, kit::V1::Weight::semibold));
    kit::setTextColour(title, kit::V1::text);
    kit::accessibility::mark(title, kit::accessibility::Mark::Heading);
    column->addWidget(title, 0, Qt::AlignLeft | Qt::AlignTop);
    if (withSwitcher) {
        column->addSpacing(16);
        auto* tray = new sidebar_frame_detail::ModeTray(block);
        auto* row = new QHBoxLayout(tray);
        row->setContentsMargins(4, 4, 4, 4);
        row->setSpacing(4);
        for (AppMode mode : allAppModes) {
            auto* button = new sidebar_frame_detail::ModeButton(mode, tray);
            row->addWidget(button, 1);
            // Kept twice: the tray needs the buttons to paint the chip's shadow, the sidebar to
            // find them and mark the current one.
            tray->buttons.push_back(button);
            modeButtons_.push_back(button);
            WindowState* window = inputs_.window;
            // The current mode too: clicking it opens its landing again.
            connect(button, &QAbstractButton::clicked, this,
                    [window, mode] { window->openLanding(pageOf(mode)); });
        }
        kit::accessibility::mark(tray, kit::accessibility::Mark::Container);
        tray->setAccessibleName(QStringLiteral("Workspace modes"));
        modeSwitcher_ = tray;
        column->addWidget(tray);
    }
    return block;
}

QWidget* Sidebar::buildSearchBlock() {
    auto* block = new sidebar_frame_detail::ClosedBlock(body_);
    auto* outer = new QVBoxLayout(block);
    outer->setContentsMargins(12, 12, 12, 12);
    auto* box = new sidebar_frame_detail::SearchBox(block);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(8);
    auto* glass = new QLabel(desktop::symbolText("magnifyingglass"), box);
    glass->setTextFormat(Qt::PlainText);
    glass->setFont(desktop::Fonts::symbols(12));
    kit::setTextColour(glass, kit::V1::textMuted);
    kit::accessibility::mark(glass, kit::accessibility::Mark::Hidden);
    row->addWidget(glass);
    search_ = new QLineEdit(box);
    search_->setObjectName(QStringLiteral("sidebar.search"));
    search_->setFrame(false);
    search_->setFont(kit::systemFont(12));
    search_->setPlaceholderText(QStringLiteral("Search vault, projects, services"));
    search_->setAccessibleName(QStringLiteral("Filter the sidebar by vault item, project or service"));
    search_->setAttribute(Qt::WA_MacShowFocusRect, false);
    search_->setFocusPolicy(Qt::StrongFocus);
    // With a clear palette and no filled background, the dark box painted by SearchBox shows
    // through the field.
    search_->setPalette(kit::clearFieldPalette(search_->palette()));
    search_->setAutoFillBackground(false);
    search_->setText(qText(inputs_.window->sidebarQuery()));
    WindowState* window = inputs_.window;
    // textEdited is emitted for the user's typing and not for setText(), so bringing the field in
    // line with the window does not write the query back.
    connect(search_, &QLineEdit::textEdited, this,
            [window](const QString& text) { window->setSidebarQuery(utf8(text)); });
    row->addWidget(search_, 1);
    box->setField(search_);
    outer->addWidget(box);
    return block;
}

// Gives null for Home and Agents, and for a page whose slot was left empty; the callers then add
// nothing. slot_ stays null in those cases, as forgetMiddle() left it.
QWidget* Sidebar::buildSlot(ShellPage page, bool stacked, QWidget* parent) {
    // Lives only until this function returns, so a section must copy what it keeps, as
    // ServicesSidebarSection does.
    const SidebarSlotContext context{inputs_.window, inputs_.model, inputs_.nav, inputs_.bus,
                                     stacked};
    const SidebarSlot* factory = nullptr;
    switch (page) {
        case ShellPage::services:
            factory = &inputs_.servicesSections;
            break;
        case ShellPage::projects:
            factory = &inputs_.projectsSection;
            break;
        case ShellPage::vault:
            factory = &inputs_.vaultSection;
            break;
        case ShellPage::home:
        case ShellPage::agents:
            break;
    }
    if (factory == nullptr || !*factory) {
        return nullptr;
    }
    slot_ = (*factory)(context, parent);
    return slot_;
}

QWidget* Sidebar::buildTabbedMiddle(AppMode mode) {
    list_ = sidebar_frame_detail::scrollArea(body_);
    list_->setObjectName(QStringLiteral("sidebar.list"));
    auto* content = sidebar_frame_detail::transparent(new QWidget);
    // Given to its scroll area before it is filled: the area lays its widget out at once,
    // at the width it has before the window shows it, and would shape every row there.
    sidebar_frame_detail::setContent(list_, content);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(8, 12, 8, 12);
    column->setSpacing(16);
    // Content built for the tabs gets stacked = false, which in the services section means 16
    // points between groups instead of 8.
    if (QWidget* slot = buildSlot(pageOf(mode), false, content)) {
        column->addWidget(slot);
    }
    const ActivityProjection activity = activityProjection();
    // Built from the same arguments that refreshSections() later passes to apply(), so the first
    // drawing and the updates agree.
    activity_ = new SidebarKeyedSection(
        activitySectionContent(activity, WaitingPromptsProjection(inputs_.model->waitingPrompts()),
                               activity.receipts.size(), sectionActions()), content);
    column->addWidget(activity_);
    // Takes the spare height, so that short content stays at the top instead of spreading out.
    column->addStretch(1);
    return list_;
}

QWidget* Sidebar::buildPageStack(ShellPage page, bool collapsed) {
    pageStack_ = sidebar_frame_detail::transparent(new QWidget(body_));
    pageStack_->setObjectName(QStringLiteral("sidebar.pages"));
    // Its resizing tells measure() how much room there is for the nested list; see eventFilter().
    pageStack_->installEventFilter(this);
    auto* column = new QVBoxLayout(pageStack_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    const ShellPageStack stack = shellPageStack(page);
    WindowState* window = inputs_.window;
    // Makes the row of one page and records it in pageRows_. The two callbacks, opening the page
    // and folding it, hold only the window, so they do not depend on this sidebar.
    const auto makeRow = [this, window](ShellPage rowPage, QWidget* parent) {
        auto* row = new SidebarPageRow(
            rowPage, [window, rowPage] { window->openLanding(rowPage); },
            [window, rowPage] {
                std::set<ShellPage> pages = window->collapsedPages();
                // A toggle: erase() returns how many elements it removed. A folded page gives 1
                // and is now open; an open one gives 0 and is added. The copy goes back to the
                // window, whose change leads to the rebuild.
                if (!pages.erase(rowPage)) {
                    pages.insert(rowPage);
                }
                window->setCollapsedPages(std::move(pages));
            },
            parent);
        // Set once for the life of the row, because any change of page or folding builds the whole
        // stack again.
        row->setState(rowPage == shape_.page, shape_.collapsed.contains(rowPage));
        pageRows_.push_back(row);
        return row;
    };

    above_ = new QWidget(pageStack_);
    above_->setObjectName(QStringLiteral("sidebar.top"));
    auto* aboveColumn = new QVBoxLayout(above_);
    aboveColumn->setContentsMargins(8, 12, 8, 0);
    aboveColumn->setSpacing(4);
    for (ShellPage above : stack.above) {
        aboveColumn->addWidget(makeRow(above, above_));
    }
    column->addWidget(above_);

    auto* currentMargin = new QWidget(pageStack_);
    auto* marginColumn = new QVBoxLayout(currentMargin);
    marginColumn->setContentsMargins(8, 0, 8, 8);
    auto* current = new sidebar_frame_detail::CurrentBlock(currentMargin);
    current->setObjectName(QStringLiteral("sidebar.current"));
    auto* currentColumn = new QVBoxLayout(current);
    currentColumn->setContentsMargins(0, 0, 0, 0);
    currentColumn->setSpacing(0);
    heading_ = makeRow(page, current);
    currentColumn->addWidget(heading_);
    // Home has nothing to list, and a folded page shows its heading alone. nested_ and
    // nestedContent_ then stay null, which measure() tests for.
    if (page != ShellPage::home && !collapsed) {
        nested_ = sidebar_frame_detail::scrollArea(current);
        nested_->setObjectName(QStringLiteral("sidebar.nested"));
        nestedContent_ = sidebar_frame_detail::transparent(new QWidget);
        // Before it is filled, as the tabbed list's content is.
        sidebar_frame_detail::setContent(nested_, nestedContent_);
        auto* nestedColumn = new QVBoxLayout(nestedContent_);
        nestedColumn->setContentsMargins(page == ShellPage::vault ? 0 : 12, 8, 4, 8);
        nestedColumn->setSpacing(8);
        if (page == ShellPage::agents) {
            // The agents list belongs to the sidebar itself and comes from no slot. The column
            // starts empty; refreshSections() fills it before the stack is shown.
            agents_ = new SidebarSectionColumn(8, nestedContent_);
            nestedColumn->addWidget(agents_);
        } else if (QWidget* slot = buildSlot(page, true, nestedContent_)) {
            nestedColumn->addWidget(slot);
        }
        kit::accessibility::mark(nestedContent_, kit::accessibility::Mark::Container);
        nestedContent_->setAccessibleName(SidebarPages::itemsLabel(page));
        // Rows that come or go inside the list post a layout request here, which leads to a new
        // measuring.
        nestedContent_->installEventFilter(this);
        nested_->setFixedHeight(nestedBlockHeight(0, heights_));
        currentColumn->addWidget(nested_);
    }
    marginColumn->addWidget(current);
    column->addWidget(currentMargin);

    below_ = new QWidget(pageStack_);
    below_->setObjectName(QStringLiteral("sidebar.bottom"));
    auto* belowColumn = new QVBoxLayout(below_);
    belowColumn->setContentsMargins(8, 0, 8, 8);
    belowColumn->setSpacing(4);
    for (ShellPage belowPage : stack.below) {
        belowColumn->addWidget(makeRow(belowPage, below_));
    }
    belowColumn->addWidget(new sidebar_frame_detail::Rule(below_));
    const ActivityProjection activity = activityProjection();
    activity_ = new SidebarKeyedSection(
        activitySectionContent(activity, WaitingPromptsProjection(inputs_.model->waitingPrompts()),
                               activity.receipts.size(), sectionActions()), below_);
    belowColumn->addWidget(activity_);
    // The activity section can grow or shrink, which changes the room left for the nested list.
    below_->installEventFilter(this);
    column->addWidget(below_);
    // Takes what the blocks leave, so they stay together at the top when the nested list is short.
    column->addStretch(1);
    return pageStack_;
}

// Each action holds the window and not the sidebar, so it stays usable while a click on it
// replaces the widgets.
SidebarSectionActions Sidebar::sectionActions() const {
    WindowState* window = inputs_.window;
    SidebarSectionActions actions;
    actions.openActivity = [window] { window->setShowActivity(true); };
    actions.openAgentsPage = [window] { window->selectPage(ShellPage::agents); };
    actions.openSettings = [window](SettingsSection section) { window->openSettings(section); };
    return actions;
}

// The time comes from the inputs when they bring a clock, else from the system. One projection
// serves both sections of a refresh, so they speak of the same moment.
ActivityProjection Sidebar::activityProjection() const {
    const Date now = inputs_.now ? inputs_.now() : platform::SystemClock::shared().now();
    return ActivityProjection(inputs_.model->state(), inputs_.model->openInvocations(), now);
}

void Sidebar::refreshSections() {
    // Returns before the projection is computed when nothing would show it.
    if (activity_ == nullptr && agents_ == nullptr) {
        return;
    }
    const ActivityProjection activity = activityProjection();
    const SidebarSectionActions actions = sectionActions();
    if (activity_ != nullptr) {
        activity_->apply(
            activitySectionContent(activity, WaitingPromptsProjection(inputs_.model->waitingPrompts()),
                               activity.receipts.size(), actions));
    }
    // The agents column exists only while the stacked presentation shows the Agents page unfolded.
    // The search text goes to this section and not to the activity one.
    if (agents_ != nullptr) {
        agents_->apply(agentsSectionContent(inputs_.model->state(), activity,
                                            inputs_.window->sidebarQuery(), actions));
    }
}

void Sidebar::refreshModeSwitcher() {
    const AppMode mode = inputs_.window->mode();
    for (QAbstractButton* button : modeButtons_) {
        // The cast holds because buildTitleBlock() puts nothing but ModeButton into this list. In
        // the stacked presentation the list is empty.
        static_cast<sidebar_frame_detail::ModeButton*>(button)->setCurrent(
            button->objectName() == QStringLiteral("mode.") + qText(rawValue(mode)));
    }
    // The tray paints the shadow under the current chip, so it has to be painted again when the
    // chip moves.
    if (modeSwitcher_ != nullptr) {
        modeSwitcher_->update();
    }
}

// Passes an address only when the account is linked and has a summary. In any other phase the
// empty value is passed on too, so the footer drops an address it showed before.
void Sidebar::updateFooterAccount() {
    std::optional<std::string> email;
    if (inputs_.account != nullptr) {
        const AccountSettingsModel::LinkPhase phase = inputs_.account->linkPhase();
        if (phase.kind == AccountSettingsModel::LinkPhase::Case::linked && phase.summary) {
            email = phase.summary->email;
        }
    }
    footer_->setLinkedEmail(std::move(email));
}

// Joins many requests into one: while a measuring is queued, further calls return at once, so ten
// layout requests in one turn cost one measuring. The call is bound to `this`, so Qt discards it
// if the sidebar is destroyed first.
void Sidebar::scheduleMeasure() {
    if (pageStack_ == nullptr || measureQueued_) {
        return;
    }
    measureQueued_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before measuring, so that a layout request caused by the new height can
            // queue another pass.
            measureQueued_ = false;
            measure();
        },
        Qt::QueuedConnection);
}

void Sidebar::measure() {
    // A queued measuring may run after a switch to the tabbed presentation, which has no stack.
    if (pageStack_ == nullptr) {
        return;
    }
    // Only the regions laid out now are kept, as the last layout pass wrote them.
    std::map<std::string, int> heights;
    heights["top"] = above_->sizeHint().height();
    heights["heading"] = heading_->sizeHint().height();
    heights["bottom"] = below_->sizeHint().height();
    if (nestedContent_ != nullptr) {
        // Before the first layout the viewport may have no width, and a height for it would mean
        // nothing; the size hint serves until then. Content whose height depends on its width is
        // asked for the height at the real one.
        const int width = nested_->viewport()->width();
        heights["nested"] = nestedContent_->hasHeightForWidth() && width > 0
                                ? nestedContent_->heightForWidth(width)
                                : nestedContent_->sizeHint().height();
    }
    heights_ = std::move(heights);
    if (nested_ != nullptr) {
        const int height = nestedBlockHeight(pageStack_->height(), heights_);
        // Set only when something differs, because a new fixed height asks for another layout and
        // so for another measuring. The minimum is compared too: the height can already be right
        // while the constraint still holds an older number.
        if (nested_->height() != height || nested_->minimumHeight() != height) {
            nested_->setFixedHeight(height);
        }
    }
}

bool Sidebar::eventFilter(QObject* watched, QEvent* event) {
    // Measured at once on a resize, as the stack already has its new height when the event
    // arrives, so the list fits without waiting a turn. A layout request is queued instead, since
    // the layouts have not settled yet. The events go on to their widgets either way.
    if (watched == pageStack_ && event->type() == QEvent::Resize) {
        measure();
    } else if ((watched == nestedContent_ || watched == below_) &&
               event->type() == QEvent::LayoutRequest) {
        scheduleMeasure();
    }
    return QWidget::eventFilter(watched, event);
}

void Sidebar::resizeEvent(QResizeEvent* event) {
    // The sidebar's width is fixed, so this is in practice a change of height and so of the room
    // for the nested list.
    QWidget::resizeEvent(event);
    scheduleMeasure();
}

void Sidebar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect());
    // The left corners are square: the shape's left edge lies beyond the sidebar's.
    const qreal beyond = cornerRadius * 2;
    painter.setClipRect(bounds);
    // With a corner radius of 10 the shape would start at -20, so its left curves end well before
    // 0 and the clip leaves a straight left edge; only the right corners show as round.
    kit::fillSquircle(painter, bounds.adjusted(-beyond, 0, 0, 0), cornerRadius, kit::V1::rail);
}

}  // namespace quorvane::shell
