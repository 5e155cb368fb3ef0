/*
 * Drives the panel that connects a provider, replaces its credential or moves it to another
 * region. configure starts a run that goes through obtainItem, obtainConnection and verify, each
 * continued by a callback from the model, and verified or fail then leads to endRun. The created
 * IDs outlive a run, so a second try can resume with what the first one saved, while rotation_ and
 * regionMove_ tell undo how to put a changed connection back. A shared Run holds what belongs to
 * one attempt. Inputs that a run reads are refused while it is under way, and closing in mid-run
 * leaves the clean-up to endRun.
 */
#include "QuorvanePresentation/content/connect/ConnectPanelController.hpp"

#include <algorithm>
#include <fstream>
#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/exchange/ServiceAccountKey.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/secrets/CompositeCredential.hpp"
#include "QuorvanePresentation/copy/PlatformWording.hpp"
#include "QuorvanePresentation/copy/ShownNames.hpp"
#include "QuorvanePresentation/projections/ProviderRegionChoice.hpp"

namespace quorvane {

namespace {

using Role = ProviderCredentialField::Role;
using Button = ConnectPanelFooterButton;

// Compares bytes directly, so the answer does not depend on the locale. Spaces outside ASCII, such
// as the two-byte no-break space in UTF-8, count as content and are kept.
bool isBlankByte(std::uint8_t byte) {
    return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\r' || byte == '\v' ||
           byte == '\f';
}

// The view without white space and newlines at either end.
platform::ByteView trimmedView(platform::ByteView bytes) {
    // The ends move inward over the caller's bytes, so the result is valid only as long as those
    // are. For " ab \n" begin stops at 1 and end at 3, which leaves "ab". For blank input begin
    // reaches end and the view is empty, which the callers take as no value.
    std::size_t begin = 0;
    std::size_t end = bytes.size();
    while (begin < end && isBlankByte(bytes[begin])) {
        ++begin;
    }
    while (end > begin && isBlankByte(bytes[end - 1])) {
        --end;
    }
    return bytes.subspan(begin, end - begin);
}

// Returns its own string, so the result may outlive the text it was cut from.
std::string trimmedText(std::string_view text) {
    const auto bytes = trimmedView(platform::asBytes(text));
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Rethrows to recover the type of the error. Handlers are tried in order, so the QuorvaneError one
// stands before the general one and its errorDescription is used in place of what(). The pointer
// must not be null, since rethrow_exception requires an exception; fail tests for that before it
// calls.
std::string ownerText(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const QuorvaneError& failure) {
        return failure.errorDescription();
    } catch (const std::exception& failure) {
        return failure.what();
    } catch (...) {
        return "The operation failed.";
    }
}

// Needs a non-null pointer, as ownerText does. Something thrown that is not a std::exception has
// no text to classify and counts as unknown.
ConnectPanelErrorCondition conditionOf(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& failure) {
        return ConnectPanelErrors::condition(failure);
    } catch (...) {
        return ConnectPanelErrorCondition::unknown;
    }
}


}  // namespace

// --- The service-account file --------------------------------------------------------

ImportedServiceAccount ImportedServiceAccount::parse(std::string fileName,
                                                     platform::ByteView bytes) {
    // Does not reject a file that is not JSON: the parser is called with exceptions off, so bad
    // input yields a value that is not an object, and the result carries the name and bytes with
    // both identifying strings empty. The bytes sit behind a shared pointer to const, so copies of
    // the struct share one buffer.
    ImportedServiceAccount file;
    file.fileName = std::move(fileName);
    file.bytes = std::make_shared<const platform::SecureBytes>(bytes);
    const auto* begin = reinterpret_cast<const char*>(bytes.data());
    // The parsed tree is dropped at once; only the two identifying strings are kept.
    const nlohmann::json document = nlohmann::json::parse(begin, begin + bytes.size(), nullptr,
                                                          false);
    if (document.is_object()) {
        // The type is tested before get, which would throw on a number or an object. A member that
        // is missing or of another type leaves its string empty, without affecting the other one.
        if (auto found = document.find("client_email");
            found != document.end() && found->is_string()) {
            file.clientEmail = found->get<std::string>();
        }
        if (auto found = document.find("project_id");
            found != document.end() && found->is_string()) {
            file.projectID = found->get<std::string>();
        }
    }
    return file;
}

// Has three outcomes: nullopt when the file cannot be measured, opened or read, an invalidInput
// error when it is larger than maximumBytes, and otherwise the parsed file. A file of exactly
// maximumBytes is accepted.
std::optional<ImportedServiceAccount> ImportedServiceAccount::read(
    const std::filesystem::path& path) {
    std::error_code error;
    // The overload with an error_code reports a missing path through error, where the other one
    // would throw a filesystem_error past the nullopt result.
    const auto size = std::filesystem::file_size(path, error);
    if (error) {
        return std::nullopt;
    }
    if (size > maximumBytes) {
        throw QuorvaneError::invalidInput(std::string(tooLargeMessage));
    }
    std::ifstream stream(path, std::ios::binary);
    if (!stream) {
        return std::nullopt;
    }
    // One byte more than the limit is enough to notice a file that has grown, while the memory
    // used stays bounded. Were the limit 100, the buffer would hold 101 bytes, and a count of 101
    // would mean too large.
    platform::SecureBytes buffer(maximumBytes + 1);
    stream.read(reinterpret_cast<char*>(buffer.mutableView().data()),
                static_cast<std::streamsize>(buffer.size()));
    // A file shorter than the buffer ends the read with the eof and fail bits set, which is the
    // normal case here. Hence the length comes from gcount and bad() alone is treated as a read
    // error.
    const auto count = static_cast<std::size_t>(stream.gcount());
    if (stream.bad()) {
        return std::nullopt;
    }
    // The file grew between the size check and the read.
    if (count > maximumBytes) {
        throw QuorvaneError::invalidInput(std::string(tooLargeMessage));
    }
    // first(count) cuts off the part of the buffer that the read did not fill, which would
    // otherwise follow the JSON text. The stored name is the last part of the path, without its
    // folders.
    return parse(path.filename().string(), buffer.view().first(count));
}

// Compares the key bytes by content and not by pointer, so two imports of one file are equal. A
// file without bytes equals one whose bytes are empty. The four-iterator form of std::equal also
// covers differing lengths.
bool operator==(const ImportedServiceAccount& a, const ImportedServiceAccount& b) {
    const auto bytesOf = [](const ImportedServiceAccount& file) {
        return file.bytes ? file.bytes->view() : platform::ByteView{};
    };
    const auto left = bytesOf(a);
    const auto right = bytesOf(b);
    return a.fileName == b.fileName && a.clientEmail == b.clientEmail &&
           a.projectID == b.projectID && std::equal(left.begin(), left.end(), right.begin(),
                                                    right.end());
}

// --- Construction --------------------------------------------------------------------

struct ConnectPanelController::Run {
    // These two IDs record how far the run got, and fail reads them to name the step that failed.
    // They must be set as soon as the item or the connection is known, before the next step can
    // fail.
    std::optional<UUID> attemptItemID;
    std::optional<UUID> attemptConnectionID;
    // How the credential came to this run.
    WrittenConnection::Source source = WrittenConnection::Source::entered;
    // The connection a replacement or a reconnection changes, and its bindings, as the
    // window showed them before the run wrote anything.
    std::optional<Connection> shown;
    std::vector<UUID> shownBindings;
    // The broker refused the rows as rewritten since the run wrote them.
    bool rewritten = false;
    // The save's prompt, which the owner answered in this run, named the value the run goes
    // on to delete (savePrompt).
    bool saveNamedTheDeletion = false;
};

ConnectPanelController::ConnectPanelController(ConnectPanelRequest request,
                                               ConnectPanelModel& model, Callbacks callbacks)
    : request_(std::move(request)),
      model_(model),
      callbacks_(std::move(callbacks)),
      content_(ConnectPanelContent::make(request_.provider)) {}

// The steps of a run call shared_from_this, which needs a shared_ptr owner, so controllers are
// made here. With this overload the caller has to keep the model alive for as long as the
// controller exists.
std::shared_ptr<ConnectPanelController> ConnectPanelController::make(ConnectPanelRequest request,
                                                                     ConnectPanelModel& model,
                                                                     Callbacks callbacks) {
    return std::shared_ptr<ConnectPanelController>(
        new ConnectPanelController(std::move(request), model, std::move(callbacks)));
}

std::shared_ptr<ConnectPanelController> ConnectPanelController::make(
    ConnectPanelRequest request, std::shared_ptr<ConnectPanelModel> model, Callbacks callbacks) {
    // Dereferences the pointer, which must not be null, before it is moved. Moving a shared_ptr
    // does not move the model itself, so the object the controller was built on stays where it is,
    // now kept alive by ownedModel_.
    auto made = make(std::move(request), *model, std::move(callbacks));
    made->ownedModel_ = std::move(model);
    return made;
}

// Leaves 80 in total beside the panel, within 360 to 520: a host of 500 gives 420, one of 1000
// gives 520, and one of 400 gives 360, since 320 is raised to the minimum.
int ConnectPanelController::panelWidth(int hostWidth) noexcept {
    return std::min(std::max(hostWidth - 80, 360), 520);
}

void ConnectPanelController::setRequest(ConnectPanelRequest request) {
    request_ = std::move(request);
    // The content depends on the provider, so it is rebuilt with each request. replaced_ is kept
    // when the request names the same connection as before: the credential to be replaced stays
    // the one fixed earlier, even if the model has changed in the meantime.
    content_ = ConnectPanelContent::make(request_.provider);
    // Opened now for another connection's credential: that one's is the one it replaces.
    if (!replaced_ || !request_.purpose.connectionID ||
        replaced_->connectionID != *request_.purpose.connectionID) {
        fixReplaced();
    }
    notify();
}

bool ConnectPanelController::isReplacement() const {
    return request_.purpose.kind == ConnectPanelPurpose::Kind::replaceCredential;
}

void ConnectPanelController::notify() {
    // Silent once the panel is closed, because a run may still end after that. Callers change
    // their state first and notify last, so the callback reads the finished state.
    if (callbacks_.changed && !closed_) {
        callbacks_.changed();
    }
}

// --- View state ------------------------------------------------------------------------

void ConnectPanelController::setAllowed(Operation operation, bool on) {
    // Held back during a run because verified reads allowed_ at its end, and a late change would
    // alter what is seeded for the connection.
    if (phase_.isRunning()) {
        return;
    }
    if (on) {
        allowed_.insert(operation);
    } else {
        allowed_.erase(operation);
    }
    notify();
}

void ConnectPanelController::setRegion(std::optional<std::string> region) {
    // storedRegion reads region_ in the middle of a run, after the credential is saved, so the
    // choice has to stand still from the start of the run.
    if (phase_.isRunning()) {
        return;
    }
    region_ = std::move(region);
    notify();
}

void ConnectPanelController::setSource(ConnectPanelCredentialSource source) {
    // obtainItem asks source_ again when the item arrives, to tell an item the owner chose from
    // one this panel saved. A switch in between could make a chosen item look like the attempt's
    // own, which Cancel deletes.
    if (phase_.isRunning()) {
        return;
    }
    source_ = source;
    notify();
}

void ConnectPanelController::setSavedItemID(std::optional<UUID> id) {
    // A chosen item is looked up when the run starts, so the selection is frozen along with
    // source_.
    if (phase_.isRunning()) {
        return;
    }
    savedItemID_ = std::move(id);
    notify();
}

// Open during a run, as are the two overview setters below: no step of a run reads these values.
void ConnectPanelController::setShowsDetails(bool shows) {
    showsDetails_ = shows;
    notify();
}

void ConnectPanelController::setOverviewDetails(bool shows) {
    overviewDetails_ = shows;
    notify();
}

void ConnectPanelController::setOverviewTab(ConnectPanelOverviewTab tab) {
    overviewTab_ = tab;
    notify();
}

// An unknown key gives an empty buffer, the same as a field that was emptied. hasValue tells the
// two apart.
platform::SecureBytes ConnectPanelController::value(const std::string& key) const {
    auto found = values_.find(key);
    return found == values_.end() ? platform::SecureBytes() : platform::SecureBytes(found->second.view());
}

// Also true for an entry that holds nothing or only blanks. typedCredential is the test that looks
// at the content.
bool ConnectPanelController::hasValue(const std::string& key) const {
    return values_.contains(key);
}

void ConnectPanelController::setValue(const std::string& key, platform::ByteView typed) {
    if (phase_.isRunning()) {
        return;
    }
    // Stored as typed, blanks included, so the field shows what the owner entered. The trimming
    // happens when the credential is put together in credentialBytes.
    values_.insert_or_assign(key, platform::SecureBytes(typed));
    notify();
}

void ConnectPanelController::toggleRevealed(const std::string& key) {
    if (!canReveal()) {
        return;
    }
    // erase returns how many entries it removed: 0 means the value was hidden, so it becomes
    // revealed, and 1 means it has just been hidden again.
    if (!revealed_.erase(key)) {
        revealed_.insert(key);
    }
    notify();
}

// In the other phases, such as verifying and failed, toggleRevealed does nothing. configure also
// hides each revealed value when it starts.
bool ConnectPanelController::canReveal() const {
    return phase_.phase == Phase::Case::idle || phase_.phase == Phase::Case::waitingForProvider;
}

void ConnectPanelController::setImportedFile(ImportedServiceAccount file) {
    // closed_ is tested as well: closing has already emptied the entries, and a file set after
    // that would keep key bytes in a controller that is done.
    if (phase_.isRunning() || closed_) {
        return;
    }
    importedFile_ = std::move(file);
    notify();
}

// close and dismiss may call this during a run. The run does not miss the values: the step that
// follows a discard stops when closed_ is set, and the steps after a save work with the saved
// item.
void ConnectPanelController::clearEntered() {
    values_.clear();
    revealed_.clear();
    importedFile_.reset();
}

// The pointer leads into the model's state and is good only until that state changes. A step that
// needs the record beyond a model call takes a copy, as verified does.
const Connection* ConnectPanelController::connectionWithID(const UUID& id) const {
    for (const auto& connection : model_.state().connections) {
        if (connection.id == id) {
            return &connection;
        }
    }
    return nullptr;
}

const VaultItem* ConnectPanelController::itemWithID(const UUID& id) const {
    for (const auto& item : model_.state().vaultItems) {
        if (item.id == id) {
            return &item;
        }
    }
    return nullptr;
}

// --- Texts and routing -----------------------------------------------------------------

std::string ConnectPanelController::headerTitle() const {
    const std::string& name = request_.provider.name;
    switch (request_.purpose.kind) {
        case ConnectPanelPurpose::Kind::overview:
            return name;
        case ConnectPanelPurpose::Kind::connect:
            return content_ ? content_->title : "Connect " + name;
        case ConnectPanelPurpose::Kind::replaceCredential:
            return "Replace the " + name + " credential";
        case ConnectPanelPurpose::Kind::reconnectRegion:
            return "Change the " + name + " region";
    }
    return name;
}

std::string ConnectPanelController::headerSubtitle() const {
    const auto& provider = request_.provider;
    switch (request_.purpose.kind) {
        case ConnectPanelPurpose::Kind::overview:
            // With no connection for the provider, or no implemented kind to compare with, the
            // overview leaves the switch and shows the same value line as the connect purpose.
            if (provider.implemented) {
                for (const auto& connection : model_.state().connections) {
                    if (connection.provider == *provider.implemented) {
                        return "Connected. What this connection can reach, and where to take it "
                               "next.";
                    }
                }
            }
            break;
        case ConnectPanelPurpose::Kind::replaceCredential:
            return std::string(PlatformWording::text(
                "Connect panel",
                "The new value replaces the old one in the Keychain. Bindings and allowed "
                "operations are unchanged."));
        case ConnectPanelPurpose::Kind::reconnectRegion:
            return "Pick the region this connection reaches and give the credential issued for "
                   "it. Bindings and allowed operations are unchanged.";
        case ConnectPanelPurpose::Kind::connect:
            break;
    }
    return provider.signalValueLine();
}

bool ConnectPanelController::showsSignInBody() const {
    // A sign-in capture state wins over the purpose and over the kind of credential, so it is
    // tested first.
    if (request_.capture && (*request_.capture == PanelCaptureState::signIn ||
                             *request_.capture == PanelCaptureState::signInWaiting)) {
        return true;
    }
    // Replacing and reconnecting need a new value from the owner, so they show the entry fields
    // even for a provider of the oauth kind.
    if (request_.purpose.kind == ConnectPanelPurpose::Kind::replaceCredential ||
        request_.purpose.kind == ConnectPanelPurpose::Kind::reconnectRegion) {
        return false;
    }
    return content_ && content_->kind == ProviderCredentialKind::oauth;
}

ConnectPanelPage ConnectPanelController::page() const {
    // The order of the tests matters: an overview needs no connection method, so it is settled
    // before a missing content_ can turn the page into noConnectionMethod. Everything below may
    // then rely on content_.
    if (request_.purpose.kind == ConnectPanelPurpose::Kind::overview) {
        return ConnectPanelPage::overview;
    }
    if (!content_) {
        return ConnectPanelPage::noConnectionMethod;
    }
    if (showsSignInBody()) {
        const bool waiting =
            oauthWaiting_ || request_.capture == std::optional(PanelCaptureState::signInWaiting);
        return waiting ? ConnectPanelPage::waiting : ConnectPanelPage::signIn;
    }
    return ConnectPanelPage::entry;
}

std::string ConnectPanelController::stepTitle(ConnectPanelStep step) const {
    switch (step) {
        case ConnectPanelStep::saveCredential:
            return source_ == ConnectPanelCredentialSource::savedItem
                       ? "Use the saved credential"
                       : "Save the credential to this computer";
        case ConnectPanelStep::createConnection:
            return isReplacement() ? "Point the connection at the new credential"
                                   : "Create the local connection";
        case ConnectPanelStep::verify:
            return "Verify with " + request_.provider.name;
    }
    return {};
}

std::vector<VaultItem> ConnectPanelController::savedItems() const {
    std::vector<VaultItem> found;
    // An item that names no provider is offered for each implemented one, as nothing says it
    // belongs elsewhere. Items of another provider are left out, and without an implemented kind
    // the list is empty.
    if (!request_.provider.implemented) {
        return found;
    }
    for (const auto& item : model_.state().vaultItems) {
        if (!item.provider || *item.provider == *request_.provider.implemented) {
            found.push_back(item);
        }
    }
    return found;
}

bool ConnectPanelController::showsRegionSection() const {
    // A single region leaves nothing to choose, and a replacement keeps the region its connection
    // has.
    return request_.provider.regions.size() >= 2 && !isReplacement();
}

bool ConnectPanelController::regionNoteIsWarning() const {
    return request_.purpose.kind == ConnectPanelPurpose::Kind::reconnectRegion;
}

std::string ConnectPanelController::regionNote() const {
    const std::string& name = request_.provider.name;
    if (regionNoteIsWarning()) {
        return "Changing the region needs the credential issued for that region — a " + name +
               " credential for one region is not accepted by the other, and the two accounts "
               "cannot see each other. The connection stays unverified until the new "
               "credential is checked against the new host.";
    }
    return "Every read and every action on this connection is sent to the region you choose "
           "here. " +
           name + " issues a separate credential per region, and changing it later needs that "
                  "region's credential.";
}

bool ConnectPanelController::showsOperations() const {
    // Hidden for a reconnection, where verified does not seed the allowed operations, so a choice
    // made here would have no effect.
    return content_ && !content_->operations.empty() &&
           request_.purpose.kind != ConnectPanelPurpose::Kind::reconnectRegion;
}

std::optional<std::string> ConnectPanelController::calloutText(const ConnectPanelContent& content) {
    // Either part may be missing. A callout "Use a bot account" with minimum permission "read"
    // gives two lines, the second being "Minimum permission: read". With neither, the result is
    // nullopt and not an empty text.
    std::string text;
    if (content.providerCallout) {
        text = *content.providerCallout;
    }
    if (content.minimumPermission) {
        if (!text.empty()) {
            text += "\n";
        }
        text += "Minimum permission: " + *content.minimumPermission;
    }
    if (text.empty()) {
        return std::nullopt;
    }
    return text;
}

ConnectPanelFailureNotes ConnectPanelController::failureNotes(
    const ConnectPanelFailure& failure) const {
    // Tested first, because the sentences below speak of a connection that still exists.
    if (failure.connectionRemoved) {
        return removedNotes(failure);
    }
    ConnectPanelFailureNotes notes;
    if (failure.connectionCreated) {
        // Only the provider's refusal of the credential marks the connection failed; a
        // verification refused before anything was sent leaves it unverified.
        const Connection* made =
            createdConnectionID_ ? connectionWithID(*createdConnectionID_) : nullptr;
        // made is null when the connection's row is no longer in the model. The note then uses the
        // milder wording, not verified, instead of claiming a recorded failure.
        const bool failed = made != nullptr && made->state == ConnectionState::failed;
        notes.connection = std::string(failed ? "The connection exists and is recorded as "
                                                "failed, not verified."
                                              : "The connection exists and is not verified.") +
                           " No bound action can unlock its credential until a verification "
                           "passes.";
    } else if (request_.purpose.kind == ConnectPanelPurpose::Kind::replaceCredential) {
        // A replacement that did not verify was rolled back; one refused because another
        // program pointed the connection elsewhere never moved it.
        notes.connection =
            replacement::ReplacedCredential::refusedAsPointedElsewhere(failure.message)
                ? "Quorvane did not change the connection."
                : "The connection keeps the credential it had before this attempt.";
    } else {
        notes.connection = "Nothing was connected.";
    }
    if (failure.keychainItemCreated) {
        notes.keychain = "Cancelling now deletes the credential this attempt saved.";
    }
    const auto standard = ConnectPanelErrors::standard(failure.condition, request_.provider,
                                                       std::nullopt, failure.message);
    // The link needs both halves: a documentation entry to open and a standard text whose actions
    // include opening it. The test for an empty list also protects beginOAuth's kind of access to
    // the first entry.
    notes.opensDocs = content_ && !content_->docs.empty() &&
                      std::find(standard.actions.begin(), standard.actions.end(),
                                ConnectPanelErrorAction::openDocs) != standard.actions.end();
    return notes;
}

std::string ConnectPanelController::failureBody(const ConnectPanelFailure& failure) const {
    if (failure.connectionRemoved) {
        return removedBody();
    }
    std::string body = ConnectPanelErrors::standard(failure.condition, request_.provider,
                                                    std::nullopt, failure.message)
                           .body;
    // The provider's sentence may be followed by the provider's own note on its limits. One
    // of Quorvane's own refusals (a connection another program pointed elsewhere) says what
    // it means by nothing, and is left as it is.
    constexpr std::string_view unchanged = "Nothing was changed.";
    // Finds the first occurrence only. When the sentence is absent the position is npos, and
    // replace must not be called with it, as it would throw out_of_range.
    const std::size_t at = body.find(unchanged);
    const bool providers = failure.condition != ConnectPanelErrorCondition::unknown &&
                           failure.condition != ConnectPanelErrorCondition::invalidInput;
    // An attempt that left a connection or a saved credential on this computer did change
    // something. For a provider named Acme the sentence becomes "Nothing was changed at Acme.",
    // which stays true beside the notes on what was saved.
    if (providers && (failure.connectionCreated || failure.keychainItemCreated) &&
        at != std::string::npos) {
        body.replace(at, unchanged.size(),
                     "Nothing was changed at " + request_.provider.name + ".");
    }
    return body;
}

// Also true while no connection has been verified. The first test guards the dereference inside
// the lambda.
bool ConnectPanelController::verifiedConnectionIsUnbound() const {
    return !verifiedConnectionID_ ||
           std::none_of(model_.state().bindings.begin(), model_.state().bindings.end(),
                        [&](const Binding& binding) {
                            return binding.connectionID == *verifiedConnectionID_;
                        });
}

std::string ConnectPanelController::cancelHint() const {
    return phase_.cancelDeletesKeychainItem()
               ? "Closes the panel and deletes the credential this attempt saved"
               : "Closes the panel";
}

std::optional<ConnectPanelFooterButton> ConnectPanelController::primaryAction() const {
    if (!content_) {
        return std::nullopt;
    }
    const std::string& name = request_.provider.name;
    // Sign-in is settled before the phases of a run, which it does not go through. While waiting
    // there is no primary button, so the footer is left with Cancel.
    if (showsSignInBody()) {
        if (page() == ConnectPanelPage::waiting) {
            return std::nullopt;
        }
        return Button{Button::Role::primary, "Continue to " + name, {}, true, true};
    }
    if (phase_.phase == Phase::Case::verified) {
        return Button{Button::Role::primary, "Done", {}, true, true};
    }
    // Where trying again would meet the same refusal, the button offers the way on instead.
    switch (wayOn()) {
        case WayOn::close:
            return Button{Button::Role::close, "Close", cancelHint(), true, true};
        case WayOn::pasteNewToken:
            return Button{Button::Role::primary, "Paste a new token",
                          "Shows the field to paste the token into", true, true};
        case WayOn::tryAgain:
            break;
    }
    Button button;
    button.role = Button::Role::primary;
    button.primaryStyle = true;
    // After a chosen value's refusal, the token pasted in its place starts the flow afresh:
    // the button says so, not that it tries the refused value again.
    const bool pastesInstead =
        phase_.phase == Phase::Case::failed && phase_.failure &&
        source_ == ConnectPanelCredentialSource::newCredential &&
        phase_.failure->message.find(WrittenConnection::unnamedMark) != std::string::npos;
    button.title =
        phase_.phase == Phase::Case::failed && !pastesInstead ? "Try again" : "Configure";
    const bool ready = canConfigure();
    // configure returns without a message in these same cases, so the button has to be disabled
    // whenever one of them holds.
    button.enabled = ready && !phase_.isRunning() && !readingRecords_;
    // Reading the records comes first in the hint: even with complete fields it is what holds the
    // button back, and a request to fill in fields would mislead.
    button.hint = readingRecords_ ? std::string(readingRecordsHint)
                  : ready ? "Saves the credential, creates the connection and verifies it with " + name
                          : "Fill in every credential field first";
    return button;
}

std::vector<ConnectPanelFooterButton> ConnectPanelController::footer() const {
    std::vector<Button> buttons;
    // The overview has a footer of its own and returns early, so the primary action and Cancel
    // below belong to the other purposes.
    if (request_.purpose.kind == ConnectPanelPurpose::Kind::overview) {
        buttons.push_back(Button{Button::Role::openFullPage, "Open full page",
                                 "Leaves the panel for this provider's page", false, true});
        const auto& provider = request_.provider;
        bool connected = false;
        if (provider.implemented) {
            for (const auto& connection : model_.state().connections) {
                connected = connected || connection.provider == *provider.implemented;
            }
        }
        // With nothing left to set up here, Done is the prominent button. Otherwise Close steps
        // back and the call to action, which switches to the connect purpose, takes that place.
        if (!provider.implemented || connected) {
            buttons.push_back(Button{Button::Role::done, "Done", {}, true, true});
        } else {
            buttons.push_back(Button{Button::Role::close, "Close", {}, false, true});
            const auto cta = cardCTA(provider, false);
            buttons.push_back(Button{Button::Role::cta, title(cta), accessibilityHint(cta), true,
                                     true});
        }
        return buttons;
    }
    const std::optional<Button> primary = primaryAction();
    // A primary Close does what Cancel does, and stands alone.
    if (!primary || primary->role != Button::Role::close) {
        buttons.push_back(
            Button{Button::Role::cancel, "Cancel", cancelHint(), false, !phase_.isRunning()});
    }
    if (primary) {
        buttons.push_back(*primary);
    }
    return buttons;
}

void ConnectPanelController::press(ConnectPanelFooterButton::Role role) {
    switch (role) {
        case Button::Role::openFullPage:
            if (callbacks_.onOpenPage) {
                callbacks_.onOpenPage();
            }
            return;
        case Button::Role::done:
        case Button::Role::close:
        case Button::Role::cancel:
            // Repeats the disabled state of the Cancel button, so a press that arrives while a run
            // is under way does not get through to close.
            if (role == Button::Role::cancel && phase_.isRunning()) {
                return;
            }
            close();
            return;
        case Button::Role::cta:
            switchPurpose(ConnectPanelPurpose::connect());
            return;
        case Button::Role::primary:
            // These tests follow the order in primaryAction, so that a press does what the
            // button's title said. Change the two together. A primary Close carries the close role
            // and has been handled above.
            if (showsSignInBody()) {
                beginOAuth();
            } else if (phase_.phase == Phase::Case::verified) {
                finish();
            } else if (wayOn() == WayOn::pasteNewToken && content_) {
                // The token's field, with the keyboard in it, where the owner can see it.
                for (const auto& field : content_->fields) {
                    if (field.role == Role::secret) {
                        focusedField_ = field.key;
                        break;
                    }
                }
                // The count goes up with each press, so a second request for the same field can be
                // told apart even though focusedField_ keeps its key. setSource notifies, and
                // therefore comes after both changes.
                ++fieldAsks_;
                setSource(ConnectPanelCredentialSource::newCredential);
            } else {
                configure();
            }
            return;
    }
}

void ConnectPanelController::switchPurpose(const ConnectPanelPurpose& purpose) {
    // The purpose is not changed here. Without the callback a press has no effect.
    if (callbacks_.onSwitchPurpose) {
        callbacks_.onSwitchPurpose(purpose);
    }
}

// --- Setting up ------------------------------------------------------------------------

void ConnectPanelController::prepare() {
    // Meant to run once, after make and before the owner acts: it overwrites allowed_ and region_,
    // so a second call would drop choices already made.
    fixReplaced();
    allowed_ = ProviderOperationProjection::defaultAllowed(request_.provider);
    region_ = request_.initialRegion(model_.state().connections);
    if (request_.capture) {
        applyCapture(*request_.capture);
    }
    if (content_) {
        for (const auto& field : content_->fields) {
            if (field.role != Role::file) {
                // The deferred step may run after the controller is gone, so it holds a weak
                // pointer and its own copy of the key. The loop stops at the first field that is
                // not a file, since a file field takes no typing.
                std::weak_ptr<ConnectPanelController> weak = weak_from_this();
                auto focus = [weak, key = field.key] {
                    if (auto self = weak.lock()) {
                        self->focusedField_ = key;
                        self->notify();
                    }
                };
                if (callbacks_.defer) {
                    callbacks_.defer(std::move(focus));
                } else {
                    focus();
                }
                break;
            }
        }
    }
    notify();
}

// Replaces entries that are already there. File fields get nothing, so a provider that needs a key
// file stays incomplete.
void ConnectPanelController::fillPlaceholders() {
    if (!content_) {
        return;
    }
    for (const auto& field : content_->fields) {
        if (field.role == Role::secret) {
            values_.insert_or_assign(field.key,
                                     platform::SecureBytes(platform::asBytes(placeholderSecret)));
        } else if (field.role == Role::identifier) {
            values_.insert_or_assign(
                field.key, platform::SecureBytes(platform::asBytes(placeholderIdentifier)));
        }
    }
}

// Sets the fields and the phase directly, without starting a run or calling the model. prepare
// notifies afterwards, so the cases do not.
void ConnectPanelController::applyCapture(PanelCaptureState capture) {
    switch (capture) {
        case PanelCaptureState::signIn:
        case PanelCaptureState::enableEmpty:
            phase_ = Phase::idle();
            break;
        case PanelCaptureState::signInWaiting:
            phase_ = Phase::idle();
            oauthWaiting_ = true;
            break;
        case PanelCaptureState::enableFilled:
            fillPlaceholders();
            break;
        case PanelCaptureState::enableRevealed:
            fillPlaceholders();
            revealed_.clear();
            if (content_) {
                for (const auto& field : content_->fields) {
                    if (field.role == Role::secret) {
                        revealed_.insert(field.key);
                    }
                }
            }
            break;
        case PanelCaptureState::enableDetails:
            fillPlaceholders();
            showsDetails_ = true;
            break;
        case PanelCaptureState::verifying:
            fillPlaceholders();
            phase_ = Phase::verifying();
            break;
        case PanelCaptureState::error:
            fillPlaceholders();
            // Only the phase is set. The created IDs stay as they were, so close finds nothing
            // from this pictured failure to discard.
            phase_ = Phase::failed(ConnectPanelFailure{
                QuorvaneError::authenticationFailed().errorDescription(),
                ConnectPanelErrorCondition::rejectedCredential, ConnectPanelStep::verify, true,
                true});
            break;
    }
}

// --- Readiness and the pieces of a run ------------------------------------------------------

bool ConnectPanelController::canConfigure() const {
    if (!request_.provider.implemented) {
        return false;
    }
    // Checks that an item was chosen, not that it still exists. obtainItem looks it up and fails
    // the run with a message when it has gone.
    if (source_ == ConnectPanelCredentialSource::savedItem) {
        return savedItemID_.has_value();
    }
    // A failed attempt's saved credential can be verified again as it stands, and so can
    // one whose row a refusal took back: the value is still there, saved by this panel.
    return typedCredential() ||
           (createdVaultItemID_ && (itemWithID(*createdVaultItemID_) != nullptr ||
                                    (savedRowTakenBack_ && createdVaultItem_ &&
                                     createdVaultItem_->id == *createdVaultItemID_)));
}

// Asks for every field of the content: an imported file for a file field and a value that is not
// blank for the others. With no content there is no field to miss, hence true.
bool ConnectPanelController::typedCredential() const {
    if (!content_) {
        return true;
    }
    for (const auto& field : content_->fields) {
        if (field.role == Role::file) {
            if (!importedFile_) {
                return false;
            }
            continue;
        }
        // Trims as credentialBytes does, so that a field holding only spaces is already refused
        // here and does not enable the button for a run that would fail.
        auto found = values_.find(field.key);
        if (found == values_.end() || trimmedView(found->second.view()).empty()) {
            return false;
        }
    }
    return true;
}

std::string ConnectPanelController::verifiedName() const {
    if (verifiedLabel_ && !trimmedText(*verifiedLabel_).empty()) {
        return *verifiedLabel_;
    }
    return request_.provider.name;
}

// Picks the first free name. With "Acme" taken the result is "Acme 2", and with "Acme" and "Acme
// 3" taken it is also "Acme 2". Labels are compared exactly, so "acme" does not occupy "Acme". The
// loop ends because the set of taken names is finite.
std::string ConnectPanelController::connectionLabel() const {
    const std::string& base = request_.provider.name;
    std::set<std::string> taken;
    for (const auto& connection : model_.state().connections) {
        taken.insert(connection.label);
    }
    if (!taken.contains(base)) {
        return base;
    }
    for (int n = 2;; ++n) {
        std::string candidate = base + " " + std::to_string(n);
        if (!taken.contains(candidate)) {
            return candidate;
        }
    }
}

std::string ConnectPanelController::credentialLabel() const {
    std::string connection;
    switch (request_.purpose.kind) {
        case ConnectPanelPurpose::Kind::replaceCredential:
        case ConnectPanelPurpose::Kind::reconnectRegion:
            // These two purposes have to come with a connection ID. If its row has gone, the name
            // stays empty and the provider's name is used below.
            if (const Connection* found = connectionWithID(*request_.purpose.connectionID)) {
                connection = found->label;
            }
            break;
        case ConnectPanelPurpose::Kind::connect:
        case ConnectPanelPurpose::Kind::overview:
            // Tried again, the attempt keeps the connection it made and its name.
            if (const Connection* made =
                    createdConnectionID_ ? connectionWithID(*createdConnectionID_) : nullptr) {
                connection = made->label;
            } else {
                connection = connectionLabel();
            }
            break;
    }
    // Covers a missing row and a label made of blanks. A connection named "Acme 2" gives "Acme 2
    // credential", and a blank one under provider Acme gives "Acme credential".
    if (trimmedText(connection).empty()) {
        connection = request_.provider.name;
    }
    return trimmedText(connection + " credential");
}

std::optional<std::string> ConnectPanelController::storedRegion() const {
    if (!region_ || !request_.provider.implemented) {
        return std::nullopt;
    }
    const auto& regions = request_.provider.regions;
    // The first region in the list is the default and is stored as no region at all. With "eu" and
    // "us" listed in that order, choosing "eu" returns nullopt. obtainConnection compares this
    // result with the connection's region, so both must keep to that form or an unchanged region
    // would look like a move.
    if (!regions.empty() && *region_ == regions.front().id) {
        return std::nullopt;
    }
    return ProviderRegionDirectory::validated(region_, *request_.provider.implemented);
}

// Turns the typed fields into the bytes to be saved, and throws invalidInput naming a field when
// one is missing. The result is either an envelope of two values or the first secret field as it
// stands, trimmed.
platform::SecureBytes ConnectPanelController::credentialBytes() const {
    const std::vector<ProviderCredentialField> noFields;
    const auto& fields = content_ ? content_->fields : noFields;
    // Names the first field of the content, or plain "credential" when there are no fields, so
    // that the message is complete in both cases.
    const auto missing = [&] {
        const std::string label = fields.empty() ? "credential" : fields.front().label;
        return QuorvaneError::invalidInput("Enter the " + label + " before configuring.");
    };
    // A single-line entry is what was pasted, give or take the white space around it; a
    // token stored with a trailing space fails verification as a rejected credential.
    const auto typed = [&](const ProviderCredentialField& field) -> std::optional<platform::ByteView> {
        auto found = values_.find(field.key);
        if (found == values_.end()) {
            return std::nullopt;
        }
        const auto view = trimmedView(found->second.view());
        if (view.empty()) {
            return std::nullopt;
        }
        return view;
    };
    // These kinds are made of two values that are kept as one secret. A kind outside this list
    // uses the single secret field below.
    const CompositeCredentialKind custody = request_.provider.custodyKind;
    const bool pairs = custody == CompositeCredentialKind::identifierAndSecret ||
                       custody == CompositeCredentialKind::accessKeyPair ||
                       custody == CompositeCredentialKind::clientIDAndSecret;
    if (pairs) {
        const ProviderCredentialField* identifier = nullptr;
        const ProviderCredentialField* secret = nullptr;
        // The first field of each role counts, and later ones of the same role are passed over. If
        // either role has no field, no envelope is built and the single-secret path decides.
        for (const auto& field : fields) {
            if (field.role == Role::identifier && !identifier) {
                identifier = &field;
            } else if (field.role == Role::secret && !secret) {
                secret = &field;
            }
        }
        if (identifier && secret) {
            const auto identifierValue = typed(*identifier);
            const auto secretValue = typed(*secret);
            // The views point into values_, and each half is checked separately so the message can
            // name the field that is missing. The identifier comes first, so with both missing it
            // is the one named.
            if (!identifierValue) {
                throw QuorvaneError::invalidInput("Enter the " + identifier->label +
                                                  " before configuring.");
            }
            if (!secretValue) {
                throw QuorvaneError::invalidInput("Enter the " + secret->label +
                                                  " before configuring.");
            }
            std::map<CompositeCredentialField, VaultSecret> parts;
            parts.emplace(CompositeCredentialField::identifier, VaultSecret(*identifierValue));
            parts.emplace(CompositeCredentialField::secret, VaultSecret(*secretValue));
            const VaultSecret envelope = CompositeCredential::envelope(custody, parts);
            return envelope.withBytes(
                [](platform::ByteView bytes) { return platform::SecureBytes(bytes); });
        }
    }
    for (const auto& field : fields) {
        if (field.role == Role::secret) {
            if (auto value = typed(field)) {
                return platform::SecureBytes(*value);
            }
            // The search stops at the first secret field even if it is blank. A later secret is
            // not taken in its place, and the error below is thrown.
            break;
        }
    }
    throw missing();
}

// --- The run ---------------------------------------------------------------------------

void ConnectPanelController::configure() {
    // Also what keeps runs from overlapping: each run sets a running phase before it hands work to
    // the model, so a second press returns here.
    if (!request_.provider.implemented || phase_.isRunning() || closed_ || readingRecords_) {
        return;
    }
    if (!canConfigure()) {
        return;
    }
    revealed_.clear();
    auto run = std::make_shared<Run>();
    // Skipped when a rotation is already in hand, because the connection has then left the
    // credential that this check expects it to name.
    if (isReplacement() && replaced_ && !rotation_) {
        // A connection pointed elsewhere or removed since the panel opened is refused before
        // anything is saved or asked; the rotation checks it again under the document's lock.
        try {
            replaced_->requireNamedBy(model_.state());
        } catch (...) {
            // Gives fail the right step to name: createConnection when an earlier try has already
            // saved a credential, otherwise saveCredential.
            run->attemptItemID = createdVaultItemID_;
            fail(run, std::current_exception());
            return;
        }
    }
    // Limited to these two purposes, where the connection is one the attempt made itself. A
    // replacement or a reconnection works on a connection that existed before.
    const bool connecting = request_.purpose.kind == ConnectPanelPurpose::Kind::connect ||
                            request_.purpose.kind == ConnectPanelPurpose::Kind::overview;
    // obtainItem empties values_ once a credential is saved, so entries found here were typed
    // after that. The test for an empty map is needed because typedCredential can be true with
    // nothing typed, for a provider that takes only a key file.
    if (connecting && createdVaultItemID_ && content_ && !values_.empty() && typedCredential()) {
        // The owner typed the credential again after a failure: that value is the one to
        // verify, so the attempt's earlier connection and credential go first.
        const auto connection = createdConnectionID_;
        // The IDs and the record are copied out before the members are reset. The record goes
        // along only if it belongs to the current ID, so that a leftover from another item is not
        // deleted.
        const auto saved = createdVaultItem_ && createdVaultItem_->id == *createdVaultItemID_
                               ? createdVaultItem_
                               : std::nullopt;
        createdConnectionID_.reset();
        createdVaultItemID_.reset();
        createdVaultItem_.reset();
        savedRowTakenBack_ = false;
        // Set before the model is asked, so that configure refuses a second start while the old
        // attempt is being discarded.
        phase_ = Phase::savingCredential();
        notify();
        auto self = shared_from_this();
        model_.discardFailedConnectAttempt(
            connection, saved, saved ? savedDeletionPrompt(saved->label) : std::string(),
            std::string(savedWhose), [self, run] {
            // If the panel was closed in the meantime, the typed values are gone and the run stops
            // here with nothing saved.
            if (!self->closed_) {
                self->obtainItem(run);
            }
        });
        return;
    }
    // A retry begins with what earlier tries achieved. With both IDs set, a failure is reported at
    // the verify step and not at saving.
    run->attemptItemID = createdVaultItemID_;
    run->attemptConnectionID = createdConnectionID_;
    obtainItem(run);
}

// Finds the credential for the run in one of three ways: the row an earlier try saved, the same
// row put back after a refusal removed it, or a new one, saved from the entries or chosen from the
// vault. Each way ends in obtainConnection or in fail.
void ConnectPanelController::obtainItem(std::shared_ptr<Run> run) {
    if (createdVaultItemID_) {
        if (const VaultItem* item = itemWithID(*createdVaultItemID_)) {
            // Prefers the record as the panel saved it to the row the model shows now, so that
            // verify describes what this attempt wrote even if the row has changed since.
            const bool kept = createdVaultItem_ && createdVaultItem_->id == item->id;
            obtainConnection(run, kept ? *createdVaultItem_ : *item);
            return;
        }
        if (savedRowTakenBack_ && createdVaultItem_ && createdVaultItem_->id == *createdVaultItemID_) {
            // A refusal took the row back and kept the value: the row goes back as the panel
            // saved it, and the attempt goes on from there.
            phase_ = Phase::savingCredential();
            notify();
            auto self = shared_from_this();
            run->attemptItemID = createdVaultItem_->id;
            // The Run is new and would claim the value was entered. The source noted at the time
            // of the save is put back, so a key file is still described as one.
            run->source = savedSource_;
            model_.restoreSavedItemRow(
                *createdVaultItem_, [self, run](std::optional<VaultItem> item, std::exception_ptr error) {
                    // A callback with neither an item nor an error is treated as a failure too,
                    // with a storage error made up for it so the owner gets a sentence.
                    if (error || !item) {
                        self->fail(run, error ? error
                                              : std::make_exception_ptr(QuorvaneError::storage(
                                                    "The credential could not be saved.")));
                        return;
                    }
                    // Cleared once the row is back. Left set, it would make a later dismissal
                    // delete a value whose row exists.
                    self->savedRowTakenBack_ = false;
                    self->obtainConnection(run, *self->createdVaultItem_);
                });
            return;
        }
    }
    phase_ = Phase::savingCredential();
    notify();
    auto self = shared_from_this();
    // Shared by the saved and the chosen route. It holds self strongly, so the controller lives
    // until the model has answered, even if its owner lets go of it.
    auto saved = [self, run](std::optional<VaultItem> item, std::exception_ptr error) {
        if (error || !item) {
            self->fail(run, error ? error
                                  : std::make_exception_ptr(QuorvaneError::storage(
                                        "The credential could not be saved.")));
            return;
        }
        run->attemptItemID = item->id;
        const bool chosen = self->source_ == ConnectPanelCredentialSource::savedItem;
        // A chosen item is not recorded as created. These members decide what Cancel and a failed
        // run may delete, and the owner's own item must not be among it.
        self->createdVaultItemID_ = chosen ? std::nullopt : std::optional(item->id);
        self->createdVaultItem_ = chosen ? std::nullopt : item;
        self->savedSource_ = run->source;
        // The entered secret is no longer needed once it is stored. An empty values_ also tells
        // configure, on a retry, that nothing new was typed.
        self->values_.clear();
        self->importedFile_.reset();
        self->obtainConnection(run, *item);
    };
    // Settled before the save, because the callback copies it into savedSource_. With no item
    // chosen, an imported file takes precedence over typed values, as it does when the secret is
    // built below.
    run->source = source_ == ConnectPanelCredentialSource::savedItem
                      ? WrittenConnection::Source::chosenItem
                  : importedFile_ && importedFile_->bytes ? WrittenConnection::Source::keyFile
                                                          : WrittenConnection::Source::entered;
    try {
        if (source_ == ConnectPanelCredentialSource::savedItem) {
            const VaultItem* item = savedItemID_ ? itemWithID(*savedItemID_) : nullptr;
            if (!item) {
                throw QuorvaneError::invalidInput("Choose a saved protected item.");
            }
            // Nothing is written for a chosen item: the callback is called directly, and the run
            // goes on as if the save had just finished.
            saved(*item, nullptr);
            return;
        }
        const std::string label = credentialLabel();
        if (label.empty()) {
            throw QuorvaneError::invalidInput("A label and token are required.");
        }
        platform::SecureBytes secret;
        if (importedFile_ && importedFile_->bytes) {
            if (request_.provider.custodyKind == CompositeCredentialKind::serviceAccountKey) {
                // The provider reads a key file's address, key and key id as the fields of
                // one composite credential; the file as it stands would never authenticate.
                const VaultSecret envelope = ServiceAccountKey::envelope(importedFile_->bytes->view());
                secret = envelope.withBytes(
                    [](platform::ByteView bytes) { return platform::SecureBytes(bytes); });
            } else {
                secret = platform::SecureBytes(importedFile_->bytes->view());
            }
        } else {
            secret = credentialBytes();
        }
        const std::string prompt = savePrompt();
        // Remembered for verified, which passes it on when it deletes the old credential, since an
        // empty prompt cannot have named that deletion.
        run->saveNamedTheDeletion = !prompt.empty();
        model_.saveProtectedItem(label, *request_.provider.implemented, std::move(secret), prompt,
                                 std::move(saved));
    } catch (...) {
        // Catches what is thrown before the model takes over, such as a blank field or a key file
        // that cannot be turned into an envelope. Without it configure would throw and the phase
        // would stay at saving.
        fail(run, std::current_exception());
    }
}

void ConnectPanelController::obtainConnection(std::shared_ptr<Run> run, VaultItem item) {
    auto self = shared_from_this();
    // The one continuation of all three purposes. It keeps its own copy of the item, since the
    // argument is gone by the time the model answers.
    auto proceed = [self, run, item](std::optional<Connection> connection,
                                     std::exception_ptr error) {
        if (error || !connection) {
            self->fail(run, error ? error
                                  : std::make_exception_ptr(QuorvaneError::storage(
                                        "The connection could not be saved.")));
            return;
        }
        self->verify(run, *connection, item);
    };
    // What a replacement or a reconnection changes, as the owner saw it before this run
    // wrote anything: the broker verifies the connection only while it still reads so.
    run->shown.reset();
    run->shownBindings.clear();
    // A connect run leaves both empty, and written then takes the label from the connection itself
    // and lists no bindings.
    if (request_.purpose.connectionID &&
        request_.purpose.kind != ConnectPanelPurpose::Kind::connect &&
        request_.purpose.kind != ConnectPanelPurpose::Kind::overview) {
        if (const Connection* shown = connectionWithID(*request_.purpose.connectionID)) {
            run->shown = *shown;
            for (const Binding& binding : model_.state().bindings) {
                if (binding.connectionID == shown->id) {
                    run->shownBindings.push_back(binding.id);
                }
            }
        }
    }
    try {
        switch (request_.purpose.kind) {
            case ConnectPanelPurpose::Kind::reconnectRegion: {
                const Connection* found = connectionWithID(*request_.purpose.connectionID);
                if (!found) {
                    throw QuorvaneError::invalidInput(
                        std::string(replacement::ReplacedCredential::removedMark) +
                        "so there is nothing to reconnect.");
                }
                // Copied because the model call below changes the state that found points into,
                // while the old region, item and evidence are still needed for regionMove_.
                const Connection connection = *found;
                const auto target = storedRegion();
                run->attemptConnectionID = connection.id;
                // A connection that already has the chosen region and this item needs no write and
                // goes straight to verification. If it is on "eu" with item A, then choosing "us",
                // or arriving with item B, leads into the move.
                if (target != connection.region || connection.vaultItemID != item.id) {
                    const bool changesItem = connection.vaultItemID != item.id;
                    // A move off the credential leaves only the one the panel opened for.
                    std::optional<replacement::ReplacedCredential> replaced;
                    // May throw, and does so before regionMove_ is set. The failure then finds no
                    // move to undo, which is right because nothing has been written yet.
                    if (changesItem && replaced_) {
                        replaced_->requireNamedBy(model_.state());
                        replaced = replaced_;
                    }
                    // Kept so that a move that does not verify is put back.
                    const VaultItem* left = itemWithID(connection.vaultItemID);
                    // Recorded before the model is asked, so that a failure at any later point
                    // finds the old region, item, state and evidence to go back to.
                    regionMove_ = RegionMove{connection.id,
                                             connection.region,
                                             connection.vaultItemID,
                                             connection.state,
                                             connection.verification,
                                             connection.lastVerifiedAt,
                                             changesItem,
                                             replaced ? replaced->item
                                             : left   ? std::optional(*left)
                                                      : std::nullopt};
                    phase_ = Phase::creatingConnection();
                    notify();
                    model_.reconnectConnection(connection, target, item, replaced,
                                               std::move(proceed));
                    return;
                }
                // No move in this run, so a record left by an earlier one must not make undo
                // change the connection.
                regionMove_.reset();
                proceed(connection, nullptr);
                return;
            }
            case ConnectPanelPurpose::Kind::replaceCredential: {
                const UUID id = *request_.purpose.connectionID;
                auto afterRotation = [self, run, id, proceed](
                                         std::optional<replacement::CredentialRotation> rotation,
                                         std::exception_ptr error) {
                    if (error || !rotation) {
                        // error may be null here, when the model gave no rotation and no reason.
                        // fail supplies a general sentence for that.
                        self->fail(run, error);
                        return;
                    }
                    // Kept before the connection is looked up, so that the failure just below
                    // already rolls the rotation back.
                    self->rotation_ = *rotation;
                    const Connection* found = self->connectionWithID(id);
                    if (!found) {
                        const std::string gone(replacement::ReplacedCredential::removedMark);
                        self->fail(run, std::make_exception_ptr(QuorvaneError::invalidInput(
                                            gone + "so there is nothing to replace.")));
                        return;
                    }
                    run->attemptConnectionID = found->id;
                    proceed(*found, nullptr);
                };
                if (!rotation_) {
                    phase_ = Phase::creatingConnection();
                    notify();
                    model_.beginCredentialRotation(id, item, replaced_, std::move(afterRotation));
                    return;
                }
                afterRotation(rotation_, nullptr);
                return;
            }
            case ConnectPanelPurpose::Kind::connect:
            case ConnectPanelPurpose::Kind::overview: {
                // A retry verifies the connection the earlier try made and does not add a second
                // one. If that row has gone, a new connection is created.
                if (createdConnectionID_) {
                    if (const Connection* found = connectionWithID(*createdConnectionID_)) {
                        proceed(*found, nullptr);
                        return;
                    }
                }
                phase_ = Phase::creatingConnection();
                notify();
                const auto label = connectionLabel();
                const auto region = storedRegion();
                model_.createConnection(
                    *request_.provider.implemented, item, label, region,
                    [self, run, proceed](std::optional<Connection> connection,
                                         std::exception_ptr error) {
                        // The IDs are stored before proceed goes on to verification. If that
                        // fails, the panel must know that the connection exists, to report it and
                        // to remove it on Cancel.
                        if (connection && !error) {
                            run->attemptConnectionID = connection->id;
                            self->createdConnectionID_ = connection->id;
                        }
                        proceed(std::move(connection), error);
                    });
                return;
            }
        }
    } catch (...) {
        fail(run, std::current_exception());
    }
}

// Describes to verifyConnection what the run wrote, or was shown, from its own records. If a
// replaced connection is relabelled from "Acme" to "Acme prod" while the run is under way, this
// still says "Acme", so the difference can be noticed.
WrittenConnection ConnectPanelController::written(const Run& run, const Connection& connection,
                                                 const VaultItem& item) const {
    WrittenConnection written;
    switch (request_.purpose.kind) {
        case ConnectPanelPurpose::Kind::reconnectRegion:
            written.flow = WrittenConnection::Flow::reconnect;
            break;
        case ConnectPanelPurpose::Kind::replaceCredential:
            written.flow = WrittenConnection::Flow::replaceCredential;
            break;
        case ConnectPanelPurpose::Kind::connect:
        case ConnectPanelPurpose::Kind::overview:
            written.flow = WrittenConnection::Flow::connect;
            break;
    }
    written.source = run.source;
    written.provider = connection.provider.rawValue();
    written.connectionID = connection.id;
    // A connection this run made carries the name the run gave it and no binding yet; one
    // it changed, the name and bindings the owner saw.
    written.connectionLabel = run.shown ? run.shown->label : connection.label;
    written.bindingIDs = run.shownBindings;
    // Label, account and version come from the item handed through the run, which is the panel's
    // own record where it kept one.
    written.vaultItemID = item.id;
    written.vaultItemLabel = item.label;
    written.keychainAccount = item.keychainAccount;
    written.credentialVersion = item.credentialVersion;
    return written;
}

void ConnectPanelController::verify(std::shared_ptr<Run> run, const Connection& connection,
                                    const VaultItem& item) {
    phase_ = Phase::verifying();
    notify();
    auto self = shared_from_this();
    // Copied, because the reference may no longer be valid when the callback runs.
    const UUID id = connection.id;
    model_.verifyConnection(written(*run, connection, item), [self, run, id](std::exception_ptr error) {
        if (error) {
            self->fail(run, error);
            return;
        }
        self->verified(run, id);
    });
}

void ConnectPanelController::verified(std::shared_ptr<Run> run, const UUID& connectionID) {
    const Connection* found = connectionWithID(connectionID);
    // An answer without an error is not enough: the connection must also be present in the model
    // and marked verified. Otherwise the run ends as a failure, and a rotation or a move is
    // undone.
    if (!found || found->state != ConnectionState::verified) {
        failWith(run, ConnectPanelFailure{"Verification returned no usable evidence for this "
                                          "credential.",
                                          ConnectPanelErrorCondition::unknown,
                                          ConnectPanelStep::verify, false, false});
        return;
    }
    // A copy, since seeding the operations and deleting the old item go through the model and may
    // change the state behind found.
    const Connection connection = *found;
    // The credential the connection left, as the flow read it when it began: only that is
    // deleted, whatever its row says by now.
    std::optional<VaultItem> previousItem;
    // Clearing rotation_ makes the change final, as undo has nothing left to roll back. Dropping
    // the created ID hands the new item over to the connection, so that a later close does not
    // count it among the attempt's leftovers.
    if (rotation_) {
        previousItem = rotation_->previousItem;
        rotation_.reset();
        createdVaultItemID_.reset();
    }
    if (regionMove_) {
        // The moved connection verified on its new credential: it is the connection's own
        // now, and the credential it left is removed as after a replacement.
        if (regionMove_->changedItem) {
            // A move that changed only the region has no old credential to remove, and
            // previousItem stays empty.
            previousItem = regionMove_->previousItem;
        }
        regionMove_.reset();
    }
    // A reconnection keeps the operations it had. The other purposes seed the choice made in the
    // panel, filtered through the provider's own projection.
    if (request_.purpose.kind == ConnectPanelPurpose::Kind::reconnectRegion) {
        createdVaultItemID_.reset();
    } else {
        model_.setSeededAllowedOperations(
            connection.id,
            ProviderOperationProjection::allowedOperations(request_.provider, allowed_));
    }
    verifiedLabel_ = connection.label;
    verifiedConnectionID_ = connection.id;
    // Prefers the principal's label to its ID. Without verification evidence, the phase carries no
    // name.
    const std::optional<std::string> principal =
        connection.verification ? shownName(connection.verification->principalLabel
                                                ? connection.verification->principalLabel
                                                : connection.verification->principalID)
                                : std::nullopt;
    auto self = shared_from_this();
    // Runs at once when there is nothing to delete, otherwise after the deletion has answered.
    // Until then the phase stays at verifying, so the buttons remain held back.
    auto finish = [self, run, principal] {
        self->phase_ = Phase::verified(principal);
        self->endRun(run);
    };
    // Notices of an earlier run must not appear beside this result, and a run without a deletion
    // would not overwrite them.
    deletedNotices_.clear();
    keptNotices_.clear();
    if (previousItem) {
        // The credential the connection left goes while the run is still under way, so
        // that the passphrase the owner typed once for the run answers its deletion too,
        // where the save's prompt named it: the run ends, and with it the owner's action,
        // only once it is gone.
        model_.deleteOwnVaultItem(replacedValues(*previousItem, run->saveNamedTheDeletion),
                                  [self, finish](replacement::DeletionTold told) {
                                      self->deletedNotices_ = std::move(told.deleted);
                                      self->keptNotices_ = std::move(told.kept);
                                      finish();
                                  });
        return;
    }
    finish();
}

// Puts a changed connection back, then calls then. The continuation is called on each route, also
// when there is nothing to undo or the restoring fails, because failWith settles the panel from
// it.
void ConnectPanelController::undo(std::function<void()> then) {
    if (rotation_) {
        const auto rotation = *rotation_;
        // Reset before the model is asked, so that the same rotation cannot be rolled back twice.
        rotation_.reset();
        model_.rollBackCredentialRotation(rotation, std::move(then));
        return;
    }
    if (regionMove_) {
        const RegionMove move = *regionMove_;
        regionMove_.reset();
        const Connection* found = connectionWithID(move.connectionID);
        const VaultItem* previous = itemWithID(move.previousVaultItemID);
        // With the connection or its old item gone there is nothing to return to, so the failure
        // is settled as things are.
        if (!found || !previous) {
            then();
            return;
        }
        // Back to the region and item it had, then its state and evidence, which the
        // move's own reconnection cleared.
        replacement::CredentialRotation restore{move.connectionID,     move.previousVaultItemID,
                                                move.previousVaultItemID, move.previousState,
                                                move.previousVerification,
                                                move.previousVerifiedAt, std::nullopt};
        auto self = shared_from_this();
        // Works in two steps. For a connection verified on "eu" with item A and moved to "us" with
        // item B, this call brings back "eu" and A, and the rollback in its callback then restores
        // the verified state with its evidence and date.
        model_.reconnectConnection(
            *found, move.previousRegion, *previous, std::nullopt,
            [self, restore, then](std::optional<Connection> connection, std::exception_ptr error) {
                // The second step is left out if the first failed, since the old evidence would
                // otherwise be attached to a region and credential it was not obtained for.
                if (error || !connection) {
                    then();
                    return;
                }
                self->model_.rollBackCredentialRotation(restore, then);
            });
        return;
    }
    then();
}

// Turns an error into the panel's failure record. A null error is allowed and gives a general
// sentence with the unknown condition.
void ConnectPanelController::fail(std::shared_ptr<Run> run, std::exception_ptr error) {
    ConnectPanelFailure failure;
    failure.message = error ? ownerText(error) : "The operation failed.";
    failure.condition = error ? conditionOf(error) : ConnectPanelErrorCondition::unknown;
    // Noted on the run before failWith, whose continuation after the undo decides by it whether
    // rows are taken back.
    run->rewritten = refusedAsRewritten(error);
    // Without an item the save failed, with an item and no connection the creation failed, and
    // with both it was the verification.
    failure.failedStep = !run->attemptItemID         ? ConnectPanelStep::saveCredential
                         : !run->attemptConnectionID ? ConnectPanelStep::createConnection
                                                     : ConnectPanelStep::verify;
    failWith(run, std::move(failure));
}

// Ends a failed run in a fixed order: the undo, then the removal of rows the broker refused, then
// settle. The panel shows the failure after all of that, so its notes describe what is left and
// not what was there in between.
void ConnectPanelController::failWith(std::shared_ptr<Run> run, ConnectPanelFailure failure) {
    auto self = shared_from_this();
    // Settles once, whichever way the undo ends.
    auto settle = [self, run, failure]() mutable {
        // Read at this late point on purpose: the step that takes rows back may have cleared
        // createdConnectionID_ since the failure occurred.
        failure.connectionCreated = self->createdConnectionID_.has_value();
        failure.keychainItemCreated = self->createdVaultItemID_.has_value();
        failure.connectionRemoved = self->removedMeanwhile(failure.message);
        // Moves the failure out of the lambda, so settle must not run a second time.
        self->phase_ = Phase::failed(std::move(failure));
        self->endRun(run);
    };
    undo([self, run, settle = std::move(settle)]() mutable {
        if (!run->rewritten) {
            settle();
            return;
        }
        // Another program rewrote what the run wrote: its connection and item rows go, the
        // replaced connection is back on its rows (undone above), and the value it saved
        // stays for another try. Nothing the rewrite made is left to verify.
        const auto connection = self->createdConnectionID_;
        // The item's ID is not reset along with the connection's. The value still exists without
        // its row, and a retry finds both the ID and savedRowTakenBack_ and puts the row back.
        const auto item = self->createdVaultItemID_;
        self->createdConnectionID_.reset();
        if (item) {
            self->savedRowTakenBack_ = true;
        }
        // The attempt made no rows of its own, as with a chosen item on an existing connection, so
        // there is nothing to take back.
        if (!connection && !item) {
            settle();
            return;
        }
        self->model_.takeBackRefusedRows(connection, item, settle);
    });
}

// Recognises a refusal by its kind and its text together: policyDenied alone is not enough, one of
// the three marks must be in the message. The marks are constants of WrittenConnection, so the
// wording there and this test belong together. Null and other exceptions give false.
bool ConnectPanelController::refusedAsRewritten(std::exception_ptr error) {
    if (!error) {
        return false;
    }
    try {
        std::rethrow_exception(error);
    } catch (const QuorvaneError& refusal) {
        const std::string_view said = refusal.what();
        return refusal.kind() == QuorvaneError::Kind::policyDenied &&
               (said.find(WrittenConnection::rewrittenMark) != std::string_view::npos ||
                said.find(WrittenConnection::misnamedMark) != std::string_view::npos ||
                said.find(WrittenConnection::unnamedMark) != std::string_view::npos);
    } catch (...) {
    }
    return false;
}

std::optional<VaultItem> ConnectPanelController::savedToDelete() const {
    // Four conditions protect the owner's items: the phase must say that cancelling deletes, an ID
    // must be recorded, the panel must have kept the record, and the two must name the same item.
    // Since the phase takes part, ask before changing it.
    if (!phase_.cancelDeletesKeychainItem() || !createdVaultItemID_ || !createdVaultItem_ ||
        createdVaultItem_->id != *createdVaultItemID_) {
        return std::nullopt;
    }
    return createdVaultItem_;
}

// For the label "Acme credential", if shownName leaves it unchanged, the question is: Delete “Acme
// credential”, the token this attempt saved?
std::string ConnectPanelController::savedDeletionPrompt(const std::string& itemLabel) {
    return "Delete \u201C" + shownName(itemLabel) + "\u201D, the token this attempt saved?";
}

// The last step of a run, after the phase is set. close sets both cancelled_ and closed_, so
// cancelled_ has to be tested first; otherwise a cancelled run would be treated as a dismissed one
// and keep its leftovers.
void ConnectPanelController::endRun(std::shared_ptr<Run>) {
    if (cancelled_) {
        // The owner closed the panel while this run was under way: what it left of a
        // failed attempt goes, as Cancel would have removed it.
        if (phase_.phase == Phase::Case::failed &&
            (createdConnectionID_ || createdVaultItemID_)) {
            // Copied before the call, together with the item, because nothing waits for the
            // answer: the panel is already closed and the callback is empty.
            const auto connection = createdConnectionID_;
            const auto saved = savedToDelete();
            model_.discardFailedConnectAttempt(connection, saved,
                                               saved ? savedDeletionPrompt(saved->label)
                                                     : std::string(),
                                               std::string(savedWhose), [] {});
        }
        // A cancelled run that ended verified keeps what it made and only stops here.
        return;
    }
    if (closed_) {
        // Dismissed while the run was under way: what it made stays, but a value whose
        // rows a refusal took back.
        discardTakenBackValue();
    }
    notify();
}

void ConnectPanelController::discardTakenBackValue() {
    // Applies only where a refusal removed the row. Such a value would stay in storage with no row
    // leading to it, while an item that still has its row can be found in the vault.
    const auto saved = savedRowTakenBack_ ? savedToDelete() : std::nullopt;
    if (!saved) {
        return;
    }
    // Cleared first, so that a second call finds nothing to delete. No connection is passed, as
    // its row went together with the item's.
    savedRowTakenBack_ = false;
    model_.discardFailedConnectAttempt(std::nullopt, saved, savedDeletionPrompt(saved->label),
                                       std::string(savedWhose), [] {});
}

// --- Hand-off, finishing and closing --------------------------------------------------------

void ConnectPanelController::beginOAuth() {
    // The waiting page appears before the browser is asked to open, and it appears also when there
    // is no documentation page to open.
    oauthWaiting_ = true;
    notify();
    if (!content_ || !content_->supportsOAuth() || content_->docs.empty()) {
        return;
    }
    if (callbacks_.openURL) {
        callbacks_.openURL(content_->docs.front().url.absoluteString());
    }
}

void ConnectPanelController::finish() {
    clearEntered();
    // A fresh connect has an ID of its own, while a replacement or a reconnection falls back to
    // the connection named by the request.
    std::optional<UUID> id = createdConnectionID_;
    if (!id) {
        id = request_.purpose.connectionID;
    }
    const Connection* found = id ? connectionWithID(*id) : nullptr;
    std::optional<Connection> connection;
    // Copied because the callbacks may change the model's state. If the connection has gone,
    // onConnected is skipped and the panel still closes.
    if (found) {
        connection = *found;
    }
    // Set before the callbacks, so that one of them calling close or dismiss returns at once and
    // does not close the panel twice.
    closed_ = true;
    if (connection && callbacks_.onConnected) {
        callbacks_.onConnected(*connection);
    }
    if (callbacks_.onClose) {
        callbacks_.onClose();
    }
}

// Closes without cancelling: a failed attempt's rows stay, and a run under way keeps what it
// makes. A value whose row was taken back is the exception, and it is deleted here or, during a
// run, by endRun.
void ConnectPanelController::dismiss() {
    if (closed_) {
        return;
    }
    clearEntered();
    closed_ = true;
    if (!phase_.isRunning()) {
        discardTakenBackValue();
    }
    if (callbacks_.onClose) {
        callbacks_.onClose();
    }
}

// Closes as Cancel does and removes what a failed attempt left. Repeated calls have no effect.
void ConnectPanelController::close() {
    if (closed_) {
        return;
    }
    // Both are settled before anything is changed, since savedToDelete depends on the phase and
    // the record as they are now.
    const auto connection = createdConnectionID_;
    const auto saved = savedToDelete();
    clearEntered();
    if (phase_.isRunning()) {
        // The run ends on its own; it discards what it leaves when it sees this.
        cancelled_ = true;
    } else if (saved || (phase_.cancelDeletesKeychainItem() && connection)) {
        // Either part may be missing. A connection without a saved item, as after a chosen
        // credential, is removed with an empty prompt, because no value is deleted.
        model_.discardFailedConnectAttempt(connection, saved,
                                           saved ? savedDeletionPrompt(saved->label) : std::string(),
                                           std::string(savedWhose), [] {});
    }
    // From here on notify is silent, and a run that is still going finds closed_ and cancelled_
    // set when it reaches endRun.
    closed_ = true;
    if (callbacks_.onClose) {
        callbacks_.onClose();
    }
}

}  // namespace quorvane
