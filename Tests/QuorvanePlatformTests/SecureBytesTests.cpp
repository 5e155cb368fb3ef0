/*
 * Checks the life of a buffer for secrets: zero-filled or copied at construction, placed on pages
 * of its own, kept out of core dumps, handed on by move and emptied by clear. The page tests look
 * at addresses and at the kernel's mapping flags, so they see the real memory and not what the
 * holder reports. Wiping is tested apart, on ordinary memory.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

#include "QuorvanePlatform/Bytes.hpp"
#include "Support/MemoryMappings.hpp"
#include "Support/Sanitizers.hpp"

namespace quorvane::platform {
namespace secure_bytes_tests {

// Move-only, so a secret is not duplicated by an accidental copy; moves that cannot throw let a
// vector grow without failing halfway.
static_assert(!std::is_copy_constructible_v<SecureBytes>);
static_assert(!std::is_copy_assignable_v<SecureBytes>);
static_assert(std::is_nothrow_move_constructible_v<SecureBytes>);
static_assert(std::is_nothrow_move_assignable_v<SecureBytes>);

bool allZero(ByteView bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

std::uintptr_t pageOf(const void* address) {
    const auto size = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    // The mask needs a page size that is a power of two: with 4096, address 0x5123 gives page
    // 0x5000.
    return reinterpret_cast<std::uintptr_t>(address) & ~(size - 1);
}

TEST(SecureBytes, FreshBuffersAreZeroFilledAndCopiesAreExact) {
    for (std::size_t size :
         {std::size_t{1}, std::size_t{31}, std::size_t{4096}, std::size_t{5000}}) {
        SecureBytes fresh(size);
        EXPECT_EQ(fresh.size(), size);
        EXPECT_TRUE(allZero(fresh.view())) << size;
    }
    const Bytes source = toBytes("device key bytes");
    SecureBytes copy(source);
    EXPECT_EQ(toString(copy.view()), "device key bytes");

    SecureBytes empty(std::size_t{0});
    // Size zero differs from moved-from or cleared: `empty()` holds for all three, but here
    // `data()` is not null.
    EXPECT_TRUE(empty.empty());
    EXPECT_NE(empty.data(), nullptr) << "even an empty holder owns a real buffer";
}

// Every buffer gets pages of its own, which is why a lock never has to be counted: the
// release of one buffer cannot unlock a page another buffer still sits on.
TEST(SecureBytes, SmallBuffersNeverSharePages) {
    std::vector<SecureBytes> buffers;
    for (int i = 0; i < 16; ++i) {
        buffers.emplace_back(std::size_t{8});
    }
    for (std::size_t i = 0; i < buffers.size(); ++i) {
        for (std::size_t j = i + 1; j < buffers.size(); ++j) {
            EXPECT_NE(pageOf(buffers[i].data()), pageOf(buffers[j].data())) << i << " " << j;
        }
    }
}

TEST(SecureBytes, PagesAreExcludedFromCoreDumpsAndLockedWhenPinned) {
    SecureBytes key(std::size_t{32});
    const auto flags = testing::mappingFlags(key.data());
    if (!flags) {
        GTEST_SKIP() << "/proc/self/smaps is not readable here";
    }
    EXPECT_TRUE(testing::hasMappingFlag(*flags, "dd")) << *flags;
#if defined(QUORVANE_ADDRESS_SANITIZER)
    // The address sanitizer answers mlock with success and locks nothing.
#else
    if (key.pinned()) {
        // Locking can be refused, for instance by the memlock limit, so "lo" is expected just when
        // the buffer says it is pinned; "dd" above is required either way.
        EXPECT_TRUE(testing::hasMappingFlag(*flags, "lo")) << *flags;
    }
#endif
}

TEST(SecureBytes, MovesLeaveTheSourceEmpty) {
    SecureBytes first(toBytes("abc"));
    const std::uint8_t* buffer = first.data();
    SecureBytes second(std::move(first));
    EXPECT_EQ(first.data(), nullptr);
    EXPECT_EQ(first.size(), 0u);
    EXPECT_FALSE(first.pinned());
    // The same address shows that the move handed the buffer over and left no second copy of the
    // bytes.
    EXPECT_EQ(second.data(), buffer);
    EXPECT_EQ(toString(second.view()), "abc");

    SecureBytes third(toBytes("other"));
    // The target already owns a buffer here, so assignment has to replace "other" as well as empty
    // the source.
    third = std::move(second);
    EXPECT_EQ(second.data(), nullptr);
    EXPECT_EQ(toString(third.view()), "abc");

    third.clear();
    EXPECT_EQ(third.data(), nullptr);
    EXPECT_TRUE(third.empty());
}

TEST(Wipe, ZeroesExactlyTheGivenBytes) {
    Bytes scratch = toBytes("keep-wipe-keep");
    // Offset 5, length 4 covers "wipe", bytes 5 to 8; the dashes at 4 and 9 catch a range that is
    // off by one.
    wipe(std::span<std::uint8_t>(scratch).subspan(5, 4));
    EXPECT_EQ(scratch, (Bytes{'k', 'e', 'e', 'p', '-', 0, 0, 0, 0, '-', 'k', 'e', 'e', 'p'}));
    char text[] = "secret";
    wipe(text, 6);
    EXPECT_EQ(std::string(text, 6), std::string(6, '\0'));
    // A null pointer with length zero and an empty span must both be accepted as nothing to do.
    wipe(nullptr, 0);
    wipe(std::span<std::uint8_t>{});
}

}  // namespace secure_bytes_tests
}  // namespace quorvane::platform
