#include "QuorvanePlatform/JSON.hpp"

#include <cstdint>
#include <stdexcept>
#include <vector>

#include "QuorvanePlatform/Text.hpp"

// The one instantiation of the JSON value type; JSONLibrary.hpp tells every other
// translation unit to use it instead of instantiating its own.
template class nlohmann::basic_json<>;

namespace quorvane::platform {

namespace {

void writeExactString(std::string& out, const std::string& text) {
    if (!text::isValidUTF8(text)) {
        throw std::invalid_argument(
            "The JSON text cannot be written: a string is not valid UTF-8.");
    }
    static constexpr char hexDigits[] = "0123456789abcdef";
    out.push_back('"');
    for (const char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '/':
                out += "\\/";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default: {
                const auto byte = static_cast<unsigned char>(c);
                if (byte < 0x20) {
                    out += "\\u00";
                    out.push_back(hexDigits[byte >> 4]);
                    out.push_back(hexDigits[byte & 0x0F]);
                } else {
                    out.push_back(c);
                }
            }
        }
    }
    out.push_back('"');
}

// Arrays and objects are walked with an explicit stack, so a deeply nested value
// cannot exhaust the thread's stack.
void writeExact(std::string& out, const nlohmann::json& root) {
    struct Frame {
        const nlohmann::json* container;
        nlohmann::json::const_iterator next;
    };
    std::vector<Frame> stack;

    auto writeValue = [&](const nlohmann::json& value) {
        using Type = nlohmann::json::value_t;
        switch (value.type()) {
            case Type::null:
                out += "null";
                break;
            case Type::discarded:
                throw std::invalid_argument(
                    "The JSON text cannot be written: the value was discarded by a parser.");
            case Type::boolean:
                out += value.get<bool>() ? "true" : "false";
                break;
            case Type::number_integer:
                out += std::to_string(value.get<std::int64_t>());
                break;
            case Type::number_unsigned:
                out += std::to_string(value.get<std::uint64_t>());
                break;
            case Type::number_float:
                out += value.dump();
                break;
            case Type::string:
                writeExactString(out, value.get_ref<const std::string&>());
                break;
            case Type::binary:
                throw std::invalid_argument(
                    "The JSON text cannot be written: binary data has no JSON form.");
            case Type::array:
                out.push_back('[');
                stack.push_back({&value, value.cbegin()});
                break;
            case Type::object:
                out.push_back('{');
                stack.push_back({&value, value.cbegin()});
                break;
        }
    };

    writeValue(root);
    while (!stack.empty()) {
        Frame& frame = stack.back();
        const bool isObject = frame.container->is_object();
        if (frame.next == frame.container->cend()) {
            out.push_back(isObject ? '}' : ']');
            stack.pop_back();
            continue;
        }
        if (frame.next != frame.container->cbegin()) {
            out.push_back(',');
        }
        const auto current = frame.next++;
        if (isObject) {
            writeExactString(out, current.key());
            out.push_back(':');
        }
        // May push a frame, which invalidates `frame`; it is not used again below.
        writeValue(*current);
    }
}

// Whether arrays and objects in `text` nest deeper than the limit. Brackets inside
// strings do not count; malformed text is left for the parser to refuse.
bool nestsTooDeeply(std::string_view text) {
    std::size_t depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        switch (c) {
            case '"':
                inString = true;
                break;
            case '[':
            case '{':
                if (++depth > maximumJSONNestingDepth) {
                    return true;
                }
                break;
            case ']':
            case '}':
                if (depth > 0) {
                    --depth;
                }
                break;
            default:
                break;
        }
    }
    return false;
}

}  // namespace

std::string jsonCompactSorted(const nlohmann::json& value) {
    return value.dump();
}

std::string jsonPrettySorted(const nlohmann::json& value) {
    return value.dump(2);
}

std::string jsonExactCompact(const nlohmann::json& value) {
    std::string out;
    writeExact(out, value);
    return out;
}

void appendJSONExactCompact(std::string& out, const nlohmann::json& value) {
    writeExact(out, value);
}

std::optional<nlohmann::json> parseJSON(std::string_view text) noexcept {
    try {
        // JSON has no place for a NUL byte, and nlohmann's lexer would take one as the
        // end of the input and ignore whatever follows it.
        if (text.find('\0') != std::string_view::npos || nestsTooDeeply(text)) {
            return std::nullopt;
        }
        auto parsed = nlohmann::json::parse(text.begin(), text.end(), nullptr,
                                            /*allow_exceptions=*/false,
                                            /*ignore_comments=*/false);
        if (parsed.is_discarded()) {
            return std::nullopt;
        }
        return parsed;
    } catch (...) {
        // Only allocation can fail here; a text too large to hold reads as unreadable.
        return std::nullopt;
    }
}

}  // namespace quorvane::platform
