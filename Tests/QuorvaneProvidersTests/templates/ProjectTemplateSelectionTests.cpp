/*
 * Checks what a template produces for a given choice of providers. A selection is first
 * normalised, so that each slot has exactly one offered provider; the checklist, rationales,
 * costs, starter instruction and agent briefing then follow from that result. Passing no selection
 * means the first choices. The cost line's rounding and its date check are also tested directly,
 * apart from a template.
 */
#include <gtest/gtest.h>

#include "QuorvaneProviders/templates/ProjectTemplates.hpp"
#include "QuorvaneProvidersTests/templates/TemplateFixtures.hpp"

namespace quorvane {
namespace {

using templatefixtures::cents;
using templatefixtures::feedTemplate;

// Keeps row order, so the checklist comparisons below also fix the order in which rows appear.
std::vector<std::string> texts(const std::vector<TemplateChecklistItem>& rows) {
    std::vector<std::string> result;
    for (const auto& row : rows) {
        result.push_back(row.text);
    }
    return result;
}

TEST(ProjectTemplateSelection, NormalisationKeepsOnlyOfferedChoicesOfKnownRoles) {
    const auto value = feedTemplate();
    const auto defaults = value.defaultSelection();
    EXPECT_EQ(defaults, (TemplateSelection{{{"Source", "github"}, {"Hosting", "vercel"}}}));

    struct Case {
        const char* what;
        TemplateSelection given;
        std::string hosting;
    };
    // Whatever is given, the result has one entry for each of the two slots. A choice that is not
    // offered, or differs in case, falls back to the first choice, and roles the template does not
    // have are removed.
    const Case cases[] = {
        {"empty", {}, "vercel"},
        {"only unknown roles", TemplateSelection{{{"Database", "neon"}}}, "vercel"},
        {"not offered", TemplateSelection{{{"Hosting", "cloudflare"}}}, "vercel"},
        {"other case", TemplateSelection{{{"Hosting", "Netlify"}}}, "vercel"},
        {"alternative", TemplateSelection{{{"Hosting", "netlify"}, {"Extra", "x"}}}, "netlify"},
    };
    for (const auto& c : cases) {
        const auto normal = value.normalised(c.given);
        EXPECT_EQ(normal.choices.size(), 2u) << c.what;
        EXPECT_EQ(normal.provider("Source"), "github") << c.what;
        EXPECT_EQ(normal.provider("Hosting"), c.hosting) << c.what;
        EXPECT_FALSE(normal.provider("Extra")) << c.what;
    }

    // Without slots nothing can be chosen, no cost adds up and no list is filled. The briefing
    // must then contain no bullet at all.
    ProjectTemplate empty;
    EXPECT_TRUE(empty.normalised(TemplateSelection{{{"Hosting", "vercel"}}}).choices.empty());
    EXPECT_EQ(empty.cost().hobby, "Free to start");
    EXPECT_EQ(empty.cost().growth, "Free to start");
    EXPECT_EQ(empty.agentBriefing().find("- "), std::string::npos);
}

TEST(ProjectTemplateSelection, ChecklistFollowsTheProviderFillingEachSlot) {
    auto value = feedTemplate();
    // No slot has the role "Queue". The row without a provider is still shown, while the one
    // naming "sqs" is dropped, because no provider fills that role.
    value.checklist.push_back(
        templatefixtures::row("Queue", std::nullopt, "Unknown role, no provider."));
    value.checklist.push_back(templatefixtures::row("Queue", "sqs", "Unknown role with provider."));
    const std::string separation = templatefixtures::separationText();
    EXPECT_EQ(texts(value.defaultChecklist()),
              (std::vector<std::string>{separation, "Protect the default branch.",
                                        "Turn on deployment protection for previews.",
                                        "Set a spending limit.", "Unknown role, no provider."}));
    // Switching only the hosting provider swaps the row tied to it; rows that name no provider
    // stay in place.
    EXPECT_EQ(texts(value.checklistFor(TemplateSelection{{{"Hosting", "netlify"}}})),
              (std::vector<std::string>{separation, "Protect the default branch.",
                                        "Put deploy previews behind a password.",
                                        "Set a spending limit.", "Unknown role, no provider."}));
    EXPECT_LE(value.defaultChecklist().size(), value.checklist.size());
    // Rows come back unchanged, flag included.
    value.checklist[0].enforcedByQuorvane = true;
    EXPECT_TRUE(value.defaultChecklist()[0].enforcedByQuorvane);

    // There is one entry per slot in slot order, including the source slot, which the selection
    // leaves at its default.
    const auto rationales = value.rationales(TemplateSelection{{{"Hosting", "netlify"}}});
    ASSERT_EQ(rationales.size(), 2u);
    EXPECT_EQ(rationales[1].slot.role, "Hosting");
    EXPECT_EQ(rationales[1].providerID, "netlify");
    EXPECT_EQ(rationales[1].rationale->text, "A generous free tier.");
}

TEST(ProjectTemplateSelection, CostTextsRoundToWholeDollarsWithTheirNotes) {
    struct Case {
        std::vector<TemplateCostFigure> figures;
        std::string text;
    };
    // Half a dollar rounds up: 49 cents show as $0, 50 as $1, 149 as $1 and 150 as $2. "Free to
    // start" needs a total of exactly zero and no note, so 49 cents still read "about $0/mo".
    // Equal notes appear once, empty ones are skipped and the rest are joined with commas. Large
    // amounts get no thousands separator: three times 1,000,000 cents reads $30000.
    const Case cases[] = {
        {{}, "Free to start"},
        {{cents(0), cents(0)}, "Free to start"},
        {{cents(49)}, "about $0/mo"},
        {{cents(50)}, "about $1/mo"},
        {{cents(149)}, "about $1/mo"},
        {{cents(150)}, "about $2/mo"},
        {{cents(2000), cents(500)}, "about $25/mo"},
        {{cents(1'000'000), cents(1'000'000), cents(1'000'000)}, "about $30000/mo"},
        {{cents(1000, "plus usage"), cents(1000, "plus usage"), cents(500)},
         "about $25/mo plus usage"},
        {{cents(0, "plus usage")}, "$0 infrastructure plus usage"},
        {{cents(0, "plus usage"), cents(0, ""), cents(0, "per seat")},
         "$0 infrastructure plus usage, per seat"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TemplateCostLine::line(c.figures), c.text) << c.text;
    }

    const TemplateCostLine line{"Free to start", "about $25/mo", "about $90/mo", "2026-09-11"};
    // The display text names the hobby and launch figures and the check day, but leaves out the
    // growth figure.
    EXPECT_EQ(line.display(),
              "Free to start \u00B7 about $25/mo at launch scale (checked 2026-09-11)");
    EXPECT_EQ(line.figure(TemplateCostScale::growth), "about $90/mo");

    const auto value = feedTemplate();
    // The amounts come from the chosen providers' contributions, while the day is the template's
    // own. Choosing "netlify" also removes the usage note that "vercel" brought in.
    const auto byDefault = value.cost();
    EXPECT_EQ(byDefault.hobby, "about $20/mo plus usage");
    EXPECT_EQ(byDefault.checkedOn, "2026-09-11");
    EXPECT_EQ(value.cost(TemplateSelection{{{"Hosting", "netlify"}}}).launch, "about $19/mo");
}

TEST(ProjectTemplateSelection, CheckDayIsLexicalOverNumericCharacters) {
    struct Case {
        std::string day;
        bool wellFormed;
    };
    // The check looks at the pattern, four, two and two numeric characters split by hyphens, and
    // not at the calendar, so month 13 and day 40 pass. It must count characters and not bytes:
    // each Arabic-Indic digit takes two bytes in UTF-8.
    const Case cases[] = {
        {"2026-09-11", true},
        {"2026-13-40", true},
        {"\u0662\u0660\u0662\u0666-\u0660\u0669-\u0661\u0661", true},  // Arabic-Indic digits
        {"2026-\u00BD\u2460-11", true},  // a vulgar fraction and a circled digit
        {"2026-9-11", false},
        {"2026/09/11", false},
        {"20260911", false},
        {"2026-09-11T00", false},
        {"", false},
        {"2026-0a-11", false},
        {"2026-09-1 ", false},
        {"2026--09-11", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ((TemplateCostLine{"", "", "", c.day}.hasWellFormedDate()), c.wellFormed) << c.day;
    }
}

TEST(ProjectTemplateSelection, StarterInstructionReplacesEachRolePlaceholder) {
    auto value = feedTemplate();
    EXPECT_EQ(value.starterInstruction(),
              "Keep the code in a GitHub repository and deploy it to a Vercel project.");
    // Every occurrence of a known role is replaced. "{Queue}" has no slot and "{}" has no name, so
    // both stay in the text.
    value.starterInstructionTemplate = "{Hosting} then {Hosting}; {Queue} and {} stay.";
    EXPECT_EQ(value.starterInstruction(TemplateSelection{{{"Hosting", "netlify"}}}),
              "a Netlify site then a Netlify site; {Queue} and {} stay.");
    // With no phrase stored for the chosen provider, its plain id is used in its place.
    value.slots[1].instructionPhrases.erase("netlify");
    EXPECT_EQ(value.starterInstruction(TemplateSelection{{{"Hosting", "netlify"}}}),
              "netlify then netlify; {Queue} and {} stay.");

    // Slots run in order over the changed text: an earlier phrase naming a later
    // placeholder has it replaced too.
    value.starterInstructionTemplate = "{Source}.";
    // The source slot runs first and turns "{Source}." into "code beside {Hosting}.", which the
    // hosting slot then completes. Reordering the slots would leave "{Hosting}" in the result.
    value.slots[0].instructionPhrases["github"] = "code beside {Hosting}";
    EXPECT_EQ(value.starterInstruction(), "code beside a Vercel project.");
}

TEST(ProjectTemplateSelection, AgentBriefingNamesTheStackChecklistAndTheCredentialRule) {
    auto value = feedTemplate();
    value.checklist[0].enforcedByQuorvane = true;
    // The whole text is compared, so wording, blank lines and order are all fixed here. The first
    // sentence uses the instruction phrases, but the stack list uses provider ids. A checklist row
    // starts with its slot name only if it has one, and its ending depends on the enforcement
    // flag.
    const std::string expected =
        "Keep the code in a GitHub repository and deploy it to a Netlify site.\n"
        "\n"
        "Stack for this project:\n"
        "- Source: github\n"
        "- Hosting: netlify\n"
        "\n"
        "Secure-by-default checklist:\n"
        "- " +
        templatefixtures::separationText() +
        " [enforced by Quorvane]\n"
        "- Source: Protect the default branch. [you apply this in the provider's dashboard]\n"
        "- Hosting: Put deploy previews behind a password. [you apply this in the provider's "
        "dashboard]\n"
        "- Set a spending limit. [you apply this in the provider's dashboard]\n"
        "\n"
        "Ask Quorvane for every credential through its local MCP server under an approval. "
        "Never write a credential into a file, a prompt, a log, a URL or a command argument.";
    // The unknown role "X" is given on purpose: normalising removes it, so it must not show up in
    // the stack list.
    EXPECT_EQ(value.agentBriefing(TemplateSelection{{{"Hosting", "netlify"}, {"X", "y"}}}),
              expected);
}

}  // namespace
}  // namespace quorvane
