#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "QuorvanePresentation/approvals/PromptDates.hpp"

namespace quorvane {

struct ApprovalDetails;
struct ResourceOperationDisclosure;
class RuntimeInjectionDisclosure;
struct PairingSheetDetails;

// The words of the owner's approval and pairing prompts, composed from the details with
// every text that came from outside put on one line: an agent's reason, a name a
// provider chose or a label typed elsewhere can then never start a line of its own, such
// as one that reads like the request digest. Pure; whatever shows the prompts only shows
// these words.
class ApprovalTexts {
  public:
    static constexpr std::string_view signedOutNotice = "This computer is signed out of Quorvane.";

    enum class AlertStyle { informational, warning, critical };

    // What one approval prompt shows.
    struct ApprovalPrompt {
        std::string heading;
        // The body, after the signed-out notice and a blank line when there is one.
        std::string informativeText;
        AlertStyle style = AlertStyle::warning;
        friend bool operator==(const ApprovalPrompt&, const ApprovalPrompt&) = default;
    };

    // What one pairing prompt shows, besides its two fields.
    struct PairingPrompt {
        std::string heading;
        std::string informativeText;
        // What the name field starts with.
        std::string suggestedName;
        friend bool operator==(const PairingPrompt&, const PairingPrompt&) = default;
    };

    // Leads the reason of a request from a client that presented a credential the owner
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

    // The heading and the body by the kind of request, as composed from `details` as
    // they are (approvalPrompt hands them the details already put on one line).
    static std::string title(const ApprovalDetails& details);
    static std::string body(const ApprovalDetails& details, const PromptDateStyle& dates = {});
    static std::string resourceOperationBody(const ApprovalDetails& details,
                                             const ResourceOperationDisclosure& disclosure);
    static std::string runtimeInjectionBody(const ApprovalDetails& details,
                                            const RuntimeInjectionDisclosure& disclosure);
    // An argument as the runtime prompt shows it: cut to its first 160 characters
    // (followed by "…") and then in quotation marks, with quotation marks, backslashes
    // and control characters escaped.
    static std::string quotedArgument(std::string_view argument);
    static AlertStyle style(const ApprovalDetails& details);
    // The request's reason as the prompt shows it: led by the revoked-credential note when
    // the client presented a revoked credential.
    static std::string reasonFor(const ApprovalDetails& details);
    // The pairing prompt's text without the notice.
    static std::string pairingBody(const PairingSheetDetails& details,
                                   const PromptDateStyle& dates = {});
    // The first 16 characters of a digest and "…", a shorter digest whole.
    static std::string digestHead(std::string_view digest);
    // A text that came from outside (an agent's reason, a name a provider chose, a label
    // typed elsewhere) as a prompt shows it: on one line, every control character and
    // line break a blank, so that it can never start a line that reads like one of the
    // prompt's own ("Destination: …"). Each prompt's words put each such field through
    // it, whoever calls them.
    static std::string field(std::string_view text);
    static std::optional<std::string> optionalField(const std::optional<std::string>& text);
    // The fields on one line each, with `separator` between two.
    static std::string fields(const std::vector<std::string>& texts, std::string_view separator);
    // "Request digest: " and the head of the digest, the digest put on one line first.
    static std::string digestLine(std::string_view digest);
    // A body written line by line, as the delivery and resource-operation prompts are: one
    // line feed between two lines, none after the last.
    class BodyLines {
      public:
        void line(std::string text) { lines_.push_back(std::move(text)); }
        // An empty line, then the text; nothing at all when it is absent.
        void paragraph(const std::optional<std::string>& text);
        // The text and an empty line; nothing at all when it is absent.
        void leading(const std::optional<std::string>& text);
        // An empty line, the reason, an empty line, then "Request digest: " and the head of
        // the digest.
        void closing(const std::string& reason, std::string_view requestDigest);
        std::string text() const;

      private:
        std::vector<std::string> lines_;
    };
    // The same details with every text field and disclosure text on one line.
    static ApprovalDetails singleLined(const ApprovalDetails& details);
    static PairingSheetDetails singleLined(const PairingSheetDetails& details);

  private:
    std::string withNotice(std::string body) const;

    const std::optional<std::string> signedOutDisclosure_;
    const OperationTitle operationTitle_;
    const PromptDateStyle dates_;
};

}  // namespace quorvane
