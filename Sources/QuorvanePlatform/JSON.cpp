#include "QuorvanePlatform/JSON.hpp"

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <utility>
#include <vector>

#include <simdjson.h>

#include "QuorvanePlatform/Files.hpp"
#include "QuorvanePlatform/QuickJSON.hpp"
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

// Whether the "-0" at `at` in `text` is a whole number: the text or a value ends after it.
bool endsANegativeZero(std::string_view text, std::size_t at) {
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
            return false;
    }
}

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
        if (endsANegativeZero(text, at)) {
            return true;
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

static_assert(jsonReadingRoom >= simdjson::SIMDJSON_PADDING);

// From this size of text up, the parser's buffers are backed by huge pages.
constexpr std::size_t hugeParserCapacity = std::size_t{1} << 20;

// A parser for one large text of `capacity` bytes. simdjson sizes its buffers for the worst
// text of that length (tens of bytes for each byte of text) and a parse touches a good
// part of them; faulted in 4 KiB at a time, the first touch of a crowded document's took
// a third of its parse. The document's buffers, which the parser would allocate in its
// first parse, are allocated here, so that they too are advised before they are touched.
std::unique_ptr<simdjson::dom::parser> largeQuickParser(std::size_t capacity) {
    auto parser = quickParser(capacity);
    if (capacity < hugeParserCapacity) {
        return parser;
    }
    if (parser->doc.allocate(capacity) != simdjson::SUCCESS) {
        throw std::bad_alloc();
    }
    // At least the sizes simdjson allocates for `capacity`, so the advice covers nothing
    // beyond its buffers.
    files::adviseHugePages(parser->doc.tape.get(), capacity * sizeof(std::uint64_t));
    files::adviseHugePages(parser->doc.string_buf.get(), capacity / 3 * 5);
    files::adviseHugePages(parser->implementation->structural_indexes.get(),
                           capacity * sizeof(std::uint32_t));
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

// The parser for a text of `size` bytes: the thread's kept one, or a parser of its own, held
// in `own`, for a larger text.
simdjson::dom::parser& parserFor(std::size_t size, std::unique_ptr<simdjson::dom::parser>& own) {
    own.reset();
    if (size > keptParserCapacity) {
        own = quickParser(size);
        return *own;
    }
    return keptParser();
}

// A row without the whitespace between its last token and the ',' or ']' after it.
std::string_view withoutTrailingWhitespace(std::string_view text) {
    const std::size_t end = text.find_last_not_of(" \t\n\r");
    return end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1);
}

// The offsets simdjson's first stage found of every token of the text it last parsed:
// each structural character, the opening quote of each string and the first byte of each
// other scalar, in order. In a text it accepted whole, only brackets and commas need
// telling apart among them, and nothing inside a string is a token, so walking them finds
// the text's structure without reading its bytes again.
class Tokens {
  public:
    Tokens(const simdjson::dom::parser& parser, std::string_view text)
        : text_(text),
          at_(parser.implementation->structural_indexes.get()),
          count_(parser.implementation->n_structural_indexes) {}

    // Whether a number token is a negative zero, which simdjson reads otherwise.
    bool holdsNegativeZero() const {
        for (std::size_t token = 0; token < count_; ++token) {
            const std::size_t at = at_[token];
            if (text_[at] == '-' && at + 1 < text_.size() && text_[at + 1] == '0' &&
                endsANegativeZero(text_, at)) {
                return true;
            }
        }
        return false;
    }

    // Whether no array or object nests deeper than parseJSON's limit, the brackets paired.
    bool nestsWithinTheLimit() const {
        std::size_t depth = 0;
        for (std::size_t token = 0; token < count_; ++token) {
            const char c = text_[at_[token]];
            if (c == '{' || c == '[') {
                if (++depth > maximumJSONNestingDepth) {
                    return false;
                }
            } else if (c == '}' || c == ']') {
                if (depth == 0) {
                    return false;
                }
                --depth;
            }
        }
        return depth == 0;
    }

    // The last member of the top-level object whose key is written as `key`, without
    // escapes: the token of its value and the offsets of that value's first and last bytes.
    // Absent unless the tokens show an object whose keys are all written so, followed by
    // nothing, with such a member whose value is an array.
    struct Member {
        std::size_t valueToken;
        std::size_t valueBegin;
        std::size_t valueLast;
    };
    std::optional<Member> lastArrayMemberNamed(std::string_view key) const {
        if (count_ < 2 || first(0) != '{' || first(1) == '}') {
            return std::nullopt;
        }
        std::optional<Member> found;
        std::size_t token = 1;
        for (;;) {
            if (first(token) != '"' || first(token + 1) != ':') {
                return std::nullopt;
            }
            std::string_view written =
                withoutTrailingWhitespace(text_.substr(at_[token], at_[token + 1] - at_[token]));
            if (written.size() < 2 || written.back() != '"' ||
                written.find('\\') != std::string_view::npos) {
                return std::nullopt;
            }
            written = written.substr(1, written.size() - 2);
            const std::size_t value = token + 2;
            const std::size_t end = pastValue(value);
            if (written == key) {
                found = first(value) == '[' && end <= count_
                            ? std::optional(Member{value, at_[value], at_[end - 1]})
                            : std::nullopt;
            }
            const char after = first(end);
            if (after == '}') {
                return end + 1 == count_ ? found : std::nullopt;
            }
            if (after != ',') {
                return std::nullopt;
            }
            token = end + 1;
        }
    }

    // The element texts of the array that is the value of the `member`th member (from 0,
    // in text order, repeats counted) of the top-level object. Absent when the tokens do
    // not have that shape, which in a text simdjson accepted they always have.
    std::optional<std::vector<std::string_view>> rowsOfMember(std::size_t member) const {
        if (count_ == 0 || first(0) != '{') {
            return std::nullopt;
        }
        std::size_t token = 1;
        for (std::size_t skipped = 0; skipped < member; ++skipped) {
            // The key, its ':', its value and the ',' after it.
            token = pastValue(token + 2) + 1;
        }
        return elementsOf(token + 2);
    }

    // The element texts of the array whose '[' is the token `open`, as rowsOfMember finds
    // them.
    std::optional<std::vector<std::string_view>> elementsOf(std::size_t open) const {
        if (first(open) != '[') {
            return std::nullopt;
        }
        std::size_t token = open + 1;
        std::vector<std::string_view> rows;
        if (first(token) == ']') {
            return rows;
        }
        for (;;) {
            const std::size_t end = pastValue(token);
            const char after = first(end);
            if (after != ',' && after != ']') {
                return std::nullopt;
            }
            rows.push_back(
                withoutTrailingWhitespace(text_.substr(at_[token], at_[end] - at_[token])));
            if (after == ']') {
                return rows;
            }
            token = end + 1;
        }
    }

  private:
    // The first byte of a token; a NUL past the last one, which no token starts with.
    char first(std::size_t token) const { return token < count_ ? text_[at_[token]] : '\0'; }

    // The token just past the value that begins at `token`.
    std::size_t pastValue(std::size_t token) const {
        const char c = first(token);
        if (c != '{' && c != '[') {
            return token + 1;
        }
        std::size_t depth = 0;
        do {
            const char d = first(token++);
            if (d == '{' || d == '[') {
                ++depth;
            } else if (d == '}' || d == ']') {
                --depth;
            } else if (d == '\0') {
                return count_;
            }
        } while (depth > 0);
        return token;
    }

    std::string_view text_;
    const std::uint32_t* at_;
    std::size_t count_;
};

}  // namespace

std::optional<nlohmann::json> parseJSONQuickly(std::string_view text) noexcept {
    try {
        if (simdjsonMayReadOtherwise(text)) {
            return parseJSON(text);
        }
        std::unique_ptr<simdjson::dom::parser> own;
        simdjson::dom::element element;
        if (parserFor(text.size(), own).parse(text.data(), text.size()).get(element) !=
            simdjson::SUCCESS) {
            return parseJSON(text);
        }
        return built(element);
    } catch (...) {
        return std::nullopt;
    }
}

struct QuickJSONReader::Parser {
    std::unique_ptr<simdjson::dom::parser> parser = quickParser(keptParserCapacity);
    // A copy with simdjson's padding of a text read where it is not followed by any.
    std::unique_ptr<char[]> padded;
    std::size_t paddedCapacity = 0;
};

QuickJSONReader::QuickJSONReader() : parser_(std::make_unique<Parser>()) {}
QuickJSONReader::~QuickJSONReader() = default;

namespace {

// The values of `element` appended to `nodes` in text order, each array or object followed
// by its elements or members, while `depth` levels below it are kept (and one more below the
// member named `deeper` of the top-level object, where it is given); one at the last level
// kept is appended without them. Recursion is bounded by the parser's nesting limit.
void flatten(simdjson::dom::element element, std::string_view key,
             std::vector<QuickJSONValue::Node>& nodes, std::size_t depth,
             std::optional<std::string_view> deeper = std::nullopt) {
    using Kind = QuickJSONValue::Kind;
    using simdjson::dom::element_type;
    const std::size_t at = nodes.size();
    nodes.emplace_back();
    nodes[at].key = key;
    std::uint32_t count = 0;
    switch (element.type()) {
        case element_type::OBJECT:
            nodes[at].kind = Kind::object;
            if (depth == 0) {
                break;
            }
            for (const auto member : simdjson::dom::object(element)) {
                const bool further = deeper && member.key == *deeper;
                flatten(member.value, member.key, nodes, further ? depth : depth - 1);
                ++count;
            }
            break;
        case element_type::ARRAY:
            nodes[at].kind = Kind::array;
            if (depth == 0) {
                break;
            }
            for (const auto item : simdjson::dom::array(element)) {
                flatten(item, {}, nodes, depth - 1);
                ++count;
            }
            break;
        case element_type::STRING:
            nodes[at].kind = Kind::string;
            nodes[at].text = std::string_view(element);
            break;
        case element_type::INT64: {
            // A whole number without a sign is unsigned to nlohmann.
            const auto number = std::int64_t(element);
            if (number >= 0) {
                nodes[at].kind = Kind::unsignedInteger;
                nodes[at].number.unsignedInteger = static_cast<std::uint64_t>(number);
            } else {
                nodes[at].kind = Kind::signedInteger;
                nodes[at].number.signedInteger = number;
            }
            break;
        }
        case element_type::UINT64:
            nodes[at].kind = Kind::unsignedInteger;
            nodes[at].number.unsignedInteger = std::uint64_t(element);
            break;
        case element_type::DOUBLE:
            nodes[at].kind = Kind::floating;
            nodes[at].number.floating = double(element);
            break;
        case element_type::BOOL:
            nodes[at].kind = Kind::boolean;
            nodes[at].flag = bool(element);
            break;
        case element_type::NULL_VALUE:
            break;
    }
    nodes[at].count = count;
    nodes[at].end = static_cast<std::uint32_t>(nodes.size());
}

}  // namespace

std::optional<QuickJSONValue> QuickJSONReader::read(std::string_view text, bool followedByRoom,
                                                    std::size_t keptDepth,
                                                    std::optional<std::string_view> deeper) {
    if (std::memchr(text.data(), '\0', text.size()) != nullptr) {
        return std::nullopt;
    }
    const char* data = text.data();
    if (!followedByRoom) {
        const std::size_t needed = text.size() + simdjson::SIMDJSON_PADDING;
        if (parser_->paddedCapacity < needed) {
            parser_->padded = std::make_unique<char[]>(needed);
            parser_->paddedCapacity = needed;
        }
        std::memcpy(parser_->padded.get(), text.data(), text.size());
        std::memset(parser_->padded.get() + text.size(), 0, simdjson::SIMDJSON_PADDING);
        data = parser_->padded.get();
    }
    simdjson::dom::parser& parser = *parser_->parser;
    if (text.size() > parser.capacity() &&
        parser.allocate(text.size(), quickParserDepth) != simdjson::SUCCESS) {
        throw std::bad_alloc();
    }
    simdjson::dom::element element;
    if (parser.parse(data, text.size(), /*realloc_if_needed=*/false).get(element) !=
        simdjson::SUCCESS) {
        return std::nullopt;
    }
    if (Tokens(parser, std::string_view(data, text.size())).holdsNegativeZero()) {
        return std::nullopt;
    }
    nodes_.clear();
    flatten(element, {}, nodes_, keptDepth, deeper);
    return QuickJSONValue(&nodes_, 0);
}

nlohmann::json QuickJSONValue::json() const {
    switch (kind()) {
        case Kind::object: {
            nlohmann::json value = nlohmann::json::object();
            auto& object = value.get_ref<nlohmann::json::object_t&>();
            forEachMember([&](std::string_view key, const QuickJSONValue& member) {
                insertMember(object, key, member.json());
            });
            return value;
        }
        case Kind::array: {
            nlohmann::json value = nlohmann::json::array();
            auto& array = value.get_ref<nlohmann::json::array_t&>();
            array.reserve(size());
            forEachElement([&](const QuickJSONValue& element) { array.push_back(element.json()); });
            return value;
        }
        case Kind::string:
            return std::string(text());
        case Kind::signedInteger:
            return node().number.signedInteger;
        case Kind::unsignedInteger:
            return node().number.unsignedInteger;
        case Kind::floating:
            return node().number.floating;
        case Kind::boolean:
            return node().flag;
        case Kind::null:
            break;
    }
    return nullptr;
}

namespace {

// parseJSONSettingRowsAside of a text whose top level is an object of plainly written keys,
// its last `rowsKey` member an array, read in parts: the whole text's tokens found first,
// then the text without that array's elements read into the value, and each element read
// on its own to check it. The parts and the commas and spaces between them make up the
// text, so it reads when they all do; but no tree of the whole is built: for a document of
// megabytes, its tape and strings are tens of megabytes that every read would take from the
// system afresh. `data` holds the text, followed by simdjson's padding. Absent when the text
// does not have that shape or simdjson refuses a part, to be read whole.
std::optional<JSONWithRowsAside> readRowsApart(const char* data, std::string_view callersText,
                                               std::string_view rowsKey, bool hasRoom) {
    const std::size_t length = callersText.size();
    const std::string_view text(data, length);
    const auto wholeParser = quickParser(length);
    if (length >= hugeParserCapacity) {
        files::adviseHugePages(wholeParser->implementation->structural_indexes.get(),
                               length * sizeof(std::uint32_t));
    }
    if (wholeParser->implementation->stage1(reinterpret_cast<const std::uint8_t*>(data), length,
                                            simdjson::stage1_mode::regular) != simdjson::SUCCESS) {
        return std::nullopt;
    }
    const Tokens tokens(*wholeParser, text);
    if (!tokens.nestsWithinTheLimit() || tokens.holdsNegativeZero()) {
        return std::nullopt;
    }
    const auto member = tokens.lastArrayMemberNamed(rowsKey);
    if (!member) {
        return std::nullopt;
    }
    auto rows = tokens.elementsOf(member->valueToken);
    if (!rows) {
        return std::nullopt;
    }
    // The text with the rows' array left empty, which the rows' key then holds.
    std::string outside;
    outside.reserve(length - (member->valueLast - member->valueBegin) + 1 +
                    simdjson::SIMDJSON_PADDING);
    outside.append(text.substr(0, member->valueBegin + 1));
    outside.append(text.substr(member->valueLast));
    const std::size_t outsideLength = outside.size();
    outside.resize(outsideLength + simdjson::SIMDJSON_PADDING);
    std::unique_ptr<simdjson::dom::parser> own;
    simdjson::dom::element element;
    if (parserFor(outsideLength, own)
            .parse(outside.data(), outsideLength, /*realloc_if_needed=*/false)
            .get(element) != simdjson::SUCCESS) {
        return std::nullopt;
    }
    JSONWithRowsAside read{built(element), std::nullopt, hasRoom};
    // Each row lies in `data`, followed by the rest of the text and the padding.
    for (std::string_view& row : *rows) {
        simdjson::dom::element ignored;
        if (parserFor(row.size(), own)
                .parse(row.data(), row.size(), /*realloc_if_needed=*/false)
                .get(ignored) != simdjson::SUCCESS) {
            return std::nullopt;
        }
        // The row as a view of the caller's text, where `data` is a copy of it.
        row = callersText.substr(static_cast<std::size_t>(row.data() - data), row.size());
    }
    read.rows = std::move(*rows);
    return read;
}

// parseJSONSettingRowsAside, of a text that is followed by jsonReadingRoom readable bytes
// when `hasRoom`, and is otherwise copied to a buffer that is.
std::optional<JSONWithRowsAside> readSettingRowsAside(std::string_view text,
                                                      std::string_view rowsKey,
                                                      bool hasRoom) noexcept {
    try {
        const auto wholly = [&]() -> std::optional<JSONWithRowsAside> {
            auto value = parseJSONQuickly(text);
            if (!value) {
                return std::nullopt;
            }
            return JSONWithRowsAside{std::move(*value), std::nullopt};
        };
        // A negative zero is looked for among the number tokens once simdjson has found
        // them, quicker than in every byte of the text.
        if (rowsKey.empty() || std::memchr(text.data(), '\0', text.size()) != nullptr) {
            return wholly();
        }
        std::optional<simdjson::padded_string> copy;
        if (!hasRoom) {
            copy.emplace(text.data(), text.size());
        }
        const simdjson::padded_string_view padded =
            copy ? simdjson::padded_string_view(*copy)
                 : simdjson::padded_string_view(text.data(), text.size(),
                                                text.size() + jsonReadingRoom);
        if (auto apart = readRowsApart(padded.data(), text, rowsKey, hasRoom)) {
            return apart;
        }
        const auto parser = largeQuickParser(padded.size());
        simdjson::dom::element element;
        if (parser->parse(padded.data(), padded.size(), /*realloc_if_needed=*/false).get(element) !=
            simdjson::SUCCESS) {
            return wholly();
        }
        const Tokens tokens(*parser, text);
        if (tokens.holdsNegativeZero()) {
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
        std::size_t rowsMember = 0;
        std::size_t index = 0;
        for (const auto member : simdjson::dom::object(element)) {
            if (member.key == rowsKey) {
                rowsAside = member.value.type() == simdjson::dom::element_type::ARRAY;
                rowsMember = index;
                if (rowsAside) {
                    insertMember(object, member.key, nlohmann::json::array());
                    ++index;
                    continue;
                }
            }
            insertMember(object, member.key, built(member.value));
            ++index;
        }
        if (rowsAside) {
            auto found = tokens.rowsOfMember(rowsMember);
            if (!found) {
                return wholly();
            }
            read.rows = std::move(*found);
            // A row ends before the text's end, which is followed by the reading room.
            read.rowsFollowedByRoom = hasRoom;
        }
        return read;
    } catch (...) {
        // Only allocation can fail here; a text too large to hold reads as unreadable.
        return std::nullopt;
    }
}

}  // namespace

std::optional<JSONWithRowsAside> parseJSONSettingRowsAside(std::string_view text,
                                                           std::string_view rowsKey) noexcept {
    return readSettingRowsAside(text, rowsKey, /*hasRoom=*/false);
}

std::optional<JSONWithRowsAside> parseJSONSettingRowsAsideInPlace(
    std::string_view text, std::string_view rowsKey) noexcept {
    return readSettingRowsAside(text, rowsKey, /*hasRoom=*/true);
}

}  // namespace quorvane::platform
