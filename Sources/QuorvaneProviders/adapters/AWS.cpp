/*
 * Describes AWS to the rest of the program and reads its one reply. The route table and the
 * manifest tie a single signed POST to two callbacks, aws::principal for verification and
 * aws::callerIdentity for the operation. Both hand the body to STSXMLReader, which cuts out the
 * result element, then its three leaves, and both pass the strings they use through identifierText
 * together with the credential. The callbacks parse independently and share no state. Routes,
 * manifest, catalogue entry and signing scope are function-local statics built on first use, so
 * callers may ask for them in any order.
 */
#include "QuorvaneProviders/adapters/AWS.hpp"

#include <utility>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvanePlatform/Text.hpp"
#include "QuorvaneProviders/catalog/CatalogEntryParts.hpp"

namespace quorvane {

namespace aws {

using Parts = CatalogEntryParts;
using Reader = AWSAdapter::STSXMLReader;

// An ARN is documented up to 2,048 bytes; the account id and user id are short.
constexpr std::size_t arnBytes = 2'048;

namespace links {
// The link constants are shared: the connection steps, the token source and the research documents
// cite the same ones, so editing an address here moves each citation of it.
constexpr std::string_view signedRequests =
    "https://docs.aws.amazon.com/IAM/latest/UserGuide/reference_sigv-create-signed-request.html";
constexpr std::string_view getCallerIdentity =
    "https://docs.aws.amazon.com/STS/latest/APIReference/API_GetCallerIdentity.html";
// Cited only in the research documents, as the source of the worked signing example; no connection
// step sends the owner there.
constexpr std::string_view glacierSigning =
    "https://docs.aws.amazon.com/amazonglacier/latest/dev/amazon-glacier-signing-requests.html";
constexpr std::string_view accessKeys =
    "https://docs.aws.amazon.com/IAM/latest/UserGuide/id_credentials_access-keys.html";
}  // namespace links

// The single exit for a reply that cannot be accepted, so each failed check looks the same to the
// caller. Being [[noreturn]] it also ends the branch that calls it: leaf and element go on to use
// values that exist only because this call never comes back.
[[noreturn]] void refuse() {
    throw QuorvaneError::providerResultInvalid();
}

// How many times `needle` occurs in `text`, counting from the end of each occurrence.
std::size_t occurrences(std::string_view text, std::string_view needle) {
    std::size_t count = 0;
    // Stepping by the needle's length means overlapping matches are not counted, and it is why the
    // needle must not be empty: a zero step would find the same position for ever. For "<Arn>" in
    // "<Arn>a</Arn><Arn>" the matches are at 0 and 12, the last search starts at 17, the end of
    // the text, and the count is 2.
    for (std::size_t at = text.find(needle); at != std::string_view::npos;
         at = text.find(needle, at + needle.size())) {
        ++count;
    }
    return count;
}

// Turns an absent element into a refusal. Duplicated or half-open tags have already thrown inside
// element, so only the case where neither tag occurs reaches the test here. An element that is
// present but empty is not refused: it comes back as an empty string, and the callers'
// identifierText step decides about it.
std::string leaf(std::string_view name, std::string_view result) {
    std::optional<std::string> value = Reader::element(name, result, true);
    if (!value) {
        refuse();
    }
    return std::move(*value);
}

// The verification callback. The account is mandatory and the ARN is not: an account that
// identifierText does not return refuses the whole reply, while such an ARN is just left absent in
// the principal. The user id is not used, yet a reply without it still fails, because the reader
// demands all three leaves.
ProviderPrincipal principal(const FixedHTTPResponse& reply, const VaultSecret& credential) {
    const CallerIdentity identity = Reader::callerIdentity(reply.body);
    std::optional<std::string> account = AdapterSupport::identifierText(
        identity.account, ValueFree::maximumIdentifierBytes, credential);
    if (!account) {
        refuse();
    }
    // The ARN gets arnBytes as its bound, the same 2,048 as the reader's maximumValueBytes.
    // Trimming can only shorten a value, so an ARN the reader let through never exceeds this
    // bound; raising one limit without the other would break that match.
    return {std::move(account), AdapterSupport::identifierText(identity.arn, arnBytes, credential)};
}

// The operation callback. Unlike principal it does not refuse when identifierText returns nothing:
// orMissing puts the missing-item mark in that place, so the result always has its three keys. The
// same odd account can therefore fail verification and still give a row here. A malformed body
// throws in both.
ValueFree::Projection callerIdentity(platform::ByteView body, const VaultSecret& credential) {
    const CallerIdentity identity = Reader::callerIdentity(body);
    const auto text = [&](const std::string& value, std::size_t maxBytes) {
        return AdapterSupport::orMissing(
            AdapterSupport::identifierText(value, maxBytes, credential));
    };
    // The keys are fixed literals and never come from the reply, so the reply can influence only
    // the values beside them.
    return {{"account", text(identity.account, ValueFree::maximumIdentifierBytes)},
            {"arn", text(identity.arn, arnBytes)},
            {"user_id", text(identity.userID, ValueFree::maximumIdentifierBytes)}};
}

// Fills the catalogue entry field by field. It is mostly text for the owner, but the provider, the
// operation and the credential class must agree with AWSAdapter::manifest(), which states them
// separately; nothing here checks that they do.
CatalogData::SupportEntry entry() {
    using enum CapabilityStatus;
    CatalogData::SupportEntry made;
    made.id = "aws";
    made.name = "Amazon Web Services";
    made.shortName = "AWS";
    made.summary =
        "Confirm an AWS access key pair is live and read the account, ARN and user id behind it. "
        "It signs, never sent.";
    made.category = CatalogCategoryID::backendCloud;
    made.serviceType = "Cloud infrastructure and compute";
    made.authModes = {"Access key"};
    made.capabilities =
        Parts::adapterTracks("Replace the saved key pair", "AWS billing", "Caller identity");
    made.implemented = Provider::aws;
    // The order matters: the key of the second step belongs to the user made in the first, and the
    // third pastes both halves of that key. The last step is a warning about credentials that will
    // not work, not something to carry out.
    made.connectionSteps = {
        Parts::step("In the AWS console, open IAM and create a user for Quorvane with no "
                    "permissions policy attached at all. GetCallerIdentity needs none; AWS states "
                    "it itself: \"No permissions are required to perform this operation.\"",
                    links::getCallerIdentity),
        Parts::step("Create an access key for that user and copy both halves: the access key ID "
                    "and the secret access key. AWS shows the secret once.",
                    links::accessKeys),
        Parts::step("Paste both halves into the two fields. They are stored together in this "
                    "computer's keychain, and neither half is ever sent to AWS: the secret key computes "
                    "a signature over the method, host, path and headers, and only the signature "
                    "travels.",
                    links::signedRequests),
        Parts::step("Do not paste temporary credentials from AssumeRole or an identity-centre "
                    "session. Those need a session token Quorvane deliberately does not send, and "
                    "they expire.",
                    links::getCallerIdentity),
    };
    made.providerCallout =
        "The first connection whose credential is never sent. The secret access key stays in the "
        "Keychain and keys a per-request signature computed inside the broker, so neither AWS nor "
        "anything else receives it. One route is in the route table and it is all the "
        "application can reach at AWS: the STS endpoint, which returns the account, ARN and user "
        "id. No bucket, instance, Secrets Manager secret or billing figure has a representation "
        "in the route table. Temporary AssumeRole credentials are not supported, because they "
        "need a session token this connection never sends.";
    made.minimumPermission =
        "An IAM user with no policy attached. AWS documents that GetCallerIdentity needs no "
        "permission and works even under an explicit deny, because the same information is "
        "returned when access is denied, so the floor is zero and any policy is broader than "
        "needed. Not an administrator key, not a root account key, and not temporary credentials "
        "(AssumeRole or IAM Identity Center), which carry a session token this connection does "
        "not send. What is read is the account id, ARN and user id and nothing else: no bucket, "
        "instance, secret, cost figure, CloudTrail event or IAM policy.";
    // Names the same Operation as the manifest's operations table, and its text promises exactly
    // the three values aws::callerIdentity projects. A field added to or dropped from that
    // projection makes this wording untrue.
    made.operationDetails = {Parts::read(
        Operation::awsGetCallerIdentity, "Confirm the identity", "Account",
        "One signed POST to the STS endpoint with the documented body, reading the account id, "
        "ARN and user id AWS returns for the signing key. AWS requires no permission for the call "
        "and returns the same information when access is denied; the reply's request id is not "
        "read. Nothing is created, changed or revealed.")};
    made.rateLimitNote =
        "AWS throttles STS per account without a published per-minute figure, and answers "
        "throttling with HTTP 400 and a Throttling error, or HTTP 503. A 429 maps the standard "
        "way and a 5xx to upstream unavailable; the operation stops and reports, and nothing "
        "retries automatically. One request per verification and one per read.";
    made.tokenLifetimeNote =
        "An IAM access key does not expire until it is deactivated or deleted, and AWS shows the "
        "secret access key once, at creation. Rotation is create-then-delete with an overlap, "
        "since AWS allows two active keys per user: create the new key, save it here, verify, "
        "then deactivate and delete the old one. If this computer is lost, deactivate the key in IAM; "
        "no signature can be computed without the secret half, which never left the Keychain.";
    made.valueLine = "Which AWS account and identity your key belongs to.";
    made.capabilityVerbs = {{"checkmark.seal", "Confirm a key is live"},
                            {"person.text.rectangle", "See the account and ARN"},
                            {"signature", "Sign without sending it"},
                            {"link", "Bind one to an environment"},
                            {"sparkles", "Let an agent use it"}};
    made.accessChip = "IAM user, no policy attached";
    made.tokenSource = "Create an access key for an IAM user in the AWS console.";
    made.tokenSourceURL = catalogURL(links::accessKeys);
    made.custodyKind = CompositeCredentialKind::accessKeyPair;
    // Repeated in AWSAdapter::manifest() with the same signing scheme; change the two together.
    made.credentialClass = CredentialClass::signedRequest(RequestSigningScheme::sigV4);
    // These arguments are given by position, and nothing in the call labels them: service, what is
    // reached, how it is reached, whether the value can be read back, then documents and notes.
    // Exchanging two of the leading strings would be easy to overlook.
    made.research = ResearchManifest{
        "AWS Security Token Service",
        "The AWS account, ARN and user id behind a long-term access key — never a resource in the "
        "account",
        "One POST of the literal form body to the STS endpoint, signed with SigV4, for both the "
        "acceptance check and the principal",
        SecretValueRetrievability::metadataOnly,
        Parts::docs({{"Create a signed AWS API request (SigV4)", links::signedRequests},
                     {"STS GetCallerIdentity", links::getCallerIdentity},
                     {"Amazon Glacier — Signing Requests (the published worked vector)",
                      links::glacierSigning},
                     {"Managing access keys for IAM users", links::accessKeys}}),
        Parts::texts({
            "AWS is the first signed-request provider and comes first because it adds the fewest "
            "mechanisms (no browser, redirect, token endpoint, expiry or refresh) while exercising "
            "all four transport seams: a literal form body, a fixed content type, no header "
            "credential and a computed-signature source.",
            "One exact route: the POST of AWS's own example body to the STS endpoint with the form "
            "content type; no region or tenant in the URL, hence no regions; the credential scope "
            "names us-east-1 and sts, as AWS's example for this host does.",
            "This route is the verify route because it needs no permission (a least-privilege key "
            "still verifies) and its reply names the principal (Account, Arn, UserId); since the "
            "same information comes back when access is denied, the connect copy asks for a user "
            "with no policy at all.",
            "The SigV4 algorithm as AWS documents it: the canonical request (method, canonical "
            "URI, canonical query, canonical headers, signed headers, hashed payload, joined by "
            "newlines); the string to sign (AWS4-HMAC-SHA256, the ISO-8601 basic timestamp, the "
            "scope date/region/service/aws4_request and the hex SHA-256 of the canonical "
            "request); the chained HMAC key derivation from \"AWS4\" plus the secret over date, "
            "region, service and \"aws4_request\"; the Authorization header form with no comma "
            "between the algorithm and the credential; SigV4a (ECDSA, region sets) is out of "
            "scope.",
            "The signed-header set is fixed per route (host, content-type, x-amz-date) and the "
            "signed-headers list derives from it, so no request can add a signed header; host "
            "comes from the route's URL, never from the request's header dictionary; "
            "x-amz-content-sha256 is not signed because AWS requires it for S3 only and STS's "
            "example omits it.",
            "x-amz-security-token is out of scope: only long-term keys sign, never session "
            "credentials, and the connect copy says temporary credentials are unsupported.",
            "The reply is XML (the family's first non-JSON body), shaped as response, result with "
            "Arn, UserId and Account, then response metadata with a request id; the projection "
            "therefore has its own bounded reader: a 64 KiB body bound, each element exactly "
            "once, a 2,048-byte value bound (AWS documents the ARN's maximum length as 2,048), a "
            "required result nesting and refusal of any markup inside a value, which removes any "
            "need for an entity policy; the request id is not projected.",
            "Verify is AWS's only operation by decision; a second AWS read would have to be "
            "id-free, query-free, expressible as a fixed form body and come with its own "
            "citation.",
            "The signer is proven against the \"Example Signature Calculation\" worked example of "
            "AWS's Glacier signing page (canonical request, its hash, string to sign and final "
            "signature for AWS's published demonstration key); the streaming example on the same "
            "page is not used because its printed canonical request omits two headers its "
            "request carries.",
            "STS operations: only GetCallerIdentity is in the route table; AssumeRole, "
            "AssumeRoleWithWebIdentity, GetFederationToken and GetSessionToken all mint "
            "credentials and none is in the route table; a key held here must never be able to "
            "mint another.",
            "IAM (users, groups, roles, policies, access keys): trust class admin throughout; none "
            "in the route table; any second read needs its own decision.",
            "Secrets Manager: value-bearing by definition and out of scope; this is the AWS "
            "account connection, so the entry is not a secret manager, and no Secrets Manager "
            "route may be added.",
            "S3, EC2, Lambda, RDS, CloudFormation and every other service: none is in the route "
            "table; the egress allowlist holds the one STS host.",
            "Cost Explorer and Billing: trust class billing, none in the route table; the billing "
            "capability track is marked external accordingly.",
            "Secret store: an access key pair could be delivered as the two environment entries "
            "AWS_ACCESS_KEY_ID and AWS_SECRET_ACCESS_KEY (two approvals, one per entry), but only "
            "once a delivery can name which field of a composite credential it writes; delivering "
            "the whole composite value would put both halves into one variable.",
            "What is read: the account id, ARN and user id only; no bucket, object, instance, "
            "function, database, secret, policy, role, cost figure, CloudTrail event or support "
            "case; one route on one host is the whole egress surface.",
        }),
    };
    return made;
}

}  // namespace aws

const AdapterSupport::Routes& AWSAdapter::routes() {
    // The stored key has no header of its own, which is why credentialHeader is nowhere() while
    // the source is a computed signature; the signed headers and the scope are the inputs that
    // signature needs, so these fields change together. The content type is among the signed
    // headers and must stay set. If roleURL throws, the static remains unbuilt and the next call
    // tries again.
    static const AdapterSupport::Routes table = {
        {TableRoute::awsGetCallerIdentity,
         ProviderRouteSpec{
             .provider = Provider::aws,
             .url = AdapterSupport::roleURL("aws-sts", "/"),
             .credentialHeader = ProviderCredentialHeader::nowhere(),
             .literalBody = std::string(AWSProbe::getCallerIdentityBody),
             .contentType = "application/x-www-form-urlencoded",
             .credentialSource = CredentialSource::computedSignature(),
             .signedHeaders = {SignedRequestHeader::contentType, SignedRequestHeader::host,
                               SignedRequestHeader::xAmzDate},
             .signingScope = AWSProbe::stsScope(),
         }},
    };
    return table;
}

const ProviderAdapterManifest& AWSAdapter::manifest() {
    // Verification and the only operation use the same route, so one kind of reply is read by
    // aws::principal in the first case and by aws::callerIdentity in the second. Both route names
    // must be keys of routes(), which this initialiser calls; routes() never calls back, so there
    // is no cycle between the two statics. The designated fields have to follow their declaration
    // order.
    static const ProviderAdapterManifest value{
        .provider = Provider::aws,
        .credentialClass = CredentialClass::signedRequest(RequestSigningScheme::sigV4),
        .verifyRoute = TableRoute::awsGetCallerIdentity,
        .principal = aws::principal,
        .operations = {{Operation::awsGetCallerIdentity,
                        {TableRoute::awsGetCallerIdentity, "AWS caller identity retrieved.",
                         aws::callerIdentity}}},
        .statusOverrides = {},
        .routes = routes(),
        .regionRoutes = {},
    };
    return value;
}

const CatalogData::SupportEntry& AWSAdapter::catalogEntry() {
    // Built once, so the long texts are not assembled again per call and each caller gets a
    // reference to the same object.
    static const CatalogData::SupportEntry value = aws::entry();
    return value;
}

CallerIdentity AWSAdapter::STSXMLReader::callerIdentity(platform::ByteView body) {
    // Tested before the UTF-8 check and the tag searches, so their cost is bounded whatever
    // arrives. A body of exactly 65,536 bytes passes and one of 65,537 is refused.
    if (body.size() > maximumBodyBytes) {
        aws::refuse();
    }
    // A view of the caller's bytes, not a copy; it is used only during this call, and what is
    // returned owns its text. An empty body gives an empty view, which the next test refuses.
    const std::string_view text(reinterpret_cast<const char*>(body.data()), body.size());
    // The root tag is sought without its closing ">" because STS puts a namespace attribute inside
    // it. The exact match that element makes would not find such a tag, so the root gets only this
    // presence test.
    if (!platform::text::isValidUTF8(text) ||
        text.find("<GetCallerIdentityResponse") == std::string_view::npos) {
        aws::refuse();
    }
    // Narrowing to the result first means the leaves are searched and counted only inside it; an
    // Account element elsewhere in the reply neither counts as a duplicate nor stands in for a
    // missing one. It is not a leaf, so its markup is kept and the value limit does not apply.
    const std::optional<std::string> result = element("GetCallerIdentityResult", text, false);
    if (!result) {
        aws::refuse();
    }
    // Each in turn, so a refusal never leaves a partly read identity behind.
    std::string account = aws::leaf("Account", *result);
    // The names are the tags as STS spells them and are matched with case: "ARN" or "userId" would
    // count as absent and refuse the reply.
    std::string arn = aws::leaf("Arn", *result);
    std::string userID = aws::leaf("UserId", *result);
    return {std::move(account), std::move(arn), std::move(userID)};
}

// Works by counting tags and cutting between them, not by parsing XML. For "Arn" in "<Arn> x
// </Arn>" the inner text starts at 5, the closing tag is found at 8, and the leaf comes back as
// "x". Absent is returned only when neither tag occurs; each other mismatch throws.
std::optional<std::string> AWSAdapter::STSXMLReader::element(std::string_view name,
                                                             std::string_view text, bool isLeaf) {
    // The brackets are part of the search text, so "<Arn>" is not found inside a longer name, nor
    // in a tag with attributes. Such a tag counts as no opening beside one closing and is refused
    // below. A self-closing "<Arn/>" matches neither text and is reported as absent.
    const std::string opening = "<" + std::string(name) + ">";
    const std::string closing = "</" + std::string(name) + ">";
    const std::size_t openings = aws::occurrences(text, opening);
    const std::size_t closings = aws::occurrences(text, closing);
    // Must precede the cutting, since find takes the first match and would silently choose one of
    // two values. An element nested in another of the same name is caught here too.
    if (openings > 1 || closings > 1) {
        aws::refuse();
    }
    if (openings == 0) {
        // Neither tag means the element is absent, which the caller judges; a closing tag alone
        // means broken markup and is refused at once.
        if (closings == 0) {
            return std::nullopt;
        }
        aws::refuse();
    }
    // An opening tag that is never closed, as in a reply cut off halfway.
    if (closings == 0) {
        aws::refuse();
    }
    // Both searches must succeed, because each tag has been counted exactly once by now; no npos
    // can enter the arithmetic.
    const std::size_t innerStart = text.find(opening) + opening.size();
    const std::size_t innerEnd = text.find(closing);
    // Catches a closing tag that stands before the opening one. In "</Arn>x<Arn>" innerStart is 12
    // and innerEnd 0, and the unsigned subtraction below would wrap to a huge length. Equal
    // positions are allowed: they are an empty element.
    if (innerEnd < innerStart) {
        aws::refuse();
    }
    const std::string_view inner = text.substr(innerStart, innerEnd - innerStart);
    if (!isLeaf) {
        return std::string(inner);
    }
    // Only leaves are held to this, since the result element necessarily contains tags. An empty
    // leaf passes both tests, and one of nothing but white space is trimmed to an empty string,
    // not reported as absent.
    if (inner.size() > maximumValueBytes || inner.find_first_of("<>&") != std::string_view::npos) {
        aws::refuse();
    }
    return platform::text::trimmed(inner);
}

const SigV4Scope& AWSProbe::stsScope() {
    // Region first, then service. Both enter the credential scope that SigV4 signs, so they must
    // be the ones the host behind the route expects; the route table takes its signingScope from
    // here, which keeps a single definition.
    static const SigV4Scope scope{"us-east-1", "sts"};
    return scope;
}

// Gives the same reading as the callbacks' first step, without identifierText, so the strings are
// those of the reply after trimming. It throws on the same bodies as the reader. The three tuple
// members have one type, so only their order tells them apart.
std::tuple<std::string, std::string, std::string> AWSProbe::readCallerIdentity(
    platform::ByteView body) {
    CallerIdentity identity = AWSAdapter::STSXMLReader::callerIdentity(body);
    return {std::move(identity.account), std::move(identity.arn), std::move(identity.userID)};
}

}  // namespace quorvane
