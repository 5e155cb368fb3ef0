#pragma once

#include <cstddef>
#include <string_view>

namespace quorvane {

// What is specific to Vercel's environment variable writes. Here: the size of the one
// body a create or update sends, which the body builder is made with and the
// exact-match check admits, so that both use one number.
struct VercelMutations {
    VercelMutations() = delete;

    // The body with every text empty and no value.
    static constexpr std::string_view environmentBodyTemplate =
        R"({"key":"","type":"","target":[""],"gitBranch":"","comment":"","value":})";
    // The room all non-secret field texts of one body share.
    static constexpr std::size_t fieldRoomBytes = 376;
    // How many characters JSON takes at most for one byte of a string ("\u00XX").
    static constexpr std::size_t widestEscapeBytes = 6;

    // The template, the largest value a Vercel variable takes written as a JSON string in
    // which every byte takes six characters (with its two quotes), and the field room:
    // 369,089 bytes for the 61,440-byte value limit of the delivery store. Computed once.
    static std::size_t environmentBodyCapacity();
};

}  // namespace quorvane
