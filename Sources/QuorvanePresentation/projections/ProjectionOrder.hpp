#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvanePlatform/UUID.hpp"

namespace quorvane {

// Names the owner typed are listed by the platform's case-insensitive collator; two that
// compare equal fall back on their identifiers (byte order, which is the order of the
// upper-case text), so a list never depends on the order records were stored in.
bool nameOrderBefore(std::string_view a, const platform::UUID& aID, std::string_view b,
                     const platform::UUID& bID);

// The positions of `count` records in that same order, record i named `nameOf(i)` with
// identifier `idOf(i)`; equal records keep their positions. Each name is collated once,
// so a list of thousands costs one key per name and byte comparisons.
std::vector<std::size_t> nameOrder(std::size_t count,
                                   const std::function<std::string_view(std::size_t)>& nameOf,
                                   const std::function<platform::UUID(std::size_t)>& idOf);

namespace projection_order_detail {

// The collation keys of `names`, each as the platform's display sort key makes it, made on
// up to `threads` threads when there are enough of them to be worth it.
std::vector<std::string> collationKeys(std::span<const std::string_view> names,
                                       std::size_t threads);

// Lets every kept key go, as a process that has just started holds none: what a benchmark
// of a first load starts from.
void forgetKeys();

}  // namespace projection_order_detail

// Whether `piece` occurs in `text` with letter case ignored.
bool containsIgnoringCase(std::string_view text, std::string_view piece);

}  // namespace quorvane
