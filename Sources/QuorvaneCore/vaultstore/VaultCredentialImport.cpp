/*
 * Turns the bytes of a CSV export into credential records, plus a preview that describes each one
 * without its secret. plan() drives it: it checks the size, takes a working copy and wipes the
 * caller's buffer, has parse() split the copy into rows, reads the header, and gives each later
 * row to the generic or the browser builder as a map from column name to trimmed bytes. Those maps
 * are views into the parsed buffer, so the buffer must outlive them, and the builders copy the
 * secret out of it. An import is all or nothing: the first refused row throws a
 * CredentialImportError and no plan is returned.
 */
#include "QuorvaneCore/vaultstore/VaultCredentialImport.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "QuorvaneCore/vaultstore/VaultCipherStore.hpp"
#include "QuorvanePlatform/Text.hpp"

namespace quorvane {

using platform::Bytes;
using platform::ByteView;

// --- Sources -------------------------------------------------------------------

namespace {

// The three texts of one source: the exact key that from() matches, the display name, and the
// columns the file should have.
struct SourceTexts {
    std::string rawValue;
    std::string title;
    std::string expectation;
};

// Looked up by the enum's number, so the entries must stand in the enum's order. An entry left out
// would not fail to compile but would read as empty strings.
const std::array<SourceTexts, CredentialImportSource::caseCount> sourceTexts = {{
    {"generic", "Generic CSV",
     "A header row with at least \u201Cname\u201D and \u201Cvalue\u201D. Optional: "
     "\u201Ctype\u201D, \u201Cusername\u201D, \u201Curl\u201D, \u201Cnotes\u201D."},
    {"chrome", "Chrome export",
     "Chrome's password export: \u201Cname\u201D, \u201Curl\u201D, \u201Cusername\u201D, "
     "\u201Cpassword\u201D."},
    {"safari", "Safari export",
     "Safari's password export: \u201CTitle\u201D, \u201CURL\u201D, \u201CUsername\u201D, "
     "\u201CPassword\u201D, optionally \u201COTPAuth\u201D."},
}};

}  // namespace

const std::string& CredentialImportSource::rawValue() const noexcept {
    return sourceTexts[static_cast<std::size_t>(value_)].rawValue;
}

const std::string& CredentialImportSource::title() const noexcept {
    return sourceTexts[static_cast<std::size_t>(value_)].title;
}

const std::string& CredentialImportSource::expectation() const noexcept {
    return sourceTexts[static_cast<std::size_t>(value_)].expectation;
}

// Compares the whole text, letter case included, so "chrome" is found while "Chrome" and an empty
// text give no source.
std::optional<CredentialImportSource> CredentialImportSource::from(
    std::string_view rawValue) noexcept {
    for (auto source : allCases()) {
        if (source.rawValue() == rawValue) {
            return source;
        }
    }
    return std::nullopt;
}

const std::array<CredentialImportSource, CredentialImportSource::caseCount>&
CredentialImportSource::allCases() noexcept {
    // Built once, on the first call, so the reference handed out stays valid for later callers. A
    // new source has to be added here too, or from() will not find it.
    static const std::array<CredentialImportSource, caseCount> cases = {generic, chrome, safari};
    return cases;
}

// Overwrites each secret in place before the records are released. The preview is left as it is,
// so the list can still be shown afterwards; calling this on an empty plan does nothing.
void CredentialImportPlan::clear() noexcept {
    for (auto& record : records) {
        platform::wipe(record.secret.mutableView());
        record.secret.clear();
    }
    records.clear();
}

// --- Errors --------------------------------------------------------------------

namespace {

// The sentence of a case; `text` is the column or the reason.
std::string importSentence(CredentialImportError::Case errorCase, std::int64_t line,
                           std::string_view text) {
    using Case = CredentialImportError::Case;
    // Made for each case, including those that have no line and pass 0, whose sentences leave it
    // out. The limits in the sentences below are written out by hand, apart from the constants
    // that parse() and plan() test, so changing a constant means changing its sentence as well.
    const std::string n = std::to_string(line);
    std::string sentence;
    switch (errorCase) {
        case Case::tooManyRows:
            sentence = "That file has more than 1000 rows (line " + n + "). ";
            break;
        case Case::tooManyColumns:
            sentence = "Line " + n + " has more than 64 columns. ";
            break;
        case Case::fieldTooLarge:
            sentence = "A field on line " + n + " is larger than 64 KiB. ";
            break;
        case Case::missingRequiredHeader:
            sentence = "That file has no `" + std::string(text) + "` column. ";
            break;
        case Case::unterminatedQuotedField:
            sentence = "A quoted field starting on line " + n + " is never closed. ";
            break;
        case Case::invalidRow:
            sentence = "Line " + n + ": " + std::string(text) + " ";
            break;
        case Case::fileTooLarge:
            sentence = "That file is larger than 512 KiB. ";
            break;
        case Case::emptyFile:
            sentence = "That file has no rows. ";
            break;
    }
    // Each sentence above ends in a space so that this one can follow it. It holds because a
    // refusal leaves plan() by a throw, before any record reaches the caller.
    return sentence + "Nothing was imported.";
}

}  // namespace

// Builds two sentences: the owner-facing one uses `ownerText` when given, while the description
// uses `text`. The base is initialised before the members, so it reads `text` while it is still
// whole. Afterwards `text` has been moved from, so the description is built from the members, and
// description_ must be declared after case_, line_ and text_.
CredentialImportError::CredentialImportError(Case errorCase, std::int64_t line, std::string text,
                                             std::optional<std::string_view> ownerText)
    : OwnerFacingError(Kind::invalidInput,
                       importSentence(errorCase, line, ownerText.value_or(text))),
      case_(errorCase),
      line_(line),
      text_(std::move(text)),
      description_(importSentence(case_, line_, text_)) {}

CredentialImportError CredentialImportError::tooManyRows(std::int64_t line) {
    return {Case::tooManyRows, line, {}};
}
CredentialImportError CredentialImportError::tooManyColumns(std::int64_t line) {
    return {Case::tooManyColumns, line, {}};
}
CredentialImportError CredentialImportError::fieldTooLarge(std::int64_t line) {
    return {Case::fieldTooLarge, line, {}};
}
// The column is one this import requires, never a header read from the file.
CredentialImportError CredentialImportError::missingRequiredHeader(std::string column) {
    return {Case::missingRequiredHeader, 0, std::move(column)};
}
CredentialImportError CredentialImportError::unterminatedQuotedField(std::int64_t line) {
    return {Case::unterminatedQuotedField, line, {}};
}
// Every reason given here is a fixed sentence of this import.
CredentialImportError CredentialImportError::invalidRow(std::int64_t line, std::string reason) {
    return {Case::invalidRow, line, std::move(reason)};
}
CredentialImportError CredentialImportError::unsupportedRowType(std::int64_t line,
                                                                std::string_view type) {
    return {Case::invalidRow, line, "`" + std::string(type) + "` is not a supported type.",
            "this row's type is not a supported type."};
}
CredentialImportError CredentialImportError::fileTooLarge() {
    return {Case::fileTooLarge, 0, {}};
}
CredentialImportError CredentialImportError::emptyFile() {
    return {Case::emptyFile, 0, {}};
}

// --- Parser --------------------------------------------------------------------

CredentialImport::Parsed CredentialImport::parse(ByteView bytes) {
    enum class State { fieldStart, unquoted, quoted, quoteSeen };
    // Every field is at most as long as the bytes it was read from, so the fields of the
    // whole file fit in one buffer of the file's size, allocated once.
    Parsed parsed;
    // At least one byte is asked for, so an empty input still gets a buffer. Each input byte
    // appends at most one byte, which is why append() needs no bounds check; a change that writes
    // more than it reads would break that.
    parsed.buffer = platform::SecureBytes(std::max<std::size_t>(bytes.size(), 1));
    std::uint8_t* out = parsed.buffer.data();
    std::size_t written = 0;
    std::size_t fieldStart = 0;
    std::int64_t line = 1;
    std::int64_t rowStart = 1;
    std::int64_t quoteLine = 0;
    std::vector<Span> cells;
    State state = State::fieldStart;

    auto append = [&](std::uint8_t byte) { out[written++] = byte; };
    // A field is stored as an offset and a length, not as a pointer, and the next field starts
    // where this one stops. The row `ab,"c"` leaves the bytes abc and the spans {0, 2} and {2, 1}.
    auto endField = [&] {
        cells.push_back({fieldStart, written - fieldStart});
        fieldStart = written;
    };
    auto endRow = [&] {
        endField();
        parsed.rows.push_back({rowStart, std::move(cells)});
        // A moved-from vector has no promised content, so it is emptied explicitly before the next
        // row uses it.
        cells.clear();
        line += 1;
        rowStart = line;
    };
    // On a refusal the buffer goes with `parsed`, wiped, with every field read so far.
    for (std::uint8_t byte : bytes) {
        switch (state) {
            case State::fieldStart:
                // A carriage return outside quotes is dropped, so CRLF and LF files read alike.
                // The state stays as it is, and a lone carriage return does not end a row.
                if (byte == '\r') {
                } else if (byte == '\n') {
                    endRow();
                } else if (byte == '"') {
                    quoteLine = line;
                    state = State::quoted;
                } else if (byte == ',') {
                    endField();
                } else {
                    append(byte);
                    state = State::unquoted;
                }
                break;
            case State::unquoted:
                if (byte == '\r') {
                } else if (byte == '\n') {
                    endRow();
                    state = State::fieldStart;
                } else if (byte == ',') {
                    endField();
                    state = State::fieldStart;
                } else {
                    // A quote that is not the first byte of its field lands here as an ordinary
                    // byte: `a"b` is read as a"b.
                    append(byte);
                }
                break;
            case State::quoted:
                if (byte == '"') {
                    state = State::quoteSeen;
                } else {
                    // Inside quotes commas, carriage returns and line breaks are content. A line
                    // break still advances the count, so that later rows report their true line.
                    append(byte);
                    if (byte == '\n') {
                        line += 1;
                    }
                }
                break;
            case State::quoteSeen:
                // A second quote right after the first is one literal quote and the field goes on:
                // `"a""b"` is read as a"b. Any other byte shows that the first quote closed the
                // field.
                if (byte == '"') {
                    append(byte);
                    state = State::quoted;
                } else if (byte == ',') {
                    endField();
                    state = State::fieldStart;
                } else if (byte == '\n') {
                    endRow();
                    state = State::fieldStart;
                } else if (byte == '\r') {
                    // The field is already closed, and moving to `unquoted` lets the line feed
                    // that follows end the row as usual.
                    state = State::unquoted;
                } else {
                    // Text after a closing quote is joined to the field, so `"ab"c` is read as
                    // abc.
                    append(byte);
                    state = State::unquoted;
                }
                break;
        }
        // Stops a long row while it is still being read. A row whose last excess field is ended by
        // a line feed gets past this, because endRow() has already emptied `cells`; plan()
        // therefore checks the finished rows again.
        if (cells.size() > maximumColumns) {
            throw CredentialImportError::tooManyColumns(rowStart);
        }
        // One above the maximum leaves room for the header row. Blank lines count here, since they
        // are not dropped until plan() filters the rows.
        if (parsed.rows.size() > maximumRows + 1) {
            throw CredentialImportError::tooManyRows(parsed.rows.back().line);
        }
    }
    // Must come before the last row is closed, or a file cut off inside quotes would be accepted
    // with everything after the quote as one field. The line reported is where the quote opened,
    // not where the file ended.
    if (state == State::quoted) {
        throw CredentialImportError::unterminatedQuotedField(quoteLine);
    }
    // Closes a last row that has no line feed. A file ending in `a,` still gets its empty second
    // field because `cells` is not empty, and one ending in `""` gets its empty field because of
    // the state. After a final line feed none of the three holds, so no extra row appears.
    if (written > fieldStart || state != State::fieldStart || !cells.empty()) {
        endRow();
    }
    return parsed;
}

// --- Rows into records ---------------------------------------------------------

namespace {

using Columns = std::map<std::string, ByteView, std::less<>>;

// These start in lower case because importSentence() puts "Line n: " in front of them.
constexpr std::string_view headerNotUTF8 = "the header row is not valid UTF-8.";
constexpr std::string_view noName = "this row has no name.";
constexpr std::string_view noValue = "this row has no value.";
constexpr std::string_view noURLOrUser = "this row has neither a URL nor a username.";
constexpr std::string_view noPassword = "this row has no password.";

bool isEdgeByte(std::uint8_t byte) {
    return byte == '\t' || byte == '\n' || byte == '\r' || byte == ' ';
}

// Returns a narrower view of the same bytes and copies nothing. Testing `first < last` before each
// access keeps blank input in range: it ends as an empty view.
ByteView trimmedBytes(ByteView bytes) {
    std::size_t first = 0;
    std::size_t last = bytes.size();
    while (first < last && isEdgeByte(bytes[first])) {
        ++first;
    }
    while (last > first && isEdgeByte(bytes[last - 1])) {
        --last;
    }
    return bytes.subspan(first, last - first);
}

std::string_view importedText(ByteView bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Looks at lengths before trimming. A line of `,,` is blank and skipped, but a line holding one
// space is not, and its record builder refuses it.
bool allFieldsEmpty(const CredentialImport::Row& row) {
    return std::all_of(row.cells.begin(), row.cells.end(),
                       [](const CredentialImport::Span& cell) { return cell.length == 0; });
}

// The column's text, decoded and trimmed of white space and line breaks; absent when
// the column is missing or is not UTF-8.
std::optional<std::string> decoded(const Columns& columns, std::string_view name) {
    auto found = columns.find(name);
    if (found == columns.end()) {
        return std::nullopt;
    }
    const std::string_view text = importedText(found->second);
    if (!platform::text::isValidUTF8(text)) {
        return std::nullopt;
    }
    return platform::text::trimmed(text);
}

// Returns the first of `names` that the row has, so the order of the list is the order of
// preference. The map holds no empty cells, so a column left blank in this row is passed over for
// the next name.
std::optional<std::string> firstPresent(const Columns& columns,
                                        std::initializer_list<std::string_view> names) {
    for (auto name : names) {
        if (columns.count(name) != 0) {
            return std::string(name);
        }
    }
    return std::nullopt;
}

// Raises the first letter after a space or hyphen and lowers the other capitals, ASCII only:
// "one-time-password secret" becomes "One-Time-Password Secret" and "URL" becomes "Url".
std::string titleCased(std::string_view extra) {
    std::string out;
    bool startOfWord = true;
    for (char c : extra) {
        if (c >= 'a' && c <= 'z' && startOfWord) {
            out += static_cast<char>(c - 'a' + 'A');
        } else if (c >= 'A' && c <= 'Z' && !startOfWord) {
            out += static_cast<char>(c - 'A' + 'a');
        } else {
            out += c;
        }
        startOfWord = c == ' ' || c == '-';
    }
    return out;
}

// Gets the names of the columns, never their contents, so the text can be shown. With "username"
// and "notes" it reads "One protected value. Username, Notes present in the file and not imported.
// No value is shown here."
std::string detail(const std::vector<std::string_view>& extras) {
    if (extras.empty()) {
        return "One protected value. No value is shown here.";
    }
    std::string joined;
    for (std::size_t index = 0; index < extras.size(); ++index) {
        joined += (index == 0 ? "" : ", ") + titleCased(extras[index]);
    }
    return "One protected value. " + joined +
           " present in the file and not imported. No value is shown here.";
}

bool isSchemeCharacter(char c, bool first) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    return first ? letter : letter || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// Spaces, quotes, control characters and non-ASCII bytes are not in the set, so a URL with one of
// them yields no host. A percent sign is accepted without looking at what follows it.
bool isImportedURLCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("-._~:/?#[]@!$&'()*+,;=%").find(c) != std::string_view::npos;
}

// The host of an absolute URL with an authority; absent for anything else (no scheme, no
// "//", characters a URL may not carry).
std::optional<std::string> hostOf(std::string_view url) {
    if (url.empty() || !std::all_of(url.begin(), url.end(), isImportedURLCharacter)) {
        return std::nullopt;
    }
    // Without a colon, or with nothing before it, there is no scheme. A bare `host:8080` gets past
    // this, since "host" could be a scheme, but fails below for want of the two slashes.
    const auto colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0) {
        return std::nullopt;
    }
    for (std::size_t index = 0; index < colon; ++index) {
        if (!isSchemeCharacter(url[index], index == 0)) {
            return std::nullopt;
        }
    }
    std::string_view rest = url.substr(colon + 1);
    if (!rest.starts_with("//")) {
        return std::nullopt;
    }
    rest.remove_prefix(2);
    // The authority runs to the first slash, question mark or hash, or to the end. From
    // `me@host:81` the part up to the last at sign goes first, then the port, leaving `host`. The
    // user part has to go before the colon is searched for, as it may hold a colon itself.
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    if (auto at = authority.rfind('@'); at != std::string_view::npos) {
        authority.remove_prefix(at + 1);
    }
    // An IPv6 address contains colons, so it is cut at its closing bracket and not at the first
    // colon: `[::1]:80` gives `::1`.
    if (authority.starts_with("[")) {
        const auto close = authority.find(']');
        return close == std::string_view::npos
                   ? std::nullopt
                   : std::optional(std::string(authority.substr(1, close - 1)));
    }
    // Can be present but empty, as when the authority is missing between the second and third
    // slash, so the caller tests for that too.
    return std::string(authority.substr(0, authority.find(':')));
}

std::optional<std::string> browserFallbackName(const Columns& columns,
                                               const std::optional<std::string>& urlColumn,
                                               const std::optional<std::string>& userColumn) {
    if (urlColumn) {
        auto url = decoded(columns, *urlColumn);
        if (url && !url->empty()) {
            auto host = hostOf(*url);
            if (host && !host->empty()) {
                return host->starts_with("www.") ? host->substr(4) : *host;
            }
            return url;
        }
    }
    if (userColumn) {
        if (auto user = decoded(columns, *userColumn)) {
            return user;
        }
    }
    return std::nullopt;
}

// The two halves of one row, with the same line, label and kind; only `record` carries the secret.
struct Built {
    CredentialImportRecord record;
    CredentialImportPreviewItem item;
};

// Needs a decodable name and a value, and refuses the row otherwise. `columns` holds no empty
// cells, so finding a column in it also means that the cell had content.
Built genericRecord(const Columns& columns, std::int64_t line) {
    auto label = decoded(columns, "name");
    if (!label || label->empty()) {
        throw CredentialImportError::invalidRow(line, std::string(noName));
    }
    if (columns.count("value") == 0) {
        throw CredentialImportError::invalidRow(line, std::string(noValue));
    }
    // A row without a type, or with one that is not UTF-8, counts as an API key.
    const std::string typeText = decoded(columns, "type").value_or("apiKey");
    const std::string kind = CredentialImport::normalizedKind(typeText);
    static const std::array<std::string_view, 5> supported = {"password", "apiKey", "sshKey",
                                                              "secureNote", "custom"};
    // normalizedKind() hands back text it does not recognise unchanged, so this lookup is what
    // refuses it.
    if (std::find(supported.begin(), supported.end(), kind) == supported.end()) {
        throw CredentialImportError::unsupportedRowType(line, typeText);
    }
    const bool note = kind == "secureNote";
    // A secure note takes its secret from the notes column when there is one, and from the value
    // column otherwise. For the other kinds notes are not imported, only mentioned in the detail.
    const ByteView secret =
        note && columns.count("notes") != 0 ? columns.at("notes") : columns.at("value");
    std::vector<std::string_view> extras;
    if (columns.count("username") != 0) {
        extras.push_back("username");
    }
    if (columns.count("url") != 0) {
        extras.push_back("URL");
    }
    if (columns.count("notes") != 0 && !note) {
        extras.push_back("notes");
    }
    // The secret is copied into its own zeroing memory because the view points into the parsed
    // buffer, which is gone once plan() returns. Its bytes are not checked as UTF-8.
    return {{line, *label, kind, platform::SecureBytes(secret)},
            {line, *label, kind, detail(extras)}};
}

// Accepts several header spellings for each column, so a missing column shows up here, row by row,
// and not when the header is read. Either a URL or a username is enough, but a password is
// required; the remaining columns are only named in the detail.
Built browserRecord(const Columns& columns, CredentialImportSource source, std::int64_t line) {
    const auto url = firstPresent(columns, {"url", "origin", "website"});
    const auto user = firstPresent(columns, {"username", "user", "login", "email"});
    const auto password = firstPresent(columns, {"password", "pass"});
    const auto notes = firstPresent(columns, {"notes", "note"});
    const auto oneTime = firstPresent(columns, {"otpauth", "otp", "totp"});
    const auto labelColumn = source == CredentialImportSource::safari
                                 ? firstPresent(columns, {"title", "name"})
                                 : firstPresent(columns, {"name", "title"});
    if (!url && !user) {
        throw CredentialImportError::invalidRow(line, std::string(noURLOrUser));
    }
    if (!password) {
        throw CredentialImportError::invalidRow(line, std::string(noPassword));
    }
    // Unlike the generic builder, this one does not refuse a row whose title is missing, empty or
    // undecodable, but falls back to another name.
    std::optional<std::string> label;
    if (labelColumn) {
        label = decoded(columns, *labelColumn);
        if (label && label->empty()) {
            label.reset();
        }
    }
    if (!label) {
        label = browserFallbackName(columns, url, user).value_or("Imported password");
    }
    std::vector<std::string_view> extras;
    if (user) {
        extras.push_back("username");
    }
    if (url) {
        extras.push_back("URL");
    }
    if (notes) {
        extras.push_back("notes");
    }
    if (oneTime) {
        extras.push_back("one-time-password secret");
    }
    return {{line, *label, "password", platform::SecureBytes(columns.at(*password))},
            {line, *label, "password", detail(extras)}};
}

}  // namespace

// Compares only the letters, in lower case, so spaces, digits and punctuation make no difference:
// "API Key" and "api_key" both become "apikey" and give "apiKey". Text that matches nothing comes
// back exactly as given, which lets the caller report it.
std::string CredentialImport::normalizedKind(std::string_view text) {
    const std::string lower = platform::text::lowercased(text);
    std::string letters;
    for (const auto& scalar : vault_store_detail::scalarsOf(lower)) {
        if ((U_GET_GC_MASK(static_cast<UChar32>(scalar.value)) & U_GC_L_MASK) != 0) {
            letters += scalar.text;
        }
    }
    if (letters == "password") {
        return "password";
    }
    if (letters == "apikey" || letters == "token" || letters == "apitoken") {
        return "apiKey";
    }
    if (letters == "sshkey") {
        return "sshKey";
    }
    if (letters == "securenote" || letters == "note") {
        return "secureNote";
    }
    if (letters == "custom") {
        return "custom";
    }
    return std::string(text);
}

CredentialImportPlan CredentialImport::plan(Bytes& csv, CredentialImportSource source) {
    // A file of exactly the maximum size is accepted. A larger one is wiped before the throw, so
    // the caller's buffer does not keep its contents on this path either.
    if (csv.size() > maximumBytes) {
        platform::wipe(csv);
        throw CredentialImportError::fileTooLarge();
    }
    // The working copy lives in zeroing memory; the caller's buffer is wiped before the
    // first byte is read, and nothing else is copied from it.
    const platform::SecureBytes working(ByteView(csv.data(), csv.size()));
    platform::wipe(csv);

    const Parsed parsed = parse(working.view());
    // Points into `parsed.rows`, which is const and outlives this list. Blank rows drop out, so
    // the header is the first row with content, even after leading empty lines.
    std::vector<const Row*> rows;
    for (const auto& row : parsed.rows) {
        if (!allFieldsEmpty(row)) {
            rows.push_back(&row);
        }
    }
    if (rows.empty()) {
        throw CredentialImportError::emptyFile();
    }
    // Repeats the test in parse() for a last row without a line feed, which is added after that
    // loop ends. Index 0 is the header, so index maximumRows + 1 is the first row too many.
    if (rows.size() > maximumRows + 1) {
        throw CredentialImportError::tooManyRows(rows[maximumRows + 1]->line);
    }
    for (const Row* row : rows) {
        if (row->cells.size() > maximumColumns) {
            throw CredentialImportError::tooManyColumns(row->line);
        }
        for (const auto& cell : row->cells) {
            // Measures the field before trimming, and the header's fields as well.
            if (cell.length > maximumFieldBytes) {
                throw CredentialImportError::fieldTooLarge(row->line);
            }
        }
    }

    const Row& headerRow = *rows.front();
    std::vector<std::string> header;
    for (std::size_t index = 0; index < headerRow.cells.size(); ++index) {
        // Trimmed first so that a byte order mark is found at the very start of the first name.
        // Left in place, the mark would be part of that name and the column would not be
        // recognised.
        ByteView name = trimmedBytes(parsed.cell(headerRow, index));
        if (index == 0 && name.size() >= 3 && name[0] == 0xEF && name[1] == 0xBB &&
            name[2] == 0xBF) {
            // What followed the mark is trimmed too: " Name" after it is still "name".
            name = trimmedBytes(name.subspan(3));
        }
        if (!platform::text::isValidUTF8(importedText(name))) {
            throw CredentialImportError::invalidRow(headerRow.line, std::string(headerNotUTF8));
        }
        header.push_back(platform::text::lowercased(importedText(name)));
    }
    // Only the generic format has fixed names to demand here; the browser formats allow
    // alternatives, which browserRecord() sorts out.
    if (source == CredentialImportSource::generic) {
        for (std::string_view required : {"name", "value"}) {
            if (std::find(header.begin(), header.end(), required) == header.end()) {
                throw CredentialImportError::missingRequiredHeader(std::string(required));
            }
        }
    }

    CredentialImportPlan plan;
    plan.preview.source = source;
    // Starts after the header. A file with nothing but a header gives an empty plan, not an error.
    for (std::size_t index = 1; index < rows.size(); ++index) {
        const Row& row = *rows[index];
        Columns columns;
        // Stops at the shorter of the two: cells beyond the header have no name and are ignored,
        // and columns a short row lacks are simply absent.
        for (std::size_t column = 0; column < header.size() && column < row.cells.size();
             ++column) {
            if (header[column].empty()) {
                continue;
            }
            const ByteView value = trimmedBytes(parsed.cell(row, column));
            // Leaving out blank cells is what lets the builders treat "empty" and "missing" alike.
            // If two columns share a name the later non-empty one wins: "A" then "B" keeps B,
            // while "A" then a blank keeps A.
            if (!value.empty()) {
                columns[header[column]] = value;
            }
        }
        // A throw here drops `plan`, and with it the secrets built so far, wiped.
        Built built = source == CredentialImportSource::generic
                          ? genericRecord(columns, row.line)
                          : browserRecord(columns, source, row.line);
        // Item and record are added together, so both lists have the same length and order and an
        // index in one fits the other.
        plan.preview.items.push_back(std::move(built.item));
        plan.records.push_back(std::move(built.record));
    }
    return plan;
}

}  // namespace quorvane
