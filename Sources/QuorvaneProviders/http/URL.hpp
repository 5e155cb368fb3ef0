#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvane {

// One absolute URL as a provider request carries it: the text exactly as written and the
// parts of that text, read without resolving against a base and without normalising
// anything (letter case, percent-escapes, dot segments and default ports all stay as
// written, so two URLs are the same only when their texts are).
//
// Parsing follows the generic syntax of RFC 3986 and is strict: the text must begin with
// a scheme, every byte must be one a URI may carry (percent-escapes need two hexadecimal
// digits; spaces, control bytes, non-ASCII bytes and "{ } | \ ^ ` < > \"" are refused),
// and square brackets are admitted only around an IP-literal host.
class URL {
  public:
    // The URL of `text`, or absent when the text is not an absolute URL as above.
    static std::optional<URL> parse(std::string_view text);

    // The text the URL was parsed from, unchanged.
    const std::string& absoluteString() const noexcept { return text_; }

    // As written, without the ":".
    const std::string& scheme() const noexcept { return scheme_; }
    // Present when the URL has an authority ("//"): the host as written, brackets of an
    // IP literal included; possibly empty ("https:///x").
    const std::optional<std::string>& host() const noexcept { return host_; }
    // Present when the authority names a port, even an empty one ("https://h:/").
    const std::optional<std::string>& port() const noexcept { return port_; }
    // Present when the authority carries user information: the part before its first
    // ":" and, when there is one, the part after it.
    const std::optional<std::string>& user() const noexcept { return user_; }
    const std::optional<std::string>& password() const noexcept { return password_; }
    // Possibly empty.
    const std::string& path() const noexcept { return path_; }
    // Present after a "?", even a bare one; present after a "#", even a bare one.
    const std::optional<std::string>& query() const noexcept { return query_; }
    const std::optional<std::string>& fragment() const noexcept { return fragment_; }

    // Two URLs are equal when their texts are.
    friend bool operator==(const URL& a, const URL& b) noexcept { return a.text_ == b.text_; }

  private:
    URL() = default;

    std::string text_;
    std::string scheme_;
    std::optional<std::string> host_;
    std::optional<std::string> port_;
    std::optional<std::string> user_;
    std::optional<std::string> password_;
    std::string path_;
    std::optional<std::string> query_;
    std::optional<std::string> fragment_;
};

}  // namespace quorvane
