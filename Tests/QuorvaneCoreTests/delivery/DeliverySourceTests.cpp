/*
 * These tests check which part of a stored secret a delivery may send, and how a delivery request
 * is stored as JSON. A vault secret is either one plain value or an envelope of named fields, and
 * CredentialDeliverySource::delivered has to return one value from it or throw a QuorvaneError.
 * The helpers secretOf and textOf move between text and secrets, and expectRefusal compares both
 * the kind and the full message of a refusal. Validation of the field name is tested alone first,
 * then as the first step of delivered.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/delivery/CredentialDelivery.hpp"
#include "QuorvaneCore/delivery/DeliveryRecords.hpp"
#include "QuorvaneCore/foundation/CoreTypes.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"

namespace quorvane {
namespace delivery_source_tests {

using nlohmann::json;
using Field = CompositeCredentialField;

VaultSecret secretOf(std::string_view text) {
    return VaultSecret(platform::asBytes(text));
}

// The bytes can be read only inside the withBytes callback, so the text is copied out there as a
// string for comparison.
std::string textOf(const VaultSecret& secret) {
    return secret.withBytes([](platform::ByteView bytes) { return platform::toString(bytes); });
}

// Runs the body and requires a QuorvaneError with this kind and message. If the body returns
// normally, ADD_FAILURE records it; an exception of another type is not caught here and fails the
// test through GoogleTest.
void expectRefusal(const std::function<void()>& body, QuorvaneError::Kind kind,
                   const std::string& message) {
    try {
        body();
        ADD_FAILURE() << "expected: " << message;
    } catch (const QuorvaneError& error) {
        EXPECT_EQ(error.kind(), kind);
        EXPECT_EQ(error.errorDescription(), message);
    }
}

TEST(DeliverySourceTests, FieldWireNames) {
    // The last three fields have the neutral names field5 to field7 on the wire. Stored data
    // relies on these texts, so they must not be swapped for the enumerator names.
    const std::pair<Field, const char*> names[] = {
        {Field::token, "token"},          {Field::identifier, "identifier"},
        {Field::secret, "secret"},        {Field::document, "document"},
        {Field::keyIdentifier, "field5"}, {Field::privateKey, "field6"},
        {Field::refreshToken, "field7"}};
    for (auto [field, name] : names) {
        EXPECT_EQ(wireName(field), name);
        EXPECT_EQ(compositeCredentialFieldNamed(name), field);
    }
    // Lookup is exact: case and surrounding spaces count, and a numbered name outside the three in
    // the table, such as field4 or field8, finds nothing.
    for (const char* other : {"Token", " token", "token ", "field4", "field8", "field", ""}) {
        EXPECT_FALSE(compositeCredentialFieldNamed(other)) << other;
    }
}

TEST(DeliverySourceTests, Validate) {
    // No field at all is valid at this stage, because whether one is needed depends on the stored
    // value, which validate does not receive.
    EXPECT_NO_THROW(CredentialDeliverySource::validate(std::nullopt));
    EXPECT_NO_THROW(CredentialDeliverySource::validate(Field::document));
    expectRefusal([] { CredentialDeliverySource::validate(Field::token); },
                  QuorvaneError::Kind::invalidInput,
                  std::string(CredentialDeliverySource::tokenIsNotAHalf));
    // The two forbidden fields differ in kind: token is invalidInput, a request that makes no
    // sense, while refreshToken is policyDenied, a request that is understood but not allowed.
    expectRefusal([] { CredentialDeliverySource::validate(Field::refreshToken); },
                  QuorvaneError::Kind::policyDenied,
                  std::string(CredentialDeliverySource::userGrantIsNotDeliverable));
}

TEST(DeliverySourceTests, PicksExactlyOneField) {
    // An envelope packs several named secrets into one VaultSecret, so pair is a single stored
    // value that holds both fields.
    auto pair = CompositeCredential::envelope(
        CompositeCredentialKind::identifierAndSecret,
        {{Field::identifier, secretOf("AC123")}, {Field::secret, secretOf("s3cr3t")}});
    auto single = secretOf("sk_live_whole");
    // Bytes that merely begin like an envelope are one value.
    auto lookalike = secretOf(std::string(CompositeCredential::magic) + "\x01garbage");

    EXPECT_EQ(textOf(CredentialDeliverySource::delivered(pair, Field::secret, "Twilio")), "s3cr3t");
    EXPECT_EQ(textOf(CredentialDeliverySource::delivered(pair, Field::identifier, "Twilio")),
              "AC123");
    EXPECT_EQ(textOf(CredentialDeliverySource::delivered(single, std::nullopt, "Stripe")),
              "sk_live_whole");
    // The lookalike carries the envelope's magic prefix but no readable envelope behind it, so it
    // is delivered whole, prefix included.
    EXPECT_EQ(textOf(CredentialDeliverySource::delivered(lookalike, std::nullopt, "Odd")),
              textOf(lookalike));

    // Without a field name, an envelope is refused. Handing over the stored bytes would put both
    // the identifier and the secret into one destination.
    expectRefusal([&] { CredentialDeliverySource::delivered(pair, std::nullopt, "Twilio"); },
                  QuorvaneError::Kind::policyDenied,
                  "\"Twilio\" holds more than one field, and what is stored for it is an envelope "
                  "carrying every one of them. A delivery writes one named field into one named "
                  "destination, so this delivery has to say which. Nothing was read out and "
                  "nothing was sent.");
    // The reverse mismatch is refused too: naming a field of a plain value does not fall back to
    // sending the whole value.
    expectRefusal([&] { CredentialDeliverySource::delivered(single, Field::secret, "Stripe"); },
                  QuorvaneError::Kind::policyDenied,
                  "\"Stripe\" holds one value rather than named fields, so a delivery of it cannot "
                  "name one. Nothing was sent.");
    expectRefusal([&] { CredentialDeliverySource::delivered(lookalike, Field::secret, "Odd"); },
                  QuorvaneError::Kind::policyDenied,
                  CredentialDeliverySource::notCompositeRefusal("Odd"));
    // The envelope is readable but lacks this field. The message uses the field's display name,
    // "Service account JSON" for document, rather than its wire name.
    expectRefusal([&] { CredentialDeliverySource::delivered(pair, Field::document, "Twilio"); },
                  QuorvaneError::Kind::invalidInput,
                  "This credential has no Service account JSON.");
    // The field checks come before the stored value is looked at.
    expectRefusal([&] { CredentialDeliverySource::delivered(single, Field::token, "Stripe"); },
                  QuorvaneError::Kind::invalidInput,
                  std::string(CredentialDeliverySource::tokenIsNotAHalf));
    auto grant = CompositeCredential::envelope(
        CompositeCredentialKind::userGrant,
        {{Field::token, secretOf("access")}, {Field::refreshToken, secretOf("refresh")}});
    // The grant does contain a refresh token, so this refusal comes from the rule about the field
    // and not from its absence.
    expectRefusal([&] { CredentialDeliverySource::delivered(grant, Field::refreshToken, "Me"); },
                  QuorvaneError::Kind::policyDenied,
                  std::string(CredentialDeliverySource::userGrantIsNotDeliverable));

    auto account = CompositeCredential::envelope(
        CompositeCredentialKind::serviceAccountKey,
        {{Field::identifier, secretOf("svc@example")}, {Field::privateKey, secretOf("key")}});
    // The account holds an identifier and a private key. Asking for secret must not hand over the
    // private key in its place.
    expectRefusal([&] { CredentialDeliverySource::delivered(account, Field::secret, "GCP"); },
                  QuorvaneError::Kind::invalidInput, "This credential has no Auth token.");
    // The stored secret is never changed.
    EXPECT_TRUE(CompositeCredential::isComposite(pair));
}

TEST(DeliverySourceTests, RequestJSON) {
    // All three optional parts are set here: the source field, the target and the rotation id. The
    // bare version further down removes exactly these.
    CredentialDeliveryRequest request{UUID::random(),          UUID::random(),    UUID::random(),
                                      UUID::random(),          Field::privateKey, "DATABASE_URL",
                                      DeliveryTarget::preview, UUID::random()};
    json written = request.toJSON();
    // The request stores the field by number, 6 for privateKey, and not by its wire name "field6".
    EXPECT_EQ(written["sourceField"], 6);
    EXPECT_EQ(written["target"], "preview");
    EXPECT_EQ(written["projectID"], request.projectID.toString());
    EXPECT_EQ(CredentialDeliveryRequest::fromJSON(written), request);

    json bare = written;
    for (const char* key : {"sourceField", "target", "rotationID"}) {
        bare.erase(key);
    }
    auto decoded = CredentialDeliveryRequest::fromJSON(bare);
    EXPECT_FALSE(decoded.sourceField || decoded.target || decoded.rotationID);
    // Encoding the bare request again gives the same JSON, so empty optionals are left out and not
    // written as null.
    EXPECT_EQ(decoded.toJSON(), bare);

    // Field numbers 0 and 8 are refused, and so is the text "secret", even though that is a valid
    // wire name. Target texts are case-sensitive.
    const std::pair<const char*, json> wrong[] = {
        {"sourceField", 0},    {"sourceField", 8},     {"sourceField", "secret"},
        {"target", "Preview"}, {"destinationName", 5}, {"bindingID", "binding"},
    };
    for (const auto& [key, value] : wrong) {
        // Each round starts from a new copy of the valid JSON, so exactly one key is wrong when
        // decoding fails.
        json damaged = written;
        damaged[key] = value;
        EXPECT_THROW(CredentialDeliveryRequest::fromJSON(damaged), DecodingError) << key;
    }
    json missing = written;
    missing.erase("sourceVaultItemID");
    EXPECT_THROW(CredentialDeliveryRequest::fromJSON(missing), DecodingError);
}

}  // namespace delivery_source_tests
}  // namespace quorvane
