#include "QuorvaneProviders/http/URL.hpp"

#include <string_view>
#include <utility>

#include "QuorvanePlatform/URLComponents.hpp"

namespace quorvane {

std::optional<URL> URL::parse(std::string_view text) {
    // The platform's strict split of the generic syntax; a provider URL keeps its text as
    // written beside the parts.
    auto parts = platform::URLComponents::parse(text);
    if (!parts) {
        return std::nullopt;
    }
    URL url;
    url.text_ = std::string(text);
    url.scheme_ = std::move(parts->scheme);
    url.host_ = std::move(parts->host);
    url.port_ = std::move(parts->port);
    url.user_ = std::move(parts->user);
    url.password_ = std::move(parts->password);
    url.path_ = std::move(parts->percentEncodedPath);
    url.query_ = std::move(parts->percentEncodedQuery);
    url.fragment_ = std::move(parts->fragment);
    return url;
}

}  // namespace quorvane
