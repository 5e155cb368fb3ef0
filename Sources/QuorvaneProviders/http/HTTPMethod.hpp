#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace quorvane {

// The request methods a provider route can use.
enum class HTTPMethod {
    get,
    put,
    post,
    // "DELETE"; the keyword cannot be a case name.
    delete_,
    patch,
};

inline constexpr std::array<HTTPMethod, 5> allHTTPMethods = {
    HTTPMethod::get, HTTPMethod::put, HTTPMethod::post, HTTPMethod::delete_, HTTPMethod::patch,
};

// The method token put on the wire: "GET", "PUT", "POST", "DELETE", "PATCH".
const std::string& rawValue(HTTPMethod method) noexcept;
// Exactly one of the five tokens, case-sensitive; absent for any other text.
std::optional<HTTPMethod> httpMethodFromRawValue(std::string_view text) noexcept;

}  // namespace quorvane
