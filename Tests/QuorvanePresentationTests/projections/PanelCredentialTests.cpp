/*
 * Follows a service's free-text authentication modes through the panel projections: a mode names a
 * credential kind, the kind and the modes give the input fields, and a whole catalog row gives the
 * card's button and the credential page. Tables of literal inputs and expected values pin the
 * precedence between keywords, so a changed rule shows up as a single failing case. The row tests
 * share one small builder and vary modes, adapter, availability and documentation links, and one
 * check reads the compiled catalog. The tests share no mutable state and can run in any order.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "QuorvanePresentation/projections/PanelProjections.hpp"

// The catalog says how a service authenticates only in free text; these pin how that
// text becomes the form the panel collects, its inputs and the card's button.
namespace quorvane {
namespace panel_credential_tests {

using Kind = ProviderCredentialKind;
using Role = ProviderCredentialField::Role;

// The defaults make a row available, so the button depends on the modes and the adapter unless a
// test passes another availability. An empty `implemented` means no compiled adapter; members not
// set here keep their own defaults.
CatalogProvider row(std::vector<std::string> authModes, std::optional<Provider> implemented,
                    CatalogAvailability availability = CatalogAvailability::available) {
    CatalogProvider provider;
    provider.id = "acme";
    provider.name = "Acme";
    provider.availability = availability;
    provider.implemented = implemented;
    provider.authModes = std::move(authModes);
    return provider;
}

TEST(PanelCredentialKinds, ModeTextsNameTheirKindInTheFixedOrder) {
    struct Case {
        const char* mode;
        std::optional<Kind> kind;
    };
    // Several texts hold more than one keyword, which is what fixes the order. "Account SID and
    // Auth token" contains "token" but must give sidAndToken, and "Service account JSON key"
    // contains "key" but must give serviceAccountFile. "RSA KEYPAIR" and "client ID" show that
    // letter case does not matter. An unrecognised or empty text gives no kind instead of falling
    // back to token.
    const std::vector<Case> cases = {
        {"OAuth token", Kind::token},  // "token" is tested before "oauth"
        {"OAuth 2.0", Kind::oauth},
        {"Account SID and Auth token", Kind::sidAndToken},
        {"Considered", Kind::sidAndToken},  // "sid" inside a word still counts
        {"API Key and Secret", Kind::token},
        {"AWS access key", Kind::keyPair},
        {"Key pair", Kind::keyPair},
        {"RSA KEYPAIR", Kind::keyPair},
        {"Client credentials", Kind::clientIDAndSecret},
        {"client ID", Kind::clientIDAndSecret},
        {"Client Secret", Kind::clientIDAndSecret},
        {"Service account JSON key", Kind::serviceAccountFile},
        {"Password", std::nullopt},
        {"", std::nullopt},
    };
    // All cases share one assertion, so the mode text is added to tell which one failed.
    for (const Case& c : cases) {
        EXPECT_EQ(credentialKindOfMode(c.mode), c.kind) << c.mode;
    }
    // "Password" names no kind and is skipped rather than ending the search. Of the two modes
    // left, the result is that of "OAuth", the earlier in the list.
    EXPECT_EQ(deriveCredentialKind({"Password", "OAuth", "API key"}), Kind::oauth);
    EXPECT_EQ(deriveCredentialKind({}), std::nullopt);
    EXPECT_EQ(deriveCredentialKind({"Password"}), std::nullopt);
}

TEST(PanelCredentialKinds, RawValuesVerbsAndTitles) {
    // Paired by position with allProviderCredentialKinds, so a kind added or moved there needs its
    // text at the same index here.
    const std::vector<std::string> raws = {"oauth", "token", "key-pair", "sid-and-token",
                                           "client-id-and-secret", "service-account-file"};
    for (std::size_t index = 0; index < allProviderCredentialKinds.size(); ++index) {
        const Kind kind = allProviderCredentialKinds[index];
        EXPECT_EQ(rawValue(kind), raws[index]);
        // The raw text must lead back to the same kind, so a value written out with rawValue can
        // be read in again.
        EXPECT_EQ(providerCredentialKindFromRawValue(raws[index]), kind);
        EXPECT_EQ(ctaTitle(kind), kind == Kind::oauth ? "Sign in" : "Enable");
        EXPECT_EQ(panelVerb(kind), kind == Kind::oauth ? "Connect" : "Enable");
    }
    // Unlike the mode texts, raw values are matched with their letter case: "token" is known,
    // "Token" is not.
    EXPECT_EQ(providerCredentialKindFromRawValue("Token"), std::nullopt);
}

TEST(PanelCredentialFields, EachKindLabelsItsInputsFromTheProvidersWording) {
    struct Case {
        Kind kind;
        std::vector<std::string> modes;
        std::vector<ProviderCredentialField> fields;
    };
    // For sidAndToken the labels come from splitting the mode: "Account SID / Auth Token / Region"
    // gives three parts, the first two label the inputs and "Region" is dropped. With no mode, or
    // one that does not split, the fixed pair is used. An AWS access key gets its own wording
    // where a plain key pair gets the general one. OAuth has no inputs at all, even when a mode is
    // given.
    const std::vector<Case> cases = {
        {Kind::sidAndToken,
         {"Account SID / Auth Token / Region"},
         {{"sid", "Account SID", Role::identifier}, {"token", "Auth Token", Role::secret}}},
        {Kind::sidAndToken,
         {"Account SID and Auth token"},
         {{"sid", "Account SID", Role::identifier}, {"token", "Auth token", Role::secret}}},
        {Kind::sidAndToken,
         {},
         {{"sid", "Account SID", Role::identifier}, {"token", "Auth token", Role::secret}}},
        {Kind::sidAndToken,
         {"Account SID"},
         {{"sid", "Account SID", Role::identifier}, {"token", "Auth token", Role::secret}}},
        {Kind::serviceAccountFile,
         {"Service account JSON key"},
         {{"service-account", "Service account JSON key", Role::file}}},
        {Kind::serviceAccountFile,
         {},
         {{"service-account", "Service account JSON", Role::file}}},
        {Kind::keyPair,
         {"AWS access key"},
         {{"key-id", "Access key ID", Role::identifier},
          {"key-secret", "Secret access key", Role::secret}}},
        {Kind::keyPair,
         {"Key pair"},
         {{"key-id", "Key ID", Role::identifier}, {"key-secret", "Key secret", Role::secret}}},
        {Kind::clientIDAndSecret,
         {"OAuth client credentials"},
         {{"client-id", "Client ID", Role::identifier},
          {"client-secret", "Client secret", Role::secret}}},
        {Kind::token, {"API Key and Secret"}, {{"token", "API Key and Secret", Role::secret}}},
        // The first mode of the requested kind labels the field; without one, the first mode.
        {Kind::token,
         {"OAuth", "Personal access token"},
         {{"token", "Personal access token", Role::secret}}},
        {Kind::token, {"OAuth"}, {{"token", "OAuth", Role::secret}}},
        {Kind::token, {}, {{"token", "API token", Role::secret}}},
        {Kind::oauth, {"OAuth"}, {}},
    };
    // Whole lists are compared, so the number and order of the inputs count as well as their ids,
    // labels and roles.
    for (const Case& c : cases) {
        // The mode list can be empty, and front() on an empty vector is undefined, hence the test
        // before it.
        EXPECT_EQ(ProviderCredentialField::fields(c.kind, c.modes), c.fields)
            << rawValue(c.kind) << " " << (c.modes.empty() ? "(none)" : c.modes.front());
    }
}

TEST(PanelCredentialFields, CompositeLabelsSplitAtSlashesOrTheFirstAnd) {
    using Parts = std::vector<std::string>;
    EXPECT_EQ(ProviderCredentialField::splitCompositeLabel("Account SID / Auth Token / Region"),
              (Parts{"Account SID", "Auth Token", "Region"}));
    // Empty pieces go; a piece of spaces stays as an empty text; line breaks are kept.
    EXPECT_EQ(ProviderCredentialField::splitCompositeLabel("//A\u00a0/ \t/\nB/"),
              (Parts{"A", "", "\nB"}));
    // The word "and" separates in any letter case, but only once: the second "and" stays inside
    // the last part. Outer spaces are trimmed from both parts.
    EXPECT_EQ(ProviderCredentialField::splitCompositeLabel(" SID AND token and more "),
              (Parts{"SID", "token and more"}));
    // The "and" inside "Sandbox" is no separator. A label that does not split comes back
    // untouched, outer spaces included, whereas split parts are trimmed.
    EXPECT_EQ(ProviderCredentialField::splitCompositeLabel(" Sandbox "), (Parts{" Sandbox "}));
    EXPECT_EQ(ProviderCredentialField::splitCompositeLabel("Brand"), (Parts{"Brand"}));
}

TEST(PanelCredentialFields, FieldsCompareAndHashOverEveryMember) {
    const ProviderCredentialField field{"token", "API key", Role::secret};
    const std::hash<ProviderCredentialField> hash;
    EXPECT_EQ(field, (ProviderCredentialField{"token", "API key", Role::secret}));
    // Equal fields must hash alike. Unequal hashes are not asserted for differing fields, because
    // collisions are allowed.
    EXPECT_EQ(hash(field), hash(ProviderCredentialField{"token", "API key", Role::secret}));
    EXPECT_NE(field, (ProviderCredentialField{"token", "API key", Role::file}));
    EXPECT_NE(field, (ProviderCredentialField{"token", "API token", Role::secret}));
    EXPECT_EQ(field.id(), "token");
}

TEST(PanelCatalogRows, KindFieldsAndCardOfARow) {
    // Without modes, a compiled adapter still takes one secret; without one there is
    // nothing to connect.
    const CatalogProvider adapted = row({}, Provider::twilio);
    // The adapter only supplies the fallback to token. When modes are present their text decides,
    // as the Twilio row further down shows with sidAndToken.
    EXPECT_EQ(credentialKind(adapted), Kind::token);
    EXPECT_EQ(credentialFields(adapted),
              (std::vector<ProviderCredentialField>{{"token", "API token", Role::secret}}));
    EXPECT_EQ(cardCTA(adapted, false), ProviderCardCTA::enable);

    const CatalogProvider planned = row({}, std::nullopt);
    EXPECT_EQ(credentialKind(planned), std::nullopt);
    EXPECT_TRUE(credentialFields(planned).empty());
    // The row is marked available, yet without a credential kind there is nothing to collect and
    // the card says coming soon.
    EXPECT_EQ(cardCTA(planned, false), ProviderCardCTA::comingSoon);

    // A mode that names a kind is enough for a button; no compiled adapter is needed.
    EXPECT_EQ(cardCTA(row({"OAuth 2.0"}, std::nullopt), false), ProviderCardCTA::signIn);
    // Here mode and adapter would both allow connecting, so only the availability can hold the
    // card back. The requested state is treated the same way.
    EXPECT_EQ(cardCTA(row({"API key"}, Provider::openAI, CatalogAvailability::comingSoon), false),
              ProviderCardCTA::comingSoon);
    EXPECT_EQ(cardCTA(row({"API key"}, Provider::openAI, CatalogAvailability::requested), false),
              ProviderCardCTA::comingSoon);
    // A connection outranks whatever the catalog says of availability.
    EXPECT_EQ(cardCTA(row({}, std::nullopt, CatalogAvailability::comingSoon), true),
              ProviderCardCTA::connected);

    const CatalogProvider twilio = row({"Account SID / Auth Token / Region"}, Provider::twilio);
    EXPECT_EQ(credentialKind(twilio), Kind::sidAndToken);
    EXPECT_EQ(credentialFields(twilio),
              (std::vector<ProviderCredentialField>{{"sid", "Account SID", Role::identifier},
                                                    {"token", "Auth Token", Role::secret}}));

    // The compiled catalog's Google Cloud row takes its key as a file.
    const std::optional<CatalogProvider> googleCloud =
        ServiceCatalog::current().provider("google-cloud");
    // Stops the test here if the row is gone, since the lines below dereference the optional.
    ASSERT_TRUE(googleCloud);
    EXPECT_EQ(credentialKind(*googleCloud), Kind::serviceAccountFile);
    EXPECT_EQ(credentialFields(*googleCloud),
              (std::vector<ProviderCredentialField>{
                  {"service-account", "Service account JSON key", Role::file}}));
}

TEST(PanelCatalogRows, CardTexts) {
    // Both lists follow the order of allProviderCardCTAs and are read by the same index.
    const std::vector<std::string> titles = {"Sign in", "Enable", "Coming soon",
                                             "Connected \u2713"};
    const std::vector<std::string> raws = {"signIn", "enable", "comingSoon", "connected"};
    for (std::size_t index = 0; index < allProviderCardCTAs.size(); ++index) {
        const ProviderCardCTA cta = allProviderCardCTAs[index];
        EXPECT_EQ(title(cta), titles[index]);
        EXPECT_EQ(rawValue(cta), raws[index]);
        EXPECT_FALSE(accessibilityHint(cta).empty());
    }
    // Being enabled and opening the panel are separate answers: a connected card can be pressed
    // but does not open the panel, while a coming soon card does neither.
    EXPECT_FALSE(isEnabled(ProviderCardCTA::comingSoon));
    EXPECT_TRUE(isEnabled(ProviderCardCTA::connected));
    EXPECT_TRUE(opensPanel(ProviderCardCTA::signIn));
    EXPECT_TRUE(opensPanel(ProviderCardCTA::enable));
    EXPECT_FALSE(opensPanel(ProviderCardCTA::connected));
    EXPECT_FALSE(opensPanel(ProviderCardCTA::comingSoon));
    EXPECT_EQ(accessibilityHint(ProviderCardCTA::connected), "Opens this connection's page");
}

TEST(PanelCatalogRows, CredentialPagePrefersRevocationThenCredentialDocs) {
    // Numbers the addresses so that every doc differs, which lets a comparison with docs[1] prove
    // which one was picked.
    const auto withDocs = [](std::vector<std::string> labels) {
        CatalogProvider provider = row({"API key"}, Provider::stripe);
        ResearchManifest research;
        int index = 0;
        for (const std::string& label : labels) {
            research.docs.push_back(
                {label, catalogURL("https://docs.example.com/" + std::to_string(index++))});
        }
        // Set even when there are no labels, so withDocs({}) covers a manifest with no docs, while
        // the bare row at the end of the test covers a missing manifest.
        provider.research = research;
        return provider;
    };
    // The credential doc comes first in the list, so revocation must win by its meaning and not by
    // its position. The flag in the expected page is what turns the title into "Revoke at".
    const CatalogProvider revocation = withDocs({"API keys", "Revocation guide"});
    EXPECT_EQ(credentialPage(revocation),
              (ProviderCredentialPage{revocation.research->docs[1], true}));
    // The name in the title is the argument, not the row's own name, which is "Acme" here.
    EXPECT_EQ(credentialPage(revocation)->title("Stripe"), "Revoke at Stripe \u2197");

    // "Billing" is passed over, and of the two credential docs the earlier one is taken, at index
    // 1.
    const CatalogProvider keys = withDocs({"Billing", "API keys", "Access tokens"});
    EXPECT_EQ(credentialPage(keys), (ProviderCredentialPage{keys.research->docs[1], false}));
    EXPECT_EQ(credentialPage(keys)->title("Stripe"), "Manage credentials at Stripe \u2197");

    EXPECT_EQ(credentialPage(withDocs({"Billing", "Webhooks"})), std::nullopt);
    EXPECT_EQ(credentialPage(withDocs({})), std::nullopt);
    EXPECT_EQ(credentialPage(row({"API key"}, Provider::stripe)), std::nullopt);
}

}  // namespace panel_credential_tests
}  // namespace quorvane
