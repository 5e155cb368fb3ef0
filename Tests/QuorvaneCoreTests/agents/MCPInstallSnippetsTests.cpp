/*
 * Pins the text and metadata that MCPInstallSnippet produces for four hosts, down to the byte. The
 * expected bodies and guidance are written out by hand here and compared with what all() and
 * snippet() return for one fixed credential. Further tests vary the program path to check escaping
 * in JSON and TOML, look up which memory pages hold a body, and check moving, stream output and
 * the running program's path. A deliberate change to a body or to the guidance wording has to be
 * made here as well.
 */
#include "QuorvaneCore/agents/MCPInstallSnippets.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "Support/MemoryMappings.hpp"

namespace quorvane {
namespace mcp_install_snippets_tests {

using Host = MCPInstallSnippet::Host;
using Format = MCPInstallSnippet::Format;

// A fixed credential so bodies can be compared byte for byte.
const std::string kCredentialText = "kqp9_EvOaDmNuZmZbNzJrRjTxTjJgKo3414721735-_Gsvtr";

ClientCredential credential() {
    // The optional is dereferenced without a check, so kCredentialText has to stay a text that
    // from() accepts.
    return *ClientCredential::from(kCredentialText);
}

// Expected for both claudeCode and cursor. Indentation, key order and the absence of a newline
// after the last brace all count, because the whole text is compared.
const std::string kJSONBody = R"({
  "mcpServers": {
    "quorvane": {
      "command": "/opt/Quorvane/bin/quorvane",
      "args": ["--mcp"],
      "env": {
        "QUORVANE_CLIENT_CREDENTIAL": "kqp9_EvOaDmNuZmZbNzJrRjTxTjJgKo3414721735-_Gsvtr"
      }
    }
  }
})";

const std::string kTOMLBody = R"([mcp_servers.quorvane]
command = "/opt/Quorvane/bin/quorvane"
args = ["--mcp"]

[mcp_servers.quorvane.env]
QUORVANE_CLIENT_CREDENTIAL = "kqp9_EvOaDmNuZmZbNzJrRjTxTjJgKo3414721735-_Gsvtr")";

const std::string kOpenCodeBody = R"({
  "mcp": {
    "quorvane": {
      "type": "local",
      "command": ["/opt/Quorvane/bin/quorvane", "--mcp"],
      "enabled": true,
      "environment": {
        "QUORVANE_CLIENT_CREDENTIAL": "kqp9_EvOaDmNuZmZbNzJrRjTxTjJgKo3414721735-_Gsvtr"
      }
    }
  }
})";

// Only the path and the title vary between hosts. Adjacent literals join into one, so the places
// where the source splits them add nothing to the text.
std::string guidanceFor(const std::string& path, const std::string& title) {
    return "Write this into " + path + " and set the file to 0600, then restart " + title +
           ".\n\nThis text contains a live Quorvane client credential. It is shown once and "
           "Quorvane does not store it \u2014 only a hash. Do not paste it into a chat, an agent "
           "transcript, an issue or a commit.\n\nThe credential names this client in every "
           "approval prompt. By itself it approves nothing: every action asks you in a Quorvane "
           "prompt on this computer's screen, which Quorvane's window lists under Activity & "
           "Approvals while it waits.\n\nIt becomes more than a name the moment you give this "
           "client an "
           "auto-allow grant. A grant scoped to this client lets anything holding this credential "
           "run the covered actions, in the covered environments, without asking you, until the "
           "grant expires or you revoke it. Any program running as you can read this credential "
           "out of the configuration file or the environment. Grant accordingly, and revoke from "
           "Activity when you are done.\n\nIf you lose it, rotate the client in Quorvane and "
           "write the new snippet; if it leaks, revoke the client.";
}

TEST(MCPInstallSnippetsTest, HostsInOrder) {
    struct Row {
        Host host;
        const char* raw;
        const char* title;
        const char* path;
        Format format;
    };
    // Rows follow the order of allCases, since the loop pairs the two by index.
    const Row rows[] = {
        {Host::claudeCode, "claudeCode", "Claude Code", "<project>/.mcp.json", Format::json},
        {Host::codex, "codex", "Codex", "~/.codex/config.toml", Format::toml},
        {Host::cursor, "cursor", "Cursor", "~/.cursor/mcp.json", Format::json},
        {Host::openCode, "openCode", "OpenCode", "~/.config/opencode/opencode.json", Format::json},
    };
    // Fatal on a mismatch, because the loop below indexes allCases up to 3.
    ASSERT_EQ(MCPInstallSnippet::allCases.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        const auto& row = rows[i];
        EXPECT_EQ(MCPInstallSnippet::allCases[i], row.host);
        EXPECT_EQ(MCPInstallSnippet::rawValue(row.host), row.raw);
        EXPECT_EQ(MCPInstallSnippet::hostFromRawValue(row.raw), row.host);
        EXPECT_EQ(MCPInstallSnippet::title(row.host), row.title);
        EXPECT_EQ(MCPInstallSnippet::configPath(row.host), row.path);
        EXPECT_EQ(MCPInstallSnippet::format(row.host), row.format);
    }
    EXPECT_FALSE(MCPInstallSnippet::hostFromRawValue("ClaudeCode"));
    EXPECT_FALSE(MCPInstallSnippet::hostFromRawValue("claude_code"));
    EXPECT_EQ(MCPInstallSnippet::rawValue(Format::json), "json");
    EXPECT_EQ(MCPInstallSnippet::rawValue(Format::toml), "toml");
    // Both travel as their raw values.
    for (const auto& row : rows) {
        EXPECT_EQ(nlohmann::json(row.host), row.raw);
        EXPECT_EQ(nlohmann::json(row.raw).get<Host>(), row.host);
    }
    EXPECT_EQ(nlohmann::json(Format::toml), "toml");
    EXPECT_EQ(nlohmann::json("json").get<Format>(), Format::json);
    // Decoding fails differently from hostFromRawValue, which gives an empty result: an unknown
    // string or a value of the wrong JSON type throws DecodingError. "Codex" fails on its capital
    // alone.
    EXPECT_THROW(nlohmann::json("Codex").get<Host>(), DecodingError);
    EXPECT_THROW(nlohmann::json(1).get<Host>(), DecodingError);
    EXPECT_THROW(nlohmann::json("yaml").get<Format>(), DecodingError);
    EXPECT_EQ(MCPInstallSnippet::serverName, "quorvane");
    EXPECT_EQ(MCPInstallSnippet::credentialKey, "QUORVANE_CLIENT_CREDENTIAL");
}

TEST(MCPInstallSnippetsTest, BodiesAndGuidanceByteForByte) {
    const auto snippets = MCPInstallSnippet::all("/opt/Quorvane/bin/quorvane", credential());
    ASSERT_EQ(snippets.size(), 4u);
    const std::string* bodies[] = {&kJSONBody, &kTOMLBody, &kJSONBody, &kOpenCodeBody};
    for (std::size_t i = 0; i < 4; ++i) {
        const auto& snippet = snippets[i];
        const Host host = MCPInstallSnippet::allCases[i];
        SCOPED_TRACE(MCPInstallSnippet::rawValue(host));
        EXPECT_EQ(snippet.host, host);
        EXPECT_EQ(snippet.id(), MCPInstallSnippet::rawValue(host));
        EXPECT_EQ(snippet.configPath, MCPInstallSnippet::configPath(host));
        EXPECT_EQ(snippet.format, MCPInstallSnippet::format(host));
        // Comparing inside EXPECT_TRUE keeps both texts out of a failure message; EXPECT_EQ would
        // print the operands, credential included.
        EXPECT_TRUE(snippet.body.view() == *bodies[i]) << "body differs";
        EXPECT_NE(snippet.body.view().back(), '\n');
        EXPECT_EQ(snippet.guidance,
                  guidanceFor(MCPInstallSnippet::configPath(host), MCPInstallSnippet::title(host)));
        EXPECT_EQ(snippet.guidance, MCPInstallSnippet::guidance(host));
        // Building the host's snippet separately, from a second credential object, has to give a
        // value equal to the one from all().
        EXPECT_TRUE(snippet ==
                    MCPInstallSnippet::snippet(host, "/opt/Quorvane/bin/quorvane", credential()));
    }
    EXPECT_TRUE(snippets[0].body.view() == snippets[2].body.view());
    EXPECT_NE(MCPInstallSnippet::guidance(Host::claudeCode).find("<project>/.mcp.json"),
              std::string::npos);
    // The credential appears once, as its 48 characters between quotes.
    for (const auto& snippet : snippets) {
        const std::string quoted = "\"" + kCredentialText + "\"";
        const std::string_view body = snippet.body.view();
        EXPECT_NE(body.find(quoted), std::string::npos);
        // The second search starts just past the closing quote, 50 characters after the first
        // match (48 plus two quotes), so a repeat later in the body would be found.
        EXPECT_EQ(body.find(kCredentialText, body.find(quoted) + quoted.size()), std::string::npos);
    }
    // 52 is the 48 credential characters, two quotes and the leading "= ". Nothing, not even a
    // newline, may follow the closing quote.
    EXPECT_TRUE(snippets[1].body.view().substr(snippets[1].body.size() - 52) ==
                "= \"" + kCredentialText + "\"")
        << "the TOML body does not end with the credential";
}

TEST(MCPInstallSnippetsTest, ExecutablePathsAreEscaped) {
    struct Case {
        const char* name;
        std::string path;
        std::string json;
        std::string toml;
    };
    // A C++ hex escape takes in as many hex digits as follow it. The U+0001 row therefore ends in
    // z: with the b used in other rows, \x01b would be read as the single character 0x1B. In the
    // ill-formed row the byte FF is expected back as EF BF BD, the UTF-8 form of U+FFFD.
    const Case cases[] = {
        {"space", "/Applications/My Apps/quorvane", "\"/Applications/My Apps/quorvane\"",
         "\"/Applications/My Apps/quorvane\""},
        {"quote", "/opt/a\"b", "\"/opt/a\\\"b\"", "\"/opt/a\\\"b\""},
        {"backslash", "/opt/a\\b", "\"/opt/a\\\\b\"", "\"/opt/a\\\\b\""},
        {"tab", "/opt/a\tb", "\"/opt/a\\tb\"", "\"/opt/a\\tb\""},
        {"line feed", "/opt/a\nb", "\"/opt/a\\nb\"", "\"/opt/a\\nb\""},
        {"carriage return", "/opt/a\rb", "\"/opt/a\\rb\"", "\"/opt/a\\rb\""},
        {"U+0001", "/opt/a\x01z", "\"/opt/a\\u0001z\"", "\"/opt/a\\u0001z\""},
        {"escape", "/opt/a\x1b", "\"/opt/a\\u001b\"", "\"/opt/a\\u001b\""},
        {"solidus", "/opt/a/b", "\"/opt/a/b\"", "\"/opt/a/b\""},
        {"non-ASCII", "/opt/Qu\xC3\xB6rvane/\xE6\x97\xA5", "\"/opt/Qu\xC3\xB6rvane/\xE6\x97\xA5\"",
         "\"/opt/Qu\xC3\xB6rvane/\xE6\x97\xA5\""},
        // DEL is fine in JSON, but a TOML basic string must escape it.
        {"DEL", "/opt/a\x7f", "\"/opt/a\x7f\"", "\"/opt/a\\u007f\""},
        {"ill-formed", "/opt/a\xFF", "\"/opt/a\xEF\xBF\xBD\"", "\"/opt/a\xEF\xBF\xBD\""},
        {"empty", "", "\"\"", "\"\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto json = MCPInstallSnippet::snippet(Host::claudeCode, c.path, credential());
        // Matching from the key to the comma and newline pins the whole value: the path /opt/a"b
        // has to appear as "/opt/a\"b", and an unescaped quote would not match.
        EXPECT_NE(json.body.view().find("\"command\": " + c.json + ",\n"), std::string::npos);
        const auto open = MCPInstallSnippet::snippet(Host::openCode, c.path, credential());
        EXPECT_NE(open.body.view().find("\"command\": [" + c.json + ", \"--mcp\"]"),
                  std::string::npos);
        const auto toml = MCPInstallSnippet::snippet(Host::codex, c.path, credential());
        // The newlines on both sides tie the assignment to one full line, so a line feed in the
        // path must appear as a backslash and an n and cannot split it.
        EXPECT_NE(toml.body.view().find("\ncommand = " + c.toml + "\n"), std::string::npos);
    }
}

// A body holds a live credential: a snippet moves, and is never copied into another
// unwiped text.
static_assert(!std::is_copy_constructible_v<MCPInstallSnippet::Snippet>);
// With no copy to fall back on, a container that grows has to move its elements; a move that
// cannot throw keeps that step from failing halfway.
static_assert(std::is_nothrow_move_constructible_v<MCPInstallSnippet::Snippet>);

TEST(MCPInstallSnippetsTest, BodiesAreComposedInSecureMemory) {
    // A long path makes the body outgrow its first buffer, so the move to a larger one is
    // covered as well.
    const std::string longPath = "/opt/" + std::string(3000, 'q') + "\t/quorvane";
    for (const std::string& path : {std::string("/opt/Quorvane/bin/quorvane"), longPath}) {
        for (auto& snippet : MCPInstallSnippet::all(path, credential())) {
            SCOPED_TRACE(MCPInstallSnippet::rawValue(snippet.host));
            // On Linux, dd among a mapping's flags marks memory left out of core dumps. The
            // address comes from the body itself, before the move below, since the flags belong to
            // the pages that hold the text.
            const auto flags = testing::mappingFlags(snippet.body.view().data());
            ASSERT_TRUE(flags);
            EXPECT_TRUE(testing::hasMappingFlag(*flags, "dd"))
                << "the body is not on pages excluded from core dumps: " << *flags;
            EXPECT_NE(snippet.body.view().find("\"" + kCredentialText + "\""), std::string::npos);
            auto moved = std::move(snippet);
            // A moved-from std::string is only promised to be valid. The body type is held to
            // more: its source must be left empty.
            EXPECT_TRUE(snippet.body.empty());
            EXPECT_FALSE(moved.body.empty());
        }
    }
    // Looks for 3,000 letters in a row followed by the escaped tab, which shows that no byte was
    // lost or repeated while the 3,015-byte path was written out.
    const auto longBody = MCPInstallSnippet::snippet(Host::codex, longPath, credential());
    EXPECT_NE(longBody.body.view().find("\ncommand = \"/opt/" + std::string(3000, 'q') +
                                        "\\t/quorvane\"\n"),
              std::string::npos);
}

TEST(MCPInstallSnippetsTest, TextFormNeverShowsTheBody) {
    const auto snippet = MCPInstallSnippet::snippet(Host::codex, "/opt/q", credential());
    std::ostringstream stream;
    stream << snippet;
    EXPECT_EQ(stream.str(), "Snippet(codex, body: redacted)");
}

TEST(MCPInstallSnippetsTest, RunningExecutableIsTheResolvedProgram) {
    const auto path = MCPInstallSnippet::runningExecutablePath();
    // /proc/self/exe is a link the Linux kernel keeps to the program being run, here the test
    // binary, so the expected value needs no fixed path.
    EXPECT_EQ(path, std::filesystem::read_symlink("/proc/self/exe").string());
    EXPECT_EQ(path.front(), '/');
}

}  // namespace mcp_install_snippets_tests
}  // namespace quorvane
