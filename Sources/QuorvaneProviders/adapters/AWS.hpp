#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "QuorvanePlatform/Bytes.hpp"
#include "QuorvaneProviders/adapters/AdapterSupport.hpp"
#include "QuorvaneProviders/catalog/ServiceCatalogData.hpp"
#include "QuorvaneProviders/routes/ProviderAdapterManifest.hpp"
#include "QuorvaneProviders/signing/SigV4Scope.hpp"

namespace quorvane {

// The identity an STS GetCallerIdentity reply names: every field present.
struct CallerIdentity {
    std::string account;
    std::string arn;
    std::string userID;

    friend bool operator==(const CallerIdentity&, const CallerIdentity&) = default;
};

// AWS with a long-term access key pair that is never sent: the one signed STS request,
// GetCallerIdentity, which needs no permission and names the account, ARN and user id
// behind the key. Built once on first use; immutable.
struct AWSAdapter {
    AWSAdapter() = delete;

    // awsGetCallerIdentity.
    static const AdapterSupport::Routes& routes();
    static const ProviderAdapterManifest& manifest();
    static const CatalogData::SupportEntry& catalogEntry();

    // The reader of STS's XML reply, which the JSON cleaner passes unchanged: it is what
    // keeps that reply value-free, so it admits exactly one narrow shape. Tags are matched
    // as exact text, every element it reads must occur exactly once, and a value holding
    // "<", ">" or "&" is refused, so no entity is ever decoded and no nested markup read.
    // Every refusal is QuorvaneError::providerResultInvalid; nothing of a refused reply is
    // returned.
    struct STSXMLReader {
        STSXMLReader() = delete;

        static constexpr std::size_t maximumBodyBytes = 65'536;
        static constexpr std::size_t maximumValueBytes = 2'048;

        // A body of at most 65,536 bytes of UTF-8 containing "<GetCallerIdentityResponse",
        // whose one GetCallerIdentityResult element holds one Account, Arn and UserId leaf.
        static CallerIdentity callerIdentity(platform::ByteView body);
        // The text between "<name>" and "</name>" when each occurs once in `text`, in that
        // order; nothing when neither occurs. A leaf is at most 2,048 bytes before its
        // surrounding white space is trimmed, and holds no "<", ">" or "&".
        static std::optional<std::string> element(std::string_view name, std::string_view text,
                                                  bool isLeaf);
    };
};

// The adapter's fixed values and its reader, for other code and the tests.
struct AWSProbe {
    AWSProbe() = delete;

    static constexpr std::string_view getCallerIdentityBody =
        "Action=GetCallerIdentity&Version=2011-06-15";
    static const SigV4Scope& stsScope();
    static constexpr std::size_t maximumBodyBytes = AWSAdapter::STSXMLReader::maximumBodyBytes;
    static constexpr std::size_t maximumValueBytes = AWSAdapter::STSXMLReader::maximumValueBytes;
    // Account, ARN and user id.
    static std::tuple<std::string, std::string, std::string> readCallerIdentity(
        platform::ByteView body);
};

}  // namespace quorvane
