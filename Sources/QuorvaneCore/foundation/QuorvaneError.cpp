#include "QuorvaneCore/foundation/QuorvaneError.hpp"

#include <cstring>

#include <string>
#include <string_view>

namespace quorvane {

namespace {

const char* fixedDescription(QuorvaneError::Kind kind) {
    using Kind = QuorvaneError::Kind;
    switch (kind) {
        case Kind::approvalDenied:
            return "The action was not approved.";
        case Kind::authenticationFailed:
            return "Provider authentication failed.";
        case Kind::permissionMissing:
            return "The provider token does not have the required permission.";
        case Kind::destinationNotFound:
            return "The bound provider destination was not found.";
        case Kind::rateLimited:
            return "The provider rate limited this request.";
        case Kind::upstreamUnavailable:
            return "The provider is temporarily unavailable.";
        case Kind::providerResultInvalid:
            return "The provider returned an unexpected result.";
        case Kind::resultUnknown:
            return "The provider result is unknown. Do not retry automatically.";
        default:
            return "";
    }
}

}  // namespace

QuorvaneError::QuorvaneError(Kind kind) : kind_(kind), message_(fixedDescription(kind)) {}

std::optional<std::string> QuorvaneError::credentialKindCode() const {
    if (kind_ != Kind::credentialKindRefused) {
        return std::nullopt;
    }
    return code_;
}

DecodingError::DecodingError(std::string detail, std::string path)
    : std::runtime_error([&] {
          if (path.empty()) {
              return detail;
          }
          std::string text = detail;
          if (!text.empty() && text.back() == '.') {
              text.pop_back();
          }
          return text + " (at " + path + ").";
      }()),
      detail_(std::move(detail)),
      path_(std::move(path)) {}

DecodingError DecodingError::inside(std::string_view segment) const {
    std::string path(segment);
    if (!path_.empty()) {
        if (path_.front() != '[') {
            path += '.';
        }
        path += path_;
    }
    return DecodingError(detail_, std::move(path));
}

QuorvaneError QuorvaneError::unusableDirectory(const std::filesystem::path& directory, int code) {
    return storage("Quorvane could not make or open its data directory " + directory.string() +
                   " (" + std::strerror(code) + ").");
}

}  // namespace quorvane
