/*
 * Pins how a URI is split into parts and put together again. Parsing yields an optional whose path
 * and query stay percent-encoded, so writing the parts out can reproduce the input exactly, while
 * decoding happens only on request. The other tests cover text that must be refused, references
 * resolved against a base, and a query built from items and read back. They share no state, so
 * their order does not matter.
 */
#include "QuorvanePlatform/URLComponents.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvane::platform {
namespace url_components_tests {

TEST(URLComponentsTest, PartsAreReadAsWritten) {
    const auto parts =
        URLComponents::parse("https://user:pw@Account.example:8443/a/%41b?x=1&y#frag");
    ASSERT_TRUE(parts);
    EXPECT_EQ(parts->scheme, "https");
    EXPECT_EQ(parts->user, "user");
    EXPECT_EQ(parts->password, "pw");
    // The capital survives; folding the host to lower case would break the exact round trip
    // checked below.
    EXPECT_EQ(parts->host, "Account.example");
    EXPECT_EQ(parts->port, "8443");
    // %41 is an escaped "A": the stored path keeps the escape, and path() decodes it to /a/Ab.
    EXPECT_EQ(parts->percentEncodedPath, "/a/%41b");
    EXPECT_EQ(parts->path(), "/a/Ab");
    EXPECT_EQ(parts->percentEncodedQuery, "x=1&y");
    EXPECT_EQ(parts->fragment, "frag");
    EXPECT_EQ(parts->string(), "https://user:pw@Account.example:8443/a/%41b?x=1&y#frag");

    // Empty parts are present, not absent.
    const auto bare = URLComponents::parse("quorvane://link/?#");
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->percentEncodedQuery, "");
    EXPECT_EQ(bare->fragment, "");
    // The colon alone decides: "h:" has an empty port, "h" has none.
    EXPECT_EQ(URLComponents::parse("https://h:/")->port, "");
    EXPECT_FALSE(URLComponents::parse("https://h")->port);
}

TEST(URLComponentsTest, RefusesWhatAURICannotCarry) {
    // In order: a raw space, an escape cut short, an escape that is not hex, a control byte, raw
    // UTF-8, braces, brackets in a path, a letter in the port, a second @, no scheme, a scheme
    // starting with a digit, a second #.
    for (const char* text :
         {"https://h/a b", "https://h/%4", "https://h/%zz", "https://h/\x01",
          "https://h/caf\xc3\xa9", "https://h/{x}", "https://h/a[1]", "https://h:80a/",
          "https://a@b@c/", "/relative", "1http://h/", "https://h/x#a#b"}) {
        EXPECT_FALSE(URLComponents::parse(text)) << text;
    }
    EXPECT_TRUE(URLComponents::parse("https://[::1]:443/"));
    // parse() refuses "/relative" above for want of a scheme; a reference may lack one.
    EXPECT_TRUE(URLComponents::parseReference("/api/x?y=1"));
}

TEST(URLComponentsTest, ReferencesResolveAgainstTheBase) {
    const auto base = URLComponents::parse("https://h.example:8443");
    ASSERT_TRUE(base);
    // The base has no path, so "api/x" gains a leading slash. In the second case ".." removes "a"
    // and "." vanishes. "//other.example/p" keeps only the scheme, so port 8443 is dropped too.
    const struct {
        const char* reference;
        const char* expected;
    } cases[] = {
        {"/api/devices", "https://h.example:8443/api/devices"},
        {"/api/a/../b/./c", "https://h.example:8443/api/b/c"},
        {"/api/x?q=1#f", "https://h.example:8443/api/x?q=1#f"},
        {"api/x", "https://h.example:8443/api/x"},
        {"//other.example/p", "https://other.example/p"},
        {"http://third.example/", "http://third.example/"},
    };
    for (const auto& [reference, expected] : cases) {
        const auto resolved = base->resolving(reference);
        ASSERT_TRUE(resolved) << reference;
        EXPECT_EQ(resolved->string(), expected);
    }
    EXPECT_FALSE(base->resolving("/a b"));
}

TEST(URLComponentsTest, QueryItemsEscapeTheirSeparatorsAndReadBack) {
    URLComponents parts;
    parts.scheme = "https";
    parts.host = "h";
    parts.percentEncodedPath = "/app/link";
    const std::vector<URLQueryItem> items = {{"code", "ABCD-EFGH"},
                                             {"next", "quorvane://link/x?proof=y"},
                                             {"a&b", "c=d+e f#"},
                                             {"flag", std::nullopt}};
    parts.setQueryItems(items);
    // Inside names and values &, =, +, # and space are escaped, while ":", "/" and "?" stay. An
    // item with no value is written without "=", which lets it read back as nullopt rather than
    // "".
    EXPECT_EQ(parts.string(),
              "https://h/app/link?code=ABCD-EFGH&next=quorvane://link/"
              "x?proof%3Dy&a%26b=c%3Dd%2Be%20f%23&flag");
    EXPECT_EQ(URLComponents::parse(parts.string())->queryItems(), items);
    // No items clears the query altogether; an empty but present one would stand for a bare "?".
    parts.setQueryItems({});
    EXPECT_FALSE(parts.percentEncodedQuery);
    // The slashes stay as separators, and é becomes one escape for each of its two UTF-8 bytes.
    EXPECT_EQ(URLComponents::percentEncodedPathOf("/a b/é"), "/a%20b/%C3%A9");
}

}  // namespace url_components_tests
}  // namespace quorvane::platform
