#pragma once

#include <string_view>

namespace quorvane {

// Whether a text a person typed or a service sent looks like a credential rather than a
// name: a known key or token shape, or a long varied run of token characters once white
// space is removed. Shared by every check that refuses such a text where a name belongs.
struct CredentialShapes {
    CredentialShapes() = delete;

    static bool looksLikeASecret(std::string_view text);
};

}  // namespace quorvane
