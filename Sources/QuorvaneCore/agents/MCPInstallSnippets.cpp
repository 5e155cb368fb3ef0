#include "QuorvaneCore/agents/MCPInstallSnippets.hpp"

#include <unistd.h>

#include <unicode/unistr.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <iterator>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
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

// The executable path as well-formed UTF-8: ill-formed bytes become U+FFFD. The path is
// no secret, so an ordinary string may hold the repaired copy.
std::string wellFormedPath(std::string_view path) {
    if (platform::text::isValidUTF8(path)) {
        return std::string(path);
    }
    std::string repaired;
    icu::UnicodeString::fromUTF8(icu::StringPiece(path.data(), static_cast<int32_t>(path.size())))
        .toUTF8String(repaired);
    return repaired;
}

// Appends a string literal in double quotes, valid in JSON and, with the TOML dialect, in
// a TOML basic string: tab, line feed and carriage return by their letters, the quote and
// the backslash escaped, every other scalar below U+0020 (and DEL for TOML) as \u with
// four lower-case hexadecimal digits, everything else as it is. `value` must be
// well-formed UTF-8. The literal goes straight into the body, one piece at a time, so a
// credential passes through no other buffer.
void appendQuoted(SecretText& body, std::string_view value, Dialect dialect) {
    static constexpr char hexDigits[] = "0123456789abcdef";
    struct Escape {
        char character;
        const char* written;
    };
    static constexpr Escape named[] = {
        {'\t', "\\t"}, {'\n', "\\n"}, {'\r', "\\r"}, {'"', "\\\""}, {'\\', "\\\\"}};
    body.append('"');
    for (char character : value) {
        const auto c = static_cast<unsigned char>(character);
        const auto escape = std::find_if(std::begin(named), std::end(named),
                                         [&](const Escape& e) { return e.character == character; });
        if (escape != std::end(named)) {
            body.append(escape->written);
            continue;
        }
        if (c < 0x20 || (c == 0x7F && dialect == Dialect::toml)) {
            body.append("\\u00");
            body.append(hexDigits[c >> 4]);
            body.append(hexDigits[c & 0x0F]);
        } else {
            // Bytes of multi-byte scalars are all 0x80 or above and copied whole.
            body.append(character);
        }
    }
    body.append('"');
}

// The body texts around the two literals; the credential's literal always comes last
// but for the closing text.
struct BodyTemplate {
    std::string_view beforePath;
    std::string_view afterPath;
    std::string_view afterCredential;
    Dialect dialect;
};

constexpr BodyTemplate jsonTemplate = {
    "{\n"
    "  \"mcpServers\": {\n"
    "    \"quorvane\": {\n"
    "      \"command\": ",
    ",\n"
    "      \"args\": [\"--mcp\"],\n"
    "      \"env\": {\n"
    "        \"QUORVANE_CLIENT_CREDENTIAL\": ",
    "\n"
    "      }\n"
    "    }\n"
    "  }\n"
    "}",
    Dialect::json,
};

constexpr BodyTemplate tomlTemplate = {
    "[mcp_servers.quorvane]\n"
    "command = ",
    "\n"
    "args = [\"--mcp\"]\n"
    "\n"
    "[mcp_servers.quorvane.env]\n"
    "QUORVANE_CLIENT_CREDENTIAL = ",
    "",
    Dialect::toml,
};

constexpr BodyTemplate openCodeTemplate = {
    "{\n"
    "  \"mcp\": {\n"
    "    \"quorvane\": {\n"
    "      \"type\": \"local\",\n"
    "      \"command\": [",
    ", \"--mcp\"],\n"
    "      \"enabled\": true,\n"
    "      \"environment\": {\n"
    "        \"QUORVANE_CLIENT_CREDENTIAL\": ",
    "\n"
    "      }\n"
    "    }\n"
    "  }\n"
    "}",
    Dialect::json,
};

const BodyTemplate& bodyTemplate(Host host) {
    switch (host) {
        case Host::codex:
            return tomlTemplate;
        case Host::openCode:
            return openCodeTemplate;
        case Host::claudeCode:
        case Host::cursor:
            break;
    }
    return jsonTemplate;
}

// The body composed in place in one secure buffer, sized up front for the usual case of
// few escapes, so that it rarely has to move.
SecretText composedBody(const BodyTemplate& form, std::string_view path,
                        std::string_view credential) {
    SecretText body;
    body.reserve(form.beforePath.size() + form.afterPath.size() + form.afterCredential.size() +
                 2 * path.size() + credential.size() + 8);
    body.append(form.beforePath);
    appendQuoted(body, wellFormedPath(path), form.dialect);
    body.append(form.afterPath);
    // A credential's text is well-formed by construction: 48 ASCII characters of the
    // base64url alphabet after its prefix, none of which needs an escape.
    appendQuoted(body, credential, form.dialect);
    body.append(form.afterCredential);
    return body;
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
                                    SecretText body, std::string guidance)
    : host(host),
      configPath(std::move(configPath)),
      format(format),
      body(std::move(body)),
      guidance(std::move(guidance)) {}

bool operator==(const MCPInstallSnippet::Snippet& a, const MCPInstallSnippet::Snippet& b) noexcept {
    const bool bodiesMatch = a.body.matches(b.body.view());
    return a.host == b.host && a.configPath == b.configPath && a.format == b.format &&
           bodiesMatch && a.guidance == b.guidance;
}

MCPInstallSnippet::Snippet MCPInstallSnippet::snippet(Host host, std::string_view executablePath,
                                                      const ClientCredential& credential) {
    SecretText body = composedBody(bodyTemplate(host), executablePath, credential.text());
    return Snippet(host, configPath(host), format(host), std::move(body), guidance(host));
}

std::string MCPInstallSnippet::guidance(Host host) {
    return "Write this into " + configPath(host) + " and set the file to 0600, then restart " +
           title(host) +
           ".\n\n"
           "This text contains a live Quorvane client credential. It is shown once and Quorvane "
           "does not store it \xE2\x80\x94 only a hash. Do not paste it into a chat, an agent "
           "transcript, an issue or a commit.\n\n"
           "The credential names this client in every approval prompt. By itself it approves "
           "nothing: every action asks you in a Quorvane prompt on this computer's screen, "
           "which Quorvane's window lists under Activity & Approvals while it waits.\n\n"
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
