#include "QuorvaneAppTests/MemoryScan.hpp"

#include <sys/mman.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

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

namespace memory_scan_detail {

constexpr std::size_t chunkSize = std::size_t{1} << 20;
// Longer than any needle, so a copy across two chunks is still seen whole.
constexpr std::size_t overlap = 4096;

// The scratch the chunks are copied into: a mapping of its own, left out of the scan and
// wiped after every chunk, so the copy of a match is never found again elsewhere.
struct Scratch {
    std::uint8_t* bytes = nullptr;
    std::size_t size = chunkSize + overlap;

    Scratch() {
        void* mapped =
            mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        bytes = mapped == MAP_FAILED ? nullptr : static_cast<std::uint8_t*>(mapped);
    }
    std::uintptr_t begin() const { return reinterpret_cast<std::uintptr_t>(bytes); }
    std::uintptr_t end() const { return begin() + size; }
};

Scratch& scratch() {
    static Scratch shared;
    return shared;
}

void scanSpan(std::uintptr_t begin, std::uintptr_t end, const MaskedNeedle (&needles)[2],
              const std::string& region, std::vector<MemoryFinding>& found) {
    Scratch& copy = scratch();
    for (std::uintptr_t at = begin; at < end; at += chunkSize) {
        const std::size_t wanted = std::min<std::uintptr_t>(end - at, chunkSize + overlap);
        iovec local{copy.bytes, wanted};
        iovec remote{reinterpret_cast<void*>(at), wanted};
        const ssize_t read = process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
        if (read <= 0) {
            // Unmapped since the region list was read: nothing is left there to hold a copy.
            return;
        }
        std::vector<MemoryFinding> here;
        findMasked(copy.bytes, copy.bytes + read, needles, region, here);
        explicit_bzero(copy.bytes, static_cast<std::size_t>(read));
        for (MemoryFinding& finding : here) {
            const std::uintptr_t offset = finding.address - copy.begin();
            // A match starting in the overlap belongs to the next chunk.
            if (offset < chunkSize) {
                finding.address = at + offset;
                found.push_back(std::move(finding));
            }
        }
        if (static_cast<std::size_t>(read) < wanted) {
            return;
        }
    }
}

}  // namespace memory_scan_detail

void scanRegion(const MemoryRegion& region, const MaskedNeedle (&needles)[2],
                std::vector<MemoryFinding>& found) {
    using namespace memory_scan_detail;
    const Scratch& copy = scratch();
    if (copy.bytes == nullptr) {
        findMasked(reinterpret_cast<const std::uint8_t*>(region.begin),
                   reinterpret_cast<const std::uint8_t*>(region.end), needles, region.name, found);
        return;
    }
    // The scratch may lie inside a region the kernel merged it into.
    if (region.begin < copy.begin()) {
        scanSpan(region.begin, std::min(region.end, copy.begin()), needles, region.name, found);
    }
    if (region.end > copy.end()) {
        scanSpan(std::max(region.begin, copy.end()), region.end, needles, region.name, found);
    }
}

}  // namespace quorvane::apptest
