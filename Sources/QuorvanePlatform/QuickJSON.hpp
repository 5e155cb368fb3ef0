#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace quorvane::platform {

class QuickJSONReader;

// One value of a JSON text a QuickJSONReader read, valid until that reader reads its next
// text. Its kinds and numbers are nlohmann's reading of the same text: a whole number
// without a sign is unsigned, one with a sign signed, and an object's repeated key has its
// last value. No value allocates anything: a document's many small rows are decoded from
// these as they are read, with none of the node and string allocations (and frees) of an
// nlohmann tree for each.
class QuickJSONValue {
  public:
    enum class Kind : std::uint8_t {
        null,
        boolean,
        signedInteger,
        unsignedInteger,
        floating,
        string,
        array,
        object
    };

    Kind kind() const noexcept { return node().kind; }
    bool is_null() const noexcept { return kind() == Kind::null; }
    bool is_boolean() const noexcept { return kind() == Kind::boolean; }
    bool is_string() const noexcept { return kind() == Kind::string; }
    bool is_array() const noexcept { return kind() == Kind::array; }
    bool is_object() const noexcept { return kind() == Kind::object; }

    // The value of a boolean, and the text of a string; anything else reads as false or empty.
    bool boolean() const noexcept { return node().flag; }
    std::string_view text() const noexcept { return node().text; }

    // The number of elements of an array or members of an object.
    std::size_t size() const noexcept { return node().count; }

    // Calls `visit(element)` for each element of an array, or `visit(key, value)` for each
    // member of an object, in text order (repeated keys each time).
    template <typename Visit>
    void forEachElement(Visit&& visit) const {
        for (std::uint32_t at = index_ + 1; at < node().end; at = (*nodes_)[at].end) {
            visit(QuickJSONValue(nodes_, at));
        }
    }
    template <typename Visit>
    void forEachMember(Visit&& visit) const {
        for (std::uint32_t at = index_ + 1; at < node().end; at = (*nodes_)[at].end) {
            visit((*nodes_)[at].key, QuickJSONValue(nodes_, at));
        }
    }

    // An object's member of that key, its last one when the key is repeated.
    std::optional<QuickJSONValue> member(std::string_view key) const noexcept {
        std::optional<QuickJSONValue> found;
        for (std::uint32_t at = index_ + 1; at < node().end; at = (*nodes_)[at].end) {
            if ((*nodes_)[at].key == key) {
                found = QuickJSONValue(nodes_, at);
            }
        }
        return found;
    }

    // The value nlohmann's parser makes of the same text, for a reader that needs one.
    nlohmann::json json() const;

    // The reader's record of one value; only the reader makes them.
    struct Node {
        Kind kind = Kind::null;
        bool flag = false;
        std::uint32_t count = 0;
        // The index just past this value and everything inside it.
        std::uint32_t end = 0;
        std::string_view key;
        std::string_view text;
        union {
            std::int64_t signedInteger;
            std::uint64_t unsignedInteger;
            double floating;
        } number{};
    };

  private:
    friend class QuickJSONReader;

    QuickJSONValue(const std::vector<Node>* nodes, std::uint32_t index)
        : nodes_(nodes), index_(index) {}
    const Node& node() const noexcept { return (*nodes_)[index_]; }

    const std::vector<Node>* nodes_;
    std::uint32_t index_;
};

// Reads JSON texts one after another with simdjson, keeping its buffers from one text to the
// next: a thread that decodes a document's rows holds one reader for all of them.
class QuickJSONReader {
  public:
    QuickJSONReader();
    ~QuickJSONReader();
    QuickJSONReader(const QuickJSONReader&) = delete;
    QuickJSONReader& operator=(const QuickJSONReader&) = delete;

    // Every level of a value kept.
    static constexpr std::size_t allLevels = std::size_t(-1);

    // The text read as parseJSONQuickly reads it; absent when simdjson refuses it or might
    // read it otherwise than parseJSON does, which parseJSONQuickly then settles. Where
    // `followedByRoom`, jsonReadingRoom readable bytes follow the text and it is read in
    // place. With `keptDepth`, the elements and members of values only that many levels
    // below the top are kept: an array or object deeper in is read as its kind alone,
    // holding nothing (so its json() is an empty one), and a reader that needs no more
    // than those levels never pays for the rest of a large text; `deeper` names a member of
    // a top-level object that keeps one level more. Throws std::bad_alloc when memory runs
    // out.
    std::optional<QuickJSONValue> read(std::string_view text, bool followedByRoom,
                                       std::size_t keptDepth = allLevels,
                                       std::optional<std::string_view> deeper = std::nullopt);

  private:
    struct Parser;
    std::unique_ptr<Parser> parser_;
    std::vector<QuickJSONValue::Node> nodes_;
};

}  // namespace quorvane::platform
