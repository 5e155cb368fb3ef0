#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvanePlatform/Bytes.hpp"

namespace quorvane {

// One offer of the makers' partners, as the account service's public catalog lists it.
// Identified by `id`; equal when every field is.
struct PartnerOffer {
    std::string id;
    std::string partner;
    std::string title;
    std::string description;
    // "partner" when the catalog names none.
    std::string category;
    // An address with the placeholder "{ref}" where the owner's referral code goes.
    std::string claimURLTemplate;
    // The partner's terms: present only for an https address.
    std::optional<std::string> termsURL;

    // The most offers a catalog yields, and the most UTF-8 bytes of each text once trimmed.
    static constexpr std::size_t maximumOffers = 48;
    static constexpr std::size_t maximumIdBytes = 64;
    static constexpr std::size_t maximumPartnerBytes = 80;
    static constexpr std::size_t maximumTitleBytes = 160;
    static constexpr std::size_t maximumDescriptionBytes = 600;
    static constexpr std::size_t maximumAddressBytes = 1024;
    static constexpr std::size_t maximumCategoryBytes = 64;

    // The offers of a catalog reply body: {"offers": [...]} read in order, the first 48
    // elements examined and the unusable ones skipped. Never fails: a body that is not such
    // an object, or whose "offers" holds anything but objects, gives no offers at all.
    static std::vector<PartnerOffer> decode(platform::ByteView body);

    // The claim address for the owner's referral code (four to sixteen upper-case letters
    // or digits), every "{ref}" replaced; absent unless the template is an https address
    // with the placeholder and the result an https address with a host and no user or
    // password.
    std::optional<std::string> claimURL(std::string_view referralCode) const;

    // The offer a development build shows in place of the live catalog.
    static const PartnerOffer& sample();

    friend bool operator==(const PartnerOffer&, const PartnerOffer&) = default;
};

}  // namespace quorvane
