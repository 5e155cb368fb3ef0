/*
 * Turns a method into its wire token by table index, and a token back into a method by searching
 * the same table.
 */
#include "QuorvaneProviders/http/HTTPMethod.hpp"

#include <cstddef>

namespace quorvane {

namespace {

// Indexed by the enum's value, so the order must match HTTPMethod: delete_ is 3 and gives
// "DELETE".
const std::array<std::string, 5> kTokens = {"GET", "PUT", "POST", "DELETE", "PATCH"};

}  // namespace

const std::string& rawValue(HTTPMethod method) noexcept {
    return kTokens[static_cast<std::size_t>(method)];
}

std::optional<HTTPMethod> httpMethodFromRawValue(std::string_view text) noexcept {
    for (HTTPMethod method : allHTTPMethods) {
        if (rawValue(method) == text) {
            return method;
        }
    }
    return std::nullopt;
}

}  // namespace quorvane
