/*
 * Splits URI references into parts, resolves them against a base and joins them back to text.
 * parseReference vets every byte and escape first, then cuts off scheme, authority, fragment and
 * query in that order, and what is left is the path. The parts stay percent-encoded in the object;
 * path and queryItems decode copies on request, while setQueryItems and percentEncodedPathOf
 * encode. An absent optional differs from an empty one throughout, which is how string can write a
 * bare "?" or "#" back.
 */
#include "QuorvanePlatform/URLComponents.hpp"

#include "QuorvanePlatform/Text.hpp"

namespace quorvane::platform {

namespace {

bool isAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isHexDigit(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool isUnreserved(char c) {
    return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

bool isSubDelimiter(char c) {
    // The view's length leaves out the literal's terminating zero, so a zero byte is not found
    // here and counts as no delimiter.
    return std::string_view("!$&'()*+,;=").find(c) != std::string_view::npos;
}

// Every byte a URI reference may carry outside an IP literal, "%" included (its two
// digits are checked apart).
bool isURIByte(char c) {
    return isUnreserved(c) || isSubDelimiter(c) || c == ':' || c == '/' || c == '?' || c == '#' ||
           c == '@' || c == '%';
}

bool hasWellFormedEscapes(std::string_view text) {
    for (std::size_t index = 0; index < text.size(); ++index) {
        if (text[index] != '%') {
            continue;
        }
        // An escape cut short by the end of the text fails here: in "a%4" the "%" is at index 1
        // and 1 + 2 reaches the size 3. The size test comes first, so the two reads after it stay
        // in bounds.
        if (index + 2 >= text.size() || !isHexDigit(text[index + 1]) ||
            !isHexDigit(text[index + 2])) {
            return false;
        }
        index += 2;
    }
    return true;
}

// Expects a character that isHexDigit accepts; anything else falls through to the last line and
// gives a meaningless number.
int hexValue(char c) {
    if (isDigit(c)) {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return c - 'A' + 10;
}

// Decodes in one pass, so "%2541" becomes "%41" and not "A". A "%" without two hexadecimal digits
// is kept as it is; parsed parts hold none, but the public fields can be set to any text.
std::optional<std::string> percentDecoded(std::string_view text) {
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t index = 0; index < text.size(); ++index) {
        if (text[index] == '%' && index + 2 < text.size() && isHexDigit(text[index + 1]) &&
            isHexDigit(text[index + 2])) {
            decoded.push_back(
                static_cast<char>(hexValue(text[index + 1]) * 16 + hexValue(text[index + 2])));
            index += 2;
        } else {
            decoded.push_back(text[index]);
        }
    }
    // Checked on the whole result, not per escape, because one character may span several:
    // "%C3%A9" is valid only once both bytes stand together.
    if (!text::isValidUTF8(decoded)) {
        return std::nullopt;
    }
    return decoded;
}

template <class Allowed>
std::string percentEncoded(std::string_view text, Allowed allowed) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string encoded;
    for (char c : text) {
        if (allowed(c)) {
            encoded.push_back(c);
        } else {
            // char may be signed, and a byte above 0x7F would then be negative and give a negative
            // index into digits. As unsigned, 0xC3 splits into 12 and 3 and is written "%C3".
            const auto byte = static_cast<unsigned char>(c);
            encoded.push_back('%');
            encoded.push_back(digits[byte >> 4]);
            encoded.push_back(digits[byte & 0x0F]);
        }
    }
    return encoded;
}

bool isQueryItemByte(char c) {
    // These three are sub-delimiters and would pass the test below, but "&" and "=" separate items
    // and names when the query is read back, and many form decoders read "+" as a space. "%" and
    // "#" are in none of the accepted sets, so they are escaped too.
    if (c == '&' || c == '=' || c == '+') {
        return false;
    }
    return isUnreserved(c) || isSubDelimiter(c) || c == ':' || c == '@' || c == '/' || c == '?';
}

// The authority's parts; false when it is not one.
bool readAuthority(std::string_view authority, URLComponents& parts) {
    const auto at = authority.find('@');
    if (at != std::string_view::npos) {
        const std::string_view info = authority.substr(0, at);
        // parseReference lets brackets through everywhere at first, so each place that isn't an IP
        // literal has to refuse them itself.
        if (info.find_first_of("[]") != std::string_view::npos) {
            return false;
        }
        // Only the first ":" splits: "u:p:q" gives user "u" and password "p:q". Without a colon,
        // substr takes the whole text as the user.
        const auto colon = info.find(':');
        parts.user = std::string(info.substr(0, colon));
        if (colon != std::string_view::npos) {
            parts.password = std::string(info.substr(colon + 1));
        }
        authority.remove_prefix(at + 1);
        // A second "@" is refused, so there is only one way to tell where the host begins.
        if (authority.find('@') != std::string_view::npos) {
            return false;
        }
    }
    std::string_view rest;
    if (!authority.empty() && authority.front() == '[') {
        const auto close = authority.find(']');
        if (close == std::string_view::npos) {
            return false;
        }
        const std::string_view literal = authority.substr(1, close - 1);
        for (char c : literal) {
            if (!isHexDigit(c) && c != ':' && c != '.' && !isUnreserved(c) && !isSubDelimiter(c)) {
                return false;
            }
        }
        // The brackets stay in the host, so its inner colons can't be mistaken for the port's:
        // "[::1]:80" gives host "[::1]" and leaves ":80".
        parts.host = std::string(authority.substr(0, close + 1));
        rest = authority.substr(close + 1);
        if (!rest.empty() && rest.front() != ':') {
            return false;
        }
    } else {
        const auto colon = authority.find(':');
        parts.host = std::string(authority.substr(0, colon));
        // substr throws when it starts past the end, so the missing colon needs its own case.
        rest = colon == std::string_view::npos ? std::string_view() : authority.substr(colon);
        if (parts.host->find_first_of("[]") != std::string::npos) {
            return false;
        }
    }
    // Here rest is empty or starts with ":". A lone ":" gives a present but empty port. In "h:1:2"
    // the second colon is no digit, so the authority is refused.
    if (!rest.empty()) {
        rest.remove_prefix(1);
        for (char c : rest) {
            if (!isDigit(c)) {
                return false;
            }
        }
        parts.port = std::string(rest);
    }
    return true;
}

// Consumes input from the front and moves whole segments to output, each with its leading "/".
// "/a/b/../c" builds "/a/b", drops "/b" at "/../", then appends "/c" to give "/a/c".
std::string removingDotSegments(std::string_view input) {
    std::string output;
    while (!input.empty()) {
        if (input.starts_with("../")) {
            input.remove_prefix(3);
        } else if (input.starts_with("./")) {
            // Removes two of the three bytes, so the second "/" stays to lead the next segment.
            input.remove_prefix(2);
        } else if (input.starts_with("/./")) {
            input.remove_prefix(2);
        } else if (input == "/.") {
            input = "/";
        } else if (input.starts_with("/../") || input == "/..") {
            input = input.size() == 3 ? std::string_view("/") : input.substr(3);
            const auto last = output.rfind('/');
            // Drops the last segment together with its slash. With output already empty nothing is
            // erased, so "/../x" can't climb above the root and gives "/x".
            output.erase(last == std::string::npos ? 0 : last);
        } else if (input == "." || input == "..") {
            input = {};
        } else {
            // The search skips a leading "/", as that belongs to this segment. At least one byte
            // is therefore taken each time, and the loop ends.
            const auto next = input.find('/', input.front() == '/' ? 1 : 0);
            const auto segment = input.substr(0, next);
            output.append(segment);
            input.remove_prefix(segment.size());
        }
    }
    return output;
}

}  // namespace

std::optional<URLComponents> URLComponents::parseReference(std::string_view text) {
    // Brackets are checked where an IP literal may stand; every other byte here.
    for (char c : text) {
        if (!isURIByte(c) && c != '[' && c != ']') {
            return std::nullopt;
        }
    }
    if (!hasWellFormedEscapes(text)) {
        return std::nullopt;
    }
    URLComponents parts;
    std::string_view rest = text;
    const auto colon = rest.find(':');
    const auto delimiter = rest.find_first_of("/?#");
    // A colon ends a scheme only when it comes before any "/", "?" or "#": "a/b:c" is a plain
    // relative path.
    if (colon != std::string_view::npos &&
        (delimiter == std::string_view::npos || colon < delimiter)) {
        const std::string_view scheme = rest.substr(0, colon);
        // Refusing ":x" here means an empty scheme in the result always stands for a relative
        // reference, which parse and resolving rely on.
        if (scheme.empty() || !isAlpha(scheme.front())) {
            return std::nullopt;
        }
        for (char c : scheme) {
            if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') {
                return std::nullopt;
            }
        }
        parts.scheme = std::string(scheme);
        rest.remove_prefix(colon + 1);
    }
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        const auto end = rest.find_first_of("/?#");
        if (!readAuthority(rest.substr(0, end), parts)) {
            return std::nullopt;
        }
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    }
    // The fragment must be cut before the query, since it may contain "?": "p#a?b" has the
    // fragment "a?b" and no query.
    const auto fragmentAt = rest.find('#');
    if (fragmentAt != std::string_view::npos) {
        parts.fragment = std::string(rest.substr(fragmentAt + 1));
        rest = rest.substr(0, fragmentAt);
    }
    const auto queryAt = rest.find('?');
    if (queryAt != std::string_view::npos) {
        parts.percentEncodedQuery = std::string(rest.substr(queryAt + 1));
        rest = rest.substr(0, queryAt);
    }
    parts.percentEncodedPath = std::string(rest);
    const auto outsideHost = [](const std::optional<std::string>& part) {
        return part && part->find_first_of("[]") != std::string::npos;
    };
    if (parts.percentEncodedPath.find_first_of("[]") != std::string::npos ||
        outsideHost(parts.percentEncodedQuery) || outsideHost(parts.fragment)) {
        return std::nullopt;
    }
    // A fragment runs to the end of the text and cannot carry a second "#".
    if (parts.fragment && parts.fragment->find('#') != std::string::npos) {
        return std::nullopt;
    }
    return parts;
}

std::optional<URLComponents> URLComponents::parse(std::string_view text) {
    auto parts = parseReference(text);
    if (!parts || parts->scheme.empty()) {
        return std::nullopt;
    }
    return parts;
}

std::optional<URLComponents> URLComponents::resolving(std::string_view reference) const {
    if (scheme.empty()) {
        return std::nullopt;
    }
    auto relative = parseReference(reference);
    if (!relative) {
        return std::nullopt;
    }
    URLComponents target;
    if (!relative->scheme.empty()) {
        target = *relative;
        target.percentEncodedPath = removingDotSegments(relative->percentEncodedPath);
        return target;
    }
    // A reference with its own authority takes nothing from the base but the scheme, set at the
    // end.
    if (relative->host) {
        target = *relative;
        target.percentEncodedPath = removingDotSegments(relative->percentEncodedPath);
    } else {
        // The authority is inherited as a whole, user and password included.
        target.host = host;
        target.port = port;
        target.user = user;
        target.password = password;
        if (relative->percentEncodedPath.empty()) {
            target.percentEncodedPath = percentEncodedPath;
            // An empty reference path keeps the base's path, and its query too unless the
            // reference has one; a bare "?" counts as one and replaces it with an empty query.
            target.percentEncodedQuery =
                relative->percentEncodedQuery ? relative->percentEncodedQuery : percentEncodedQuery;
        } else {
            if (relative->percentEncodedPath.front() == '/') {
                target.percentEncodedPath = removingDotSegments(relative->percentEncodedPath);
            } else {
                std::string merged;
                if (host && percentEncodedPath.empty()) {
                    merged = "/" + relative->percentEncodedPath;
                } else {
                    // The reference replaces what follows the base path's last "/": "d" against
                    // "/b/c" merges to "/b/d".
                    const auto last = percentEncodedPath.rfind('/');
                    merged = (last == std::string::npos ? std::string()
                                                        : percentEncodedPath.substr(0, last + 1)) +
                             relative->percentEncodedPath;
                }
                target.percentEncodedPath = removingDotSegments(merged);
            }
            target.percentEncodedQuery = relative->percentEncodedQuery;
        }
    }
    target.scheme = scheme;
    // The base's fragment is never inherited, even for an empty reference.
    target.fragment = relative->fragment;
    return target;
}

// Decoding turns "%2F" into "/", so the result no longer shows which slashes separated segments;
// split percentEncodedPath when that matters.
std::optional<std::string> URLComponents::path() const {
    return percentDecoded(percentEncodedPath);
}

std::optional<std::vector<URLQueryItem>> URLComponents::queryItems() const {
    if (!percentEncodedQuery) {
        return std::nullopt;
    }
    std::vector<URLQueryItem> items;
    std::string_view rest = *percentEncodedQuery;
    for (;;) {
        const auto end = rest.find('&');
        const std::string_view item = rest.substr(0, end);
        const auto equals = item.find('=');
        // Splitting comes before decoding, so an escaped separator stays data: "a=1%262" is one
        // item with the value "1&2".
        auto name = percentDecoded(item.substr(0, equals));
        if (!name) {
            return std::nullopt;
        }
        std::optional<std::string> value;
        if (equals != std::string_view::npos) {
            value = percentDecoded(item.substr(equals + 1));
            if (!value) {
                return std::nullopt;
            }
        }
        items.push_back({std::move(*name), std::move(value)});
        // Tested after the item is stored, so the text after the last "&" counts even when empty:
        // "a&" gives two items.
        if (end == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(end + 1);
    }
    return items;
}

void URLComponents::setQueryItems(const std::vector<URLQueryItem>& items) {
    if (items.empty()) {
        percentEncodedQuery.reset();
        return;
    }
    std::string query;
    for (const auto& item : items) {
        if (!query.empty()) {
            query.push_back('&');
        }
        query += percentEncoded(item.name, isQueryItemByte);
        // An absent value is written "a" and an empty one "a=", the same distinction queryItems
        // makes when reading.
        if (item.value) {
            query.push_back('=');
            query += percentEncoded(*item.value, isQueryItemByte);
        }
    }
    percentEncodedQuery = std::move(query);
}

// Takes a path that is not yet encoded: "%" is itself escaped, so "%20" would become "%2520". "?"
// and "#" are escaped as well, since they would otherwise end the path.
std::string URLComponents::percentEncodedPathOf(std::string_view path) {
    return percentEncoded(path, [](char c) {
        return isUnreserved(c) || isSubDelimiter(c) || c == ':' || c == '@' || c == '/';
    });
}

// Tests presence, not emptiness, so parts fresh from parseReference join to exactly the text they
// came from, an empty port or a bare "?" included.
std::string URLComponents::string() const {
    std::string text;
    if (!scheme.empty()) {
        text = scheme + ":";
    }
    if (host) {
        text += "//";
        if (user) {
            text += *user;
            if (password) {
                text += ":" + *password;
            }
            text += "@";
        }
        text += *host;
        if (port) {
            text += ":" + *port;
        }
    }
    text += percentEncodedPath;
    if (percentEncodedQuery) {
        text += "?" + *percentEncodedQuery;
    }
    if (fragment) {
        text += "#" + *fragment;
    }
    return text;
}

}  // namespace quorvane::platform
