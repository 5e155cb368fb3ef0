#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "QuorvaneCore/agents/ClientEnrollment.hpp"
#include "QuorvaneCore/secrets/SecretText.hpp"

namespace quorvane {

// The exact configuration text an owner writes into an agent host's MCP configuration
// so that the host starts our MCP server with its client credential, with where the file
// lives and what to watch out for. Builds texts only; writes and stores nothing.
struct MCPInstallSnippet {
    MCPInstallSnippet() = delete;

    static constexpr std::string_view serverName = "quorvane";
    static constexpr std::string_view credentialKey = "QUORVANE_CLIENT_CREDENTIAL";

    // In the order the owner is offered them.
    enum class Host { claudeCode, codex, cursor, openCode };
    enum class Format { json, toml };

    static constexpr std::array<Host, 4> allCases = {Host::claudeCode, Host::codex, Host::cursor,
                                                     Host::openCode};

    // The case name: "claudeCode", "codex", "cursor", "openCode"; also the host's id.
    static const std::string& rawValue(Host host) noexcept;
    static std::optional<Host> hostFromRawValue(std::string_view text) noexcept;
    // "json" or "toml".
    static const std::string& rawValue(Format format) noexcept;
    static const std::string& title(Host host) noexcept;
    // Shown exactly as written: never expanded or resolved.
    static const std::string& configPath(Host host) noexcept;
    static Format format(Host host) noexcept;

    // One host's configuration. The body holds a live credential, so it lives only in a
    // SecretText: a snippet is move-only, its body is wiped when it goes, and its text
    // form never shows it. Read the body through body.view() for the immediate write.
    struct Snippet {
        Host host = Host::claudeCode;
        std::string configPath;
        Format format = Format::json;
        SecretText body;
        std::string guidance;

        const std::string& id() const noexcept { return rawValue(host); }

        Snippet() = default;
        Snippet(Host host, std::string configPath, Format format, SecretText body,
                std::string guidance);

        // Every field; the bodies in time that does not tell where they differ.
        friend bool operator==(const Snippet& a, const Snippet& b) noexcept;
        friend std::ostream& operator<<(std::ostream& stream, const Snippet& snippet) {
            return stream << "Snippet(" << rawValue(snippet.host) << ", body: redacted)";
        }
    };

    // `executablePath` is the running program's own executable (runningExecutablePath).
    // Never fails; an empty path still gives a well-formed body.
    static Snippet snippet(Host host, std::string_view executablePath,
                           const ClientCredential& credential);
    static std::string guidance(Host host);
    // The four snippets in allCases order.
    static std::vector<Snippet> all(std::string_view executablePath,
                                    const ClientCredential& credential);

    // The resolved path of the running program (from /proc/self/exe, never argv[0]);
    // empty when the system does not tell.
    static std::string runningExecutablePath();
};

// Hosts and formats travel as their raw values; decoding any other value throws
// DecodingError.
void to_json(nlohmann::json& json, MCPInstallSnippet::Host host);
void from_json(const nlohmann::json& json, MCPInstallSnippet::Host& host);
void to_json(nlohmann::json& json, MCPInstallSnippet::Format format);
void from_json(const nlohmann::json& json, MCPInstallSnippet::Format& format);

}  // namespace quorvane
