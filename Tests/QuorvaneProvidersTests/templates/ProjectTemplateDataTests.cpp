/*
 * Pins the compiled project templates to literal expectations, so an edit to a template's wording,
 * prices, providers or row order has to be matched by an edit here. The tests read one shared list
 * through TemplateData, and the lookup helpers hand back references into that list rather than
 * copies. Some tests loop over all templates to check structural rules, such as slot maps and
 * checklist order. Others apply a TemplateSelection and compare the resulting instruction,
 * checklist or cost line with written-out results. Checklist rows are counted from 1 in the
 * expectations, while the vectors behind them are indexed from 0.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "QuorvaneProviders/catalog/ServiceCatalog.hpp"
#include "QuorvaneProviders/templates/ProjectTemplateData.hpp"
#include "QuorvaneProviders/templates/ProjectTemplates.hpp"

namespace quorvane {
namespace project_template_data_tests {

using Texts = std::vector<std::string>;

// Finds a template by a linear scan and returns a reference into the shared compiled list. An
// unknown id does not stop the test: the failure is recorded and the first template is returned,
// so later mismatches in the same test may only be echoes of the failed lookup. The fallback needs
// a list with at least one entry.
const ProjectTemplate& templateWithID(const std::string& id) {
    for (const ProjectTemplate& candidate : TemplateData::compiled()) {
        if (candidate.id == id) {
            return candidate;
        }
    }
    ADD_FAILURE() << "no compiled template " << id;
    return TemplateData::compiled().front();
}

// Returns a reference into the given template, which must therefore outlive the result. As with
// the template lookup, an unknown role records a non-fatal failure and falls back to the first
// slot, so the slot list must not be empty.
const TemplateSlot& slotWithRole(const ProjectTemplate& value, const std::string& role) {
    for (const TemplateSlot& slot : value.slots) {
        if (slot.role == role) {
            return slot;
        }
    }
    ADD_FAILURE() << value.id << " has no slot " << role;
    return value.slots.front();
}

// Reduces rows to their ids in their existing order, so a comparison catches reordering as well as
// absent or extra rows, and a failure prints readable ids.
Texts rowIDs(const std::vector<TemplateChecklistItem>& rows) {
    Texts ids;
    for (const TemplateChecklistItem& row : rows) {
        ids.push_back(row.id());
    }
    return ids;
}

// The ids of the authored checklist rows, numbered from 1 as the tables number them,
// leaving out the rows named.
Texts authoredRowIDsWithout(const ProjectTemplate& value, const std::set<std::size_t>& left) {
    Texts ids;
    for (std::size_t index = 0; index < value.checklist.size(); ++index) {
        // The set holds numbers counted from 1, hence the shift: leaving out {7} skips
        // checklist[6]. A number beyond the end of the table matches nothing and is ignored
        // without a failure.
        if (!left.contains(index + 1)) {
            ids.push_back(value.checklist[index].id());
        }
    }
    return ids;
}

// Sorting makes the comparison independent of the order in which the map yields its entries. The
// keys go into a vector rather than a set, so a key that came up twice would still show as a
// difference.
template <typename Value>
Texts sortedKeys(const TemplateTextMap<Value>& map) {
    Texts keys;
    for (const auto& [key, value] : map) {
        keys.push_back(key);
    }
    std::sort(keys.begin(), keys.end());
    return keys;
}

// A figure with no qualifying note.
TemplateCostFigure plain(std::int64_t cents) {
    return TemplateCostFigure{cents, std::nullopt};
}

// Takes its argument by value, so the caller's vector keeps its order.
Texts sorted(Texts texts) {
    std::sort(texts.begin(), texts.end());
    return texts;
}

// Every owner- or agent-facing text of a template, labelled with where it sits.
std::vector<std::pair<std::string, std::string>> textsOf(const ProjectTemplate& value) {
    // The label in each pair only serves failure messages; the second member is the text under
    // test. A new text field on a template or slot has to be added here, or the character checks
    // that run over this list will not see it.
    std::vector<std::pair<std::string, std::string>> texts = {
        {"title", value.title},
        {"description", value.description},
        {"starter instruction", value.starterInstructionTemplate}};
    for (const TemplateSlot& slot : value.slots) {
        texts.emplace_back("role", slot.role);
        for (const auto& [provider, rationale] : slot.rationales) {
            texts.emplace_back(slot.role + " rationale of " + provider, rationale.text);
        }
        for (const auto& [provider, phrase] : slot.instructionPhrases) {
            texts.emplace_back(slot.role + " phrase of " + provider, phrase);
        }
        for (const auto& [provider, contribution] : slot.costContributions) {
            for (TemplateCostScale scale : allTemplateCostScales) {
                // A note is optional at each scale. Figures without one add no entry, so the check
                // that texts are not empty applies only to notes that exist.
                if (contribution.figure(scale).note) {
                    texts.emplace_back(slot.role + " note of " + provider,
                                       *contribution.figure(scale).note);
                }
            }
        }
    }
    for (const TemplateChecklistItem& row : value.checklist) {
        texts.emplace_back("checklist row", row.text);
    }
    return texts;
}

// --- The list and the card fields ---------------------------------------------------------

TEST(CompiledTemplates, ListTheSevenInOrderEachOnceAndBuiltOnce) {
    // Bound by reference on purpose: a copy would have its own address, and the identity checks at
    // the end of this test would fail.
    const auto& compiled = TemplateData::compiled();
    Texts ids;
    for (const ProjectTemplate& value : compiled) {
        ids.push_back(value.id);
    }
    EXPECT_EQ(ids,
              (Texts{"launch", "ai", "storage", "internal", "payments", "messaging", "monitor"}));
    // Each named constant is the entry at its position.
    const std::vector<const ProjectTemplate*> named = {
        &TemplateData::launchAWebApp(),    &TemplateData::buildWithAI(),
        &TemplateData::setUpDataStorage(), &TemplateData::shipAnInternalTool(),
        &TemplateData::takePayments(),     &TemplateData::sendEmailAndMessages(),
        &TemplateData::monitorAndProtect()};
    // Fatal, because the loop below indexes both vectors by the size of one of them. A shorter
    // compiled list would otherwise be read past its end.
    ASSERT_EQ(compiled.size(), named.size());
    for (std::size_t index = 0; index < named.size(); ++index) {
        // Compares values, not addresses, so this line alone does not require the named constant
        // and the list entry to be the same object.
        EXPECT_EQ(compiled[index], *named[index]) << compiled[index].id;
    }
    // Reading again never rebuilds: the same shared values come back, and the catalog
    // reads the same list.
    EXPECT_EQ(&TemplateData::compiled(), &compiled);
    // The pointer in named was taken by an earlier call, so equal addresses show that a second
    // call returned the same object rather than a fresh one with equal contents.
    EXPECT_EQ(&TemplateData::launchAWebApp(), named.front());
    EXPECT_EQ(&ProjectTemplateCatalog::compiled(), &compiled);
}

TEST(CompiledTemplates, ReadersOnManyThreadsShareOneList) {
    // Sized before the threads start and not resized while they run. Each thread writes only its
    // own element, so the writes need no lock.
    std::vector<const std::vector<ProjectTemplate>*> seen(6, nullptr);
    std::vector<std::thread> readers;
    for (std::size_t index = 0; index < seen.size(); ++index) {
        // The vector is captured by reference and the index by value. The loop goes on changing
        // index while threads run, so a reference to it could send a thread to the wrong element.
        readers.emplace_back([&seen, index] {
            seen[index] = &TemplateData::compiled();
            (void)TemplateData::monitorAndProtect();
        });
    }
    // Joining comes before the results are read: it makes the threads' writes visible here, and a
    // std::thread destroyed while still joinable would terminate the program.
    for (std::thread& reader : readers) {
        reader.join();
    }
    for (const auto* list : seen) {
        EXPECT_EQ(list, &TemplateData::compiled());
    }
}

TEST(CompiledTemplates, CardFieldsAndEnvironmentsFollowTheirTables) {
    using enum TemplateGradientToken;
    using Kind = TemplateEnvironment::Kind;
    // Order counts, since environments are compared as vectors: Local, Dev, Prod is not equal to
    // Local, Prod, Dev.
    const std::vector<TemplateEnvironment> localDevProd = {
        {"Local", Kind::local}, {"Dev", Kind::cloud}, {"Prod", Kind::cloud}};
    const std::vector<TemplateEnvironment> localProd = {{"Local", Kind::local},
                                                        {"Prod", Kind::cloud}};
    // One expected row per template. The initialisers below are positional, so reordering these
    // fields means reordering each row too.
    struct Card {
        std::string id;
        std::string title;
        std::string description;
        std::string symbol;
        TemplateGradient gradient;
        // Held apart from the id because the two can differ: messaging serves the use case
        // messages, and monitor serves protect.
        std::string useCaseID;
        std::vector<TemplateEnvironment> environments;
    };
    const std::vector<Card> expected = {
        {"launch",
         "Launch a web app",
         "Source, hosting, database and auth, and transactional email, ready to map.",
         "globe",
         {categoryViolet, accent},
         "launch",
         localDevProd},
        {"ai",
         "Build with AI",
         "Model access, a vector store, and the source and hosting around them.",
         "sparkles",
         {categoryCyan, categoryBlue},
         "ai",
         localDevProd},
        {"storage",
         "Set up data storage",
         "A database plus file and cache resources, scoped per environment.",
         "cylinder.split.1x2",
         {categoryBlue, environmentDev},
         "storage",
         localDevProd},
        {"internal",
         "Ship an internal tool",
         "Source, team auth, hosting and a database for something only your org uses.",
         "person.2",
         {categoryAmber, statusWarning},
         "internal",
         localProd},
        {"payments",
         "Take payments",
         "Payments with test and live separated, plus hosting, a database and receipts.",
         "cart",
         {categoryLime, statusSuccess},
         "payments",
         localDevProd},
        {"messaging",
         "Send email and messages",
         "Delivery keys organised before anything is wired to a provider.",
         "envelope",
         {categoryRose, environmentProd},
         "messages",
         localProd},
        {"monitor",
         "Monitor and protect",
         "Errors, product analytics and edge protection in one scoped stack.",
         "shield.lefthalf.filled",
         {categoryViolet, categoryRose},
         "protect",
         localProd},
    };
    // Rows are matched by id, so their order in the table does not matter here; the order of the
    // list has its own test.
    for (const Card& card : expected) {
        const ProjectTemplate& value = templateWithID(card.id);
        EXPECT_EQ(value.title, card.title) << card.id;
        EXPECT_EQ(value.description, card.description) << card.id;
        EXPECT_EQ(value.symbol, card.symbol) << card.id;
        EXPECT_EQ(value.gradient, card.gradient) << card.id;
        EXPECT_EQ(value.useCaseID, card.useCaseID) << card.id;
        EXPECT_EQ(value.environments, card.environments) << card.id;
    }
}

TEST(CompiledTemplates, ShareVersionPriceDayAndProvenanceWithoutPaidPlacements) {
    for (const ProjectTemplate& value : TemplateData::compiled()) {
        SCOPED_TRACE(value.id);
        EXPECT_EQ(value.version, 3);
        EXPECT_EQ(value.costCheckedOn, "2026-09-11");
        // The path is checked twice, against a literal pattern and against the helper that builds
        // it. For the id ai both must give blueprint/templates/ai.md, so a change to the helper
        // alone cannot move the expected location unnoticed.
        EXPECT_EQ(value.evidenceFile, "blueprint/templates/" + value.id + ".md");
        EXPECT_EQ(value.evidenceFile, ProjectTemplate::evidencePath(value.id));
        EXPECT_FALSE(value.sponsored);
        EXPECT_EQ(value.sponsorLabel, std::nullopt);
        EXPECT_EQ(value.reviewerID, std::nullopt);
        EXPECT_EQ(value.evidenceSHA256, std::nullopt);
        // Sponsorship can be set on a template or on a single slot, so both levels are checked.
        for (const TemplateSlot& slot : value.slots) {
            EXPECT_EQ(slot.sponsoredProviderID, std::nullopt) << slot.role;
            EXPECT_EQ(slot.sponsorLabel, std::nullopt) << slot.role;
        }
    }
}

// --- Invariants over all seven ---------------------------------------------------------------

TEST(CompiledTemplates, SlotsOfferDistinctProvidersAndKeyEveryMapByExactlyThem) {
    for (const ProjectTemplate& value : TemplateData::compiled()) {
        // Declared inside the loop, so roles must be unique within one template but may recur
        // across templates, as Database does in launch and internal.
        std::set<std::string> roles;
        for (const TemplateSlot& slot : value.slots) {
            SCOPED_TRACE(value.id + " / " + slot.role);
            EXPECT_FALSE(slot.role.empty());
            // insert returns a pair whose second member is false when the value was already
            // present, which is how a repeated role shows up.
            EXPECT_TRUE(roles.insert(slot.role).second) << "repeated role";
            const Texts providers = sorted(slot.providerIDs());
            // Works only because the ids are sorted: equal ids are then neighbours, and
            // adjacent_find returns end when no two neighbours match.
            EXPECT_EQ(std::adjacent_find(providers.begin(), providers.end()), providers.end());
            // Both sides are sorted, so equality rules out a gap and a surplus alike. A provider
            // added to a slot needs an entry in all three maps, and one removed must leave all
            // three.
            EXPECT_EQ(sortedKeys(slot.rationales), providers);
            EXPECT_EQ(sortedKeys(slot.costContributions), providers);
            EXPECT_EQ(sortedKeys(slot.instructionPhrases), providers);
        }
    }
}

TEST(CompiledTemplates, StarterInstructionNamesEachRoleOnceInSlotOrder) {
    for (const ProjectTemplate& value : TemplateData::compiled()) {
        Texts roles;
        for (const TemplateSlot& slot : value.slots) {
            roles.push_back(slot.role);
        }
        // Comparing whole vectors covers several mistakes at once: a role with no placeholder, a
        // placeholder for an unknown role, one used twice, or two swapped relative to the slots.
        EXPECT_EQ(ProjectTemplate::placeholderRoles(value.starterInstructionTemplate), roles)
            << value.id;
    }
}

TEST(CompiledTemplates, ChecklistRowsNameRolesOfTheirTemplateAndProvidersThatRoleOffers) {
    for (const ProjectTemplate& value : TemplateData::compiled()) {
        for (const TemplateChecklistItem& row : value.checklist) {
            SCOPED_TRACE(value.id + ": " + row.id());
            // A row without a slot applies to the whole stack. It must not name a provider,
            // because a provider is only meaningful as the choice for some slot.
            if (!row.slot) {
                EXPECT_EQ(row.providerID, std::nullopt) << "a provider row names no slot";
                continue;
            }
            const auto slot = std::find_if(
                value.slots.begin(), value.slots.end(),
                [&](const TemplateSlot& candidate) { return candidate.role == *row.slot; });
            // Fatal because the iterator is dereferenced just below. A failed ASSERT returns from
            // the whole test function, so the rows and templates after this one go unchecked in
            // that run.
            ASSERT_NE(slot, value.slots.end()) << "no such role";
            if (row.providerID) {
                const Texts offered = slot->providerIDs();
                EXPECT_NE(std::find(offered.begin(), offered.end(), *row.providerID), offered.end())
                    << "the role does not offer the provider";
            }
        }
    }
}

TEST(CompiledTemplates, ChecklistsOpenWithTheSharedRowsGroupBySlotAndCloseStackWide) {
    // Compared as a complete value, so the absent slot and provider and the cleared enforced flag
    // count as much as the wording.
    const TemplateChecklistItem separateRecords{
        std::nullopt, std::nullopt,
        "A local environment's credential is never the same record as a cloud environment's; "
        "each environment gets its own.",
        false};
    // This build keeps credentials in its own encrypted local keychain, not the system's.
    const TemplateChecklistItem enforced{
        std::nullopt, std::nullopt,
        "Every credential stays in this computer's encrypted local keychain and reaches a provider "
        "only through an approved, receipted operation.",
        true};
    for (const ProjectTemplate& value : TemplateData::compiled()) {
        SCOPED_TRACE(value.id);
        // Two shared opening rows, at least one slot row and one closing row make four. The
        // assertion also protects the fixed indexes and the call to back() that follow.
        ASSERT_GE(value.checklist.size(), 4u);
        EXPECT_EQ(value.checklist[0], separateRecords);
        EXPECT_EQ(value.checklist[1], enforced);
        EXPECT_FALSE(value.checklist.back().slot.has_value());
        EXPECT_FALSE(value.checklist.back().enforcedByQuorvane);
        // Between them, the rows of each slot in slot order, a slot's provider rows in the
        // slot's provider order; nothing else is stack-wide or enforced.
        std::pair<std::size_t, std::size_t> previous{0, 0};
        // Starts after the two shared rows and stops before the closing one. With a checklist of
        // 23 rows this visits indexes 2 to 21.
        for (std::size_t index = 2; index + 1 < value.checklist.size(); ++index) {
            const TemplateChecklistItem& row = value.checklist[index];
            SCOPED_TRACE(row.id());
            EXPECT_FALSE(row.enforcedByQuorvane);
            ASSERT_TRUE(row.slot.has_value());
            const auto slot = std::find_if(
                value.slots.begin(), value.slots.end(),
                [&](const TemplateSlot& candidate) { return candidate.role == *row.slot; });
            ASSERT_NE(slot, value.slots.end());
            const std::size_t slotIndex = static_cast<std::size_t>(slot - value.slots.begin());
            // A row that names no provider takes the position of the row before it in the same
            // slot, so it may stand between provider rows without breaking the order. On the first
            // row of a new slot the position restarts at 0.
            std::size_t providerIndex = previous.first == slotIndex ? previous.second : 0;
            if (row.providerID) {
                const Texts offered = slot->providerIDs();
                // A provider the slot does not offer yields the size of the list, one past the
                // last valid position. That is not reported here; the test on checklist roles and
                // providers catches it.
                providerIndex = static_cast<std::size_t>(
                    std::find(offered.begin(), offered.end(), *row.providerID) - offered.begin());
            }
            const std::pair<std::size_t, std::size_t> position{slotIndex, providerIndex};
            // Pairs compare by slot first, then by provider. After (1, 1), another (1, 1) passes
            // because a provider may have several rows, and (2, 0) passes as a later slot, but (1,
            // 0) fails.
            EXPECT_LE(previous, position) << "row out of slot or provider order";
            previous = position;
        }
    }
}

TEST(CompiledTemplates, TextsAreSingleLinesWhoseOnlyNonASCIICharacterIsTheEmDash) {
    for (const ProjectTemplate& value : TemplateData::compiled()) {
        for (const auto& [where, text] : textsOf(value)) {
            SCOPED_TRACE(value.id + " " + where + ": " + text);
            EXPECT_FALSE(text.empty());
            // Cc is the Unicode category of control characters, which includes line feed, carriage
            // return and tab; this is what keeps each text on one line.
            EXPECT_FALSE(template_text::containsCc(text));
            for (char32_t scalar : template_text::scalars(text)) {
                // Works on decoded scalars, not bytes: the em dash takes three bytes in UTF-8,
                // each of them 0x80 or above, so a byte test would reject it. The cast makes the
                // message print the code point as a hexadecimal number.
                EXPECT_TRUE(scalar < 0x80 || scalar == U'\u2014')
                    << "U+" << std::hex << static_cast<std::uint32_t>(scalar);
            }
            // A curly apostrophe already fails the loop above; this separate check requires the
            // straight one in words such as Quorvane's.
            EXPECT_EQ(text.find("\u2019"), std::string::npos);
        }
    }
}

TEST(CompiledTemplates, NameEighteenCatalogProvidersAndCatalogUseCases) {
    const ServiceCatalog& catalog = ServiceCatalog::current();
    // A set, since the same provider can appear in several templates and should count once.
    std::set<std::string> named;
    for (const ProjectTemplate& value : TemplateData::compiled()) {
        for (const std::string& provider : value.providerIDs()) {
            named.insert(provider);
        }
        const bool knownUseCase = std::any_of(
            catalog.useCases.begin(), catalog.useCases.end(),
            [&](const CatalogUseCase& useCase) { return useCase.id == value.useCaseID; });
        EXPECT_TRUE(knownUseCase) << value.id << " serves " << value.useCaseID;
    }
    // Exact equality works in both directions: a new provider in a template fails until it is
    // listed here, and so does a listed provider that no template offers any more.
    EXPECT_EQ(named, (std::set<std::string>{"github", "vercel", "netlify", "cloudflare", "supabase",
                                            "neon", "resend", "openai", "anthropic",
                                            "google-gemini", "mongodb-atlas", "stripe", "sendgrid",
                                            "postmark", "twilio", "slack", "sentry", "posthog"}));
    for (const std::string& provider : named) {
        EXPECT_TRUE(catalog.provider(provider).has_value()) << provider;
    }
}

TEST(CompiledTemplates, OnlySendGridCostsAnythingAtHobbyScale) {
    std::vector<std::tuple<std::string, std::string, std::string>> paid;
    for (const ProjectTemplate& value : TemplateData::compiled()) {
        for (const TemplateSlot& slot : value.slots) {
            for (const auto& [provider, contribution] : slot.costContributions) {
                // Only the amount is examined. A figure of 0 cents with a usage note does not
                // count as paid, which is why the ai template is absent from the result although
                // its hobby text mentions model usage.
                if (contribution.hobby.cents != 0) {
                    paid.emplace_back(value.id, slot.role, provider);
                }
            }
        }
    }
    using Paid = std::tuple<std::string, std::string, std::string>;
    EXPECT_EQ(paid, (std::vector<Paid>{{"messaging", "Email", "sendgrid"}}));
    // Copied into a local so that it does not depend on the lifetime of what costContribution
    // returns.
    const TemplateCostContribution sendgrid =
        slotWithRole(TemplateData::sendEmailAndMessages(), "Email")
            .costContribution("sendgrid")
            .value();
    // Amounts are whole cents, so 1995 is $19.95. The cost line rounds it and reads about $20/mo,
    // followed by this same note.
    EXPECT_EQ(sendgrid.hobby,
              (TemplateCostFigure{1995,
                                  "once the 60-day trial ends; this provider publishes no "
                                  "free tier"}));
    EXPECT_EQ(sendgrid.launch, plain(1995));
    EXPECT_EQ(sendgrid.growth, plain(8995));
}

TEST(InternalTemplate, SupabaseFillsTwoSlotsEachWithItsOwnValues) {
    const ProjectTemplate& internal = TemplateData::shipAnInternalTool();
    // Supabase is offered in both of these slots, so a lookup by provider alone would be
    // ambiguous; each slot has to answer with its own rationale, cost and phrase.
    const TemplateSlot& auth = slotWithRole(internal, "Auth and team access");
    const TemplateSlot& database = slotWithRole(internal, "Database");
    EXPECT_EQ(auth.rationale("supabase"),
              (TemplateRationale{TemplateAxis::securityPosture,
                                 "Sign-in lives in the project this stack already creates, so "
                                 "the per-team rule and the session are in one "
                                 "row-level-security model \u2014 one provider, one bill and "
                                 "one credential instead of two."}));
    // Auth adds nothing at each scale because the charge sits under Database. With Supabase in
    // both slots the launch-scale sum is 0 + 2500 cents, so the one project is not counted twice.
    EXPECT_EQ(auth.costContribution("supabase"),
              (TemplateCostContribution{plain(0), plain(0), plain(0)}));
    EXPECT_EQ(auth.instructionPhrase("supabase"), "Supabase for sign-in and team access");
    EXPECT_EQ(database.rationaleAxis(), TemplateAxis::efficiency);
    EXPECT_EQ(database.costContribution("supabase"),
              (TemplateCostContribution{plain(0), plain(2500), plain(3000)}));
    EXPECT_EQ(database.instructionPhrase("supabase"), "a Supabase database");
}

TEST(CompiledTemplates, RepeatedChecklistTextsAreTheLaunchRowsWordForWord) {
    const ProjectTemplate& launch = TemplateData::launchAWebApp();
    struct Case {
        std::string templateID;
        std::size_t row;        // numbered from 1
        std::size_t launchRow;  // the launch row whose text it repeats
    };
    // Reading one entry: {"ai", 16, 4} says that checklist.at(15) of ai carries the text of
    // checklist.at(3) of launch. Inserting a row into either table shifts the later numbers, and
    // these entries must follow.
    const std::vector<Case> cases = {
        {"ai", 11, 11},       {"ai", 12, 12},       {"ai", 16, 4},        {"ai", 17, 6},
        {"storage", 8, 11},   {"storage", 9, 12},   {"internal", 6, 19},  {"internal", 8, 4},
        {"internal", 11, 11}, {"internal", 12, 12}, {"payments", 9, 4},   {"payments", 10, 6},
        {"payments", 12, 11}, {"payments", 13, 12}, {"payments", 15, 21}, {"payments", 16, 22},
        {"messaging", 5, 22}, {"messaging", 6, 21},
    };
    for (const Case& each : cases) {
        // Compares the text only, not the slot, provider or enforced flag. at() throws for a row
        // beyond the end, so a stale number fails the test instead of reading stray memory.
        EXPECT_EQ(templateWithID(each.templateID).checklist.at(each.row - 1).text,
                  launch.checklist.at(each.launchRow - 1).text)
            << each.templateID << " row " << each.row;
    }
    // Index 21 is row 22, the text that payments row 16 and messaging row 5 repeat. Pinning it in
    // full here fixes the wording for those copies as well.
    EXPECT_EQ(launch.checklist.at(21).text,
              "Quorvane's own Resend connection needs a full_access key, because Resend's "
              "sending_access level cannot read domains. Give the application a separate key "
              "restricted to the sending domain: the two are different keys.");
}

// --- What the owner's choice shows ---------------------------------------------------------

TEST(CompiledTemplates, DefaultStarterInstructionsReadInFull) {
    // Called without a selection, so each placeholder is filled with the phrase of the slot's
    // default provider.
    EXPECT_EQ(TemplateData::launchAWebApp().starterInstruction(),
              "Build a web app with a GitHub repository, Vercel hosting, a Supabase project for "
              "Postgres, Supabase Auth for sign-in in that same project, and Resend for "
              "transactional email. Create the local, dev and prod environments first and keep "
              "a separate credential for each.");
    EXPECT_EQ(TemplateData::takePayments().starterInstruction(),
              "Build a paid product with Stripe for payments, Vercel hosting, a Supabase "
              "database for orders, and Resend for receipts. Use sandbox keys in local and dev "
              "and live keys only in prod, and verify every payment webhook signature before "
              "acting on it.");
    // A picked alternative brings its own phrase; the em dash survives the substitution.
    const ProjectTemplate& storage = TemplateData::setUpDataStorage();
    // choosing takes the provider first and the role second. Both are plain strings, so the
    // compiler does not notice if they are swapped.
    EXPECT_EQ(storage.starterInstruction(TemplateSelection{}.choosing("supabase", "Database")),
              "Set up data storage with one Supabase project per environment \u2014 a project "
              "here has no per-environment branch, so dev and prod get their own and Cloudflare "
              "R2 for files and KV for cache. Give each environment its own database role and "
              "its own API token.");
}

TEST(LaunchTemplate, DefaultChecklistKeepsSeventeenOfItsTwentyThreeRows) {
    const ProjectTemplate& launch = TemplateData::launchAWebApp();
    // The row numbers used below are positions in this exact table, so its size is settled first.
    // The default choice drops 6 of 23 rows and keeps 17; choosing neon for the database drops 8
    // and keeps 15.
    ASSERT_EQ(launch.checklist.size(), 23u);
    // The netlify and cloudflare rows (7 to 10) and the neon rows (15, 16) drop out.
    EXPECT_EQ(rowIDs(launch.defaultChecklist()),
              authoredRowIDsWithout(launch, {7, 8, 9, 10, 15, 16}));
    EXPECT_EQ(launch.defaultChecklist().size(), 17u);
    // Neon for the database brings its rows in and drops the database rows of supabase;
    // supabase's auth rows (17 to 19) stay.
    EXPECT_EQ(rowIDs(launch.checklistFor(TemplateSelection{}.choosing("neon", "Database"))),
              authoredRowIDsWithout(launch, {7, 8, 9, 10, 11, 12, 13, 14}));
}

TEST(CompiledTemplates, SlotWideRowsStayWhicheverProviderFillsTheSlot) {
    struct Case {
        std::string templateID;
        std::string role;
        std::string provider;
        std::set<std::size_t> dropped;  // authored rows, numbered from 1
    };
    // Taking openai as the example: rows 3 and 4 stay, while 5 to 8 go with the two models not
    // chosen. Row 9 is in none of the three Models sets because it belongs to the slot as a whole.
    // Row 13 goes in all three, so it does not depend on which of these models is picked.
    const std::vector<Case> cases = {
        {"ai", "Models", "openai", {5, 6, 7, 8, 13}},
        {"ai", "Models", "anthropic", {3, 4, 7, 8, 13}},
        {"ai", "Models", "google-gemini", {3, 4, 5, 6, 13}},
        {"messaging", "Email", "resend", {7, 8, 9, 10}},
        {"messaging", "Email", "sendgrid", {4, 5, 6, 9, 10}},
        // Postmark keeps the slot row 3 and its rows 9 and 10, dropping rows 4 to 8.
        {"messaging", "Email", "postmark", {4, 5, 6, 7, 8}},
        {"storage", "Database", "mongodb-atlas", {3, 4, 5, 6, 7, 8, 9}},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.templateID + " with " + each.provider);
        const ProjectTemplate& value = templateWithID(each.templateID);
        // Only one slot is chosen in each case; the other slots keep their defaults, and their
        // dropped rows are part of the expected set too.
        EXPECT_EQ(
            rowIDs(value.checklistFor(TemplateSelection{}.choosing(each.provider, each.role))),
            authoredRowIDsWithout(value, each.dropped));
    }
    // The slot-wide rows themselves.
    EXPECT_EQ(templateWithID("ai").checklist[8].id(),
              "Models|*|The model key is server-side only: a browser or mobile client must "
              "call your own endpoint, never the model API directly.");
    EXPECT_EQ(templateWithID("messaging").checklist[2].id(),
              "Email|*|Publish SPF and DKIM for the sending domain and add a DMARC policy before "
              "the first campaign.");
}

TEST(LaunchTemplate, CostFiguresAddUpToItsCostTexts) {
    const ProjectTemplate& launch = TemplateData::launchAWebApp();
    struct Case {
        // Empty means that nothing is chosen and the template's own default fills the slot.
        std::optional<std::string> database;
        std::vector<std::int64_t> totals;  // hobby, launch, growth
        // One list per scale, each holding the notes in slot order. An empty list means that no
        // slot contributes a note at that scale.
        std::vector<std::vector<std::string>> notes;
        std::vector<std::string> texts;
    };
    // The default launch total of 4500 cents must read about $45/mo, and a total of 0 with no
    // notes reads Free to start. Choosing neon lowers the launch total to 2000 cents but brings a
    // usage note, which the text has to append.
    const std::vector<Case> cases = {
        {std::nullopt,
         {0, 4500, 7000},
         {{}, {}, {"plus usage"}},
         {"Free to start", "about $45/mo", "about $70/mo plus usage"}},
        {"neon",
         {0, 2000, 4000},
         {{}, {"plus database usage"}, {"plus database usage at Neon's Scale rates"}},
         {"Free to start", "about $20/mo plus database usage",
          "about $40/mo plus database usage at Neon's Scale rates"}},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.database.value_or("default"));
        TemplateSelection selection;
        if (each.database) {
            selection.choose(*each.database, "Database");
        }
        // The raw selection names one slot at most, yet the loop below needs a provider for each
        // slot. Normalising fills in the rest, which is what allows the result of provider() to be
        // dereferenced.
        const TemplateSelection chosen = launch.normalised(selection);
        // Receives the raw selection, not the normalised one, so the test also shows that cost()
        // resolves unchosen slots in the same way.
        const TemplateCostLine line = launch.cost(selection);
        for (std::size_t scale = 0; scale < allTemplateCostScales.size(); ++scale) {
            std::int64_t total = 0;
            std::vector<std::string> notes;
            for (const TemplateSlot& slot : launch.slots) {
                // Recomputes the sum from the slots, independently of cost(). If a total passes
                // and its text fails, the fault lies in how the line is worded rather than in the
                // price data.
                const auto figure = slot.costContribution(*chosen.provider(slot.role))
                                        ->figure(allTemplateCostScales[scale]);
                total += figure.cents;
                if (figure.note) {
                    notes.push_back(*figure.note);
                }
            }
            EXPECT_EQ(total, each.totals[scale]);
            EXPECT_EQ(notes, each.notes[scale]);
            EXPECT_EQ(line.figure(allTemplateCostScales[scale]), each.texts[scale]);
        }
    }
    // The short display joins the hobby and launch texts with a middle dot and adds the date of
    // the price check; the growth figure is left out.
    EXPECT_EQ(launch.cost().display(),
              "Free to start \u00b7 about $45/mo at launch scale (checked 2026-09-11)");
}

TEST(CompiledTemplates, DefaultCostLinesFollowTheirFigures) {
    struct Case {
        std::string templateID;
        std::string hobby;
        std::string launch;
        std::string growth;
    };
    // The ai row shows that a hobby amount of zero does not always read Free to start: when usage
    // is billed from the first call, the text says $0 infrastructure and names that usage.
    const std::vector<Case> cases = {
        {"ai", "$0 infrastructure plus model usage from the first call",
         "about $45/mo plus model usage", "about $50/mo plus model usage"},
        {"storage", "Free to start", "about $5/mo plus usage",
         "about $5/mo plus usage at Neon's Scale rates"},
        {"internal", "Free to start", "about $45/mo", "about $50/mo"},
        {"payments", "Free to start",
         "about $45/mo plus 2.9% + $0.30 per successful US card charge",
         "about $70/mo plus 2.9% + $0.30 per successful US card charge, and 0.7% of billing "
         "volume where subscriptions are billed by the processor"},
        {"messaging", "Free to start", "about $21/mo plus $0.0083 per US SMS",
         "about $91/mo plus SMS usage, plus per-user chat seats"},
        {"monitor", "Free to start", "about $31/mo",
         "about $85/mo plus analytics usage above the free tier"},
    };
    for (const Case& each : cases) {
        const TemplateCostLine line = templateWithID(each.templateID).cost();
        // Compares the whole line including its date, so a new price check date must be changed
        // here as well as in the template data.
        EXPECT_EQ(line, (TemplateCostLine{each.hobby, each.launch, each.growth, "2026-09-11"}))
            << each.templateID;
    }
    // The one hobby price among the alternatives, with its trial note.
    EXPECT_EQ(TemplateData::sendEmailAndMessages()
                  .cost(TemplateSelection{}.choosing("sendgrid", "Email"))
                  .hobby,
              "about $20/mo once the 60-day trial ends; this provider publishes no free tier");
}

}  // namespace project_template_data_tests
}  // namespace quorvane
