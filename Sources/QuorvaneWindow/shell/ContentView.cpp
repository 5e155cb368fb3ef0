/*
 * Builds the main window's content: a sidebar beside the detail area, with an overlay sidebar for
 * narrow widths and layers for sheets and alerts. What should be on screen is held mainly in
 * WindowState and WorkspaceModel. Their change signals lead to syncOverlay, syncSheets and
 * syncAlerts, which compare the wanted state with what is shown and act on the difference. Sheets
 * and alerts use separate SheetHosts, and the tokens and flags kept here tell the window's own
 * dismissals from those of others. Both wait for the first show event.
 */
#include "QuorvaneWindow/shell/ContentView.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <algorithm>
#include <any>
#include <utility>

#include "QuorvaneWindow/desktop/ReduceMotion.hpp"
#include "QuorvaneWindow/kit/DesignSystem.hpp"
#include "QuorvaneWindow/kit/FocusKeeping.hpp"
#include "QuorvaneWindow/kit/KitAccessibility.hpp"
#include "QuorvaneWindow/kit/LandingChrome.hpp"
#include "QuorvaneWindow/kit/LandingLayout.hpp"
#include "QuorvaneWindow/kit/QtText.hpp"
#include "QuorvaneWindow/kit/RowBands.hpp"
#include "QuorvaneWindow/kit/V1ConfirmationCard.hpp"
#include "QuorvaneWindow/kit/V1Rows.hpp"
#include "QuorvaneWindow/kit/V1Theme.hpp"
#include "QuorvaneWindow/shell/RailFooter.hpp"
#include "QuorvanePlatform/BundleSettings.hpp"
#include "QuorvanePresentation/content/settings/SettingsAccountSectionsContent.hpp"
#include "QuorvanePresentation/navigation/AppMode.hpp"
#include "QuorvanePresentation/navigation/DeepLinks.hpp"
#include "QuorvanePresentation/navigation/WindowRequests.hpp"

namespace quorvane::shell {

namespace content_parts {

// Width of the plain sidebar widget made when no factory supplies one. A sidebar from a factory
// brings its own width.
constexpr int sidebarWidth = 260;
// The overlay sidebar's shadow falls to its trailing side.
constexpr qreal railShadowBlur = 40;
constexpr qreal railShadowOffset = 18;

// Gives the placeholder sheet its title. The search case breaks out to the last return, which also
// serves a value outside the enum. Without a default label, compilers can warn when a new
// enumerator is not handled.
QString sheetTitle(ContentView::Sheet sheet) {
    switch (sheet) {
        case ContentView::Sheet::settings:
            return QStringLiteral("Settings");
        case ContentView::Sheet::whatsNew:
            return QStringLiteral("What's new");
        case ContentView::Sheet::shortcuts:
            return QStringLiteral("Keyboard shortcuts");
        case ContentView::Sheet::activity:
            return QStringLiteral("Activity");
        case ContentView::Sheet::provisioning:
            return QStringLiteral("Provisioning request");
        case ContentView::Sheet::pairing:
            return QStringLiteral("Pair a device");
        case ContentView::Sheet::search:
            break;
    }
    return QStringLiteral("Search");
}

// The inner stage: the row and the compact overlay, which follows the stage's size.
class Stage : public QWidget {
  public:
    // The callback must not be empty, since resizeEvent calls it without a test.
    Stage(std::function<void()> resized, QWidget* parent)
        : QWidget(parent), resized_(std::move(resized)) {
        setObjectName(QStringLiteral("content-stage"));
    }

  protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        resized_();
    }

  private:
    std::function<void()> resized_;
};

// The 1-point rule between the docked sidebar and the page.
class Rule : public QWidget {
  public:
    explicit Rule(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("content-rule"));
        setFixedWidth(1);
        kit::accessibility::mark(this, kit::accessibility::Mark::Hidden);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        kit::fillRectInRowBands(painter, QRectF(rect()), kit::V1::border);
    }
};

// The narrow window's sidebar overlay: the scrim over the whole window, the sidebar's
// shadow and surface, and the sidebar itself as a child. A click on the scrim closes it.
class Overlay : public QWidget {
  public:
    // Starts hidden; ContentView decides when to show it. The callback must not be empty, since a
    // click on the scrim calls it without a test.
    Overlay(std::function<void()> scrimClicked, QWidget* parent)
        : QWidget(parent), scrimClicked_(std::move(scrimClicked)) {
        setObjectName(QStringLiteral("compact-overlay"));
        hide();
    }

    // Takes the slide progress, from 0 closed to 1 open, and the sidebar's frame in this widget's
    // coordinates. Painting and hit testing both use the stored frame, so this has to be called
    // again whenever the column moves. An empty frame means there is no column.
    void setProgress(double progress, QRect sidebar) {
        progress_ = progress;
        sidebar_ = sidebar;
        update();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor scrim = kit::V1::scrim;
        // Scales the scrim's own alpha: 0.4 at half way gives 0.4 × 0.5 = 0.2. The clamp keeps the
        // factor in range if a progress value falls outside 0 to 1. scrim is a copy, so the theme
        // colour is not changed.
        scrim.setAlphaF(scrim.alphaF() * std::clamp(progress_, 0.0, 1.0));
        painter.fillRect(rect(), scrim);
        if (!sidebar_.isEmpty()) {
            // The shadow is painted before the column, so the part of it that lies under the
            // sidebar is covered.
            kit::paintShadow(painter, QRectF(sidebar_), 0,
                             kit::ShadowSpec{kit::V1::Shadow::railEdge, railShadowBlur,
                                             QPointF(railShadowOffset, 0)});
            // The column is opaque over the page, whatever the sidebar itself paints.
            painter.fillRect(sidebar_, kit::V1::bg);
        }
    }
    // The press is accepted wherever it lands, because an ignored mouse event would go on to the
    // parent widget. An empty frame contains no point, so without a column each press counts as
    // one on the scrim.
    void mousePressEvent(QMouseEvent* event) override {
        event->accept();
        if (!sidebar_.contains(event->position().toPoint())) {
            scrimClicked_();
        }
    }
    void mouseReleaseEvent(QMouseEvent* event) override { event->accept(); }
    void mouseDoubleClickEvent(QMouseEvent* event) override { event->accept(); }
    void wheelEvent(QWheelEvent* event) override { event->accept(); }

  private:
    std::function<void()> scrimClicked_;
    double progress_ = 0;
    QRect sidebar_;
};

// Shared by the placeholder sheet and the alert card so that they look alike. Call it from the
// widget's own paintEvent, since Qt allows painting on a widget only then.
void paintCard(QWidget* card) {
    QPainter painter(card);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame = QRectF(card->rect());
    kit::fillSquircle(painter, frame, 14, kit::V1::surface);
    kit::strokeInside(painter, frame, 14, kit::V1::border);
}

// The sheet a window shows for a sheet whose view is still to come: its title and "Done".
class PlaceholderSheet : public QWidget {
  public:
    static constexpr int sheetWidth = 420;
    static constexpr int sheetHeight = 160;

    // Takes no parent, because presentSheet hands the finished widget to the sheet host. An empty
    // dismiss is allowed and makes Done do nothing.
    PlaceholderSheet(const QString& title, std::function<void()> dismiss) {
        setObjectName(QStringLiteral("placeholder-sheet"));
        setAccessibleName(title);
        resize(sheetWidth, sheetHeight);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(20, 20, 20, 18);
        column->setSpacing(8);
        auto* heading = kit::plainLabel(title, kit::systemFont(15, kit::V1::Weight::semibold),
                                        kit::V1::text, this);
        heading->setObjectName(QStringLiteral("sheet-title"));
        heading->setAccessibleName(title);
        kit::accessibility::mark(heading, kit::accessibility::Mark::Heading);
        column->addWidget(heading);
        auto* note = kit::plainLabel(QStringLiteral("This sheet is not available in this build."),
                                     kit::systemFont(13), kit::V1::textSecondary, this);
        note->setWordWrap(true);
        column->addWidget(note);
        column->addStretch(1);
        auto* buttons = new QHBoxLayout();
        buttons->addStretch(1);
        auto* done = new kit::SecondaryButton(QStringLiteral("Done"), true, this);
        done->setObjectName(QStringLiteral("sheet-done"));
        done->setAccessibleName(QStringLiteral("Done"));
        QObject::connect(done, &QAbstractButton::clicked, this, [dismiss] {
            if (dismiss) {
                dismiss();
            }
        });
        buttons->addWidget(done);
        column->addLayout(buttons);
    }

  protected:
    void paintEvent(QPaintEvent*) override { paintCard(this); }
};

// The window's alert and its confirmation: a title, a message and a row of buttons, the
// cancelling one first.
class AlertCard : public kit::V1ConfirmationCard {
  public:
    static constexpr int cardWidth = 380;

    // action must not be empty, since the click handler calls it without a test.
    struct Button {
        QString text;
        bool destructive = false;
        std::function<void()> action;
    };

    // Adds the buttons in the order given. Each object name joins the card's id and the text in
    // lower case, for example "removal-confirmation.cancel", so two buttons with the same text
    // would share a name.
    AlertCard(const QString& id, const QString& title, const QString& message,
              std::vector<Button> buttons)
        : V1ConfirmationCard(id, title, message) {
        QHBoxLayout* row = buttonRow();
        for (Button& button : buttons) {
            auto* control = new kit::V1TonedButton(
                button.destructive ? kit::V1TonedButton::Kind::filled
                                   : kit::V1TonedButton::Kind::outline,
                button.destructive ? kit::V1::danger : kit::V1::textMuted, true, button.text, this);
            control->setObjectName(id + QStringLiteral(".") + button.text.toLower());
            control->setAccessibleName(button.text);
            // buttons is the constructor's own copy, so moving the action out does not touch the
            // caller's list.
            QObject::connect(control, &QAbstractButton::clicked, this,
                             [action = std::move(button.action)] { action(); });
            row->addWidget(control);
        }
    }

  protected:
    // The window's own cards sit on the plain surface with a hairline.
    void paintEvent(QPaintEvent*) override { paintCard(this); }
};

}  // namespace content_parts

// Builds the widgets from the outside in, then connects the signals. defaults, model, nav, bus and
// routes in the inputs are dereferenced without a test, so they must be set and stay alive while
// the window uses them.
ContentView::ContentView(ContentInputs inputs, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)) {
    setObjectName(QStringLiteral("content"));
    // The window may grow without bound but never shrinks below what the page needs.
    setMinimumSize(minimumWidth, minimumHeight);
    // Created before the rest because the overlay's callback and the detail area below use it.
    window_ = new WindowState(*inputs_.defaults, *inputs_.model, *inputs_.nav, *inputs_.bus,
                              *inputs_.routes, this);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    stage_ = new content_parts::Stage([this] { positionOverlay(); }, this);
    outer->addWidget(stage_);

    auto* stageLayout = new QVBoxLayout(stage_);
    stageLayout->setContentsMargins(0, 0, 0, 0);
    stageLayout->setSpacing(0);
    body_ = new QWidget(stage_);
    body_->setObjectName(QStringLiteral("content-body"));
    stageLayout->addWidget(body_);

    // A click on the scrim changes the window state and nothing else. The changed signal then
    // leads to syncOverlay, which closes the overlay.
    overlay_ =
        new content_parts::Overlay([this] { window_->setShowCompactSidebar(false); }, stage_);
    overlayMotion_ = new QVariantAnimation(this);
    overlayMotion_->setDuration(overlayMilliseconds);
    overlayMotion_->setEasingCurve(kit::focusScrollEasing());
    connect(overlayMotion_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { setOverlayProgress(value.toDouble()); });
    // finished also arrives at the end of an opening run, so the open flag decides whether the
    // sidebar is taken down.
    connect(overlayMotion_, &QVariantAnimation::finished, this, [this] {
        if (!overlayOpen_) {
            finishOverlayClose();
        }
    });

    // The sheets cover the stage; the alert layer covers the sheets too.
    sheets_ = new SheetHost(stage_);
    alerts_ = new SheetHost(this);
    connect(sheets_, &SheetHost::dismissed, this, [this](quint64 token) { sheetDismissed(token); });
    connect(alerts_, &SheetHost::dismissed, this, [this](quint64 token) {
        // The card's buttons and syncAlerts set alertToken_ to 0 before they dismiss a card, so
        // their own dismissals do not match here.
        if (token == alertToken_) {
            // Closed by no button of ours: closing otherwise clears what it showed.
            const AlertKind closed = alertKind_;
            // The record is cleared before the model is touched, because the model's change signal
            // can lead back into syncAlerts, which must not find the closed card still recorded.
            alertToken_ = 0;
            alertKind_ = AlertKind::none;
            alertKey_.clear();
            if (closed == AlertKind::error) {
                inputs_.model->setErrorMessage(std::nullopt);
            } else if (closed == AlertKind::removal) {
                inputs_.model->clearPendingRemoval();
            }
        }
    });

    detail_ = new DetailArea(*window_, *inputs_.model, *inputs_.nav, *inputs_.bus, body_,
                             inputs_.fillPages);
    auto* row = new QHBoxLayout(body_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // The last argument tells the factory which sidebar is wanted: false for the docked one, true
    // for the overlay. A missing factory or a null result gives an empty widget, so later code can
    // use docked_ without a null test.
    docked_ = inputs_.makeSidebar ? inputs_.makeSidebar(*this, body_, false) : nullptr;
    if (!docked_) {
        docked_ = new QWidget(body_);
        docked_->setObjectName(QStringLiteral("sidebar"));
        docked_->setFixedWidth(content_parts::sidebarWidth);
    }
    row->addWidget(docked_);
    rule_ = new content_parts::Rule(body_);
    row->addWidget(rule_);
    row->addWidget(detail_, 1);

    // The signal does not say what changed, so both are synced. Each returns early when what it
    // shows already matches.
    connect(window_, &WindowState::changed, this, [this] {
        syncOverlay();
        syncSheets();
    });
    connect(inputs_.model, &WorkspaceModel::changed, this,
            [this](WorkspaceModel::Aspects aspects) { modelChanged(aspects); });
    connect(inputs_.nav, &ServicesNavigation::changed, this, [this] { syncDockedEnabled(); });
    // A connect panel may already have been open before the signal was connected, so the first
    // state is read directly.
    syncDockedEnabled();

    desktop::NotificationBus& bus = *inputs_.bus;
    bus.subscribeWhileVisible<std::any>(
        this, qText(openGlobalSearchNotification),
        [this](const std::any&) { window_->setShowGlobalSearch(true); });
    // Only a section opens the settings; a post with any other object is not for us.
    bus.subscribeWhileVisible<SettingsSection>(
        this, qText(DeepLinks::openSettingsSectionNotification),
        [this](const SettingsSection& section) { window_->openSettings(section); });
    bus.subscribeWhileVisible<std::any>(this, qText(WindowRequests::startPairingNotification),
                                        [this](const std::any&) { raisePairingCeremony(); });
    // The cast gives null under a plain QCoreApplication, which has no application state to
    // follow. The window then does without the refresh on activation.
    if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(application, &QGuiApplication::applicationStateChanged, this,
                [this](Qt::ApplicationState state) {
                    if (state == Qt::ApplicationActive && isVisible()) {
                        applicationBecameActive();
                    }
                });
    }

    // The timer is set up here but not started. showEvent starts it and hideEvent stops it, so a
    // hidden window does not poll.
    poll_.setInterval(pollMilliseconds);
    poll_.setTimerType(Qt::PreciseTimer);
    connect(&poll_, &QTimer::timeout, this, &ContentView::pollTick);

    layoutForWidth();
}

ContentView::~ContentView() {
    // The sheets' completions must not reach a half-destroyed window, and a sheet goes
    // before the ceremony it shows.
    disconnect(sheets_, nullptr, this, nullptr);
    disconnect(alerts_, nullptr, this, nullptr);
    // C++ destroys members before the base class deletes the child widgets. Deleting the stage
    // here takes the sheets down while members such as pairingCeremony_ still exist.
    delete stage_;
}

bool ContentView::isCompact() const {
    return isCompactWidth(width());
}

QWidget* ContentView::compactOverlay() const {
    return overlay_;
}

// Reports real visibility and not the wanted state: it stays true while a closing animation runs,
// and it is false when the window itself is hidden.
bool ContentView::isOverlayShown() const {
    return overlay_->isVisible();
}

// --- Layout ---------------------------------------------------------------------------

void ContentView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutForWidth();
}

// When holdFocusInPlace returns true, the || stops there and Qt's normal move to the next widget
// does not happen.
bool ContentView::focusNextPrevChild(bool next) {
    return kit::holdFocusInPlace(this) || QWidget::focusNextPrevChild(next);
}

void ContentView::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), kit::V1::bg);
}

// Runs at the end of construction and on each resize. The docked sidebar and its rule appear and
// vanish together, and syncOverlay follows because the overlay depends on the width as well.
void ContentView::layoutForWidth() {
    const bool compact = isCompact();
    docked_->setVisible(!compact);
    rule_->setVisible(!compact);
    detail_->setShellSize({static_cast<double>(width()), static_cast<double>(height())});
    syncOverlay();
}

void ContentView::syncDockedEnabled() {
    // The docked sidebar waits while a connect panel is open; the overlay one never does.
    docked_->setEnabled(!inputs_.nav->connectPanel().has_value());
}

// Opens the overlay when the window is narrow and the state asks for it, and closes it otherwise.
// The early return makes it cheap to call on each resize and state change. overlayOpen_ records
// the goal and not the picture: it turns false as the closing animation starts, while the overlay
// is still visible.
void ContentView::syncOverlay() {
    const bool wanted = isCompact() && window_->showCompactSidebar();
    if (wanted == overlayOpen_) {
        return;
    }
    overlayOpen_ = wanted;
    // Widening the window takes the overlay away at once: the sidebar is docked again.
    const bool instant = !isVisible() || desktop::ReduceMotion::enabled() || !isCompact();
    // A reopening during the closing animation finds the old sidebar still here and uses it again,
    // since finishOverlayClose has not yet cleared it.
    if (wanted && !overlaySidebar_) {
        QWidget* sidebar =
            inputs_.makeSidebar ? inputs_.makeSidebar(*this, overlay_, true) : nullptr;
        if (!sidebar) {
            sidebar = new QWidget(overlay_);
            sidebar->setObjectName(QStringLiteral("sidebar"));
            sidebar->setFixedWidth(content_parts::sidebarWidth);
        }
        sidebar->setParent(overlay_);
        overlaySidebar_ = sidebar;
    }
    // Stopping early emits no finished signal, so a closing run that is reversed does not take the
    // sidebar down.
    overlayMotion_->stop();
    // Covers a window that is not visible and reduced motion as well as widening. A progress of 0
    // does not hide the overlay by itself, so closing needs the explicit finish.
    if (instant) {
        setOverlayProgress(wanted ? 1 : 0);
        if (!wanted) {
            finishOverlayClose();
        }
        return;
    }
    if (wanted) {
        overlay_->show();
        overlay_->raise();
        overlaySidebar_->show();
    }
    // Starts from the current progress: a change of mind half way continues from 0.5 and does not
    // jump to either end.
    overlayMotion_->setStartValue(overlayProgress_);
    overlayMotion_->setEndValue(wanted ? 1.0 : 0.0);
    overlayMotion_->start();
}

// Each animation step comes through here. A value above 0 shows the overlay, but 0 does not hide
// it, so the first frame of an opening run leaves it visible. Hiding belongs to
// finishOverlayClose.
void ContentView::setOverlayProgress(double progress) {
    overlayProgress_ = progress;
    if (progress > 0 && overlaySidebar_) {
        overlay_->show();
        overlay_->raise();
        overlaySidebar_->show();
    }
    positionOverlay();
}

// deleteLater is needed because the close can start from a click inside the sidebar, whose handler
// may still be running. Clearing the pointer at once lets the next opening build a new sidebar.
void ContentView::finishOverlayClose() {
    overlayProgress_ = 0;
    overlay_->hide();
    if (overlaySidebar_) {
        overlaySidebar_->hide();
        overlaySidebar_->deleteLater();
        overlaySidebar_ = nullptr;
    }
}

void ContentView::positionOverlay() {
    overlay_->setGeometry(stage_->rect());
    if (!overlaySidebar_) {
        static_cast<content_parts::Overlay*>(overlay_)->setProgress(overlayProgress_, {});
        return;
    }
    // A sidebar of fixed width has its maximum set, 260 for the plain one made here.
    // QWIDGETSIZE_MAX means no limit was set, and then the size hint is used, raised to at least 1
    // because a widget without a layout can report -1.
    const int maximum = overlaySidebar_->maximumWidth();
    const int width =
        maximum < QWIDGETSIZE_MAX ? maximum : std::max(overlaySidebar_->sizeHint().width(), 1);
    // The column moves in from the leading edge and goes back out to it.
    const int x = static_cast<int>(std::lround(-(1.0 - overlayProgress_) * width));
    // At width 260 and progress 0.5, x is -130 and half the column shows. At 0 it is -260, just
    // outside the left edge, and at 1 it is 0.
    const QRect frame(x, 0, width, stage_->height());
    overlaySidebar_->setGeometry(frame);
    static_cast<content_parts::Overlay*>(overlay_)->setProgress(overlayProgress_, frame);
}

// --- Appearance, timers and events ----------------------------------------------------

void ContentView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!everShown_) {
        // Must be set before firstShown runs, because syncSheets and syncAlerts return at once
        // while it is false.
        everShown_ = true;
        firstShown();
    }
    poll_.start();
}

void ContentView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    poll_.stop();
}

void ContentView::firstShown() {
    detail_->setShellSize({static_cast<double>(width()), static_cast<double>(height())});
    inputs_.model->setActivePage(window_->presentedPage());
    // A model that loaded before the window appeared gets its sidebar fixture step now. Otherwise
    // modelChanged does it at the later change to loaded, and loadedSeen_ keeps the two from both
    // doing it.
    loadedSeen_ = inputs_.model->hasLoaded();
    if (loadedSeen_) {
        applySidebarReview();
    }
    kit::LandingLayoutProbe::reportWindow();
    // Catches up with sheets and alerts asked for before the window was shown, which the two syncs
    // ignored until now.
    syncSheets();
    syncAlerts();
    // The launch task: a development launch may ask for the pairing ceremony.
    QPointer<ContentView> self = this;
    QTimer::singleShot(0, this, [self] {
        if (self) {
            self->raisePairingCeremony();
        }
    });
}

void ContentView::applySidebarReview() {
    if (inputs_.sidebarReview) {
        window_->applySidebarReviewFixture(inputs_.sidebarReview());
    } else {
        window_->applySidebarReviewFixture();
    }
}

void ContentView::modelChanged(WorkspaceModel::Aspects aspects) {
    // Acts on the change from not loaded to loaded, not on each loaded signal. Before the first
    // show the matter is left to firstShown, which reads the model itself.
    if (everShown_ && (aspects & WorkspaceModel::LoadedAspect)) {
        const bool loaded = inputs_.model->hasLoaded();
        if (loaded && !loadedSeen_) {
            applySidebarReview();
        }
        loadedSeen_ = loaded;
    }
    if (aspects & (WorkspaceModel::ErrorAspect | WorkspaceModel::PendingRemovalAspect)) {
        syncAlerts();
    }
    // The page under a sheet or an alert follows the model as well (a receipt reaches the
    // sidebar while the Activity sheet is up, a failed verification marks its connection
    // behind the alert that tells it): the scrim's picture of it is drawn again.
    sheets_->refreshBackdrop();
    alerts_->refreshBackdrop();
}

void ContentView::pollTick() {
    // A slow receipt log must not pile reads up behind one another: the next read starts
    // once this one has answered.
    if (!tickRefreshing_) {
        tickRefreshing_ = true;
        QPointer<ContentView> self = this;
        // The callback is what clears the flag, so later ticks leave the activity alone until this
        // read has answered.
        inputs_.model->refreshActivity([self] {
            if (self) {
                self->tickRefreshing_ = false;
            }
        });
    }
    // Stands outside the if, so a waiting provisioning route is applied at each tick, even while a
    // read is still under way.
    window_->applyProvisioningRoute();
}

void ContentView::applicationBecameActive() {
    // The window first becomes active as it opens, while its first load is on its way
    // (for a crowded vault, megabytes of it) or just after it: that load answers with what
    // the file holds, and a change after its read is caught as the poll catches it, by the
    // file's stamp, so reading it whole again would only take the processor from the
    // first frames. Later activations read it again.
    const bool opening = !activatedBefore_;
    // Set before the loaded test, so an activation that arrives during the first load counts as
    // the opening one and the next does the full refresh.
    activatedBefore_ = true;
    if (!inputs_.model->hasLoaded()) {
        return;
    }
    if (opening) {
        inputs_.model->refreshActivity();
        return;
    }
    // The full refresh starts after the activity read has answered. The callback uses nothing but
    // the model, so it tracks the model's life and not the window's.
    QPointer<WorkspaceModel> model = inputs_.model;
    inputs_.model->refreshActivity([model] {
        if (model) {
            model->refresh();
        }
    });
}

// --- Pairing ceremony -----------------------------------------------------------------

void ContentView::raisePairingCeremony() {
    // One ceremony at a time: a second request while one exists is dropped. The factory may also
    // return nothing, and then no sheet comes up.
    if (pairingCeremony_ || !inputs_.raisePairingCeremony) {
        return;
    }
    pairingCeremony_ = inputs_.raisePairingCeremony();
    if (pairingCeremony_) {
        syncSheets();
    }
}

void ContentView::endPairingCeremony() {
    if (!pairingCeremony_) {
        return;
    }
    pairingCeremony_.reset();
    syncSheets();
}

// --- Global search --------------------------------------------------------------------

GlobalSearchInputs ContentView::globalSearchInputs() {
    GlobalSearchInputs search;
    search.model = inputs_.model;
    search.catalog = &inputs_.nav->catalog();
    search.initialQuery = inputs_.routes->searchQuery().value_or("");
    search.highlightedRow = 0;
    // The callbacks hold this guarded pointer, so one that is called after the window is gone does
    // nothing.
    QPointer<ContentView> self = this;
    search.onOpenVaultItem = [self](const UUID& itemID) {
        if (!self) {
            return;
        }
        // The page is switched before the notification goes out, so that the vault page is the
        // selected one when the post arrives.
        self->window_->select(AppMode::vault);
        self->inputs_.model->setSelectedVaultItemID(itemID);
        self->inputs_.bus->post(qText(WindowRequests::openVaultItemNotification), itemID);
    };
    search.onOpenProject = [self](const std::string& projectID) {
        if (!self) {
            return;
        }
        self->window_->select(AppMode::projects);
        self->inputs_.bus->post(qText(WindowRequests::openProjectNotification), projectID);
    };
    search.onOpenProvider = [self](const CatalogProvider& provider) {
        if (!self) {
            return;
        }
        self->window_->select(AppMode::services);
        self->inputs_.nav->setDetail(provider);
    };
    search.onClose = [self] {
        if (self) {
            self->window_->setShowGlobalSearch(false);
        }
    };
    return search;
}

// --- Sheets ---------------------------------------------------------------------------

bool ContentView::sheetWanted(Sheet sheet) const {
    // Reads the live condition behind each sheet and caches nothing. Pairing depends on a member
    // of this class; the others are asked of WindowState.
    switch (sheet) {
        case Sheet::settings:
            return window_->showSettings();
        case Sheet::whatsNew:
            return window_->showWhatsNew();
        case Sheet::shortcuts:
            return window_->showShortcuts();
        case Sheet::activity:
            return window_->showActivity();
        case Sheet::provisioning:
            return window_->provisioningRequest().has_value();
        case Sheet::pairing:
            return pairingCeremony_ != nullptr;
        case Sheet::search:
            return window_->showGlobalSearch();
    }
    return false;
}

// The other five sheets have an empty key, so they count as unchanged for as long as they are
// wanted.
std::string ContentView::sheetKey(Sheet sheet) const {
    // A sheet for an item is a new sheet when its item changes.
    if (sheet == Sheet::provisioning && window_->provisioningRequest()) {
        return window_->provisioningRequest()->id.toString();
    }
    if (sheet == Sheet::pairing && pairingCeremony_) {
        return std::to_string(reinterpret_cast<std::uintptr_t>(pairingCeremony_.get()));
    }
    return {};
}

// Clears the same condition that sheetWanted reads, then syncs so that the host follows. A new
// kind of sheet needs a matching case in both, or its Done button would leave it wanted.
void ContentView::closeSheet(Sheet sheet) {
    switch (sheet) {
        case Sheet::settings:
            window_->closeSettings();
            break;
        case Sheet::whatsNew:
            window_->setShowWhatsNew(false);
            break;
        case Sheet::shortcuts:
            window_->setShowShortcuts(false);
            break;
        case Sheet::activity:
            window_->setShowActivity(false);
            break;
        case Sheet::provisioning:
            window_->clearProvisioningRequest();
            break;
        case Sheet::pairing:
            endPairingCeremony();
            break;
        case Sheet::search:
            window_->setShowGlobalSearch(false);
            break;
    }
    syncSheets();
}

void ContentView::syncSheets() {
    // Three reasons to wait: the window has not been shown yet, sheetDismissed is still settling a
    // takeover, or the host is busy with a sheet that this window did not present.
    if (!everShown_ || deferSheets_ || (!shown_ && sheets_->isPresenting())) {
        return;
    }
    if (shown_) {
        // Settings asked for while another sheet shows (a link to a section, a page's own
        // link) comes over that sheet, which shows again once Settings closes: a page opened
        // under a sheet would show nothing. A pairing under way keeps its ceremony in front.
        const bool settingsOver = *shown_ != Sheet::settings && *shown_ != Sheet::pairing &&
                                  sheetWanted(Sheet::settings);
        if (!settingsOver && sheetWanted(*shown_) && sheetKey(*shown_) == shownKey_) {
            return;  // the sheet shown stays until its own condition clears
        }
        if (settingsOver) {
            // The covered sheet's own condition stays set. If it has been cleared by the time
            // Settings closes, the test further down drops the sheet.
            underSettings_ = shown_;
        }
        // The record is cleared before the dismissal, and closingSheet_ covers the call itself, so
        // sheetDismissed knows the closing as the window's own and does not clear the sheet's
        // condition.
        const SheetHost::Token token = sheetToken_;
        shown_.reset();
        shownKey_.clear();
        sheetToken_ = 0;
        closingSheet_ = true;
        sheets_->dismiss(token);
        closingSheet_ = false;
    }
    // Suppose Search is open and Settings is asked for: Search is remembered and Settings comes
    // up. When Settings closes, Search returns here, ahead of the list below, even if What's new
    // has become wanted meanwhile.
    if (underSettings_ && !sheetWanted(Sheet::settings)) {
        const Sheet under = *std::exchange(underSettings_, std::nullopt);
        if (sheetWanted(under)) {
            presentSheet(under);
            return;
        }
    }
    // The order is the priority when several sheets are wanted. With What's new and Search both
    // wanted, What's new is presented and Search waits for a later sync.
    for (Sheet sheet : {Sheet::settings, Sheet::whatsNew, Sheet::shortcuts, Sheet::activity,
                        Sheet::provisioning, Sheet::pairing, Sheet::search}) {
        if (sheetWanted(sheet)) {
            presentSheet(sheet);
            return;
        }
    }
}

// Builds the view for one sheet and hands it to the host. syncSheets calls it after taking the
// previous sheet down and after sheetWanted has held, which is why the provisioning request and
// the pairing ceremony can be dereferenced here without a test.
void ContentView::presentSheet(Sheet sheet) {
    QPointer<ContentView> self = this;
    std::function<void()> dismiss = [self, sheet] {
        if (self) {
            self->closeSheet(sheet);
        }
    };
    ContentSheet built;
    switch (sheet) {
        case Sheet::settings:
            if (inputs_.makeSettings) {
                SettingsSheetInputs settings;
                settings.model = inputs_.model;
                settings.shellSize = [self] {
                    return self ? self->detail_->context().shellSize : WindowSize{};
                };
                settings.dismiss = dismiss;
                settings.section = [self] {
                    return self ? self->window_->settingsSection() : SettingsSection{};
                };
                settings.setSection = [self](SettingsSection section) {
                    // A late call from a view whose Settings sheet is already closed is ignored,
                    // because openSettings would bring the sheet up again.
                    if (self && self->window_->showSettings()) {
                        self->window_->openSettings(section);
                    }
                };
                settings.watchSection = [self](QObject* receiver, std::function<void()> call) {
                    if (self && receiver) {
                        // Using the receiver as context ends the connection when it is destroyed.
                        // The signal covers the whole window state, so the call also comes for
                        // changes that leave the section as it was.
                        QObject::connect(self->window_, &WindowState::changed, receiver,
                                         [call = std::move(call)] { call(); });
                    }
                };
                built = inputs_.makeSettings(settings);
            }
            break;
        case Sheet::whatsNew: {
            auto* view = new WhatsNewSheet(
                dismiss, inputs_.routes->isProductionBuild(),
                !NoAccountServiceContent::applies(platform::BundleSettings::main(), std::nullopt));
            built = {view, QSize(WhatsNewSheet::sheetWidth, WhatsNewSheet::sheetHeight)};
            break;
        }
        case Sheet::shortcuts: {
            auto* view = new ShortcutsSheet(dismiss);
            built = {view, QSize(ShortcutsSheet::sheetWidth, ShortcutsSheet::sheetHeight)};
            break;
        }
        case Sheet::activity:
            if (inputs_.makeActivity) {
                built = inputs_.makeActivity(*inputs_.model, dismiss);
            }
            break;
        case Sheet::provisioning:
            if (inputs_.makeProvisioningResolution) {
                built = inputs_.makeProvisioningResolution(
                    *inputs_.model, *window_->provisioningRequest(), dismiss);
            }
            break;
        case Sheet::pairing:
            if (inputs_.makePairingCeremony) {
                built = inputs_.makePairingCeremony(*pairingCeremony_, dismiss);
            }
            break;
        case Sheet::search:
            if (inputs_.makeGlobalSearch) {
                built = inputs_.makeGlobalSearch(globalSearchInputs());
            }
            break;
    }
    // Catches both a factory that is not set and one that returned no widget, so a wanted sheet
    // can still be seen and closed.
    if (!built.widget) {
        built = {new content_parts::PlaceholderSheet(content_parts::sheetTitle(sheet), dismiss),
                 QSize(content_parts::PlaceholderSheet::sheetWidth,
                       content_parts::PlaceholderSheet::sheetHeight)};
    }
    // A default QSize is -1 by -1 and not valid, so a factory can leave the size out and the
    // view's own hint is used.
    if (!built.size.isValid()) {
        built.size = built.widget->sizeHint();
    }
    // Recorded before presenting, so a sync that the call sets off sees this sheet as the one
    // shown.
    shown_ = sheet;
    shownKey_ = sheetKey(sheet);
    // The alert layer is the stage's sibling, so an alert already up stays above this.
    sheetToken_ = built.sizing
                      ? sheets_->present(built.widget, built.sizing, SheetHost::Keys{dismiss, {}})
                      : sheets_->present(built.widget, built.size, SheetHost::Keys{dismiss, {}});
}

void ContentView::sheetDismissed(SheetHost::Token token) {
    if (closingSheet_) {
        return;
    }
    if (shown_ && token == sheetToken_) {
        // Another presenter took the host: the window's sheet counts as closed, and no
        // other sheet of the window comes up while that presenter's is shown.
        const Sheet closed = *shown_;
        shown_.reset();
        shownKey_.clear();
        sheetToken_ = 0;
        // closeSheet ends in syncSheets, and clearing the condition can lead there through the
        // changed signal too. The flag makes those calls return at once.
        deferSheets_ = true;
        closeSheet(closed);
        deferSheets_ = false;
    }
    // Whatever waits comes up once the host is free again.
    QPointer<ContentView> self = this;
    // Waits for the event loop because this slot is answering the host's signal. If another
    // presenter's sheet is still up by then, syncSheets returns, and the next dismissal brings a
    // new attempt.
    QTimer::singleShot(0, this, [self] {
        if (self) {
            self->syncSheets();
        }
    });
}

// --- Alert and confirmation -----------------------------------------------------------

void ContentView::syncAlerts() {
    if (!everShown_) {
        return;
    }
    const WorkspaceModel& model = *inputs_.model;
    // Gives what identifies an alert: the message text for an error, the id for a removal, or
    // nothing when none is pending. An error with new text therefore gets a new card, while the
    // same text keeps the card that is up.
    const auto keyOf = [&](AlertKind kind) -> std::optional<std::string> {
        if (kind == AlertKind::error && model.errorMessage()) {
            return *model.errorMessage();
        }
        if (kind == AlertKind::removal && model.pendingRemoval()) {
            return model.pendingRemoval()->id.toString();
        }
        return std::nullopt;
    };
    if (alertKind_ != AlertKind::none) {
        // An alert stays while its key holds. An error that arrives during a removal question
        // waits until that is settled, although errors come first in the list below.
        const auto key = keyOf(alertKind_);
        if (key && *key == alertKey_) {
            return;
        }
        // With the token zeroed first, the dismissed handler does not match it. Otherwise the
        // handler would treat this as an outside closing and clear the model's error, which may
        // already be the new message to show.
        const SheetHost::Token token = alertToken_;
        alertToken_ = 0;
        alertKind_ = AlertKind::none;
        alertKey_.clear();
        alerts_->dismiss(token);
    }
    for (AlertKind kind : {AlertKind::error, AlertKind::removal}) {
        if (const auto key = keyOf(kind)) {
            alertKey_ = *key;
            presentAlert(kind);
            return;
        }
    }
}

void ContentView::presentAlert(AlertKind kind) {
    QPointer<ContentView> self = this;
    // Each button clears what the card showed, takes it down, and lets the next one up.
    const auto finish = [self](std::function<void(WorkspaceModel&)> act) {
        return [self, act = std::move(act)] {
            if (!self) {
                return;
            }
            // The token is cleared before the dismissal for the same reason. If the handler
            // matched, it would clear the pending removal before act could confirm it.
            const SheetHost::Token token = self->alertToken_;
            self->alertToken_ = 0;
            self->alertKind_ = AlertKind::none;
            self->alertKey_.clear();
            self->alerts_->dismiss(token);
            act(*self->inputs_.model);
            // Brings up whatever is still waiting, for example a removal question that stood
            // behind an error.
            self->syncAlerts();
        };
    };
    content_parts::AlertCard* card = nullptr;
    std::function<void()> escape;
    // Return answers the alert's one button; a removal is never confirmed by Return alone.
    std::function<void()> confirm;
    if (kind == AlertKind::error) {
        const auto ok = finish([](WorkspaceModel& model) { model.setErrorMessage(std::nullopt); });
        card = new content_parts::AlertCard(
            QStringLiteral("window-alert"), QStringLiteral("Quorvane"),
            qText(inputs_.model->errorMessage().value_or(std::string())),
            {{QStringLiteral("OK"), false, ok}});
        escape = ok;
        confirm = ok;
    } else {
        const WorkspaceModel::PendingRemoval removal =
            inputs_.model->pendingRemoval().value_or(WorkspaceModel::PendingRemoval{});
        const auto cancel = finish([](WorkspaceModel& model) { model.clearPendingRemoval(); });
        const auto remove = finish([](WorkspaceModel& model) { model.confirmPendingRemoval(); });
        card = new content_parts::AlertCard(
            QStringLiteral("removal-confirmation"), QStringLiteral("Remove local item"),
            qText(removal.title + "\n\n" + removal.detail),
            {{QStringLiteral("Cancel"), false, cancel}, {QStringLiteral("Remove"), true, remove}});
        escape = cancel;
    }
    alertKind_ = kind;
    // The width is fixed at 380 and the height follows from the text, so a longer message gives a
    // taller card.
    const QSize size(content_parts::AlertCard::cardWidth,
                     card->heightFor(content_parts::AlertCard::cardWidth));
    alertToken_ = alerts_->present(card, size, SheetHost::Keys{escape, confirm});
}

}  // namespace quorvane::shell
