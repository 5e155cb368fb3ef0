#pragma once

#include <cstddef>
#include <exception>
#include <string>
#include <string_view>

namespace quorvane {

// The one scrubber of error texts. Error texts often come from outside (a provider's
// reply, a transport failure, the operating system); before one is stored, written into
// an audit event or receipt, shown to the owner or handed to an agent it passes through
// here, which shortens it and replaces everything credential-shaped by a fixed marker.
// Stateless and safe to call from any thread.
struct Redactor {
    Redactor() = delete;

    // User-perceived characters (grapheme clusters) an error text keeps.
    static constexpr std::size_t maximumCharacters = 240;
    // What every credential-shaped span becomes.
    static constexpr std::string_view marker = "[redacted]";
    // The public text of every error that is neither the core's own nor an area error.
    static constexpr std::string_view foreignErrorText = "Quorvane operation failed.";

    // The text with five kinds of credential-shaped spans replaced by the marker, in this
    // order: a bearer token; an authorization header or field to the end of its line; a
    // PEM private-key block to the end of the text; a compact JSON Web Token; and a
    // secret-named field (token, api key, private key, secret, signature, code, state,
    // assertion, verifier) with its value. It is then cut to its first 240 characters and
    // scrubbed again. Scrubbing before the cut means a credential running across the cut
    // is matched whole, never left half-recognised; the cut never splits a marker, so the
    // result can be a few characters longer than 240. Only the first 4 KiB of the text
    // are read, which bounds the work on a hostile reply. Ill-formed UTF-8 reads as
    // U+FFFD; the result is always well-formed. Throws nothing but std::bad_alloc.
    static std::string safeError(std::string_view text);

    // The public text of an error: for a QuorvaneError its description through
    // safeError; for an area error (OwnerFacingError) its owner sentence through
    // safeError, never its what() text; for anything else foreignErrorText and nothing
    // of the error itself (no type name, system message or underlying text).
    static std::string publicError(const std::exception& error);
    // The same for a caught error of any type; an empty pointer reads as a foreign error.
    static std::string publicError(const std::exception_ptr& error);
};

}  // namespace quorvane
