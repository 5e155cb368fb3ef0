#include "QuorvanePlatform/JSON.hpp"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace quorvane::platform {

namespace {

using json = nlohmann::json;

// Reads the events of one text as nlohmann's own parser makes them, keeping the members
// asked for (see parseJSONKeeping); the parser stops at the first refusal, as it would for
// nesting past the limit.
class KeptMembers {
  public:
    KeptMembers(std::span<const std::string_view> keys, std::string_view nested)
        : keys_(keys), nested_(nested) {}

    json& value() { return value_; }

    bool null() { return scalar([] { return json(nullptr); }); }
    bool boolean(bool value) { return scalar([value] { return json(value); }); }
    bool number_integer(json::number_integer_t value) {
        return scalar([value] { return json(value); });
    }
    bool number_unsigned(json::number_unsigned_t value) {
        return scalar([value] { return json(value); });
    }
    bool number_float(json::number_float_t value, const json::string_t&) {
        return scalar([value] { return json(value); });
    }
    bool string(json::string_t& value) {
        return scalar([&value] { return json(std::move(value)); });
    }
    bool binary(json::binary_t&) {
        return scalar([] { return json(); });
    }
    bool start_object(std::size_t) { return open(true); }
    bool start_array(std::size_t) { return open(false); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    bool key(json::string_t& key) {
        if (depth_ == 1) {
            key_ = kept(key) ? std::optional<std::string>(std::move(key)) : std::nullopt;
        } else if (depth_ == 2 && inNested_) {
            nestedKey_ = std::move(key);
        }
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
        return false;
    }

  private:
    bool kept(std::string_view key) const {
        return key == nested_ || std::find(keys_.begin(), keys_.end(), key) != keys_.end();
    }

    // Whether a value where the text now stands is kept.
    bool keepsHere() const {
        return depth_ == 0 || (depth_ == 1 && value_.is_object() && key_) ||
               (depth_ == 2 && inNested_);
    }
    // The value where the text now stands, whose insides (if any) are not kept; made only
    // where it is kept, so that what is not kept costs nothing however much of it there is.
    template <class Make>
    void place(Make&& make) {
        if (!keepsHere()) {
            return;
        }
        if (depth_ == 0) {
            value_ = make();
        } else if (depth_ == 1) {
            value_[*key_] = make();
        } else {
            value_[*key_][nestedKey_] = make();
        }
    }
    template <class Make>
    bool scalar(Make&& make) {
        place(std::forward<Make>(make));
        return true;
    }
    bool open(bool object) {
        place([object] { return object ? json::object() : json::array(); });
        if (depth_ == 1) {
            inNested_ = object && key_ && *key_ == nested_;
        }
        ++depth_;
        return depth_ <= maximumJSONNestingDepth;
    }
    bool close() {
        --depth_;
        if (depth_ == 1) {
            inNested_ = false;
        }
        return true;
    }

    std::span<const std::string_view> keys_;
    std::string_view nested_;
    json value_;
    std::size_t depth_ = 0;
    // The top-level member being read, when it is kept.
    std::optional<std::string> key_;
    bool inNested_ = false;
    std::string nestedKey_;
};

}  // namespace

std::optional<nlohmann::json> parseJSONKeeping(std::string_view text,
                                               std::span<const std::string_view> keys,
                                               std::string_view nested) noexcept {
    try {
        // As parseJSON: no NUL byte, which the lexer would take for the end of the text.
        if (std::memchr(text.data(), '\0', text.size()) != nullptr) {
            return std::nullopt;
        }
        KeptMembers kept(keys, nested);
        if (!json::sax_parse(text.begin(), text.end(), &kept, json::input_format_t::json,
                             /*strict=*/true, /*ignore_comments=*/false)) {
            return std::nullopt;
        }
        return std::move(kept.value());
    } catch (...) {
        // Only allocation can fail here.
        return std::nullopt;
    }
}

}  // namespace quorvane::platform
