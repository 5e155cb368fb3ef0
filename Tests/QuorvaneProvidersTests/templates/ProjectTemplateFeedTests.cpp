/*
 * Pins down how a JSON template feed is merged with a compiled list, and which templates
 * validation refuses, corrects or passes. The merge tests build entries from the feedTemplate
 * fixture, turn them into text with feedOf and send that through merged into mergeFeed; the rest
 * call mergeEntryList, validate, labelFailure and providersNamed directly. Results come back as a
 * template list or an optional template plus an ordered list of diagnostics, and the tests compare
 * order and exact wording as well as content. Every test builds its own templates, so no edit
 * carries over from one test to another.
 */
#include <gtest/gtest.h>

#include <functional>

#include <nlohmann/json.hpp>

#include "QuorvaneProviders/templates/ProjectTemplates.hpp"
#include "QuorvaneProvidersTests/templates/TemplateFixtures.hpp"

namespace quorvane {
namespace {

using json = nlohmann::json;
using Reason = TemplateDiagnostic::Reason;
using templatefixtures::catalog;
using templatefixtures::feedTemplate;
using templatefixtures::flat;
using templatefixtures::row;

// Two compiled templates standing in for the program's own.
std::vector<ProjectTemplate> compiledList() {
    // The order matters: later tests take launch from index 0 and ai from index 1, and expect
    // compiled templates that the feed does not place to follow in this order. The distinct titles
    // let a test tell compiled content from a feed entry with the same id.
    auto launch = feedTemplate("launch");
    launch.title = "Launch";
    auto ai = feedTemplate("ai");
    ai.title = "AI";
    return {launch, ai};
}

// Keeps the order of the list, so a comparison against the result checks position as well as
// membership.
std::vector<std::string> idsOf(const std::vector<ProjectTemplate>& templates) {
    std::vector<std::string> ids;
    for (const auto& value : templates) {
        ids.push_back(value.id);
    }
    return ids;
}

// Version is a json value rather than a number so that a test can pass another type, as the call
// with the string "2" does.
std::string feedOf(const std::vector<json>& elements, json version = 1) {
    // Starting from an explicit array makes an empty list serialize as []. A default json value
    // would serialize as null, which the first test expects to be rejected as a feed that does not
    // decode.
    json templates = json::array();
    for (const auto& element : elements) {
        templates.push_back(element);
    }
    return json{{"version", version}, {"templates", templates}}.dump();
}

// Runs feed text through the full merge against a fresh compiled list. The callers here leave
// provenance null, so the reviewer and evidence lookups play no part in their results; the
// provenance test covers those through validate.
TemplateFeedResult merged(const std::string& feed,
                          const TemplateProvenanceSource* provenance = nullptr) {
    const auto compiled = compiledList();
    return ProjectTemplateCatalog::mergeFeed(feed, catalog(), compiled, provenance);
}

TEST(ProjectTemplateFeed, ADocumentThatDoesNotDecodeLeavesTheCompiledTemplates) {
    // Covers text that is not JSON, truncated JSON, a root that is not an object, and a templates
    // member that is absent, null or an object. They all end the same way: compiled list
    // unchanged, nothing added, and one diagnostic for the whole feed rather than one per entry.
    const std::string documents[] = {
        "",
        "not json",
        "[1, 2]",
        "{\"version\": 1}",
        "{\"templates\": null}",
        "{\"templates\": {\"a\": 1}}",
        "{\"templates\": [",
    };
    for (const auto& document : documents) {
        const auto result = merged(document);
        EXPECT_EQ(result.templates, compiledList()) << document;
        // ASSERT rather than EXPECT, because the next check indexes the first diagnostic and must
        // not run on an empty list. The same pattern guards the indexed checks in the other tests.
        ASSERT_EQ(result.diagnostics.size(), 1u) << document;
        EXPECT_EQ(result.diagnostics[0].logLine(),
                  "template (feed): malformed \u2014 the feed did not decode");
        EXPECT_TRUE(result.addedByFeed.empty());
    }

    // An empty templates array is a valid feed, so it yields the compiled list with no diagnostic,
    // unlike the documents above.
    const auto empty = merged(feedOf({}));
    EXPECT_EQ(empty.templates, compiledList());
    EXPECT_TRUE(empty.diagnostics.empty());
}

TEST(ProjectTemplateFeed, ReadsAtMostSixtyFourEntriesAndMarksUndecodableOnes) {
    std::vector<json> many;
    // Of t0 to t69 only the first 64 are read, so t63 is the last one added and t64 to t69 vanish
    // without a diagnostic. The two compiled templates are not in the feed and follow it, which
    // gives 64 + 2 = 66 templates with launch at index 64.
    for (int i = 0; i < 70; ++i) {
        many.push_back(feedTemplate("t" + std::to_string(i)).toJSON());
    }
    const auto result = merged(feedOf(many));
    EXPECT_TRUE(result.diagnostics.empty());
    ASSERT_EQ(result.addedByFeed.size(), 64u);
    EXPECT_EQ(result.addedByFeed.front(), "t0");
    EXPECT_EQ(result.addedByFeed.back(), "t63");
    EXPECT_EQ(result.templates.size(), 66u);
    EXPECT_EQ(result.templates[64].id, "launch");

    // Failed entries count toward the limit too, and come first among the diagnostics.
    auto refusedByTheForm = feedTemplate("x").toJSON();
    // This value makes the entry fail while it is being decoded, not during validation. That is
    // why its diagnostic carries the "(undecodable)" id instead of "x".
    refusedByTheForm["gradient"]["start"] = "Accent";
    // Entries 0, 1 and 3 fail to decode, entry 2 is added and entry 4 repeats its id. That makes
    // four diagnostics: three identical malformed ones, then the duplicate. The string version "2"
    // does not stop the feed from being read.
    std::vector<json> mixed{nullptr, 5, feedTemplate("good").toJSON(), refusedByTheForm,
                            feedTemplate("good").toJSON()};
    const auto mixedResult = merged(feedOf(mixed, "2"));
    ASSERT_EQ(mixedResult.diagnostics.size(), 4u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(mixedResult.diagnostics[i].templateID, "(undecodable)");
        EXPECT_EQ(mixedResult.diagnostics[i].reason, Reason::malformed);
        EXPECT_EQ(mixedResult.diagnostics[i].detail, "an entry did not decode");
    }
    EXPECT_EQ(mixedResult.diagnostics[2], mixedResult.diagnostics[0]);
    EXPECT_EQ(mixedResult.diagnostics[3].reason, Reason::duplicateID);
    EXPECT_EQ(mixedResult.diagnostics[3].detail, "already placed by an earlier entry");
    EXPECT_EQ(mixedResult.addedByFeed, (std::vector<std::string>{"good"}));

    // The 63 nulls use up all but one of the 64 places, so "last" is entry 64 and is read, while
    // "beyond" is entry 65 and is not. If failed entries were not counted, both would be added.
    std::vector<json> overflow(63, json(nullptr));
    overflow.push_back(feedTemplate("last").toJSON());
    overflow.push_back(feedTemplate("beyond").toJSON());
    EXPECT_EQ(merged(feedOf(overflow)).addedByFeed, (std::vector<std::string>{"last"}));
}

TEST(ProjectTemplateFeed, CompiledTemplatesTakeTheFeedPositionButKeepTheirContent) {
    // Same id as the compiled launch but another title, which is what triggers the diagnostic. The
    // ai entry in the same feed equals its compiled copy and is therefore placed without one.
    auto changedLaunch = compiledList()[0];
    changedLaunch.title = "Hijacked";
    const auto result = merged(
        feedOf({compiledList()[1].toJSON(), feedTemplate("new").toJSON(), changedLaunch.toJSON()}));
    // The feed decides the order even for compiled ids: launch is first in the compiled list but
    // third here. Only "new" counts as added by the feed, since the other two already existed.
    EXPECT_EQ(idsOf(result.templates), (std::vector<std::string>{"ai", "new", "launch"}));
    EXPECT_EQ(result.templates[2], compiledList()[0]);
    ASSERT_EQ(result.diagnostics.size(), 1u);
    EXPECT_EQ(result.diagnostics[0],
              (TemplateDiagnostic{"launch", Reason::compiledTemplateNotReplaced,
                                  "the feed's copy differs from the compiled one; position "
                                  "taken, content pinned"}));
    EXPECT_EQ(result.addedByFeed, (std::vector<std::string>{"new"}));

    // Naming just one compiled template moves it to the front; launch, which the feed leaves out,
    // is appended after it and not lost.
    const auto onlyAi = merged(feedOf({compiledList()[1].toJSON()}));
    EXPECT_EQ(idsOf(onlyAi.templates), (std::vector<std::string>{"ai", "launch"}));
    EXPECT_TRUE(onlyAi.diagnostics.empty());
}

TEST(ProjectTemplateFeed, ARefusedEntryLeavesItsIdFreeForALaterOne) {
    // The three entries share one id. The first is refused for its empty title and does not claim
    // the id, the second is placed, and the third is then a duplicate. Were ids claimed before
    // validation, the second would be rejected and nothing would be added.
    auto refused = feedTemplate("again");
    refused.title = "";
    const auto entries =
        std::vector<ProjectTemplate>{refused, feedTemplate("again"), feedTemplate("again")};
    const auto compiled = compiledList();
    // Stands for a failure found while decoding. mergeEntryList takes such diagnostics as input
    // and must keep them ahead of its own, which is how decode failures come first in a merged
    // result.
    const TemplateDiagnostic earlier{"(undecodable)", Reason::malformed, "an entry did not decode"};
    const auto result =
        ProjectTemplateCatalog::mergeEntryList(entries, catalog(), compiled, {earlier});
    ASSERT_EQ(result.diagnostics.size(), 3u);
    EXPECT_EQ(result.diagnostics[0], earlier);
    EXPECT_EQ(result.diagnostics[1],
              (TemplateDiagnostic{"again", Reason::malformed, "empty id, title or slot list"}));
    EXPECT_EQ(result.diagnostics[2].reason, Reason::duplicateID);
    EXPECT_EQ(result.addedByFeed, (std::vector<std::string>{"again"}));
    EXPECT_EQ(idsOf(result.templates), (std::vector<std::string>{"again", "launch", "ai"}));
}

// The template standard, one broken rule at a time: each refuses with its reason and
// detail as the last diagnostic.
TEST(ProjectTemplateFeed, ValidationRefusesEachBrokenRule) {
    using Edit = std::function<void(ProjectTemplate&)>;
    // One edit breaks the otherwise valid fixture, and detail is the exact message expected.
    // Rewording a message in the validator therefore means changing it here too.
    struct Case {
        Edit edit;
        Reason reason;
        std::string detail;
    };
    // A std::string, so that a literal can be joined to it with +. The lambdas that use it capture
    // by reference, which is fine because they run before this test returns.
    const std::string tab = "\t";
    // The edits rely on fixture positions: slot 0 is Source with github, slot 1 is Hosting with
    // vercel as first choice and netlify as alternative. Checklist row 0 is the separation row,
    // row 3 the only one for netlify, and row 4 is stack-wide. Reordering the fixture would make
    // these cases break other rules than the ones they name.
    const Case cases[] = {
        {[](auto& t) { t.slots.clear(); }, Reason::malformed, "empty id, title or slot list"},
        {[](auto& t) { t.evidenceFile = "blueprint/templates/other.md"; }, Reason::malformed,
         "evidence path is not blueprint/templates/edge.md"},
        {[](auto& t) { t.costCheckedOn = "2026-9-11"; }, Reason::malformed,
         "cost line has no ISO check date"},
        {[](auto& t) { t.useCaseID = "Launch"; }, Reason::unknownUseCase, "Launch"},
        {[](auto& t) { t.reviewerID.reset(); }, Reason::missingProvenance,
         "no reviewer identifier"},
        {[](auto& t) { t.reviewerID = std::string(129, 'r'); }, Reason::missingProvenance,
         "no reviewer identifier"},
        {[](auto& t) { t.evidenceSHA256 = std::string(64, 'A'); }, Reason::missingProvenance,
         "no lowercase hex SHA-256 of the evidence file"},
        {[](auto& t) { t.evidenceSHA256 = std::string(63, 'a'); }, Reason::missingProvenance,
         "no lowercase hex SHA-256 of the evidence file"},
        {[](auto& t) { t.sponsorLabel = "Partner"; }, Reason::sponsorshipUnlabelled,
         "template: a sponsorship label that names no paid option"},
        {[](auto& t) { t.environments.pop_back(); }, Reason::malformed,
         "a template must create at least one local and one cloud environment"},
        {[](auto& t) {
             // The fixture already has an environment called Prod, so this second one trips the
             // rule on repeated names.
             t.environments.push_back({"Prod", TemplateEnvironment::Kind::cloud});
         },
         Reason::malformed, "an environment is unnamed or named twice"},
        {[](auto& t) { t.slots[1].role = "Source"; }, Reason::malformed,
         "a slot is unnamed or repeats a role"},
        {[&](auto& t) { t.slots[1].role = "Host" + tab; }, Reason::malformed,
         "a slot role is over-long or carries control characters"},
        {[](auto& t) { t.slots[1].role = std::string(81, 'h'); }, Reason::malformed,
         "a slot role is over-long or carries control characters"},
        {[](auto& t) { t.slots[1].firstChoice = "heroku"; }, Reason::unknownFirstChoice,
         "slot Hosting names heroku"},
        {[](auto& t) { t.slots[1].sponsoredProviderID = "netlify"; }, Reason::sponsorshipUnlabelled,
         "slot Hosting: a paid placement with no label"},
        {[](auto& t) {
             // The label is present and valid, so the refusal can only come from placing the
             // sponsorship on the slot's first choice.
             t.slots[1].sponsoredProviderID = "vercel";
             t.slots[1].sponsorLabel = "Partner";
         },
         Reason::sponsorshipUnlabelled,
         "slot Hosting: a paid placement on the slot's first choice; the standard allows a "
         "sponsored option only as a labelled alternative"},
        {[](auto& t) {
             // The catalog lacks heroku, so the alternative is dropped before the sponsorship
             // check, and the placement then names something the slot no longer offers.
             t.slots[1].alternatives.push_back("heroku");
             t.slots[1].sponsoredProviderID = "heroku";
             t.slots[1].sponsorLabel = "Partner";
         },
         Reason::sponsorshipUnlabelled,
         "slot Hosting: a paid placement naming heroku, which is not an alternative this slot "
         "offers"},
        {[](auto& t) { t.starterInstructionTemplate = ""; }, Reason::malformed,
         "the starter instruction is empty, over-long or carries control characters"},
        {[](auto& t) { t.starterInstructionTemplate = std::string(1001, 'x'); }, Reason::malformed,
         "the starter instruction is empty, over-long or carries control characters"},
        {[](auto& t) { t.starterInstructionTemplate = "Use {Source} and {Queue}."; },
         Reason::malformed,
         "the starter instruction names slot Queue, which the stack does not have"},
        {[](auto& t) { t.starterInstructionTemplate = "Use {} now."; }, Reason::malformed,
         "the starter instruction names slot , which the stack does not have"},
        {[](auto& t) { t.slots[1].instructionPhrases.erase("netlify"); }, Reason::malformed,
         "slot Hosting offers netlify with no usable starter-instruction phrase"},
        {[&](auto& t) { t.slots[1].rationales["vercel"].text = "Fast" + tab; }, Reason::malformed,
         "slot Hosting offers vercel with no usable rationale"},
        {[](auto& t) { t.slots[0].costContributions.clear(); }, Reason::malformed,
         "slot Source offers github with no cost contribution"},
        {[](auto& t) { t.slots[1].costContributions["netlify"].launch.cents = -1; },
         Reason::malformed, "slot Hosting prices netlify at an impossible figure at launch scale"},
        {[](auto& t) { t.slots[1].costContributions["netlify"].growth.cents = 1'000'001; },
         Reason::malformed, "slot Hosting prices netlify at an impossible figure at growth scale"},
        {[](auto& t) { t.slots[1].costContributions["vercel"].hobby.note = ""; }, Reason::malformed,
         "slot Hosting gives vercel an empty or unbounded cost note"},
        {[](auto& t) { t.checklist.clear(); }, Reason::malformed,
         "a template carries no secure-by-default checklist"},
        {[&](auto& t) { t.checklist[1].text = "Protect" + tab + "it."; }, Reason::malformed,
         "a checklist row is empty, over-long or carries control characters"},
        {[](auto& t) { t.checklist[4].providerID = "github"; }, Reason::malformed,
         "a stack-wide checklist row names a provider"},
        {[](auto& t) { t.checklist[1].slot = "Queue"; }, Reason::malformed,
         "a checklist row addresses slot Queue, which the stack does not have"},
        {[](auto& t) { t.checklist.erase(t.checklist.begin()); }, Reason::malformed,
         "no local-versus-cloud credential separation row"},
        {[](auto& t) { t.checklist.erase(t.checklist.begin() + 3); }, Reason::malformed,
         "slot Hosting offers netlify with no checklist row"},
        {[](auto& t) { t.description = "Available everywhere."; }, Reason::malformed,
         "the entry writes the availability label \"Available\" into its own copy"},
        {[](auto& t) { t.slots[1].costContributions["netlify"].hobby.note = "Coming soon"; },
         Reason::malformed,
         "the entry writes the availability label \"Coming soon\" into its own copy"},
        {[](auto& t) { t.checklist[4].text = "Set a spending limit before Netlify bills."; },
         Reason::malformed, "choosing github for Source yields a briefing that also names netlify"},
        {[](auto& t) {
             // Cloudflare gets a rationale, phrase, cost and checklist row so that the
             // per-provider completeness checks pass and the briefing check is reached. The text
             // mentions Netlify first, yet the message lists cloudflare first: the names come out
             // in alphabetical order.
             auto& hosting = t.slots[1];
             hosting.alternatives.push_back("cloudflare");
             hosting.rationales["cloudflare"] = {TemplateAxis::cost, "Cheap at the edge."};
             hosting.instructionPhrases["cloudflare"] = "a Pages project";
             hosting.costContributions["cloudflare"] = flat(0);
             t.checklist.push_back(row("Hosting", "cloudflare", "Restrict the API token."));
             t.slots[0].instructionPhrases["github"] =
                 "a repo also known to Netlify and Cloudflare";
         },
         Reason::malformed,
         "choosing github for Source yields a briefing that also names cloudflare, netlify"},
    };
    for (const auto& c : cases) {
        // A fresh fixture for each case keeps one edit from leaking into the next.
        auto candidate = feedTemplate();
        c.edit(candidate);
        std::vector<TemplateDiagnostic> diagnostics;
        EXPECT_FALSE(ProjectTemplateCatalog::validate(candidate, catalog(), nullptr, diagnostics))
            << c.detail;
        ASSERT_FALSE(diagnostics.empty()) << c.detail;
        // Only the last diagnostic is compared because a correction may be reported before the
        // refusal, as in the case that sponsors heroku.
        EXPECT_EQ(diagnostics.back(), (TemplateDiagnostic{candidate.id, c.reason, c.detail}))
            << c.detail;
    }

    // Limits that still pass: 0 and 1,000,000 cents, the availability word in lower case.
    auto edge = feedTemplate();
    // Together with the cases of -1 and 1,000,001 cents above, this fixes both ends of the price
    // range as inclusive. The lower-case description shows that the check for the word "Available"
    // depends on case.
    edge.slots[1].costContributions["netlify"].hobby.cents = 0;
    edge.slots[1].costContributions["netlify"].growth.cents = 1'000'000;
    edge.description = "available everywhere.";
    std::vector<TemplateDiagnostic> none;
    EXPECT_TRUE(ProjectTemplateCatalog::validate(edge, catalog(), nullptr, none));
    EXPECT_TRUE(none.empty());
}

TEST(ProjectTemplateFeed, CorrectionsDropWhatTheCatalogOrSlotDoesNotOfferAndClearClaims) {
    auto candidate = feedTemplate();
    auto& hosting = candidate.slots[1];
    // Only the first netlify survives. Heroku is not in the catalog, vercel is already the slot's
    // first choice, and the second netlify is a repeat; each gets its own diagnostic, in list
    // order.
    hosting.alternatives = {"heroku", "vercel", "netlify", "netlify"};
    hosting.rationales["heroku"] = {TemplateAxis::cost, "Old."};
    hosting.instructionPhrases["heroku"] = "a dyno";
    hosting.costContributions["heroku"] = flat(700);
    candidate.checklist.push_back(row("Hosting", "heroku", "Scale dynos down."));
    // Two rows claim enforcement but only one diagnostic is expected, so the claim is reported
    // once per template while the flag is cleared on every row.
    candidate.checklist[1].enforcedByQuorvane = true;
    candidate.checklist[2].enforcedByQuorvane = true;

    std::vector<TemplateDiagnostic> diagnostics;
    // On success the optional holds the corrected template. The checks below read that result, not
    // the candidate passed in.
    const auto admitted =
        ProjectTemplateCatalog::validate(candidate, catalog(), nullptr, diagnostics);
    ASSERT_TRUE(admitted);
    const std::vector<TemplateDiagnostic> expected{
        {"edge", Reason::unknownAlternative, "slot Hosting dropped heroku"},
        {"edge", Reason::unknownAlternative, "slot Hosting dropped vercel"},
        {"edge", Reason::unknownAlternative, "slot Hosting dropped netlify"},
        {"edge", Reason::unknownAlternative, "slot Hosting dropped a checklist row for heroku"},
        {"edge", Reason::enforcementClaimRefused,
         "a feed row claimed Quorvane enforcement; every row renders as a recommendation"},
    };
    EXPECT_EQ(diagnostics, expected);
    EXPECT_EQ(admitted->slots[1].alternatives, (std::vector<std::string>{"netlify"}));
    EXPECT_FALSE(admitted->slots[1].rationale("heroku"));
    EXPECT_FALSE(admitted->slots[1].instructionPhrase("heroku"));
    EXPECT_FALSE(admitted->slots[1].costContribution("heroku"));
    // The one row added for heroku is gone and no other row went with it, so the count is back to
    // the fixture's.
    EXPECT_EQ(admitted->checklist.size(), feedTemplate().checklist.size());
    for (const auto& kept : admitted->checklist) {
        EXPECT_FALSE(kept.enforcedByQuorvane) << kept.text;
    }

    // A sponsored alternative the catalog lacks is dropped first, so the placement then
    // names nothing the slot offers.
    auto sponsored = feedTemplate();
    sponsored.slots[1].alternatives = {"netlify", "heroku"};
    sponsored.slots[1].sponsoredProviderID = "heroku";
    sponsored.slots[1].sponsorLabel = "Partner";
    std::vector<TemplateDiagnostic> sponsoredDiagnostics;
    EXPECT_FALSE(
        ProjectTemplateCatalog::validate(sponsored, catalog(), nullptr, sponsoredDiagnostics));
    ASSERT_EQ(sponsoredDiagnostics.size(), 2u);
    EXPECT_EQ(sponsoredDiagnostics[0].detail, "slot Hosting dropped heroku");
    EXPECT_EQ(sponsoredDiagnostics[1].reason, Reason::sponsorshipUnlabelled);

    // The only separation row written for a dropped provider goes with it.
    auto separation = feedTemplate();
    // Heroku has no rationale, phrase or cost here, yet none of those is reported, because the
    // alternative is removed before the per-provider checks. Its checklist row goes next, and only
    // then is the separation row looked for, which gives the three diagnostics in that order.
    separation.slots[1].alternatives.push_back("heroku");
    separation.checklist[0] = row("Hosting", "heroku", templatefixtures::separationText());
    std::vector<TemplateDiagnostic> separationDiagnostics;
    EXPECT_FALSE(
        ProjectTemplateCatalog::validate(separation, catalog(), nullptr, separationDiagnostics));
    ASSERT_EQ(separationDiagnostics.size(), 3u);
    EXPECT_EQ(separationDiagnostics[1].detail, "slot Hosting dropped a checklist row for heroku");
    EXPECT_EQ(separationDiagnostics[2].detail, "no local-versus-cloud credential separation row");
}

// Answers the two provenance questions from plain fields and records each question, so a test can
// set the answers and count the lookups.
class FakeProvenance : public TemplateProvenanceSource {
  public:
    bool reviewFileNames(std::string_view reviewer) const override {
        asked.push_back("review " + std::string(reviewer));
        return reviewer == knownReviewer;
    }
    std::optional<std::string> evidenceDigest(std::string_view path) const override {
        asked.push_back("digest " + std::string(path));
        return digest;
    }

    std::string knownReviewer = "reviewer-7";
    // An empty optional means that there is no evidence file at the path, which is a different
    // failure from a digest that does not match.
    std::optional<std::string> digest = std::string(64, 'a');
    // Mutable because the overridden methods are const but still have to record their calls.
    mutable std::vector<std::string> asked;
};

TEST(ProjectTemplateFeed, ProvenanceIsCheckedOnlyWhenASourceIsGiven) {
    auto wrongDigest = feedTemplate();
    // Still 64 lowercase hex digits, so it passes the format check. Without a source nothing
    // compares it with a real file, and the template is admitted.
    wrongDigest.evidenceSHA256 = std::string(64, 'b');
    std::vector<TemplateDiagnostic> without;
    EXPECT_TRUE(ProjectTemplateCatalog::validate(wrongDigest, catalog(), nullptr, without));

    struct Case {
        std::string reviewer;
        std::optional<std::string> digest;
        std::optional<std::string> detail;
    };
    // The template claims reviewer-7 and a digest of 64 b's. Case 1 matches both; each later case
    // spoils one answer: another reviewer, no evidence file, or a digest of a's. Each refusal must
    // therefore name that one cause as its only diagnostic.
    const Case cases[] = {
        {"reviewer-7", std::string(64, 'b'), std::nullopt},
        {"someone-else", std::string(64, 'b'), "no review file names reviewer reviewer-7"},
        {"reviewer-7", std::nullopt, "there is no evidence file at blueprint/templates/edge.md"},
        {"reviewer-7", std::string(64, 'a'),
         "the evidence file at blueprint/templates/edge.md does not hash to the digest claimed"},
    };
    for (const auto& c : cases) {
        FakeProvenance source;
        source.knownReviewer = c.reviewer;
        source.digest = c.digest;
        std::vector<TemplateDiagnostic> diagnostics;
        const auto admitted =
            ProjectTemplateCatalog::validate(wrongDigest, catalog(), &source, diagnostics);
        EXPECT_EQ(admitted.has_value(), !c.detail.has_value());
        if (c.detail) {
            ASSERT_EQ(diagnostics.size(), 1u);
            EXPECT_EQ(diagnostics[0],
                      (TemplateDiagnostic{"edge", Reason::missingProvenance, *c.detail}));
        }
        // At most one review lookup and one digest lookup per validation. The bound is an upper
        // limit, so a check that stops after the first failure also passes.
        EXPECT_LE(source.asked.size(), 2u);
    }
}

TEST(ProjectTemplateFeed, SponsorshipLabelRules) {
    struct Case {
        bool sponsored;
        std::optional<std::string> label;
        std::optional<std::string> failure;
    };
    // A label and a paid option must come together: either one alone fails. A label of only
    // whitespace counts as empty, 64 characters pass and 65 do not.
    const Case cases[] = {
        {false, std::nullopt, std::nullopt},
        {false, "Partner", "a sponsorship label that names no paid option"},
        {true, std::nullopt, "a paid placement with no label"},
        {true, " \n ", "a paid placement with an empty label"},
        {true, std::string(64, 'x'), std::nullopt},
        {true, std::string(65, 'x'), "a sponsorship label longer than a chip can carry"},
        {true, "Part\u0007ner", "a sponsorship label carrying control characters"},
        {true, "Partner", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ProjectTemplateCatalog::labelFailure(c.sponsored, c.label), c.failure)
            << c.label.value_or("-");
    }

    // Results are limited to this set and given as ids, so "GitHub" in the text comes back as
    // github. Vercel is in the set but absent from the first sentence, so it is not reported.
    const std::set<std::string> among{"github", "vercel", "heroku", "neon"};
    // "Herokus" must not count as heroku, while "neonlight" counts as neon and "herokuapp" below
    // counts as heroku. A plain substring search ignoring case would fail on the first, and
    // matching ids as whole words would miss the other two, so a change to the matching has to
    // satisfy both sentences.
    EXPECT_EQ(ProjectTemplateCatalog::providersNamed(
                  "Push to GitHub, then ship on Herokus; neonlight", among, catalog()),
              (std::set<std::string>{"github", "neon"}));
    EXPECT_EQ(
        ProjectTemplateCatalog::providersNamed("a herokuapp and a Vercel site", among, catalog()),
        (std::set<std::string>{"heroku", "vercel"}));
}

}  // namespace
}  // namespace quorvane
