/*
 * Drives the credential import from raw CSV text to either a plan or a refusal that names its
 * cause. The run helper makes the call, and planOf and errorOf wrap it for tests that expect one
 * of the two results; all of them check that the input buffer was wiped. A plan holds records with
 * the secrets and a preview without them, in the same order. The tests climb from the parser
 * through limits and headers to generic and browser rows, and end with random and truncated input.
 */
#include "QuorvaneCore/vaultstore/VaultCredentialImport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace quorvane {
namespace vault_credential_import_tests {

using platform::Bytes;
using Error = CredentialImportError;

// The result of one import: either the plan or the error is set, and callerZeroed tells whether
// the input buffer was overwritten in both cases.
struct Outcome {
    std::optional<CredentialImportPlan> plan;
    std::optional<Error> error;
    bool callerZeroed = false;
};

Outcome run(const std::string& text, CredentialImportSource source) {
    // A private, writable copy, because the import overwrites the buffer it is given and the text
    // is needed afterwards for its length.
    Bytes csv = platform::toBytes(text);
    Outcome outcome;
    try {
        outcome.plan = CredentialImport::plan(csv, source);
    } catch (const Error& error) {
        outcome.error = error;
    }
    // The size is compared as well, since a buffer that had merely been emptied would pass the
    // all-zero check without having been wiped.
    outcome.callerZeroed = csv.size() == text.size() &&
                           std::all_of(csv.begin(), csv.end(), [](auto b) { return b == 0; });
    return outcome;
}

CredentialImportPlan planOf(const std::string& text,
                            CredentialImportSource source = CredentialImportSource::generic) {
    auto outcome = run(text, source);
    EXPECT_TRUE(outcome.callerZeroed);
    if (!outcome.plan) {
        // A refusal is recorded with its message, and an empty plan lets the helper return
        // normally.
        ADD_FAILURE() << "refused: " << outcome.error->errorDescription();
        return {};
    }
    return std::move(*outcome.plan);
}

Error errorOf(const std::string& text,
              CredentialImportSource source = CredentialImportSource::generic) {
    auto outcome = run(text, source);
    EXPECT_TRUE(outcome.callerZeroed) << "the caller's buffer is wiped on a refusal too";
    if (!outcome.error) {
        // Only the first 80 characters are shown, because some inputs here are half a mebibyte
        // long.
        ADD_FAILURE() << "imported: " << text.substr(0, 80);
        return Error::emptyFile();
    }
    return *outcome.error;
}

std::string secretOf(const CredentialImportRecord& record) {
    // Copies the secret into an ordinary string so it can be compared.
    return platform::toString(record.secret.view());
}

std::string rows(std::size_t count, const std::string& row) {
    std::string text;
    for (std::size_t index = 0; index < count; ++index) {
        // Every row ends in a newline, the last one too; a test that wants an open last row has to
        // cut it off.
        text += row + "\n";
    }
    return text;
}

// --- Sources ----------------------------------------------------------------------

TEST(CredentialImportSourceTest, TitlesAndExpectations) {
    std::vector<std::string> ids;
    for (auto source : CredentialImportSource::allCases()) {
        ids.push_back(source.id());
        EXPECT_EQ(CredentialImportSource::from(source.rawValue()), source);
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"generic", "chrome", "safari"}));
    // Raw values are matched exactly, so the capitalised browser name finds no source.
    EXPECT_FALSE(CredentialImportSource::from("Chrome"));
    EXPECT_EQ(CredentialImportSource(CredentialImportSource::safari).title(), "Safari export");
    EXPECT_EQ(CredentialImportSource(CredentialImportSource::generic).expectation(),
              "A header row with at least \u201Cname\u201D and \u201Cvalue\u201D. Optional: "
              "\u201Ctype\u201D, \u201Cusername\u201D, \u201Curl\u201D, \u201Cnotes\u201D.");
}

// --- Parser -----------------------------------------------------------------------

TEST(CredentialImportParserTest, TheStateTable) {
    // A row is expected as its line number and its cells. The number is the line of the file on
    // which the row starts, not its position in the list.
    struct Case {
        std::string input;
        std::vector<std::pair<std::int64_t, std::vector<std::string>>> rows;
    };
    const std::vector<Case> cases = {
        {"", {}},
        {"a,b\nc", {{1, {"a", "b"}}, {2, {"c"}}}},
        {"a,b\r\nc,d\r\n", {{1, {"a", "b"}}, {2, {"c", "d"}}}},
        {"a\rb", {{1, {"ab"}}}},
        {"\"a\rb\"", {{1, {"a\rb"}}}},
        {"\n\n", {{1, {""}}, {2, {""}}}},
        {"a,", {{1, {"a", ""}}}},
        {"\"\"", {{1, {""}}}},
        {",", {{1, {"", ""}}}},
        {"\"x,\ny\"\"z\",after\nnext", {{1, {"x,\ny\"z", "after"}}, {3, {"next"}}}},
        {"a\"b,c", {{1, {"a\"b", "c"}}}},
        {"\"q\"tail,x", {{1, {"qtail", "x"}}}},
        {"\"q\"\rtail", {{1, {"qtail"}}}},
        {" \"q\"", {{1, {" \"q\""}}}},
    };
    for (const auto& c : cases) {
        const auto parsed = CredentialImport::parse(platform::asBytes(c.input));
        std::vector<std::pair<std::int64_t, std::vector<std::string>>> got;
        for (const auto& row : parsed.rows) {
            std::vector<std::string> cells;
            for (std::size_t index = 0; index < row.cells.size(); ++index) {
                cells.push_back(platform::toString(parsed.cell(row, index)));
            }
            got.emplace_back(row.line, cells);
        }
        EXPECT_EQ(got, c.rows) << c.input;
    }
}

TEST(CredentialImportParserTest, BoundsAndUnclosedQuotes) {
    EXPECT_EQ(errorOf("name,value\nx,\"open\n\n\nstill open"), Error::unterminatedQuotedField(2));
    EXPECT_EQ(Error::unterminatedQuotedField(2).errorDescription(),
              "A quoted field starting on line 2 is never closed. Nothing was imported.");

    // Builds a row of count cells: one "a" and then count - 1 times ",a".
    auto fields = [](std::size_t count) {
        std::string row = "a";
        for (std::size_t index = 1; index < count; ++index) {
            row += ",a";
        }
        return row;
    };
    // A row may be wider than its header. All 64 cells are accepted, though the header names only
    // two.
    EXPECT_EQ(planOf("name,value\n" + fields(64) + "\n").records.size(), 1u);
    // The limit holds whether the row ends in a newline or with the input, and empty cells count
    // too: 100 commas make 101 cells.
    for (const std::string& file : {"name,value\n" + fields(65) + "\n", "name,value\n" + fields(65),
                                    "name,value\n" + std::string(100, ',') + "\n"}) {
        EXPECT_EQ(errorOf(file), Error::tooManyColumns(2)) << file.size();
    }
    EXPECT_EQ(Error::tooManyColumns(2).errorDescription(),
              "Line 2 has more than 64 columns. Nothing was imported.");
}

// --- Limits -----------------------------------------------------------------------

TEST(CredentialImportTest, SizeLimitsOfTheFileAndItsFields) {
    const std::string head = "name,value\nk,";
    // The head takes 13 bytes and the newline one, so the filler brings the file to exactly the
    // largest size allowed.
    std::string largest =
        head + std::string(CredentialImport::maximumBytes - head.size() - 1, 'v') + "\n";
    ASSERT_EQ(largest.size(), 524'288u);
    // The file passes the size limit but its one huge field does not, so this error shows that a
    // file of exactly the maximum is still read. One byte more gives the file error instead.
    EXPECT_EQ(errorOf(largest), Error::fieldTooLarge(2)) << "parsed, then judged by its field";
    const auto tooLarge = errorOf(largest + "x");
    EXPECT_EQ(tooLarge, Error::fileTooLarge());
    EXPECT_EQ(tooLarge.errorDescription(),
              "That file is larger than 512 KiB. Nothing was imported.");

    // Exactly 65,536 bytes is accepted, and the extra "v" further down makes the first length that
    // is refused.
    const std::string field(65'536, 'v');
    const auto plan = planOf("name,value\nkey," + field + "\n");
    ASSERT_EQ(plan.records.size(), 1u);
    EXPECT_EQ(plan.records[0].secret.size(), 65'536u);
    EXPECT_EQ(errorOf("name,value\nkey," + field + "v\n"), Error::fieldTooLarge(2));
    EXPECT_EQ(Error::fieldTooLarge(2).errorDescription(),
              "A field on line 2 is larger than 64 KiB. Nothing was imported.");
}

TEST(CredentialImportTest, RowLimitsCountBlankLinesWhileParsing) {
    const std::string header = "name,value\n";
    EXPECT_EQ(planOf(header + rows(1000, "k,v")).records.size(), 1000u);
    const std::string overfull = header + rows(1001, "k,v");
    EXPECT_EQ(errorOf(overfull), Error::tooManyRows(1002));
    // Without its final newline the last row ends with the input, and it must be counted all the
    // same.
    EXPECT_EQ(errorOf(overfull.substr(0, overfull.size() - 1)), Error::tooManyRows(1002));
    EXPECT_EQ(Error::tooManyRows(1002).errorDescription(),
              "That file has more than 1000 rows (line 1002). Nothing was imported.");

    // 900 filled rows would be allowed, but the 200 blank lines between them bring the total to
    // 1100.
    std::string spaced = header;
    for (int index = 0; index < 900; ++index) {
        spaced += "k,v\n";
        if (index < 200) {
            spaced += "\n";
        }
    }
    EXPECT_EQ(errorOf(spaced).errorCase(), Error::Case::tooManyRows);

    // A file whose rows hold nothing but empty cells is treated like one of zero bytes.
    for (const std::string& empty : {std::string(), std::string("\n\n,,\n\r\n")}) {
        const auto error = errorOf(empty);
        EXPECT_EQ(error, Error::emptyFile());
        EXPECT_EQ(error.errorDescription(), "That file has no rows. Nothing was imported.");
    }
}

// --- Headers ------------------------------------------------------------------------

TEST(CredentialImportTest, HeadersAreTrimmedFreedOfTheMarkAndLowerCased) {
    // The byte order mark has to come off before the trimming, since the space after it is not at
    // the edge of the cell until then.
    const auto plan = planOf("\xEF\xBB\xBF Name,VALUE \nGitHub,ghp_123\n");
    ASSERT_EQ(plan.records.size(), 1u);
    EXPECT_EQ(plan.records[0].label, "GitHub");
    EXPECT_EQ(secretOf(plan.records[0]), "ghp_123");

    const auto noValue = errorOf("name,type\nx,apiKey\n");
    EXPECT_EQ(noValue, Error::missingRequiredHeader("value"));
    EXPECT_EQ(noValue.errorDescription(), "That file has no `value` column. Nothing was imported.");
    // With both required columns missing, the error names "name".
    EXPECT_EQ(errorOf("label,secret\nx,y\n"), Error::missingRequiredHeader("name"));
    EXPECT_EQ(errorOf("na\xFFme,value\nx,y\n"),
              Error::invalidRow(1, "the header row is not valid UTF-8."));
    EXPECT_EQ(Error::invalidRow(1, "the header row is not valid UTF-8.").errorDescription(),
              "Line 1: the header row is not valid UTF-8. Nothing was imported.");

    for (auto source : CredentialImportSource::allCases()) {
        // One header line satisfies all three sources. A file with a header and no rows gives an
        // empty plan, not the error for an empty file.
        const auto headerOnly = planOf("name,value,url,username,password\n", source);
        EXPECT_EQ(headerOnly.preview.count(), 0u);
        EXPECT_EQ(headerOnly.preview.source, source);
        EXPECT_TRUE(headerOnly.records.empty());
    }
}

// --- Generic rows ---------------------------------------------------------------------

TEST(CredentialImportTest, GenericRowsBecomeRecordsOfTheirKind) {
    // The rows run from full to short. A row with fewer cells than the header is fine, as
    // "Bare,v2" shows, and the unknown "extra" column is passed over without a mention in the
    // preview.
    const auto plan = planOf(
        "name,value,type,username,url,notes,extra\n"
        "  Deploy key ,s3cret,API Key,me,https://x.test,remember,ignored\n"
        "Note,v,Secure Note,,,the note\n"
        "Bare,v2\n"
        "Token,t,api_key\n"
        "SSH,k,SSH-Key\n"
        "Only value note,v3,note\n");
    ASSERT_EQ(plan.records.size(), 6u);
    EXPECT_EQ(plan.preview.items[0],
              (CredentialImportPreviewItem{2, "Deploy key", "apiKey",
                                           "One protected value. Username, Url, Notes present in "
                                           "the file and not imported. No value is shown here."}));
    EXPECT_EQ(secretOf(plan.records[0]), "s3cret");
    EXPECT_EQ(plan.records[1].kind, "secureNote");
    EXPECT_EQ(secretOf(plan.records[1]), "the note") << "a note's secret is its notes";
    // The notes became the secret here, so the detail does not list them among the fields left
    // out.
    EXPECT_EQ(plan.preview.items[1].detail, "One protected value. No value is shown here.");
    EXPECT_EQ(plan.records[2].kind, "apiKey") << "no type reads as an API key";
    EXPECT_EQ(plan.records[3].kind, "apiKey");
    EXPECT_EQ(plan.records[4].kind, "sshKey");
    EXPECT_EQ(secretOf(plan.records[5]), "v3") << "without notes the value is the secret";
    // Records and preview items match index by index, and an item's ID is its line number, so an
    // item can be traced back to its row.
    for (std::size_t index = 0; index < plan.records.size(); ++index) {
        EXPECT_EQ(plan.records[index].line, plan.preview.items[index].line);
        EXPECT_EQ(plan.preview.items[index].id(), plan.preview.items[index].line);
    }

    // The type is trimmed before it is quoted in the message, which is why no spaces show around
    // the word.
    EXPECT_EQ(errorOf("name,value,type\nx,y, certificate \n"),
              Error::invalidRow(2, "`certificate` is not a supported type."));
    EXPECT_EQ(errorOf("name,value,type\nx,y,Notes\n").text(), "`Notes` is not a supported type.");
    // A name of spaces alone counts as missing, and the same goes for the value a few lines down.
    EXPECT_EQ(errorOf("name,value\n   ,y\n"), Error::invalidRow(2, "this row has no name."));
    EXPECT_EQ(errorOf("name,value\nx,\n"), Error::invalidRow(2, "this row has no value."));
    EXPECT_EQ(errorOf("name,value\nfirst,ok\nx, \n"),
              Error::invalidRow(3, "this row has no value."))
        << "one bad row refuses the whole file";

    // Case, spaces, hyphens and underscores do not matter, and "api2key" shows that the digit does
    // not either. Text that matches no kind comes back unchanged, so an error can quote "Notes" as
    // it was written.
    const std::vector<std::pair<std::string, std::string>> kinds = {
        {"API Key", "apiKey"},         {"api_key", "apiKey"},    {"Token", "apiKey"},
        {"API-Token", "apiKey"},       {"Password", "password"}, {"custom", "custom"},
        {"Secure Note", "secureNote"}, {"Notes", "Notes"},       {"certificate", "certificate"},
        {"api2key", "apiKey"}};
    for (const auto& [text, kind] : kinds) {
        EXPECT_EQ(CredentialImport::normalizedKind(text), kind) << text;
    }
}

// --- Browser rows -----------------------------------------------------------------------

TEST(CredentialImportTest, BrowserRowsTakeTheirLabelFromTheFirstLabelColumnOrTheSite) {
    const auto safari = planOf(
        "Title,URL,Username,Password,Notes,OTPAuth\n"
        "My Bank,https://bank.test,me,pw1,,\n"
        ",https://www.Example.test/login,me,pw2,,otpauth://x\n"
        ",https://WWW.example.test,me,pw3,,\n"
        ",,  someone  ,pw4,n,\n"
        ",example.test/login,me,pw5,,\n",
        CredentialImportSource::safari);
    ASSERT_EQ(safari.records.size(), 5u);
    std::vector<std::string> labels;
    for (const auto& record : safari.records) {
        labels.push_back(record.label);
        EXPECT_EQ(record.kind, "password");
    }
    EXPECT_EQ(labels, (std::vector<std::string>{"My Bank", "Example.test", "WWW.example.test",
                                                "someone", "example.test/login"}));
    EXPECT_EQ(secretOf(safari.records[1]), "pw2");
    // The one-time-password column is listed only for a row that fills it. Its content stays out
    // of the plan and is merely named here.
    EXPECT_EQ(safari.preview.items[1].detail,
              "One protected value. Username, Url, One-Time-Password Secret present in the file "
              "and not imported. No value is shown here.");
    EXPECT_EQ(safari.preview.items[3].detail,
              "One protected value. Username, Notes present in the file and not imported. No "
              "value is shown here.");

    // Chrome prefers "name" to "title"; Safari the other way round.
    const std::string both = "name,title,url,password\nN,T,https://s.test,pw\n";
    EXPECT_EQ(planOf(both, CredentialImportSource::chrome).records[0].label, "N");
    EXPECT_EQ(planOf(both, CredentialImportSource::safari).records[0].label, "T");

    // A name is not enough for a browser row: without a URL or a username it is refused, even
    // though a label could be taken from the name.
    EXPECT_EQ(errorOf("name,password\nx,pw\n", CredentialImportSource::chrome),
              Error::invalidRow(2, "this row has neither a URL nor a username."));
    EXPECT_EQ(errorOf("name,url,password\nx,https://s.test,\n", CredentialImportSource::chrome),
              Error::invalidRow(2, "this row has no password."));
    // The columns "origin" and "pass" are accepted in place of "url" and "password".
    EXPECT_EQ(
        planOf("origin,pass\nhttps://:8/x,pw\n", CredentialImportSource::chrome).records[0].label,
        "https://:8/x")
        << "no host: the URL itself";
    // The username is not valid UTF-8 and cannot serve as a label, but the row is still imported
    // under a fixed text.
    EXPECT_EQ(planOf("login,pass\n\xFF,pw\n", CredentialImportSource::chrome).records[0].label,
              "Imported password");
}

// --- Secrets --------------------------------------------------------------------------

TEST(CredentialImportTest, ClearWipesTheSecretsAndKeepsThePreview) {
    auto plan = planOf("name,value\na,one\nb,two\n");
    // Copied before the clearing, so the comparison shows that clear left the preview as it was.
    const auto preview = plan.preview;
    plan.clear();
    EXPECT_TRUE(plan.records.empty());
    EXPECT_EQ(plan.preview, preview);
    EXPECT_EQ(plan.preview.count(), 2u);
    for (const auto& item : preview.items) {
        // The search is case-sensitive, so the "One" that starts the detail text does not match
        // the secret "one".
        EXPECT_EQ(item.detail.find("one"), std::string::npos);
        EXPECT_EQ(item.label.find("two"), std::string::npos);
    }
}

// Random bytes, and every cut of a file whose fields are quoted, either import whole
// records or are refused: never a crash, and a cut inside a value leaves its quote open,
// so no credential is ever imported cut short.
TEST(CredentialImportTest, RandomAndTruncatedInputNeverYieldsAPartialCredential) {
    // The fixed seed repeats the same inputs in every run, so a failure can be reproduced. Plain
    // remainders are used because the results of the standard distributions differ between
    // libraries.
    std::mt19937 random(20260910);
    const std::string alphabet = "ab,\"\n\r \t\xEF\xBB\xBF\xFF";
    for (int round = 0; round < 800; ++round) {
        std::string text;
        const std::size_t length = random() % 200;
        for (std::size_t index = 0; index < length; ++index) {
            // About a quarter of the bytes come from the whole range, the others from characters
            // that steer the parser: separators, quotes, line ends and the bytes of the mark.
            text += random() % 4 == 0 ? static_cast<char>(random() % 256)
                                      : alphabet[random() % alphabet.size()];
        }
        for (auto source : CredentialImportSource::allCases()) {
            // Raw text tests the header handling as well. The prefixed copy has a header that
            // every source accepts, so the random part is read as rows.
            for (const std::string& candidate :
                 {text, "name,value,url,username,password\n" + text}) {
                auto outcome = run(candidate, source);
                ASSERT_TRUE(outcome.callerZeroed);
                // Comparing the two flags for inequality demands exactly one of them: a plan or an
                // error, never both or neither.
                ASSERT_NE(outcome.plan.has_value(), outcome.error.has_value());
                if (outcome.plan) {
                    ASSERT_EQ(outcome.plan->records.size(), outcome.plan->preview.count());
                    for (const auto& record : outcome.plan->records) {
                        ASSERT_FALSE(record.secret.empty());
                    }
                }
            }
        }
    }

    const std::string file =
        "\"name\",\"value\"\r\n\"first\",\"alpha, with comma\"\r\n\"second\",\"beta\nline\"\r\n";
    const std::vector<std::pair<std::string, std::string>> complete = {
        {"first", "alpha, with comma"}, {"second", "beta\nline"}};
    // The upper bound is included, so the last round imports the whole file.
    for (std::size_t cut = 0; cut <= file.size(); ++cut) {
        auto outcome = run(file.substr(0, cut), CredentialImportSource::generic);
        ASSERT_TRUE(outcome.callerZeroed);
        if (!outcome.plan) {
            // A refusal is a proper result for a cut, for example inside "beta" where the quote is
            // still open.
            continue;
        }
        // Checks as many records as were imported. A cut at byte 45, right after the first data
        // row, gives one record, and it must equal the first complete one.
        for (std::size_t index = 0; index < outcome.plan->records.size(); ++index) {
            EXPECT_EQ(outcome.plan->records[index].label, complete[index].first) << cut;
            EXPECT_EQ(secretOf(outcome.plan->records[index]), complete[index].second) << cut;
        }
    }
}

}  // namespace vault_credential_import_tests
}  // namespace quorvane
