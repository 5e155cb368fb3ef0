#include "QuorvanePlatform/JSON.hpp"

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <utility>
#include <vector>

#include <simdjson.h>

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

// --- The quick reading ------------------------------------------------------------------

namespace {

// simdjson refuses what parseJSON refuses: bad UTF-8 anywhere, unescaped control
// characters, lone or badly paired surrogate escapes, numbers too large for 64 bits
// (which nlohmann reads as doubles, so those texts go to it), trailing bytes, and a byte
// order mark (also left to nlohmann, which skips it). Its parser is held to parseJSON's
// nesting limit. What it accepts it reads as nlohmann does, but for two things: it reads
// "-0" as the integer 0, which nlohmann keeps as a signed integer, and a repeated key is
// kept twice, which building the object with the last one winning settles. A text that
// holds a NUL byte, or a -0 that ends a number, goes to nlohmann's parser.
bool simdjsonMayReadOtherwise(std::string_view text) {
    if (std::memchr(text.data(), '\0', text.size()) != nullptr) {
        return true;
    }
    for (std::size_t at = text.find("-0"); at != std::string_view::npos;
         at = text.find("-0", at + 2)) {
        if (at + 2 == text.size()) {
            return true;
        }
        switch (text[at + 2]) {
            case ',':
            case ']':
            case '}':
            case ' ':
            case '\t':
            case '\n':
            case '\r':
                return true;
            default:
                break;
        }
    }
    return false;
}

constexpr std::size_t quickParserDepth = maximumJSONNestingDepth;

// A parser held to the nesting limit, its buffers sized for `capacity` bytes of text.
std::unique_ptr<simdjson::dom::parser> quickParser(std::size_t capacity) {
    auto parser = std::make_unique<simdjson::dom::parser>();
    if (parser->allocate(capacity, quickParserDepth) != simdjson::SUCCESS) {
        throw std::bad_alloc();
    }
    return parser;
}

// The documents this system writes keep their keys sorted, so a key usually goes at the
// end of its object without a search; a repeated key keeps its last value.
void insertMember(nlohmann::json::object_t& object, std::string_view key, nlohmann::json&& value) {
    if (object.empty() || std::string_view(object.rbegin()->first) < key) {
        object.emplace_hint(object.end(), std::string(key), std::move(value));
    } else {
        object.insert_or_assign(std::string(key), std::move(value));
    }
}

// The value nlohmann's parser makes of what simdjson read. Recursion is bounded by the
// parser's nesting limit.
nlohmann::json built(simdjson::dom::element element) {
    using simdjson::dom::element_type;
    switch (element.type()) {
        case element_type::OBJECT: {
            nlohmann::json value = nlohmann::json::object();
            auto& object = value.get_ref<nlohmann::json::object_t&>();
            for (const auto member : simdjson::dom::object(element)) {
                insertMember(object, member.key, built(member.value));
            }
            return value;
        }
        case element_type::ARRAY: {
            const simdjson::dom::array elements(element);
            nlohmann::json value = nlohmann::json::array();
            auto& array = value.get_ref<nlohmann::json::array_t&>();
            array.reserve(elements.size());
            for (const auto item : elements) {
                array.push_back(built(item));
            }
            return value;
        }
        case element_type::STRING:
            return std::string(std::string_view(element));
        case element_type::INT64: {
            // A whole number without a sign is unsigned to nlohmann.
            const auto number = std::int64_t(element);
            if (number >= 0) {
                return static_cast<std::uint64_t>(number);
            }
            return number;
        }
        case element_type::UINT64:
            return std::uint64_t(element);
        case element_type::DOUBLE:
            return double(element);
        case element_type::BOOL:
            return bool(element);
        case element_type::NULL_VALUE:
            break;
    }
    return nullptr;
}

// Texts up to this size are read with the thread's own parser, kept from one text to the
// next (a document's rows are read one by one); a larger text gets a parser of its own, so
// no thread keeps a large document's buffers.
constexpr std::size_t keptParserCapacity = 64 * 1024;

simdjson::dom::parser& keptParser() {
    thread_local const std::unique_ptr<simdjson::dom::parser> parser =
        quickParser(keptParserCapacity);
    return *parser;
}

// JSON whitespace at the end of a token simdjson hands out with what follows it.
std::string_view withoutTrailingWhitespace(std::string_view text) {
    const std::size_t end = text.find_last_not_of(" \t\n\r");
    return end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1);
}

// The element texts rowTexts (below) finds, found instead by walking the structure of a
// text simdjson already accepted whole: in valid JSON only strings, brackets and commas
// need telling apart. Several times quicker than simdjson's on-demand reader, which this
// build, made for the baseline processor, runs with its portable kernel. Absent when a
// key of the top-level object holds an escape, which only a full reading compares rightly
// with `rowsKey`.
class RowScanner {
  public:
    explicit RowScanner(std::string_view text) : text_(text) {}

    std::optional<std::optional<std::vector<std::string_view>>> rows(std::string_view rowsKey) {
        std::optional<std::vector<std::string_view>> rows;
        skipWhitespace();
        ++at_;  // the top-level object's '{'
        skipWhitespace();
        if (text_[at_] == '}') {
            return rows;
        }
        for (;;) {
            const std::size_t keyStart = at_ + 1;
            skipString();
            const std::string_view key = text_.substr(keyStart, at_ - 1 - keyStart);
            if (key.find('\\') != std::string_view::npos) {
                return std::nullopt;
            }
            skipWhitespace();
            ++at_;  // ':'
            skipWhitespace();
            if (key != rowsKey) {
                skipValue();
            } else if (text_[at_] != '[') {
                rows.reset();
                skipValue();
            } else {
                rows.emplace();
                ++at_;
                skipWhitespace();
                while (text_[at_] != ']') {
                    const std::size_t start = at_;
                    skipValue();
                    rows->push_back(text_.substr(start, at_ - start));
                    skipWhitespace();
                    if (text_[at_] == ',') {
                        ++at_;
                        skipWhitespace();
                    }
                }
                ++at_;
            }
            skipWhitespace();
            if (text_[at_] == '}') {
                return rows;
            }
            ++at_;  // ','
            skipWhitespace();
        }
    }

  private:
    static bool isWhitespace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

    void skipWhitespace() {
        while (at_ < text_.size() && isWhitespace(text_[at_])) {
            ++at_;
        }
    }

    // From a string's opening quote to just past its closing one: the first quote that
    // an odd run of backslashes does not escape.
    void skipString() {
        const std::size_t opening = at_;
        std::size_t from = at_ + 1;
        for (;;) {
            const void* found = std::memchr(text_.data() + from, '"', text_.size() - from);
            const auto quote = static_cast<std::size_t>(static_cast<const char*>(found) -
                                                        text_.data());
            std::size_t backslashes = 0;
            while (quote - backslashes - 1 > opening && text_[quote - backslashes - 1] == '\\') {
                ++backslashes;
            }
            if (backslashes % 2 == 0) {
                at_ = quote + 1;
                return;
            }
            from = quote + 1;
        }
    }

    // One value, to just past its last byte.
    void skipValue() {
        const char first = text_[at_];
        if (first == '"') {
            skipString();
            return;
        }
        if (first != '{' && first != '[') {
            while (at_ < text_.size() && !isWhitespace(text_[at_]) && text_[at_] != ',' &&
                   text_[at_] != ']' && text_[at_] != '}') {
                ++at_;
            }
            return;
        }
        std::size_t depth = 0;
        do {
            const char c = text_[at_];
            if (c == '"') {
                skipString();
                continue;
            }
            if (c == '{' || c == '[') {
                ++depth;
            } else if (c == '}' || c == ']') {
                --depth;
            }
            ++at_;
        } while (depth > 0);
    }

    std::string_view text_;
    std::size_t at_ = 0;
};

// The element texts of the array under `rowsKey` in the top-level object of `padded` (a
// text simdjson already accepted whole), when the last value of that key is an array;
// views into `text`, which `padded` copies.
std::optional<std::vector<std::string_view>> rowTexts(const simdjson::padded_string& padded,
                                                      std::string_view text,
                                                      std::string_view rowsKey) {
    simdjson::ondemand::parser parser(padded.size());
    simdjson::ondemand::document document;
    simdjson::ondemand::object top;
    if (parser.iterate(padded).get(document) != simdjson::SUCCESS ||
        document.get_object().get(top) != simdjson::SUCCESS) {
        throw std::bad_alloc();
    }
    const auto inText = [&](std::string_view raw) {
        const auto offset = static_cast<std::size_t>(raw.data() - padded.data());
        return text.substr(offset, withoutTrailingWhitespace(raw).size());
    };
    std::optional<std::vector<std::string_view>> rows;
    for (auto member : top) {
        std::string_view key;
        simdjson::ondemand::value value;
        simdjson::ondemand::json_type type{};
        if (member.unescaped_key().get(key) != simdjson::SUCCESS ||
            member.value().get(value) != simdjson::SUCCESS ||
            value.type().get(type) != simdjson::SUCCESS) {
            throw std::bad_alloc();
        }
        if (key != rowsKey) {
            continue;
        }
        if (type != simdjson::ondemand::json_type::array) {
            rows.reset();
            continue;
        }
        rows.emplace();
        for (auto item : value.get_array()) {
            simdjson::ondemand::value row;
            if (item.get(row) != simdjson::SUCCESS || row.type().get(type) != simdjson::SUCCESS) {
                throw std::bad_alloc();
            }
            std::string_view raw;
            simdjson::error_code error = simdjson::SUCCESS;
            if (type == simdjson::ondemand::json_type::array) {
                simdjson::ondemand::array array;
                error = row.get_array().get(array);
                if (error == simdjson::SUCCESS) {
                    error = array.raw_json().get(raw);
                }
            } else if (type == simdjson::ondemand::json_type::object) {
                simdjson::ondemand::object object;
                error = row.get_object().get(object);
                if (error == simdjson::SUCCESS) {
                    error = object.raw_json().get(raw);
                }
            } else {
                raw = row.raw_json_token();
            }
            if (error != simdjson::SUCCESS) {
                throw std::bad_alloc();
            }
            rows->push_back(inText(raw));
        }
    }
    return rows;
}

}  // namespace

std::optional<nlohmann::json> parseJSONQuickly(std::string_view text) noexcept {
    try {
        if (simdjsonMayReadOtherwise(text)) {
            return parseJSON(text);
        }
        std::unique_ptr<simdjson::dom::parser> own;
        simdjson::dom::parser* parser = &keptParser();
        if (text.size() > keptParserCapacity) {
            own = quickParser(text.size());
            parser = own.get();
        }
        simdjson::dom::element element;
        if (parser->parse(text.data(), text.size()).get(element) != simdjson::SUCCESS) {
            return parseJSON(text);
        }
        return built(element);
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<JSONWithRowsAside> parseJSONSettingRowsAside(std::string_view text,
                                                           std::string_view rowsKey) noexcept {
    try {
        const auto wholly = [&]() -> std::optional<JSONWithRowsAside> {
            auto value = parseJSONQuickly(text);
            if (!value) {
                return std::nullopt;
            }
            return JSONWithRowsAside{std::move(*value), std::nullopt};
        };
        if (rowsKey.empty() || simdjsonMayReadOtherwise(text)) {
            return wholly();
        }
        const simdjson::padded_string padded(text.data(), text.size());
        const auto parser = quickParser(padded.size());
        simdjson::dom::element element;
        if (parser->parse(padded).get(element) != simdjson::SUCCESS) {
            return wholly();
        }
        if (element.type() != simdjson::dom::element_type::OBJECT) {
            return JSONWithRowsAside{built(element), std::nullopt};
        }
        // The top-level object built as a whole tree would be, but for the rows' array
        // when the key's last value is one.
        JSONWithRowsAside read{nlohmann::json::object(), std::nullopt};
        auto& object = read.value.get_ref<nlohmann::json::object_t&>();
        bool rowsAside = false;
        for (const auto member : simdjson::dom::object(element)) {
            if (member.key == rowsKey) {
                rowsAside = member.value.type() == simdjson::dom::element_type::ARRAY;
                if (rowsAside) {
                    insertMember(object, member.key, nlohmann::json::array());
                    continue;
                }
            }
            insertMember(object, member.key, built(member.value));
        }
        if (rowsAside) {
            if (auto scanned = RowScanner(text).rows(rowsKey)) {
                read.rows = std::move(*scanned);
            } else {
                read.rows = rowTexts(padded, text, rowsKey);
            }
        }
        return read;
    } catch (...) {
        // Only allocation can fail here; a text too large to hold reads as unreadable.
        return std::nullopt;
    }
}

}  // namespace quorvane::platform
