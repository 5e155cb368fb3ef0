#pragma once

#include <functional>
#include <optional>
#include <string>
#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

#include "QuorvaneCore/foundation/PromptRows.hpp"
#include "QuorvanePlatform/PromptTurn.hpp"
#include "QuorvanePresentation/approvals/PromptDates.hpp"

namespace quorvane {

struct ApprovalDetails;
struct ApprovalCredential;
class ClientIdentity;
struct ResourceOperationDisclosure;
class RuntimeInjectionDisclosure;
struct PairingSheetDetails;

// One fact a prompt states, on a line of its own: what it is and its value. A prompt
// shows its facts as fixed rows, each value on one line and elided where it does not fit,
// so that no value, however long or padded, can wrap into the row below, open a row of its
// own or push a fact out of view.
struct PromptFact {
    // Where an elided value gives way: at its end, or in its middle for a path, whose start
    // and end both tell which file it is.
    enum class Elision { end, middle };

    std::string label;
    // One bounded run.
    std::string value;
    Elision elision = Elision::end;

    friend bool operator==(const PromptFact&, const PromptFact&) = default;
};

// A part of a prompt's free text, below its facts: a paragraph that wraps, or a list of
// rows (a command's arguments, the variables it receives), each a line of its own.
struct PromptBlock {
    std::string text;
    std::vector<PromptFact> rows;

    static PromptBlock paragraph(std::string text) { return {std::move(text), {}}; }
    static PromptBlock list(std::vector<PromptFact> rows) { return {{}, std::move(rows)}; }

    friend bool operator==(const PromptBlock&, const PromptBlock&) = default;
};

// What a prompt shows between its heading and its buttons: this program's own notices
// first (the signed-out notice, a production warning), then the facts, the action first,
// then the free text, which scrolls where it does not fit.
struct PromptContent {
    std::vector<std::string> notices;
    std::vector<PromptFact> facts;
    std::vector<PromptBlock> details;

    // The whole as text, for a screen reader and a log: the notices, the facts as
    // "Label: value" a line each, then each block, a blank line between the parts.
    std::string text() const;

    friend bool operator==(const PromptContent&, const PromptContent&) = default;
};

// The words of the owner's approval and pairing prompts, composed from the details with
// every text that came from outside made one bounded run (ApprovalTexts::field): an agent's
// reason, a name a provider chose or a label typed elsewhere can then never open a row, a
// line or a fact of its own, such as one that reads like the request's action or digest.
// The facts come from the broker's own records: the action by its title, the client and
// how it is identified, the connection by the owner's own name for it, the project and
// environment, and the account and credential as the broker verified them. Pure; whatever
// shows the prompts only shows these words.
class ApprovalTexts {
  public:
    static constexpr std::string_view signedOutNotice = "This computer is signed out of Quorvane.";

    enum class AlertStyle { informational, warning, critical };

    // What one approval prompt shows.
    struct ApprovalPrompt {
        std::string heading;
        PromptContent content;
        AlertStyle style = AlertStyle::warning;
        // content.text(): what the prompt says, as text.
        std::string informativeText() const { return content.text(); }
        friend bool operator==(const ApprovalPrompt&, const ApprovalPrompt&) = default;
    };

    // What one pairing prompt shows, besides its two fields.
    struct PairingPrompt {
        std::string heading;
        PromptContent content;
        // What the name field starts with.
        std::string suggestedName;
        std::string informativeText() const { return content.text(); }
        friend bool operator==(const PairingPrompt&, const PairingPrompt&) = default;
    };

    // What one notice shows that a request the owner approved did not go through.
    struct NoticePrompt {
        std::string heading;
        PromptContent content;
        std::string informativeText() const { return content.text(); }
        friend bool operator==(const NoticePrompt&, const NoticePrompt&) = default;
    };

    // What a prompt says of its turn of the owner's one queue of prompts: a notice first
    // when it follows the request's own approval or another request's prompt, and the
    // request's code as its last fact, the same on every prompt of one request.
    static constexpr PromptRowTitle requestCodeLabel{"Request code"};
    static constexpr std::string_view anotherRequestNotice =
        "This is another request, not the one you answered a moment ago.";
    static constexpr std::string_view goesOnNotice =
        "This goes on with the request you have just approved, under the same request code.";
    static constexpr std::string_view passphraseGoesOnNotice =
        "This passphrase is for the request you have just approved, under the same request "
        "code.";
    static constexpr std::string_view noticeHeading =
        "The request you approved did not go through";
    static constexpr std::string_view okButton = "OK";
    // The count of the requests that wait behind the prompt on screen: "1 more request
    // waiting", "3 more requests waiting"; empty for none. Inline: the dialogs compose it
    // as the count changes.
    static std::string waitingLine(std::size_t waiting) {
        if (waiting == 0) {
            return {};
        }
        return std::to_string(waiting) + " more request" + (waiting == 1 ? "" : "s") + " waiting";
    }
    // `content` as a prompt of `turn` shows it: nothing changes for a turn no queue gave.
    static void withTurn(PromptContent& content, const platform::PromptTurn& turn,
                         bool passphrase = false);

    // The notice of a request from a client that presented a credential the owner
    // revoked: it is served as unenrolled, and may be someone holding a leaked credential.
    static constexpr std::string_view revokedCredentialNote =
        "This client presented a credential you revoked, so Quorvane treats it as unenrolled. "
        "If you did not expect this request, deny it: the revoked credential may have leaked.";

    // The connection the broker names for a request that uses no credential.
    static constexpr std::string_view noCredentialConnection = "No credential";

    // The dialog's fixed words.
    static constexpr std::string_view approveButton = "Approve";
    static constexpr std::string_view denyButton = "Deny";
    static constexpr std::string_view pairingHeading = "Pair this agent with Quorvane?";
    static constexpr std::string_view pairButton = "Pair";
    static constexpr std::string_view cancelButton = "Cancel";
    static constexpr std::string_view codePlaceholder = "XXXX-XXXX";
    static constexpr std::string_view namePlaceholder = "Name for this agent";

    // How each prompt is answered from the keyboard, as it says above its buttons: each
    // button by Alt and its word's first letter, Escape for the one that declines, Tab
    // from one control to the next. Return and Space press only the button Tab moved to.
    static constexpr std::string_view approvalKeysLine =
        "Alt+A approves, Alt+D or Escape denies; Tab moves between the buttons.";
    static constexpr std::string_view pairingKeysLine =
        "Alt+P pairs, Alt+C or Escape cancels; Tab moves between the fields and the buttons.";
    static constexpr std::string_view noticeKeysLine = "Alt+O or Escape closes this notice.";
    // The approval's keys, as the window's list of keyboard shortcuts names them.
    struct PromptKey {
        std::string_view keys;
        std::string_view action;
    };
    static constexpr std::string_view promptKeysHeading = "In an approval prompt";
    static constexpr PromptKey promptKeys[] = {
        {"Tab", "Move between the buttons"},
        {"Alt+A", "Approve"},
        {"Alt+D", "Deny"},
    };

    // Who asks for a local run: the owner's own command line, never an MCP client.
    static constexpr std::string_view runtimeRequester =
        "Your own command line on this computer";

    // The facts' labels.
    static constexpr PromptRowTitle actionLabel{"Action"};
    static constexpr PromptRowTitle clientLabel{"Client"};
    static constexpr PromptRowTitle identificationLabel{"Identification"};
    static constexpr PromptRowTitle connectionLabel{"Your connection"};
    static constexpr PromptRowTitle projectLabel{"Project"};
    static constexpr PromptRowTitle environmentLabel{"Environment"};
    static constexpr PromptRowTitle accountLabel{"Account"};
    static constexpr PromptRowTitle credentialLabel{"Credential"};
    static constexpr PromptRowTitle fingerprintLabel{"Fingerprint"};
    // A fact on a row of `title`, one of the prompts' own (promptRowTitles): each prompt
    // writes its facts with it, so no name can imitate one of them.
    static PromptFact fact(PromptRowTitle title, std::string value,
                           PromptFact::Elision elision = PromptFact::Elision::end);

    // How long a fact's value, a free paragraph and a quoted argument may run.
    static constexpr std::size_t longestValue = 200;
    static constexpr std::size_t longestParagraph = 2000;
    static constexpr std::size_t longestArgument = 160;
    // How much of the owner's name for a credential its row gives before the time of its
    // verification.
    static constexpr std::size_t longestCredentialName = 24;

    // The owner's name of an operation ("Rate limit check" for "github.rate_limit"), or
    // the text as it is where the operation has none.
    using OperationTitle = std::function<std::string(std::string_view operation)>;

    // `signedOutDisclosure` leads every prompt's text when set. Without `operationTitle`
    // a prompt names the operation as the request does.
    explicit ApprovalTexts(std::optional<std::string> signedOutDisclosure = std::nullopt,
                           PromptDateStyle dates = {}, OperationTitle operationTitle = {});

    const std::optional<std::string>& signedOutDisclosure() const noexcept {
        return signedOutDisclosure_;
    }

    ApprovalPrompt approvalPrompt(const ApprovalDetails& details) const;
    PairingPrompt pairingPrompt(const PairingSheetDetails& details) const;
    // The same on their turn of the owner's queue.
    ApprovalPrompt approvalPrompt(const ApprovalDetails& details,
                                  const platform::PromptTurn& turn) const;
    PairingPrompt pairingPrompt(const PairingSheetDetails& details,
                                const platform::PromptTurn& turn) const;
    // The notice that the request of `details`, which the owner approved, did not go
    // through: the approval's facts, its request code and the broker's `sentence`.
    NoticePrompt noticePrompt(const ApprovalDetails& details, std::string_view sentence,
                              const platform::PromptTurn& turn) const;

    // The heading and the content by the kind of request. `action` is the operation as
    // the prompt names it (its title where it has one).
    static std::string title(const ApprovalDetails& details);
    static PromptContent body(const ApprovalDetails& details, const PromptDateStyle& dates = {},
                              const std::string& action = {},
                              const OperationTitle& operationTitle = {});
    static PromptContent resourceOperationBody(const ApprovalDetails& details,
                                               const ResourceOperationDisclosure& disclosure,
                                               const std::string& action);
    static PromptContent runtimeInjectionBody(const ApprovalDetails& details,
                                              const RuntimeInjectionDisclosure& disclosure);
    // An argument as the runtime prompt shows it: cut to its first 160 characters
    // (followed by "…") and then in quotation marks, with quotation marks and backslashes
    // escaped and every control and invisible character written as an escape, so what is
    // shown is what runs.
    static std::string quotedArgument(std::string_view argument);
    // A path as the runtime prompt shows it: its invisible characters escaped, as many
    // characters as a fact shows, and nothing collapsed.
    static std::string exactPath(std::string_view path);
    static AlertStyle style(const ApprovalDetails& details);
    // What the passphrase prompt shows of the reason it was asked with: its first
    // paragraph one fact a line, the action first (at most `mostFacts` of them, the rest
    // following as free text), then the other paragraphs as free text; every line one
    // bounded run, whoever wrote it.
    static constexpr std::size_t mostFacts = 8;
    static PromptContent passphraseContent(std::string_view reason);
    // The pairing prompt's content without the notice.
    static PromptContent pairingBody(const PairingSheetDetails& details,
                                     const PromptDateStyle& dates = {});
    // The first 16 characters of a digest and "…", a shorter digest whole.
    static std::string digestHead(std::string_view digest);
    // A text that came from outside (an agent's reason, a name a provider chose, a label
    // typed elsewhere) as a prompt shows it: one bounded run of at most `longest`
    // characters, so that it can never start a line of its own, reorder what follows it,
    // hide behind padding or push anything out of view. Each prompt's words put each such
    // field through it, whoever calls them.
    static std::string field(std::string_view text, std::size_t longest = longestValue);
    static std::optional<std::string> optionalField(const std::optional<std::string>& text);
    // A name of the owner's or an agent's (a client's, a connection's, a project's, an
    // environment's) as a fact shows it: in quotation marks, as distinctName shows it (its
    // own quotation marks single, no row title of the prompts followed by a colon), so it
    // reads as a name, never closes its quotation marks early and never reads as the
    // prompt's own words or another row.
    static std::string quotedName(std::string_view text);
    // The fields, each one bounded run, with `separator` between two.
    static std::string fields(const std::vector<std::string>& texts, std::string_view separator);
    // "Request digest: " and the head of the digest, the digest made one run first.
    static std::string digestLine(std::string_view digest);

    // The facts every prompt states of who asks: the client by its name (or "unenrolled")
    // and, on a row of its own, how the broker identified it.
    static std::vector<PromptFact> clientFacts(const ClientIdentity& client);
    // The facts of the credential a request uses, as the broker's own record names it: its
    // account, then the owner's name for it at its verification with when that was, then
    // its fingerprint; or that it is not verified.
    // The moment is written as the passphrase prompt that may follow writes it
    // (ownerPromptMoment), whatever the prompt's date style.
    static std::vector<PromptFact> credentialFacts(const ApprovalCredential& credential,
                                                   const PromptDateStyle& dates);
    // "Your connection": the provider and the owner's own name for the connection.
    static PromptFact connectionFact(const ApprovalDetails& details);
    // "Project" and "Environment", a row each: however long the project's name, the
    // environment (production or not) stays in view.
    static std::vector<PromptFact> projectFacts(std::string_view project,
                                                std::string_view environment);
    // Who asks and what the request goes through, after the facts of the request itself:
    // the client's rows, the connection, the project and environment, and the credential's
    // rows where it uses one.
    static void appendRequestFacts(PromptContent& content, const ApprovalDetails& details,
                                   std::string_view project, std::string_view environment,
                                   const PromptDateStyle& dates);

  private:
    const std::optional<std::string> signedOutDisclosure_;
    const OperationTitle operationTitle_;
    const PromptDateStyle dates_;
};

}  // namespace quorvane
