#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvane::platform {

// One query item: a name and, unless the item had no "=", a value. Names and values
// are held decoded.
struct URLQueryItem {
    std::string name;
    std::optional<std::string> value;

    friend bool operator==(const URLQueryItem&, const URLQueryItem&) = default;
};

// A URL split into its parts, as the generic syntax of RFC 3986 reads it, without
// normalising anything: letter case, percent-escapes and dot segments stay as written.
// Parsing is strict: every byte must be one a URI may carry (percent-escapes need two
// hexadecimal digits; spaces, control bytes, non-ASCII bytes and "{ } | \ ^ ` < > \""
// are refused) and square brackets are admitted only around an IP-literal host.
// Parts are also set one by one to build a URL; string() joins them.
class URLComponents {
  public:
    URLComponents() = default;

    // The parts of an absolute URL (one with a scheme), or absent.
    static std::optional<URLComponents> parse(std::string_view text);
    // The parts of any URI reference: an absolute URL or a relative reference such as
    // "/api/x?y" or "//host/p". Absent when the text is neither.
    static std::optional<URLComponents> parseReference(std::string_view text);

    // The absolute URL that `reference` names against this base (RFC 3986 section
    // 5.2.2, dot segments removed from the merged path); absent when the reference
    // does not parse or this has no scheme.
    std::optional<URLComponents> resolving(std::string_view reference) const;

    // Without the ":"; empty for a relative reference.
    std::string scheme;
    // Present when the URL has an authority ("//"); the host as written (brackets of an
    // IP literal included), possibly empty.
    std::optional<std::string> host;
    // Present when the authority names a port, even an empty one ("https://h:/").
    std::optional<std::string> port;
    // Present when the authority has user information: the part before its first ":"
    // and, when there is one, the part after it.
    std::optional<std::string> user;
    std::optional<std::string> password;
    // As written, possibly empty.
    std::string percentEncodedPath;
    // Present after a "?", even a bare one; as written.
    std::optional<std::string> percentEncodedQuery;
    // Present after a "#", even a bare one; as written.
    std::optional<std::string> fragment;

    // The path with its percent-escapes decoded; absent when an escape does not decode
    // to valid UTF-8.
    std::optional<std::string> path() const;

    // The query's items in order, split at "&" and at the first "=" of each, names and
    // values percent-decoded ("+" stays "+"). Absent without a query or when an escape
    // does not decode to valid UTF-8. An empty query is one item with an empty name.
    std::optional<std::vector<URLQueryItem>> queryItems() const;
    // Sets the query from items, escaping in names and values every byte that a query
    // cannot carry as itself and "&", "=", "+" and "#"; an empty list removes the query.
    void setQueryItems(const std::vector<URLQueryItem>& items);

    // Escapes for a path every byte outside the unreserved set, the sub-delimiters,
    // ":", "@" and "/".
    static std::string percentEncodedPathOf(std::string_view path);

    // scheme ":" ["//" [user [":" password] "@"] host [":" port]] path ["?" query]
    // ["#" fragment], with each part as held.
    std::string string() const;

    friend bool operator==(const URLComponents&, const URLComponents&) = default;
};

}  // namespace quorvane::platform
