#pragma once

// Service-account key files for the tests, built around one RSA key that OpenSSL makes
// once per test process.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "QuorvaneCoreTests/secrets/TestRSAKeys.hpp"
#include "QuorvanePlatform/Bytes.hpp"

namespace quorvane::testing {

inline EVP_PKEY* serviceAccountRSAKey() {
    static const PKey key = generateRSAKey();
    return key.get();
}

// The key as an unencrypted PKCS#8 PEM text, line feeds and all.
inline const std::string& serviceAccountPEM() {
    static const std::string pem = pkcs8PEM(serviceAccountRSAKey());
    return pem;
}

inline constexpr std::string_view serviceAccountEmail =
    "deployer@example-project.iam.gserviceaccount.com";
inline constexpr std::string_view serviceAccountKeyID = "0123456789abcdef0123456789abcdef01234567";

// The text as it stands inside a JSON string: quotation marks, backslashes and line
// feeds escaped, as Google writes its files.
inline std::string jsonStringBody(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            default:
                out.push_back(c);
        }
    }
    return out;
}

// A key file in Google's layout, as an ordered list of members whose values are written
// as raw JSON text, so a test can put anything at all in any member.
struct KeyFile {
    std::vector<std::pair<std::string, std::string>> members;

    static std::string quoted(std::string_view text) { return "\"" + jsonStringBody(text) + "\""; }

    static KeyFile standard() {
        return KeyFile{{
            {"type", quoted("service_account")},
            {"project_id", quoted("example-project")},
            {"private_key_id", quoted(serviceAccountKeyID)},
            {"private_key", quoted(serviceAccountPEM())},
            {"client_email", quoted(serviceAccountEmail)},
            {"client_id", quoted("112233445566778899")},
            {"auth_uri", quoted("https://accounts.google.com/o/oauth2/auth")},
            {"token_uri", quoted("https://oauth2.googleapis.com/token")},
            {"universe_domain", quoted("googleapis.com")},
        }};
    }

    // Replaces the member's value, or adds the member at the end.
    KeyFile& set(const std::string& name, std::string rawValue) {
        for (auto& member : members) {
            if (member.first == name) {
                member.second = std::move(rawValue);
                return *this;
            }
        }
        members.emplace_back(name, std::move(rawValue));
        return *this;
    }

    KeyFile& remove(const std::string& name) {
        std::erase_if(members, [&](const auto& member) { return member.first == name; });
        return *this;
    }

    std::string text() const {
        std::string file = "{\n";
        for (std::size_t index = 0; index < members.size(); ++index) {
            file += "  \"" + members[index].first + "\": " + members[index].second;
            file += index + 1 < members.size() ? ",\n" : "\n";
        }
        return file + "}\n";
    }
};

}  // namespace quorvane::testing
