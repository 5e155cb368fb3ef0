#pragma once

#include <exception>
#include <optional>
#include <stdexcept>
#include <filesystem>
#include <string>
#include <string_view>

namespace quorvane {

// A stored record or wire value that cannot be read. `detail` says what was wrong in
// plain words and never repeats the value it could not read; `path` says where, as
// "connections[2].verification". `what()` joins the two.
class DecodingError : public std::runtime_error {
  public:
    explicit DecodingError(std::string detail, std::string path = {});

    const std::string& detail() const noexcept { return detail_; }
    const std::string& path() const noexcept { return path_; }
    // The same error one level further out: `segment` is a key or "key[index]".
    DecodingError inside(std::string_view segment) const;

  private:
    std::string detail_;
    std::string path_;
};

// The one error of the core. Each case reads as a complete sentence for the
// owner; the message cases carry theirs, the fixed cases always read the same.
class QuorvaneError : public std::exception {
  public:
    enum class Kind {
        invalidInput,
        policyDenied,
        unsupported,
        transport,
        storage,
        credentialKindRefused,
        approvalDenied,
        authenticationFailed,
        permissionMissing,
        destinationNotFound,
        rateLimited,
        upstreamUnavailable,
        providerResultInvalid,
        resultUnknown,
    };

    static QuorvaneError invalidInput(std::string message) {
        return {Kind::invalidInput, {}, std::move(message)};
    }
    static QuorvaneError policyDenied(std::string message) {
        return {Kind::policyDenied, {}, std::move(message)};
    }
    static QuorvaneError unsupported(std::string message) {
        return {Kind::unsupported, {}, std::move(message)};
    }
    static QuorvaneError transport(std::string message) {
        return {Kind::transport, {}, std::move(message)};
    }
    static QuorvaneError storage(std::string message) {
        return {Kind::storage, {}, std::move(message)};
    }
    // A storage error for a data directory that could not be made or opened, naming it
    // and the system's reason (`code`, an errno): the owner's own place and nothing secret,
    // so they can mend it.
    static QuorvaneError unusableDirectory(const std::filesystem::path& directory, int code);
    static QuorvaneError credentialKindRefused(std::string code, std::string message) {
        return {Kind::credentialKindRefused, std::move(code), std::move(message)};
    }
    // How a prompt for the owner's approval or passphrase ended short of a yes. Every one is
    // an approvalDenied, refused before anything was read or sent; each reads as what it was,
    // so a mistyped passphrase is never told as the owner's no.
    enum class Ending {
        declined,
        passphraseNotAccepted,
        promptNotShown,
        // The owner approved, and the approval's time ran out before the request went on
        // (its passphrase came, or the request reached its provider, too late).
        approvalLapsed,
        // The passphrase prompt stayed on screen until its time ran out, and nobody answered
        // it: no one said no, so it is never told as the owner's cancel.
        notAnsweredInTime,
        // The approval prompt stayed on screen until its time ran out, and nobody answered it.
        approvalNotAnswered,
        // The caller stopped waiting (hung up, or gave up on its call) while the passphrase
        // prompt was up, before anyone answered it: never the owner's cancel.
        callerLeft,
        // The passphrase prompt, or the approval prompt, was shown and nobody answered it; it
        // gave way to other requests' prompts, and its time ran out while it waited for its
        // turn again. Nobody said no, and the owner's screen was others' at the end: both are
        // said.
        notAnsweredAfterGivingWay,
        approvalNotAnsweredAfterGivingWay,
    };
    static QuorvaneError approvalDenied() { return QuorvaneError(Kind::approvalDenied); }
    static QuorvaneError approvalDenied(Ending ending);
    static QuorvaneError authenticationFailed() {
        return QuorvaneError(Kind::authenticationFailed);
    }
    static QuorvaneError permissionMissing() { return QuorvaneError(Kind::permissionMissing); }
    static QuorvaneError destinationNotFound() { return QuorvaneError(Kind::destinationNotFound); }
    static QuorvaneError rateLimited() { return QuorvaneError(Kind::rateLimited); }
    // A rate limit the provider's reply told more of (whose limit, until when), in a
    // sentence of the caller's.
    static QuorvaneError rateLimited(std::string message) {
        return {Kind::rateLimited, {}, std::move(message)};
    }
    static QuorvaneError upstreamUnavailable() { return QuorvaneError(Kind::upstreamUnavailable); }
    static QuorvaneError providerResultInvalid() {
        return QuorvaneError(Kind::providerResultInvalid);
    }
    static QuorvaneError resultUnknown() { return QuorvaneError(Kind::resultUnknown); }

    Kind kind() const noexcept { return kind_; }
    // The sentence shown wherever the error is reported; it is the whole story.
    const std::string& errorDescription() const noexcept { return message_; }
    const char* what() const noexcept override { return message_.c_str(); }
    std::optional<std::string> credentialKindCode() const;
    // For an approvalDenied, how its prompt ended; declined for every other kind.
    Ending ending() const noexcept;
    // Whether an approvalDenied ended at its passphrase prompt itself (a passphrase that was
    // not accepted, a prompt that could not be shown or that nobody answered in time, or one
    // whose caller stopped waiting): the owner was at that prompt a moment ago, or is not
    // there to read a notice, and is told no more of it.
    bool endedAtItsPrompt() const noexcept;

    friend bool operator==(const QuorvaneError& a, const QuorvaneError& b) {
        return a.kind_ == b.kind_ && a.code_ == b.code_ && a.message_ == b.message_;
    }

  private:
    explicit QuorvaneError(Kind kind);
    QuorvaneError(Kind kind, std::string code, std::string message)
        : kind_(kind), code_(std::move(code)), message_(std::move(message)) {}

    Kind kind_;
    std::string code_;
    std::string message_;
};

}  // namespace quorvane
