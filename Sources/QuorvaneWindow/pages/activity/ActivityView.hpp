#pragma once

#include <QPointer>
#include <QSize>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvaneWindow/kit/LandingChrome.hpp"
#include "QuorvaneWindow/workspace/WorkspaceModel.hpp"
#include "QuorvaneCore/grants/Grant.hpp"
#include "QuorvaneCore/metadata/AuditEvent.hpp"
#include "QuorvaneCore/remote/RemoteDecisionProjections.hpp"
#include "QuorvanePlatform/Clock.hpp"
#include "QuorvanePresentation/approvals/PromptDates.hpp"
#include "QuorvanePresentation/projections/ProvisioningProjections.hpp"
#include "QuorvanePresentation/projections/WorkspaceProjections.hpp"

class QAbstractButton;
class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace quorvane {
class ProductionBannerModel;
class RemoteApprovalBroker;
class RemoteArmingModel;
class SheetHost;
}

namespace quorvane::pages {

// The owner's words for each recorded decision, and how a receipt row marks it.
struct ReceiptCopy {
    ReceiptCopy() = delete;

    enum class Tint { warning, danger, accent };

    static std::string_view title(AuditDecision decision) noexcept;
    static std::string_view symbol(AuditDecision decision) noexcept;
    static Tint tint(AuditDecision decision) noexcept;
    static QColor colour(Tint tint);

    // What one line says (ReceiptLine::statusTitle), and how its row marks it.
    static std::string_view title(const ReceiptLine& line) noexcept;
    static std::string_view symbol(const ReceiptLine& line) noexcept;
    static Tint tint(const ReceiptLine& line) noexcept;
    static constexpr std::string_view requestedTitle = ReceiptLine::requestedTitle;
    static constexpr std::string_view refusedCredentialTitle = ReceiptLine::refusedCredentialTitle;
    static constexpr std::string_view revokedTitle = ReceiptLine::revokedTitle;
};

// One audit line: the decision's symbol, the operation with the decision's chip, the
// bounded result and, when the line has one, its time. Compact rows keep the result to one
// line, elided; full rows let it wrap to three and grow.
class ReceiptRow : public QWidget {
    Q_OBJECT

  public:
    ReceiptRow(const ReceiptLine& line, bool compact, QWidget* parent = nullptr);

    // The operation as the window names it everywhere else: the catalog's title of a
    // provider operation ("Rate limit check"), or the recorded verb as written.
    static QString operationTitle(const ReceiptLine& line);
    // The operation's title, the decision's title, the result and the time when there is
    // one, joined with ", ".
    static QString accessibility(const ReceiptLine& line);
    // Makes the row a button that opens the receipt's detail (pointer, Return or Space).
    void setOpen(std::function<void()> open);
    // The moment as the rows write it: the locale's abbreviated date and short time.
    static QString moment(platform::Date at);

    QLabel* resultLabel() const { return result_; }
    QLabel* timeLabel() const { return time_; }
    const ReceiptLine& line() const { return line_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    ReceiptLine line_;
    QLabel* result_ = nullptr;
    QLabel* time_ = nullptr;
    std::function<void()> open_;
};

// The receipt section's rows: every line of an unbounded list, newest first, each in a row of
// one fixed height (a full row's, its result at most three lines), of which only those in
// and near the part of the sheet on screen exist as widgets. The list is as tall as all its
// rows; the sheet's scrolling builds the rows that come near and retires those that move
// away, so a log of thousands of receipts opens with a screenful of rows. A new list keeps
// the row of every line that is still there, unchanged.
class ReceiptList : public QWidget {
    Q_OBJECT

  public:
    static constexpr int spacing = 8;
    // Rows beyond each edge of what is on screen that are built ahead of scrolling.
    static constexpr int overscan = 4;

    explicit ReceiptList(std::function<void(const ReceiptLine&)> open, QWidget* parent = nullptr);

    void setLines(std::vector<ReceiptLine> lines);
    const std::vector<ReceiptLine>& lines() const { return lines_; }
    // A row's height and the step from one row to the next.
    int rowHeight() const { return rowHeight_; }
    // The rows that exist now, in list order, and the one of a line's id (nullptr when it
    // is not built).
    std::vector<ReceiptRow*> builtRows() const;
    ReceiptRow* row(const UUID& id) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void followScrolling();
    void buildVisibleRows();

    std::function<void(const ReceiptLine&)> open_;
    std::vector<ReceiptLine> lines_;
    int rowHeight_ = 0;
    std::map<UUID, ReceiptRow*> rows_;
    QPointer<QScrollArea> followed_;
};

// One auto-allow grant: its scope with a production chip and the time-left chip, an
// optional Revoke button, and under it the agents a grant over projects covers, the
// environments, operations and dates. The row
// asks nothing itself: whoever passes `revoke` opens the confirmation.
class GrantRow : public QWidget {
    Q_OBJECT

  public:
    struct RemainingChip {
        QColor tint;
        std::optional<std::string_view> symbol;
    };

    GrantRow(const GrantSummary& summary, std::function<void()> revoke,
             QWidget* parent = nullptr);

    static RemainingChip remainingChip(const GrantSummary& summary);
    static QString environmentsLine(const GrantSummary& summary);
    static QString operationsLine(const GrantSummary& summary);
    static QString datesLine(const GrantSummary& summary);
    static QString accessibility(const GrantSummary& summary);

    // Null without a revoke action.
    QAbstractButton* revokeButton() const { return revoke_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    bool production_ = false;
    QAbstractButton* revoke_ = nullptr;
};

// A sheet as its factory built it: the widget (the presenter's host takes it) and the size
// of its card.
struct ActivitySheetView {
    QWidget* widget = nullptr;
    QSize size;
};

// The views the activity sheet shows but does not make itself. Each absent one falls back
// to a plain stand-in, so the sheet works before every neighbour exists.
struct ActivitySheetSlots {
    using CardAction = std::function<void(const ProvisioningRequestCard&)>;

    // The open provisioning requests, with the actions that resolve and deny one.
    std::function<QWidget*(const std::vector<ProvisioningRequestCard>& cards, CardAction resolve,
                           CardAction deny, QWidget* parent)>
        provisioningSection;
    // The resolution sheet of one request.
    std::function<ActivitySheetView(WorkspaceModel& model, const ProvisioningRequestCard& card,
                                    std::function<void()> dismiss)>
        resolutionSheet;
    // The grant creation sheet, seeded with any enrolled client.
    std::function<ActivitySheetView(WorkspaceModel& model, std::function<void()> dismiss)>
        grantCreationSheet;
    // The decisions from a paired phone and the invocations waiting for the owner; absent,
    // each shows nothing.
    std::function<QWidget*(const ActivityProjection& projection, QWidget* parent)> remoteSection;
    std::function<QWidget*(const ActivityProjection& projection, QWidget* parent)> pendingSection;
    // The broker the phone section arms grants through; absent, confirming a waiting grant
    // presents nothing.
    std::shared_ptr<RemoteApprovalBroker> remoteBroker;
    // What a development capture puts in the phone section in place of live data; never
    // set in a production build.
    struct RemoteCapture {
        // Raised as the arming prompt when the sheet opens; no grant is then listed as
        // waiting to be armed.
        std::optional<RemoteArmingDisclosureProjection> armingPrompt;
        // Shown in place of the last outcome the arming model holds.
        std::optional<std::vector<RemoteDecisionOutcomeProjection>> outcomes;
        // The document the production banners are drawn from, in place of the model's,
        // and the instant they are drawn at: the fixture's own, since its grants are in
        // force only around it.
        std::optional<QuorvaneMetadata> bannerState;
        std::optional<Date> bannerNow;
    };
    RemoteCapture remoteCapture;
    // How the phone section writes dates; absent: the owner's locale and time zone.
    PromptDateStyle dates;
    // What "now" is at each tick; absent: the system clock.
    std::function<platform::Date()> now;
    // One activity read; absent: the model's own.
    std::function<void(WorkspaceModel& model)> refresh;
};

// The Activity & Approvals sheet: what agents did, what waits, which provisioning requests
// are open and which auto-allow grants exist. Every list is read afresh from the activity
// projection of the model's snapshot, its open invocations and the sheet's "now", which a
// one-second tick advances while the sheet is shown; each tick also reads the activity
// again, without waiting for the read of an earlier tick.
class ActivitySheet : public QWidget {
    Q_OBJECT

  public:
    static constexpr int idealWidth = 720;
    static constexpr int idealHeight = 600;
    static constexpr int tickMilliseconds = 1000;

    static constexpr std::string_view title = "Activity & Approvals";
    static constexpr std::string_view noGrantText =
        "No grant has been created. Every action asks you, every time.";
    static constexpr std::string_view emptyReceiptsTitle = "No activity yet";
    // What the list holds, said exactly: a request refused before it comes to the owner, as
    // one whose connection's verification is no longer current is, writes nothing, and an
    // agent's request to read the projects and bindings is asked of the owner but leaves no
    // record.
    static constexpr std::string_view emptyReceiptsMessage =
        "Each request to act with a credential, and what you decided, is recorded here on this "
        "computer. Some are refused before they reach you and leave no record: one whose "
        "connection was not verified in the last 15 minutes, for example. A request to read "
        "your projects and bindings is asked of you but leaves no record.";

    ActivitySheet(WorkspaceModel& model, std::function<void()> dismiss,
                  ActivitySheetSlots slots = {}, QWidget* parent = nullptr);
    ~ActivitySheet() override;

    // What the main window's activity factory needs: the sheet at its ideal size.
    static std::function<ActivitySheetView(WorkspaceModel& model, std::function<void()> dismiss)>
    factory(ActivitySheetSlots slots = {});

    // The decline and revoke confirmations' messages.
    static QString declineMessage(const ProvisioningRequestCard& card);
    static QString revokeMessage(const GrantSummary& grant);

    // One tick of the clock: "now" advances, the sections are built again and a new
    // activity read starts.
    void tick();
    platform::Date now() const { return tick_; }
    const QTimer& clock() const { return clock_; }

    // The child presentations (confirmations and sheets) sit on this host.
    SheetHost& children() const { return *children_; }
    const std::optional<GrantSummary>& revoking() const { return revoking_; }
    const std::optional<ProvisioningRequestCard>& denying() const { return denying_; }
    const std::optional<ProvisioningRequestCard>& resolving() const { return resolving_; }
    bool showsGrant() const { return showGrant_; }

    // The phone section's models, created with the sheet and living as long as it.
    RemoteArmingModel& arming() const { return *arming_; }

    void askToRevoke(const GrantSummary& grant);
    void askToDeny(const ProvisioningRequestCard& card);
    // Ends the open child sheet once, whoever asks first, after `also` (when given).
    std::function<void()> childDismissal(std::function<void(ActivitySheet&)> also);
    void resolve(const ProvisioningRequestCard& card);
    void openGrantCreation();
    // The detail of one receipt, over the sheet.
    void openReceipt(const ReceiptLine& line);

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    ActivityProjection projection() const;
    void render();
    void renderBanner();
    QWidget* header();
    QWidget* provisioningSection(const ActivityProjection& projection);
    QWidget* grantSection(const ActivityProjection& projection);
    QWidget* receiptSection(const ActivityProjection& projection);
    // What a paired phone decided, and the prompts waiting for the owner: each is built
    // again only when what it shows changed, and is none when there is nothing to show.
    void remoteSection();
    void pendingSection();
    // Follows the arming model's prompt: shown while it holds one.
    void followArmingPrompt();
    void presentConfirmation(const QString& id, const QString& title, const QString& message,
                             const QString& confirm, std::function<void()> act,
                             std::function<void()> clear);
    void presentChild(ActivitySheetView view, std::function<void()> clear);
    void refreshNow();

    WorkspaceModel& model_;
    std::function<void()> dismiss_;
    ActivitySheetSlots slots_;
    platform::Date tick_;
    QTimer clock_;
    bool shown_ = false;
    // Set once the constructor drew the sheet, until its first showing.
    bool renderedForShowing_ = false;

    std::optional<GrantSummary> revoking_;
    bool showGrant_ = false;
    std::optional<ProvisioningRequestCard> denying_;
    std::optional<ProvisioningRequestCard> resolving_;

    QVBoxLayout* bannerSlot_ = nullptr;
    kit::StatusBannerSlot banner_;
    // Whether a notice was raised since the sheet opened: one the owner already saw on the
    // page it was raised for ("Created a binding in …") does not follow them into the sheet
    // and stay there; one that comes while the sheet is open, whatever its page, shows.
    bool showsNotice_ = false;
    QScrollArea* scroll_ = nullptr;
    QVBoxLayout* sections_ = nullptr;
    std::vector<QWidget*> built_;
    // The receipts the receipt section was last built from: rebuilding hundreds of rows
    // every second for the same lines would only burn the frame.
    std::optional<std::vector<ReceiptLine>> builtReceipts_;
    // The receipt log's problem the receipt section was built with.
    std::string builtLogProblem_;
    QWidget* receiptWidget_ = nullptr;
    ReceiptList* receiptList_ = nullptr;
    // What the grant section was last built from: the grants as drawn (their time left as
    // its label) and whether a grant may be made. A section built again every second would
    // drop a click whose press and release straddle the rebuild.
    std::optional<std::string> builtGrants_;
    QWidget* grantWidget_ = nullptr;
    SheetHost* children_ = nullptr;
    RemoteArmingModel* arming_ = nullptr;
    ProductionBannerModel* productionBanners_ = nullptr;
    std::optional<std::string> builtRemote_;
    QWidget* remoteWidget_ = nullptr;
    std::optional<std::string> builtPending_;
    QWidget* pendingWidget_ = nullptr;
    std::uint64_t armingToken_ = 0;
    std::function<void()> clearChild_;
    std::uint64_t childToken_ = 0;
};

}  // namespace quorvane::pages
