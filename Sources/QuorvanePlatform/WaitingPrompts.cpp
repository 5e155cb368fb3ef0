/*
 * Carries lists of waiting prompts and the processes beside them to and from JSON, and follows the
 * queue of such prompts on a thread of its own. Encoders and decoders apply the same length and
 * count limits, so neither side depends on the other having kept them. ShownPrompts is a table,
 * guarded by a mutex, of what this process shows, keyed by turn. WaitingPromptsWatch reads the
 * queue through an OwnerPromptsReader, fills in this process's own words from that table with
 * withOwnWords(), and calls back when the result differs from what it last told.
 */
#include "QuorvanePlatform/WaitingPrompts.hpp"

#include <algorithm>
#include <array>
#include <climits>
#include <nlohmann/json.hpp>
#include <string_view>

#include "QuorvanePlatform/Keychain.hpp"
#include "QuorvanePlatform/LocalIPC.hpp"

namespace quorvane::platform {

namespace {

// Read in both directions, by wordOf() and kindOf(). A kind left out of this table would be sent
// as "prompt" and arrive as PromptKind::prompt.
constexpr std::array<std::pair<PromptKind, std::string_view>, 5> kindWords = {{
    {PromptKind::prompt, "prompt"},
    {PromptKind::approval, "approval"},
    {PromptKind::pairing, "pairing"},
    {PromptKind::passphrase, "passphrase"},
    {PromptKind::notice, "notice"},
}};

std::string_view wordOf(PromptKind kind) {
    for (const auto& [known, word] : kindWords) {
        if (known == kind) {
            return word;
        }
    }
    return "prompt";
}

std::optional<PromptKind> kindOf(std::string_view word) {
    for (const auto& [known, name] : kindWords) {
        if (name == word) {
            return known;
        }
    }
    return std::nullopt;
}

// A name as it may cross: cut at a character's start, never inside one.
std::string bounded(std::string subject, std::size_t longest = longestPromptSubject) {
    if (subject.size() <= longest) {
        return subject;
    }
    std::size_t end = longest;
    // subject[end] is the first byte to be dropped. While it is a UTF-8 continuation byte
    // (10xxxxxx) the cut would split a character, so it moves back. With a limit of 4, "abcé" has
    // the bytes 61 62 63 C3 A9: A9 is a continuation byte, C3 is not, and "abc" is left. The index
    // is in range because the text is longer than the limit here.
    while (end > 0 && (static_cast<unsigned char>(subject[end]) & 0xC0u) == 0x80u) {
        --end;
    }
    subject.resize(end);
    return subject;
}

std::optional<std::uint64_t> unsignedField(const nlohmann::json& entry, const char* name) {
    const auto found = entry.find(name);
    // JSON built in memory from a signed type, such as a process number, is stored as signed even
    // when it is positive, so signed values are accepted from 0 up. -1 and 1.0 both read as
    // absent.
    if (found == entry.end() || !found->is_number_integer() ||
        (!found->is_number_unsigned() && found->get<std::int64_t>() < 0)) {
        return std::nullopt;
    }
    return found->get<std::uint64_t>();
}

// A request code as the queue draws them (capitals, digits and dashes), at its longest;
// anything else reads as no code.
std::string requestCodeField(const nlohmann::json& entry) {
    const auto found = entry.find("code");
    if (found == entry.end() || !found->is_string()) {
        return {};
    }
    const std::string& code = found->get_ref<const std::string&>();
    // A code is taken whole or not at all: "AB-12" is kept, while "ab-12" or one character too
    // many gives an empty string. Cutting it here would yield a different code that looks valid.
    const bool plain = code.size() <= longestRequestCode &&
                       std::all_of(code.begin(), code.end(), [](char c) {
                           return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
                       });
    return plain ? code : std::string();
}

bool booleanField(const nlohmann::json& entry, const char* name) {
    const auto found = entry.find(name);
    return found != entry.end() && found->is_boolean() && found->get<bool>();
}

}  // namespace

nlohmann::json encodeWaitingPrompts(const std::vector<WaitingPrompt>& prompts) {
    nlohmann::json list = nlohmann::json::array();
    for (const WaitingPrompt& prompt : prompts) {
        // Entries past the limit are dropped from the end, so the order of the input decides which
        // are listed.
        if (list.size() == mostWaitingPromptsListed) {
            break;
        }
        list.push_back({{"id", prompt.id},
                        {"kind", std::string(wordOf(prompt.kind))},
                        {"subject", bounded(prompt.subject)},
                        {"code", prompt.requestCode.substr(0, longestRequestCode)},
                        {"shown", prompt.shown},
                        {"turn", prompt.turn},
                        {"own", prompt.ofThisProcess}});
    }
    return list;
}

// Only a value that is not an array is refused outright. A malformed entry is skipped and the rest
// still count, and the limit applies to the entries accepted, not to those looked at.
std::optional<std::vector<WaitingPrompt>> decodeWaitingPrompts(const nlohmann::json& value) {
    if (!value.is_array()) {
        return std::nullopt;
    }
    std::vector<WaitingPrompt> prompts;
    for (const nlohmann::json& entry : value) {
        if (prompts.size() == mostWaitingPromptsListed) {
            break;
        }
        if (!entry.is_object()) {
            continue;
        }
        const auto id = unsignedField(entry, "id");
        const auto kind = entry.find("kind");
        // The id and a textual kind are required; the fields after them fall back to empty, false
        // or 0.
        if (!id || kind == entry.end() || !kind->is_string()) {
            continue;
        }
        WaitingPrompt prompt;
        prompt.id = *id;
        // A kind this build does not know is a prompt, of which nothing more is said.
        prompt.kind = kindOf(kind->get_ref<const std::string&>()).value_or(PromptKind::prompt);
        if (const auto subject = entry.find("subject");
            subject != entry.end() && subject->is_string()) {
            prompt.subject = bounded(subject->get<std::string>());
        }
        prompt.requestCode = requestCodeField(entry);
        prompt.shown = booleanField(entry, "shown");
        // A prompt that is not shown gets turn 0 whatever the entry says. ShownPrompts::add()
        // records nothing under 0, so such a turn matches no record.
        prompt.turn = prompt.shown ? unsignedField(entry, "turn").value_or(0) : 0;
        prompt.ofThisProcess = booleanField(entry, "own");
        prompts.push_back(std::move(prompt));
    }
    return prompts;
}

// Parts that are zero or empty are left out, and decodePromptStandingNow() reads a missing part
// back as zero or empty.
nlohmann::json encodePromptStandingNow(const PromptStandingNow& standing) {
    nlohmann::json value = nlohmann::json::object();
    if (standing.window > 0) {
        value["window"] = {{"process", standing.window}, {"started", standing.windowStarted}};
    }
    if (standing.turn > 0) {
        // The doubled braces make an object with one member; a single pair would turn into a
        // two-element array, which the decoder would read as no process.
        value["turn"] = {{"process", standing.turn}};
    }
    if (!standing.beside.empty()) {
        nlohmann::json beside = nlohmann::json::array();
        for (const PromptStandingNow::Beside& each : standing.beside) {
            if (beside.size() < PromptStandingNow::mostBesideTold) {
                beside.push_back({{"process", each.process}, {"started", each.started}});
            }
        }
        value["beside"] = std::move(beside);
    }
    return value;
}

std::optional<PromptStandingNow> decodePromptStandingNow(const nlohmann::json& value) {
    if (!value.is_object()) {
        return std::nullopt;
    }
    // Gives 0 for anything that is not a usable process number. The bound comes before the
    // narrowing cast: 2147483648 gives 0 rather than wrapping to a negative number.
    const auto processOf = [](const nlohmann::json& entry) -> pid_t {
        const auto process = entry.is_object() ? unsignedField(entry, "process") : std::nullopt;
        return process && *process <= static_cast<std::uint64_t>(INT32_MAX)
                   ? static_cast<pid_t>(*process)
                   : 0;
    };
    PromptStandingNow standing;
    if (const auto window = value.find("window"); window != value.end()) {
        standing.window = processOf(*window);
        const auto started = standing.window > 0 ? unsignedField(*window, "started") : std::nullopt;
        standing.windowStarted = started.value_or(0);
        // A window counts only with both its process and a nonzero start time, so the two fields
        // are either both set or both 0.
        if (standing.windowStarted == 0) {
            standing.window = 0;
        }
    }
    if (const auto turn = value.find("turn"); turn != value.end()) {
        standing.turn = processOf(*turn);
    }
    if (const auto beside = value.find("beside"); beside != value.end() && beside->is_array()) {
        for (const nlohmann::json& entry : *beside) {
            if (standing.beside.size() >= PromptStandingNow::mostBesideTold) {
                break;
            }
            const pid_t process = processOf(entry);
            const auto started = process > 0 ? unsignedField(entry, "started") : std::nullopt;
            // As with the window, a process without a start time is passed over, and it does not
            // use up a place under the limit.
            if (started && *started != 0) {
                standing.beside.push_back({process, *started});
            }
        }
    }
    return standing;
}

nlohmann::json encodeWaitingList(const WaitingList& list) {
    nlohmann::json beside = nlohmann::json::array();
    for (const StandingProcess& process : list.beside) {
        if (beside.size() == mostStandingListed) {
            break;
        }
        beside.push_back(
            {{"process", process.process},
             {"program", bounded(process.program, longestProgramName)},
             {"place", process.place == StandingProcess::Place::window ? "window" : "client"},
             {"client", bounded(process.client)},
             {"stands", process.stands}});
    }
    return {{"prompts", encodeWaitingPrompts(list.prompts)}, {"beside", std::move(beside)}};
}

std::optional<WaitingList> decodeWaitingList(const nlohmann::json& value) {
    if (!value.is_object()) {
        return std::nullopt;
    }
    const auto prompts = value.find("prompts");
    auto decoded = prompts != value.end() ? decodeWaitingPrompts(*prompts) : std::nullopt;
    if (!decoded) {
        // The prompts are required, but the processes beside them are not: without a usable
        // "beside" array the prompts are still returned.
        return std::nullopt;
    }
    WaitingList list;
    list.prompts = std::move(*decoded);
    const auto beside = value.find("beside");
    if (beside == value.end() || !beside->is_array()) {
        return list;
    }
    for (const nlohmann::json& entry : *beside) {
        if (list.beside.size() == mostStandingListed) {
            break;
        }
        if (!entry.is_object()) {
            continue;
        }
        const auto process = unsignedField(entry, "process");
        const auto place = entry.find("place");
        if (!process || *process == 0 || *process > static_cast<std::uint64_t>(INT32_MAX) ||
            place == entry.end() || !place->is_string()) {
            continue;
        }
        StandingProcess standing;
        standing.process = static_cast<pid_t>(*process);
        const auto& word = place->get_ref<const std::string&>();
        // Unlike an unknown prompt kind, which falls back to a plain prompt, an unknown place
        // drops the whole entry.
        if (word != "window" && word != "client") {
            continue;
        }
        standing.place =
            word == "window" ? StandingProcess::Place::window : StandingProcess::Place::client;
        if (const auto program = entry.find("program");
            program != entry.end() && program->is_string()) {
            standing.program = bounded(program->get<std::string>(), longestProgramName);
        }
        if (const auto client = entry.find("client"); client != entry.end() && client->is_string()) {
            standing.client = bounded(client->get<std::string>());
        }
        standing.stands = booleanField(entry, "stands");
        list.beside.push_back(std::move(standing));
    }
    return list;
}

// --- This process's prompts --------------------------------------------------------------------

ShownPrompts& ShownPrompts::ofThisProcess() {
    // Never destroyed: prompts and the threads that raise them may outlive any owner.
    static ShownPrompts* const shown = new ShownPrompts();
    return *shown;
}

void ShownPrompts::Entry::end() {
    // Clearing the owner first makes a second call do nothing, so the record is erased at most
    // once per Entry. The table must outlive its entries, since it is reached through a bare
    // pointer.
    if (ShownPrompts* owner = std::exchange(owner_, nullptr)) {
        std::lock_guard guard(owner->mutex_);
        owner->shown_.erase(turn_);
    }
}

ShownPrompts::Entry ShownPrompts::add(std::uint64_t turn, PromptKind kind, std::string subject,
                                      std::string requestCode) {
    // Turn 0 stands for no turn: nothing is recorded, and the Entry returned is tied to no table.
    if (turn == 0) {
        return Entry();
    }
    WaitingPrompt prompt;
    prompt.kind = kind;
    prompt.subject = bounded(std::move(subject));
    prompt.requestCode = requestCode.substr(0, longestRequestCode);
    prompt.shown = true;
    prompt.turn = turn;
    prompt.ofThisProcess = true;
    // The prompt is complete before the mutex is taken, so a reader cannot find it half filled.
    // Its id is not set here, because records are looked up by turn. Adding a turn again replaces
    // its record.
    std::lock_guard guard(mutex_);
    shown_[turn] = std::move(prompt);
    return Entry(this, turn);
}

std::optional<WaitingPrompt> ShownPrompts::find(std::uint64_t turn) const {
    std::lock_guard guard(mutex_);
    if (const auto found = shown_.find(turn); found != shown_.end()) {
        // A copy is returned, so the caller can use it after the lock is released and the record
        // erased.
        return found->second;
    }
    return std::nullopt;
}

void ShownPrompts::setRaiser(std::function<void(std::uint64_t turn)> raiser) {
    std::lock_guard guard(mutex_);
    raiser_ = std::move(raiser);
}

void ShownPrompts::raise(std::uint64_t turn) const {
    std::function<void(std::uint64_t)> raiser;
    {
        std::lock_guard guard(mutex_);
        if (!shown_.contains(turn)) {
            return;
        }
        // Copied under the lock and called after it is released: the raiser may then use this
        // table itself, where calling it with the mutex held would deadlock. It also means that a
        // raiser just replaced by setRaiser() can still run once more.
        raiser = raiser_;
    }
    if (raiser) {
        raiser(turn);
    }
}

std::vector<WaitingPrompt> withOwnWords(std::vector<WaitingPrompt> listed,
                                        const ShownPrompts& shown) {
    for (WaitingPrompt& prompt : listed) {
        // Only a shown prompt of this process that still has the plain kind is filled in; one that
        // came with a kind of its own keeps its words. Without a record for its turn the prompt
        // stays as listed.
        if (!prompt.ofThisProcess || prompt.kind != PromptKind::prompt || !prompt.shown) {
            continue;
        }
        if (const auto own = shown.find(prompt.turn)) {
            prompt.kind = own->kind;
            prompt.subject = own->subject;
            // An empty code in the record does not wipe out the one the queue gave.
            if (!own->requestCode.empty()) {
                prompt.requestCode = own->requestCode;
            }
        }
    }
    return listed;
}

// --- Reading the queue ---------------------------------------------------------------------------

namespace {

// Turns every exception into an absent or false result. follow() calls next() on its own thread,
// where an escaping exception would end the process, and treats an absent list as a queue that
// cannot be reached.
class KeychainPromptsReader final : public OwnerPromptsReader {
  public:
    std::optional<WaitingList> next(
        const WaitingList& seen, std::chrono::steady_clock::time_point deadline,
        const std::shared_ptr<IPCCancellation>& cancellation) override {
        try {
            return Keychain::system()->waitingPrompts(seen, deadline, cancellation);
        } catch (...) {
            return std::nullopt;
        }
    }
    bool bringForward(std::uint64_t id) override {
        try {
            return Keychain::system()->bringPromptForward(id);
        } catch (...) {
            return false;
        }
    }
    std::optional<PromptStandingNow> standing() override {
        try {
            return Keychain::system()->promptStanding();
        } catch (...) {
            return std::nullopt;
        }
    }
};

}  // namespace

std::shared_ptr<OwnerPromptsReader> OwnerPromptsReader::system() {
    return std::make_shared<KeychainPromptsReader>();
}

WaitingPromptsWatch::WaitingPromptsWatch(std::shared_ptr<OwnerPromptsReader> reader,
                                         std::function<void(WaitingList)> changed)
    : reader_(std::move(reader)),
      changed_(std::move(changed)),
      stopping_(std::make_shared<IPCCancellation>()) {
    // The thread starts in the body, once every member it uses is set. Without a reader or a
    // callback there is no thread, and the destructor has nothing to join.
    if (reader_ && changed_) {
        thread_ = std::thread([this] { follow(); });
    }
}

WaitingPromptsWatch::~WaitingPromptsWatch() {
    // Cancelling has to come before the join, since follow() loops until it sees the cancellation.
    // The join also waits for a callback in progress, so the watch must not be destroyed from
    // inside its own callback: the thread would be joining itself.
    stopping_->cancel();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void WaitingPromptsWatch::follow() {
    using SteadyClock = std::chrono::steady_clock;
    // This process records what it shows just after the queue gives it the turn: a prompt
    // of its own listed before that is read again soon, for a few moments, to take its
    // words.
    constexpr std::chrono::milliseconds soon{200};
    // 25 reads of up to 200 ms each come to about 5 seconds at most. The count has to run out,
    // because a prompt recorded with the plain kind never stops looking unworded.
    constexpr int soonReads = 25;
    const auto unworded = [](const std::vector<WaitingPrompt>& prompts) {
        return std::any_of(prompts.begin(), prompts.end(), [](const WaitingPrompt& prompt) {
            return prompt.ofThisProcess && prompt.shown && prompt.kind == PromptKind::prompt;
        });
    };
    // `seen` is the list just as the queue gave it, and goes back to the reader to compare
    // against. `told` is the list with this process's words, as last handed to the callback.
    // Merging the two would make a worded list look like a change in the queue at every read.
    WaitingList seen;
    WaitingList told;
    int readsSoon = 0;
    while (!stopping_->cancelled()) {
        const bool again = readsSoon > 0;
        const auto started = SteadyClock::now();
        const auto read =
            reader_->next(seen, started + (again ? soon : std::chrono::milliseconds(longestRead)),
                          stopping_);
        // Checked again after the read, so that a list arriving during shutdown is not handed to
        // the callback.
        if (stopping_->cancelled()) {
            return;
        }
        if (!read) {
            // Nothing can be said of a queue that cannot be reached: nothing is listed
            // until it answers again.
            seen = {};
            readsSoon = 0;
            // The callback gets the empty list once per outage, not at every retry, and not at all
            // if nothing was listed before.
            if (told != WaitingList{}) {
                told = {};
                changed_({});
            }
            stopping_->waitUntil(SteadyClock::now() + retryAfter);
            continue;
        }
        const bool same = *read == seen;
        seen = *read;
        WaitingList worded{withOwnWords(seen.prompts), seen.beside};
        // A changed list with an unworded prompt sets the count to 25, and each unchanged read
        // takes one off: 25, 24 and so on to 0, after which reads are long again. Once the words
        // are found the count drops to 0 at once.
        readsSoon =
            unworded(worded.prompts) ? (same ? std::max(0, readsSoon - 1) : soonReads) : 0;
        // Compared after the words are filled in, so the callback also runs when the queue's list
        // is unchanged but this process has since recorded its prompt.
        if (worded != told) {
            told = std::move(worded);
            changed_(told);
        }
        if (same && !again && SteadyClock::now() - started < soon) {
            // A queue that answers at once with what was seen already does not wait for a
            // change: it is read again a moment later rather than at once.
            stopping_->waitUntil(SteadyClock::now() + soon);
        }
    }
}

}  // namespace quorvane::platform
