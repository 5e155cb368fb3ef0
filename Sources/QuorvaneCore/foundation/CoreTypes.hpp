#pragma once

#include <cstddef>
#include <iterator>
#include <string_view>

#include "QuorvanePlatform/Clock.hpp"
#include "QuorvanePlatform/UUID.hpp"

namespace quorvane {

// The identifier and time types every record of the core uses.
using UUID = platform::UUID;
using Date = platform::Date;

// Whether a text is an identifier in the one form the system's own return addresses
// carry: five groups of 8, 4, 4, 4 and 12 characters joined by "-", every character an
// ASCII digit or "a" to "f" (36 in all). Upper-case hexadecimal, braces and missing or
// extra groups do not count, so each identifier has exactly one spelling.
constexpr bool isCanonicalUUIDText(std::string_view text) noexcept {
    constexpr std::size_t groups[] = {8, 4, 4, 4, 12};
    std::size_t position = 0;
    for (std::size_t group = 0; group < 5; ++group) {
        if (group > 0) {
            if (position >= text.size() || text[position] != '-') {
                return false;
            }
            ++position;
        }
        for (std::size_t i = 0; i < groups[group]; ++i, ++position) {
            if (position >= text.size()) {
                return false;
            }
            const char c = text[position];
            if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
                return false;
            }
        }
    }
    return position == text.size();
}

// The first row whose `id` is `id`, or null: the record every look-up by identifier
// reaches, also when a damaged document holds two rows with one identifier.
template <typename Rows>
auto firstWithID(Rows& rows, const UUID& id) -> decltype(&*std::begin(rows)) {
    for (auto& row : rows) {
        if (row.id == id) {
            return &row;
        }
    }
    return nullptr;
}

}  // namespace quorvane
