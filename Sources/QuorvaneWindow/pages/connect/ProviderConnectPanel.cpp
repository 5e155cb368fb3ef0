/*
 * Draws the side panel that connects a provider, together with the overlay and the host that put
 * it over the window. ConnectPanelController holds the state: widget signals call into it, and its
 * changed hook or the model's changed signal leads to render, which rebuilds the body only when
 * what it shows has changed. ConnectPanelHost follows ServicesNavigation and creates, updates or
 * dismisses the overlay, which holds the panel. A press can travel through the controller's hooks
 * to the navigation and back to that dismissal, so handlers hold the controller by shared pointer
 * and the panel by QPointer.
 */
#include "QuorvaneWindow/pages/connect/ProviderConnectPanel.hpp"

#include <QAccessible>
#include <QComboBox>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>

#include "QuorvaneWindow/desktop/Background.hpp"
#include "QuorvaneCore/broker/WrittenConnection.hpp"
#include "QuorvaneCore/metadata/Connections.hpp"
#include "QuorvaneWindow/desktop/FilePanel.hpp"
#include "QuorvaneWindow/desktop/Fonts.hpp"
#include "QuorvaneWindow/desktop/SymbolText.hpp"
#include "QuorvaneWindow/desktop/Symbols.hpp"
#include "QuorvaneWindow/desktop/UrlOpener.hpp"
#include "QuorvaneWindow/kit/ControlLooks.hpp"
#include "QuorvaneWindow/kit/DesignSystem.hpp"
#include "QuorvaneWindow/kit/KeyboardFocusButton.hpp"
#include "QuorvaneWindow/kit/PlainText.hpp"
#include "QuorvaneWindow/kit/ProviderDocsSection.hpp"
#include "QuorvaneWindow/kit/ProviderPageSections.hpp"
#include "QuorvaneWindow/kit/ProviderMarkAssets.hpp"
#include "QuorvaneWindow/kit/QtText.hpp"
#include "QuorvaneWindow/kit/V1Chrome.hpp"
#include "QuorvaneWindow/kit/V1OperationToggleRow.hpp"
#include "QuorvaneWindow/kit/V1Rows.hpp"
#include "QuorvaneWindow/kit/V1Switchers.hpp"
#include "QuorvaneWindow/kit/V1Theme.hpp"
#include "QuorvaneWindow/pages/connect/ConnectPanelWidgets.hpp"
#include "QuorvaneWindow/workspace/WorkspaceConnectPanelModel.hpp"
#include "QuorvaneWindow/workspace/WorkspaceModel.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvanePresentation/content/services/ProviderDetailContent.hpp"
#include "QuorvanePresentation/copy/PlatformWording.hpp"
#include "QuorvanePresentation/projections/ProviderRegionChoice.hpp"

namespace quorvane::pages {

namespace V1 = kit::V1;

namespace connect_panel_parts {

// A plain button drawn as a symbol in a square, for the close and reveal controls; the
// keyboard's focus rings it at corner `ring`.
class SymbolButton : public kit::KeyboardFocusButton<QAbstractButton> {
  public:
    // The square is both the drawn area and the click area, since the size is fixed and the glyph
    // is centred in it. The same `ring` corner goes to the kit and to paintEvent, so both work
    // from one shape.
    SymbolButton(std::string_view symbol, int size, int square, qreal ring, QWidget* parent)
        : KeyboardFocusButton(parent), size_(size), ring_(ring) {
        setSymbol(symbol);
        setFixedSize(square, square);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        kit::focusRing(this, ring);
    }
    // The name is turned into its glyph text once, here, so painting needs no lookup. The update
    // is needed because a button that paints itself does not know its glyph has changed.
    void setSymbol(std::string_view symbol) { glyph_ = desktop::symbolText(symbol); update(); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        QColor colour = V1::textSecondary;
        // A widget that paints itself gets no disabled look from the style, so the glyph is
        // thinned here, to the same 0.4 that rebuildFooter gives a disabled footer button.
        if (!isEnabled()) {
            colour.setAlphaF(0.4f);
        }
        painter.setPen(colour);
        painter.setFont(desktop::Fonts::symbols(size_));
        painter.drawText(rect(), Qt::AlignCenter, glyph_);
        // The antialiasing is turned on only for the ring, whose rounded corners need it. The ring
        // is stroked inside the rectangle, because a widget cannot paint beyond its own bounds.
        if (showsFocusRing()) {
            painter.setRenderHint(QPainter::Antialiasing, true);
            kit::strokeInside(painter, QRectF(rect()), ring_, V1::focus, 2);
        }
    }

  private:
    QString glyph_;
    int size_;
    qreal ring_;
};

// A region choice; the keyboard's focus rings the whole row, as the kit's rows are ringed.
class RegionButton : public kit::KeyboardFocusButton<QRadioButton> {
  public:
    RegionButton(const QString& text, QWidget* parent) : KeyboardFocusButton(parent) {
        setText(text);
    }

  protected:
    // The base class paints the radio mark and the text first. The ring needs a second painter
    // opened after that call, so that it lies on top and two painters are not active on the widget
    // at once.
    void paintEvent(QPaintEvent* event) override {
        QRadioButton::paintEvent(event);
        if (showsFocusRing()) {
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing, true);
            kit::strokeInside(painter, QRectF(rect()), 6, V1::focus, 2);
        }
    }
};

// A box of corner 12 filled with `fill`, a 1-point `border` just inside its edge. A box
// that holds an entry frames it as the kit's text fields are framed: while the entry has
// the focus, the border is the accent at 2 points.
class FramedBox : public QWidget {
  public:
    FramedBox(QColor fill, QColor border, QWidget* parent)
        : QWidget(parent), fill_(fill), border_(border) {}

    // Follows one entry at a time. A second call moves the frame to the new entry, and events from
    // the earlier one are then ignored because eventFilter compares with entry_.
    void frameFocusOf(QWidget* entry) {
        entry_ = entry;
        entry->installEventFilter(this);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        kit::fillSquircle(painter, rect(), 12, fill_);
        if (entry_ && entry_->hasFocus()) {
            kit::strokeInside(painter, rect(), 12, V1::accent, 2);
        } else {
            kit::strokeInside(painter, rect(), 12, border_);
        }
    }
    // A focus change repaints the entry but not the box around it, so the box asks for its own
    // repaint here, and paintEvent then picks the accent or the plain border.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == entry_ &&
            (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
            update();
        }
        // Must stay false. The panel installs its own filter on the same entry, and Qt runs the
        // filter installed last first, which is this one. Returning true would keep FocusIn from
        // the panel's filter and from the entry itself.
        return false;
    }

  private:
    QColor fill_;
    QColor border_;
    QPointer<QWidget> entry_;
};

// The box of a secret entry or of a file's summary: the surface colour with a hairline.
FramedBox* entryBox(QWidget* parent) { return new FramedBox(V1::surface, V1::border, parent); }

// The failure box: the danger colour at 0.08 with a border at 0.35.
QWidget* failureBox() {
    QColor fill = V1::danger;
    fill.setAlphaF(0.08f);
    QColor border = V1::danger;
    border.setAlphaF(0.35f);
    return new FramedBox(fill, border, nullptr);
}

// A label column of 92 points beside its wrapping value.
QWidget* summaryRow(const QString& label, const QString& value, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    auto* name = connect::textLabel(label, 11, V1::Weight::semibold, V1::textSecondary, false, row);
    name->setFixedWidth(92);
    line->addWidget(name, 0, Qt::AlignTop);
    line->addWidget(connect::textLabel(value, 12, QFont::Normal, V1::text, true, row), 1);
    return row;
}

// Gives the stable last part of a footer button's object name, so the done button is found as
// "connect.footer.done" whatever its title says. Changing a string here changes that name for
// whoever looks the button up.
QString roleName(ConnectPanelFooterButton::Role role) {
    using R = ConnectPanelFooterButton::Role;
    switch (role) {
        case R::openFullPage:
            return QStringLiteral("openFullPage");
        case R::done:
            return QStringLiteral("done");
        case R::close:
            return QStringLiteral("close");
        case R::cta:
            return QStringLiteral("cta");
        case R::cancel:
            return QStringLiteral("cancel");
        case R::primary:
            return QStringLiteral("primary");
    }
    // The switch has no default, so a compiler that warns about unhandled enumerators can point at
    // a newly added role. This line only serves a value outside the named ones and gives an empty
    // name.
    return {};
}

// Returns the widget and hands its layout back through `layout`, so the caller can fill it without
// asking the widget for it. Margins are zero, which leaves the outer distances to the page that
// holds the column. `layout` must not be null.
QWidget* column(QWidget* parent, int spacing, QVBoxLayout** layout) {
    auto* widget = new QWidget(parent);
    auto* stack = new QVBoxLayout(widget);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(spacing);
    *layout = stack;
    return widget;
}

// The zeros have to be written before clear, which lets go of the buffer without touching its
// content. The fill reaches the caller's bytes only while no other QByteArray shares them, because
// writing to a shared one makes a separate copy first.
void wipe(QByteArray& bytes) {
    if (!bytes.isEmpty()) {
        bytes.fill('\0');
    }
    bytes.clear();
}

}  // namespace connect_panel_parts


// --- The panel -------------------------------------------------------------------------------

ProviderConnectPanel::ProviderConnectPanel(ConnectPanelRequest request, WorkspaceModel& model,
                                           ConnectPanelCallbacks callbacks, Services services,
                                           QWidget* parent)
    : QWidget(parent),
      model_(model),
      adapter_(std::make_shared<WorkspaceConnectPanelModel>(model)),
      callbacks_(std::move(callbacks)),
      services_(services) {
    {
        // The adapter asks for the token at the moment it needs it, so it gets that of the action
        // running then and not one stored at construction. The controller shares the adapter and
        // can outlive the panel, hence the guarded pointer, with an empty string once the panel is
        // gone.
        QPointer<ProviderConnectPanel> panel(this);
        adapter_->action = [panel] {
            return panel ? panel->ownerAction_.token() : std::string();
        };
    }
    setObjectName(QStringLiteral("connect-panel"));
    // The provider's name is read from `request` here because the request is moved into the
    // controller further down. Code after that move has to go through controller_->request().
    setAccessibleName(qText(request.provider.name) + " connection panel");
    // The panel takes the focus when it opens (so that Escape reaches it) and from a click,
    // but is no stop of Tab's: it has nothing of its own to ring.
    setFocusPolicy(Qt::ClickFocus);
    new SheetWindowModality(this);

    ConnectPanelController::Callbacks hooks;
    QPointer<ProviderConnectPanel> self(this);
    // The host's callbacks may delete this panel; the controller outlives it.
    hooks.onClose = [self] {
        // The function is copied to the stack before it is called. The call can end in the panel's
        // deletion, which destroys callbacks_, and a std::function must not be destroyed while it
        // is running. The page and purpose hooks below do the same.
        if (self && self->callbacks_.onClose) {
            auto onClose = self->callbacks_.onClose;
            onClose();
        }
    };
    hooks.onConnected = [self](const Connection& connection) {
        if (self && self->callbacks_.onConnected) {
            self->callbacks_.onConnected(connection);
        }
    };
    hooks.onOpenPage = [self] {
        if (self && self->callbacks_.onOpenPage) {
            auto onOpenPage = self->callbacks_.onOpenPage;
            onOpenPage();
        }
    };
    hooks.onSwitchPurpose = [self](const ConnectPanelPurpose& purpose) {
        if (self && self->callbacks_.onSwitchPurpose) {
            auto onSwitch = self->callbacks_.onSwitchPurpose;
            onSwitch(purpose);
        }
    };
    hooks.openURL = [self](const std::string& url) {
        if (self) {
            self->openURL(url);
        }
    };
    // The owner action is brought in line with the phase before the panel is drawn, so both follow
    // the same change. This hook covers the controller's changes, while the model's own changed
    // signal is connected further down and only renders.
    hooks.changed = [self] {
        if (self) {
            self->followOwnerAction();
            self->render();
        }
    };
    hooks.defer = [self](std::function<void()> call) {
        // A zero timer runs the call on the next turn of the event loop, after the present handler
        // has returned. The panel is the timer's context, and `self` is tested again inside, so a
        // call still waiting when the panel goes is dropped.
        QTimer::singleShot(0, self.data(), [self, call = std::move(call)] {
            if (self) {
                call();
            }
        });
    };
    controller_ = ConnectPanelController::make(std::move(request), adapter_, std::move(hooks));

    auto* outer = new QVBoxLayout(this);
    // The single point on the left is left free for the border line that paintEvent draws at x 0,
    // so the children start beside it.
    outer->setContentsMargins(1, 0, 0, 0);
    outer->setSpacing(0);

    // Header.
    auto* header = new QWidget(this);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(20, 16, 20, 16);
    headerRow->setSpacing(12);
    // Reads the provider from the controller, since the constructor's `request` has been moved
    // from by now.
    headerRow->addWidget(new kit::ProviderMark(controller_->request().provider, 30, header), 0,
                         Qt::AlignTop);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(3);
    title_ = connect::textLabel({}, 16, V1::Weight::semibold, V1::text, true, header);
    title_->setObjectName(QStringLiteral("connect.title"));
    subtitle_ = connect::textLabel({}, 12, QFont::Normal, V1::textSecondary, true, header);
    subtitle_->setObjectName(QStringLiteral("connect.subtitle"));
    titles->addWidget(title_);
    titles->addWidget(subtitle_);
    headerRow->addLayout(titles, 1);
    headerRow->addSpacing(8);
    auto* close = new connect_panel_parts::SymbolButton("xmark", 12, 28, 8, header);
    close->setObjectName(QStringLiteral("connect.close"));
    closeButton_ = close;
    connect(close, &QAbstractButton::clicked, this, [this] { controller_->close(); });
    headerRow->addWidget(close, 0, Qt::AlignTop);
    outer->addWidget(header);

    auto* rule = new QWidget(this);
    rule->setFixedHeight(1);
    rule->setAutoFillBackground(true);
    QPalette rulePalette = rule->palette();
    rulePalette.setColor(QPalette::Window, V1::border);
    rule->setPalette(rulePalette);
    outer->addWidget(rule);

    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("connect.scroll"));
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // An unfilled viewport lets the gradient and the surface colour painted by the panel show
    // behind the body.
    scroll_->viewport()->setAutoFillBackground(false);
    // Tab goes through the controls in the body, each scrolled into view; the area itself
    // would be a stop that shows nothing.
    scroll_->setFocusPolicy(Qt::ClickFocus);
    kit::darkScrollBar(scroll_->verticalScrollBar());
    kit::focusFollowingScroll(scroll_);
    // The filter reports the viewport's resizes to eventFilter, which keeps the body as wide as
    // the visible area. Watching the viewport and not the panel also catches the change when the
    // vertical scroll bar appears or goes.
    scroll_->viewport()->installEventFilter(this);
    outer->addWidget(scroll_, 1);

    footer_ = new QWidget(this);
    footer_->setObjectName(QStringLiteral("connect.footer"));
    footerLayout_ = new QHBoxLayout(footer_);
    footerLayout_->setContentsMargins(20, 16, 20, 16);
    footerLayout_->setSpacing(8);
    outer->addWidget(footer_);

    // The model can signal often, and such a render is cheap when nothing shown has changed:
    // structureKey and the phase then match, the body stays, and only the enabled states are
    // refreshed.
    connect(&model_, &WorkspaceModel::changed, this, [this] { render(); });
    // Runs after the titles, the scroll area and the footer exist, because a change reported from
    // within it goes through the changed hook into render, which uses them all. The render that
    // follows draws the first state whether or not a change was reported.
    controller_->prepare();
    render();
}

ProviderConnectPanel::~ProviderConnectPanel() {
    wipeFields();
}

// The controller's values are not touched by this. The entries are wired to it through textEdited,
// which setText and clear do not emit, so rebuildBody can empty the old entries and fill the new
// ones from the controller afterwards.
void ProviderConnectPanel::wipeFields() {
    // What the entries held is overwritten before the widgets release it.
    for (auto& [key, field] : fields_) {
        // The map holds guarded pointers, and an entry may already have been destroyed with its
        // body.
        if (field) {
            field->setText(QString(field->text().size(), QChar(u'\0')));
            field->clear();
        }
    }
}

bool ProviderConnectPanel::eventFilter(QObject* watched, QEvent* event) {
    if (scroll_ && watched == scroll_->viewport() && event->type() == QEvent::Resize && body_) {
        // The body's width is fixed, so it would not follow the viewport by itself. Without this,
        // a narrower panel would cut off the right side of the body, as horizontal scrolling is
        // turned off.
        body_->setFixedWidth(scroll_->viewport()->width());
    }
    // Tells the controller where the keyboard went when the owner clicks or tabs into an entry.
    // Its focused field then names that entry, and rebuildBody can put the focus back there after
    // the widgets have been replaced.
    if (event->type() == QEvent::FocusIn) {
        for (const auto& [key, field] : fields_) {
            if (field == watched) {
                controller_->setFocusedField(key);
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Keeps the panel and its controller and only changes what they are about. ConnectPanelHost relies
// on this when the purpose is switched while the panel is open.
void ProviderConnectPanel::setRequest(ConnectPanelRequest request) {
    controller_->setRequest(std::move(request));
}

// Compares with the visible title, so the result depends on the wording, and the first match wins
// if two buttons share a title. The pointer is good until the next rebuildFooter that finds a
// change, which replaces the buttons.
QAbstractButton* ProviderConnectPanel::footerButton(const QString& title) const {
    for (auto* button : footerButtons_) {
        if (button->text() == title) {
            return button;
        }
    }
    return nullptr;
}

// Null has two causes here: the page on show has no entry for the key, or the entry has been
// destroyed and its guarded pointer has emptied. Callers test for null in both cases.
QLineEdit* ProviderConnectPanel::field(const std::string& key) const {
    auto found = fields_.find(key);
    return found == fields_.end() ? nullptr : found->second.data();
}

QAbstractButton* ProviderConnectPanel::revealButton(const std::string& key) const {
    auto found = reveals_.find(key);
    return found == reveals_.end() ? nullptr : found->second.data();
}

// Links and docs buttons built in this class come through here, so an opener given in the services
// replaces the shared one for them all at once.
void ProviderConnectPanel::openURL(const std::string& url) {
    desktop::UrlOpener& opener =
        services_.urlOpener ? *services_.urlOpener : desktop::UrlOpener::shared();
    opener.open(QUrl(qText(url)));
}

// Joins what decides which widgets the body holds into one string, which render compares with the
// last one. With two saved items and the key "token" revealed, for example, it contains "|rtoken"
// and later "|2". The typed text and the focused field are left out on purpose: with them in, each
// keystroke or Tab would rebuild the body. A new state that adds, removes or relabels widgets has
// to be added here, or the page will not follow it.
std::string ProviderConnectPanel::structureKey() const {
    const auto& c = *controller_;
    std::string key;
    key += std::to_string(static_cast<int>(c.page()));
    key += '|' + std::to_string(static_cast<int>(c.phase().phase));
    key += '|' + std::to_string(static_cast<int>(c.source()));
    key += c.savedItemID() ? c.savedItemID()->toString() : "-";
    // A dash stands for an absent value, here and in the parts below, so that gaining or losing a
    // value changes the key.
    key += '|' + c.region().value_or("-");
    key += c.showsDetails() ? "|d" : "|-";
    key += c.overviewDetails() ? "|o" + std::to_string(static_cast<int>(c.overviewTab())) : "|-";
    key += c.importedFile() ? "|f" + c.importedFile()->fileName : "|-";
    for (const auto& revealed : c.revealed()) {
        key += "|r" + revealed;
    }
    // Including the allowed operations means that switching one rebuilds the body, and the rows
    // are then drawn from what the controller accepted.
    for (const auto& operation : c.allowed()) {
        key += "|a" + operation.rawValue();
    }
    key += "|" + std::to_string(c.savedItems().size());
    // The overview chooses between the provider's hero and its connections by whether there are
    // any, so the number belongs in the key. A provider without an implementation has no
    // connections to count.
    if (c.request().provider.implemented) {
        key += "|c" + std::to_string(model_.connections(*c.request().provider.implemented).size());
    }
    // The running step says what its request waits for, as it changes.
    key += c.phase().isRunning() ? "|w" + model_.requestWaits() : "|-";
    // What the replacement replaces, once the service told it as the panel opened.
    key += "|n" + c.replacedNameNote().value_or("-");
    return key;
}

// Brings the widgets in line with the controller: the titles and the footer at each call, the body
// only when its key or the phase has changed, then the focus and the scroll position. It can be
// called at any time, and calling it again without a change does little.
void ProviderConnectPanel::render() {
    // Setting the focus or filling the new body can lead to another change report before this call
    // is done. Such an inner call returns at once, or it would replace the body while the outer
    // one is still using it.
    if (rendering_) {
        return;
    }
    rendering_ = true;
    title_->setText(qText(controller_->headerTitle()));
    subtitle_->setText(qText(controller_->headerSubtitle()));
    closeButton_->setAccessibleName("Close the " + qText(controller_->request().provider.name) +
                                    " connection panel");
    const std::string key = structureKey();
    const auto phase = controller_->phase().phase;
    // Has to be worked out before shownPhase_ is overwritten near the end.
    const bool phaseChanged = shownPhase_ != phase;
    // A refusal may follow another with no step run between them (Try again refused before
    // anything starts): the body says the one the panel holds now, not the one before.
    if (key != shownKey_ || controller_->phase() != shownWhole_) {
        shownKey_ = key;
        shownWhole_ = controller_->phase();
        rebuildBody();
    } else {
        // With the same structure the widgets stay, and so do the typed text, the cursor and the
        // selection in them. Only what can be enabled changes.
        refreshFields();
    }
    rebuildFooter();
    // Focus follows the panel's focus state when the flow moves it (the first field, once
    // the panel is on screen).
    if (controller_->focusedField() != appliedFocus_) {
        appliedFocus_ = controller_->focusedField();
        if (appliedFocus_) {
            if (QLineEdit* entry = field(*appliedFocus_)) {
                entry->setFocus(Qt::OtherFocusReason);
            }
        }
    }
    // The field the flow asks the owner to fill in (Paste a new token) is brought into view,
    // with the keyboard in it, once the page holds it.
    if (controller_->fieldAsks() != shownFieldAsk_) {
        shownFieldAsk_ = controller_->fieldAsks();
        QTimer::singleShot(0, this, [this] {
            // Read when the timer fires and not captured before, because the focused field or the
            // body may have changed in between. An absent field is skipped.
            const auto& focused = controller_->focusedField();
            if (QLineEdit* entry = focused ? field(*focused) : nullptr) {
                entry->setFocus(Qt::OtherFocusReason);
                scroll_->ensureWidgetVisible(entry);
            }
        });
    }
    const bool ended = phase == Case::verified || phase == Case::failed;
    if (ended && (phaseChanged || !everShown_)) {
        // Taken before everShown_ is set below. A panel that opens on a finished run therefore
        // jumps to the outcome, while a run that ends in front of the owner scrolls there. The
        // zero timer lets the new body enter the scroll area first.
        const bool animated = everShown_;
        QTimer::singleShot(0, this, [this, animated] { scrollToOutcome(animated); });
    }
    shownPhase_ = phase;
    everShown_ = true;
    // Cleared before the signal is sent, so that a slot of rendered() may change something and
    // have it drawn. With the flag still set, that render would be dropped.
    rendering_ = false;
    Q_EMIT rendered();
}

// Scrolls just far enough for the outcome's lower edge to meet the lower edge of the viewport. An
// outcome taller than the viewport therefore shows its end and not its heading.
void ProviderConnectPanel::scrollToOutcome(bool animated) {
    // Pages other than the entry page build no outcome, and rebuildBody has reset the pointer for
    // them.
    if (!outcome_) {
        return;
    }
    body_->adjustSize();
    QScrollBar* bar = scroll_->verticalScrollBar();
    const int bottom = outcome_->mapTo(body_, QPoint(0, outcome_->height())).y();
    // With the outcome ending at 900 in a viewport 600 high, the target is 300. If it ends at 400,
    // the difference is -200 and the clamp gives 0, so the page stays at the top. The upper bound
    // keeps the target within what the bar can reach.
    const int target = std::clamp(bottom - scroll_->viewport()->height(), 0, bar->maximum());
    if (!animated) {
        bar->setValue(target);
        return;
    }
    // One animation is made on first use and then reused, so two of them cannot pull the bar to
    // different places.
    if (!scrollAnimation_) {
        scrollAnimation_ = new QVariantAnimation(this);
        scrollAnimation_->setDuration(kit::focusScrollMilliseconds);
        scrollAnimation_->setEasingCurve(kit::focusScrollEasing());
        connect(scrollAnimation_, &QVariantAnimation::valueChanged, this,
                [this](const QVariant& value) { scroll_->verticalScrollBar()->setValue(value.toInt()); });
    }
    // A new outcome can arrive while the bar is still moving. The animation is stopped and starts
    // again from where the bar is now, which avoids a jump back to the old start.
    scrollAnimation_->stop();
    scrollAnimation_->setStartValue(bar->value());
    scrollAnimation_->setEndValue(target);
    scrollAnimation_->start();
}

// Entries are closed while a run is under way. The reveal buttons follow canReveal instead, a rule
// the controller keeps.
void ProviderConnectPanel::refreshFields() {
    const bool running = controller_->phase().isRunning();
    for (auto& [key, field] : fields_) {
        if (field) {
            field->setEnabled(!running);
        }
    }
    for (auto& [key, reveal] : reveals_) {
        if (reveal) {
            reveal->setEnabled(controller_->canReveal());
        }
    }
}

// Replaces the page as a whole. The maps and outcome_ point into the old body, so they are emptied
// first and filled again by the page builders.
void ProviderConnectPanel::rebuildBody() {
    wipeFields();
    fields_.clear();
    reveals_.clear();
    outcome_ = nullptr;
    // Remembered so that a change such as opening the details or switching an operation does not
    // throw the owner back to the top. The bar limits the value to its own range when it is set
    // again below.
    const int scrolled = scroll_->verticalScrollBar()->value();
    if (body_) {
        body_->hide();
        // The old body is deleted later because this call is often made from a click inside it, as
        // when a region is chosen, and the clicked widget must survive until its handler returns.
        body_->deleteLater();
        // Taking the body out hands it over from the scroll area. If it were still set, setWidget
        // below would delete it at once and undo the delay that deleteLater gives.
        scroll_->takeWidget();
    }
    body_ = new QWidget;
    body_->setObjectName(QStringLiteral("connect.body"));
    bodyLayout_ = new QVBoxLayout(body_);
    bodyLayout_->setContentsMargins(20, 20, 20, 20);
    bodyLayout_->setSpacing(16);
    switch (controller_->page()) {
        case ConnectPanelPage::overview:
            bodyLayout_->addWidget(overviewPage());
            break;
        case ConnectPanelPage::noConnectionMethod:
            bodyLayout_->addWidget(
                new connect::V1PanelCallout("exclamationmark.triangle", V1::warning,
                                            "Quorvane has no connection method recorded for " +
                                                qText(controller_->request().provider.name) +
                                                ", so there is nothing to configure here.",
                                            body_));
            break;
        case ConnectPanelPage::signIn:
            bodyLayout_->addWidget(signInPage());
            break;
        case ConnectPanelPage::waiting:
            bodyLayout_->addWidget(waitingPage());
            break;
        case ConnectPanelPage::entry:
            bodyLayout_->addWidget(entryPage());
            break;
    }
    bodyLayout_->addStretch(1);
    scroll_->setWidget(body_);
    // The column takes the visible width, so long texts wrap instead of running past it.
    body_->setFixedWidth(scroll_->viewport()->width());
    scroll_->verticalScrollBar()->setValue(scrolled);
    // The builders set the enabled states for a first look, and this applies the same rules that
    // later renders use.
    refreshFields();
    // The entry that had the focus went away with the old body. The controller's focused field may
    // not have changed, in which case render would not set it again, so it is done here. A panel
    // that is not visible yet leaves the keyboard where it is.
    if (const auto& focused = controller_->focusedField()) {
        if (QLineEdit* entry = field(*focused); entry && isVisible()) {
            entry->setFocus(Qt::OtherFocusReason);
        }
    }
}

void ProviderConnectPanel::rebuildFooter() {
    // The panel renders at every change of the model (each reading of the document, each
    // step of a run); a button made again under a press the owner is making would lose it.
    const bool overview = controller_->request().purpose.kind == ConnectPanelPurpose::Kind::overview;
    std::vector<ConnectPanelFooterButton> footer = controller_->footer();
    // The overview flag is compared as well as the buttons, because the same buttons are laid out
    // differently in the overview.
    if (footerForOverview_ == overview && footer == shownFooter_) {
        return;
    }
    footerForOverview_ = overview;
    shownFooter_ = footer;
    for (auto* button : footerButtons_) {
        // The buttons are hidden at once and deleted later, since the press being handled may come
        // from one of them.
        button->hide();
        button->deleteLater();
    }
    footerButtons_.clear();
    while (QLayoutItem* item = footerLayout_->takeAt(0)) {
        // This deletes the layout's item, not the widget it stands for. The buttons have been
        // given to deleteLater above, and a stretch goes with its item.
        delete item;
    }
    if (!overview) {
        // Outside the overview the stretch comes first and pushes the buttons to the right. In the
        // overview it follows the first button: with A, B and C, A stands at the left and B and C
        // at the right.
        footerLayout_->addStretch(1);
    }
    bool first = true;
    for (const auto& button : footer) {
        kit::StyledButton* made =
            button.primaryStyle ? static_cast<kit::StyledButton*>(
                                      new kit::PrimaryButton(qText(button.title), false, footer_))
                                : new kit::SecondaryButton(qText(button.title), false, footer_);
        made->setAccessibleDescription(qText(button.hint));
        made->setEnabled(button.enabled);
        made->setObjectName("connect.footer." + connect_panel_parts::roleName(button.role));
        if (!button.enabled) {
            // The kit's button is thinned as a whole by an opacity effect, which makes the
            // disabled state visible without the button knowing about it.
            auto* dim = new QGraphicsOpacityEffect(made);
            dim->setOpacity(0.4);
            made->setGraphicsEffect(dim);
        }
        // The role is copied because `button` refers to an element of the local `footer` vector,
        // which is gone by the time the owner presses.
        const auto role = button.role;
        connect(made, &QAbstractButton::clicked, this, [this, role] {
            // The press may close the panel; the controller is kept alive across it.
            auto keep = controller_;
            keep->press(role);
        });
        footerLayout_->addWidget(made);
        if (overview && first) {
            footerLayout_->addStretch(1);
        }
        first = false;
        footerButtons_.push_back(made);
    }
}

// Keeps one owner action open for exactly as long as a run lasts. It begins on the first change
// that shows the phase running and ends on the first that does not, and the test for an active
// action keeps the changes between from starting another. A provider without an implementation
// gets none.
void ProviderConnectPanel::followOwnerAction() {
    const bool running = controller_->phase().isRunning();
    const auto& provider = controller_->request().provider.implemented;
    if (running && !ownerAction_.active() && provider) {
        // Each prompt the action answers comes with its token: the run's own steps (the
        // save, the deletion of what it replaced) and the service's verification prompt.
        ownerAction_ = desktop::OwnerActions::shared().begin();
    } else if (!running) {
        ownerAction_.end();
    }
}

void ProviderConnectPanel::keyPressEvent(QKeyEvent* event) {
    // Escape calls dismiss, while the close button and a click beside the panel call close. The
    // two are separate paths in the controller and should not be merged here. The key is treated
    // as handled and goes no further to the parent.
    if (event->key() == Qt::Key_Escape) {
        // A key pressed to get out of the way undoes nothing the owner saved.
        auto keep = controller_;
        keep->dismiss();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ProviderConnectPanel::paintEvent(QPaintEvent*) {
    // The order is the order of the layers: the gradient, the surface colour over it, then the
    // one-point border at the left edge, in the space that the outer layout's margin leaves free.
    QPainter painter(this);
    painter.fillRect(rect(), V1::Glass::modalGradient.across(rect()));
    painter.fillRect(rect(), V1::Glass::modalSurface);
    painter.fillRect(QRect(0, 0, 1, height()), V1::Glass::panelBorder);
}

// --- Pages -------------------------------------------------------------------------------

QWidget* ProviderConnectPanel::entryPage() {
    const auto& c = *controller_;
    const auto& provider = c.request().provider;
    QVBoxLayout* stack = nullptr;
    QWidget* page = connect_panel_parts::column(body_, 16, &stack);
    // What the replacement replaces, by the keychain's name, where the row names it otherwise.
    if (const std::optional<std::string> note = c.replacedNameNote()) {
        auto* line = connect::textLabel(qText(*note), 12, QFont::Normal, V1::warning, true, page);
        line->setObjectName(QStringLiteral("connect.replaced"));
        stack->addWidget(line);
    }
    stack->addWidget(credentialsSection());
    if (provider.accessChip) {
        auto* row = new QWidget(page);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        auto* chip = new kit::Chip(
            qText(*provider.accessChip), V1::accentText,
            kit::Chip::Symbol{desktop::symbolText("key.fill"), qText(desktop::Symbols::fontFamily)},
            row);
        chip->setAccessibleName("Minimum access: " + qText(*provider.accessChip));
        line->addWidget(chip);
        line->addStretch(1);
        stack->addWidget(row);
    }
    if (provider.tokenSource) {
        QVBoxLayout* lines = nullptr;
        QWidget* source = connect_panel_parts::column(page, 6, &lines);
        lines->addWidget(connect::textLabel(qText(*provider.tokenSource), 12, QFont::Normal,
                                            V1::textSecondary, true, source));
        if (provider.tokenSourceURL) {
            // The address is copied into the lambda, because `provider` refers into the
            // controller's request and that can be replaced while the link exists.
            const std::string url = provider.tokenSourceURL->absoluteString();
            lines->addWidget(new connect::V1PanelLink(
                "arrow.up.right.square", "Open " + qText(provider.name) + " ↗",
                "Open " + qText(url) + " in your browser", [this, url] { openURL(url); }, source));
        }
        stack->addWidget(source);
    }
    if (c.showsRegionSection()) {
        stack->addWidget(regionSection());
    }
    if (c.showsOperations()) {
        stack->addWidget(operationsSection());
    }
    stack->addWidget(detailsDisclosure());
    // The progress rows and the outcome are separate: the rows show how far the run got, and the
    // block below them stays empty until the run has ended.
    if (c.phase().showsProgressRows()) {
        stack->addWidget(progressSection());
    }
    stack->addWidget(outcomeBlock());
    return page;
}

// Shows either the picker of saved items or the provider's own fields. The choice between them
// appears only when at least one saved item exists, with the number of items on its second option.
QWidget* ProviderConnectPanel::credentialsSection() {
    const auto& c = *controller_;
    QVBoxLayout* stack = nullptr;
    QWidget* content = connect_panel_parts::column(nullptr, 12, &stack);
    const auto saved = c.savedItems();
    const bool running = c.phase().isRunning();
    if (!saved.empty()) {
        using Source = ConnectPanelCredentialSource;
        std::vector<kit::V1Segmented<Source>::Option> options = {
            {Source::newCredential, QStringLiteral("Enter a new one"), std::nullopt},
            {Source::savedItem, QStringLiteral("Use a saved item"),
             static_cast<std::int64_t>(saved.size())}};
        // The handlers capture the controller by shared pointer and not the panel, so they can
        // still run safely through a rebuild that removes the widget they belong to.
        auto controller = controller_;
        auto* segmented = new kit::V1Segmented<Source>(
            options,
            kit::Selection<Source>{
                [controller] { return controller->source(); },
                [controller](const Source& source) { controller->setSource(source); }},
            "Where the " + qText(c.request().provider.name) + " credential comes from", content);
        segmented->setObjectName(QStringLiteral("connect.source"));
        segmented->setEnabled(!running);
        stack->addWidget(segmented, 0, Qt::AlignLeft);
    }
    // Both conditions matter. If the source is still set to a saved item but the list has become
    // empty, the panel falls through to the entry fields and does not show a picker without
    // choices.
    if (c.source() == ConnectPanelCredentialSource::savedItem && !saved.empty()) {
        auto* picker = new QComboBox(content);
        picker->setObjectName(QStringLiteral("connect.savedItem"));
        picker->setAccessibleName(QStringLiteral("Which saved protected item to connect with"));
        picker->addItem(QStringLiteral("Choose a saved protected item"));
        int selected = 0;
        // The prompt takes index 0, so each item sits one place after its position in `saved`: the
        // third item, i = 2, is entry 3. When the controller's item is not in the list, `selected`
        // stays 0 and the prompt is shown.
        for (std::size_t i = 0; i < saved.size(); ++i) {
            picker->addItem(kit::shownName(saved[i].label), qText(saved[i].id.toString()));
            if (c.savedItemID() == saved[i].id) {
                selected = static_cast<int>(i) + 1;
            }
        }
        picker->setCurrentIndex(selected);
        picker->setEnabled(!running);
        auto controller = controller_;
        // The activated signal is sent for the owner's choice and not for setCurrentIndex, so
        // building the picker does not write back to the controller. The list is captured by
        // value, so an index means the item that was shown: entry 3 gives saved[2], and the prompt
        // gives no item.
        connect(picker, &QComboBox::activated, this, [controller, saved](int index) {
            controller->setSavedItemID(index <= 0 ? std::nullopt
                                                  : std::optional(saved[static_cast<std::size_t>(index - 1)].id));
        });
        stack->addWidget(picker);
        stack->addWidget(connect::textLabel(
            qText(PlatformWording::text(
                "Connect panel",
                "Nothing is read here. The value stays in the Keychain and is unlocked only when "
                "a verification or an approved action needs it.")),
            11, QFont::Normal, V1::textMuted, true, content));
    } else if (c.content()) {
        for (const auto& field : c.content()->fields) {
            stack->addWidget(credentialField(field, content));
        }
    }
    return new connect::V1PanelSection(QStringLiteral("Credentials"), content);
}

// Builds the label and the control for one field by its role. An entry is registered in fields_
// under the field's key, and a secret's reveal button in reveals_, which is where refreshFields
// and the focus handling find them. A file field registers nothing, because nothing is typed into
// it.
QWidget* ProviderConnectPanel::credentialField(const ProviderCredentialField& field,
                                               QWidget* parent) {
    auto* holder = new QWidget(parent);
    holder->setObjectName("connect.field." + qText(field.key));
    auto* stack = new QVBoxLayout(holder);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(6);
    stack->addWidget(new kit::V1FieldLabel(qText(field.label), holder));
    const bool running = controller_->phase().isRunning();
    auto controller = controller_;
    const std::string key = field.key;

    // Makes the entry shared by identifiers and secrets. It is filled from the controller, since
    // the widget is new at each rebuild, and reports typing back to it. The styling and the echo
    // mode are left to the caller.
    const auto makeEntry = [&](QWidget* into) {
        auto* entry = new QLineEdit(into);
        entry->setObjectName("connect.entry." + qText(key));
        // Once the attempt saved what was typed, the field says so rather than look as if
        // the value had been lost.
        const bool saved = controller->createdVaultItemID().has_value() && !controller->hasValue(key);
        entry->setPlaceholderText(saved ? QStringLiteral("Saved to this computer \u2014 type to replace it")
                                        : qText(field.label));
        entry->setAccessibleName(qText(field.label));
        {
            // The block ends the life of this copy of the typed value as soon as the entry has its
            // text. Filling the entry before or after the connection below makes no difference, as
            // setText does not emit textEdited.
            platform::SecureBytes typed = controller->value(key);
            entry->setText(QString::fromUtf8(reinterpret_cast<const char*>(typed.view().data()),
                                             static_cast<qsizetype>(typed.size())));
        }
        entry->setEnabled(!running);
        connect(entry, &QLineEdit::textEdited, this, [controller, key](const QString& text) {
            // The bytes must stay alive until setValue returns, because the ByteView only points
            // into them. They are wiped straight after the call, so nothing later in the handler
            // may use them.
            QByteArray bytes = text.toUtf8();
            controller->setValue(key, platform::ByteView(
                                          reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                          static_cast<std::size_t>(bytes.size())));
            connect_panel_parts::wipe(bytes);
        });
        // Lets the panel's eventFilter see FocusIn and map the entry back to its key through
        // fields_.
        entry->installEventFilter(this);
        fields_[key] = entry;
        return entry;
    };

    switch (field.role) {
        case Role::identifier: {
            QLineEdit* entry = makeEntry(holder);
            kit::applyV1TextFieldStyle(entry);
            stack->addWidget(entry);
            break;
        }
        case Role::secret: {
            connect_panel_parts::FramedBox* box = connect_panel_parts::entryBox(holder);
            box->setFixedHeight(44);
            auto* row = new QHBoxLayout(box);
            row->setContentsMargins(12, 0, 12, 0);
            row->setSpacing(8);
            QLineEdit* entry = makeEntry(box);
            // Called after makeEntry has installed the panel's filter, so the box's filter is the
            // first to run and passes the event on.
            box->frameFocusOf(entry);
            entry->setFrame(false);
            entry->setFont(kit::systemFont(14));
            QPalette palette = entry->palette();
            // The entry has neither frame nor background of its own, so that the box around it,
            // with its fill and its focus border, reads as the field.
            palette.setColor(QPalette::Base, Qt::transparent);
            palette.setColor(QPalette::Text, V1::text);
            entry->setPalette(palette);
            // The echo mode is only read here. The button changes the controller's revealed set,
            // which is part of structureKey, and the rebuild then brings the other echo mode,
            // glyph and accessible name together.
            const bool shown = controller->revealed().contains(key);
            entry->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
            row->addWidget(entry, 1);
            auto* reveal = new connect_panel_parts::SymbolButton(shown ? "eye.slash" : "eye", 12,
                                                                 24, 6, box);
            reveal->setObjectName("connect.reveal." + qText(key));
            reveal->setAccessibleName(shown ? QStringLiteral("Hide what you typed")
                                            : QStringLiteral("Show what you typed"));
            reveal->setAccessibleDescription(QStringLiteral(
                "Only affects the field you are typing in, and only before it is saved"));
            reveal->setEnabled(controller->canReveal());
            connect(reveal, &QAbstractButton::clicked, this,
                    [controller, key] { controller->toggleRevealed(key); });
            reveals_[key] = reveal;
            row->addWidget(reveal);
            stack->addWidget(box);
            break;
        }
        case Role::file: {
            // The imported file belongs to the controller and not to a field's key. Before a
            // choice there is one button; afterwards there is a summary and a button to choose
            // again. Both buttons carry the same object name, as only one of them exists at a
            // time.
            const auto& file = controller->importedFile();
            if (!file) {
                auto* choose = new kit::SecondaryButton(
                    QStringLiteral("Choose a service account JSON file…"), false, holder);
                choose->setObjectName(QStringLiteral("connect.chooseFile"));
                choose->setAccessibleDescription(QStringLiteral(
                    "Reads the file you choose; only its client email and project id are shown"));
                choose->setEnabled(!running);
                connect(choose, &QAbstractButton::clicked, this, [this] { chooseFile(); });
                stack->addWidget(choose, 0, Qt::AlignLeft);
            } else {
                QWidget* box = connect_panel_parts::entryBox(holder);
                auto* rows = new QVBoxLayout(box);
                rows->setContentsMargins(12, 12, 12, 12);
                rows->setSpacing(2);
                const QString absent = QStringLiteral("Not present in the file");
                rows->addWidget(connect_panel_parts::summaryRow(QStringLiteral("File"),
                                                                qText(file->fileName), box));
                rows->addWidget(connect_panel_parts::summaryRow(
                    QStringLiteral("Client email"),
                    file->clientEmail ? qText(*file->clientEmail) : absent, box));
                rows->addWidget(connect_panel_parts::summaryRow(
                    QStringLiteral("Project id"),
                    file->projectID ? qText(*file->projectID) : absent, box));
                stack->addWidget(box);
                auto* again = new kit::SecondaryButton(QStringLiteral("Choose a different file"),
                                                       true, holder);
                again->setObjectName(QStringLiteral("connect.chooseFile"));
                again->setEnabled(!running);
                connect(again, &QAbstractButton::clicked, this, [this] { chooseFile(); });
                stack->addWidget(again, 0, Qt::AlignLeft);
            }
            break;
        }
    }
    return holder;
}

// Asks for a file and reads it in the background. The result goes to the controller, whose change
// report brings the summary onto the page; nothing is drawn here.
void ProviderConnectPanel::chooseFile() {
    desktop::FilePanelRequest request;
    request.kind = desktop::FilePanelRequest::Kind::open;
    request.filters = {QStringLiteral("JSON files (*.json)")};
    request.prompt = QStringLiteral("Import");
    desktop::FilePanel& panel = services_.filePanel ? *services_.filePanel : desktop::FilePanel::shared();
    const auto chosen = panel.choose(window(), request);
    // A dialog closed without a choice leaves an earlier import as it was.
    if (!chosen) {
        return;
    }
    desktop::Background& background =
        services_.background ? *services_.background : desktop::Background::shared();
    // The success handler needs only the controller and holds it by shared pointer. The failure
    // handler writes to the panel's model, so it holds the panel by a guarded pointer and tests it
    // first.
    auto controller = controller_;
    const std::filesystem::path path = *chosen;
    QPointer<ProviderConnectPanel> self(this);
    // A key file is small, but a wrong choice need not be: the read stays off the GUI thread.
    background.run(
        this, [path] { return ImportedServiceAccount::read(path); },
        [controller](std::optional<ImportedServiceAccount> file) {
            // A read that gives no account leaves the earlier one in place.
            if (file) {
                controller->setImportedFile(std::move(*file));
            }
        },
        [self](std::exception_ptr failure) {
            if (!self) {
                return;
            }
            // The failure arrives as a stored exception, and rethrowing it is the way to learn its
            // type. A QuorvaneError carries a description meant to be shown, which goes to the
            // model's error message.
            try {
                std::rethrow_exception(failure);
            } catch (const QuorvaneError& error) {
                self->model_.setErrorMessage(error.errorDescription());
            } catch (...) {
            }
        });
}

// Shows the provider's regions and, below them, where requests will go, the controller's note and
// a link to the region's documentation. The last lines follow the chosen region, which is part of
// structureKey, so a new choice rebuilds them.
QWidget* ProviderConnectPanel::regionSection() {
    const auto& c = *controller_;
    const auto& provider = c.request().provider;
    QVBoxLayout* stack = nullptr;
    QWidget* content = connect_panel_parts::column(nullptr, 8, &stack);
    auto* group = new QWidget(content);
    group->setObjectName(QStringLiteral("connect.region"));
    group->setAccessibleName("Which " + qText(provider.name) + " region this connection reaches");
    auto* radios = new QVBoxLayout(group);
    radios->setContentsMargins(0, 0, 0, 0);
    radios->setSpacing(4);
    auto controller = controller_;
    for (const auto& region : provider.regions) {
        auto* radio = new connect_panel_parts::RegionButton(qText(region.label), group);
        radio->setObjectName("connect.region." + qText(region.id));
        radio->setAutoExclusive(false);
        // Compares an optional with an id. Before a region is chosen it is empty and equals no id,
        // so no button is checked and nothing is chosen on the owner's behalf.
        radio->setChecked(c.region() == region.id);
        radio->setEnabled(!c.phase().isRunning());
        radio->setFont(kit::systemFont(12));
        kit::setTextColour(radio, V1::text);
        connect(radio, &QRadioButton::clicked, this,
                [controller, id = region.id] { controller->setRegion(id); });
        radios->addWidget(radio);
    }
    stack->addWidget(group);
    if (auto host = ProviderRegionChoice::hostLine(c.region(), provider)) {
        stack->addWidget(connect::textLabel("Requests go to " + qText(*host) + ".", 11,
                                            QFont::Normal, V1::textMuted, true, content));
    }
    stack->addWidget(connect::textLabel(qText(c.regionNote()), 11, QFont::Normal,
                                        c.regionNoteIsWarning() ? V1::warning : V1::textMuted, true,
                                        content));
    // The chosen id has to belong to one of this provider's regions for the link to appear, since
    // the address comes from that region's own entry.
    if (auto region = ProviderRegionChoice::region(c.region(), provider)) {
        const std::string url = region->docs.absoluteString();
        stack->addWidget(new connect::V1PanelLink(
            "book", QStringLiteral("Open this region's documentation ↗"),
            "Open " + qText(url) + " in your browser", [this, url] { openURL(url); }, content));
    }
    return new connect::V1PanelSection(QStringLiteral("Region"), content);
}

// Shows a switch for each operation in the content, with its state read from the controller's
// allowed set. It reads the content without a test, so showsOperations must be true only when
// there is some.
QWidget* ProviderConnectPanel::operationsSection() {
    const auto& c = *controller_;
    QVBoxLayout* stack = nullptr;
    QWidget* content = connect_panel_parts::column(nullptr, 8, &stack);
    if (c.showsDetails()) {
        stack->addWidget(connect::textLabel(
            QStringLiteral("Reads are on by default; anything that changes a resource is off "
                           "until you turn it on. This set becomes the allowed operations on the "
                           "first binding you make from this connection."),
            11, QFont::Normal, V1::textMuted, true, content));
    }
    auto controller = controller_;
    for (const auto& row : c.content()->operations) {
        auto* toggleRow = new kit::V1OperationToggleRow(
            row, c.allowed().contains(row.operation), !c.phase().isRunning(), c.showsDetails(),
            [controller, operation = row.operation](bool on) { controller->setAllowed(operation, on); },
            content);
        toggleRow->toggle()->setObjectName("connect.operation." + qText(row.id()));
        stack->addWidget(toggleRow);
    }
    return new connect::V1PanelSection(QStringLiteral("Connector operations"), content);
}

// Links to the first documentation entry. With no entry the address is empty and a press does
// nothing, but the callers test for entries first and leave the link out in that case. The content
// itself must be present.
QWidget* ProviderConnectPanel::docsLink(QWidget* parent) {
    const auto& content = *controller_->content();
    const std::string url = content.docs.empty() ? std::string() : content.docs.front().url.absoluteString();
    return new connect::V1PanelLink(
        "book", QStringLiteral("Open provider docs ↗"),
        "Open " + qText(controller_->request().provider.name) + " documentation in your browser",
        [this, url] {
            if (!url.empty()) {
                openURL(url);
            }
        },
        parent);
}

// The link at the top is always there; the setup steps, callout, notes and docs link are built
// only while it is open, so a closed block costs no hidden widgets.
QWidget* ProviderConnectPanel::detailsDisclosure() {
    const auto& c = *controller_;
    const auto& content = *c.content();
    QVBoxLayout* stack = nullptr;
    QWidget* block = connect_panel_parts::column(nullptr, 12, &stack);
    const bool open = c.showsDetails();
    auto* toggle = new connect::V1PanelLink(
        open ? "chevron.down" : "chevron.right",
        open ? QStringLiteral("Hide details") : QStringLiteral("Details"),
        open ? QStringLiteral("Hide details") : QStringLiteral("Details"),
        [controller = controller_, open] { controller->setShowsDetails(!open); }, block);
    toggle->setObjectName(QStringLiteral("connect.details"));
    toggle->setColour(V1::textSecondary);
    toggle->setAccessibleDescription(
        open ? QStringLiteral("Hides the setup steps, the provider callout, the full "
                              "minimum-permission wording and the security notes")
             : QStringLiteral("Opens the setup steps, the provider callout, the full "
                              "minimum-permission wording and the security notes"));
    stack->addWidget(toggle, 0, Qt::AlignLeft);
    if (!open) {
        return block;
    }
    if (!content.connectionSteps.empty()) {
        QVBoxLayout* steps = nullptr;
        QWidget* list = connect_panel_parts::column(nullptr, 10, &steps);
        // Steps are numbered from 1 as the owner reads them, and the number comes from the
        // position, so reordering the content renumbers them.
        int index = 1;
        for (const auto& step : content.connectionSteps) {
            steps->addWidget(new connect::V1PanelNumberedStep(
                index++, step, [this](const std::string& url) { openURL(url); }, list));
        }
        stack->addWidget(new connect::V1PanelSection(QStringLiteral("How to find your credentials"), list));
    }
    if (auto callout = ConnectPanelController::calloutText(content)) {
        stack->addWidget(
            new connect::V1PanelCallout("key", V1::accentText, qText(*callout), block));
    }
    QVBoxLayout* notes = nullptr;
    QWidget* list = connect_panel_parts::column(nullptr, 8, &notes);
    const auto note = [&](const std::string& text) {
        notes->addWidget(
            connect::textLabel(qText(text), 11, QFont::Normal, V1::textMuted, true, list));
    };
    note(std::string(PlatformWording::text(
        "Connect panel",
        "The value goes straight to the Data Protection Keychain behind user presence. It is "
        "never shown again, never logged, and never returned through MCP.")));
    // The three notes appear in this order, and an absent one is skipped without leaving a gap.
    // The section itself is never empty, because the note above is added in any case.
    for (const auto& optional : {content.valueSemantics, content.tokenLifetimeNote, content.rateLimitNote}) {
        if (optional) {
            note(*optional);
        }
    }
    stack->addWidget(new connect::V1PanelSection(QStringLiteral("Security notes"), list));
    if (!content.docs.empty()) {
        stack->addWidget(docsLink(block), 0, Qt::AlignLeft);
    }
    return block;
}

// Lists all steps from the start, those not yet reached included, with the state the phase gives
// for each. The waiting text is passed to every row, and the row uses it for a running step;
// structureKey includes that text during a run, so it stays current.
QWidget* ProviderConnectPanel::progressSection() {
    QVBoxLayout* stack = nullptr;
    QWidget* rows = connect_panel_parts::column(nullptr, 8, &stack);
    for (ConnectPanelStep step : allConnectPanelSteps) {
        auto* row = new connect::V1PanelStepRow(qText(controller_->stepTitle(step)),
                                                controller_->phase().state(step), rows,
                                                qText(model_.requestWaits()));
        row->setObjectName("connect.step." + QString::number(rawValue(step)));
        stack->addWidget(row);
    }
    return new connect::V1PanelSection(QStringLiteral("Connecting"), rows);
}

// Gives the result of the run in one of three forms: verified, failed with its failure, or an
// empty block. Whichever it is, it gets the anchor's object name and is stored in outcome_ for
// scrollToOutcome.
QWidget* ProviderConnectPanel::outcomeBlock() {
    const auto& c = *controller_;
    const auto& phase = c.phase();
    const QString name = qText(c.request().provider.name);
    QWidget* block = nullptr;
    if (phase.phase == Case::verified) {
        QVBoxLayout* stack = nullptr;
        QWidget* content = connect_panel_parts::column(nullptr, 8, &stack);
        auto* line = new QWidget(content);
        auto* row = new QHBoxLayout(line);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(6);
        row->addWidget(connect::symbolLabel("checkmark.seal.fill", 14, V1::success, line));
        // The connection by its own name: a second GitHub connection is "GitHub 2".
        row->addWidget(connect::textLabel(qText(c.verifiedName()) + " is connected and verified.",
                                          14, V1::Weight::semibold, V1::success, true, line),
                       1);
        stack->addWidget(line);
        stack->addWidget(connect::textLabel(
            phase.principal ? "Verified as " + qText(*phase.principal) + "."
                            : name + " documents no account identifier for this check, so "
                                     "Quorvane records none.",
            12, QFont::Normal, V1::textSecondary, true, content));
        // When the evidence expires is said, not left to be found out by a refusal.
        static_assert(ConnectionVerification::maxAge == std::chrono::minutes(15));
        // A connection already bound (a replaced credential's) grants what its bindings
        // allow as soon as it is verified; only an unbound one waits for a binding.
        stack->addWidget(connect::textLabel(
            QStringLiteral("Verification is one fixed capability probe, not provider scope "
                           "introspection, and its evidence expires 15 minutes after the check, "
                           "unless an auto-allow grant that covers the action keeps it current.") +
                (c.verifiedConnectionIsUnbound()
                     ? QStringLiteral(" This connection grants nothing until you bind it to a "
                                      "project environment.")
                     : QString()),
            11, QFont::Normal, V1::textMuted, true, content));
        // What the deletion of the replaced credential deleted, by the keychain's name, and
        // what it left alone, as another program had it.
        for (const std::string& gone : c.deletedNotices()) {
            stack->addWidget(connect::textLabel(qText(gone), 12, QFont::Normal, V1::textSecondary,
                                                true, content));
        }
        for (const std::string& kept : c.keptNotices()) {
            stack->addWidget(connect::textLabel(qText(kept), 12, QFont::Normal, V1::warning,
                                                true, content));
        }
        block = new connect::V1PanelSection(QStringLiteral("Verified"), content);
    } else if (phase.phase == Case::failed && phase.failure) {
        const auto& failure = *phase.failure;
        // The controller writes the failure's wording, and this method only arranges it: title and
        // body first, then what became of the connection, then the keychain note if there is one.
        const auto notes = c.failureNotes(failure);
        QWidget* box = connect_panel_parts::failureBox();
        auto* stack = new QVBoxLayout(box);
        stack->setContentsMargins(12, 12, 12, 12);
        stack->setSpacing(8);
        auto* line = new QWidget(box);
        auto* row = new QHBoxLayout(line);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(6);
        row->addWidget(connect::symbolLabel("exclamationmark.octagon.fill", 14, V1::danger, line));
        const std::string heading = c.failureTitle(failure);
        auto* title = connect::textLabel(qText(heading), 14, V1::Weight::semibold,
                                         V1::danger, true, line);
        title->setObjectName(QStringLiteral("connect.failure.title"));
        row->addWidget(title, 1);
        stack->addWidget(line);
        const std::string told = c.failureBody(failure);
        auto* body = connect::textLabel(qText(told), 12, QFont::Normal, V1::text, true, box);
        body->setObjectName(QStringLiteral("connect.failure.body"));
        stack->addWidget(body);
        stack->addWidget(connect::textLabel(qText(notes.connection), 11, QFont::Normal,
                                            V1::textMuted, true, box));
        if (notes.keychain) {
            stack->addWidget(connect::textLabel(qText(*notes.keychain), 11, QFont::Normal,
                                                V1::textMuted, true, box));
        }
        if (notes.opensDocs) {
            auto* docs = new kit::SecondaryButton(QStringLiteral("Open docs"), true, box);
            // Reads the first docs entry without a test, so opensDocs may be set only when the
            // content exists and has at least one entry.
            const std::string url = c.content()->docs.front().url.absoluteString();
            connect(docs, &QAbstractButton::clicked, this, [this, url] { openURL(url); });
            stack->addWidget(docs, 0, Qt::AlignLeft);
        }
        // The box gets the title and the body as one name, so that assistive technology can read
        // the failure as a whole: "title. body".
        box->setAccessibleName(qText(heading) + ". " + qText(told));
        block = box;
    } else {
        // An ended run is not the only case that reaches this block: before and during a run it
        // stands here with no height, so the page always has its anchor and takes no visible space
        // for it.
        block = new QWidget;
        block->setFixedHeight(0);
    }
    block->setObjectName(qText(ConnectPanelController::outcomeAnchor));
    outcome_ = block;
    return block;
}

// Shows what signing in means before it starts. There is no button on the page itself, as the
// actions are in the footer. The content must be present.
QWidget* ProviderConnectPanel::signInPage() {
    const auto& content = *controller_->content();
    QVBoxLayout* stack = nullptr;
    QWidget* page = connect_panel_parts::column(body_, 12, &stack);
    for (const auto& row : content.reassuranceRows()) {
        stack->addWidget(new connect::V1PanelReassuranceRow(row.symbol, qText(row.title),
                                                            qText(row.detail), page));
    }
    if (content.providerCallout) {
        stack->addWidget(new connect::V1PanelCallout("info.circle", V1::accentText,
                                                     qText(*content.providerCallout), page));
    }
    if (!content.docs.empty()) {
        stack->addWidget(docsLink(page), 0, Qt::AlignLeft);
    }
    return page;
}

QWidget* ProviderConnectPanel::waitingPage() {
    const auto& content = *controller_->content();
    const QString name = qText(controller_->request().provider.name);
    QVBoxLayout* stack = nullptr;
    QWidget* page = connect_panel_parts::column(body_, 12, &stack);
    auto* line = new QWidget(page);
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto* busy = new QProgressBar(line);
    // A range from 0 to 0 puts the bar in its busy mode, which moves without a percentage; how
    // long the browser sign-in takes cannot be measured.
    busy->setRange(0, 0);
    busy->setTextVisible(false);
    busy->setFixedSize(24, 6);
    row->addWidget(busy);
    row->addWidget(connect::textLabel("Waiting for " + name + "…", 14, V1::Weight::semibold, V1::text,
                             false, line));
    row->addStretch(1);
    line->setAccessibleName("Waiting for " + name + "…");
    stack->addWidget(line);
    stack->addWidget(connect::textLabel("Finish signing in to " + name +
                                   " in your browser. This panel stays open until it hears back.",
                               12, QFont::Normal, V1::textSecondary, true, page));
    // Shown beneath the waiting line when the content has such a message, and left out otherwise.
    if (auto message = content.oauthUnavailableMessage()) {
        stack->addWidget(new connect::V1PanelCallout("exclamationmark.triangle", V1::warning,
                                                     qText(*message), page));
    }
    return page;
}

// Chooses among four views in order, each returning as soon as it applies: a provider without an
// implementation, the page supplied by the services for existing connections, a plain list of
// those connections, and the hero for a provider not connected yet. The first test also protects
// the later lines, which dereference `implemented`.
QWidget* ProviderConnectPanel::overviewPage() {
    const auto& c = *controller_;
    const auto& provider = c.request().provider;
    const QString name = qText(provider.name);
    QVBoxLayout* stack = nullptr;
    QWidget* page = connect_panel_parts::column(body_, 16, &stack);
    if (!provider.implemented) {
        stack->addWidget(new connect::V1PanelCallout(
            "clock", V1::textMuted,
            name + " is coming soon: no adapter has shipped, so there is nothing to connect yet. "
                   "Request it from your account page to say it matters to you.",
            page));
        return page;
    }
    const auto connections = model_.connections(*provider.implemented);
    if (!connections.empty() && services_.connectedPage) {
        auto controller = controller_;
        // The supplied page can ask for another purpose through the function it is given, which
        // goes to the controller like the panel's own requests.
        QWidget* connected = services_.connectedPage(provider, [controller](const ConnectPanelPurpose& purpose) {
            controller->switchPurpose(purpose);
        });
        // The factory may return null, in which case the plain list below takes over. A page it
        // does return is moved under this one, so it goes away with the body at the next rebuild.
        if (connected) {
            connected->setParent(page);
            stack->addWidget(connected);
            return page;
        }
    }
    if (!connections.empty()) {
        // The connected provider page's summary: each connection with its state.
        QVBoxLayout* rows = nullptr;
        QWidget* list = connect_panel_parts::column(nullptr, 8, &rows);
        for (const auto& connection : connections) {
            rows->addWidget(connect_panel_parts::summaryRow(
                kit::shownName(connection.label), qText(rawValue(connection.state)), list));
        }
        stack->addWidget(new connect::V1PanelSection(QStringLiteral("Connections"), list));
        return page;
    }
    // The provider's own hero, its call to action asking the host for the connect purpose
    // and its details button showing the same sections the provider's page shows.
    auto controller = controller_;
    kit::ProviderSignalsHero::Inputs hero;
    hero.cta = title(cardCTA(provider, false));
    hero.showsDetails = c.overviewDetails();
    hero.offersDetails = true;
    // Changes the purpose through the controller, which passes it to the host's onSwitchPurpose;
    // the panel stays open and later receives the new request.
    hero.connect = [controller] { controller->switchPurpose(ConnectPanelPurpose::connect()); };
    hero.setShowsDetails = [controller](bool shows) { controller->setOverviewDetails(shows); };
    hero.opener = services_.urlOpener;
    auto* heroView = new kit::ProviderSignalsHero(provider, std::move(hero), page);
    heroView->setObjectName(QStringLiteral("connect.overviewHero"));
    stack->addWidget(heroView);
    if (c.overviewDetails()) {
        using Tab = ConnectPanelOverviewTab;
        std::vector<kit::V1TabBar<Tab>::Tab> tabs = {
            {Tab::overview, QStringLiteral("Overview"), QStringLiteral("info.circle")},
            {Tab::setup, QStringLiteral("Setup"), QStringLiteral("wrench.and.screwdriver")},
            {Tab::capabilities, QStringLiteral("Capabilities"), QStringLiteral("checklist")},
            {Tab::docs, QStringLiteral("Docs"), QStringLiteral("book")}};
        auto* bar = new kit::V1TabBar<Tab>(
            tabs,
            kit::Selection<Tab>{[controller] { return controller->overviewTab(); },
                                [controller](const Tab& tab) { controller->setOverviewTab(tab); }},
            name + " section", page);
        bar->setObjectName(QStringLiteral("connect.overviewTabs"));
        stack->addWidget(bar, 0, Qt::AlignLeft);
        // The docs section is given the opener directly and does not go through openURL, so the
        // same choice between the given and the shared opener is made here.
        desktop::UrlOpener& opener =
            services_.urlOpener ? *services_.urlOpener : desktop::UrlOpener::shared();
        // Only the chosen tab's sections are built. The tab is part of structureKey while the
        // details are open, so choosing another one rebuilds the body with its sections.
        switch (c.overviewTab()) {
            case Tab::overview:
                stack->addWidget(new kit::ProviderLongOverviewSection(provider, page));
                stack->addWidget(new kit::ProviderOperationsSection(provider, page));
                break;
            case Tab::setup:
                stack->addWidget(
                    new kit::BeforeYouConnectSection(ProviderDetailContent::standardSteps(), page));
                stack->addWidget(
                    new kit::ProviderMinimumAccessSection(provider, *provider.implemented, page));
                break;
            case Tab::capabilities:
                stack->addWidget(new kit::ProviderCapabilitiesSection(provider, page));
                break;
            case Tab::docs:
                stack->addWidget(new kit::ProviderDocsSection(provider, opener, page));
                break;
        }
    }
    return page;
}

// --- The overlay -------------------------------------------------------------------------------

ConnectPanelOverlay::ConnectPanelOverlay(ConnectPanelRequest request, WorkspaceModel& model,
                                         ConnectPanelCallbacks callbacks, QWidget* host,
                                         QWidget* beneath, ProviderConnectPanel::Services services)
    : QWidget(host), host_(host), beneath_(beneath) {
    setObjectName(QStringLiteral("connect-panel-overlay"));
    setAccessibleName("Close the " + qText(request.provider.name) + " connection panel");
    panel_ = new ProviderConnectPanel(std::move(request), model, std::move(callbacks), services, this);
    if (beneath_) {
        // With the page below disabled, its controls take neither clicks nor the keyboard while
        // the panel is open. dismiss or the destructor turns it on again.
        beneath_->setEnabled(false);
    }
    // The overlay is in no layout, so it watches the host's resizes to go on covering it.
    host->installEventFilter(this);
    setGeometry(host->rect());
    layoutPanel();
    show();
    raise();
    // In from the trailing edge.
    auto* slide = new QPropertyAnimation(panel_, "pos", this);
    slide->setDuration(kit::focusScrollMilliseconds);
    slide->setEasingCurve(kit::focusScrollEasing());
    // The slide begins with the panel just outside the right edge. In a host 1000 wide with a
    // panel of 400, it moves from x 1000 to x 600, the place layoutPanel gives it.
    slide->setStartValue(QPoint(width(), 0));
    slide->setEndValue(QPoint(width() - panelWidth(), 0));
    slide_ = slide;
    // The animation deletes itself at its end, which is why layoutPanel tests slide_ before using
    // it.
    slide->start(QAbstractAnimation::DeleteWhenStopped);
    // Gives the panel the keyboard at once, so that Escape reaches its keyPressEvent before the
    // owner has clicked anywhere.
    panel_->setFocus(Qt::OtherFocusReason);
}

// Covers an overlay that is destroyed without dismiss, for example together with its host; the
// page below would otherwise stay disabled.
ConnectPanelOverlay::~ConnectPanelOverlay() {
    if (host_) {
        host_->removeEventFilter(this);
    }
    if (beneath_) {
        beneath_->setEnabled(true);
    }
}

// Leaves the rule for the width to the controller and gives it the overlay's current width, so the
// value is right only after setGeometry.
int ConnectPanelOverlay::panelWidth() const {
    return ConnectPanelController::panelWidth(width());
}

void ConnectPanelOverlay::setRequest(ConnectPanelRequest request) {
    panel_->setRequest(std::move(request));
}

void ConnectPanelOverlay::layoutPanel() {
    panel_->setGeometry(width() - panelWidth(), 0, panelWidth(), height());
    // A resize while the panel slides in moves where the slide ends, or the panel would
    // stop where the old width put it.
    if (slide_ && slide_->state() == QAbstractAnimation::Running) {
        slide_->setEndValue(QPoint(width() - panelWidth(), 0));
    }
}

// The overlay takes its new size first, because layoutPanel works out the panel's place from
// width() and height().
bool ConnectPanelOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (watched == host_ && event->type() == QEvent::Resize) {
        setGeometry(host_->rect());
        layoutPanel();
    }
    return QWidget::eventFilter(watched, event);
}

void ConnectPanelOverlay::mousePressEvent(QMouseEvent* event) {
    // The position has to be tested although the panel is a child: a press that the panel does not
    // handle is passed on to its parent and arrives here too. Without the test, clicking an empty
    // part of the panel would close it.
    if (!panel_->geometry().contains(event->position().toPoint())) {
        // Closing may lead to the overlay and the panel being taken down, so the controller is
        // held until its close method has returned.
        auto keep = panel_->controller().shared_from_this();
        keep->close();
        return;
    }
    QWidget::mousePressEvent(event);
}

void ConnectPanelOverlay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), V1::Glass::modalOverlay);
    // The panel's shadow, cast towards the leading side.
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect edge = panel_->geometry();
    // The shade is a strip 41 wide that ends at the panel's left edge and grows from nothing to
    // full strength. With the panel at x 600 it runs from 559 to 600. It follows the panel's
    // geometry, so it moves with the slide.
    QLinearGradient shade(edge.left() - 41, 0, edge.left(), 0);
    shade.setColorAt(0, QColor(0, 0, 0, 0));
    shade.setColorAt(1, V1::Glass::modalShadow);
    painter.fillRect(QRect(edge.left() - 41, 0, 41, height()), shade);
}

// Takes the overlay off the window in two stages: it is hidden now and deleted on a later turn.
// The call often comes from a press inside the panel, by way of the controller, the navigation and
// ConnectPanelHost, and those frames still have to return.
void ConnectPanelOverlay::dismiss() {
    if (dismissing_) {
        return;
    }
    dismissing_ = true;
    // Done now and not left to the destructor, because a disabled widget cannot take the focus
    // that the timer below gives back.
    if (beneath_) {
        beneath_->setEnabled(true);
    }
    // Copied, as the overlay may be gone when the timer fires. It is the object name of the widget
    // that should get the keyboard back, looked up among the descendants of the page below, or of
    // the host if there is none. An absent name or widget leaves the focus alone.
    const auto focus = returnFocus_;
    QPointer<QWidget> beneath = beneath_ ? beneath_ : host_;
    // Focus goes back on the next turn, once the panel no longer holds it.
    QTimer::singleShot(0, beneath, [beneath, focus] {
        if (!beneath || !focus) {
            return;
        }
        if (auto* target = beneath->findChild<QWidget*>(*focus)) {
            target->setFocus(Qt::OtherFocusReason);
        }
    });
    hide();
    deleteLater();
}

}  // namespace quorvane::pages

#include "QuorvaneWindow/kit/PlainText.hpp"
#include "QuorvaneWindow/workspace/ServicesNavigation.hpp"

namespace quorvane::pages {

// Follows the navigation for as long as `host` lives, since it is the host's child. The last line
// calls follow once directly, so a panel requested before this object existed is shown as well.
ConnectPanelHost::ConnectPanelHost(ServicesNavigation& nav, WorkspaceModel& model, QWidget* host,
                                   QWidget* beneath, ProviderConnectPanel::Services services)
    : QObject(host), nav_(nav), model_(model), host_(host), beneath_(beneath), services_(services) {
    connect(&nav_, &ServicesNavigation::changed, this,
            [this](ServicesNavigation::Aspects aspects) {
                if (aspects.testFlag(ServicesNavigation::Aspect::connectPanel)) {
                    follow();
                }
            });
    follow();
}

ConnectPanelHost::~ConnectPanelHost() = default;

// Makes the overlay match the navigation's request. No request dismisses it, the same id leaves it
// alone, a new id is handed to the open overlay, and only a request without an overlay builds one.
void ConnectPanelHost::follow() {
    const auto& request = nav_.connectPanel();
    if (!request) {
        shown_.reset();
        if (overlay_) {
            overlay_->dismiss();
        }
        // The dismissed overlay still exists for a moment. Letting go of it here means that a
        // request coming in that time gets a new overlay and is not given to one that is closing.
        overlay_ = nullptr;
        return;
    }
    // The navigation can signal for a request already on show, and handing it over again would be
    // needless. The overlay is tested too, so that an id whose overlay is gone is shown again.
    if (shown_ == request->id && overlay_) {
        return;
    }
    shown_ = request->id;
    if (overlay_) {
        // A purpose switch: the open panel takes the new request and keeps its state.
        overlay_->setRequest(*request);
        return;
    }
    if (!host_) {
        return;
    }
    ConnectPanelCallbacks callbacks;
    ServicesNavigation* nav = &nav_;
    // A copy, because `request` refers to the navigation's own state and the callbacks below clear
    // or replace that. The callbacks capture the navigation by pointer, so it has to outlive the
    // overlay.
    const CatalogProvider provider = request->provider;
    // Closing only clears the request. The navigation's change signal then brings follow back,
    // which dismisses the overlay, so there is one way out however the panel was closed.
    callbacks.onClose = [nav] { nav->setConnectPanel(std::nullopt); };
    // The provider's page opens on the connection just made, not on its first.
    callbacks.onConnected = [nav, provider](const Connection& connection) {
        nav->setDetail(provider, connection.id);
    };
    callbacks.onOpenPage = [nav, provider] {
        nav->setConnectPanel(std::nullopt);
        nav->setDetail(provider);
    };
    callbacks.onSwitchPurpose = [nav, provider](const ConnectPanelPurpose& purpose) {
        // The present return focus is passed on, so after a switch of purpose the keyboard still
        // goes back to the control that first opened the panel.
        nav->openConnectPanel(provider, purpose, nav->panelReturnFocus());
    };
    overlay_ = new ConnectPanelOverlay(*request, model_, std::move(callbacks), host_, beneath_,
                                       services_);
    // Set after construction and in time for dismiss, which reads it. Without a recorded control
    // the focus is not moved when the panel closes.
    if (const auto& focus = nav_.panelReturnFocus()) {
        overlay_->setReturnFocus(qText(*focus));
    }
}

}  // namespace quorvane::pages
