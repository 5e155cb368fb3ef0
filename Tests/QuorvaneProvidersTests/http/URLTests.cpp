/*
 * Pins how URL::parse splits an absolute URL and which texts it refuses. Parts come back as
 * written, without case folding, percent-decoding or resolving of dot segments. A missing part is
 * an empty optional, while a part that is present but blank still has a value. The splitting tests
 * assert the parse result first, because the accessors need a URL to read from.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "QuorvaneProviders/http/URL.hpp"

namespace quorvane {
namespace url_tests {

TEST(URL, SplitsEveryPartAndKeepsTheTextAsWritten) {
    // The first "?" opens the query and the "#" ends it, so the later question marks are plain
    // characters of the query and the fragment. The port stays text.
    std::optional<URL> url = URL::parse("HTTPS://user:pw@API.Example.com:8443/a/%7Eb/../c?x=1&y=?#frag/?");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->absoluteString(), "HTTPS://user:pw@API.Example.com:8443/a/%7Eb/../c?x=1&y=?#frag/?");
    EXPECT_EQ(url->scheme(), "HTTPS");
    EXPECT_EQ(url->user(), "user");
    EXPECT_EQ(url->password(), "pw");
    EXPECT_EQ(url->host(), "API.Example.com");
    EXPECT_EQ(url->port(), "8443");
    EXPECT_EQ(url->path(), "/a/%7Eb/../c");
    EXPECT_EQ(url->query(), "x=1&y=?");
    EXPECT_EQ(url->fragment(), "frag/?");
}

TEST(URL, APlainProviderURLHasOnlySchemeHostAndPath) {
    std::optional<URL> url = URL::parse("https://api.cloudflare.com/client/v4/user/tokens/verify");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->host(), "api.cloudflare.com");
    EXPECT_EQ(url->path(), "/client/v4/user/tokens/verify");
    EXPECT_FALSE(url->port());
    EXPECT_FALSE(url->user());
    EXPECT_FALSE(url->password());
    EXPECT_FALSE(url->query());
    EXPECT_FALSE(url->fragment());
}

TEST(URL, BarePunctuationStillMarksAPart) {
    struct Case {
        const char* text;
        bool port, user, password, query, fragment;
    };
    // A delimiter with nothing after it still makes its part present: "h:" gives a port without
    // digits. A lone "@" sets a user but no password, because the colon marks the password, as in
    // "u:@".
    const Case cases[] = {
        {"https://h/x?", false, false, false, true, false},
        {"https://h/x#", false, false, false, false, true},
        {"https://h:/x", true, false, false, false, false},
        {"https://@h/x", false, true, false, false, false},
        {"https://u:@h/x", false, true, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::optional<URL> url = URL::parse(c.text);
        ASSERT_TRUE(url);
        EXPECT_EQ(url->port().has_value(), c.port);
        EXPECT_EQ(url->user().has_value(), c.user);
        EXPECT_EQ(url->password().has_value(), c.password);
        EXPECT_EQ(url->query().has_value(), c.query);
        EXPECT_EQ(url->fragment().has_value(), c.fragment);
        EXPECT_EQ(url->host(), "h");
    }
}

TEST(URL, AURLWithoutAuthorityHasNoHost) {
    std::optional<URL> url = URL::parse("mailto:someone@example.com");
    ASSERT_TRUE(url);
    EXPECT_FALSE(url->host());
    EXPECT_EQ(url->path(), "someone@example.com");
    // With "//" present the host exists but is empty, so testing only for a value would accept
    // this URL as having one.
    std::optional<URL> empty = URL::parse("https:///x");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->host(), "");
}

TEST(URL, AnIPLiteralKeepsItsBracketsAndItsPortIsSeparate) {
    // The colons inside the brackets belong to the address, and the one after "]" starts the port.
    std::optional<URL> url = URL::parse("https://[::1]:443/x");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->host(), "[::1]");
    EXPECT_EQ(url->port(), "443");
}

TEST(URL, RefusesTextsThatAreNotAbsoluteURLs) {
    // Nothing is trimmed, escaped or repaired. A percent sign needs two hex digits, a second "#"
    // is refused, square brackets may only enclose an IP literal, and a placeholder such as
    // {tenantID} has to be filled in before parsing.
    const char* refused[] = {
        "",
        "/relative/path",
        "api.example.com/x",
        "1https://h/x",
        "https://h/a b",
        "https://h/a\tb",
        "https://h/a\nb",
        "https://h/{tenantID}/x",
        "https://h/a|b",
        "https://h/a\\b",
        "https://h/a\"b",
        "https://h/%",
        "https://h/%4",
        "https://h/%zz",
        "https://h/x#a#b",
        "https://h:80a/x",
        "https://a@b@h/x",
        "https://[::1/x",
        "https://[::1]x/",
        "https://h/\xC3\xA9",
        "https://h[1]/x",
        "https://h/x?a=[1]",
    };
    for (const char* text : refused) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(URL::parse(text));
    }
}

TEST(URL, EqualityIsTextEquality) {
    // No normalising takes place: another host case or a spelled-out default port makes a
    // different URL, even where both would reach the same server.
    EXPECT_EQ(*URL::parse("https://h/x"), *URL::parse("https://h/x"));
    EXPECT_FALSE(*URL::parse("https://h/x") == *URL::parse("https://h/x/"));
    EXPECT_FALSE(*URL::parse("https://h/x") == *URL::parse("https://H/x"));
    EXPECT_FALSE(*URL::parse("https://h/x") == *URL::parse("https://h:443/x"));
}

}  // namespace url_tests
}  // namespace quorvane
