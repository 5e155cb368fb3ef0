#pragma once

#include <cstddef>

namespace quorvane::recordjson {

// Seeds a hash from several values: the one mix behind every record's std::hash, so that
// two records hash alike only by chance, however their fields are laid out. The hashes
// live in memory only; nothing stores or sends them.
inline void hashCombine(std::size_t& seed, std::size_t value) noexcept {
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

}  // namespace quorvane::recordjson
