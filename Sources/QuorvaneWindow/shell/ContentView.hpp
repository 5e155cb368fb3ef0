#pragma once

#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QuorvaneWindow/desktop/Defaults.hpp"
#include "QuorvaneWindow/desktop/NotificationBus.hpp"
#include "QuorvaneWindow/kit/SheetHost.hpp"
#include "QuorvaneWindow/shell/DetailArea.hpp"
#include "QuorvaneWindow/shell/GrantSecretLocks.hpp"
#include "QuorvaneWindow/shell/WindowState.hpp"
#include "QuorvaneWindow/workspace/AccountSettingsModel.hpp"
#include "QuorvaneWindow/workspace/ServicesNavigation.hpp"
#include "QuorvaneWindow/workspace/WorkspaceModel.hpp"
#include "QuorvanePresentation/development/DevelopmentRoutes.hpp"
#include "QuorvanePresentation/navigation/SettingsSections.hpp"
#include "QuorvanePresentation/navigation/WindowRouting.hpp"
#include "QuorvanePresentation/projections/ProvisioningProjections.hpp"

class QVariantAnimation;

namespace quorvane::shell {

class ContentView;

// A sheet as its factory built it: the widget (the sheet host takes it) and the size of its
// card. An empty size takes the widget's size hint; a height of 0 takes the window's height.
struct ContentSheet {
    ContentSheet() = default;
    ContentSheet(QWidget* widget, QSize size,
                 std::function<QSize(QSize area)> sizing = {})
        : widget(widget), size(size), sizing(std::move(sizing)) {}

    QWidget* widget = nullptr;
    QSize size;
    // When set, the card's size follows the window: asked at every layout with the area
    // the sheets cover; `size` is then not read.
    std::function<QSize(QSize area)> sizing;
};

// What the settings are built with. The section is the window's: the settings read it and
// move it, and a deep link may move it while they are shown.
struct SettingsSheetInputs {
    WorkspaceModel* model = nullptr;
    // The window's content size now; it follows every resize.
    std::function<WindowSize()> shellSize;
    std::function<void()> dismiss;
    std::function<SettingsSection()> section;
    std::function<void(SettingsSection)> setSection;
    // Calls `call` on every change of the window's state while `receiver` lives, so the
    // settings see a section chosen elsewhere (a deep link) while they are shown.
    std::function<void(QObject* receiver, std::function<void()> call)> watchSection;
};

// What the global search palette is built with, and where its results lead. The palette
// calls `onClose` itself after each of the three openings.
struct GlobalSearchInputs {
    WorkspaceModel* model = nullptr;
    const ServiceCatalog* catalog = nullptr;
    std::string initialQuery;
    int highlightedRow = 0;
    std::function<void(const UUID& itemID)> onOpenVaultItem;
    std::function<void(const std::string& projectID)> onOpenProject;
    std::function<void(const CatalogProvider& provider)> onOpenProvider;
    std::function<void()> onClose;
};

// What the main window's content is made of. None of the pointers is owned; each must
// outlive the content.
struct ContentInputs {
    desktop::Defaults* defaults = nullptr;
    desktop::NotificationBus* bus = nullptr;
    WorkspaceModel* model = nullptr;
    ServicesNavigation* nav = nullptr;
    // Absent: the footer reads no account.
    AccountSettingsModel* account = nullptr;
    const DevelopmentRoutes* routes = nullptr;
    // The grant-secret lock handlers registered now, read at each use.
    std::function<std::vector<GrantSecretLocks::Handler>()> lockHandlers;
    // Builds the sidebar column, docked (`overlay` false) or over the compact scrim; absent:
    // a bare column.
    std::function<QWidget*(ContentView& content, QWidget* parent, bool overlay)> makeSidebar;
    // Fills the detail area's page slots; absent: every page shows its bare placeholder.
    std::function<void(DetailArea& detail)> fillPages;

    // The window's sheets. An absent factory shows a small sheet with the sheet's title and
    // "Done", which closes it as the real sheet would.
    std::function<ContentSheet(const SettingsSheetInputs&)> makeSettings;
    std::function<ContentSheet(WorkspaceModel& model, std::function<void()> dismiss)> makeActivity;
    std::function<ContentSheet(WorkspaceModel& model, const ProvisioningRequestCard& card,
                               std::function<void()> dismiss)>
        makeProvisioningResolution;
    std::function<ContentSheet(QObject& ceremony, std::function<void()> onClose)>
        makePairingCeremony;
    std::function<ContentSheet(const GlobalSearchInputs&)> makeGlobalSearch;

    // The development pairing ceremony the launch asks for, made when the window raises it;
    // none when the launch asks for none, as in every production build. Absent: no ceremony
    // is ever raised.
    std::function<std::shared_ptr<QObject>()> raisePairingCeremony;
    // The sidebar review state the launch names; absent: the process's environment and
    // bundle decide.
    std::function<std::optional<SidebarReviewFixture>()> sidebarReview;
    // Runs work the window's first frame does not show once that frame is drawn (reads that
    // may start the broker service, which would compete with the drawing); absent: the work
    // runs at once.
    std::function<void(std::function<void()> work)> afterFirstPaint;
};

// The main window's content: the sidebar and the detail page side by side, or the page
// alone with the sidebar over a scrim when the window is narrow. It shows the window's
// sheets, its error alert and the removal confirmation while their conditions hold, follows
// the window's notifications while shown, and polls the activity every five seconds.
//
// The sheets come one at a time, in a fixed order of precedence, each kept until its
// condition clears; the alert and the confirmation sit above whatever sheet is shown.
class ContentView : public QWidget {
    Q_OBJECT

  public:
    // The sheets the window presents, in their order of precedence.
    enum class Sheet : std::uint8_t {
        settings,
        whatsNew,
        shortcuts,
        activity,
        provisioning,
        pairing,
        search,
    };

    static constexpr int pollMilliseconds = 5000;
    static constexpr int minimumWidth = 640;
    static constexpr int minimumHeight = 568;
    static constexpr int idealWidth = 1200;
    static constexpr int idealHeight = 800;
    static constexpr int overlayMilliseconds = 180;

    explicit ContentView(ContentInputs inputs, QWidget* parent = nullptr);
    ~ContentView() override;

    WindowState& window() { return *window_; }
    DetailArea& detail() { return *detail_; }
    const ContentInputs& inputs() const { return inputs_; }

    // Where the window's sheets are shown. A sheet another presenter shows here replaces
    // the window's own, which counts as that sheet being closed.
    SheetHost& sheets() { return *sheets_; }
    // Where the alert and the confirmation are shown, above the sheets.
    SheetHost& alerts() { return *alerts_; }

    // Decided from the width at every resize: narrower than 860 points.
    bool isCompact() const;
    // The docked sidebar and the one over the scrim; null when not built.
    QWidget* dockedSidebar() const { return docked_; }
    QWidget* overlaySidebar() const { return overlaySidebar_; }
    // The scrim with the overlay sidebar, while it is shown (sliding included).
    QWidget* compactOverlay() const;
    bool isOverlayShown() const;

    std::optional<Sheet> shownSheet() const { return shown_; }
    // What the alert layer shows now.
    bool isAlertShown() const { return alertKind_ == AlertKind::error; }
    bool isConfirmationShown() const { return alertKind_ == AlertKind::removal; }

    // The development pairing ceremony: raised at most once at a time.
    void raisePairingCeremony();
    QObject* pairingCeremony() const { return pairingCeremony_.get(); }
    void endPairingCeremony();

    // The global search's inputs as the window hands them to the palette.
    GlobalSearchInputs globalSearchInputs();

    // One tick of the activity poll: a new activity read, unless the last tick's read
    // still runs, and the provisioning launch route looked at again.
    void pollTick();
    const QTimer& activityPoll() const { return poll_; }
    bool isActivityRefreshRunning() const { return tickRefreshing_; }

    // Bringing the application to the front: the activity, then the metadata document.
    void applicationBecameActive();

    QSize sizeHint() const override { return {idealWidth, idealHeight}; }

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    // A control disabled or hidden while it holds the keyboard keeps it where it was, as far
    // as the window goes: Qt would hand it to the next control of the tab chain.
    bool focusNextPrevChild(bool next) override;

  private:
    enum class AlertKind : std::uint8_t { none, error, removal };

    void firstShown();
    void layoutForWidth();
    void syncOverlay();
    void setOverlayProgress(double progress);
    void finishOverlayClose();
    void positionOverlay();
    void syncDockedEnabled();
    void modelChanged(WorkspaceModel::Aspects aspects);
    void applySidebarReview();

    bool sheetWanted(Sheet sheet) const;
    std::string sheetKey(Sheet sheet) const;
    void syncSheets();
    void presentSheet(Sheet sheet);
    void closeSheet(Sheet sheet);
    void sheetDismissed(SheetHost::Token token);

    void syncAlerts();
    void presentAlert(AlertKind kind);

    ContentInputs inputs_;
    WindowState* window_ = nullptr;
    QWidget* stage_ = nullptr;
    QWidget* body_ = nullptr;
    QWidget* docked_ = nullptr;
    QWidget* rule_ = nullptr;
    DetailArea* detail_ = nullptr;
    QWidget* overlay_ = nullptr;
    QPointer<QWidget> overlaySidebar_;
    QVariantAnimation* overlayMotion_ = nullptr;
    double overlayProgress_ = 0;
    bool overlayOpen_ = false;
    SheetHost* sheets_ = nullptr;
    SheetHost* alerts_ = nullptr;

    std::optional<Sheet> shown_;
    // The sheet Settings came over, which shows again once Settings closes.
    std::optional<Sheet> underSettings_;
    std::string shownKey_;
    SheetHost::Token sheetToken_ = 0;
    bool closingSheet_ = false;
    bool deferSheets_ = false;
    AlertKind alertKind_ = AlertKind::none;
    std::string alertKey_;
    SheetHost::Token alertToken_ = 0;

    std::shared_ptr<QObject> pairingCeremony_;
    QTimer poll_;
    bool tickRefreshing_ = false;
    bool everShown_ = false;
    bool loadedSeen_ = false;
    // Whether the application has become active since the window was made.
    bool activatedBefore_ = false;
};

}  // namespace quorvane::shell
