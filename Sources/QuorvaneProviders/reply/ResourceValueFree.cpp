/*
 * Decides whether a parsed reply still holds something under a key that names a secret, and opens
 * the Cloudflare envelope. ReplyKeySet folds its members on insertion, while isForbidden puts a
 * reply's key through the same lower-casing and separator stripping. A change to one side must
 * reach the other, or look-ups stop matching. carriesForbiddenValue applies that test down the
 * tree and stops at the first hit.
 */
#include "QuorvaneProviders/reply/ResourceValueFree.hpp"

#include <algorithm>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvanePlatform/Text.hpp"
#include "QuorvaneProviders/reply/ReplyDocument.hpp"

namespace quorvane {

namespace {

bool isASCII(std::string_view text) noexcept {
    // The cast matters where char is signed: a byte such as 0xC3 would be negative there and pass
    // as ASCII.
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Full lower-casing, so that a key spelt with a look-alike such as the Kelvin sign
// (which lower-cases to "k") is still recognised; plain ASCII, by far the common case,
// skips the Unicode tables.
std::string lowercased(std::string_view key) {
    if (!isASCII(key)) {
        return platform::text::lowercased(key);
    }
    std::string lowered(key);
    for (char& c : lowered) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return lowered;
}

std::string withoutSeparators(std::string text) {
    std::erase_if(text, [](char c) { return c == '_' || c == '-' || c == '.' || c == ' '; });
    return text;
}

}  // namespace

// --- Key sets -----------------------------------------------------------------------

ReplyKeySet::ReplyKeySet(std::initializer_list<std::string_view> keys) {
    for (std::string_view key : keys) {
        insert(key);
    }
}

ReplyKeySet ReplyKeySet::adding(std::initializer_list<std::string_view> more) const {
    ReplyKeySet result = *this;
    for (std::string_view key : more) {
        result.insert(key);
    }
    return result;
}

void ReplyKeySet::insert(std::string_view key) {
    members_.emplace(key);
    // Both sets are filled together. Two spellings with one folded form stay two members but share
    // one folded entry.
    folded_.insert(ResourceValueFree::fold(key));
}

// --- Keys ---------------------------------------------------------------------------

const ReplyKeySet& ResourceValueFree::forbiddenKeys() {
    static const ReplyKeySet keys = {
        "value",       "decrypted",    "vsmvalue",      "text",          "secret", "plaintext",
        "password",    "token",        "content_value", "privatekey",    "apikey", "secretkey",
        "accesstoken", "refreshtoken", "clientsecret",  "signingsecret",
    };
    return keys;
}

std::string ResourceValueFree::fold(std::string_view key) {
    return withoutSeparators(lowercased(key));
}

bool ResourceValueFree::isForbidden(std::string_view key, const ReplyKeySet& keys) {
    std::string lowered = lowercased(key);
    if (keys.contains(lowered)) {
        return true;
    }
    // Catches spellings the first look-up misses: "contentValue" lowers to "contentvalue", which
    // is not the member "content_value" but equals its folded form.
    return keys.containsFolded(withoutSeparators(std::move(lowered)));
}

bool ResourceValueFree::carriesForbiddenValue(const nlohmann::json& value,
                                              const ReplyKeySet& forbiddenKeys, std::size_t depth) {
    // First, whatever the value: this is what bounds the recursion.
    if (depth > maximumNestingDepth) {
        return true;
    }
    if (value.is_object()) {
        for (auto entry = value.cbegin(); entry != value.cend(); ++entry) {
            // Null is the one harmless content; an empty text, false or an empty object under a
            // forbidden key still counts.
            if (isForbidden(entry.key(), forbiddenKeys) && !entry->is_null()) {
                return true;
            }
            if (carriesForbiddenValue(*entry, forbiddenKeys, depth + 1)) {
                return true;
            }
        }
        return false;
    }
    if (value.is_array()) {
        for (const auto& element : value) {
            if (carriesForbiddenValue(element, forbiddenKeys, depth + 1)) {
                return true;
            }
        }
    }
    return false;
}

// --- Cloudflare ---------------------------------------------------------------------

nlohmann::json ResourceValueFree::cloudflareEnvelope(platform::ByteView body) {
    auto document = reply::parseDocument(body);
    if (!document || !document->is_object()) {
        throw QuorvaneError::providerResultInvalid();
    }
    const auto success = document->find("success");
    // The type is tested before get<bool>, which throws the library's own exception on a value
    // that is not a boolean.
    if (success == document->end() || !success->is_boolean() || !success->get<bool>()) {
        throw QuorvaneError::providerResultInvalid();
    }
    return std::move(*document);
}

}  // namespace quorvane
