#include "QuorvaneProviders/reply/ReplyDocument.hpp"

#include <string_view>

#include "QuorvanePlatform/JSON.hpp"

namespace quorvane::reply {

namespace {

std::string_view asText(platform::ByteView body) noexcept {
    return {reinterpret_cast<const char*>(body.data()), body.size()};
}

}  // namespace

std::optional<nlohmann::json> parseDocument(platform::ByteView body) noexcept {
    auto parsed = platform::parseJSON(asText(body));
    if (!parsed || !(parsed->is_object() || parsed->is_array())) {
        return std::nullopt;
    }
    return parsed;
}

bool isJSONSyntax(platform::ByteView body) noexcept {
    try {
        // The library's lexer takes a NUL byte for the end of the input, so what it reads
        // of a body is what comes before the first one: "{...}" and a NUL is a document
        // to it, though the platform's parser refuses the body whole.
        const std::string_view text = asText(body).substr(0, asText(body).find('\0'));
        // The acceptor walks the syntax with an explicit stack of one bit per level and
        // builds nothing.
        return nlohmann::json::accept(text.begin(), text.end(), /*ignore_comments=*/false);
    } catch (...) {
        return true;
    }
}

}  // namespace quorvane::reply
