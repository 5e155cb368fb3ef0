#pragma once

#include <cstddef>
#include <initializer_list>
#include <set>
#include <string>
#include <string_view>

#include "QuorvanePlatform/Bytes.hpp"
#include "QuorvanePlatform/JSONLibrary.hpp"

namespace quorvane {

// A set of reply keys, held with the folded form of every member so that a key of a
// reply is matched with one look-up however many members the set has. Immutable.
class ReplyKeySet {
  public:
    ReplyKeySet(std::initializer_list<std::string_view> keys);

    // This set with `more` added.
    ReplyKeySet adding(std::initializer_list<std::string_view> more) const;

    // The members exactly as given.
    const std::set<std::string, std::less<>>& members() const noexcept { return members_; }
    std::size_t size() const noexcept { return members_.size(); }
    bool contains(std::string_view member) const { return members_.contains(member); }
    // Whether `foldedKey`, already folded, is the folded form of some member.
    bool containsFolded(std::string_view foldedKey) const { return folded_.contains(foldedKey); }

  private:
    void insert(std::string_view key);

    std::set<std::string, std::less<>> members_;
    std::set<std::string, std::less<>> folded_;
};

// The checks that keep secret values out of what provider replies yield: which reply
// keys may never carry a value, how a key is compared with them, whether a parsed reply
// still carries such a value, and the Cloudflare reply envelope. Stateless apart from
// the key set, built once; every function may be called from any thread.
struct ResourceValueFree {
    ResourceValueFree() = delete;

    // The deepest a value may sit in a reply: the top-level value has depth 0 and each
    // enclosing object or array adds one.
    static constexpr std::size_t maximumNestingDepth = 8;

    // "value", "decrypted", "vsmvalue", "text", "secret", "plaintext", "password",
    // "token", "content_value", "privatekey", "apikey", "secretkey", "accesstoken",
    // "refreshtoken", "clientsecret", "signingsecret".
    static const ReplyKeySet& forbiddenKeys();

    // The key lower-cased, without "_", "-", "." and spaces: client_secret,
    // Client-Secret and clientSecret all fold to clientsecret.
    static std::string fold(std::string_view key);

    // Whole-key equality only: true when the lower-cased key is a member, or when its
    // folded form is the folded form of a member. tokenPreview is not forbidden by a set
    // that holds "token".
    static bool isForbidden(std::string_view key, const ReplyKeySet& keys);

    // Whether a forbidden key holds anything but null at any depth from `depth` on
    // (callers start at 0). A value deeper than maximumNestingDepth counts as carrying,
    // so the walk never goes deeper than that, whatever the value.
    static bool carriesForbiddenValue(const nlohmann::json& value, const ReplyKeySet& forbiddenKeys,
                                      std::size_t depth);

    // The top-level object of a Cloudflare reply whose "success" is the boolean true.
    // Anything else (not JSON, not an object, "success" missing, false or the text
    // "true") is QuorvaneError::providerResultInvalid.
    static nlohmann::json cloudflareEnvelope(platform::ByteView body);
};

}  // namespace quorvane
