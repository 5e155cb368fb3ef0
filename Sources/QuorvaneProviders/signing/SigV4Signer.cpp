/*
 * Turns one HTTPS request into an AWS Signature Version 4 Authorization header and the values that
 * travel with it. authorization() drives the work in a fixed order: it checks the URL and the
 * signed header set, formats the time, hashes the body, collects the header values, then passes
 * them through canonicalRequest(), stringToSign() and signature(). The time text, its date part
 * and the body hash are computed once and reused, because the receiver recomputes the signature
 * from the same values and a difference in one character breaks it. A refusal is thrown before a
 * result is returned, and no state survives between calls.
 */
#include "QuorvaneProviders/signing/SigV4Signer.hpp"

#include <chrono>
#include <cstdio>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/secrets/CompositeCredential.hpp"
#include "QuorvanePlatform/Crypto.hpp"

namespace quorvane {
namespace {

using platform::ByteView;

constexpr std::string_view templateMismatch =
    "Provider request does not match an approved operation template.";
constexpr std::string_view terminator = "aws4_request";

[[noreturn]] void refuseTemplate() {
    throw QuorvaneError::transport(std::string(templateMismatch));
}

// Only a plain https URL of a named host is signed: anything the canonical request of
// this profile cannot describe (a query, a port, user information, a fragment) would
// make the signed request differ from the one sent.
void requireSignableURL(const URL& url) {
    if (url.scheme() != "https" || !url.host() || url.host()->empty() || url.query() ||
        url.fragment() || url.user() || url.password() || url.port()) {
        refuseTemplate();
    }
}

std::string credentialScope(std::string_view dateStamp, const SigV4Signer::Scope& scope) {
    std::string text;
    // The 3 counts the slashes. With an 8-character date stamp, region us-east-1 and service s3,
    // the text is 8 + 9 + 2 + 3 + 12 = 34 characters.
    text.reserve(dateStamp.size() + scope.region.size() + scope.service.size() + 3 +
                 terminator.size());
    text.append(dateStamp).append("/").append(scope.region).append("/").append(scope.service);
    text.append("/").append(terminator);
    return text;
}

constexpr bool isKeyIDCharacter(std::uint8_t byte) noexcept {
    return (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9');
}

// The access key ID is not a secret and is kept as ordinary text. Its shape is 16 to
// 128 upper-case ASCII letters and digits over the whole field: any other byte, a
// multi-byte sequence or a trailing line break included, fails the check.
std::string accessKeyID(const VaultSecret& envelope) {
    return CompositeCredential::withCompositeField(
        envelope, CompositeCredentialField::identifier, [](ByteView bytes) {
            bool shaped = bytes.size() >= 16 && bytes.size() <= 128;
            for (std::uint8_t byte : bytes) {
                // Once false, the flag stays false: the loop visits the remaining bytes but no
                // longer tests them. A 15-byte field therefore fails however good its characters
                // are.
                shaped = shaped && isKeyIDCharacter(byte);
            }
            if (!shaped) {
                throw QuorvaneError::invalidInput(
                    "The saved AWS access key ID is not in AWS's documented shape.");
            }
            return platform::toString(bytes);
        });
}

}  // namespace

SigV4Signer::Signed SigV4Signer::authorization(HTTPMethod method, const URL& url, ByteView body,
                                               std::optional<std::string_view> contentType,
                                               const std::set<SignedRequestHeader>& signedHeaders,
                                               const Scope& scope, platform::Date timestamp,
                                               const VaultSecret& envelope) {
    requireSignableURL(url);
    if (!signedHeaders.contains(SignedRequestHeader::host)) {
        refuseTemplate();
    }

    Signed result;
    result.amzDate = amzDate(timestamp);
    // The stamp is cut from the formatted time rather than computed again, so the date in the
    // credential scope cannot differ from the date in X-Amz-Date, even around midnight.
    const std::string dateStamp = result.amzDate.substr(0, 8);
    result.payloadHash = platform::crypto::sha256Hex(body);

    // The set's order is the wire-name order, which is the canonical order.
    std::vector<std::pair<std::string, std::string>> headers;
    for (SignedRequestHeader header : signedHeaders) {
        std::string value;
        switch (header) {
            case SignedRequestHeader::contentType:
                if (!contentType || contentType->empty()) {
                    refuseTemplate();
                }
                value = std::string(*contentType);
                break;
            case SignedRequestHeader::host:
                // requireSignableURL() has already established that the host holds a value, which
                // this dereference needs.
                value = *url.host();
                break;
            case SignedRequestHeader::xAmzContentSHA256:
                value = result.payloadHash;
                break;
            case SignedRequestHeader::xAmzDate:
                value = result.amzDate;
                break;
        }
        headers.emplace_back(std::string(wireName(header)), std::move(value));
    }
    for (const auto& header : headers) {
        if (!result.signedHeaders.empty()) {
            result.signedHeaders += ';';
        }
        result.signedHeaders += header.first;
        result.canonicalHeaderNames.push_back(header.first);
    }

    // The query is passed as empty text because requireSignableURL() has refused a URL that has
    // one. It still takes up its own line in the canonical request.
    const std::string request =
        canonicalRequest(rawValue(method), url.path(), "", headers, result.payloadHash);
    const std::string toSign = stringToSign(result.amzDate, dateStamp, scope, request);

    // Checked ahead of signature(), so a malformed key ID is refused before the secret is read or
    // a key derived.
    const std::string keyID = accessKeyID(envelope);
    const std::string signatureText = signature(toSign, dateStamp, scope, envelope);

    result.authorization.append(algorithm)
        .append(" Credential=")
        .append(keyID)
        .append("/")
        .append(credentialScope(dateStamp, scope))
        .append(", SignedHeaders=")
        .append(result.signedHeaders)
        .append(", Signature=")
        .append(signatureText);
    return result;
}

std::string SigV4Signer::canonicalRequest(
    std::string_view method, std::string_view path, std::string_view canonicalQueryString,
    const std::vector<std::pair<std::string, std::string>>& headers, std::string_view payloadHash) {
    std::string text;
    text.append(method).append("\n");
    text.append(path.empty() ? std::string_view("/") : path).append("\n");
    text.append(canonicalQueryString).append("\n");
    std::string names;
    for (const auto& [name, value] : headers) {
        text.append(name).append(":").append(value).append("\n");
        if (!names.empty()) {
            names += ';';
        }
        names += name;
    }
    // The last header line already ended with a line feed, so this one makes the blank line. For
    // GET on an empty path with host as the sole header, the lines are GET, /, an empty query,
    // host:value, a blank line, host and the payload hash. Nothing follows the hash, since an
    // extra line feed would change the digest in stringToSign().
    text.append("\n").append(names).append("\n");
    text.append(payloadHash);
    return text;
}

std::string SigV4Signer::stringToSign(std::string_view amzDate, std::string_view dateStamp,
                                      const Scope& scope, std::string_view canonicalRequest) {
    std::string text;
    text.append(algorithm).append("\n");
    text.append(amzDate).append("\n");
    text.append(credentialScope(dateStamp, scope)).append("\n");
    text.append(platform::crypto::sha256Hex(canonicalRequest));
    return text;
}

VaultSecret SigV4Signer::signingKey(std::string_view dateStamp, const Scope& scope,
                                    const VaultSecret& envelope) {
    VaultSecret secret =
        CompositeCredential::withCompositeField(envelope, CompositeCredentialField::secret,
                                                [](ByteView bytes) { return VaultSecret(bytes); });
    // Tested before the prefix is added: afterwards the key text would hold "AWS4" and could no
    // longer be empty.
    if (secret.isEmpty()) {
        throw QuorvaneError::invalidInput("The saved AWS secret access key is empty.");
    }
    // Each link is its own zeroing holder, released (and wiped) when this returns or
    // throws; only the last one leaves.
    VaultSecret kSecret = secret.aws4Prefixed();
    VaultSecret kDate = kSecret.hmacSHA256(platform::asBytes(dateStamp));
    VaultSecret kRegion = kDate.hmacSHA256(platform::asBytes(scope.region));
    VaultSecret kService = kRegion.hmacSHA256(platform::asBytes(scope.service));
    return kService.hmacSHA256(platform::asBytes(terminator));
}

std::string SigV4Signer::signature(std::string_view stringToSign, std::string_view dateStamp,
                                   const Scope& scope, const VaultSecret& envelope) {
    VaultSecret kSigning = signingKey(dateStamp, scope, envelope);
    return kSigning.withBytes([&](ByteView key) {
        platform::crypto::Digest256 code =
            platform::crypto::hmacSHA256(key, platform::asBytes(stringToSign));
        std::string text = hex(code);
        // The wipe must follow hex(), which reads the digest; the hex text is what leaves.
        platform::wipe(code);
        return text;
    });
}

std::string SigV4Signer::amzDate(platform::Date date) {
    using namespace std::chrono;
    // floor, unlike a cast, rounds toward the past for times before the epoch as well: -0.5 s
    // becomes -1 s, not 0. The day is floored the same way, so seconds - day lies between 0 and
    // 86399 and the clock fields are never negative.
    const auto seconds = floor<std::chrono::seconds>(date);
    const auto day = floor<days>(seconds);
    const year_month_day calendar{day};
    const hh_mm_ss<std::chrono::seconds> time{seconds - day};
    char text[32];
    // Zero padding keeps each field at a fixed width, which the substr(0, 8) in authorization()
    // relies on. A four-digit year gives 16 characters and a terminating null, well inside the
    // buffer.
    std::snprintf(text, sizeof text, "%04d%02u%02uT%02d%02d%02dZ",
                  static_cast<int>(calendar.year()), static_cast<unsigned>(calendar.month()),
                  static_cast<unsigned>(calendar.day()), static_cast<int>(time.hours().count()),
                  static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()));
    return text;
}

std::string SigV4Signer::hex(ByteView bytes) {
    return platform::crypto::hex(bytes);
}

}  // namespace quorvane
