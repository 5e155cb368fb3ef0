#include "QuorvaneAppTests/MemoryScan.hpp"

namespace quorvane::apptest {

// Reads freed and poisoned memory on purpose, so the address sanitizer is told to look
// away. The needles are unmasked a byte at a time while comparing, never into memory.
// Compiled optimised (see CMakeLists.txt): the scan reads hundreds of megabytes.
#if defined(__clang__) || defined(__GNUC__)
__attribute__((no_sanitize("address")))
#endif
void findMasked(const std::uint8_t* begin, const std::uint8_t* end,
                const MaskedNeedle (&needles)[2], const std::string& region,
                std::vector<MemoryFinding>& found) {
    const std::uint8_t firsts[2] = {static_cast<std::uint8_t>(needles[0].masked[0] ^ maskAt(0)),
                                    static_cast<std::uint8_t>(needles[1].masked[0] ^ maskAt(0))};
    const auto length = static_cast<std::size_t>(end - begin);
    for (std::size_t at = 0; at < length; ++at) {
        const std::uint8_t byte = begin[at];
        if (byte != firsts[0] && byte != firsts[1]) {
            continue;
        }
        for (std::size_t which = 0; which < 2; ++which) {
            const MaskedNeedle& needle = needles[which];
            if (byte != firsts[which] || length - at < needle.size) {
                continue;
            }
            std::size_t matched = 1;
            while (matched < needle.size &&
                   static_cast<std::uint8_t>(begin[at + matched] ^ maskAt(matched)) ==
                       needle.masked[matched]) {
                ++matched;
            }
            if (matched == needle.size) {
                found.push_back(
                    {reinterpret_cast<std::uintptr_t>(begin + at), region, needle.form});
            }
        }
    }
}

}  // namespace quorvane::apptest
