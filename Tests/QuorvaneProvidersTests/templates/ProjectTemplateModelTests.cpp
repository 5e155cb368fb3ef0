/*
 * Checks the template value types on their own, without resolving them against a provider catalog.
 * The first group covers derived ids, placeholder scanning, the two convenience constructors,
 * equality with hashing, and the raw values of the enumerations. The second group covers the JSON
 * form: a fixture template is written, the document is edited, and the readers must restore it,
 * fall back to older keys, fill in defaults or throw DecodingError. Tests take their own copy of
 * the fixture before changing it, so no edit carries over from one test to the next.
 */
#include <gtest/gtest.h>

#include <unordered_set>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneProviders/templates/ProjectTemplates.hpp"
#include "QuorvaneProvidersTests/templates/TemplateFixtures.hpp"

namespace quorvane {
namespace {

using json = nlohmann::json;
using templatefixtures::feedTemplate;
using templatefixtures::row;

TEST(ProjectTemplateModel, ChecklistRowIdentityApplicabilityAndRecommendation) {
    // The id joins slot, provider and text with bars and puts an asterisk where the slot or the
    // provider is absent.
    EXPECT_EQ(row("Hosting", std::nullopt, "T").id(), "Hosting|*|T");
    EXPECT_EQ(row(std::nullopt, "vercel", "T").id(), "*|vercel|T");
    // The enforcement flag stays out of the id, so switching a row to a recommendation leaves its
    // identity unchanged.
    EXPECT_EQ(row("Hosting", std::nullopt, "T", true).id(), row("Hosting", std::nullopt, "T").id());

    struct Case {
        std::optional<std::string> rowProvider;
        std::optional<std::string> chosen;
        bool applies;
    };
    // A row without a provider applies whatever was chosen, even nothing. A row with one needs an
    // exact, case-sensitive match, so "neon" does not apply when "Neon" or no provider is chosen.
    const Case cases[] = {
        {std::nullopt, std::nullopt, true},
        {std::nullopt, "neon", true},
        {"neon", std::nullopt, false},
        {"neon", "supabase", false},
        {"neon", "neon", true},
        {"neon", "Neon", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(row("Database", c.rowProvider, "x").applies(c.chosen), c.applies)
            << c.rowProvider.value_or("-") << " / " << c.chosen.value_or("-");
    }

    // Turning an enforced row into a recommendation clears the flag and keeps slot, provider and
    // text. Doing it again changes nothing, which the last comparison holds.
    const auto enforced = row("Hosting", "vercel", "Keep it", true);
    const auto recommendation = enforced.asRecommendation();
    EXPECT_FALSE(recommendation.enforcedByQuorvane);
    EXPECT_EQ(recommendation.slot, enforced.slot);
    EXPECT_EQ(recommendation.providerID, enforced.providerID);
    EXPECT_EQ(recommendation.text, enforced.text);
    EXPECT_EQ(recommendation.asRecommendation(), recommendation);
}

TEST(ProjectTemplateModel, PlaceholderRolesFollowTheBraces) {
    struct Case {
        std::string text;
        std::vector<std::string> roles;
    };
    // Roles come back in text order with repeats kept. An opening brace restarts the name: in
    // "{a{b} c}" the scan drops "a", reads "b" at the first closing brace, then ignores the last
    // brace because nothing is open. Empty braces give an empty name, and a brace that is not
    // closed gives none.
    const Case cases[] = {
        {"Keep {Source} on {Hosting}, review in {Source}.", {"Source", "Hosting", "Source"}},
        {"{a{b} c}", {"b"}},
        {"{}", {""}},
        {"ends open {Hosting", {}},
        {"stray } then {Auth}", {"Auth"}},
        {"{Caf\u00e9}", {"Caf\u00e9"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ProjectTemplate::placeholderRoles(c.text), c.roles) << c.text;
    }
    EXPECT_EQ(ProjectTemplate::placeholder("Hosting"), "{Hosting}");
    EXPECT_EQ(ProjectTemplate::evidencePath("launch"), "blueprint/templates/launch.md");
    // The id goes into the path as it stands, so a slash in it becomes a folder level.
    EXPECT_EQ(ProjectTemplate::evidencePath("a/b"), "blueprint/templates/a/b.md");
}

TEST(ProjectTemplateModel, SlotDerivedMembersAndSharedRationaleConstructor) {
    // A slot with no rationale for its first choice still answers: the axis falls back to
    // operability and the text to an empty string. Lookups by provider id differ, as they return
    // an empty optional, so callers must check them before use.
    TemplateSlot bare;
    bare.role = "Hosting";
    bare.firstChoice = "vercel";
    bare.alternatives = {"netlify"};
    EXPECT_EQ(bare.id(), "Hosting");
    EXPECT_EQ(bare.rationaleAxis(), TemplateAxis::operability);
    EXPECT_EQ(bare.rationaleText(), "");
    // The first choice leads the list and the alternatives follow in their own order.
    EXPECT_EQ(bare.providerIDs(), (std::vector<std::string>{"vercel", "netlify"}));
    EXPECT_FALSE(bare.rationale("vercel"));
    EXPECT_FALSE(bare.costContribution("vercel"));
    EXPECT_FALSE(bare.instructionPhrase("vercel"));

    // The shared rationale is stored once for each offered provider, the first choice included.
    // The sponsored flag picks the first alternative, here "netlify" out of netlify and
    // cloudflare, and not the first choice "vercel".
    const auto sponsored =
        TemplateSlot::withSharedRationale("Hosting", "vercel", {"netlify", "cloudflare"},
                                          TemplateAxis::cost, "Cheap.", {}, true, "Partner");
    EXPECT_EQ(sponsored.sponsoredProviderID, "netlify");
    EXPECT_TRUE(sponsored.sponsored());
    EXPECT_TRUE(sponsored.costContributions.empty());
    for (const auto* id : {"vercel", "netlify", "cloudflare"}) {
        EXPECT_EQ(sponsored.rationale(id), (TemplateRationale{TemplateAxis::cost, "Cheap."})) << id;
    }
    EXPECT_EQ(sponsored.rationaleAxis(), TemplateAxis::cost);

    // With no alternatives there is nothing to sponsor, so the flag is set but the sponsored id
    // stays empty.
    const auto lonely = TemplateSlot::withSharedRationale("Hosting", "vercel", {},
                                                          TemplateAxis::cost, "x", {}, true);
    EXPECT_FALSE(lonely.sponsoredProviderID);

    // A label without a sponsored provider is kept on the slot but does not make the slot
    // sponsored.
    const auto labelledOnly = TemplateSlot::withSharedRationale(
        "Hosting", "vercel", {"netlify"}, TemplateAxis::cost, "x", {}, false, "Partner");
    EXPECT_EQ(labelledOnly.sponsorLabel, "Partner");
    EXPECT_FALSE(labelledOnly.sponsored());
}

TEST(ProjectTemplateModel, ConvenienceConstructorKeepsOnlyTheCostCheckDay) {
    // The caller passes a full cost line, but the template keeps only its day. The three amounts
    // are dropped and no "cost" key is written, because costs are worked out from the slots'
    // contributions.
    const auto value = ProjectTemplate::make(
        "launch", "Launch", "d", "globe", {}, "launch", {}, {}, "Do {X}.", {},
        TemplateCostLine{"Free to start", "about $45/mo", "about $70/mo", "2026-09-11"}, 3,
        ProjectTemplate::evidencePath("launch"));
    EXPECT_EQ(value.costCheckedOn, "2026-09-11");
    EXPECT_EQ(value.starterInstructionTemplate, "Do {X}.");
    EXPECT_EQ(value.version, 3);
    EXPECT_FALSE(value.sponsored);
    EXPECT_EQ(value.toJSON().count("cost"), 0u);
}

TEST(ProjectTemplateModel, ValuesCompareAndHashAsMapsUnderCanonicalEquivalence) {
    // Both slots hold the same phrases, inserted in opposite orders, and their roles spell the
    // accent as one code point in one and as a letter plus a combining mark in the other. Neither
    // difference may count.
    TemplateSlot a;
    a.role = "Caf\u00e9";
    a.firstChoice = "vercel";
    a.instructionPhrases.emplace("vercel", "V");
    a.instructionPhrases.emplace("netlify", "N");
    TemplateSlot b;
    b.role = "Cafe\u0301";  // the same role with a combining accent
    b.firstChoice = "vercel";
    b.instructionPhrases.emplace("netlify", "N");
    b.instructionPhrases.emplace("vercel", "V");
    EXPECT_EQ(a, b);
    // Values that compare equal must hash alike, or the set lookup below could search the wrong
    // bucket and miss the entry.
    EXPECT_EQ(hashValue(a), hashValue(b));
    std::unordered_set<TemplateSlot> set{a};
    EXPECT_EQ(set.count(b), 1u);

    b.instructionPhrases["vercel"] = "other";
    EXPECT_NE(a, b);

    TemplateSelection selection;
    // Roles in a selection follow the same rule: the choice is stored under the single-code-point
    // spelling and found through the combining one.
    selection.choose("neon", "Datab\u00e4se");
    EXPECT_EQ(selection.provider("Databa\u0308se"), "neon");
    // choosing() returns a changed copy and leaves the selection itself at "neon", which the line
    // after next confirms.
    EXPECT_EQ(selection.choosing("supabase", "Datab\u00e4se").provider("Datab\u00e4se"),
              "supabase");
    EXPECT_EQ(selection.provider("Datab\u00e4se"), "neon");
    // Only the two spellings of an accent are treated as one; letter case still separates roles.
    EXPECT_FALSE(selection.provider("databäse"));

    EXPECT_EQ(feedTemplate(), feedTemplate());
    EXPECT_EQ(hashValue(feedTemplate()), hashValue(feedTemplate()));
    // Equality reaches into the nested checklist rows, so one flag changed on the last row is
    // enough to make two templates differ.
    auto changed = feedTemplate();
    changed.checklist.back().enforcedByQuorvane = true;
    EXPECT_NE(changed, feedTemplate());
}

TEST(ProjectTemplateModel, EnumerationsReadOnlyTheirExactRawValues) {
    // Writing a value and reading it back must give the same value for each listed member, so a
    // new member needs its raw value in both directions.
    for (auto axis : allTemplateAxes) {
        EXPECT_EQ(templateAxisFromRawValue(rawValue(axis)), axis);
    }
    for (auto token : allTemplateGradientTokens) {
        EXPECT_EQ(templateGradientTokenFromRawValue(rawValue(token)), token);
    }
    for (auto reason : allTemplateDiagnosticReasons) {
        EXPECT_EQ(templateDiagnosticReasonFromRawValue(rawValue(reason)), reason);
    }
    EXPECT_EQ(rawValue(TemplateAxis::securityPosture), "security-posture");
    EXPECT_EQ(label(TemplateAxis::battleTested), "Battle-tested");
    EXPECT_EQ(rawValue(TemplateGradientToken::environmentStaging), "environment.staging");
    EXPECT_EQ(rawValue(TemplateDiagnostic::Reason::compiledTemplateNotReplaced),
              "compiled-template-not-replaced");
    EXPECT_EQ(label(TemplateEnvironment::Kind::cloud), "Cloud");
    EXPECT_EQ(templateCostScaleFromRawValue("growth"), TemplateCostScale::growth);
    // Each of these strings must fail in all four readers. Some differ from a real raw value only
    // in case, such as "Malformed" against "malformed", so the readers must not fold case or trim
    // their way to a match.
    for (const auto* wrong : {"Security-posture", "status_success", "Malformed", "LOCAL", ""}) {
        EXPECT_FALSE(templateAxisFromRawValue(wrong));
        EXPECT_FALSE(templateGradientTokenFromRawValue(wrong));
        EXPECT_FALSE(templateDiagnosticReasonFromRawValue(wrong));
        EXPECT_FALSE(templateEnvironmentKindFromRawValue(wrong));
    }

    const TemplateDiagnostic diagnostic{"launch", TemplateDiagnostic::Reason::malformed,
                                        "the feed did not decode"};
    EXPECT_EQ(diagnostic.logLine(), "template launch: malformed \u2014 the feed did not decode");
}

// --- JSON form -------------------------------------------------------------------------

TEST(ProjectTemplateJSON, RoundTripsEveryField) {
    // The fixture carries no template sponsor label, so the sponsorship fields and an enforced row
    // are set first to bring them into the round trip.
    auto value = feedTemplate();
    value.sponsored = true;
    value.sponsorLabel = "Partner";
    value.slots[1].sponsoredProviderID = "netlify";
    value.slots[1].sponsorLabel = "Featured";
    value.checklist[0].enforcedByQuorvane = true;
    const auto written = value.toJSON();
    // Going through text and not just the in-memory document matters: the parser stores
    // non-negative whole numbers as unsigned, and the reader has to accept that kind as well.
    EXPECT_EQ(ProjectTemplate::fromJSON(json::parse(written.dump())), value);
    EXPECT_EQ(written["slots"][1]["costContributions"]["vercel"]["hobby"]["note"], "plus usage");
    EXPECT_EQ(written["gradient"]["end"], "category.blue");
    EXPECT_EQ(written["environments"][1]["kind"], "cloud");

    const TemplateSelection selection{{{"Hosting", "netlify"}}};
    EXPECT_EQ(TemplateSelection::fromJSON(selection.toJSON()), selection);
    const TemplateDiagnostic diagnostic{"(feed)", TemplateDiagnostic::Reason::duplicateID, "d"};
    EXPECT_EQ(TemplateDiagnostic::fromJSON(diagnostic.toJSON()), diagnostic);
    const TemplateCostLine line{"a", "b", "c", "2026-09-11"};
    EXPECT_EQ(TemplateCostLine::fromJSON(line.toJSON()), line);
    const TemplateFeed feed{2, {value}};
    const auto strict = TemplateFeed::fromJSON(feed.toJSON());
    EXPECT_EQ(strict.version, 2);
    ASSERT_EQ(strict.templates.size(), 1u);
    EXPECT_EQ(strict.templates[0], value);
}

TEST(ProjectTemplateJSON, OlderKeysAreReadInPlaceOfAbsentCurrentOnesAndNeverWritten) {
    // Three current keys are swapped for their older forms: the starter text and the reviewer
    // under other names, and the check day nested inside a "cost" object. Writing the template
    // again yields only the current keys, so reading and saving an old document upgrades it.
    auto legacy = feedTemplate().toJSON();
    legacy.erase("starterInstructionTemplate");
    legacy["starterInstruction"] = "Older {Source}.";
    legacy.erase("costCheckedOn");
    legacy["cost"] = {
        {"hobby", "h"}, {"launch", "l"}, {"growth", "g"}, {"checkedOn", "2025-01-02"}};
    legacy.erase("reviewerID");
    legacy["reviewSignature"] = "older-reviewer";
    const auto read = ProjectTemplate::fromJSON(legacy);
    EXPECT_EQ(read.starterInstructionTemplate, "Older {Source}.");
    EXPECT_EQ(read.costCheckedOn, "2025-01-02");
    EXPECT_EQ(read.reviewerID, "older-reviewer");
    const auto written = read.toJSON();
    EXPECT_EQ(written["starterInstructionTemplate"], "Older {Source}.");
    EXPECT_EQ(written["costCheckedOn"], "2025-01-02");
    EXPECT_EQ(written["reviewerID"], "older-reviewer");
    for (const auto* key : {"starterInstruction", "cost", "reviewSignature"}) {
        EXPECT_EQ(written.count(key), 0u) << key;
    }

    // A present current key wins, and a malformed older key beside it is never looked at.
    auto both = feedTemplate().toJSON();
    // These older values would be refused if they were read: a number and a list stand where text
    // belongs, and the cost object lacks its amounts. The read succeeds only because the current
    // keys are present.
    both["starterInstruction"] = 7;
    both["cost"] = {{"checkedOn", "2025-01-02"}};
    both["reviewSignature"] = json::array();
    const auto preferred = ProjectTemplate::fromJSON(both);
    EXPECT_EQ(preferred, feedTemplate());

    // Null current keys count as absent.
    auto nulls = legacy;
    // The copy still holds the older keys, so each null must fall through to them and give the
    // same template as the document where the current keys were missing.
    nulls["starterInstructionTemplate"] = nullptr;
    nulls["costCheckedOn"] = nullptr;
    nulls["reviewerID"] = nullptr;
    EXPECT_EQ(ProjectTemplate::fromJSON(nulls), read);
}

TEST(ProjectTemplateJSON, StrictReadersRefuseWhatTheFormDoesNotAllow) {
    using Edit = std::function<void(json&)>;
    struct Case {
        const char* what;
        Edit edit;
    };
    // Each edit breaks one rule in an otherwise valid document. For the version, 3.5 is not whole,
    // while 1e19 is whole but above 9223372036854775807, the largest signed 64-bit value. The
    // unsigned number 18446744073709551615 is too large as well, so a reader must check the range
    // before it converts.
    const Case cases[] = {
        {"missing id", [](json& t) { t.erase("id"); }},
        {"null title", [](json& t) { t["title"] = nullptr; }},
        {"numeric description", [](json& t) { t["description"] = 4; }},
        {"version with a fraction", [](json& t) { t["version"] = 3.5; }},
        {"version beyond 64 bits as a float", [](json& t) { t["version"] = 1e19; }},
        {"version as text", [](json& t) { t["version"] = "3"; }},
        {"version beyond 64 bits", [](json& t) { t["version"] = 18446744073709551615ULL; }},
        {"neither starter key", [](json& t) { t.erase("starterInstructionTemplate"); }},
        {"null older starter key",
         [](json& t) {
             // Once the current key is gone, the fallback is required, and a null there counts as
             // a missing value.
             t.erase("starterInstructionTemplate");
             t["starterInstruction"] = nullptr;
         }},
        {"neither cost key", [](json& t) { t.erase("costCheckedOn"); }},
        {"older cost without hobby",
         [](json& t) {
             t.erase("costCheckedOn");
             // An older cost object must be complete even though only its day is kept.
             t["cost"] = {{"launch", "l"}, {"growth", "g"}, {"checkedOn", "2025-01-02"}};
         }},
        {"older reviewer of another type",
         [](json& t) {
             // The same kind of wrong type is ignored when a current reviewer key is present, but
             // is refused here because the fallback is actually read.
             t.erase("reviewerID");
             t["reviewSignature"] = 12;
         }},
        {"wrong-case gradient token", [](json& t) { t["gradient"]["start"] = "Accent"; }},
        {"unknown gradient token", [](json& t) { t["gradient"]["end"] = "category.teal"; }},
        {"wrong-case environment kind", [](json& t) { t["environments"][0]["kind"] = "Local"; }},
        {"wrong-case rationale axis",
         [](json& t) { t["slots"][0]["rationales"]["github"]["axis"] = "Cost"; }},
        {"sponsored as text", [](json& t) { t["sponsored"] = "false"; }},
        {"optional label of another type", [](json& t) { t["sponsorLabel"] = false; }},
        {"slots as an object", [](json& t) { t["slots"] = json::object(); }},
        {"slot without a first choice", [](json& t) { t["slots"][0].erase("firstChoice"); }},
        {"alternatives holding a number", [](json& t) { t["slots"][1]["alternatives"] = {1}; }},
        {"rationales as a list", [](json& t) { t["slots"][0]["rationales"] = json::array(); }},
        {"cost cents with a fraction",
         [](json& t) { t["slots"][0]["costContributions"]["github"]["launch"]["cents"] = 1.5; }},
        {"cost figure scale missing",
         [](json& t) { t["slots"][0]["costContributions"]["github"].erase("growth"); }},
        {"phrase of another type",
         [](json& t) { t["slots"][0]["instructionPhrases"]["github"] = json::array(); }},
        {"checklist row without text", [](json& t) { t["checklist"][0].erase("text"); }},
        {"enforcement flag as a number",
         [](json& t) { t["checklist"][0]["enforcedByQuorvane"] = 1; }},
        {"not an object", [](json& t) { t = json::array(); }},
    };
    for (const auto& c : cases) {
        // A fresh document for each case keeps one edit from hiding the effect of the next.
        auto document = feedTemplate().toJSON();
        c.edit(document);
        // The exception type is part of the contract: an error thrown by the JSON library itself
        // would fail this check, so readers must test types before they convert.
        EXPECT_THROW(ProjectTemplate::fromJSON(document), DecodingError) << c.what;
    }

    TemplateDiagnostic diagnostic{"x", TemplateDiagnostic::Reason::malformed, "d"};
    auto wrongCase = diagnostic.toJSON();
    wrongCase["reason"] = "Malformed";
    EXPECT_THROW(TemplateDiagnostic::fromJSON(wrongCase), DecodingError);
    // A selection without its content is an error and is not read as an empty selection.
    EXPECT_THROW(TemplateSelection::fromJSON(json::object()), DecodingError);

    auto feed = TemplateFeed{1, {feedTemplate()}}.toJSON();
    // One unreadable entry makes this reader reject the whole feed, including the good template
    // before it; it does not skip entries.
    feed["templates"].push_back(json{{"id", "broken"}});
    EXPECT_THROW(TemplateFeed::fromJSON(feed), DecodingError);
}

TEST(ProjectTemplateJSON, DefaultsOnReadingAndAlwaysWrittenKeys) {
    // Role and first choice are all a slot needs. Collections left out read as empty and are
    // written back as an empty list or object, while an absent optional value gets no key at all.
    const json minimalSlot{{"role", "Source"}, {"firstChoice", "github"}};
    const auto slot = TemplateSlot::fromJSON(minimalSlot);
    EXPECT_TRUE(slot.alternatives.empty());
    EXPECT_TRUE(slot.rationales.empty() && slot.costContributions.empty() &&
                slot.instructionPhrases.empty());
    const auto slotWritten = slot.toJSON();
    EXPECT_EQ(slotWritten["alternatives"], json::array());
    for (const auto* key : {"rationales", "costContributions", "instructionPhrases"}) {
        EXPECT_EQ(slotWritten[key], json::object()) << key;
    }
    EXPECT_EQ(slotWritten.count("sponsoredProviderID"), 0u);

    auto document = feedTemplate().toJSON();
    // A missing flag reads as false and is then written out explicitly. Missing optional texts
    // stay missing, and an unknown key is accepted on reading but lost on writing.
    document.erase("sponsored");
    document.erase("reviewerID");
    document.erase("evidenceSHA256");
    document["unknownKey"] = {1, 2};
    document["checklist"][0].erase("enforcedByQuorvane");
    const auto read = ProjectTemplate::fromJSON(document);
    EXPECT_FALSE(read.sponsored);
    EXPECT_FALSE(read.checklist[0].enforcedByQuorvane);
    const auto written = read.toJSON();
    EXPECT_EQ(written["sponsored"], false);
    EXPECT_EQ(written["checklist"][0]["enforcedByQuorvane"], false);
    for (const auto* key : {"sponsorLabel", "reviewerID", "evidenceSHA256", "unknownKey"}) {
        EXPECT_EQ(written.count(key), 0u) << key;
    }
    EXPECT_EQ(written["checklist"][0].count("slot"), 0u);

    // A whole number written with a fraction mark is still that integer.
    auto whole = feedTemplate().toJSON();
    // Together with the refusal of 3.5 above, this shows that the value decides and not the
    // number's notation.
    whole["version"] = 3.0;
    EXPECT_EQ(ProjectTemplate::fromJSON(whole).version, 3);

    // What reading leaves to validation: the shape of a digest, a day or a path.
    auto loose = feedTemplate().toJSON();
    loose["evidenceSHA256"] = std::string(64, 'A');
    loose["costCheckedOn"] = "soon";
    loose["evidenceFile"] = "elsewhere.md";
    EXPECT_NO_THROW(ProjectTemplate::fromJSON(loose));
}

}  // namespace
}  // namespace quorvane
