#include "QuorvaneProviders/signing/SigV4Scope.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace quorvane {
namespace sig_v4_scope_tests {

TEST(SignedRequestHeader, WireNamesInCanonicalOrder) {
    std::vector<std::string> names;
    for (SignedRequestHeader header : allSignedRequestHeaders) {
        names.emplace_back(wireName(header));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"content-type", "host", "x-amz-content-sha256",
                                               "x-amz-date"}));
}

TEST(SignedRequestHeader, MadeFromTextOnlyByAnExactWireName) {
    for (SignedRequestHeader header : allSignedRequestHeaders) {
        EXPECT_EQ(signedRequestHeader(wireName(header)), header);
    }
    for (const char* text : {"Host", "HOST", "host ", "", "x-amz-security-token", "authorization",
                             "xAmzDate", "X-Amz-Date"}) {
        EXPECT_EQ(signedRequestHeader(text), std::nullopt) << text;
    }
}

TEST(SignedRequestHeader, ASetIteratesInWireNameOrderWhateverTheInsertionOrder) {
    std::set<SignedRequestHeader> set{SignedRequestHeader::xAmzDate, SignedRequestHeader::host,
                                      SignedRequestHeader::xAmzContentSHA256,
                                      SignedRequestHeader::contentType};
    std::string joined;
    for (SignedRequestHeader header : set) {
        if (!joined.empty()) {
            joined += ';';
        }
        joined += wireName(header);
    }
    EXPECT_EQ(joined, "content-type;host;x-amz-content-sha256;x-amz-date");
}

TEST(SigV4Scope, EqualAndHashedByRegionAndService) {
    SigV4Scope scope{"us-east-1", "sts"};
    EXPECT_EQ(scope, (SigV4Scope{"us-east-1", "sts"}));
    EXPECT_NE(scope, (SigV4Scope{"us-east-1", "iam"}));
    EXPECT_NE(scope, (SigV4Scope{"eu-west-1", "sts"}));
    std::hash<SigV4Scope> hash;
    EXPECT_EQ(hash(scope), hash(SigV4Scope{"us-east-1", "sts"}));
    EXPECT_NE(hash(SigV4Scope{"a", "b"}), hash(SigV4Scope{"b", "a"}));
}

}  // namespace sig_v4_scope_tests
}  // namespace quorvane
