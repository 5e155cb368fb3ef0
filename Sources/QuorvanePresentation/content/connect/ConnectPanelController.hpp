#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvaneCore/broker/WrittenConnection.hpp"
#include "QuorvaneCore/delivery/CredentialReplacement.hpp"
#include "QuorvaneCore/keychain/ValueNaming.hpp"
#include "QuorvaneCore/keychain/VerifiedCredentials.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvanePlatform/Bytes.hpp"
#include "QuorvanePresentation/navigation/ServicesDestinations.hpp"
#include "QuorvanePresentation/projections/PanelProjections.hpp"

namespace quorvane {

// The workspace operations the connect panel runs, as the panel waits for them: each
// answers once, on the thread that owns the panel, with its result or the failure it
// would have thrown. The window's workspace model provides them; tests provide a fake.
class ConnectPanelModel {
  public:
    template <class Result>
    using Outcome = std::function<void(std::optional<Result>, std::exception_ptr)>;

    virtual ~ConnectPanelModel() = default;

    // The document as the last successful operation left it.
    virtual const QuorvaneMetadata& state() const = 0;
    // What the broker service said it verified each connection to reach, as last read; none
    // until it answered. By default none.
    virtual std::optional<std::vector<RecordedVerification>> recordedVerifications() const {
        return std::nullopt;
    }
    // Asks the broker service now what it recorded, whatever the document says of any
    // connection, for a flow that fixes what it replaces: `done` gets the records, or none
    // where the service did not answer. By default what recordedVerifications() holds.
    virtual void readRecordedVerifications(Outcome<std::vector<RecordedVerification>> done) {
        done(recordedVerifications(), nullptr);
    }

    // `prompt`, where not empty, is what the owner is asked for the passphrase: the save's
    // words, and what the owner's action goes on to delete with the passphrase typed there.
    virtual void saveProtectedItem(const std::string& label, Provider provider,
                                   platform::SecureBytes secret, const std::string& prompt,
                                   Outcome<VaultItem> done) = 0;
    virtual void createConnection(Provider provider, const VaultItem& item,
                                  const std::string& label,
                                  const std::optional<std::string>& region,
                                  Outcome<Connection> done) = 0;
    // With `replaced`, only while the connection still names that credential, checked with
    // the change under the document's lock.
    virtual void reconnectConnection(const Connection& connection,
                                     const std::optional<std::string>& region,
                                     const VaultItem& item,
                                     const std::optional<replacement::ReplacedCredential>& replaced,
                                     Outcome<Connection> done) = 0;
    virtual void beginCredentialRotation(const UUID& connectionID, const VaultItem& item,
                                         const std::optional<replacement::ReplacedCredential>& replaced,
                                         Outcome<replacement::CredentialRotation> done) = 0;
    // Verifies what the panel's flow wrote, and only that.
    virtual void verifyConnection(const WrittenConnection& written,
                                  std::function<void(std::exception_ptr)> done) = 0;
    // The ones below never fail: their refusals reach the owner through the model.
    virtual void rollBackCredentialRotation(const replacement::CredentialRotation& rotation,
                                            std::function<void()> done) = 0;
    // Deletes what the flow replaced as `own` knows it, and only what nothing else reaches
    // and the keychain names as that item (or `own.unnamedOwn` names); the owner is asked
    // `own.prompt` where the keychain needs the passphrase. `done` gets what the owner is to
    // read of it: each value deleted ("Quorvane deleted “road-org credential”, the token you
    // replaced."), each value kept ("Quorvane kept “Deploy bot token”: another program
    // changed the rows of `whose`.", by the keychain's name), or why it did not complete.
    using Told = std::function<void(replacement::DeletionTold)>;
    using OwnValues = replacement::OwnValues;
    virtual void deleteOwnVaultItem(const OwnValues& own, Told done) = 0;
    // Removes the attempt's connection, then deletes the credential it saved as deleteOwn
    // does; the model tells the owner what was kept.
    virtual void discardFailedConnectAttempt(const std::optional<UUID>& connectionID,
                                             const std::optional<VaultItem>& saved,
                                             const std::string& prompt,
                                             const std::string& whose,
                                             std::function<void()> done) = 0;
    // After the broker refused rows another program rewrote: the flow's new connection and
    // item rows go, the value it saved stays for another attempt.
    virtual void takeBackRefusedRows(const std::optional<UUID>& connectionID,
                                     const std::optional<UUID>& vaultItemID,
                                     std::function<void()> done) = 0;
    // Writes the row of a value the flow saved back as it saved it, for another attempt.
    virtual void restoreSavedItemRow(const VaultItem& asSaved, Outcome<VaultItem> done) = 0;
    virtual void setSeededAllowedOperations(const UUID& connectionID,
                                            std::set<Operation> operations) = 0;
};

// The chosen service-account file: its name, the two identifying values it holds as
// top-level JSON strings, and its bytes, which become the credential.
struct ImportedServiceAccount {
    std::string fileName;
    std::optional<std::string> clientEmail;
    std::optional<std::string> projectID;
    std::shared_ptr<const platform::SecureBytes> bytes;

    // Larger files are refused before they are read: a key file is a few kilobytes.
    static constexpr std::size_t maximumBytes = 64 * 1024;
    static constexpr std::string_view tooLargeMessage =
        "That file is larger than 64 KiB, so it is not a service account key file.";

    // Reads the file whole (it blocks: run it off the GUI thread). Anything readable up
    // to the limit is taken; the two values are present only when the file is a JSON
    // object holding them as strings. Nothing for an unreadable file; throws
    // QuorvaneError::invalidInput with tooLargeMessage for a larger one.
    static std::optional<ImportedServiceAccount> read(const std::filesystem::path& path);
    // The same over bytes already in hand.
    static ImportedServiceAccount parse(std::string fileName, platform::ByteView bytes);

    friend bool operator==(const ImportedServiceAccount& a, const ImportedServiceAccount& b);
};

// Where the connect panel's credential comes from.
enum class ConnectPanelCredentialSource { newCredential, savedItem };

// The tabs of the overview's details, in order.
enum class ConnectPanelOverviewTab { overview, setup, capabilities, docs };

// The page the panel's scroll area shows.
enum class ConnectPanelPage { overview, noConnectionMethod, signIn, waiting, entry };

// The panel's footer buttons, left to right, after a flexible space where `spacerAfter`
// says.
struct ConnectPanelFooterButton {
    enum class Role { openFullPage, done, close, cta, cancel, primary };
    Role role = Role::close;
    std::string title;
    std::string hint;
    bool primaryStyle = false;
    bool enabled = true;

    friend bool operator==(const ConnectPanelFooterButton&,
                           const ConnectPanelFooterButton&) = default;
};

// What the failure box says under the standard error.
struct ConnectPanelFailureNotes {
    std::string connection;
    std::optional<std::string> keychain;
    bool opensDocs = false;
};

// The connect panel's state and flows, without a widget: the request it was opened for,
// what the owner typed and chose, and where a connect, replacement or region move
// stands. The panel widget draws it and calls it; every record change goes through the
// model. Typed values live in zeroing buffers and are wiped when saved, finished or
// closed.
//
// Kept by a shared pointer: a run that is still waiting for the model when the panel
// goes away holds the controller until it ends, and then cleans up after itself.
class ConnectPanelController final : public std::enable_shared_from_this<ConnectPanelController> {
  public:
    using Phase = ConnectPanelPhase;

    struct Callbacks {
        std::function<void()> onClose;
        std::function<void(const Connection&)> onConnected;
        std::function<void()> onOpenPage;
        std::function<void(const ConnectPanelPurpose&)> onSwitchPurpose;
        // Opens an address in the browser.
        std::function<void(const std::string&)> openURL;
        // Every change of the state below, so the view redraws.
        std::function<void()> changed;
        // Defers a call to the next turn of the owner's event loop (focus moves).
        std::function<void(std::function<void()>)> defer;
    };

    static std::shared_ptr<ConnectPanelController> make(ConnectPanelRequest request,
                                                        ConnectPanelModel& model,
                                                        Callbacks callbacks);
    // The same over a model the controller keeps for as long as it lives, so that a run
    // still under way when its panel goes away has its model to the end.
    static std::shared_ptr<ConnectPanelController> make(ConnectPanelRequest request,
                                                        std::shared_ptr<ConnectPanelModel> model,
                                                        Callbacks callbacks);

    // --- Pure rules ----------------------------------------------------------------
    static constexpr std::string_view outcomeAnchor = "connect-panel-outcome";
    static constexpr std::string_view placeholderSecret = "demo-entry-per-replica-5173";
    static constexpr std::string_view placeholderIdentifier = "capture-placeholder";
    // min(max(width − 80, 360), 520).
    static int panelWidth(int hostWidth) noexcept;

    // --- Inputs --------------------------------------------------------------------
    const ConnectPanelRequest& request() const { return request_; }
    // A purpose switch hands the panel a new request; its state carries over.
    void setRequest(ConnectPanelRequest request);
    const std::optional<ConnectPanelContent>& content() const { return content_; }
    bool isReplacement() const;

    // --- View state ----------------------------------------------------------------
    const Phase& phase() const { return phase_; }
    const std::set<Operation>& allowed() const { return allowed_; }
    void setAllowed(Operation operation, bool on);
    const std::optional<std::string>& region() const { return region_; }
    void setRegion(std::optional<std::string> region);
    ConnectPanelCredentialSource source() const { return source_; }
    void setSource(ConnectPanelCredentialSource source);
    const std::optional<UUID>& savedItemID() const { return savedItemID_; }
    void setSavedItemID(std::optional<UUID> id);
    bool showsDetails() const { return showsDetails_; }
    void setShowsDetails(bool shows);
    bool overviewDetails() const { return overviewDetails_; }
    void setOverviewDetails(bool shows);
    ConnectPanelOverviewTab overviewTab() const { return overviewTab_; }
    void setOverviewTab(ConnectPanelOverviewTab tab);
    const std::optional<std::string>& focusedField() const { return focusedField_; }
    // How many times the flow asked for the focused field to be brought into view, as Paste
    // a new token does: the view meets each ask once.
    std::uint64_t fieldAsks() const { return fieldAsks_; }
    void setFocusedField(std::optional<std::string> key) { focusedField_ = std::move(key); }

    // What was typed into a field, as a transient copy the caller wipes; empty for a
    // field never typed in.
    platform::SecureBytes value(const std::string& key) const;
    bool hasValue(const std::string& key) const;
    void setValue(const std::string& key, platform::ByteView typed);
    const std::set<std::string>& revealed() const { return revealed_; }
    void toggleRevealed(const std::string& key);
    // Revealing is offered only before an attempt and while waiting for the browser.
    bool canReveal() const;
    const std::optional<ImportedServiceAccount>& importedFile() const { return importedFile_; }
    void setImportedFile(ImportedServiceAccount file);

    // The bookkeeping of the current attempt.
    const std::optional<UUID>& createdVaultItemID() const { return createdVaultItemID_; }
    const std::optional<UUID>& createdConnectionID() const { return createdConnectionID_; }
    const std::optional<replacement::CredentialRotation>& rotation() const { return rotation_; }
    // The owner closed the panel while a run was under way.
    bool isCancelled() const { return cancelled_; }
    // What the deletion after a replacement deleted and left alone, as the owner is told it.
    const std::vector<std::string>& deletedNotices() const { return deletedNotices_; }
    const std::vector<std::string>& keptNotices() const { return keptNotices_; }
    // Where the keychain names the credential being replaced otherwise than its row does, the
    // line that says so: "Replaces “Deploy bot token”, which the vault lists as “GitHub
    // token”.". None where they agree or the broker recorded nothing for the connection.
    std::optional<std::string> replacedNameNote() const;
    // What the save's prompt says, where the owner's action goes on to delete the credential
    // it replaces with the passphrase typed there: the save, then what goes, by the keychain's
    // name ("Once the new token is verified, Quorvane deletes “road-org credential”, the token
    // you replaced."). Empty where the save deletes nothing: the keychain's own words.
    std::string savePrompt() const;
    // Whether the panel waits for the broker service to tell what it recorded for the
    // connection whose credential it replaces, before anything can start.
    bool readsRecords() const { return readingRecords_; }
    static constexpr std::string_view readingRecordsHint =
        "Quorvane is asking the broker what it verified for this connection";

    // "Delete “road-org credential”, the token you replaced?", by the keychain's name of the
    // value as the broker service told it with its record of the connection `recordedFor`
    // (saying so where the value was saved before Quorvane named its values, and by that
    // record where the service told no name), and the one of a value the attempt saved, by
    // the name it saved it under.
    static std::string replacedDeletionPrompt(const ValueNaming& naming,
                                              const std::string& recordedFor);
    // What reads the names of the values a replacement keeps where the broker recorded
    // nothing for the connection, so that the owner is told them by the keychain's names.
    static std::string keptNamesPrompt(const std::string& connectionLabel);
    static std::string savedDeletionPrompt(const std::string& itemLabel);
    static constexpr std::string_view replacedWhose = "the replaced credential";
    static constexpr std::string_view savedWhose = "the credential this attempt saved";

    // --- Texts and routing -----------------------------------------------------------
    std::string headerTitle() const;
    std::string headerSubtitle() const;
    bool showsSignInBody() const;
    ConnectPanelPage page() const;
    std::string stepTitle(ConnectPanelStep step) const;
    std::vector<VaultItem> savedItems() const;
    // The region section shows for two regions or more, and never while replacing the
    // credential, which keeps the connection's region.
    bool showsRegionSection() const;
    std::string regionNote() const;
    bool regionNoteIsWarning() const;
    bool showsOperations() const;
    static std::optional<std::string> calloutText(const ConnectPanelContent& content);
    ConnectPanelFailureNotes failureNotes(const ConnectPanelFailure& failure) const;
    // The failure's title: the standard one, but for a replacement that did not go
    // through, whose connection is still there ("The GitHub credential was not replaced"),
    // and for a replacement or a move whose connection another program removed ("Another
    // program removed this connection").
    std::string failureTitle(const ConnectPanelFailure& failure) const;
    // The failure's body: the standard one, but where the attempt left a connection or a
    // saved credential on this computer, a provider's refusal that says nothing was changed
    // says where, so that it stands beside the notes under it that say what was.
    std::string failureBody(const ConnectPanelFailure& failure) const;
    // Whether the connection the last attempt verified has no binding: it grants nothing
    // until the owner binds it. A replaced credential's connection keeps its bindings.
    bool verifiedConnectionIsUnbound() const;
    std::vector<ConnectPanelFooterButton> footer() const;
    // The primary button's rule (none for the sign-in page while waiting).
    std::optional<ConnectPanelFooterButton> primaryAction() const;
    std::string cancelHint() const;

    // --- Flows ---------------------------------------------------------------------
    void prepare();
    bool canConfigure() const;
    // Starts one run; does nothing when not ready or already running.
    void configure();
    void beginOAuth();
    void finish();
    // Ends the panel and undoes what a half-finished or failed attempt left: its connection
    // and, where the attempt saved it, its credential (the backdrop, the close button and
    // the footer's Cancel).
    void close();
    // Ends the panel and keeps what the attempt saved (Escape): a failed attempt's
    // connection stays, recorded as failed, with its credential in the vault, for a later
    // verification or replacement; a run still under way goes on to its end unseen and
    // keeps what it makes. Nothing is asked of the owner, but where a refusal took the
    // attempt's rows back: the value it kept for "Try again" would be named by no row once
    // the panel is gone, so it goes as Cancel deletes it, the prompt naming it.
    void dismiss();
    // The footer's buttons by role.
    void press(ConnectPanelFooterButton::Role role);
    // Asks the host to reopen the panel for another purpose (the overview's connected
    // page does).
    void switchPurpose(const ConnectPanelPurpose& purpose);

    // --- Pieces of the flow, public for their tests -------------------------------------
    std::string connectionLabel() const;
    // The name of the connection the last attempt verified, as the owner knows it ("GitHub
    // 2"); the provider's name before one has.
    std::string verifiedName() const;
    // The name of a credential this panel saves: after the connection it is for ("GitHub 2
    // credential"), so that two connections of one provider never leave two vault items of
    // one name. Items already saved keep theirs.
    std::string credentialLabel() const;
    // Throws the directory's refusal for an undocumented region.
    std::optional<std::string> storedRegion() const;
    // The protected value of a new typed credential, in the provider's custody form:
    // several fields become one composite credential. Throws the refusal for a missing
    // value.
    platform::SecureBytes credentialBytes() const;
    // Every credential field holds a value (or the file is imported).
    bool typedCredential() const;

  private:
    ConnectPanelController(ConnectPanelRequest request, ConnectPanelModel& model,
                           Callbacks callbacks);

    struct Run;
    // What undoes a region move: the connection's place before the move.
    struct RegionMove {
        UUID connectionID;
        std::optional<std::string> previousRegion;
        UUID previousVaultItemID;
        ConnectionState previousState = ConnectionState::unverified;
        std::optional<ConnectionVerification> previousVerification;
        std::optional<Date> previousVerifiedAt;
        bool changedItem = false;
        // The item it left, as the panel read it when it opened, for the deletion after it
        // verified.
        std::optional<VaultItem> previousItem;
    };

    void notify();
    // What the primary button offers after a failure: to try again, or, where that would
    // meet the same refusal, to close the panel (another program pointed the connection
    // elsewhere, or removed it) or to paste the token (a chosen value nothing ties to its
    // item).
    enum class WayOn { tryAgain, close, pasteNewToken };
    WayOn wayOn() const;
    // Whether a failure in `said` is of a replacement or a move whose connection another
    // program removed after the panel opened: refused so, or gone from the document now.
    bool removedMeanwhile(std::string_view said) const;
    // What the panel says of such a failure, in place of the refusal's own words: what
    // happened, and what the attempt changed and did not.
    std::string removedBody() const;
    ConnectPanelFailureNotes removedNotes(const ConnectPanelFailure& failure) const;
    // Fixes what a replacement or a region move replaces, from the document and the broker's
    // records as the panel reads them when it opens for it.
    void fixReplaced();
    // What the deletion after a verified replacement or move may remove of `previous`; a
    // step of the owner's action only where `namedBySave`: the save's prompt the owner
    // answered in the run named the value (savePrompt), else it asks in words that name it.
    ConnectPanelModel::OwnValues replacedValues(const VaultItem& previous, bool namedBySave) const;
    void applyCapture(PanelCaptureState capture);
    void fillPlaceholders();
    void clearEntered();
    const Connection* connectionWithID(const UUID& id) const;
    const VaultItem* itemWithID(const UUID& id) const;

    void obtainItem(std::shared_ptr<Run> run);
    void obtainConnection(std::shared_ptr<Run> run, VaultItem item);
    void verify(std::shared_ptr<Run> run, const Connection& connection, const VaultItem& item);
    // What the run wrote for `connection`, reaching `item`, as the broker is to verify it.
    WrittenConnection written(const Run& run, const Connection& connection,
                              const VaultItem& item) const;
    void verified(std::shared_ptr<Run> run, const UUID& connectionID);
    void fail(std::shared_ptr<Run> run, std::exception_ptr error);
    void failWith(std::shared_ptr<Run> run, ConnectPanelFailure failure);
    void undo(std::function<void()> then);
    // Whether `error` is the broker's refusal of rows rewritten since the flow wrote them, or
    // of a row whose value the keychain names as another item.
    static bool refusedAsRewritten(std::exception_ptr error);
    // What Cancel deletes of the attempt: the value it saved, as it saved it.
    std::optional<VaultItem> savedToDelete() const;
    // Deletes the value a refusal left with no row, once the panel that kept it for "Try
    // again" is gone; nothing when there is none.
    void discardTakenBackValue();
    void endRun(std::shared_ptr<Run> run);

    ConnectPanelRequest request_;
    std::shared_ptr<ConnectPanelModel> ownedModel_;
    ConnectPanelModel& model_;
    Callbacks callbacks_;
    std::optional<ConnectPanelContent> content_;

    bool overviewDetails_ = false;
    ConnectPanelOverviewTab overviewTab_ = ConnectPanelOverviewTab::overview;
    Phase phase_;
    std::map<std::string, platform::SecureBytes> values_;
    std::set<std::string> revealed_;
    std::set<Operation> allowed_;
    std::optional<ImportedServiceAccount> importedFile_;
    ConnectPanelCredentialSource source_ = ConnectPanelCredentialSource::newCredential;
    std::optional<UUID> savedItemID_;
    std::optional<UUID> createdVaultItemID_;
    // The item the panel saved, as it saved it: a later attempt verifies this, never the
    // row as the document may have come to say.
    std::optional<VaultItem> createdVaultItem_;
    std::optional<UUID> createdConnectionID_;
    std::optional<std::string> verifiedLabel_;
    std::optional<UUID> verifiedConnectionID_;
    std::optional<replacement::CredentialRotation> rotation_;
    std::optional<replacement::ReplacedCredential> replaced_;
    // While the service's records asked for at the panel's opening are awaited; the reading
    // they answer, so that a later one replaces an earlier.
    bool readingRecords_ = false;
    std::uint64_t recordsAsked_ = 0;
    std::optional<RegionMove> regionMove_;
    std::vector<std::string> deletedNotices_;
    std::vector<std::string> keptNotices_;
    // The attempt's item row was taken back after a refusal: the value stays, and another
    // attempt writes the row again as it was saved.
    bool savedRowTakenBack_ = false;
    WrittenConnection::Source savedSource_ = WrittenConnection::Source::entered;
    bool oauthWaiting_ = false;
    std::optional<std::string> region_;
    bool showsDetails_ = false;
    std::optional<std::string> focusedField_;
    bool cancelled_ = false;
    bool closed_ = false;
    std::uint64_t fieldAsks_ = 0;
};

}  // namespace quorvane
