/*
 * Converts connect tasks to and from JSON and keeps them in one size-capped file guarded by a
 * separate lock file. Reading passes the file's bytes through an event-driven JSON reader that
 * keeps fractional numbers as text, then through readTask, which accepts or drops each element
 * whole. Writing builds the text by hand so that times survive the round trip. update and
 * setDoneOrThrow take the lock before they load, change the list and replace the file, while load
 * takes no lock. save and update, with record and setDone built on it, swallow lock and write
 * failures; setDoneOrThrow passes them to its caller.
 */
#include "QuorvanePresentation/projects/ProjectTemplateTasks.hpp"

#include <array>
#include <chrono>
#include <limits>

#include "QuorvaneCore/foundation/RecordHash.hpp"
#include "QuorvanePlatform/Files.hpp"
#include "QuorvanePlatform/JSONLibrary.hpp"

namespace quorvane {

namespace project_template_tasks_detail {

using json = nlohmann::json;

// The file's times count from 1 January 2001 00:00:00 UTC, 978307200 seconds after 1970.
constexpr std::int64_t kEpoch2001 = 978'307'200;
constexpr std::int64_t kNanosecondsPerSecond = 1'000'000'000;
constexpr std::size_t kDeepestNesting = 512;

// Builds the document of one JSON text, but keeps each number written with a fraction or
// an exponent as its text (held as binary data, which no JSON text can otherwise produce),
// so a time reads back to the nanosecond rather than through a double's rounding.
class ExactNumbersReader {
  public:
    bool null() { return place(json(nullptr)); }
    bool boolean(bool value) { return place(json(value)); }
    bool number_integer(json::number_integer_t value) { return place(json(value)); }
    bool number_unsigned(json::number_unsigned_t value) { return place(json(value)); }
    // The double is ignored and the digits are kept as bytes: 1.5 is stored as the three
    // characters "1.5", which numberInBillionths later hands to billionths. Integers too large for
    // 64 bits also arrive here, because the library reports them as floating point.
    bool number_float(json::number_float_t, const json::string_t& text) {
        return place(json::binary(std::vector<std::uint8_t>(text.begin(), text.end())));
    }
    bool string(json::string_t& value) { return place(json(std::move(value))); }
    bool binary(json::binary_t&) { return false; }
    bool start_object(std::size_t) { return open(json::object()); }
    bool key(json::string_t& value) {
        // One pending key is enough for any depth: open() attaches a nested container to its
        // parent at once, so the inner keys may overwrite this one.
        key_ = std::move(value);
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(json::array()); }
    bool end_array() { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
        return false;
    }

    std::optional<json> result() {
        return done_ ? std::optional<json>(std::move(root_)) : std::nullopt;
    }

  private:
    // Attaches a finished value to the innermost open container. With none open the value is the
    // whole document, so a lone scalar completes the parse.
    bool place(json value) {
        if (open_.empty()) {
            root_ = std::move(value);
            done_ = true;
            return true;
        }
        json& container = *open_.back();
        if (container.is_object()) {
            // A key given twice keeps its last value, as everywhere else in the system.
            container[key_] = std::move(value);
        } else {
            container.push_back(std::move(value));
        }
        return true;
    }
    bool open(json container) {
        // Up to 512 containers may be open at once; opening one more returns false, which stops
        // the library's parse and makes parse() yield nothing.
        if (open_.size() >= kDeepestNesting) {
            return false;
        }
        json* placed = nullptr;
        if (open_.empty()) {
            root_ = std::move(container);
            placed = &root_;
        } else {
            json& parent = *open_.back();
            if (parent.is_object()) {
                parent[key_] = std::move(container);
                // The pointer must be taken after the move into the parent, because the local
                // `container` is left moved-from and dies on return.
                placed = &parent[key_];
            } else {
                parent.push_back(std::move(container));
                placed = &parent.back();
            }
        }
        open_.push_back(placed);
        return true;
    }
    bool close() {
        // The root closes last, so done_ turns true only when the whole tree is complete and
        // result() has something to give.
        open_.pop_back();
        done_ = open_.empty();
        return true;
    }

    json root_;
    // The path from the root to the innermost open container, as pointers into root_. They stay
    // valid because only the innermost container grows: an array can reallocate its elements only
    // after the child pointer into it has been popped.
    std::vector<json*> open_;
    std::string key_;
    bool done_ = false;
};

std::optional<json> parse(std::string_view text) {
    try {
        ExactNumbersReader reader;
        // The library's default strict mode also rejects text left over after the first complete
        // value.
        if (!json::sax_parse(text, &reader)) {
            return std::nullopt;
        }
        return reader.result();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// A JSON number's value in billionths, exactly (rounded half up below a billionth), from
// its text; absent beyond what a signed 64-bit count of billionths holds.
std::optional<__int128> billionths(std::string_view text) {
    std::size_t at = 0;
    const bool negative = at < text.size() && text[at] == '-';
    if (negative) {
        ++at;
    }
    std::string digits;
    int scale = 9;  // the value is digits * 10^scale billionths
    bool fraction = false;
    for (; at < text.size(); ++at) {
        const char c = text[at];
        if (c == '.') {
            fraction = true;
        } else if (c >= '0' && c <= '9') {
            // Leading zeros are not stored but still lower the scale after the point. For "0.05"
            // the digits are "5" and the scale falls from 9 to 7, which gives 50,000,000
            // billionths.
            if (!(digits.empty() && c == '0')) {
                digits.push_back(c);
            }
            if (fraction) {
                --scale;
            }
        } else {
            break;
        }
    }
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        bool negativeExponent = false;
        if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
            negativeExponent = text[at] == '-';
            ++at;
        }
        int exponent = 0;
        for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
            // The cap keeps a very long exponent from overflowing int. It is far beyond the range
            // that can matter, so a capped value still ends as zero or as out of range unless the
            // digits are just as long.
            exponent = std::min(exponent * 10 + (text[at] - '0'), 100'000);
        }
        scale += negativeExponent ? -exponent : exponent;
    }
    // This is how many digits the result has before the rounding point. "12.5" gives digits "125"
    // and scale 8, so 11 digits: 12,500,000,000. A negative count means less than a tenth of a
    // billionth, which rounds to zero, as in "1e-11".
    const long long wholeDigits = static_cast<long long>(digits.size()) + scale;
    if (digits.empty() || wholeDigits < 0) {
        return 0;
    }
    // 2^63 has 19 digits: a value of 20 digits or more cannot fit.
    if (wholeDigits > 19) {
        return std::nullopt;
    }
    __int128 value = 0;
    const auto kept = static_cast<std::size_t>(wholeDigits);
    for (std::size_t i = 0; i < kept; ++i) {
        // Positions past the stored digits count as zeros, which is how a positive scale
        // multiplies the value.
        value = value * 10 + (i < digits.size() ? digits[i] - '0' : 0);
    }
    // The first dropped digit alone decides the rounding: 0.1234567895 keeps 123456789, drops the
    // 5 and becomes 123456790.
    if (kept < digits.size() && digits[kept] >= '5') {
        ++value;
    }
    // Nineteen digits can still exceed the signed 64-bit maximum, and rounding can add one, so the
    // limit is tested on the finished value.
    if (value > static_cast<__int128>(std::numeric_limits<std::int64_t>::max())) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

// Puts both spellings of a number on one scale, so 5 and 5.0 each give 5,000,000,000. A string,
// boolean or other type gives no value, which callers treat as a malformed field.
std::optional<__int128> numberInBillionths(const json& value) {
    if (value.is_number_integer()) {
        return static_cast<__int128>(value.get<std::int64_t>()) * kNanosecondsPerSecond;
    }
    if (value.is_number_unsigned()) {
        return static_cast<__int128>(value.get<std::uint64_t>()) * kNanosecondsPerSecond;
    }
    if (value.is_binary()) {
        const auto& bytes = value.get_binary();
        return billionths(
            std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    }
    return std::nullopt;
}

std::optional<Date> readDate(const json& value) {
    const std::optional<__int128> since2001 = numberInBillionths(value);
    if (!since2001) {
        return std::nullopt;
    }
    // The shift between epochs is done in 128 bits so it cannot overflow before the range test. A
    // stored 0.5 becomes 978,307,200,500,000,000 nanoseconds since 1970.
    const __int128 since1970 =
        *since2001 + static_cast<__int128>(kEpoch2001) * kNanosecondsPerSecond;
    if (since1970 > static_cast<__int128>(std::numeric_limits<std::int64_t>::max()) ||
        since1970 < static_cast<__int128>(std::numeric_limits<std::int64_t>::min())) {
        return std::nullopt;
    }
    return Date(std::chrono::duration_cast<Date::duration>(
        std::chrono::nanoseconds(static_cast<std::int64_t>(since1970))));
}

std::optional<std::int64_t> readInteger(const json& value) {
    const std::optional<__int128> scaled = numberInBillionths(value);
    // A version may be written as 3, 3.0 or 3e0, as long as nothing is left after dividing by a
    // billion; 3.5 is refused.
    if (!scaled || *scaled % kNanosecondsPerSecond != 0) {
        return std::nullopt;
    }
    const __int128 whole = *scaled / kNanosecondsPerSecond;
    if (whole > std::numeric_limits<std::int64_t>::max() ||
        whole < std::numeric_limits<std::int64_t>::min()) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(whole);
}

// Seconds since 2001 with up to nine fractional digits, always with a point: the exact
// nanosecond a time holds.
std::string dateText(Date date) {
    const std::int64_t nanoseconds =
        std::chrono::duration_cast<std::chrono::nanoseconds>(date.time_since_epoch()).count();
    const __int128 since2001 = static_cast<__int128>(nanoseconds) -
                               static_cast<__int128>(kEpoch2001) * kNanosecondsPerSecond;
    // The sign is handled apart from the digits because the whole part may be zero: a quarter
    // second before 2001 must read "-0.25", and a zero whole part cannot carry the minus.
    const bool negative = since2001 < 0;
    const __int128 magnitude = negative ? -since2001 : since2001;
    const auto whole = static_cast<std::uint64_t>(magnitude / kNanosecondsPerSecond);
    auto fraction = static_cast<std::uint64_t>(magnitude % kNanosecondsPerSecond);
    std::string digits = std::to_string(fraction);
    // Padding restores the place value that to_string loses. A twentieth of a second is 50000000,
    // padded to "050000000" and trimmed to "05". The trim leaves one digit, so a whole second ends
    // in ".0" and the reader again receives it as a fractional number.
    digits.insert(0, 9 - digits.size(), '0');
    while (digits.size() > 1 && digits.back() == '0') {
        digits.pop_back();
    }
    return (negative ? "-" : "") + std::to_string(whole) + "." + digits;
}

// Treats a null value like a missing key, so callers have one absent case to test. The object must
// already be known to be one.
const json* member(const json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) {
        return nullptr;
    }
    return &*found;
}

// Either every required field is present and well formed or the element gives no task; there is no
// partly filled result. Unknown keys are ignored.
std::optional<ProjectConnectTask> readTask(const json& element) {
    if (!element.is_object()) {
        return std::nullopt;
    }
    const auto text = [&](const char* key) -> std::optional<std::string> {
        const json* value = member(element, key);
        if (value == nullptr || !value->is_string()) {
            return std::nullopt;
        }
        return value->get<std::string>();
    };
    // An optional key may be missing or null; any other value must have its type.
    const auto optionalText = [&](const char* key, std::optional<std::string>& out) {
        const json* value = member(element, key);
        if (value == nullptr) {
            return true;
        }
        if (!value->is_string()) {
            return false;
        }
        out = value->get<std::string>();
        return true;
    };
    ProjectConnectTask task;
    const std::optional<std::string> id = text("id");
    const std::optional<std::string> projectID = text("projectID");
    const std::optional<std::string> templateID = text("templateID");
    const std::optional<std::string> kind = text("kind");
    const std::optional<std::string> body = text("text");
    const json* version = member(element, "templateVersion");
    const json* enforced = member(element, "enforcedByQuorvane");
    const json* createdAt = member(element, "createdAt");
    if (!id || !projectID || !templateID || !kind || !body || version == nullptr ||
        enforced == nullptr || !enforced->is_boolean() || createdAt == nullptr) {
        return std::nullopt;
    }
    const std::optional<UUID> parsedID = UUID::parse(*id);
    const std::optional<UUID> parsedProject = UUID::parse(*projectID);
    const std::optional<ProjectConnectTask::Kind> parsedKind = projectConnectTaskKind(*kind);
    const std::optional<std::int64_t> parsedVersion = readInteger(*version);
    const std::optional<Date> created = readDate(*createdAt);
    if (!parsedID || !parsedProject || !parsedKind || !parsedVersion || !created) {
        return std::nullopt;
    }
    if (!optionalText("role", task.role) || !optionalText("providerID", task.providerID)) {
        return std::nullopt;
    }
    // A missing or null time means the task is not completed, but a value that cannot be read
    // rejects the task instead of showing it as open.
    if (const json* completed = member(element, "completedAt")) {
        task.completedAt = readDate(*completed);
        if (!task.completedAt) {
            return std::nullopt;
        }
    }
    task.id = *parsedID;
    task.projectID = *parsedProject;
    task.templateID = *templateID;
    task.templateVersion = *parsedVersion;
    task.kind = *parsedKind;
    task.text = *body;
    task.enforcedByQuorvane = enforced->get<bool>();
    task.createdAt = *created;
    return task;
}

std::vector<ProjectConnectTask> readTasks(std::string_view text) {
    std::vector<ProjectConnectTask> tasks;
    const std::optional<json> document = parse(text);
    if (!document || !document->is_array()) {
        return tasks;
    }
    for (const json& element : *document) {
        // A malformed element is skipped by itself, and the tasks around it keep their order.
        if (std::optional<ProjectConnectTask> task = readTask(element)) {
            tasks.push_back(std::move(*task));
        }
    }
    // The newest tasks are at the end; keep those, as saving does.
    if (tasks.size() > ProjectTemplateTaskStore::maximumTasks) {
        tasks.erase(tasks.begin(), tasks.end() - static_cast<std::ptrdiff_t>(
                                                     ProjectTemplateTaskStore::maximumTasks));
    }
    return tasks;
}

std::string quotedJSON(std::string_view text) {
    // dump() throws when the text is not valid UTF-8, so the functions that build task JSON can
    // throw too.
    return json(std::string(text)).dump();
}

std::string writeTasks(const std::vector<ProjectConnectTask>& tasks) {
    // Starts past the oldest tasks when the list is over the cap. This relies on new tasks being
    // appended at the end, as record does.
    const std::size_t first = tasks.size() > ProjectTemplateTaskStore::maximumTasks
                                  ? tasks.size() - ProjectTemplateTaskStore::maximumTasks
                                  : 0;
    std::string out = "[";
    for (std::size_t i = first; i < tasks.size(); ++i) {
        if (i > first) {
            out += ",";
        }
        out += projectConnectTaskJSON(tasks[i]);
    }
    out += "]";
    return out;
}

}  // namespace project_template_tasks_detail

namespace tasks_detail = project_template_tasks_detail;

// These words are what the file stores. They must stay in step with projectConnectTaskKind, or
// readTask will drop the tasks already saved.
std::string_view rawValue(ProjectConnectTask::Kind kind) {
    return kind == ProjectConnectTask::Kind::slot ? "slot" : "checklist";
}

std::optional<ProjectConnectTask::Kind> projectConnectTaskKind(std::string_view raw) {
    if (raw == "slot") {
        return ProjectConnectTask::Kind::slot;
    }
    if (raw == "checklist") {
        return ProjectConnectTask::Kind::checklist;
    }
    return std::nullopt;
}

std::string projectConnectTaskJSON(const ProjectConnectTask& task) {
    using tasks_detail::quotedJSON;
    // Written by hand so each time keeps its exact nanoseconds; strings go through the
    // library, which escapes them.
    std::string out = "{\"id\":" + quotedJSON(task.id.toString()) +
                      ",\"projectID\":" + quotedJSON(task.projectID.toString()) +
                      ",\"templateID\":" + quotedJSON(task.templateID) +
                      ",\"templateVersion\":" + std::to_string(task.templateVersion) +
                      ",\"kind\":" + quotedJSON(rawValue(task.kind));
    // Absent optional fields are left out instead of written as null; readTask takes both as
    // absent.
    if (task.role) {
        out += ",\"role\":" + quotedJSON(*task.role);
    }
    if (task.providerID) {
        out += ",\"providerID\":" + quotedJSON(*task.providerID);
    }
    out += ",\"text\":" + quotedJSON(task.text);
    out += std::string(",\"enforcedByQuorvane\":") + (task.enforcedByQuorvane ? "true" : "false");
    out += ",\"createdAt\":" + tasks_detail::dateText(task.createdAt);
    if (task.completedAt) {
        out += ",\"completedAt\":" + tasks_detail::dateText(*task.completedAt);
    }
    out += "}";
    return out;
}

// The single-task counterpart of projectConnectTaskJSON, with the same acceptance rules as an
// element of the stored list.
std::optional<ProjectConnectTask> projectConnectTask(std::string_view text) {
    const std::optional<tasks_detail::json> element = tasks_detail::parse(text);
    if (!element) {
        return std::nullopt;
    }
    return tasks_detail::readTask(*element);
}

ProjectTemplateTaskStore ProjectTemplateTaskStore::inDirectory(
    const std::filesystem::path& metadataDirectory) {
    return ProjectTemplateTaskStore(metadataDirectory / fileName);
}

std::filesystem::path ProjectTemplateTaskStore::lockPath() const {
    // The lock is a file of its own beside the data because each write replaces the data file, and
    // a lock on a replaced file would no longer guard the new one.
    return url_.parent_path() / lockFileName;
}

// A missing or unreadable file reads as an empty list. No lock is needed: since writers replace
// the file atomically, a reader gets the whole old list or the whole new one.
std::vector<ProjectConnectTask> ProjectTemplateTaskStore::load() const {
    try {
        const platform::Bytes bytes = platform::files::readFile(url_);
        return tasks_detail::readTasks(
            std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    } catch (const std::exception&) {
        return {};
    }
}

namespace project_template_tasks_detail {

// The caller must hold the store's lock, because the replace options treat leftover temporary
// files with this prefix as abandoned. The text is built in full first, so a failure while
// building it leaves the file untouched.
void writeFile(const std::filesystem::path& url, const std::vector<ProjectConnectTask>& tasks) {
    const std::string text = writeTasks(tasks);
    platform::files::ReplaceOptions options;
    // Only a writer holding the lock makes these, so any left over is a dead writer's.
    options.staleTemporaryPrefix = "." + url.filename().string() + "-";
    platform::files::atomicReplace(
        url, platform::ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
        options);
}

}  // namespace project_template_tasks_detail

// Overwrites the stored list without reading it, so tasks missing from `tasks` are lost. Use
// update to build on what is stored.
void ProjectTemplateTaskStore::save(const std::vector<ProjectConnectTask>& tasks) const {
    try {
        const platform::files::FileLock lock(lockPath());
        tasks_detail::writeFile(url_, tasks);
    } catch (const std::exception&) {
        // The old file stays whole: the replace is atomic.
    }
}

std::optional<std::vector<ProjectConnectTask>> ProjectTemplateTaskStore::update(
    const std::function<bool(std::vector<ProjectConnectTask>&)>& change) const {
    // Declared outside the try block so that the lock is held from before the load until the
    // function returns. Otherwise another writer's change could land between the load and the
    // write and be overwritten.
    std::optional<platform::files::FileLock> lock;
    try {
        lock.emplace(lockPath());
    } catch (const std::exception&) {
        // Without the lock nothing is written; the change is still shown.
    }
    std::vector<ProjectConnectTask> tasks = load();
    // A false answer from the callback means nothing to change: the file is not written and the
    // caller gets no value.
    if (!change(tasks)) {
        return std::nullopt;
    }
    if (lock) {
        try {
            tasks_detail::writeFile(url_, tasks);
        } catch (const std::exception&) {
        }
    }
    // This is the list as changed in memory, returned even when the write was skipped or failed,
    // and not yet cut to the cap.
    return tasks;
}

std::vector<ProjectConnectTask> ProjectTemplateTaskStore::record(
    const std::vector<ProjectConnectTask>& newTasks) const {
    update([&](std::vector<ProjectConnectTask>& tasks) {
        tasks.insert(tasks.end(), newTasks.begin(), newTasks.end());
        return true;
    });
    // Reads the file again instead of using update's result, so the caller sees what was really
    // stored: the cap is applied, and new tasks whose write failed are absent.
    return load();
}

std::optional<std::vector<ProjectConnectTask>> ProjectTemplateTaskStore::setDone(const UUID& taskID,
                                                                                 bool done,
                                                                                 Date now) const {
    return update([&](std::vector<ProjectConnectTask>& tasks) {
        ProjectConnectTask* task = firstWithID(tasks, taskID);
        // Only checklist tasks can be ticked. A slot task's state follows its provider's
        // connections in projectConnectTaskRows, so a completion time on it would have no effect
        // there.
        if (task == nullptr || task->kind != ProjectConnectTask::Kind::checklist) {
            return false;
        }
        task->completedAt = done ? std::optional<Date>(now) : std::nullopt;
        return true;
    });
}

std::optional<std::vector<ProjectConnectTask>> ProjectTemplateTaskStore::setDoneOrThrow(
    const UUID& taskID, bool done, Date now) const {
    // Does its own locking, loading and writing because update hides failures. An exception from
    // the lock or the write leaves this method, while no value means that the task was not found
    // or is not a checklist task.
    const platform::files::FileLock lock(lockPath());
    std::vector<ProjectConnectTask> tasks = load();
    ProjectConnectTask* task = firstWithID(tasks, taskID);
    if (task == nullptr || task->kind != ProjectConnectTask::Kind::checklist) {
        return std::nullopt;
    }
    task->completedAt = done ? std::optional<Date>(now) : std::nullopt;
    tasks_detail::writeFile(url_, tasks);
    return tasks;
}

}  // namespace quorvane

std::size_t std::hash<quorvane::ProjectConnectTask>::operator()(
    const quorvane::ProjectConnectTask& task) const noexcept {
    std::size_t seed = std::hash<quorvane::UUID>{}(task.id);
    const auto mix = [&seed](std::size_t value) { quorvane::recordjson::hashCombine(seed, value); };
    const auto optionalText = [](const std::optional<std::string>& text) {
        // Adding one to a present value separates it from an absent one, which counts as 0; the
        // completion time below is treated the same way.
        return text ? std::hash<std::string>{}(*text) + 1 : 0;
    };
    const auto ticks = [](quorvane::Date date) {
        return std::hash<long long>{}(static_cast<long long>(date.time_since_epoch().count()));
    };
    // The order of these calls is part of the result, since each step folds into the seed left by
    // the one before. A field added to the task's equality may be left out here at the cost of
    // collisions, but a field that equality ignores must not be mixed in.
    mix(std::hash<quorvane::UUID>{}(task.projectID));
    mix(std::hash<std::string>{}(task.templateID));
    mix(std::hash<std::int64_t>{}(task.templateVersion));
    mix(static_cast<std::size_t>(task.kind));
    mix(optionalText(task.role));
    mix(optionalText(task.providerID));
    mix(std::hash<std::string>{}(task.text));
    mix(task.enforcedByQuorvane ? 1 : 0);
    mix(ticks(task.createdAt));
    mix(task.completedAt ? ticks(*task.completedAt) + 1 : 0);
    return seed;
}
