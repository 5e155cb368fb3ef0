#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

namespace quorvane::platform {

// A compiled regular expression in ICU syntax (the common PCRE syntax, with Unicode
// classes: "\s" is any white space) matched against UTF-8 texts; ill-formed UTF-8
// reads as U+FFFD. Immutable and cheap to copy; usable from any thread. Never throws
// but std::bad_alloc.
class Regex {
  public:
    // Absent when the pattern does not compile.
    static std::optional<Regex> compile(std::string_view pattern, bool caseInsensitive = false);

    // Whether one match covers the whole text, first character to last (so a final
    // line break is never left over, as "$" alone would allow).
    bool matchesWhole(std::string_view text) const;
    // The first match anywhere in the text, as byte offsets [first, second).
    std::optional<std::pair<std::size_t, std::size_t>> firstMatch(std::string_view text) const;

  private:
    struct Compiled;
    explicit Regex(std::shared_ptr<const Compiled> compiled) : compiled_(std::move(compiled)) {}
    std::shared_ptr<const Compiled> compiled_;
};

}  // namespace quorvane::platform
