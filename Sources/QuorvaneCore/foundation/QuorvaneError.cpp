/*
 * Turns error kinds and approval endings into fixed sentences and reads the endings back. The
 * endings share one kind, so a code stored beside the message tells them apart: approvalDenied
 * writes it, ending matches it, and endedAtItsPrompt groups the result. Decoding errors instead
 * carry a path, which grows outwards as callers add enclosing segments through inside.
 */
#include "QuorvaneCore/foundation/QuorvaneError.hpp"

#include <cstring>

#include <string>
#include <string_view>

namespace quorvane {

namespace {

const char* fixedDescription(QuorvaneError::Kind kind) {
    using Kind = QuorvaneError::Kind;
    switch (kind) {
        case Kind::approvalDenied:
            return "The action was not approved.";
        case Kind::authenticationFailed:
            return "Provider authentication failed.";
        case Kind::permissionMissing:
            return "The provider token does not have the required permission.";
        case Kind::destinationNotFound:
            return "The bound provider destination was not found.";
        case Kind::rateLimited:
            return "The provider rate limited this request.";
        case Kind::upstreamUnavailable:
            return "The provider is temporarily unavailable.";
        case Kind::providerResultInvalid:
            return "The provider returned an unexpected result.";
        case Kind::resultUnknown:
            return "The provider result is unknown. Do not retry automatically.";
        // Kinds not listed get an empty string rather than null, so the constructor has valid text
        // to store. With this default, compilers' enum checks stay quiet about a new kind that has
        // no sentence here.
        default:
            return "";
    }
}

// What keeps an ending other than the owner's no apart; the declined ending has none, as
// every approvalDenied had before the endings were told apart.
constexpr const char* passphraseNotAcceptedCode = "passphraseNotAccepted";
constexpr const char* promptNotShownCode = "promptNotShown";
constexpr const char* approvalLapsedCode = "approvalLapsed";
constexpr const char* notAnsweredInTimeCode = "notAnsweredInTime";
constexpr const char* approvalNotAnsweredCode = "approvalNotAnswered";
constexpr const char* callerLeftCode = "callerLeft";
constexpr const char* notAnsweredAfterGivingWayCode = "notAnsweredAfterGivingWay";
constexpr const char* approvalNotAnsweredAfterGivingWayCode = "approvalNotAnsweredAfterGivingWay";

}  // namespace

QuorvaneError::QuorvaneError(Kind kind) : kind_(kind), message_(fixedDescription(kind)) {}

// A new ending needs its own code, a case here and a comparison in ending(); without that
// comparison it would read back as declined.
QuorvaneError QuorvaneError::approvalDenied(Ending ending) {
    switch (ending) {
        case Ending::passphraseNotAccepted:
            return {Kind::approvalDenied, passphraseNotAcceptedCode,
                    "The passphrase was not accepted."};
        case Ending::promptNotShown:
            return {Kind::approvalDenied, promptNotShownCode,
                    "Quorvane could not show its passphrase prompt."};
        case Ending::approvalLapsed:
            return {Kind::approvalDenied, approvalLapsedCode,
                    "The approval expired before the request could go on."};
        case Ending::notAnsweredInTime:
            return {Kind::approvalDenied, notAnsweredInTimeCode,
                    "Nobody answered Quorvane's passphrase prompt in time. Nothing was sent."};
        case Ending::approvalNotAnswered:
            return {Kind::approvalDenied, approvalNotAnsweredCode,
                    "Nobody answered Quorvane's approval prompt in time. Nothing was done."};
        case Ending::callerLeft:
            return {Kind::approvalDenied, callerLeftCode,
                    "The request ended before Quorvane's passphrase prompt was answered. "
                    "Nothing was sent."};
        case Ending::notAnsweredAfterGivingWay:
            return {Kind::approvalDenied, notAnsweredAfterGivingWayCode,
                    "Nobody answered Quorvane's passphrase prompt in time: it gave way to other "
                    "requests' prompts, which held the owner's screen until it could wait no "
                    "longer. Nothing was sent."};
        case Ending::approvalNotAnsweredAfterGivingWay:
            return {Kind::approvalDenied, approvalNotAnsweredAfterGivingWayCode,
                    "Nobody answered Quorvane's approval prompt in time: it gave way to other "
                    "requests' prompts, which held the owner's screen until it could wait no "
                    "longer. Nothing was done."};
        case Ending::declined:
            break;
    }
    return approvalDenied();
}

// Works back from the stored code. An error of another kind, or a code that matches nothing, also
// comes out as declined, so check the kind before taking declined as the owner's refusal.
QuorvaneError::Ending QuorvaneError::ending() const noexcept {
    if (kind_ == Kind::approvalDenied) {
        if (code_ == passphraseNotAcceptedCode) {
            return Ending::passphraseNotAccepted;
        }
        if (code_ == promptNotShownCode) {
            return Ending::promptNotShown;
        }
        if (code_ == approvalLapsedCode) {
            return Ending::approvalLapsed;
        }
        if (code_ == notAnsweredInTimeCode) {
            return Ending::notAnsweredInTime;
        }
        if (code_ == approvalNotAnsweredCode) {
            return Ending::approvalNotAnswered;
        }
        if (code_ == callerLeftCode) {
            return Ending::callerLeft;
        }
        if (code_ == notAnsweredAfterGivingWayCode) {
            return Ending::notAnsweredAfterGivingWay;
        }
        if (code_ == approvalNotAnsweredAfterGivingWayCode) {
            return Ending::approvalNotAnsweredAfterGivingWay;
        }
    }
    return Ending::declined;
}

// Covers the endings that concern the passphrase prompt; a lapsed approval, the approval prompt's
// two timeouts and declined give false. So does an error of another kind, because ending() reports
// it as declined.
bool QuorvaneError::endedAtItsPrompt() const noexcept {
    const Ending how = ending();
    return how == Ending::passphraseNotAccepted || how == Ending::promptNotShown ||
           how == Ending::notAnsweredInTime || how == Ending::notAnsweredAfterGivingWay ||
           how == Ending::callerLeft;
}

// The same field holds the ending codes of approvalDenied, so it is handed out only for this kind;
// otherwise an ending could pass for a credential kind.
std::optional<std::string> QuorvaneError::credentialKindCode() const {
    if (kind_ != Kind::credentialKindRefused) {
        return std::nullopt;
    }
    return code_;
}

// The base is initialised before the members, so the lambda reads detail and path before they are
// moved from. Detail "Expected a number." with path "items[2].id" gives "Expected a number (at
// items[2].id).", the full stop moving behind the path.
DecodingError::DecodingError(std::string detail, std::string path)
    : std::runtime_error([&] {
          if (path.empty()) {
              return detail;
          }
          std::string text = detail;
          if (!text.empty() && text.back() == '.') {
              text.pop_back();
          }
          return text + " (at " + path + ").";
      }()),
      detail_(std::move(detail)),
      path_(std::move(path)) {}

// Returns a new error and leaves this one unchanged. It passes on detail_, not the finished
// message, so the location is written only once. An index follows without a dot: "id" inside "[2]"
// becomes "[2].id", and that inside "items" becomes "items[2].id".
DecodingError DecodingError::inside(std::string_view segment) const {
    std::string path(segment);
    if (!path_.empty()) {
        if (path_.front() != '[') {
            path += '.';
        }
        path += path_;
    }
    return DecodingError(detail_, std::move(path));
}

// The errno value comes in as an argument because building the path string could overwrite errno.
// The text from strerror may sit in a reused buffer, so it is copied into the message at once.
QuorvaneError QuorvaneError::unusableDirectory(const std::filesystem::path& directory, int code) {
    return storage("Quorvane could not make or open its data directory " + directory.string() +
                   " (" + std::strerror(code) + ").");
}

}  // namespace quorvane
