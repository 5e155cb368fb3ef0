/*
 * Turns a catalog reply into bounded offers and builds the claim address of an offer for one
 * referral code. Decoding is strict about the shape of the list but lenient about single entries,
 * which are dropped when a required text is unusable. The claim template is only length-checked
 * while decoding; its scheme, placeholder and final host are checked when an address is asked for.
 * A fixed sample offer is also provided.
 */
#include "QuorvanePresentation/account/PartnerOffer.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "QuorvanePlatform/JSON.hpp"
#include "QuorvanePlatform/Text.hpp"
#include "QuorvanePlatform/URLComponents.hpp"

namespace quorvane {

namespace partner_offer_detail {

// The member as a trimmed, non-empty text of at most `maximum` UTF-8 bytes.
std::optional<std::string> boundedText(const nlohmann::json& offer, const char* key,
                                       std::size_t maximum) {
    const auto found = offer.find(key);
    if (found == offer.end() || !found->is_string()) {
        return std::nullopt;
    }
    std::string text = platform::text::trimmed(found->get_ref<const std::string&>());
    // The limit applies after trimming, and a longer text is refused rather than cut. An id of 60
    // bytes with 10 spaces around it passes the limit of 64.
    if (text.empty() || text.size() > maximum) {
        return std::nullopt;
    }
    return text;
}

// Five texts are required, and lacking one drops the whole entry. A bad category falls back to the
// default, and a bad terms address only leaves the offer without terms.
std::optional<PartnerOffer> decodedOffer(const nlohmann::json& entry) {
    auto id = boundedText(entry, "id", PartnerOffer::maximumIdBytes);
    auto partner = boundedText(entry, "partner", PartnerOffer::maximumPartnerBytes);
    auto title = boundedText(entry, "title", PartnerOffer::maximumTitleBytes);
    auto description = boundedText(entry, "description", PartnerOffer::maximumDescriptionBytes);
    auto claim = boundedText(entry, "claimUrlTemplate", PartnerOffer::maximumAddressBytes);
    if (!id || !partner || !title || !description || !claim) {
        return std::nullopt;
    }
    // The values are matched to fields by position, so this order must follow the declaration
    // order in the struct.
    PartnerOffer offer{
        std::move(*id),
        std::move(*partner),
        std::move(*title),
        std::move(*description),
        boundedText(entry, "category", PartnerOffer::maximumCategoryBytes).value_or("partner"),
        std::move(*claim),
        std::nullopt};
    if (auto terms = boundedText(entry, "termsUrl", PartnerOffer::maximumAddressBytes)) {
        const auto parts = platform::URLComponents::parse(*terms);
        if (parts && parts->scheme == "https") {
            offer.termsURL = std::move(*terms);
        }
    }
    return offer;
}

// Lower case is refused, not converted: "AB12" passes, while "ab12" and the three-character "AB1"
// do not.
bool isReferralCode(std::string_view code) {
    if (code.size() < 4 || code.size() > 16) {
        return false;
    }
    for (const char c : code) {
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) {
            return false;
        }
    }
    return true;
}

// Every byte but an ASCII letter or digit as %XX.
std::string percentEncodedAlphanumerics(std::string_view text) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string encoded;
    for (const char c : text) {
        // Plain `char` may be signed; a negative value would give a negative index into the digits
        // below.
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
            (byte >= '0' && byte <= '9')) {
            encoded += c;
        } else {
            encoded += '%';
            // The high four bits come first: a hyphen, byte 0x2D, becomes "%2D".
            encoded += digits[byte >> 4];
            encoded += digits[byte & 0x0F];
        }
    }
    return encoded;
}

}  // namespace partner_offer_detail

std::vector<PartnerOffer> PartnerOffer::decode(platform::ByteView body) {
    const auto parsed = platform::parseJSON(
        std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
    if (!parsed || !parsed->is_object()) {
        return {};
    }
    const auto offers = parsed->find("offers");
    if (offers == parsed->end() || !offers->is_array()) {
        return {};
    }
    // This pass covers the whole list, including elements past the limit, so one stray number or
    // null at position 60 empties the result.
    for (const auto& entry : *offers) {
        if (!entry.is_object()) {
            return {};
        }
    }
    std::vector<PartnerOffer> decoded;
    // The limit counts elements looked at, not offers kept. With 50 entries of which the first 3
    // are unusable, at most 45 offers come out.
    const std::size_t examined = std::min(offers->size(), maximumOffers);
    for (std::size_t index = 0; index < examined; ++index) {
        if (auto offer = partner_offer_detail::decodedOffer((*offers)[index])) {
            decoded.push_back(std::move(*offer));
        }
    }
    return decoded;
}

std::optional<std::string> PartnerOffer::claimURL(std::string_view referralCode) const {
    static constexpr std::string_view placeholder = "{ref}";
    if (!claimURLTemplate.starts_with("https://") ||
        claimURLTemplate.find(placeholder) == std::string::npos ||
        !partner_offer_detail::isReferralCode(referralCode)) {
        return std::nullopt;
    }
    const std::string code = partner_offer_detail::percentEncodedAlphanumerics(referralCode);
    std::string address;
    std::string_view rest = claimURLTemplate;
    // The search resumes after each placeholder, so inserted text is not scanned again. With code
    // AB12, "a={ref}&b={ref}" first yields "a=AB12" and leaves "&b={ref}"; the second round gives
    // "a=AB12&b=AB12".
    for (auto at = rest.find(placeholder); at != std::string_view::npos;
         at = rest.find(placeholder)) {
        address.append(rest.substr(0, at));
        address.append(code);
        rest.remove_prefix(at + placeholder.size());
    }
    address.append(rest);
    // The finished address is parsed, not the template, because a placeholder may stand anywhere,
    // even inside the host.
    const auto parts = platform::URLComponents::parse(address);
    if (!parts || parts->scheme != "https" || !parts->host || parts->host->empty() || parts->user ||
        parts->password) {
        return std::nullopt;
    }
    return address;
}

// Built on the first call and shared by later ones, so the reference stays valid for callers that
// keep it while the program runs.
const PartnerOffer& PartnerOffer::sample() {
    static const PartnerOffer offer{
        "sample-partner",
        "Example Partner",
        "Two months free on any paid plan",
        "A sample offer that exists only in a development build, so the card layout, the "
        "Partner offer label and the claim control can be photographed while the live catalog "
        "is empty.",
        "sample",
        "https://partner.example.com/signup?utm_source=quorvane&ref={ref}",
        "https://partner.example.com/terms",
    };
    return offer;
}

}  // namespace quorvane
