#include "QuorvaneAppTests/MemoryScan.hpp"

#include <sys/mman.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace quorvane::apptest {

namespace memory_scan_detail {

// Pages are copied out in windows of this size; each window carries the needle's length
// less one byte of the next, so a copy that straddles two windows is still found once.
constexpr std::size_t window = std::size_t{1} << 20;
constexpr std::size_t overlap = 256;

// Where the needles occur in the copied bytes [begin, begin + length), reported at the
// addresses they were copied from; only matches that start before `limit` count, the
// rest belong to the next window. The bytes are the scan's own copy, so the address
// sanitizer's check on every read would only slow the hundreds of megabytes it reads.
#if defined(__clang__) || defined(__GNUC__)
__attribute__((no_sanitize("address", "undefined")))
#endif
void findIn(const std::uint8_t* begin, std::size_t length, std::size_t limit,
            std::uintptr_t origin, const MaskedNeedle (&needles)[2], const std::string& region,
            std::vector<MemoryFinding>& found) {
    const std::uint8_t firsts[2] = {static_cast<std::uint8_t>(needles[0].masked[0] ^ maskAt(0)),
                                    static_cast<std::uint8_t>(needles[1].masked[0] ^ maskAt(0))};
    for (std::size_t at = 0; at < limit; ++at) {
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
                found.push_back({origin + at, region, needle.form});
            }
        }
    }
}

// Copies up to `length` bytes from this process's address `from`; the bytes copied
// before the first page that is gone, possibly none.
std::size_t copyOut(std::uintptr_t from, std::uint8_t* into, std::size_t length) {
    iovec local{into, length};
    iovec remote{reinterpret_cast<void*>(from), length};
    const ssize_t copied = process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
    return copied < 0 ? 0 : static_cast<std::size_t>(copied);
}

}  // namespace memory_scan_detail

void findMasked(const std::vector<MemoryRegion>& regions, const MaskedNeedle (&needles)[2],
                std::vector<MemoryFinding>& found) {
    using namespace memory_scan_detail;
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t longest = std::max(needles[0].size, needles[1].size);
    const std::size_t carry = std::min(overlap, longest);
    // The copies land in a mapping of the scan's own, which it never looks through, and
    // which is cleared before it is given back, so the scan leaves no copy behind.
    const std::size_t capacity = window + carry;
    void* mapped = mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                        -1, 0);
    if (mapped == MAP_FAILED) {
        return;
    }
    auto* scratch = static_cast<std::uint8_t*>(mapped);
    const auto scratchBegin = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t scratchEnd = scratchBegin + capacity;
    for (const MemoryRegion& region : regions) {
        std::uintptr_t at = region.begin;
        while (at < region.end) {
            if (at >= scratchBegin && at < scratchEnd) {
                at = scratchEnd;
                continue;
            }
            std::uintptr_t stop = region.end;
            if (at < scratchBegin && stop > scratchBegin) {
                stop = scratchBegin;
            }
            const std::size_t ahead = static_cast<std::size_t>(stop - at);
            const std::size_t wanted = std::min(ahead, window + carry);
            const std::size_t copied = copyOut(at, scratch, wanted);
            if (copied == 0) {
                // The page is gone (or never readable): pass over it.
                at = (at / page + 1) * page;
                continue;
            }
            // Matches starting in the carried tail are the next window's, unless the
            // region ends here.
            const bool last = copied == ahead;
            const std::size_t limit = last || copied <= carry ? copied : copied - carry;
            findIn(scratch, copied, limit, at, needles, region.name, found);
            at += limit;
        }
    }
    std::memset(scratch, 0, capacity);
    munmap(mapped, capacity);
}

}  // namespace quorvane::apptest
