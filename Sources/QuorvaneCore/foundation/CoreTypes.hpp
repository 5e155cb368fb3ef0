#pragma once

#include <iterator>

#include "QuorvanePlatform/Clock.hpp"
#include "QuorvanePlatform/UUID.hpp"

namespace quorvane {

// The identifier and time types every record of the core uses.
using UUID = platform::UUID;
using Date = platform::Date;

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
