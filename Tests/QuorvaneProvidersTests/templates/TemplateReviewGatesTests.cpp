#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <unordered_set>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "QuorvaneProviders/templates/TemplateReviewGates.hpp"

namespace quorvane {
namespace template_review_gates_tests {

namespace gates = template_review_gates;
using Gate = TemplateReviewGate;

std::string problemOf(const TemplateGateRowsReading& reading) {
    const auto* problem = std::get_if<TemplateReviewGateProblem>(&reading);
    return problem ? problem->reason() : std::string("(no problem)");
}

std::string problemOf(const TemplateGateSignatureReading& reading) {
    const auto* problem = std::get_if<TemplateReviewGateProblem>(&reading);
    return problem ? problem->reason() : std::string("(no problem)");
}

// An evidence file with the given Review section body, behind a preamble that mentions
// review only in passing.
std::string evidence(const std::string& review) {
    return "# launch\n\nThe template is reviewed before it ships.\n\n" + review;
}

const std::string kTable =
    "| Gate | Signature |\n"
    "| --- | :---: |\n"
    "| Standard check | **ada-l** \u00B7 2025-02-14 |\n"
    "| Kestrune pass | Unsigned |\n";

TEST(TemplateReviewGateTest, RawValuesLabelsAndKeywordsAreFixedInGateOrder) {
    const auto all = allTemplateReviewGates();
    ASSERT_EQ(std::vector<Gate>(all.begin(), all.end()),
              (std::vector<Gate>{Gate::standardCheck, Gate::independentSecurityPass}));
    EXPECT_EQ(rawValue(Gate::standardCheck), "standard-check");
    EXPECT_EQ(rawValue(Gate::independentSecurityPass), "kestrune");
    EXPECT_EQ(info(Gate::standardCheck).label, "Standard check");
    EXPECT_EQ(info(Gate::independentSecurityPass).label, "Kestrune pass");
    EXPECT_EQ(info(Gate::independentSecurityPass).evidenceRowKeyword, "Kestrune");
    EXPECT_EQ(info(Gate::independentSecurityPass).reviewColumnKeywords,
              (std::vector<std::string_view>{"security-model pass", "kestrune"}));
    for (Gate gate : all) {
        EXPECT_EQ(templateReviewGate(rawValue(gate)), gate);
        EXPECT_EQ(nlohmann::json(gate), nlohmann::json(std::string(rawValue(gate))));
        EXPECT_EQ(nlohmann::json(std::string(rawValue(gate))).get<Gate>(), gate);
    }
    for (const char* other : {"Kestrune", "standard check", "", "standard-check "}) {
        EXPECT_EQ(templateReviewGate(other), std::nullopt) << other;
        EXPECT_ANY_THROW(nlohmann::json(other).get<Gate>()) << other;
    }
}

TEST(TemplateReviewGatesTest, ReadsBothGateRowsOfAWellFormedReviewTable) {
    const TemplateGateRowsReading reading = gates::gateRows(evidence("## Review\n\n" + kTable));
    ASSERT_TRUE(std::holds_alternative<std::vector<TemplateGateRow>>(reading))
        << problemOf(reading);
    EXPECT_EQ(std::get<std::vector<TemplateGateRow>>(reading),
              (std::vector<TemplateGateRow>{
                  {Gate::standardCheck, TemplateGateSignature::signedBy("ada-l", "2025-02-14")},
                  {Gate::independentSecurityPass, TemplateGateSignature::unsignedGate()}}));
}

TEST(TemplateReviewGatesTest, FindsTheTableWhereverTheSectionAndHeaderAllowIt) {
    struct Case {
        const char* name;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"third-level heading", evidence("### Review notes\n\n" + kTable)},
        {"table in a later section",
         evidence("## Review\n\nNo table yet.\n\n## Appendix\n\n" + kTable)},
        {"header in capitals with a longer signature title",
         evidence("## Review\n| GATE | Reviewer signature |\n|---|---|\n"
                  "| Standard check | ada-l \u00B7 2025-02-14 |\n| Kestrune pass | unsigned |\n")},
        {"signature column after other columns",
         evidence("## Review\n| Gate | Notes | Signature |\n"
                  "| Standard check: all rows | fine | ada-l \u00B7 2025-02-14 |\n"
                  "| Kestrune | pending | Unsigned |\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TemplateGateRowsReading reading = gates::gateRows(c.text);
        EXPECT_TRUE(std::holds_alternative<std::vector<TemplateGateRow>>(reading))
            << problemOf(reading);
    }
}

TEST(TemplateReviewGatesTest, ReportsTheFirstProblemOfAnEvidenceFile) {
    struct Case {
        std::string text;
        std::string reason;
    };
    const std::string header = "## Review\n| Gate | Signature |\n|---|---|\n";
    const std::string standard = "| Standard check | ada-l \u00B7 2025-02-14 |\n";
    const std::string kestrune = "| Kestrune pass | Unsigned |\n";
    const std::vector<Case> cases = {
        {"# launch\n", "has no Review section"},
        {"## review\n" + kTable, "has no Review section"},
        {"## Review\n\nNothing here.\n", "has a Review section with no gate table"},
        // A carriage return before each line feed keeps the whole file on one line, which
        // does not begin with a table's bar.
        {"## Review\r\n| Gate | Signature |\r\n| Standard check | Unsigned |\r\n",
         "has a Review section with no gate table"},
        {"## Review\n| Step | Signature |\n" + standard + kestrune,
         "has a Review table whose first column is not Gate"},
        {"## Review\n| Gate | Reviewer |\n" + standard + kestrune,
         "has a Review table with no Signature column"},
        {header + standard + kestrune + kestrune,
         "has 3 review gate rows; standard \u00A74 requires exactly two"},
        {header, "has 0 review gate rows; standard \u00A74 requires exactly two"},
        // Not a delimiter row (one cell is empty), so it is a third data row.
        {header + "| --- | |\n" + standard + kestrune,
         "has 3 review gate rows; standard \u00A74 requires exactly two"},
        {header + kestrune + standard,
         "has no Standard check row where standard \u00A74 puts it (row 1)"},
        {header + "| standard check | Unsigned |\n" + kestrune,
         "has no Standard check row where standard \u00A74 puts it (row 1)"},
        {header + standard + standard,
         "has no Kestrune pass row where standard \u00A74 puts it (row 2)"},
        {"## Review\n| Gate | Notes | Signature |\n| Standard check | fine |\n" + kestrune,
         "'s Standard check row has no signature cell"},
        {header + standard + "| Kestrune pass | |\n",
         "'s Kestrune pass row has an empty signature cell; an unsigned gate says Unsigned"},
        {header + standard + "| Kestrune pass | ada-l \u00B7 2025/02/14 |\n",
         "'s Kestrune pass row carries \"2025/02/14\" where standard \u00A74 requires the ISO "
         "day the gate was signed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(problemOf(gates::gateRows(c.text)), c.reason);
    }
}

TEST(TemplateReviewGatesTest, ReadsSignatureCells) {
    struct Case {
        std::string cell;
        std::optional<TemplateGateSignature> signature;
        std::string reason;
    };
    const std::string longest(128, 'r');
    const std::vector<Case> cases = {
        {"**Unsigned**", TemplateGateSignature::unsignedGate(), ""},
        {"unsigned", TemplateGateSignature::unsignedGate(), ""},
        {" `UNSIGNED` ", TemplateGateSignature::unsignedGate(), ""},
        {"**ada-l \u00B7 2025-02-14**", TemplateGateSignature::signedBy("ada-l", "2025-02-14"), ""},
        {"*a*da`-l` \u00B7\t2025-13-45", TemplateGateSignature::signedBy("ada-l", "2025-13-45"),
         ""},
        // Numeric characters of any script count as digits of the day.
        {"ada-l \u00B7 \u0662\u0660\u0662\u0665-\u0660\u0662-\u0661\u0664",
         TemplateGateSignature::signedBy("ada-l",
                                         "\u0662\u0660\u0662\u0665-\u0660\u0662-\u0661\u0664"),
         ""},
        {longest + " \u00B7 2025-02-14", TemplateGateSignature::signedBy(longest, "2025-02-14"),
         ""},
        {"** `` *", std::nullopt, "has an empty signature cell; an unsigned gate says Unsigned"},
        {"ada-l \u00B7 Ada Lovelace \u00B7 2025-02-14", std::nullopt,
         "carries \"ada-l \u00B7 Ada Lovelace \u00B7 2025-02-14\", which is neither Unsigned "
         "nor a reviewer identifier \u00B7 ISO date"},
        {"signed 2025-02-14", std::nullopt,
         "carries \"signed 2025-02-14\", which is neither Unsigned nor a reviewer identifier "
         "\u00B7 ISO date"},
        {longest + "r \u00B7 2025-02-14", std::nullopt,
         "carries a reviewer identifier that is empty, over-long or not plain text"},
        {"ada\tl \u00B7 2025-02-14", std::nullopt,
         "carries a reviewer identifier that is empty, over-long or not plain text"},
        {" \u00B7 2025-02-14", std::nullopt,
         "carries a reviewer identifier that is empty, over-long or not plain text"},
        {"ada-l \u00B7 2025-1-05", std::nullopt,
         "carries \"2025-1-05\" where standard \u00A74 requires the ISO day the gate was "
         "signed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cell);
        const TemplateGateSignatureReading reading = gates::signature(c.cell);
        if (c.signature) {
            ASSERT_TRUE(std::holds_alternative<TemplateGateSignature>(reading))
                << problemOf(reading);
            EXPECT_EQ(std::get<TemplateGateSignature>(reading), *c.signature);
        } else {
            EXPECT_EQ(problemOf(reading), c.reason);
        }
    }
}

TEST(TemplateReviewGatesTest, CalendarDaysAreLexicalAndFilingDaysComeFromTheName) {
    struct Day {
        const char* text;
        bool accepted;
    };
    for (const Day& day : std::vector<Day>{{"2025-02-14", true},
                                           {"2025-13-45", true},
                                           {"\u00BD\u2460\u2461\u2462-\u2463\u2464-12", true},
                                           {"2025-1-05", false},
                                           {"25-01-05", false},
                                           {"2025/01/01", false},
                                           {"2025-01-0a", false},
                                           {"2025-01-01-", false},
                                           {"2025- 1-01", false},
                                           {"", false}}) {
        EXPECT_EQ(gates::isISOCalendarDay(day.text), day.accepted) << day.text;
    }
    struct Name {
        const char* name;
        std::optional<std::string> day;
    };
    for (const Name& name : std::vector<Name>{
             {"template-review-2025-02-14.md", "2025-02-14"},
             {"template-review-batch-2-2025-02-14.md", "2025-02-14"},
             {"template-review-2025-02-14.txt", std::nullopt},
             {"Template-review-2025-02-14.md", std::nullopt},
             {"template-review-2025-02-14.MD", std::nullopt},
             {"template-review-batch.md", std::nullopt},
             {"template-review-.md", std::nullopt},
         }) {
        EXPECT_EQ(gates::filingDate(name.name), name.day) << name.name;
    }
}

const std::string kReviewName = "template-review-2025-02-14.md";

std::string reviewFile(const std::string& rows) {
    return "# Review of the February batch\n\nReviewer: ada-l\n\n"
           "| Template | Reviewer | Standard check | Security-model pass (Kestrune) |\n"
           "|---|---|---|---|\n" +
           rows;
}

TEST(TemplateReviewGatesTest, AReviewFileSignsOnlyWithAnUnnegatedVerdictInTheReviewersRow) {
    struct Case {
        std::string verdict;
        bool signs;
    };
    for (const Case& c : std::vector<Case>{{"Signed", true},
                                           {"**signed** 2025-02-14", true},
                                           {"Unsigned", false},
                                           {"pending", false},
                                           {"not signed", false},
                                           {"Not yet signed", false},
                                           {"never signed", false},
                                           {"signed: no", false},
                                           {"isn't signed", false},
                                           {"", false}}) {
        SCOPED_TRACE(c.verdict);
        const std::string text =
            reviewFile("| `launch` | ada-l | " + c.verdict + " | Unsigned |\n");
        EXPECT_EQ(
            gates::signs("launch", Gate::standardCheck, "ada-l", "2025-02-14", kReviewName, text),
            c.signs);
        EXPECT_FALSE(gates::signs("launch", Gate::independentSecurityPass, "ada-l", "2025-02-14",
                                  kReviewName, text));
    }
}

TEST(TemplateReviewGatesTest, AReviewFileConfirmsNothingOutsideItsOwnDayReviewerAndRow) {
    const std::string signedRow = "| `launch` | ada-l | signed | signed |\n";
    struct Case {
        const char* name;
        std::string templateID;
        Gate gate;
        std::string reviewer;
        std::string date;
        std::string fileName;
        std::string text;
        bool signs;
    };
    const std::vector<Case> cases = {
        {"both gates signed", "launch", Gate::independentSecurityPass, "ada-l", "2025-02-14",
         kReviewName, reviewFile(signedRow), true},
        {"another day", "launch", Gate::standardCheck, "ada-l", "2025-02-15", kReviewName,
         reviewFile(signedRow), false},
        {"a name without a day", "launch", Gate::standardCheck, "ada-l", "2025-02-14",
         "template-review.md", reviewFile(signedRow), false},
        {"empty reviewer", "launch", Gate::standardCheck, "", "2025-02-14", kReviewName,
         reviewFile(signedRow), false},
        {"reviewer named in the file but not in the row", "launch", Gate::standardCheck, "ada-l",
         "2025-02-14", kReviewName, reviewFile("| `launch` | grace-h | signed | signed |\n"),
         false},
        {"reviewer only as part of a longer name", "launch", Gate::standardCheck, "ada",
         "2025-02-14", kReviewName, reviewFile("| `launch` | adam | signed | signed |\n"), false},
        {"template id without backticks", "launch", Gate::standardCheck, "ada-l", "2025-02-14",
         kReviewName, reviewFile("| launch | ada-l | signed | signed |\n"), false},
        {"another template", "ai", Gate::standardCheck, "ada-l", "2025-02-14", kReviewName,
         reviewFile(signedRow), false},
        {"a line between header and rows clears the columns", "launch", Gate::standardCheck,
         "ada-l", "2025-02-14", kReviewName,
         "ada-l\n| Template | Standard check | Kestrune |\n\n| `launch` ada-l | signed | signed "
         "|\n",
         false},
        {"rows right under the header are read", "launch", Gate::standardCheck, "ada-l",
         "2025-02-14", kReviewName,
         "ada-l\n| Template | Standard check | Kestrune |\n| `launch` ada-l | signed | signed |\n",
         true},
        {"a header naming only one gate", "launch", Gate::standardCheck, "ada-l", "2025-02-14",
         kReviewName, "ada-l\n| Template | Standard check |\n| `launch` ada-l | signed |\n", false},
        {"the first row naming the template decides", "launch", Gate::standardCheck, "ada-l",
         "2025-02-14", kReviewName,
         reviewFile("| `launch` | ada-l | pending | pending |\n") + "\n" + reviewFile(signedRow),
         false},
        {"a row too short for the column is passed over", "launch", Gate::independentSecurityPass,
         "ada-l", "2025-02-14", kReviewName,
         reviewFile("| `launch` | ada-l | signed |\n" + signedRow), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(gates::signs(c.templateID, c.gate, c.reviewer, c.date, c.fileName, c.text),
                  c.signs);
    }
}

TEST(TemplateReviewGatesTest, ValuesHashByWhatTheyHold) {
    const std::unordered_set<TemplateGateRow> rows = {
        {Gate::standardCheck, TemplateGateSignature::signedBy("ada-l", "2025-02-14")},
        {Gate::standardCheck, TemplateGateSignature::signedBy("ada-l", "2025-02-14")},
        {Gate::standardCheck, TemplateGateSignature::unsignedGate()},
    };
    EXPECT_EQ(rows.size(), 2u);
    const std::unordered_set<TemplateReviewGateProblem> problems = {
        TemplateReviewGateProblem("has no Review section"),
        TemplateReviewGateProblem("has no Review section")};
    EXPECT_EQ(problems.size(), 1u);
    EXPECT_EQ(TemplateReviewGateProblem("x").description(), "x");
    EXPECT_EQ(TemplateReviewGateProblem("x").errorDescription(), "x");
}

}  // namespace template_review_gates_tests
}  // namespace quorvane
