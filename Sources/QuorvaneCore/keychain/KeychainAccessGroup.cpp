/*
 * Works out which keychain access group the process uses and builds the attribute sets that
 * keychain queries start from. Bundle text becomes a Declaration, signing information becomes a
 * SigningPosture, and decide() folds the two into a LaunchDecision, which current() computes once
 * and keeps. The resolvedFor functions turn a decision into a group name, an empty optional for
 * the implicit group, or a thrown storage error. The state shared across the process is that
 * cached decision and one FallbackNote, whose lock lets a single message through.
 */
#include "QuorvaneCore/keychain/KeychainAccessGroup.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <limits>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"

namespace quorvane {

namespace {

// Both lengths count bytes. With a prefix of 10 the first dot has to sit at index 10, so the
// shortest text that passes is 12 bytes: prefix, dot and one more character.
constexpr std::size_t longestGroup = 256;
constexpr std::size_t teamPrefixLength = 10;
constexpr std::uint64_t adHocFlag = 2;

// One write(2) per line where the system allows it, so concurrent writers from
// other processes do not split the note.
void writeToStandardError(std::string_view line) {
    const char* next = line.data();
    std::size_t left = line.size();
    while (left > 0) {
        ssize_t written = ::write(STDERR_FILENO, next, left);
        if (written < 0) {
            // A signal that arrives before any byte is written makes write fail with EINTR. The
            // pointer and the count are untouched, so the same bytes are tried again.
            if (errno == EINTR) {
                continue;
            }
            return;  // nowhere left to report to
        }
        // A short write moves the window on: with 100 bytes left and 60 written, the next pass
        // sends the last 40.
        next += written;
        left -= static_cast<std::size_t>(written);
    }
}

// Explicit ranges keep the answer independent of the C locale and avoid handing a negative char to
// the cctype functions, which is undefined.
bool isUpperOrDigit(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool isGroupNameCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-';
}

// The ad-hoc bit counts only when the flags are an unsigned 32-bit number; any
// other value leaves the build treated as properly signed, the stricter reading.
bool isAdHoc(const nlohmann::json& info) {
    auto flags = info.find("flags");
    // is_number_integer() is true for the library's signed and unsigned integers alike, so a float
    // such as 2.0, a string or a boolean ends here.
    if (flags == info.end() || !flags->is_number_integer()) {
        return false;
    }
    std::uint64_t value = 0;
    if (flags->is_number_unsigned()) {
        value = flags->get<std::uint64_t>();
    } else {
        // Parsed non-negative literals are stored as unsigned, but a JSON value built from a C++
        // int is stored as signed, so a non-negative signed value still counts.
        auto signedValue = flags->get<std::int64_t>();
        if (signedValue < 0) {
            return false;
        }
        value = static_cast<std::uint64_t>(signedValue);
    }
    // 4294967298 is 2^32 + 2 and would pass the bit test below, so the range has to be checked
    // first.
    if (value > std::numeric_limits<std::uint32_t>::max()) {
        return false;
    }
    // A bit test, not an equality: 65538 (0x10002) counts as ad hoc, 65536 does not.
    return (value & adHocFlag) != 0;
}

// Shared tail of the four resolvedFor functions. Only a pinned decision yields a name; the two
// fallback cases hand their note over and return an empty optional, so brokerOnly makes no
// difference to them.
std::optional<std::string> resolve(const KeychainAccessGroup::LaunchDecision& decision,
                                   FallbackNote& note, bool brokerOnly) {
    using Case = KeychainAccessGroup::LaunchDecision::Case;
    switch (decision.kind) {
        case Case::pinned:
            if (brokerOnly) {
                return KeychainAccessGroup::brokerOnlyGroup(decision.text);
            }
            return decision.text;
        case Case::refuse:
            throw QuorvaneError::storage(decision.text);
        case Case::implicitFallback:
            note.emit(KeychainAccessGroup::implicitFallbackNote);
            return std::nullopt;
        case Case::developerOverride:
            note.emit(KeychainAccessGroup::developerOverrideNote);
            return std::nullopt;
    }
    // Reached only when kind holds a value outside the enumeration. It refuses then, rather than
    // letting the caller slip into the implicit group.
    throw QuorvaneError::storage(std::string(KeychainAccessGroup::refusalMessage));
}

}  // namespace

// --- Query attributes ----------------------------------------------------------

std::map<std::string, std::string> KeychainAttributes::dictionary() const {
    // These four entries are in each query and the options below add at most four more, so count()
    // lies between 4 and 8.
    std::map<std::string, std::string> entries = {
        {"kSecClass", "kSecClassGenericPassword"},
        {"kSecAttrService", service},
        {"kSecAttrAccount", account},
        {"kSecUseDataProtectionKeychain", "true"},
    };
    // An absent group leaves the key out altogether instead of storing an empty name.
    if (accessGroup) {
        entries.emplace("kSecAttrAccessGroup", *accessGroup);
    }
    if (returnData) {
        entries.emplace("kSecReturnData", "true");
    }
    if (matchLimitOne) {
        entries.emplace("kSecMatchLimit", "kSecMatchLimitOne");
    }
    if (accessible) {
        entries.emplace("kSecAttrAccessible", *accessible);
    }
    return entries;
}

// Only group, service and account identify an item. The return, limit and accessibility options do
// not reach the key, so the read, save and delete builders name the same item when given the same
// three values.
platform::KeychainItemKey KeychainAttributes::itemKey() const {
    return {accessGroup, service, account};
}

// --- Fallback note -------------------------------------------------------------

FallbackNote::FallbackNote() : sink_(writeToStandardError) {}

// Calling an empty std::function throws std::bad_function_call, so an empty sink is replaced here
// and emit() can call it without a check.
FallbackNote::FallbackNote(Sink sink) : sink_(sink ? std::move(sink) : writeToStandardError) {}

void FallbackNote::emit(std::string_view message) {
    bool already = false;
    {
        // Test and set share one lock, so of several threads arriving together exactly one sees
        // false. The flag is set before the sink runs; if the sink throws, the message is not
        // tried again.
        std::lock_guard guard(lock_);
        already = emitted_;
        emitted_ = true;
    }
    if (already) {
        return;
    }
    std::string line(message);
    line.push_back('\n');
    // Runs with the lock released, so a sink may itself call emitted() without deadlocking.
    sink_(line);
}

// Can turn true shortly before the line reaches the sink, because emit() sets the flag first.
bool FallbackNote::emitted() const {
    std::lock_guard guard(lock_);
    return emitted_;
}

// --- Decision ------------------------------------------------------------------

#ifdef QUORVANE_ALLOW_IMPLICIT_KEYCHAIN_GROUP
const bool KeychainAccessGroup::developerOverrideIsCompiledIn = true;
#else
const bool KeychainAccessGroup::developerOverrideIsCompiledIn = false;
#endif

// For a refusal `text` holds the message, so the kind has to be checked before the text is handed
// out as a group.
std::optional<std::string> KeychainAccessGroup::LaunchDecision::accessGroup() const {
    if (kind == Case::pinned) {
        return text;
    }
    return std::nullopt;
}

KeychainAccessGroup::Declaration KeychainAccessGroup::declaration(
    const platform::BundleSettings& bundle) {
    auto value = bundle.infoValue(infoDictionaryKey);
    if (!value) {
        return Declaration::absent();
    }
    // get_ref borrows the string inside `value`, which lives until the call returns; the overload
    // copies what it keeps.
    if (value->is_string()) {
        return declaration(std::string_view(value->get_ref<const std::string&>()));
    }
    // A number is recorded as "number" and a list as "array".
    return Declaration::malformed(value->type_name());
}

KeychainAccessGroup::Declaration KeychainAccessGroup::declaration(std::string_view declaredText) {
    // Has to come before the format check, which also fails on empty text and would turn an
    // undeclared group into a malformed one, refusing even an unsigned build.
    if (declaredText.empty()) {
        return Declaration::absent();
    }
    if (isWellFormed(declaredText)) {
        return Declaration::pinned(std::string(declaredText));
    }
    return Declaration::malformed(std::string(declaredText));
}

// Every accepted character is ASCII, so counting bytes counts characters for any
// text that can pass; a text with anything else fails on that character anyway.
bool KeychainAccessGroup::isWellFormed(std::string_view text) {
    if (text.empty() || text.size() > longestGroup) {
        return false;
    }
    // find gives the first dot, so later dots belong to the name. "ABCDE12345.com.example" goes
    // on, while "ABCD.com.example" stops here with its dot at index 4.
    auto dot = text.find('.');
    if (dot == std::string_view::npos || dot != teamPrefixLength) {
        return false;
    }
    for (char c : text.substr(0, dot)) {
        if (!isUpperOrDigit(c)) {
            return false;
        }
    }
    // For "ABCDE12345." the start equals the size, which substr accepts and answers with an empty
    // view.
    auto rest = text.substr(dot + 1);
    if (rest.empty()) {
        return false;
    }
    // A wildcard such as "ABCDE12345.*" fails here, as '*' is not an accepted character.
    for (char c : rest) {
        if (!isGroupNameCharacter(c)) {
            return false;
        }
    }
    return true;
}

KeychainAccessGroup::SigningPosture KeychainAccessGroup::posture(
    const nlohmann::json& signingInformation) {
    if (!signingInformation.is_object()) {
        return SigningPosture::unsigned_();
    }
    SigningPosture result;
    auto entitlements = signingInformation.find("entitlements");
    // The presence of the key decides; its value is not looked at.
    result.carriesKeychainAccessGroupsEntitlement =
        entitlements != signingInformation.end() && entitlements->is_object() &&
        entitlements->contains("keychain-access-groups");
    auto certificates = signingInformation.find("certificates");
    bool hasCertificate = certificates != signingInformation.end() && certificates->is_array() &&
                          !certificates->empty();
    // Needs a certificate and no ad-hoc bit: flags of 2 with one certificate give false, flags of
    // 0 with one certificate give true.
    result.isDistributionSigned = !isAdHoc(signingInformation) && hasCertificate;
    return result;
}

KeychainAccessGroup::SigningPosture KeychainAccessGroup::currentSigningPosture() {
    auto information = platform::BundleSettings::main().signingInformation();
    if (!information || !information->is_object()) {
        return SigningPosture::unsigned_();
    }
    return posture(*information);
}

KeychainAccessGroup::LaunchDecision KeychainAccessGroup::decide(const Declaration& declaration,
                                                                const SigningPosture& posture,
                                                                bool overrideIsCompiledIn) {
    switch (declaration.kind) {
        case Declaration::Case::pinned:
            return LaunchDecision::pinned(declaration.value);
        case Declaration::Case::malformed:
            return LaunchDecision::refuse(std::string(malformedRefusalMessage));
        case Declaration::Case::absent:
            break;
    }
    // The override is looked at only after this, so an unsigned, unentitled build reports the
    // plain fallback even when the override is compiled in. Past this point the build must name
    // its group, and the override is what stands between it and a refusal.
    if (!posture.mustNameItsGroup()) {
        return LaunchDecision::implicitFallback();
    }
    if (overrideIsCompiledIn) {
        return LaunchDecision::developerOverride();
    }
    return LaunchDecision::refuse(std::string(refusalMessage));
}

const KeychainAccessGroup::LaunchDecision& KeychainAccessGroup::current() {
    // If the initializer throws, the static stays unset and the next call computes it again. Once
    // set, later edits to the bundle's settings are not picked up.
    static const LaunchDecision decision =
        decide(declaration(platform::BundleSettings::main()), currentSigningPosture(),
               developerOverrideIsCompiledIn);
    return decision;
}

// Lets a caller learn of a refusal without the exception that resolve() throws for the same
// decision; both carry the same text.
std::optional<std::string> KeychainAccessGroup::launchRefusal(const LaunchDecision& decision) {
    if (decision.kind == LaunchDecision::Case::refuse) {
        return decision.text;
    }
    return std::nullopt;
}

// --- Resolution ----------------------------------------------------------------

FallbackNote& KeychainAccessGroup::fallbackNote() {
    // Custody and broker-only resolutions that name no note share this one, so together they write
    // a single line. A caller that passes its own FallbackNote starts a separate count.
    static FallbackNote shared;
    return shared;
}

std::optional<std::string> KeychainAccessGroup::resolvedForCustody(const LaunchDecision& decision) {
    return resolve(decision, fallbackNote(), false);
}

std::optional<std::string> KeychainAccessGroup::resolvedForCustody(const LaunchDecision& decision,
                                                                   FallbackNote& note) {
    return resolve(decision, note, false);
}

std::optional<std::string> KeychainAccessGroup::resolvedForBrokerOnly(
    const LaunchDecision& decision) {
    return resolve(decision, fallbackNote(), true);
}

std::optional<std::string> KeychainAccessGroup::resolvedForBrokerOnly(
    const LaunchDecision& decision, FallbackNote& note) {
    return resolve(decision, note, true);
}

// "ABCDE12345.app" becomes "ABCDE12345.app.broker": the team prefix stays and only the name grows.
std::string KeychainAccessGroup::brokerOnlyGroup(std::string_view custody) {
    std::string group(custody);
    group += brokerOnlySuffix;
    return group;
}

// --- Attribute builders --------------------------------------------------------

KeychainAttributes KeychainAccessGroup::baseAttributes(
    const std::string& service, const std::string& account,
    const std::optional<std::string>& accessGroup) {
    KeychainAttributes attributes;
    attributes.service = service;
    attributes.account = account;
    attributes.accessGroup = accessGroup;
    return attributes;
}

KeychainAttributes KeychainAccessGroup::readAttributes(
    const std::string& service, const std::string& account,
    const std::optional<std::string>& accessGroup) {
    auto attributes = baseAttributes(service, account, accessGroup);
    attributes.returnData = true;
    return attributes;
}

// Adds nothing to the base, so the item key equals the one readAttributes() gives for the same
// arguments, which is how a later read finds the saved item.
KeychainAttributes KeychainAccessGroup::saveAttributes(
    const std::string& service, const std::string& account,
    const std::optional<std::string>& accessGroup) {
    return baseAttributes(service, account, accessGroup);
}

KeychainAttributes KeychainAccessGroup::deleteAttributes(
    const std::string& service, const std::string& account,
    const std::optional<std::string>& accessGroup) {
    return baseAttributes(service, account, accessGroup);
}

KeychainAttributes KeychainAccessGroup::sessionReadAttributes(
    const std::string& service, const std::string& account,
    const std::optional<std::string>& accessGroup) {
    auto attributes = baseAttributes(service, account, accessGroup);
    attributes.returnData = true;
    attributes.matchLimitOne = true;
    return attributes;
}

KeychainAttributes KeychainAccessGroup::sessionAddAttributes(
    const std::string& service, const std::string& account,
    const std::optional<std::string>& accessGroup) {
    auto attributes = baseAttributes(service, account, accessGroup);
    // Shows up in dictionary() but not in itemKey(), so the added item has the same key that the
    // session read, update and delete builders produce.
    attributes.accessible = "kSecAttrAccessibleWhenUnlockedThisDeviceOnly";
    return attributes;
}

// Leaves out the accessibility that sessionAddAttributes() names: dictionary() has four entries
// here without a group and five with one.
KeychainAttributes KeychainAccessGroup::sessionUpdateQueryAttributes(
    const std::string& service, const std::string& account,
    const std::optional<std::string>& accessGroup) {
    return baseAttributes(service, account, accessGroup);
}

KeychainAttributes KeychainAccessGroup::sessionDeleteAttributes(
    const std::string& service, const std::string& account,
    const std::optional<std::string>& accessGroup) {
    return baseAttributes(service, account, accessGroup);
}

}  // namespace quorvane
