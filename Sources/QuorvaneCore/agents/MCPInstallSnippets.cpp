#include "QuorvaneCore/agents/MCPInstallSnippets.hpp"

#include <unistd.h>

#include <cstdio>

#include <unicode/unistr.h>

#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvaneCore/secrets/VaultSecret.hpp"
#include "QuorvanePlatform/ProcessInfo.hpp"
#include "QuorvanePlatform/Text.hpp"

namespace quorvane {

namespace {

using Host = MCPInstallSnippet::Host;
using Format = MCPInstallSnippet::Format;

struct HostRow {
    std::string rawValue;
    std::string title;
    std::string configPath;
    Format format;
};

const std::array<HostRow, 4>& hostRows() {
    static const std::array<HostRow, 4> rows = {{
        {"claudeCode", "Claude Code", "<project>/.mcp.json", Format::json},
        {"codex", "Codex", "~/.codex/config.toml", Format::toml},
        {"cursor", "Cursor", "~/.cursor/mcp.json", Format::json},
        {"openCode", "OpenCode", "~/.config/opencode/opencode.json", Format::json},
    }};
    return rows;
}

const HostRow& row(Host host) {
    return hostRows()[static_cast<std::size_t>(host)];
}

// Where a quoted string goes. TOML basic strings also forbid DEL, which JSON allows.
enum class Dialect { json, toml };

// A string literal in double quotes, valid in JSON and, with the TOML dialect, in a TOML
// basic string: tab, line feed and carriage return by their letters, the quote and the
// backslash escaped, every other scalar below U+0020 (and DEL for TOML) as \u with four
// lower-case hexadecimal digits, everything else as it is. Ill-formed bytes become
// U+FFFD, so the literal is always well-formed UTF-8.
std::string quotedLiteral(std::string_view value, Dialect dialect) {
    std::string source(value);
    if (!platform::text::isValidUTF8(source)) {
        source.clear();
        icu::UnicodeString::fromUTF8(
            icu::StringPiece(value.data(), static_cast<int32_t>(value.size())))
            .toUTF8String(source);
    }
    std::string literal = "\"";
    for (unsigned char c : source) {
        switch (c) {
            case '\t':
                literal += "\\t";
                continue;
            case '\n':
                literal += "\\n";
                continue;
            case '\r':
                literal += "\\r";
                continue;
            case '"':
                literal += "\\\"";
                continue;
            case '\\':
                literal += "\\\\";
                continue;
            default:
                break;
        }
        if (c < 0x20 || (c == 0x7F && dialect == Dialect::toml)) {
            char escape[7];
            std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
            literal += escape;
        } else {
            // Bytes of multi-byte scalars are all 0x80 or above and copied whole.
            literal += static_cast<char>(c);
        }
    }
    SecretMemory::zero(source.data(), source.size());
    literal += '"';
    return literal;
}

std::string jsonBody(std::string_view path, std::string_view credential) {
    return "{\n"
           "  \"mcpServers\": {\n"
           "    \"quorvane\": {\n"
           "      \"command\": " +
           quotedLiteral(path, Dialect::json) +
           ",\n"
           "      \"args\": [\"--mcp\"],\n"
           "      \"env\": {\n"
           "        \"QUORVANE_CLIENT_CREDENTIAL\": " +
           quotedLiteral(credential, Dialect::json) +
           "\n"
           "      }\n"
           "    }\n"
           "  }\n"
           "}";
}

std::string tomlBody(std::string_view path, std::string_view credential) {
    return "[mcp_servers.quorvane]\n"
           "command = " +
           quotedLiteral(path, Dialect::toml) +
           "\n"
           "args = [\"--mcp\"]\n"
           "\n"
           "[mcp_servers.quorvane.env]\n"
           "QUORVANE_CLIENT_CREDENTIAL = " +
           quotedLiteral(credential, Dialect::toml);
}

std::string openCodeBody(std::string_view path, std::string_view credential) {
    return "{\n"
           "  \"mcp\": {\n"
           "    \"quorvane\": {\n"
           "      \"type\": \"local\",\n"
           "      \"command\": [" +
           quotedLiteral(path, Dialect::json) +
           ", \"--mcp\"],\n"
           "      \"enabled\": true,\n"
           "      \"environment\": {\n"
           "        \"QUORVANE_CLIENT_CREDENTIAL\": " +
           quotedLiteral(credential, Dialect::json) +
           "\n"
           "      }\n"
           "    }\n"
           "  }\n"
           "}";
}

}  // namespace

const std::string& MCPInstallSnippet::rawValue(Host host) noexcept {
    return row(host).rawValue;
}

std::optional<Host> MCPInstallSnippet::hostFromRawValue(std::string_view text) noexcept {
    for (Host host : allCases) {
        if (row(host).rawValue == text) {
            return host;
        }
    }
    return std::nullopt;
}

const std::string& MCPInstallSnippet::rawValue(Format format) noexcept {
    static const std::string json = "json";
    static const std::string toml = "toml";
    return format == Format::toml ? toml : json;
}

const std::string& MCPInstallSnippet::title(Host host) noexcept {
    return row(host).title;
}

const std::string& MCPInstallSnippet::configPath(Host host) noexcept {
    return row(host).configPath;
}

Format MCPInstallSnippet::format(Host host) noexcept {
    return row(host).format;
}

MCPInstallSnippet::Snippet::Snippet(Host host, std::string configPath, Format format,
                                    std::string body, std::string guidance)
    : host(host),
      configPath(std::move(configPath)),
      format(format),
      body(std::move(body)),
      guidance(std::move(guidance)) {}

MCPInstallSnippet::Snippet::~Snippet() {
    SecretMemory::zero(body.data(), body.size());
}

MCPInstallSnippet::Snippet MCPInstallSnippet::snippet(Host host, std::string_view executablePath,
                                                      const ClientCredential& credential) {
    std::string body;
    switch (host) {
        case Host::claudeCode:
        case Host::cursor:
            body = jsonBody(executablePath, credential.text());
            break;
        case Host::codex:
            body = tomlBody(executablePath, credential.text());
            break;
        case Host::openCode:
            body = openCodeBody(executablePath, credential.text());
            break;
    }
    return Snippet(host, configPath(host), format(host), std::move(body), guidance(host));
}

std::string MCPInstallSnippet::guidance(Host host) {
    return "Write this into " + configPath(host) + " and set the file to 0600, then restart " +
           title(host) +
           ".\n\n"
           "This text contains a live Quorvane client credential. It is shown once and Quorvane "
           "does not store it \xE2\x80\x94 only a hash. Do not paste it into a chat, an agent "
           "transcript, an issue or a commit.\n\n"
           "The credential names this client on every approval sheet. By itself it approves "
           "nothing: every action asks you, in Quorvane's own window.\n\n"
           "It becomes more than a name the moment you give this client an auto-allow grant. A "
           "grant scoped to this client lets anything holding this credential run the covered "
           "actions, in the covered environments, without asking you, until the grant expires "
           "or you revoke it. Any program running as you can read this credential out of the "
           "configuration file or the environment. Grant accordingly, and revoke from Activity "
           "when you are done.\n\n"
           "If you lose it, rotate the client in Quorvane and write the new snippet; if it "
           "leaks, revoke the client.";
}

std::vector<MCPInstallSnippet::Snippet> MCPInstallSnippet::all(std::string_view executablePath,
                                                               const ClientCredential& credential) {
    std::vector<Snippet> snippets;
    snippets.reserve(allCases.size());
    for (Host host : allCases) {
        snippets.push_back(snippet(host, executablePath, credential));
    }
    return snippets;
}

void to_json(nlohmann::json& json, Host host) {
    json = MCPInstallSnippet::rawValue(host);
}

void from_json(const nlohmann::json& json, Host& host) {
    if (json.is_string()) {
        if (auto parsed = MCPInstallSnippet::hostFromRawValue(json.get_ref<const std::string&>())) {
            host = *parsed;
            return;
        }
    }
    throw DecodingError(
        "An MCP host must be \"claudeCode\", \"codex\", \"cursor\" or \"openCode\".");
}

void to_json(nlohmann::json& json, Format format) {
    json = MCPInstallSnippet::rawValue(format);
}

void from_json(const nlohmann::json& json, Format& format) {
    if (json.is_string()) {
        const auto& text = json.get_ref<const std::string&>();
        for (Format candidate : {Format::json, Format::toml}) {
            if (text == MCPInstallSnippet::rawValue(candidate)) {
                format = candidate;
                return;
            }
        }
    }
    throw DecodingError("An MCP configuration format must be \"json\" or \"toml\".");
}

std::string MCPInstallSnippet::runningExecutablePath() {
    auto self = platform::readProcess(::getpid());
    return self ? self->executablePath : std::string();
}

}  // namespace quorvane
