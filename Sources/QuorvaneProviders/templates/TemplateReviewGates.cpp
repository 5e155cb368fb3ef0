/*
 * Reads review gate signatures out of Markdown and checks them against review files. `gateRows`
 * takes the Review table of an evidence file and passes each signature cell to `signature`, giving
 * either typed rows or one problem text. `signs` takes a signature's reviewer and date and decides
 * whether a given review file confirms it, by file name first and verdict table last. Both paths
 * share the helpers that cut text into characters, lines and trimmed cells. The gate's enum value
 * serves as an index, so the enum, the gate list and the `info` table must keep one order. Nothing
 * is remembered between calls.
 */
#include "QuorvaneProviders/templates/TemplateReviewGates.hpp"

#include <array>
#include <cstdint>

#include "QuorvaneCore/foundation/RecordJSON.hpp"
#include "QuorvanePlatform/Text.hpp"
#include "QuorvaneProviders/templates/ProjectTemplates.hpp"

namespace quorvane {

namespace template_review_gates_detail {

namespace text = platform::text;

// A text as its user-perceived characters, so that every split, length and comparison
// below works on whole characters: a carriage return and line feed stay one character
// and never end a line, and a combining mark stays with the letter it marks.
using Characters = std::vector<std::string>;

Characters characters(std::string_view value) {
    return template_text::graphemes(value);
}

// Joins the half-open range from `from` to `to`. A `to` beyond the end stops at the end, which is
// how the default takes everything.
std::string joined(const Characters& value, std::size_t from = 0,
                   std::size_t to = static_cast<std::size_t>(-1)) {
    std::string out;
    for (std::size_t i = from; i < value.size() && i < to; ++i) {
        out += value[i];
    }
    return out;
}

char32_t firstScalar(std::string_view character) {
    const std::vector<char32_t> all = template_text::scalars(character);
    // An empty input gives 0 in place of a read from an empty list.
    return all.empty() ? 0 : all.front();
}

// Spaces and tabs only: line breaks are not white space here.
bool isWhiteSpace(const std::string& character) {
    // An empty string also trims to nothing, so it has to be excluded first.
    return !character.empty() && text::trimmedWhiteSpace(character).empty();
}

Characters trimmed(const Characters& value) {
    std::size_t begin = 0;
    std::size_t end = value.size();
    while (begin < end && isWhiteSpace(value[begin])) {
        ++begin;
    }
    // Testing `end > begin` stops the second loop where the first ended, so a value of white space
    // alone gives an empty list.
    while (end > begin && isWhiteSpace(value[end - 1])) {
        --end;
    }
    return Characters(value.begin() + static_cast<std::ptrdiff_t>(begin),
                      value.begin() + static_cast<std::ptrdiff_t>(end));
}

std::string trimmedText(std::string_view value) {
    return joined(trimmed(characters(value)));
}

// Splits at every occurrence of the one-character `separator`, keeping empty fragments.
std::vector<Characters> split(const Characters& value, std::string_view separator) {
    // Starting with one fragment means n separators give n + 1 fragments, and an empty value gives
    // one empty fragment. Callers rely on this when they take `front()` and `back()`.
    std::vector<Characters> fragments(1);
    for (const std::string& character : value) {
        if (character == separator) {
            fragments.emplace_back();
        } else {
            fragments.back().push_back(character);
        }
    }
    return fragments;
}

bool contains(std::string_view haystack, std::string_view needle) {
    return text::containsCanonicallyEquivalent(haystack, needle);
}

// Only the haystack is lower-cased, so the needle must already be in lower case, as the keywords
// in the `info` table are.
bool lowercasedContains(std::string_view haystack, std::string_view needle) {
    return contains(text::lowercased(haystack), needle);
}

// Whether `value` begins (or ends) with `fragment`, character by character.
bool startsWith(const Characters& value, const Characters& fragment) {
    if (fragment.size() > value.size()) {
        return false;
    }
    for (std::size_t i = 0; i < fragment.size(); ++i) {
        if (!text::canonicallyEquivalent(value[i], fragment[i])) {
            return false;
        }
    }
    return true;
}

bool endsWith(const Characters& value, const Characters& fragment) {
    if (fragment.size() > value.size()) {
        return false;
    }
    // The size test above keeps this subtraction from wrapping around.
    const std::size_t offset = value.size() - fragment.size();
    for (std::size_t i = 0; i < fragment.size(); ++i) {
        if (!text::canonicallyEquivalent(value[offset + i], fragment[i])) {
            return false;
        }
    }
    return true;
}

using Cells = std::vector<std::string>;

// One line of a Markdown table as its trimmed cells; absent for a line that is not a
// table line ("| Gate | Signature |" gives Gate and Signature; a lone "|" is none).
std::optional<Cells> tableCells(const Characters& line) {
    const Characters content = trimmed(line);
    if (content.empty() || content.front() != "|") {
        return std::nullopt;
    }
    // The content starts with a bar, so the first fragment is empty and is removed below. "| Gate
    // | Signature |" splits into four fragments, the first and last of them empty, and two cells
    // remain.
    std::vector<Characters> fragments = split(content, "|");
    if (fragments.front().empty() || trimmed(fragments.front()).empty()) {
        fragments.erase(fragments.begin());
    }
    if (fragments.empty()) {
        return std::nullopt;
    }
    // Only one blank fragment is taken from the end, the one behind a closing bar. Blank cells
    // before it stay, so that column indexes still agree with the header; a row without a closing
    // bar keeps its last cell.
    if (trimmed(fragments.back()).empty()) {
        fragments.pop_back();
    }
    // Returned lists are therefore never empty, and callers may read `front()` of them.
    if (fragments.empty()) {
        return std::nullopt;
    }
    Cells cells;
    cells.reserve(fragments.size());
    for (const Characters& fragment : fragments) {
        cells.push_back(joined(trimmed(fragment)));
    }
    return cells;
}

// An empty cell rules a row out, while colons are accepted as alignment marks. A data row with
// nothing but "-" in its cells counts as a delimiter row too.
bool isDelimiterRow(const Cells& cells) {
    for (const std::string& cell : cells) {
        if (cell.empty()) {
            return false;
        }
        for (const std::string& character : characters(cell)) {
            if (character != "-" && character != ":") {
                return false;
            }
        }
    }
    return true;
}

std::vector<Characters> lines(const Characters& value) {
    return split(value, "\n");
}

// The first Markdown table of a text, delimiter rows left out; ends at the first line
// that is not a table line once a row has been collected.
std::vector<Cells> firstTable(const Characters& value) {
    std::vector<Cells> rows;
    for (const Characters& line : lines(value)) {
        const std::optional<Cells> cells = tableCells(line);
        if (!cells) {
            // Prose ahead of the table is skipped; after the first row the same kind of line ends
            // the table.
            if (rows.empty()) {
                continue;
            }
            break;
        }
        if (isDelimiterRow(*cells)) {
            // Dropping these rows puts the header at index 0 and the data rows directly behind it,
            // which `gateRows` depends on.
            continue;
        }
        rows.push_back(*cells);
    }
    return rows;
}

// The index of the first character of the first occurrence of `fragment`.
std::optional<std::size_t> find(const Characters& value, const Characters& fragment) {
    if (fragment.size() > value.size()) {
        return std::nullopt;
    }
    for (std::size_t start = 0; start + fragment.size() <= value.size(); ++start) {
        bool matches = true;
        for (std::size_t i = 0; matches && i < fragment.size(); ++i) {
            // Whole characters are compared byte for byte, so a match cannot begin or end inside a
            // letter with a combining mark. Unlike `startsWith`, this does not accept equivalent
            // spellings.
            matches = value[start + i] == fragment[i];
        }
        if (matches) {
            return start;
        }
    }
    return std::nullopt;
}

bool isBoundedIdentifier(std::string_view identifier) {
    return template_text::isBoundedText(identifier, 128);
}

std::string quoted(std::string_view value) {
    return "\"" + std::string(value) + "\"";
}

// Lower-cased words of a verdict cell: runs of letters and digits, an apostrophe inside a
// word kept ("isn't").
std::vector<std::string> words(std::string_view value) {
    std::vector<std::string> out;
    std::string current;
    for (const std::string& character : characters(text::lowercased(value))) {
        const char32_t scalar = firstScalar(character);
        if (text::isLetterOrNumber(scalar)) {
            current += character;
        } else if ((character == "'" || character == "\u2019") && !current.empty()) {
            // The typographic apostrophe is stored as the plain one, so that the test for "n't" in
            // `saysSigned` needs one form only. An apostrophe with no word open before it is
            // dropped.
            current += "'";
        } else if (!current.empty()) {
            out.push_back(current);
            current.clear();
        }
    }
    // The last word has no separator behind it and must be added here.
    if (!current.empty()) {
        out.push_back(current);
    }
    return out;
}

// A verdict cell confirms its gate only when it says "signed" and nothing in it takes the
// word back: "not signed", "unsigned", "never signed" and "signed: no" all refuse.
bool saysSigned(std::string_view cell) {
    // Entries are lower case and free of apostrophes, because `words` lower-cases the cell and the
    // loop strips apostrophes before comparing.
    static const std::array<std::string_view, 9> negations = {
        "not", "no", "never", "unsigned", "without", "nor", "none", "isnt", "wasnt"};
    bool signedWord = false;
    for (std::string word : words(cell)) {
        if (word == "signed") {
            // Reading goes on after "signed", since a later word may still take it back: "signed:
            // no" sets the flag and then fails on "no".
            signedWord = true;
            continue;
        }
        // Catches contractions in general, such as "hasn't", which the list does not name.
        if (word.size() >= 3 && word.ends_with("n't")) {
            return false;
        }
        std::erase(word, '\'');
        for (std::string_view negation : negations) {
            if (word == negation) {
                return false;
            }
        }
    }
    // A cell with neither the word nor a negation, such as "pending", also refuses.
    return signedWord;
}

// Whether the cell names the reviewer as a whole identifier, not as part of a longer
// name ("kim" is not in "kimberly").
bool namesReviewer(std::string_view cell, const Characters& reviewer) {
    const Characters content = characters(cell);
    // An empty reviewer would match at any position, and a longer one cannot match at all.
    if (reviewer.empty() || reviewer.size() > content.size()) {
        return false;
    }
    const auto isWordCharacter = [](const std::string& character) {
        return text::isLetterOrNumber(firstScalar(character));
    };
    for (std::size_t start = 0; start + reviewer.size() <= content.size(); ++start) {
        bool matches = true;
        for (std::size_t i = 0; matches && i < reviewer.size(); ++i) {
            matches = text::canonicallyEquivalent(content[start + i], reviewer[i]);
        }
        if (!matches) {
            // A failed or unbounded match does not end the search: in "kimberly, kim" the match at
            // 0 is rejected and the one at 10 accepted.
            continue;
        }
        // An edge is broken only when word characters stand on both sides of it. The "@" in a
        // reviewer "@kim" is not one, so that name is found even directly behind a letter.
        const bool boundedBefore = start == 0 || !isWordCharacter(content[start - 1]) ||
                                   !isWordCharacter(reviewer.front());
        const std::size_t after = start + reviewer.size();
        const bool boundedAfter = after == content.size() || !isWordCharacter(content[after]) ||
                                  !isWordCharacter(reviewer.back());
        if (boundedBefore && boundedAfter) {
            return true;
        }
    }
    return false;
}

// The verdict tables of a review file: the first data row that names the template decides.
bool verdictTableSigns(std::string_view templateID, TemplateReviewGate gate,
                       std::string_view reviewer, std::string_view reviewText) {
    const auto gates = allTemplateReviewGates();
    // Column of each gate, in gate order; empty while no complete header is in force.
    std::vector<std::size_t> columns;
    // The backticks belong to the search text, so a template "app" is not found in a row for
    // `app-pro`.
    const std::string namedTemplate = "`" + std::string(templateID) + "`";
    const Characters reviewerCharacters = characters(reviewer);
    for (const Characters& line : lines(characters(reviewText))) {
        const std::optional<Cells> cells = tableCells(line);
        if (!cells) {
            // A line outside a table ends the header's reach, so rows of a later table are ignored
            // until a new header appears.
            columns.clear();
            continue;
        }
        if (isDelimiterRow(*cells)) {
            continue;
        }
        // A first cell reading "Template", in any case, marks a header, and columns from an
        // earlier header are discarded before the new ones are collected.
        if (text::equalsIgnoringCase(cells->front(), "Template")) {
            columns.clear();
            for (TemplateReviewGate each : gates) {
                for (std::size_t column = 0; column < cells->size(); ++column) {
                    bool found = false;
                    for (std::string_view keyword : info(each).reviewColumnKeywords) {
                        found = found || lowercasedContains((*cells)[column], keyword);
                    }
                    if (found) {
                        // Each gate takes the first column containing one of its keywords. The
                        // header "Template | Standard check | Kestrune | Reviewer" gives the
                        // columns 1 and 2.
                        columns.push_back(column);
                        break;
                    }
                }
            }
            // A gate without a column adds no entry, so the entries after it would move up and be
            // read for the wrong gate. An incomplete header is therefore dropped entirely.
            if (columns.size() != gates.size()) {
                columns.clear();
            }
            continue;
        }
        if (columns.size() != gates.size()) {
            continue;
        }
        // Relies on the enum values running from 0 in the order of `allTemplateReviewGates()`.
        const std::size_t column = columns[static_cast<std::size_t>(gate)];
        // A row that is too short or is for another template decides nothing, and the search goes
        // on.
        if (cells->size() <= column || !contains(cells->front(), namedTemplate)) {
            continue;
        }
        bool reviewerNamed = false;
        for (const std::string& cell : *cells) {
            // The reviewer may stand in any cell of the row, as no particular column is required
            // for the name.
            reviewerNamed = reviewerNamed || namesReviewer(cell, reviewerCharacters);
        }
        // The answer is final even when it is false: a later row for the same template cannot
        // overrule this one.
        return reviewerNamed && saysSigned((*cells)[column]);
    }
    return false;
}

}  // namespace template_review_gates_detail

namespace gates_detail = template_review_gates_detail;

std::span<const TemplateReviewGate> allTemplateReviewGates() {
    // Static storage keeps the returned span valid after the call.
    static constexpr std::array<TemplateReviewGate, 2> gates = {
        TemplateReviewGate::standardCheck, TemplateReviewGate::independentSecurityPass};
    return gates;
}

const TemplateReviewGateInfo& info(TemplateReviewGate gate) {
    // Looked up by enum value, so entries must stand in enum order; a new gate needs an entry here
    // and one in `allTemplateReviewGates()`. The reference handed out stays valid because the
    // table is static.
    static const std::array<TemplateReviewGateInfo, 2> table = {{
        {TemplateReviewGate::standardCheck,
         "standard-check",
         "Standard check",
         "Standard check",
         {"standard check"}},
        {TemplateReviewGate::independentSecurityPass,
         "kestrune",
         "Kestrune pass",
         "Kestrune",
         {"security-model pass", "kestrune"}},
    }};
    return table[static_cast<std::size_t>(gate)];
}

std::string_view rawValue(TemplateReviewGate gate) {
    return info(gate).rawValue;
}

std::optional<TemplateReviewGate> templateReviewGate(std::string_view raw) {
    for (TemplateReviewGate gate : allTemplateReviewGates()) {
        // The comparison is exact, so "kestrune" is read and "Kestrune" is not.
        if (info(gate).rawValue == raw) {
            return gate;
        }
    }
    return std::nullopt;
}

void to_json(nlohmann::json& json, TemplateReviewGate gate) {
    // `from_json` accepts these same strings, so changing a raw value makes records already stored
    // under it unreadable.
    json = std::string(rawValue(gate));
}

void from_json(const nlohmann::json& json, TemplateReviewGate& gate) {
    // The type is tested first because `get_ref` throws on a value that is not a string; such a
    // value then fails in the same way as an unknown name.
    const std::optional<TemplateReviewGate> read =
        json.is_string() ? templateReviewGate(json.get_ref<const std::string&>()) : std::nullopt;
    if (!read) {
        recordjson::fail("A stored choice is not one this build knows.");
    }
    gate = *read;
}

namespace template_review_gates {

// Marks are removed before anything is compared, so "**Unsigned**" and "Unsigned" read alike. An
// empty cell is a problem and not an unsigned gate: being unsigned has to be written out.
TemplateGateSignatureReading signature(std::string_view cell) {
    using gates_detail::Characters;
    Characters plain;
    for (const std::string& character : gates_detail::characters(cell)) {
        // Bold, emphasis and code marks, wherever they stand.
        if (character != "*" && character != "`") {
            plain.push_back(character);
        }
    }
    const Characters content = gates_detail::trimmed(plain);
    const std::string contentText = gates_detail::joined(content);
    if (content.empty()) {
        return TemplateReviewGateProblem(
            "has an empty signature cell; an unsigned gate says Unsigned");
    }
    if (platform::text::equalsIgnoringCase(contentText, "Unsigned")) {
        return TemplateGateSignature::unsignedGate();
    }
    const std::vector<Characters> parts = gates_detail::split(content, "\u00B7");
    // Exactly one middle dot must separate reviewer and day, so an identifier containing that
    // character is refused.
    if (parts.size() != 2) {
        return TemplateReviewGateProblem(
            "carries " + gates_detail::quoted(contentText) +
            ", which is neither Unsigned nor a reviewer identifier \u00B7 ISO date");
    }
    const std::string reviewer = gates_detail::joined(gates_detail::trimmed(parts[0]));
    const std::string day = gates_detail::joined(gates_detail::trimmed(parts[1]));
    // The reviewer is tested before the day, so a cell with both wrong reports the reviewer.
    if (!gates_detail::isBoundedIdentifier(reviewer)) {
        return TemplateReviewGateProblem(
            "carries a reviewer identifier that is empty, over-long or not plain text");
    }
    if (!isISOCalendarDay(day)) {
        return TemplateReviewGateProblem(
            "carries " + gates_detail::quoted(day) +
            " where standard \u00A74 requires the ISO day the gate was signed");
    }
    return TemplateGateSignature::signedBy(reviewer, day);
}

// Checks run from the section down to the single cell and stop at the first problem. The texts
// have no subject: they begin with "has" or "'s" so that they can follow a name supplied by the
// caller.
TemplateGateRowsReading gateRows(std::string_view evidenceFileText) {
    const gates_detail::Characters all = gates_detail::characters(evidenceFileText);
    const std::optional<std::size_t> section =
        gates_detail::find(all, gates_detail::characters("## Review"));
    if (!section) {
        return TemplateReviewGateProblem("has no Review section");
    }
    // Copying from the heading onwards keeps tables above it from being taken for the gate table.
    const gates_detail::Characters rest(all.begin() + static_cast<std::ptrdiff_t>(*section),
                                        all.end());
    const std::vector<gates_detail::Cells> table = gates_detail::firstTable(rest);
    if (table.empty()) {
        return TemplateReviewGateProblem("has a Review section with no gate table");
    }
    const gates_detail::Cells& header = table.front();
    if (header.empty() || !platform::text::equalsIgnoringCase(header.front(), "Gate")) {
        return TemplateReviewGateProblem("has a Review table whose first column is not Gate");
    }
    std::optional<std::size_t> signatureColumn;
    for (std::size_t column = 0; column < header.size() && !signatureColumn; ++column) {
        if (gates_detail::lowercasedContains(header[column], "signature")) {
            signatureColumn = column;
        }
    }
    if (!signatureColumn) {
        return TemplateReviewGateProblem("has a Review table with no Signature column");
    }
    const auto gates = allTemplateReviewGates();
    // The table was found non-empty above, so leaving out the header cannot wrap below zero.
    const std::size_t dataRows = table.size() - 1;
    if (dataRows != gates.size()) {
        return TemplateReviewGateProblem(
            "has " + platform::text::counted(static_cast<std::int64_t>(dataRows), "review gate row") +
            "; standard \u00A74 requires exactly two");
    }
    std::vector<TemplateGateRow> rows;
    for (std::size_t k = 0; k < gates.size(); ++k) {
        // Row k + 1 must belong to gate k, since the header holds index 0. The right two gates in
        // the wrong order are reported as a missing row.
        const gates_detail::Cells& row = table[k + 1];
        const TemplateReviewGateInfo& gate = info(gates[k]);
        const std::string label(gate.label);
        if (row.empty() || !gates_detail::contains(row.front(), gate.evidenceRowKeyword)) {
            return TemplateReviewGateProblem("has no " + label +
                                             " row where standard \u00A74 puts it (row " +
                                             std::to_string(k + 1) + ")");
        }
        // A row may have fewer cells than the header, so its length is tested before the signature
        // column is read.
        if (row.size() <= *signatureColumn) {
            return TemplateReviewGateProblem("'s " + label + " row has no signature cell");
        }
        TemplateGateSignatureReading cell = signature(row[*signatureColumn]);
        if (const auto* problem = std::get_if<TemplateReviewGateProblem>(&cell)) {
            // The cell's own problem text is placed behind the row's label, giving for example "'s
            // Kestrune pass row has an empty signature cell; ...".
            return TemplateReviewGateProblem("'s " + label + " row " + problem->reason());
        }
        rows.push_back(TemplateGateRow{gates[k], std::get<TemplateGateSignature>(cell)});
    }
    return rows;
}

bool isISOCalendarDay(std::string_view value) {
    return template_text::isLexicalISODay(value);
}

// The day is read from the end of the name, so whatever stands between the prefix and the day is
// not examined.
std::optional<std::string> filingDate(std::string_view reviewFileName) {
    const gates_detail::Characters name = gates_detail::characters(reviewFileName);
    const gates_detail::Characters suffix = gates_detail::characters(".md");
    if (!gates_detail::startsWith(name, gates_detail::characters(reviewFilePrefix)) ||
        !gates_detail::endsWith(name, suffix)) {
        return std::nullopt;
    }
    const std::size_t stem = name.size() - suffix.size();
    // An ISO day has ten characters, and a shorter stem would make `stem - 10` wrap around. With a
    // stem of 12 the day is taken from positions 2 to 11.
    if (stem < 10) {
        return std::nullopt;
    }
    std::string day = gates_detail::joined(name, stem - 10, stem);
    if (!isISOCalendarDay(day)) {
        return std::nullopt;
    }
    return day;
}

bool signs(std::string_view templateID, TemplateReviewGate gate, std::string_view reviewer,
           std::string_view date, std::string_view reviewFileName, std::string_view text) {
    const std::optional<std::string> filed = filingDate(reviewFileName);
    // The signature's day must be the one in the file name; a file whose name carries no valid day
    // confirms nothing.
    if (!filed || !platform::text::canonicallyEquivalent(*filed, date)) {
        return false;
    }
    // This is only an early refusal, since it also accepts the name inside a longer word.
    // `namesReviewer` applies the strict test to the deciding row.
    if (reviewer.empty() || !gates_detail::contains(text, reviewer)) {
        return false;
    }
    return gates_detail::verdictTableSigns(templateID, gate, reviewer, text);
}

}  // namespace template_review_gates

}  // namespace quorvane

std::size_t std::hash<quorvane::TemplateGateSignature>::operator()(
    const quorvane::TemplateGateSignature& signature) const noexcept {
    if (!signature.signer()) {
        // Unsigned signatures carry no data to tell them apart, so they share one fixed hash.
        return 0x5bd1e995u;
    }
    std::size_t seed = std::hash<std::string>{}(signature.signer()->reviewer);
    quorvane::recordjson::hashCombine(seed, std::hash<std::string>{}(signature.signer()->date));
    return seed;
}

std::size_t std::hash<quorvane::TemplateGateRow>::operator()(
    const quorvane::TemplateGateRow& row) const noexcept {
    const std::size_t signature = std::hash<quorvane::TemplateGateSignature>{}(row.signature);
    // The gate's value is added after the multiplication, so the same signature hashes differently
    // under the two gates.
    return signature * 31 + static_cast<std::size_t>(row.gate);
}

std::size_t std::hash<quorvane::TemplateReviewGateProblem>::operator()(
    const quorvane::TemplateReviewGateProblem& problem) const noexcept {
    // Only the reason text enters the hash, so problems with the same text get the same hash.
    return std::hash<std::string>{}(problem.reason());
}
