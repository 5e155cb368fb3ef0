#include "QuorvanePlatform/JSON.hpp"

#include <locale.h>
#include <stdlib.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <system_error>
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

// --- Reading ----------------------------------------------------------------------

// A reader of JSON text straight into the value type, for the documents the system reads
// back: the metadata document of a crowded vault is megabytes of text, and the library's
// own parser takes most of its read (it lexes one character at a time into a buffer of its
// own and looks every key up as it inserts it). This one accepts exactly the texts the
// library accepts, and makes the same value of each: a UTF-8 byte order mark before the
// value is skipped; strings must be well-formed UTF-8 without raw control characters, and
// \u escapes pair their surrogates; a whole number without a sign is unsigned, one with a
// minus sign signed, and one neither holds is read as a floating-point number, which must
// be finite; a key that appears twice keeps its last value. Arrays and objects are kept
// on an explicit stack no deeper than maximumJSONNestingDepth, so no text can exhaust the
// thread's stack.
class Reader {
  public:
    // `rowsKey`, when not empty, names the member of a top-level object whose array
    // elements are checked but not built: their texts are kept in rows() instead.
    explicit Reader(std::string_view text, std::string_view rowsKey = {})
        : next_(text.data()), end_(text.data() + text.size()), rowsKey_(rowsKey) {}

    std::optional<nlohmann::json> read() {
        skipByteOrderMark();
        if (!readValue()) {
            return std::nullopt;
        }
        skipWhitespace();
        if (next_ != end_) {
            return std::nullopt;
        }
        return std::move(result_);
    }

    // After read: the element texts of the array under the rows key, when the last
    // value that key held was an array.
    std::optional<std::vector<std::string_view>>& rows() { return rows_; }

  private:
    // An array or object still open, and for an object the key whose value comes next.
    // One inside the set-aside rows is only checked, and holds no value.
    struct Open {
        nlohmann::json value;
        std::string key;
        bool isObject = false;
        bool builds = true;
    };

    bool atEnd() const { return next_ == end_; }

    void skipByteOrderMark() {
        if (end_ - next_ >= 3 && static_cast<unsigned char>(next_[0]) == 0xEF &&
            static_cast<unsigned char>(next_[1]) == 0xBB &&
            static_cast<unsigned char>(next_[2]) == 0xBF) {
            next_ += 3;
        }
    }

    void skipWhitespace() {
        while (next_ != end_ &&
               (*next_ == ' ' || *next_ == '\n' || *next_ == '\r' || *next_ == '\t')) {
            ++next_;
        }
    }

    // Whether the innermost open value is the array of set-aside rows.
    bool insideRows(const std::vector<Open>& open) const {
        return open.size() == 2 && settingRowsAside_;
    }

    // Reads one value, however deeply nested, into result_.
    bool readValue() {
        std::vector<Open> open;
        const char* rowStart = nullptr;
        for (;;) {
            // A value begins here.
            skipWhitespace();
            if (atEnd()) {
                return false;
            }
            if (insideRows(open)) {
                rowStart = next_;
            }
            const bool builds = open.empty() || (open.back().builds && !insideRows(open));
            nlohmann::json value;
            const char c = *next_;
            if (c == '{' || c == '[') {
                ++next_;
                if (open.size() == maximumJSONNestingDepth) {
                    return false;
                }
                // The rows' array itself is kept, empty, where the text has it.
                if (c == '[' && open.size() == 1 && open.front().isObject && !rowsKey_.empty() &&
                    open.front().key == rowsKey_) {
                    settingRowsAside_ = true;
                    pendingRows_.clear();
                }
                Open opened;
                opened.isObject = c == '{';
                opened.builds = builds;
                if (builds) {
                    opened.value =
                        opened.isObject ? nlohmann::json::object() : nlohmann::json::array();
                }
                open.push_back(std::move(opened));
                skipWhitespace();
                if (atEnd()) {
                    return false;
                }
                if (*next_ == (c == '{' ? '}' : ']')) {
                    ++next_;
                    value = std::move(open.back().value);
                    open.pop_back();
                } else {
                    if (c == '{' && !readKey(open.back().key)) {
                        return false;
                    }
                    continue;
                }
            } else if (!readScalar(value, builds)) {
                return false;
            }
            // A value is complete: it goes into the innermost open array or object, which
            // either takes another or closes, and a closed one is complete in turn.
            for (;;) {
                if (open.empty()) {
                    result_ = std::move(value);
                    return true;
                }
                Open& innermost = open.back();
                if (insideRows(open)) {
                    pendingRows_.emplace_back(rowStart, static_cast<std::size_t>(next_ - rowStart));
                } else if (innermost.builds) {
                    if (innermost.isObject) {
                        if (open.size() == 1 && !rowsKey_.empty() && innermost.key == rowsKey_) {
                            noteRowsKeyValue();
                        }
                        insert(innermost.value.get_ref<nlohmann::json::object_t&>(),
                               std::move(innermost.key), std::move(value));
                    } else {
                        innermost.value.get_ref<nlohmann::json::array_t&>().push_back(
                            std::move(value));
                    }
                }
                skipWhitespace();
                if (atEnd()) {
                    return false;
                }
                const bool isObject = innermost.isObject;
                if (*next_ == ',') {
                    ++next_;
                    if (isObject && !readKey(innermost.key)) {
                        return false;
                    }
                    break;
                }
                if (*next_ != (isObject ? '}' : ']')) {
                    return false;
                }
                ++next_;
                value = std::move(innermost.value);
                open.pop_back();
            }
        }
    }

    // The top-level object took a value under the rows key: the rows are that value's
    // elements when it is the array just read, and there are none when a later value
    // of the same key (which wins) is anything else.
    void noteRowsKeyValue() {
        if (settingRowsAside_) {
            rows_ = std::move(pendingRows_);
            pendingRows_ = {};
            settingRowsAside_ = false;
        } else {
            rows_.reset();
        }
    }

    // The documents this system writes keep their keys sorted, so a key usually goes at
    // the end of its object without a search.
    static void insert(nlohmann::json::object_t& object, std::string&& key,
                       nlohmann::json&& value) {
        if (object.empty() || object.rbegin()->first < key) {
            object.emplace_hint(object.end(), std::move(key), std::move(value));
        } else {
            object.insert_or_assign(std::move(key), std::move(value));
        }
    }

    // A key and its colon, whitespace around them allowed.
    bool readKey(std::string& key) {
        skipWhitespace();
        if (atEnd() || *next_ != '"') {
            return false;
        }
        ++next_;
        key.clear();
        if (!readString(key)) {
            return false;
        }
        skipWhitespace();
        if (atEnd() || *next_ != ':') {
            return false;
        }
        ++next_;
        return true;
    }

    // A string, literal or number; `builds` false only checks it.
    bool readScalar(nlohmann::json& value, bool builds) {
        switch (*next_) {
            case '"': {
                ++next_;
                if (!builds) {
                    scratch_.clear();
                    return readString(scratch_);
                }
                std::string text;
                if (!readString(text)) {
                    return false;
                }
                value = std::move(text);
                return true;
            }
            case 't':
                value = true;
                return readLiteral("true");
            case 'f':
                value = false;
                return readLiteral("false");
            case 'n':
                value = nullptr;
                return readLiteral("null");
            default:
                return readNumber(value);
        }
    }

    bool readLiteral(std::string_view literal) {
        if (static_cast<std::size_t>(end_ - next_) < literal.size() ||
            std::string_view(next_, literal.size()) != literal) {
            return false;
        }
        next_ += literal.size();
        return true;
    }

    // Eight bytes at once: whether any of them is a quote, a backslash, a control
    // character or not ASCII, each of which the byte-by-byte path must look at.
    static bool plainWord(std::uint64_t word) {
        constexpr std::uint64_t ones = 0x0101010101010101ULL;
        constexpr std::uint64_t highs = 0x8080808080808080ULL;
        auto hasZero = [](std::uint64_t v) { return (v - ones) & ~v & highs; };
        const std::uint64_t control = (word - 0x20 * ones) & ~word & highs;
        return ((control | hasZero(word ^ ('"' * ones)) | hasZero(word ^ ('\\' * ones)) |
                 (word & highs)) == 0);
    }

    // The rest of a string after its opening quote, appended to `out`.
    bool readString(std::string& out) {
        for (;;) {
            const char* run = next_;
            while (end_ - next_ >= 8) {
                std::uint64_t word;
                std::memcpy(&word, next_, sizeof word);
                if (!plainWord(word)) {
                    break;
                }
                next_ += 8;
            }
            while (next_ != end_) {
                const auto byte = static_cast<unsigned char>(*next_);
                if (byte < 0x20 || byte >= 0x80 || byte == '"' || byte == '\\') {
                    break;
                }
                ++next_;
            }
            out.append(run, static_cast<std::size_t>(next_ - run));
            if (atEnd()) {
                return false;
            }
            const auto byte = static_cast<unsigned char>(*next_);
            if (byte == '"') {
                ++next_;
                return true;
            }
            if (byte == '\\') {
                ++next_;
                if (!readEscape(out)) {
                    return false;
                }
            } else if (byte < 0x20) {
                return false;
            } else if (!readMultibyte(out)) {
                return false;
            }
        }
    }

    // One UTF-8 sequence of two to four bytes, as the well-formed sequences of the
    // Unicode standard allow them.
    bool readMultibyte(std::string& out) {
        const auto lead = static_cast<unsigned char>(*next_);
        std::size_t length = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            low = lead == 0xE0 ? 0xA0 : 0x80;
            high = lead == 0xED ? 0x9F : 0xBF;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;
        } else {
            return false;
        }
        if (static_cast<std::size_t>(end_ - next_) < length) {
            return false;
        }
        for (std::size_t i = 1; i < length; ++i) {
            const auto continuation = static_cast<unsigned char>(next_[i]);
            if (continuation < (i == 1 ? low : 0x80) || continuation > (i == 1 ? high : 0xBF)) {
                return false;
            }
        }
        out.append(next_, length);
        next_ += length;
        return true;
    }

    bool readHex4(std::uint32_t& unit) {
        if (end_ - next_ < 4) {
            return false;
        }
        unit = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = *next_++;
            unit <<= 4;
            if (c >= '0' && c <= '9') {
                unit |= static_cast<std::uint32_t>(c - '0');
            } else if (c >= 'a' && c <= 'f') {
                unit |= static_cast<std::uint32_t>(c - 'a' + 10);
            } else if (c >= 'A' && c <= 'F') {
                unit |= static_cast<std::uint32_t>(c - 'A' + 10);
            } else {
                return false;
            }
        }
        return true;
    }

    // The escape after a backslash.
    bool readEscape(std::string& out) {
        if (atEnd()) {
            return false;
        }
        switch (*next_++) {
            case '"':
                out.push_back('"');
                return true;
            case '\\':
                out.push_back('\\');
                return true;
            case '/':
                out.push_back('/');
                return true;
            case 'b':
                out.push_back('\b');
                return true;
            case 'f':
                out.push_back('\f');
                return true;
            case 'n':
                out.push_back('\n');
                return true;
            case 'r':
                out.push_back('\r');
                return true;
            case 't':
                out.push_back('\t');
                return true;
            case 'u':
                break;
            default:
                return false;
        }
        std::uint32_t point = 0;
        if (!readHex4(point)) {
            return false;
        }
        if (point >= 0xDC00 && point <= 0xDFFF) {
            return false;
        }
        if (point >= 0xD800 && point <= 0xDBFF) {
            std::uint32_t low = 0;
            if (end_ - next_ < 2 || next_[0] != '\\' || next_[1] != 'u') {
                return false;
            }
            next_ += 2;
            if (!readHex4(low) || low < 0xDC00 || low > 0xDFFF) {
                return false;
            }
            point = 0x10000 + ((point - 0xD800) << 10) + (low - 0xDC00);
        }
        if (point < 0x80) {
            out.push_back(static_cast<char>(point));
        } else if (point < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (point >> 6)));
            out.push_back(static_cast<char>(0x80 | (point & 0x3F)));
        } else if (point < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (point >> 12)));
            out.push_back(static_cast<char>(0x80 | ((point >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (point & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (point >> 18)));
            out.push_back(static_cast<char>(0x80 | ((point >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((point >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (point & 0x3F)));
        }
        return true;
    }

    static bool isDigit(char c) { return c >= '0' && c <= '9'; }

    bool readDigits() {
        if (atEnd() || !isDigit(*next_)) {
            return false;
        }
        while (next_ != end_ && isDigit(*next_)) {
            ++next_;
        }
        return true;
    }

    // -? (0 | [1-9][0-9]*) (. [0-9]+)? ([eE] [+-]? [0-9]+)?
    bool readNumber(nlohmann::json& value) {
        const char* start = next_;
        const bool negative = *next_ == '-';
        if (negative) {
            ++next_;
        }
        if (atEnd()) {
            return false;
        }
        if (*next_ == '0') {
            ++next_;
        } else if (!readDigits()) {
            return false;
        }
        bool whole = true;
        if (next_ != end_ && *next_ == '.') {
            ++next_;
            whole = false;
            if (!readDigits()) {
                return false;
            }
        }
        if (next_ != end_ && (*next_ == 'e' || *next_ == 'E')) {
            ++next_;
            whole = false;
            if (next_ != end_ && (*next_ == '+' || *next_ == '-')) {
                ++next_;
            }
            if (!readDigits()) {
                return false;
            }
        }
        if (whole) {
            if (negative) {
                std::int64_t number = 0;
                if (std::from_chars(start, next_, number).ec == std::errc()) {
                    value = number;
                    return true;
                }
            } else {
                std::uint64_t number = 0;
                if (std::from_chars(start, next_, number).ec == std::errc()) {
                    value = number;
                    return true;
                }
            }
        }
        // As the C library reads it in the "C" locale, underflow to zero or a subnormal
        // included; only a number too large for a double is refused.
        static const locale_t cLocale = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
        if (cLocale == static_cast<locale_t>(0)) {
            return false;
        }
        const std::string digits(start, next_);
        const double number = ::strtod_l(digits.c_str(), nullptr, cLocale);
        if (!std::isfinite(number)) {
            return false;
        }
        value = number;
        return true;
    }

    const char* next_;
    const char* end_;
    std::string_view rowsKey_;
    nlohmann::json result_;
    // Set while the array under the rows key is open; its element texts so far.
    bool settingRowsAside_ = false;
    std::vector<std::string_view> pendingRows_;
    std::optional<std::vector<std::string_view>> rows_;
    // Where checked strings are read, its room kept from one to the next.
    std::string scratch_;
};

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
        return Reader(text).read();
    } catch (...) {
        // Only allocation can fail here; a text too large to hold reads as unreadable.
        return std::nullopt;
    }
}

std::optional<JSONWithRowsAside> parseJSONSettingRowsAside(std::string_view text,
                                                           std::string_view rowsKey) noexcept {
    try {
        Reader reader(text, rowsKey);
        auto value = reader.read();
        if (!value) {
            return std::nullopt;
        }
        return JSONWithRowsAside{std::move(*value), std::move(reader.rows())};
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace quorvane::platform
