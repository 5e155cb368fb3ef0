// The line format of the durable receipt log: what one receipt writes, byte for byte,
// and which lines read back.
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/broker/DurableReceipt.hpp"
#include "QuorvaneCoreTests/broker/ReceiptStoreTestSupport.hpp"
#include "QuorvanePlatform/ISODate.hpp"
#include "QuorvanePlatform/QuickJSON.hpp"

namespace quorvane {
namespace receipt_store_format_tests {

using namespace std::chrono_literals;
using testing::receiptOf;

// Unwraps the parse result unchecked, so the text passed in must be a well-formed identifier.
UUID id(const char* text) {
    return UUID::parse(text).value();
}

// Compares the complete text, so a change of key order, spacing, letter case or escaping fails
// here even when the line would still decode. No writer is set, so no writer key is expected.
TEST(DurableReceiptFormat, EveryFieldIsWrittenInSortedOrderAsTheLogHoldsIt) {
    DurableReceipt receipt;
    // Given in lower case on purpose: the expected line holds it in upper case, so the spelling of
    // the input is not kept.
    receipt.eventID = id("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    receipt.correlationID = id("6f9619ff-8b86-d011-b42d-00c04fc964ff");
    // A fraction of a second is not kept.
    receipt.at = platform::parseISO8601("2026-09-10T14:03:00Z").value() + 750ms;
    receipt.projectID = id("11111111-1111-4111-8111-111111111111");
    receipt.environmentID = id("22222222-2222-4222-8222-222222222222");
    receipt.bindingID = id("33333333-3333-4333-8333-333333333333");
    receipt.vaultItemID = id("44444444-4444-4444-8444-444444444444");
    receipt.operation = "vercel.env.create";
    receipt.requestDigest = "ab12";
    receipt.decision = AuditDecision::executed;
    // The quotes inside this text come out as \" while its slash stays a bare slash.
    receipt.result = "Created \"API_KEY\" on a/b.";
    receipt.grantID = id("55555555-5555-4555-8555-555555555555");
    receipt.resourceID = "res/1";
    receipt.effect = "created";
    receipt.decidingDeviceID = "device-1";
    receipt.decidingDeviceName = "Owner\u2019s phone";
    receipt.vaultID = id("66666666-6666-4666-8666-666666666666");
    receipt.recordWireID = "wire-1";
    // Written as a bare number, unlike the identifiers and texts around it, which are quoted.
    receipt.recordRevision = 7;

    EXPECT_EQ(receipt.encodedLine(),
              "{\"at\":\"2026-09-10T14:03:00Z\","
              "\"bindingID\":\"33333333-3333-4333-8333-333333333333\","
              "\"correlationID\":\"6F9619FF-8B86-D011-B42D-00C04FC964FF\","
              "\"decidingDeviceID\":\"device-1\","
              "\"decidingDeviceName\":\"Owner\u2019s phone\","
              "\"decision\":\"executed\","
              "\"effect\":\"created\","
              "\"environmentID\":\"22222222-2222-4222-8222-222222222222\","
              "\"eventID\":\"E621E1F8-C36C-495A-93FC-0C247A3E6E5F\","
              "\"grantID\":\"55555555-5555-4555-8555-555555555555\","
              "\"operation\":\"vercel.env.create\","
              "\"projectID\":\"11111111-1111-4111-8111-111111111111\","
              "\"recordRevision\":7,"
              "\"recordWireID\":\"wire-1\","
              "\"requestDigest\":\"ab12\","
              "\"resourceID\":\"res/1\","
              "\"result\":\"Created \\\"API_KEY\\\" on a/b.\","
              "\"vaultID\":\"66666666-6666-4666-8666-666666666666\","
              "\"vaultItemID\":\"44444444-4444-4444-8444-444444444444\"}");

    // The round trip compares encoded lines rather than the two receipts, because the decoded time
    // has lost the 750 ms and would not equal the original.
    auto back = DurableReceipt::decodeLine(receipt.encodedLine()).value();
    EXPECT_EQ(back.encodedLine(), receipt.encodedLine());
}

// An unset optional field leaves its key out altogether; it is not written as null. The parsed
// object iterates in sorted order whatever the text held, so this pins the set of keys, while the
// byte-for-byte test pins their order.
TEST(DurableReceiptFormat, AReceiptWithoutOptionalFieldsHasExactlyTheSevenRequiredKeys) {
    auto receipt = receiptOf(AuditDecision::failed, UUID::random());
    auto object = nlohmann::json::parse(receipt.encodedLine());
    std::vector<std::string> keys;
    for (auto it = object.begin(); it != object.end(); ++it) {
        keys.push_back(it.key());
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"at", "correlationID", "decision", "eventID",
                                              "operation", "requestDigest", "result"}));
    // Compact: the text holds no whitespace outside its strings and no line break.
    const std::string line = receipt.encodedLine();
    // These three searches cover the whole line, its strings included, so they hold only as long
    // as the texts receiptOf fills in contain neither a quote, colon and space nor a comma, space
    // and quote.
    EXPECT_EQ(line.find('\n'), std::string::npos);
    EXPECT_EQ(line.find("\": "), std::string::npos);
    EXPECT_EQ(line.find(", \""), std::string::npos);
}

TEST(DurableReceiptFormat, ALineBreakInsideATextIsEscapedSoTheLineStaysOne) {
    auto receipt = receiptOf(AuditDecision::failed, UUID::random());
    // JSON writes each break as a backslash and a letter, so no raw newline byte reaches the line.
    // Decoding turns the escapes back, and the final carriage return and newline must survive too.
    receipt.result = "first\nsecond\r\n";
    const std::string line = receipt.encodedLine();
    EXPECT_EQ(line.find('\n'), std::string::npos);
    EXPECT_EQ(DurableReceipt::decodeLine(line).value().result, "first\nsecond\r\n");
}

TEST(DurableReceiptFormat, TextThatIsNotUTF8IsWrittenWithReplacementCharacters) {
    auto receipt = receiptOf(AuditDecision::failed, UUID::random());
    // The byte 0xFF never occurs in UTF-8. It comes back as U+FFFD, the bytes EF BF BD, so the
    // change is lasting: the original byte cannot be recovered from the line.
    receipt.result = std::string("bad \xff byte");
    auto back = DurableReceipt::decodeLine(receipt.encodedLine()).value();
    EXPECT_EQ(back.result, "bad \xEF\xBF\xBD byte");
}

TEST(DurableReceiptFormat, TheWriterTravelsAsAnOptionalObjectThatOldLinesDoNotHave) {
    auto receipt = receiptOf(AuditDecision::pending, UUID::random());
    const std::string without = receipt.encodedLine();
    receipt.writer = ReceiptWriter{4242, 1789029000123456};
    // The expected text is built from the line without a writer: substr drops its closing brace,
    // the new member follows, and of the two braces at the end the first closes the writer and the
    // second the receipt.
    const std::string with = receipt.encodedLine();
    // The one new key sorts last and leaves every other byte of the line as it was.
    EXPECT_EQ(with, without.substr(0, without.size() - 1) +
                        ",\"writer\":{\"processID\":4242,\"startTimeMicroseconds\":"
                        "1789029000123456}}");
    // Compares optionals, so a writer lost in decoding would fail here as surely as one with other
    // numbers.
    EXPECT_EQ(DurableReceipt::decodeLine(with).value().writer, receipt.writer);
    EXPECT_FALSE(DurableReceipt::decodeLine(without).value().writer.has_value());
}

// The line every case below starts from: the seven required keys.
nlohmann::json baseObject() {
    // Each call makes a new receipt and hands back its parsed object, so a caller can change it
    // freely without touching another case.
    return nlohmann::json::parse(receiptOf(AuditDecision::executed, UUID::random()).encodedLine());
}

// One row of the decoding table: a change applied to a valid object, and whether the resulting
// line must still read. The name appears in the failure message.
struct DecodeCase {
    const char* name;
    // A plain function pointer, which lambdas without captures convert to. A case that captures a
    // variable would not compile here.
    void (*change)(nlohmann::json&);
    bool reads;
};

// The whole decoder, the same through a kept reader, and the summary a scan of the whole log
// takes read the line alike: the same lines, the same action and decision.
void expectEveryReadingAgrees(const std::string& line) {
    // Adds the line to any failure message below, since the callers loop over many lines and the
    // assertions alone would not say which one failed.
    SCOPED_TRACE(line);
    // The same reader serves decodeLine and then summarizeLine, so anything the first call left
    // behind in it would show in the second.
    platform::QuickJSONReader reader;
    const auto whole = DurableReceipt::decodeLine(line);
    const auto quick = DurableReceipt::decodeLine(line, reader);
    const auto summary = DurableReceipt::summarizeLine(line, reader, false);
    // These must be ASSERT, not EXPECT: they leave the function when one reading succeeds and
    // another does not, which keeps the dereferences below from touching an empty result.
    ASSERT_EQ(quick.has_value(), whole.has_value());
    ASSERT_EQ(summary.has_value(), whole.has_value());
    if (whole) {
        EXPECT_EQ(quick->encodedLine(), whole->encodedLine());
        EXPECT_EQ(summary->correlationID, whole->correlationID);
        EXPECT_EQ(summary->decision, whole->decision);
    }
}

TEST(DurableReceiptFormat, ReadingTakesTheRequiredKeysAndIgnoresTheRest) {
    // The rules the rows pin: a required key that is missing, null or of the wrong kind rejects
    // the line, and so does a malformed optional value. An optional null counts as absent, and
    // unknown keys are ignored. The writer is the exception: a malformed one does not reject the
    // line. Decisions are matched by case, so "Executed" fails, while identifiers read in lower
    // case too.
    const std::vector<DecodeCase> cases = {
        {"unchanged", [](nlohmann::json&) {}, true},
        {"missing eventID", [](nlohmann::json& o) { o.erase("eventID"); }, false},
        {"missing correlationID", [](nlohmann::json& o) { o.erase("correlationID"); }, false},
        {"missing at", [](nlohmann::json& o) { o.erase("at"); }, false},
        {"missing operation", [](nlohmann::json& o) { o.erase("operation"); }, false},
        {"missing requestDigest", [](nlohmann::json& o) { o.erase("requestDigest"); }, false},
        {"missing decision", [](nlohmann::json& o) { o.erase("decision"); }, false},
        {"missing result", [](nlohmann::json& o) { o.erase("result"); }, false},
        {"null result", [](nlohmann::json& o) { o["result"] = nullptr; }, false},
        {"unknown decision", [](nlohmann::json& o) { o["decision"] = "Executed"; }, false},
        {"decision as number", [](nlohmann::json& o) { o["decision"] = 4; }, false},
        {"date with fraction", [](nlohmann::json& o) { o["at"] = "2026-09-10T14:03:00.5Z"; },
         false},
        {"date with offset", [](nlohmann::json& o) { o["at"] = "2026-09-10T14:03:00+00:00"; },
         false},
        {"eventID not an identifier", [](nlohmann::json& o) { o["eventID"] = "E621"; }, false},
        {"lower-case identifier",
         [](nlohmann::json& o) { o["eventID"] = "e621e1f8-c36c-495a-93fc-0c247a3e6e5f"; }, true},
        {"operation as number", [](nlohmann::json& o) { o["operation"] = 1; }, false},
        {"optional key null", [](nlohmann::json& o) { o["grantID"] = nullptr; }, true},
        {"every optional key null",
         [](nlohmann::json& o) {
             // An optional field added to the receipt belongs in this list as well, or its null
             // form goes untested.
             for (const char* key :
                  {"projectID", "environmentID", "bindingID", "vaultItemID", "grantID",
                   "resourceID", "effect", "decidingDeviceID", "decidingDeviceName", "vaultID",
                   "recordWireID", "recordRevision", "writer"}) {
                 o[key] = nullptr;
             }
         },
         true},
        {"unknown key",
         [](nlohmann::json& o) {
             // The braces make a JSON array here, so the unknown key carries a nested value and
             // not just a plain one.
             o["futureField"] = {1, 2};
         },
         true},
        {"optional identifier malformed", [](nlohmann::json& o) { o["grantID"] = "x"; }, false},
        {"recordRevision as text", [](nlohmann::json& o) { o["recordRevision"] = "7"; }, false},
        {"writer malformed",
         [](nlohmann::json& o) {
             o["writer"] = {{"processID", "x"}};
         },
         true},
    };
    for (const auto& c : cases) {
        // Built anew for each row, so one row's change cannot leak into the next.
        auto object = baseObject();
        c.change(object);
        EXPECT_EQ(DurableReceipt::decodeLine(object.dump()).has_value(), c.reads) << c.name;
        // Run for the rejected rows as well: the readings must agree on what does not read, not
        // only on what does.
        expectEveryReadingAgrees(object.dump());
    }
}

// Lines as the store writes them, and as another program might write the same receipt: each
// reads alike whichever way a reader takes it.
TEST(DurableReceiptFormat, EveryWayOfReadingALineReadsItAlike) {
    // The project and the writer are set because the replacements below search for them. The
    // writer sorts last, which is what puts the }} at the end of the line.
    auto receipt = receiptOf(AuditDecision::pending, UUID::random());
    receipt.projectID = UUID::random();
    receipt.writer = ReceiptWriter{4242, 1'700'000'000'000'000};
    const std::string written = receipt.encodedLine();
    // Hides the helper function of the same name within this test. It must be spelled as the line
    // spells it, since it is also used as a search text.
    const std::string id = receipt.correlationID.toString();
    // Changes the first match only, so replacing "{" touches the opening brace and not the
    // writer's. The searched text must occur: find would otherwise return npos, and replace throws
    // std::out_of_range for that position.
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = written;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    // No row says whether it should read; only agreement is checked. The row that cuts three
    // characters takes both closing braces and the last digit of the start time, leaving the
    // object open.
    const std::vector<std::string> lines = {
        written,
        receiptOf(AuditDecision::executed, UUID::random()).encodedLine(),
        // The same keys in another order, spaces between them, a key twice.
        "{\"result\":\"r\",\"operation\":\"o\",\"requestDigest\":\"d\",\"decision\":\"denied\","
        "\"eventID\":\"" + id + "\",\"correlationID\":\"" + id + "\",\"at\":\"2026-09-10T14:03:00Z\"}",
        replaced("{", "{ "),
        replaced("\"decision\":\"pending\"", "\"decision\":\"pending\",\"decision\":\"executed\""),
        replaced("\"decision\":\"pending\"", "\"decision\":\"executed\",\"decision\":\"pending\""),
        replaced(id, "e621e1f8-c36c-495a-93fc-0c247a3e6e5f"),
        // Texts with escapes and beyond ASCII.
        replaced("\"result\":\"", "\"result\":\"\\u00e9\\\" "),
        replaced("\"result\":\"", "\"result\":\"\u201ca\u201d "),
        // Writers of other shapes: leading zeros and signs make no JSON, long numbers do.
        replaced("\"processID\":4242", "\"processID\":04242"),
        replaced("\"processID\":4242", "\"processID\":-4242"),
        replaced("\"processID\":4242", "\"processID\":12345678901234567890"),
        replaced("\"processID\":4242", "\"processID\":4242.5"),
        replaced("}}", ",\"more\":1}}"),
        // Damage: what follows the object, an unclosed text, a control character.
        written + " ",
        written + "}",
        written.substr(0, written.size() - 3),
        replaced("\"result\":\"", "\"result\":\"\t"),
        replaced("\"at\":\"", "\"at\":\"x"),
        replaced("\"decision\":\"pending\"", "\"decision\":\"Pending\""),
        replaced("\"decision\":\"pending\",", ""),
        replaced("\"projectID\":\"", "\"projectID\":\"x"),
        replaced("\"requestDigest\":", "\"recordRevision\":7,\"requestDigest\":"),
        replaced("\"requestDigest\":", "\"recordRevision\":\"7\",\"requestDigest\":"),
    };
    for (const std::string& line : lines) {
        expectEveryReadingAgrees(line);
    }
}

// How the three readings of `line` differ; empty when they agree.
std::string disagreement(const std::string& line, platform::QuickJSONReader& reader) {
    // Makes the same comparison as expectEveryReadingAgrees but returns a description instead of
    // asserting, so the caller can collect several differing lines and go on.
    const auto whole = DurableReceipt::decodeLine(line);
    const auto quick = DurableReceipt::decodeLine(line, reader);
    const auto summary = DurableReceipt::summarizeLine(line, reader, false);
    // Presence is compared first, so that the dereferences below happen only when all three
    // readings hold a value.
    if (quick.has_value() != whole.has_value() || summary.has_value() != whole.has_value()) {
        return std::string("read by ") + (whole ? "the JSON reader" : "no JSON reader") +
               (quick ? ", the kept reader" : "") + (summary ? ", the summary" : "");
    }
    if (whole && (quick->encodedLine() != whole->encodedLine() ||
                  summary->correlationID != whole->correlationID ||
                  summary->decision != whole->decision)) {
        return "read otherwise";
    }
    return {};
}

// The members of a line as the store writes them: keys with their values' JSON texts.
using Members = std::vector<std::pair<std::string, std::string>>;

// The ordered JSON type keeps the members in the order of the line. Each value is kept as JSON
// text, so a string retains its quotes and can be put back unchanged.
Members membersOf(const std::string& line) {
    Members members;
    const auto object = nlohmann::ordered_json::parse(line);
    for (const auto& [key, value] : object.items()) {
        members.emplace_back(key, value.dump());
    }
    return members;
}

// Joins the members without checking them, so repeated keys and values that are not JSON, such as
// 07, get through. Members a:1 and b:2 give {"a":1,"b":2} with an empty separator, the store's own
// form, and {"a": 1, "b": 2} with a space.
std::string lineOf(const Members& members, const std::string& between) {
    std::string line = "{";
    for (std::size_t at = 0; at < members.size(); ++at) {
        line += (at == 0 ? "" : "," + between) + "\"" + members[at].first + "\":" + between +
                members[at].second;
    }
    return line + "}";
}

// Lines as the store writes them, each of its fields filled or left out, and twenty thousand
// variations of them: a member's value in place of another's or of another kind,
// a key renamed, repeated, dropped or moved, spaces between the tokens, and bytes changed,
// added, removed or cut off. The summary a read of the whole log takes, which reads a line
// as the store writes it without a JSON reader, reads every one of them exactly as the JSON
// reader does.
TEST(DurableReceiptFormat, TheQuickReadingsAgreeWithTheJSONReaderOnEveryVariationOfALine) {
    // Fills the optional fields except recordRevision, which enters the variations through the
    // list of keys below.
    DurableReceipt full = receiptOf(AuditDecision::pending, UUID::random());
    full.projectID = UUID::random();
    full.environmentID = UUID::random();
    full.bindingID = UUID::random();
    full.vaultItemID = UUID::random();
    full.grantID = UUID::random();
    full.resourceID = "res/1";
    full.effect = "created";
    full.decidingDeviceID = "device-1";
    full.decidingDeviceName = "phone";
    full.vaultID = UUID::random();
    full.recordWireID = "wire-1";
    full.writer = ReceiptWriter{4242, 1'700'000'000'000'000};
    DurableReceipt outcome = receiptOf(AuditDecision::resultUnknown, UUID::random());
    outcome.writer = ReceiptWriter{1, 0};
    // Three starting points: nearly all optional fields, the writer alone, and the required keys
    // alone.
    const std::vector<Members> written = {
        membersOf(full.encodedLine()), membersOf(outcome.encodedLine()),
        membersOf(receiptOf(AuditDecision::executed, UUID::random()).encodedLine())};
    // Mixes valid values with near misses: 07 is not a JSON number, 18446744073709551616 is one
    // more than 64 unsigned bits hold, and February 30 is well shaped but no date. Identifiers
    // appear in lower case, in braces and without hyphens, and writers with members swapped,
    // missing or added.
    const std::vector<std::string> values = {
        "null", "true", "0", "7", "-7", "07", "1.5", "1e3", "18446744073709551616", "\"\"",
        "\"x\"", "\"\\u0041\"", "\"\\\"\"", "\"\u00e9\"", "[]", "{}", "[\"pending\"]",
        "\"pending\"", "\"Pending\"", "\"approved\"", "\"executed\"", "\"resultUnknown\"",
        "\"2026-09-10T14:03:00Z\"", "\"2026-09-10T14:03:00.5Z\"", "\"2026-09-10T14:03:00+00:00\"",
        "\"2026-02-30T14:03:00Z\"", "\"" + UUID::random().toString() + "\"",
        "\"6f9619ff-8b86-d011-b42d-00c04fc964ff\"", "\"{6F9619FF-8B86-D011-B42D-00C04FC964FF}\"",
        "\"6F9619FF8B86D011B42D00C04FC964FF\"", "{\"processID\":1,\"startTimeMicroseconds\":2}",
        "{\"processID\":-1,\"startTimeMicroseconds\":2}", "{\"processID\":1}",
        "{\"startTimeMicroseconds\":2,\"processID\":1}",
        "{\"processID\":1,\"startTimeMicroseconds\":2,\"x\":3}",
        "{\"processID\":123456789012345678901,\"startTimeMicroseconds\":2}",
        "{\"processID\":01,\"startTimeMicroseconds\":2}",
        "{\"processID\":1,\"startTimeMicroseconds\":-0}",
        "{\"processID\":1,\"startTimeMicroseconds\":-01}",
        "{\"processID\":1,\"startTimeMicroseconds\":1.0}",
        "{ \"processID\":1,\"startTimeMicroseconds\":2}"};
    // Besides real keys there are near misses in case and trailing space, and two strangers that
    // sort before and after all the real ones.
    const std::vector<std::string> keys = {"at",         "correlationID", "decision",
                                           "eventID",    "operation",     "requestDigest",
                                           "result",     "writer",        "projectID",
                                           "grantID",    "recordRevision", "Decision",
                                           "decision ",  "zzz",           "a"};
    const std::string bytes = "\"\\{}[],: \t\n0159-+.eEanulx\x7f\xc3\xa9\xe2\x80";
    // The fixed seed repeats the same sequence of choices on each run with the same standard
    // library. The identifiers come from UUID::random() and not from this generator, so the full
    // line is kept for the failure message.
    std::mt19937 random(20260910);
    // Returns an index from 0 to count - 1. The count must not be zero, or count - 1 would wrap
    // around to the largest value; the loops below keep to this.
    auto pick = [&](std::size_t count) {
        return std::uniform_int_distribution<std::size_t>(0, count - 1)(random);
    };
    // Kept across all rounds, so a damaged line that upset the reader's state would show up as a
    // disagreement on a later line.
    platform::QuickJSONReader reader;
    int checked = 0;
    int read = 0;
    std::vector<std::string> differing;
    // Stops after five differing lines, which keeps the report readable when a reading is broken
    // for many of them.
    for (int round = 0; round < 20'000 && differing.size() < 5; ++round) {
        Members members = written[pick(written.size())];
        // A few changes of members, then perhaps of bytes.
        for (std::size_t changes = 1 + pick(3); changes > 0 && !members.empty(); --changes) {
            // Valid because the loop stops on an empty list. One to three changes are made, and
            // the shortest starting list has seven members.
            const std::size_t at = pick(members.size());
            switch (pick(6)) {
                case 0:
                    members[at].second = values[pick(values.size())];
                    break;
                case 1:
                    members[at].second = members[pick(members.size())].second;
                    break;
                case 2:
                    // The new key may already be present, so this step produces repeated keys as
                    // well as unknown and missing ones.
                    members[at].first = keys[pick(keys.size())];
                    break;
                case 3: {
                    const auto repeated = members[at];
                    // The position may equal the size, so the copy can land before, beside or
                    // after the original, or at the very end.
                    members.insert(
                        members.begin() + static_cast<std::ptrdiff_t>(pick(members.size() + 1)),
                        repeated);
                    break;
                }
                case 4:
                    members.erase(members.begin() + static_cast<std::ptrdiff_t>(at));
                    break;
                default:
                    // Breaks the sorted order the store writes. Both picks may be the same member,
                    // which leaves the list as it was.
                    std::swap(members[at], members[pick(members.size())]);
                    break;
            }
        }
        // About one line in eight gets a space after each colon and comma between its members; the
        // rest stay compact.
        std::string line = lineOf(members, pick(8) == 0 ? " " : "");
        // About three lines in four skip this and keep their structure; the others get one or two
        // byte changes.
        for (std::size_t changes = pick(4) == 0 ? 1 + pick(2) : 0; changes > 0; --changes) {
            // May be one past the last byte. Insertion accepts that position, while overwriting
            // and erasing have to check for it.
            const std::size_t at = pick(line.size() + 1);
            switch (pick(4)) {
                case 0:
                    line.insert(at, 1, bytes[pick(bytes.size())]);
                    break;
                case 1:
                    if (at < line.size()) {
                        line[at] = bytes[pick(bytes.size())];
                    }
                    break;
                case 2:
                    if (at < line.size()) {
                        line.erase(at, 1);
                    }
                    break;
                default:
                    // Never lengthens the line, as the position is at most its size. Cutting at 0
                    // leaves an empty line, which the next round of this loop can still pick a
                    // position in.
                    line.resize(at);
                    break;
            }
        }
        ++checked;
        read += DurableReceipt::decodeLine(line).has_value() ? 1 : 0;
        if (const std::string how = disagreement(line, reader); !how.empty()) {
            differing.push_back(how + ": " + line);
        }
    }
    EXPECT_TRUE(differing.empty()) << ::testing::PrintToString(differing);
    // Both kinds of line came up many times: those that read and those that do not.
    EXPECT_GT(read, checked / 10);
    // Guards the test itself against variations that nearly all read or nearly all fail. With
    // 20,000 lines checked, between 2,001 and 17,999 of them must read.
    EXPECT_LT(read, checked - checked / 10);
}

TEST(DurableReceiptFormat, TextThatIsNoReceiptObjectDoesNotRead) {
    // The rows fail for different reasons: text that is not JSON, JSON that is not an object,
    // something after the closing brace, and at the end a proper object with just one of the seven
    // required keys.
    for (const char* text : {"", " ", "[]", "null", "\"text\"", "{", "{}x", "garbage",
                             "{\"at\":\"2026-09-10T14:03:00Z\"}"}) {
        EXPECT_FALSE(DurableReceipt::decodeLine(text).has_value()) << text;
    }
}

TEST(DurableReceiptFormat, TheWriterThatCannotBeReadCostsOnlyTheWriter) {
    auto object = baseObject();
    // The process number alone would be fine, but the fractional start time spoils the pair: the
    // writer is dropped as a whole, not kept half filled.
    object["writer"] = {{"processID", 12}, {"startTimeMicroseconds", 1.5}};
    auto receipt = DurableReceipt::decodeLine(object.dump());
    // Stops the test if the line did not read, before the receipt is dereferenced.
    ASSERT_TRUE(receipt.has_value());
    EXPECT_FALSE(receipt->writer.has_value());
}

}  // namespace receipt_store_format_tests
}  // namespace quorvane
