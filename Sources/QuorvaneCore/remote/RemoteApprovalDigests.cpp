/*
 * Builds the framed field lists that digests and signatures are computed over, and brings
 * identifiers and text lists into one agreed form first. Callers canonicalise and sort their
 * values, then pass them to sealed, which adds the tag and count that countPrefixIsWellFormed
 * later checks. The only state is the decision prefix, built once on first use.
 */
#include "QuorvaneCore/remote/RemoteApprovalDigests.hpp"

#include <algorithm>
#include <utility>

#include "QuorvaneCore/foundation/CanonicalDigest.hpp"
#include "QuorvanePlatform/Crypto.hpp"
#include "QuorvanePlatform/Text.hpp"
#include "QuorvanePlatform/UUID.hpp"

namespace quorvane {

RemoteFieldList RemoteApprovalDigests::sealed(std::string_view tag, const RemoteFieldList& fields) {
    RemoteFieldList list;
    list.reserve(fields.size() + 2);
    list.emplace_back(tag);
    list.push_back(std::to_string(fields.size()));
    list.insert(list.end(), fields.begin(), fields.end());
    return list;
}

std::string RemoteApprovalDigests::canonicalIdentifier(std::string_view text) {
    if (auto uuid = platform::UUID::parse(text)) {
        return uuid->lowercased();
    }
    return std::string(text);
}

RemoteFieldList RemoteApprovalDigests::sortedTexts(RemoteFieldList texts) {
    // UTF-8 byte order is scalar-value order, so NFC keys compare as plain bytes.
    std::vector<std::pair<std::string, std::string>> keyed;
    keyed.reserve(texts.size());
    for (auto& text : texts) {
        // std::move is only a cast here, so nfc still reads the whole text before the pair takes
        // it over.
        keyed.emplace_back(platform::text::nfc(text), std::move(text));
    }
    // Texts with equal NFC keys keep their input order.
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    RemoteFieldList out;
    out.reserve(keyed.size());
    for (auto& entry : keyed) {
        out.push_back(std::move(entry.second));
    }
    return out;
}

RemoteFieldList RemoteApprovalDigests::canonicalIdentifiers(const RemoteFieldList& texts) {
    RemoteFieldList canonical;
    canonical.reserve(texts.size());
    for (const auto& text : texts) {
        // Lower-casing has to come before the sort, because letter case changes byte order.
        canonical.push_back(canonicalIdentifier(text));
    }
    return sortedTexts(std::move(canonical));
}

bool RemoteApprovalDigests::countPrefixIsWellFormed(const RemoteFieldList& list) {
    // The size test also keeps the subtraction from wrapping. Five elements need the text "3";
    // "03" fails.
    return list.size() >= 2 && list[1] == std::to_string(list.size() - 2);
}

const platform::Bytes& RemoteApprovalDigests::decisionPreimagePrefix() {
    static const platform::Bytes prefix =
        CanonicalDigest::encode({std::string(decisionDomainTag)});
    return prefix;
}

bool RemoteApprovalDigests::hasDecisionDomainPrefix(platform::ByteView bytes) {
    const auto& prefix = decisionPreimagePrefix();
    // std::equal does not check the length of its second range, so shorter input is refused first.
    return bytes.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

std::string RemoteBase64URL::encode(platform::ByteView bytes) {
    return platform::crypto::base64URLEncode(bytes);
}

std::optional<platform::Bytes> RemoteBase64URL::decode(std::string_view text) {
    return platform::crypto::base64URLDecodeLenient(text);
}

}  // namespace quorvane
