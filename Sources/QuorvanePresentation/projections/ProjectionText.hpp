#pragma once

#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>

#include "QuorvaneCore/vocabulary/ResourceKinds.hpp"
#include "QuorvanePlatform/Text.hpp"

namespace quorvane {

// "1 item", "3 items", as every module writes a count.
using platform::text::counted;

// The parts end to end, copied into a string made once at its final size: the sidebar's
// tree writes several such texts for each of ten thousand lines, and appending part by part
// costs a call and a check of the capacity for each.
inline std::string concatenated(std::initializer_list<std::string_view> parts) {
    std::size_t size = 0;
    for (const std::string_view part : parts) {
        size += part.size();
    }
    std::string text(size, '\0');
    char* at = text.data();
    for (const std::string_view part : parts) {
        if (!part.empty()) {
            std::memcpy(at, part.data(), part.size());
            at += part.size();
        }
    }
    return text;
}

// The heading over a list of resources of `kind`: "DNS records", "Worker scripts",
// "Projects" (deployment and environment projects alike); the kind's label otherwise.
std::string pluralKindHeading(ResourceKind kind);

}  // namespace quorvane
