/*
 * Refuses an approval summary whose values are malformed, contradict one another or could mislead
 * the person reading them. validate checks the fixed-form values first, then which sections the
 * summary's class may carry, then the free texts through validateClassB, and finally the encoded
 * size. The first broken rule throws a Refusal that names the field, so one call reports one
 * problem. Nothing is corrected or rewritten on the way: a summary passes exactly as it is or not
 * at all.
 */
#include "QuorvaneCore/remote/RemoteSummaryValidation.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cstdio>

#include "QuorvaneCore/foundation/CredentialShapes.hpp"
#include "QuorvaneCore/remote/RemoteApprovalSummary.hpp"
#include "QuorvaneCore/remote/RemoteDeviceKeyThumbprint.hpp"
#include "QuorvaneCore/vocabulary/OperationTaxonomy.hpp"
#include "QuorvaneCore/vocabulary/ProviderVocabulary.hpp"
#include "QuorvanePlatform/Regex.hpp"
#include "QuorvanePlatform/Text.hpp"
#include "QuorvanePlatform/UUID.hpp"

namespace quorvane {

namespace remote_summary_validation_detail {

using Script = RemoteSummaryValidation::Script;
using Field = RemoteSummaryValidation::ClassBField;

// The name a refusal shows for a field, and the field's longest permitted text, counted in
// graphemes rather than bytes.
struct FieldRow {
    std::string name;
    std::size_t maximum;
};

// Indexed by the numeric value of ClassBField, so the rows must follow the enum's order. A new
// field needs its row at the same position and a larger array size; a row missing at the end would
// have no name and a maximum of 0.
const std::array<FieldRow, 11> fieldRows = {{{"agentLabel", 64},
                                             {"connectionLabel", 96},
                                             {"principalHint", 96},
                                             {"projectName", 96},
                                             {"environmentName", 96},
                                             {"resourceLabel", 96},
                                             {"choiceLabel", 96},
                                             {"choiceDetail", 120},
                                             {"scriptName", 96},
                                             {"variableName", 96},
                                             {"deviceName", 64}}};

struct ScriptRange {
    char32_t first;
    char32_t last;
    Script script;
};

// Inclusive ranges that do not overlap, so their order has no effect on the result. They cover
// whole stretches, not just letters: U+00D7, the multiplication sign, counts as latin. Hangul
// syllables are tested separately in script.
const std::array<ScriptRange, 17> scriptTable = {{
    {0x0041, 0x005A, Script::latin},     {0x0061, 0x007A, Script::latin},
    {0x00C0, 0x024F, Script::latin},     {0x1E00, 0x1EFF, Script::latin},
    {0x0370, 0x03FF, Script::greek},     {0x1F00, 0x1FFF, Script::greek},
    {0x0400, 0x04FF, Script::cyrillic},  {0x0500, 0x052F, Script::cyrillic},
    {0x0590, 0x05FF, Script::hebrew},    {0x0600, 0x06FF, Script::arabic},
    {0x0750, 0x077F, Script::arabic},    {0x0900, 0x097F, Script::devanagari},
    {0x0E00, 0x0E7F, Script::thai},      {0x3040, 0x30FF, Script::japanese},
    {0x3400, 0x4DBF, Script::otherCJK},  {0x4E00, 0x9FFF, Script::otherCJK},
    {0x1100, 0x11FF, Script::hangul},
}};

std::vector<char32_t> scalars(std::string_view text) {
    std::vector<char32_t> out;
    std::int32_t i = 0;
    const auto length = static_cast<std::int32_t>(text.size());
    while (i < length) {
        UChar32 c = 0;
        // U8_NEXT moves i forward itself. Ill-formed bytes give a negative c, which is stored as
        // U+FFFD so that decoding carries on to the end of the text.
        U8_NEXT(reinterpret_cast<const std::uint8_t*>(text.data()), i, length, c);
        out.push_back(c < 0 ? char32_t{0xFFFD} : static_cast<char32_t>(c));
    }
    return out;
}

// The C0 range, DEL and the C1 range. Tab and newline are among them, so a checked text is a
// single line.
bool isControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// Compiled once, on first use; value() throws there if the pattern does not compile. The word
// boundaries keep longer words out: "api key", "api-key" and "apikey" match, "secretary" does not.
const platform::Regex& credentialPattern() {
    static const platform::Regex pattern =
        platform::Regex::compile(
            R"(\b(?:api[\s_-]*key|access[\s_-]*token|refresh[\s_-]*token|secret|password|passphrase|bearer|private[\s_-]*key|credential)\b)",
            true)
            .value();
    return pattern;
}

// A slash or backslash anywhere is enough, so "web/api" matches. "arn:" counts only at the start,
// so "barn: red" does not.
const platform::Regex& resourcePattern() {
    static const platform::Regex pattern =
        platform::Regex::compile(R"([/\\]|^arn:|://)", true).value();
    return pattern;
}

// Being noreturn, it lets a caller use a value straight after refusing its absence, as validate
// does with the optional operation.
[[noreturn]] void refuse(std::string_view field, std::string reason) {
    throw RemoteSummaryValidation::Refusal(std::string(field), std::move(reason));
}

// Takes its list by value because it sorts it. The wording then does not depend on the order at
// the call site: the verbs are listed as "connect, deploy, grant, read, write".
std::string sortedJoined(std::vector<std::string> allowed) {
    std::sort(allowed.begin(), allowed.end());
    return platform::text::joined(allowed, ", ");
}

}  // namespace remote_summary_validation_detail

namespace rsv = remote_summary_validation_detail;

// description_ is built from the members because the parameters have been moved from by then.
// Members are initialised in declaration order, so field_ and reason_ must be declared before it.
RemoteSummaryValidation::Refusal::Refusal(std::string field, std::string reason)
    : field_(std::move(field)), reason_(std::move(reason)), description_(field_ + ": " + reason_) {}

// The index is not range-checked, so field must be a declared enumerator. The reference stays
// valid because the table has static storage.
const std::string& RemoteSummaryValidation::rawValue(ClassBField field) {
    return rsv::fieldRows[static_cast<std::size_t>(field)].name;
}

std::size_t RemoteSummaryValidation::maximumLength(ClassBField field) {
    return rsv::fieldRows[static_cast<std::size_t>(field)].maximum;
}

// These characters can reorder or hide part of a text on screen. U+200D, the zero-width joiner, is
// among them, so emoji built by joining several are refused as well.
bool RemoteSummaryValidation::isBidiOrInvisible(char32_t c) {
    return (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2060 && c <= 0x2064) || (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF;
}

// Has three kinds of answer: a listed script, nothing for a letter of a script not listed, and
// common for the rest. "7" is common, while the Armenian letter U+0531 gives nothing.
// mixedScriptToken counts neither of the last two as a script.
std::optional<RemoteSummaryValidation::Script> RemoteSummaryValidation::script(char32_t c) {
    for (const auto& range : rsv::scriptTable) {
        if (c >= range.first && c <= range.last) {
            return range.script;
        }
    }
    if (c >= 0xAC00 && c <= 0xD7AF) {
        return Script::hangul;
    }
    if (u_isUAlphabetic(static_cast<UChar32>(c))) {
        return std::nullopt;
    }
    return Script::common;
}

bool RemoteSummaryValidation::scriptsAreCompatible(const std::set<Script>& scripts) {
    if (scripts.size() <= 1) {
        return true;
    }
    // All scripts present must fit inside one pair. Kana with Han characters passes, and so does
    // Hangul with Han, but kana, Hangul and Han together fit neither pair.
    const auto within = [&](std::initializer_list<Script> allowed) {
        return std::all_of(scripts.begin(), scripts.end(), [&](Script s) {
            return std::find(allowed.begin(), allowed.end(), s) != allowed.end();
        });
    };
    return within({Script::japanese, Script::otherCJK}) || within({Script::hangul, Script::otherCJK});
}

// Returns the first word whose letters come from incompatible scripts. "admin" with the Cyrillic
// U+0430 as its first letter collects cyrillic and latin and is returned; a Cyrillic word followed
// by a Latin one passes, because the set is emptied between words.
std::optional<std::string> RemoteSummaryValidation::mixedScriptToken(std::string_view text) {
    std::string word;
    std::set<Script> scripts;
    std::optional<std::string> found;
    const auto endWord = [&] {
        // Only the first offending word is kept, but both buffers are cleared each time so that
        // the next word starts afresh.
        if (!found && !word.empty() && !scriptsAreCompatible(scripts)) {
            found = word;
        }
        word.clear();
        scripts.clear();
    };
    for (char32_t c : rsv::scalars(text)) {
        const auto u = static_cast<UChar32>(c);
        if (u_isUWhiteSpace(u) || u_ispunct(u)) {
            endWord();
            continue;
        }
        std::array<char, 4> bytes{};
        std::int32_t length = 0;
        // A scalar taken from valid text always fits the four bytes; the flag is ICU's.
        [[maybe_unused]] UBool error = false;
        U8_APPEND(reinterpret_cast<std::uint8_t*>(bytes.data()), length, 4, u, error);
        word.append(bytes.data(), static_cast<std::size_t>(length));
        if (auto s = script(c); s && *s != Script::common) {
            scripts.insert(*s);
        }
    }
    // The last word has no separator after it, so it is judged here.
    endWord();
    return found;
}

bool RemoteSummaryValidation::credentialWording(std::string_view text) {
    return rsv::credentialPattern().firstMatch(text).has_value();
}

bool RemoteSummaryValidation::looksLikeAResourcePath(std::string_view text) {
    return rsv::resourcePattern().firstMatch(text).has_value();
}

void RemoteSummaryValidation::requireUUID(std::string_view value, std::string_view field) {
    if (!platform::UUID::parse(value)) {
        rsv::refuse(field, "is not a UUID");
    }
}

void RemoteSummaryValidation::requireMember(std::string_view value,
                                            const std::vector<std::string>& allowed,
                                            std::string_view field) {
    if (std::find(allowed.begin(), allowed.end(), value) == allowed.end()) {
        rsv::refuse(field, "is not one of " + rsv::sortedJoined(allowed));
    }
}

// Upper-case digits are refused rather than folded, which leaves each digest a single accepted
// spelling.
void RemoteSummaryValidation::requireHex64(std::string_view value, std::string_view field) {
    const bool ok = value.size() == 64 && std::all_of(value.begin(), value.end(), [](char c) {
                        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
                    });
    if (!ok) {
        rsv::refuse(field, "is not 64 lower-case hex characters");
    }
}

void RemoteSummaryValidation::validateClassB(std::string_view text, ClassBField field) {
    const std::string& name = rawValue(field);
    const std::size_t maximum = maximumLength(field);
    // "e" followed by a combining accent counts as one here, though it is two scalars and three
    // bytes.
    if (platform::text::graphemeCount(text) > maximum) {
        rsv::refuse(name, "is longer than " + std::to_string(maximum) + " characters");
    }
    const auto scalars = rsv::scalars(text);
    if (std::any_of(scalars.begin(), scalars.end(), rsv::isControl)) {
        rsv::refuse(name, "carries a control character");
    }
    // Compared, not converted: "e" followed by U+0301 is refused, while the single U+00E9 passes.
    // Two texts that look the same therefore cannot reach the digests as different bytes through
    // composition alone.
    if (platform::text::nfc(text) != text) {
        rsv::refuse(name, "is not NFC-normalised");
    }
    for (char32_t c : scalars) {
        if (isBidiOrInvisible(c)) {
            // Large enough for any scalar: at most six hex digits and the terminator. Shorter
            // values are padded to four digits.
            char code[16];
            std::snprintf(code, sizeof code, "%04X", static_cast<unsigned>(c));
            rsv::refuse(name, std::string("carries U+") + code +
                                  ", a bidi control or invisible separator");
        }
    }
    if (mixedScriptToken(text)) {
        rsv::refuse(name, "mixes two writing systems inside one word");
    }
    // The refusals from here on say what kind of text was found but do not quote it, so a secret
    // pasted into a label is not repeated in the error.
    if (CredentialShapes::looksLikeASecret(text)) {
        rsv::refuse(name, "looks like a credential");
    }
    if (credentialWording(text)) {
        rsv::refuse(name, "names a credential");
    }
    if (looksLikeAResourcePath(text)) {
        rsv::refuse(name, "looks like a resource path or ARN");
    }
}

// A grant must already name its phone and key, which is why compose calls this after summaryFor.
void RemoteSummaryValidation::validate(const RemoteApprovalSummary& s) {
    requireUUID(s.pendingId, "pendingId");
    requireUUID(s.macDeviceId, "macDeviceId");
    if (s.agentClientId) {
        requireUUID(*s.agentClientId, "agentClientId");
    }
    requireHex64(s.brokerRequestDigest, "brokerRequestDigest");
    if (s.brokerDigestKind.empty() || platform::text::graphemeCount(s.brokerDigestKind) > 48) {
        rsv::refuse("brokerDigestKind", "is empty or longer than 48 characters");
    }
    requireMember(s.agentState, {"enrolled", "unenrolled"}, "agentState");
    requireMember(s.sensitivity, {"development", "staging", "production"}, "sensitivity");
    requireMember(s.verb, {"read", "write", "deploy", "grant", "connect"}, "verb");
    requireMember(s.trustClass, {"ordinary", "billing", "production-affecting", "admin"},
                  "trustClass");
    // The message spells out the limit as text, as do those for the lifetime, the mutation count
    // and the encoded size. Changing one of the constants means changing its message too.
    if (s.openPendingCount < 0 || s.openPendingCount > maximumOpenPendingCount) {
        rsv::refuse("openPendingCount", "is outside 0...8");
    }
    // Equal times are refused: issuedAt 100 with expiresAt 100 fails.
    if (s.issuedAt < 1 || s.expiresAt <= s.issuedAt) {
        rsv::refuse("expiresAt", "is not after issuedAt");
    }
    // issuedAt is positive and expiresAt larger, so the difference cannot overflow.
    if (s.expiresAt - s.issuedAt > maximumTTLSeconds) {
        rsv::refuse("expiresAt", "is more than 15 minutes after issuedAt");
    }
    // An empty list passes here and in the three loops that follow, which judge only the entries
    // present.
    for (const auto& scope : s.offeredScopes) {
        requireMember(scope, {"once", "client", "projects"}, "offeredScopes");
    }
    for (const auto& duration : s.offeredDurations) {
        requireMember(duration, {"none", "oneDay", "twoDays", "sevenDays"}, "offeredDurations");
    }
    for (const auto& project : s.offeredProjects) {
        requireUUID(project.id, "offeredProjects.id");
    }
    for (const auto& choice : s.choices) {
        requireUUID(choice.id, "choices.id");
    }
    // The label and the client id go together with the state: enrolled needs both, unenrolled
    // allows neither. An enrolled agent with a label but no id is refused.
    if (s.agentState == "unenrolled") {
        if (s.agentLabel || s.agentClientId) {
            rsv::refuse("agentState", "says unenrolled but the summary names a client");
        }
    } else if (!s.agentLabel || !s.agentClientId) {
        rsv::refuse("agentState", "says enrolled but the summary names no client");
    }
    // Ties the optional sections to the class, so an action that also carries a grant section is
    // refused instead of having the extra part ignored.
    switch (s.summaryClass) {
        case RemoteApprovalClass::grant: {
            if (!s.grant || s.connect) {
                rsv::refuse("grant",
                            "a grant summary must carry the grant section and no connect section");
            }
            const auto& g = *s.grant;
            if (g.offeredMutations.size() > maximumOfferedMutations) {
                rsv::refuse("offeredMutations", "names more than 32 mutations");
            }
            for (const auto& mutation : g.offeredMutations) {
                // Each name passes two gates: it must be a known operation, and its approval
                // requirement must be the one that a grant can satisfy. Knowing the name alone
                // would let a grant offer operations that need another kind of approval.
                auto operation = Operation::from(mutation);
                if (!operation) {
                    rsv::refuse("offeredMutations",
                                "names " + mutation + ", which is not a compiled operation");
                }
                if (approvalRequirementOf(*operation) != ApprovalRequirement::grantScopedToOperation) {
                    rsv::refuse("offeredMutations", "names " + mutation + ", which no grant may cover");
                }
            }
            requireHex64(g.offeredCoverageDigest, "offeredCoverageDigest");
            requireUUID(g.recipientDeviceId, "recipient");
            if (!RemoteDeviceKeyThumbprint::isWellFormed(g.recipientApvThumbprint)) {
                rsv::refuse("recipient", "carries a malformed apv thumbprint");
            }
            break;
        }
        case RemoteApprovalClass::connect:
            if (!s.connect || s.grant) {
                rsv::refuse("connect",
                            "a connect summary must carry the connect section and no grant section");
            }
            break;
        case RemoteApprovalClass::action:
        case RemoteApprovalClass::provisioningSelection:
            if (s.grant || s.connect) {
                rsv::refuse("class", quorvane::rawValue(s.summaryClass) +
                                         " carries a class section that belongs to another class");
            }
            break;
    }
    // Optional texts are checked only when present; the connection, project and environment names
    // are checked for every class.
    if (s.agentLabel) {
        validateClassB(*s.agentLabel, ClassBField::agentLabel);
    }
    validateClassB(s.connectionLabel, ClassBField::connectionLabel);
    if (s.principalHint) {
        validateClassB(*s.principalHint, ClassBField::principalHint);
    }
    validateClassB(s.projectName, ClassBField::projectName);
    validateClassB(s.environmentName, ClassBField::environmentName);
    if (s.resourceLabel) {
        validateClassB(*s.resourceLabel, ClassBField::resourceLabel);
    }
    for (const auto& choice : s.choices) {
        validateClassB(choice.label, ClassBField::choiceLabel);
        validateClassB(choice.detail, ClassBField::choiceDetail);
    }
    if (s.destination) {
        validateClassB(s.destination->scriptName, ClassBField::scriptName);
        validateClassB(s.destination->variableName, ClassBField::variableName);
    }
    // Measures the same JSON that RemoteSummaryComposer::plaintext turns into bytes for sealing.
    // Fields within their own limits can still add up to too much: 40 choices with 96-character
    // labels and 36-character ids already hold 5280 characters.
    const std::size_t bytes = s.json().size();
    if (bytes > maximumEncodedBytes) {
        rsv::refuse("summary", "is " + std::to_string(bytes) +
                                   " bytes compact, over the 4096-byte ceiling");
    }
}

}  // namespace quorvane
