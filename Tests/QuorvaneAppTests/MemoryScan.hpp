#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Support/Sanitizers.hpp"

#if defined(QUORVANE_ADDRESS_SANITIZER)
#include <sanitizer/asan_interface.h>
#endif

// Looks through this process's own memory for copies of a secret: every region it may
// write to and no one else shares (heap, anonymous mappings, stacks, the writable data
// of its libraries), freed memory included. The secret the test looks for is kept
// masked, so the test's own copy of it is never a match: it is unmasked one byte at a
// time while comparing, and never lies whole anywhere in memory.
namespace quorvane::apptest {

// The mask of the byte at `index`: different at every position, so that no run of
// masked bytes is a shifted copy of the secret either.
constexpr std::uint8_t maskAt(std::size_t index) {
    return static_cast<std::uint8_t>(0xA7u ^ ((index * 0x3Bu + 0x51u) & 0xFFu));
}

// A text in its UTF-8 and UTF-16LE forms, each masked. Made at compile time from a
// literal, so that the program's image holds only the masked bytes.
template <std::size_t Length>
struct MaskedText {
    std::array<std::uint8_t, Length> utf8{};
    std::array<std::uint8_t, 2 * Length> utf16{};
    std::size_t utf16Size = 0;

    std::size_t size() const { return Length; }
    std::uint8_t utf8At(std::size_t index) const { return utf8[index] ^ maskAt(index); }
};

template <std::size_t N>
consteval MaskedText<N - 1> masked(const char8_t (&text)[N]) {
    MaskedText<N - 1> out;
    std::size_t units = 0;
    auto unit = [&](char32_t value) {
        out.utf16[units] = static_cast<std::uint8_t>(value & 0xFF) ^ maskAt(units);
        out.utf16[units + 1] = static_cast<std::uint8_t>(value >> 8) ^ maskAt(units + 1);
        units += 2;
    };
    for (std::size_t i = 0; i < N - 1;) {
        const auto lead = static_cast<std::uint8_t>(text[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t point = length == 1   ? lead
                         : length == 2 ? lead & 0x1Fu
                         : length == 3 ? lead & 0x0Fu
                                       : lead & 0x07u;
        for (std::size_t k = 1; k < length; ++k) {
            point = (point << 6) | (static_cast<std::uint8_t>(text[i + k]) & 0x3Fu);
        }
        if (point >= 0x10000) {
            unit(0xD800 + ((point - 0x10000) >> 10));
            unit(0xDC00 + ((point - 0x10000) & 0x3FF));
        } else {
            unit(point);
        }
        for (std::size_t k = 0; k < length; ++k) {
            out.utf8[i + k] = static_cast<std::uint8_t>(text[i + k]) ^ maskAt(i + k);
        }
        i += length;
    }
    out.utf16Size = units;
    return out;
}

struct MemoryRegion {
    std::uintptr_t begin = 0;
    std::uintptr_t end = 0;
    std::string name;
};

struct MemoryFinding {
    std::uintptr_t address = 0;
    std::string region;
    const char* form = "";
};

// The regions this process may write to and shares with no one ("rw-p"), less the
// address sanitizer's shadow, which mirrors memory in its own encoding and spans
// terabytes it never touched.
inline std::vector<MemoryRegion> privateWritableRegions() {
    std::uintptr_t shadowBegin = 0;
    std::uintptr_t shadowEnd = 0;
#if defined(QUORVANE_ADDRESS_SANITIZER)
    std::size_t scale = 0;
    std::size_t offset = 0;
    __asan_get_shadow_mapping(&scale, &offset);
    shadowBegin = offset;
    shadowEnd = offset + (std::uintptr_t{0x7FFFFFFFFFFF} >> scale) + 1;
#endif
    std::vector<MemoryRegion> regions;
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        std::istringstream fields(line);
        std::string range, permissions, offset, device, inode, name;
        fields >> range >> permissions >> offset >> device >> inode;
        std::getline(fields >> std::ws, name);
        if (permissions.size() < 4 || permissions[0] != 'r' || permissions[1] != 'w' ||
            permissions[3] != 'p' || name == "[vvar]" || name == "[vsyscall]") {
            continue;
        }
        const auto dash = range.find('-');
        MemoryRegion region;
        region.begin = std::stoull(range.substr(0, dash), nullptr, 16);
        region.end = std::stoull(range.substr(dash + 1), nullptr, 16);
        region.name = name.empty() ? "[anonymous]" : name;
        if (shadowEnd != 0 && region.begin >= shadowBegin && region.end <= shadowEnd) {
            continue;
        }
        regions.push_back(std::move(region));
    }
    return regions;
}

// A masked needle: its bytes and the form it is written in.
struct MaskedNeedle {
    const std::uint8_t* masked = nullptr;
    std::size_t size = 0;
    const char* form = "";
};

// Where the needles occur in [begin, end), in one pass (MemoryScan.cpp).
void findMasked(const std::uint8_t* begin, const std::uint8_t* end,
                const MaskedNeedle (&needles)[2], const std::string& region,
                std::vector<MemoryFinding>& found);

// Where the needles occur in `region`, read through a copy so that a region another
// thread unmaps meanwhile (a pool thread ending takes its stack) ends the region's scan
// rather than the process (MemoryScan.cpp).
void scanRegion(const MemoryRegion& region, const MaskedNeedle (&needles)[2],
                std::vector<MemoryFinding>& found);

// Every copy of `text` in UTF-8 or UTF-16LE in this process's private writable memory.
template <std::size_t Length>
std::vector<MemoryFinding> findInMemory(const MaskedText<Length>& text) {
    static_assert(Length > 0);
    const MaskedNeedle needles[2] = {{text.utf8.data(), text.size(), "UTF-8"},
                                     {text.utf16.data(), text.utf16Size, "UTF-16LE"}};
    std::vector<MemoryFinding> found;
    found.reserve(64);
    for (const MemoryRegion& region : privateWritableRegions()) {
        scanRegion(region, needles, found);
    }
    return found;
}

inline std::string describe(const std::vector<MemoryFinding>& found) {
    std::string out;
    for (const auto& finding : found) {
        char address[32];
        std::snprintf(address, sizeof address, "%#zx", static_cast<std::size_t>(finding.address));
        out += std::string(finding.form) + " at " + address + " in " + finding.region + "\n";
    }
    return out;
}

}  // namespace quorvane::apptest
