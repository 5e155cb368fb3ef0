#include "QuorvaneProviders/http/URL.hpp"

#include <cstddef>
#include <string_view>

namespace quorvane {

namespace {

constexpr bool isAlpha(char c) noexcept {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
constexpr bool isDigit(char c) noexcept {
    return c >= '0' && c <= '9';
}
constexpr bool isHexDigit(char c) noexcept {
    return isDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}
constexpr bool isUnreserved(char c) noexcept {
    return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}
constexpr bool isSubDelimiter(char c) noexcept {
    switch (c) {
        case '!': case '$': case '&': case '\'': case '(': case ')':
        case '*': case '+': case ',': case ';': case '=':
            return true;
        default:
            return false;
    }
}

// Whether every byte of `part` is unreserved, a sub-delimiter, one of `extra` or the
// start of a complete percent-escape.
bool consistsOf(std::string_view part, std::string_view extra) noexcept {
    for (std::size_t i = 0; i < part.size(); ++i) {
        char c = part[i];
        if (c == '%') {
            if (i + 2 >= part.size()) {
                return false;
            }
            if (!isHexDigit(part[i + 1]) || !isHexDigit(part[i + 2])) {
                return false;
            }
            i += 2;
            continue;
        }
        if (isUnreserved(c) || isSubDelimiter(c) || extra.find(c) != std::string_view::npos) {
            continue;
        }
        return false;
    }
    return true;
}

bool isScheme(std::string_view text) noexcept {
    if (text.empty() || !isAlpha(text.front())) {
        return false;
    }
    for (char c : text) {
        if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') {
            return false;
        }
    }
    return true;
}

// An IP literal of RFC 3986: "[" then an IPv6 address or "v<hex>.<chars>", then "]". Only
// the character set is checked; no address is interpreted.
bool isIPLiteral(std::string_view host) noexcept {
    if (host.size() < 3 || host.front() != '[' || host.back() != ']') {
        return false;
    }
    std::string_view inside = host.substr(1, host.size() - 2);
    for (char c : inside) {
        if (!isHexDigit(c) && c != ':' && c != '.' && !isUnreserved(c) && !isSubDelimiter(c)) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::optional<URL> URL::parse(std::string_view text) {
    URL url;
    std::size_t colon = text.find(':');
    if (colon == std::string_view::npos || !isScheme(text.substr(0, colon))) {
        return std::nullopt;
    }
    url.scheme_ = std::string(text.substr(0, colon));
    std::string_view rest = text.substr(colon + 1);

    std::size_t hash = rest.find('#');
    if (hash != std::string_view::npos) {
        std::string_view fragment = rest.substr(hash + 1);
        if (!consistsOf(fragment, ":@/?")) {
            return std::nullopt;
        }
        url.fragment_ = std::string(fragment);
        rest = rest.substr(0, hash);
    }
    std::size_t question = rest.find('?');
    if (question != std::string_view::npos) {
        std::string_view query = rest.substr(question + 1);
        if (!consistsOf(query, ":@/?")) {
            return std::nullopt;
        }
        url.query_ = std::string(query);
        rest = rest.substr(0, question);
    }

    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        std::size_t slash = rest.find('/');
        std::string_view authority = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);

        std::size_t at = authority.find('@');
        if (at != std::string_view::npos) {
            std::string_view userInfo = authority.substr(0, at);
            if (!consistsOf(userInfo, ":")) {
                return std::nullopt;
            }
            std::size_t separator = userInfo.find(':');
            url.user_ = std::string(userInfo.substr(0, separator));
            if (separator != std::string_view::npos) {
                url.password_ = std::string(userInfo.substr(separator + 1));
            }
            authority = authority.substr(at + 1);
        }

        std::string_view host = authority;
        if (authority.starts_with('[')) {
            std::size_t close = authority.find(']');
            if (close == std::string_view::npos) {
                return std::nullopt;
            }
            host = authority.substr(0, close + 1);
            std::string_view after = authority.substr(close + 1);
            if (!after.empty()) {
                if (after.front() != ':') {
                    return std::nullopt;
                }
                url.port_ = std::string(after.substr(1));
            }
            if (!isIPLiteral(host)) {
                return std::nullopt;
            }
        } else {
            std::size_t portColon = authority.find(':');
            if (portColon != std::string_view::npos) {
                host = authority.substr(0, portColon);
                url.port_ = std::string(authority.substr(portColon + 1));
            }
            if (!consistsOf(host, "")) {
                return std::nullopt;
            }
        }
        if (url.port_) {
            for (char c : *url.port_) {
                if (!isDigit(c)) {
                    return std::nullopt;
                }
            }
        }
        url.host_ = std::string(host);
    }

    if (!consistsOf(rest, ":@/")) {
        return std::nullopt;
    }
    url.path_ = std::string(rest);
    url.text_ = std::string(text);
    return url;
}

}  // namespace quorvane
