#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "QuorvanePlatform/BundleSettings.hpp"
#include "QuorvanePlatform/Keychain.hpp"

namespace quorvane {

// The attributes of one keychain query, as the platform keychain names them. Every
// store starts from one of the builders of KeychainAccessGroup and hands the result
// to the keychain through itemKey(); `dictionary()` shows exactly which attributes
// the query carries, so what a store asks for can be checked entry by entry.
struct KeychainAttributes {
    std::string service;
    std::string account;
    std::optional<std::string> accessGroup;  // absent: the implicit group
    bool returnData = false;                 // kSecReturnData
    bool matchLimitOne = false;              // kSecMatchLimit = kSecMatchLimitOne
    // kSecAttrAccessible; only session items name it. They are readable whenever
    // the session is unlocked and never leave this device.
    std::optional<std::string> accessible;

    // kSecClass and kSecUseDataProtectionKeychain are part of every query.
    std::map<std::string, std::string> dictionary() const;
    std::size_t count() const { return dictionary().size(); }

    // The item the query names.
    platform::KeychainItemKey itemKey() const;
    // The class an item added with these attributes alone gets: no prompt on read.
    // Items that need the owner's presence name their own access control instead.
    platform::KeychainAccess access() const { return platform::KeychainAccess::afterFirstUnlock; }

    friend bool operator==(const KeychainAttributes&, const KeychainAttributes&) = default;
};

// A process-wide one-shot writer of the implicit-group notice. Only the first
// message of the process is written; the lock is held just to test and set
// `emitted`, never while writing.
class FallbackNote {
  public:
    // Receives the whole line (message and line feed).
    using Sink = std::function<void(std::string_view line)>;

    // Writes to the process's standard error.
    FallbackNote();
    explicit FallbackNote(Sink sink);
    FallbackNote(const FallbackNote&) = delete;
    FallbackNote& operator=(const FallbackNote&) = delete;

    void emit(std::string_view message);
    bool emitted() const;

  private:
    mutable std::mutex lock_;
    bool emitted_ = false;
    Sink sink_;
};

// Which keychain access group this process writes to, decided once at launch from
// the group the bundle declares and how the executable is signed, and the query
// attributes every keychain store builds on. A build that is signed or entitled
// must name its group: silently using the implicit first group would widen where
// credentials are stored.
struct KeychainAccessGroup {
    KeychainAccessGroup() = delete;

    static constexpr std::string_view infoDictionaryKey = "QuorvaneKeychainAccessGroup";
    static constexpr std::string_view developerOverrideCompilationCondition =
        "QUORVANE_ALLOW_IMPLICIT_KEYCHAIN_GROUP";
    // True only in a build compiled with QUORVANE_ALLOW_IMPLICIT_KEYCHAIN_GROUP.
    static const bool developerOverrideIsCompiledIn;

    static constexpr std::string_view refusalMessage =
        "Quorvane was built without its Keychain access group. This build is signed or "
        "entitled, so it must name the group it writes to explicitly; falling back to the "
        "implicit first group would silently widen where credentials are stored. Rebuild with "
        "Scripts/build-app.sh.";
    // Names the key but never the declared value.
    static constexpr std::string_view malformedRefusalMessage =
        "Quorvane's Keychain access group is malformed. The bundle declares "
        "QuorvaneKeychainAccessGroup but the value is not a concrete access group. Rebuild "
        "with Scripts/build-app.sh.";
    static constexpr std::string_view implicitFallbackNote =
        "Quorvane is running unsigned, so its Keychain items fall back to the implicit access "
        "group.";
    static constexpr std::string_view developerOverrideNote =
        "Quorvane was compiled with -DQUORVANE_ALLOW_IMPLICIT_KEYCHAIN_GROUP: Keychain items "
        "use the implicit access group on a build that should name one. This binary must never "
        "be signed or shipped.";
    static constexpr std::string_view brokerOnlySuffix = ".broker";

    // What the bundle declares.
    struct Declaration {
        enum class Case { pinned, malformed, absent };
        Case kind = Case::absent;
        // pinned: the declared group; malformed: the declared text, or the name of
        // the declared value's type when it is not text.
        std::string value;

        static Declaration pinned(std::string group) { return {Case::pinned, std::move(group)}; }
        static Declaration malformed(std::string text) {
            return {Case::malformed, std::move(text)};
        }
        static Declaration absent() { return {}; }
        friend bool operator==(const Declaration&, const Declaration&) = default;
    };

    // How the running executable is signed.
    struct SigningPosture {
        bool carriesKeychainAccessGroupsEntitlement = false;
        bool isDistributionSigned = false;

        bool mustNameItsGroup() const {
            return carriesKeychainAccessGroupsEntitlement || isDistributionSigned;
        }
        // Both flags false ("unsigned" is a C++ keyword).
        static constexpr SigningPosture unsigned_() { return {}; }
        friend bool operator==(const SigningPosture&, const SigningPosture&) = default;
    };

    struct LaunchDecision {
        enum class Case { pinned, refuse, implicitFallback, developerOverride };
        Case kind = Case::implicitFallback;
        // pinned: the group; refuse: the message for the owner.
        std::string text;

        static LaunchDecision pinned(std::string group) { return {Case::pinned, std::move(group)}; }
        static LaunchDecision refuse(std::string message) {
            return {Case::refuse, std::move(message)};
        }
        static LaunchDecision implicitFallback() { return {Case::implicitFallback, {}}; }
        static LaunchDecision developerOverride() { return {Case::developerOverride, {}}; }

        // The group of `pinned`; absent for every other case.
        std::optional<std::string> accessGroup() const;
        friend bool operator==(const LaunchDecision&, const LaunchDecision&) = default;
    };

    // The bundle's value under infoDictionaryKey. No value is absent; a value that
    // is not text is malformed (carrying its JSON type's name), never absent.
    static Declaration declaration(const platform::BundleSettings& bundle);
    // One declared text: empty is absent, otherwise pinned or malformed.
    static Declaration declaration(std::string_view declaredText);
    // Whether `text` is a concrete group: a 10-character team prefix of A-Z and 0-9,
    // a ".", then letters, digits, "." and "-"; at most 256 characters; no trimming.
    static bool isWellFormed(std::string_view text);

    // Reads our settings file's signing information, whose keys "entitlements",
    // "flags" and "certificates" stand for the code-signing dictionary's
    // kSecCodeInfoEntitlementsDict, kSecCodeInfoFlags and kSecCodeInfoCertificates.
    // Anything that is not an object reads as unsigned.
    static SigningPosture posture(const nlohmann::json& signingInformation);
    // The running build's declared posture; absent or malformed reads as unsigned.
    static SigningPosture currentSigningPosture();

    // Pure: a declared group always wins, a malformed one always refuses, and an
    // absent one refuses only when the build must name its group and the developer
    // override is not compiled in.
    static LaunchDecision decide(const Declaration& declaration, const SigningPosture& posture,
                                 bool overrideIsCompiledIn);
    // The process's decision, computed on first use (from any thread) and never again.
    static const LaunchDecision& current();

    // The message of `refuse`; absent otherwise.
    static std::optional<std::string> launchRefusal(const LaunchDecision& decision);

    // The group of custody items (protected values, the account service's items);
    // absent for the implicit group, whose note goes to `note` once per process.
    // Throws QuorvaneError::storage with the refusal message on `refuse`.
    static std::optional<std::string> resolvedForCustody(const LaunchDecision& decision);
    static std::optional<std::string> resolvedForCustody(const LaunchDecision& decision,
                                                         FallbackNote& note);
    // The same for items only the broker reads: the custody group + ".broker".
    // With the implicit group both kinds share it.
    static std::optional<std::string> resolvedForBrokerOnly(const LaunchDecision& decision);
    static std::optional<std::string> resolvedForBrokerOnly(const LaunchDecision& decision,
                                                            FallbackNote& note);
    static std::string brokerOnlyGroup(std::string_view custody);

    // The shared note of the process, writing to standard error.
    static FallbackNote& fallbackNote();

    // Query attributes. kSecClass = kSecClassGenericPassword, the service, the
    // account, kSecUseDataProtectionKeychain, and the group only when given.
    static KeychainAttributes baseAttributes(const std::string& service, const std::string& account,
                                             const std::optional<std::string>& accessGroup);
    // Base + kSecReturnData.
    static KeychainAttributes readAttributes(const std::string& service, const std::string& account,
                                             const std::optional<std::string>& accessGroup);
    static KeychainAttributes saveAttributes(const std::string& service, const std::string& account,
                                             const std::optional<std::string>& accessGroup);
    static KeychainAttributes deleteAttributes(const std::string& service,
                                               const std::string& account,
                                               const std::optional<std::string>& accessGroup);
    // Base + kSecReturnData + kSecMatchLimitOne.
    static KeychainAttributes sessionReadAttributes(const std::string& service,
                                                    const std::string& account,
                                                    const std::optional<std::string>& accessGroup);
    // Base + kSecAttrAccessible = kSecAttrAccessibleWhenUnlockedThisDeviceOnly.
    static KeychainAttributes sessionAddAttributes(const std::string& service,
                                                   const std::string& account,
                                                   const std::optional<std::string>& accessGroup);
    static KeychainAttributes sessionUpdateQueryAttributes(
        const std::string& service, const std::string& account,
        const std::optional<std::string>& accessGroup);
    static KeychainAttributes sessionDeleteAttributes(
        const std::string& service, const std::string& account,
        const std::optional<std::string>& accessGroup);
};

}  // namespace quorvane
