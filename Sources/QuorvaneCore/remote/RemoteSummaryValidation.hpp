#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane {

struct RemoteApprovalSummary;

// The checks every summary passes before it is digested or sealed, and the one display
// rule for every text a phone shows: short, free of control, bidi and invisible
// characters, normalised, one writing system per word, and nothing that reads as a
// credential, a resource path or an ARN.
struct RemoteSummaryValidation {
    RemoteSummaryValidation() = delete;

    static constexpr std::size_t maximumEncodedBytes = 4096;
    static constexpr std::int64_t maximumOpenPendingCount = 8;
    static constexpr std::int64_t maximumTTLSeconds = 900;
    static constexpr std::size_t maximumOfferedMutations = 32;

    class Refusal : public std::exception {
      public:
        Refusal(std::string field, std::string reason);
        const std::string& field() const noexcept { return field_; }
        const std::string& reason() const noexcept { return reason_; }
        // "<field>: <reason>"
        const std::string& errorDescription() const noexcept { return description_; }
        const char* what() const noexcept override { return description_.c_str(); }
        friend bool operator==(const Refusal& a, const Refusal& b) {
            return a.field_ == b.field_ && a.reason_ == b.reason_;
        }

      private:
        std::string field_;
        std::string reason_;
        std::string description_;
    };

    enum class ClassBField {
        agentLabel,
        connectionLabel,
        principalHint,
        projectName,
        environmentName,
        resourceLabel,
        choiceLabel,
        choiceDetail,
        scriptName,
        variableName,
        deviceName,
    };
    static const std::string& rawValue(ClassBField field);
    static std::size_t maximumLength(ClassBField field);

    enum class Script {
        common,
        latin,
        greek,
        cyrillic,
        arabic,
        hebrew,
        devanagari,
        thai,
        japanese,
        hangul,
        otherCJK,
    };

    static void validate(const RemoteApprovalSummary& summary);
    static void validateClassB(std::string_view text, ClassBField field);

    static void requireUUID(std::string_view value, std::string_view field);
    static void requireMember(std::string_view value, const std::vector<std::string>& allowed,
                              std::string_view field);
    static void requireHex64(std::string_view value, std::string_view field);

    static bool isBidiOrInvisible(char32_t scalar);
    // Absent for a letter of a writing system the table does not list.
    static std::optional<Script> script(char32_t scalar);
    static bool scriptsAreCompatible(const std::set<Script>& scripts);
    static std::optional<std::string> mixedScriptToken(std::string_view text);
    static bool credentialWording(std::string_view text);
    static bool looksLikeAResourcePath(std::string_view text);
};

}  // namespace quorvane
