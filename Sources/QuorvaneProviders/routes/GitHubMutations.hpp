#pragma once

#include <cstddef>
#include <string_view>

namespace quorvane {

// What is specific to GitHub's Actions secret writes. Here: the size of the one body a
// secret write sends, which the body builder is made with and the exact-match check
// admits, so that both use one number.
struct GitHubMutations {
    GitHubMutations() = delete;

    // GitHub's limit for one Actions secret, inclusive.
    static constexpr std::size_t largestDeliverableValueBytes = 48 * 1024;
    // {"encrypted_value":"","key_id":""}
    static constexpr std::string_view putBodyTemplate = R"({"encrypted_value":"","key_id":""})";
    // The room a repository key identifier is given in the body.
    static constexpr std::size_t keyIdentifierRoomBytes = 64;

    // The Base64 length of the sealed box of the largest deliverable value, plus the
    // fixed text and the key identifier's room: 65,698 bytes with libsodium's 48-byte
    // seal overhead, which is asked of the sealed box. Computed once.
    static std::size_t putBodyCapacity();
};

}  // namespace quorvane
