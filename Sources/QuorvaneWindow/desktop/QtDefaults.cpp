/*
 * Keeps settings in a defaults file behind a per-object cache. Reads look in the cache, then among
 * values still being written, then in the store. Writes are first cut down to the keys whose value
 * differs; they then go straight to the store after a flush, or into a queue that one background
 * step empties. Objects over the same directory share that queue but not their caches, so reload()
 * is how one of them picks up what another wrote.
 */
#include "QuorvaneWindow/desktop/Defaults.hpp"

#include <condition_variable>
#include <cstdio>
#include <exception>
#include <mutex>
#include <utility>
#include <vector>

#include "QuorvaneDialogs/text/QtText.hpp"
#include "QuorvaneWindow/desktop/Background.hpp"

namespace quorvane::desktop {

// One per defaults file, shared by the process's Defaults over it: the values waiting for
// the background step, those it is writing now, and whether it runs.
struct Defaults::Pending {
    // Guards the two maps and the flag. It is not held while the store writes.
    std::mutex mutex;
    std::condition_variable written;
    platform::UserDefaults::Values waiting;
    platform::UserDefaults::Values writing;
    // Set under the lock by whoever queues values and cleared under it once nothing waits, so a
    // queued value either reaches the running step or starts a new one.
    bool running = false;

    // The value this process wrote last for `key` and has not put in the file yet.
    std::optional<std::optional<nlohmann::json>> value(std::string_view key) {
        // The outer optional tells whether the key is pending at all. The waiting map is searched
        // first because it is newer: with 800 being written and 900 queued, the answer is 900.
        const std::lock_guard lock(mutex);
        for (const auto* values : {&waiting, &writing}) {
            if (const auto found = values->find(key); found != values->end()) {
                return std::optional<nlohmann::json>(found->second);
            }
        }
        return std::nullopt;
    }

    // Returns at once when no step runs. The background step itself must not call this, since only
    // that step clears the flag.
    void waitUntilWritten() {
        std::unique_lock lock(mutex);
        written.wait(lock, [this] { return !running; });
    }

    // Writes until nothing waits; on the background runner.
    void drain(platform::UserDefaults& store) {
        std::unique_lock lock(mutex);
        while (!waiting.empty()) {
            // The batch moves to `writing` rather than to a local, so value() still finds it while
            // the lock is released for the file write.
            writing = std::exchange(waiting, {});
            lock.unlock();
            try {
                store.set(writing);
            } catch (const std::exception& failure) {
                // A failed batch is reported and the loop goes on, so the flag is still cleared
                // and waiting threads wake.
                std::fprintf(stderr, "quorvane: the window's settings could not be saved: %s\n",
                             failure.what());
            }
            lock.lock();
            // Emptied only after the write, when the file can answer for these keys.
            writing.clear();
        }
        running = false;
        written.notify_all();
    }

    // The registry holds weak pointers, so an entry lasts as long as a Defaults or a queued step
    // uses it. Paths are normalized as text only: "a/./b" and "a/b" share one entry, while a
    // symbolic link and its target do not.
    static std::shared_ptr<Pending> of(const std::filesystem::path& directory) {
        static std::mutex registryMutex;
        static std::map<std::filesystem::path, std::weak_ptr<Pending>> registry;
        const std::lock_guard lock(registryMutex);
        std::erase_if(registry, [](const auto& entry) { return entry.second.expired(); });
        std::weak_ptr<Pending>& slot = registry[directory.lexically_normal()];
        std::shared_ptr<Pending> held = slot.lock();
        if (!held) {
            held = std::make_shared<Pending>();
            slot = held;
        }
        return held;
    }
};

Defaults::Defaults(std::filesystem::path directory, QObject* parent)
    : QObject(parent), store_(directory), pending_(Pending::of(directory)) {}

// Blocks until the shared queue is written, including values queued by other objects over the same
// directory.
Defaults::~Defaults() {
    flush();
}

void Defaults::flush() {
    pending_->waitUntilWritten();
}

// An absent key is cached too, as nullopt, so it is not looked up in the file again until it is
// set or reloaded.
std::optional<nlohmann::json> Defaults::cached(std::string_view key) const {
    if (const auto found = cache_.find(key); found != cache_.end()) {
        return found->second;
    }
    // A value this process is still writing is newer than the file's.
    if (auto written = pending_->value(key)) {
        cache_.emplace(std::string(key), *written);
        return *written;
    }
    auto read = store_.value(key);
    cache_.emplace(std::string(key), read);
    return read;
}

std::optional<nlohmann::json> Defaults::value(std::string_view key) const {
    return cached(key);
}

bool Defaults::boolean(std::string_view key, bool fallback) const {
    const auto stored = cached(key);
    return stored && stored->is_boolean() ? stored->get<bool>() : fallback;
}

std::int64_t Defaults::integer(std::string_view key, std::int64_t fallback) const {
    // As the platform reads integers: whole numbers within int64 only.
    const auto stored = cached(key);
    if (stored && stored->is_number_integer()) {
        // is_number_integer() is also true for unsigned numbers. 9223372036854775808, one above
        // INT64_MAX, gives the fallback instead of wrapping to a negative number.
        if (stored->is_number_unsigned()) {
            const auto number = stored->get<std::uint64_t>();
            return number <= static_cast<std::uint64_t>(INT64_MAX)
                       ? static_cast<std::int64_t>(number)
                       : fallback;
        }
        return stored->get<std::int64_t>();
    }
    return fallback;
}

std::string Defaults::string(std::string_view key, std::string_view fallback) const {
    const auto stored = cached(key);
    return stored && stored->is_string() ? stored->get<std::string>() : std::string(fallback);
}

void Defaults::set(std::string_view key, const nlohmann::json& value) {
    set(platform::UserDefaults::Values{{std::string(key), value}});
}

platform::UserDefaults::Values Defaults::changes(
    const platform::UserDefaults::Values& values) const {
    platform::UserDefaults::Values changing;
    for (const auto& [key, value] : values) {
        if (cached(key) != value) {
            changing.emplace(key, value);
        }
    }
    return changing;
}

void Defaults::set(const platform::UserDefaults::Values& values) {
    const platform::UserDefaults::Values changing = changes(values);
    if (changing.empty()) {
        return;
    }
    // After what this process is still writing, which would otherwise land over it.
    flush();
    store_.set(changing);
    // Reached only if the store did not throw, so the cache never takes a value from a failed
    // direct write.
    took(changing);
}

void Defaults::setInBackground(const platform::UserDefaults::Values& values) {
    const platform::UserDefaults::Values changing = changes(values);
    if (changing.empty()) {
        return;
    }
    bool start = false;
    {
        const std::lock_guard lock(pending_->mutex);
        for (const auto& [key, value] : changing) {
            pending_->waiting.insert_or_assign(key, value);
        }
        // Only the call that finds the flag clear starts a step; a second call made meanwhile just
        // leaves its values for the running one.
        start = !std::exchange(pending_->running, true);
    }
    if (start) {
        // The step holds the shared queue and its own copy of the store, and does not refer to
        // this object.
        Background::shared().run(
            nullptr, [pending = pending_, store = store_]() mutable { pending->drain(store); },
            [] {});
    }
    took(changing);
}

// All values enter the cache before the first signal, so a slot handling one key already reads the
// new values of the others.
void Defaults::took(const platform::UserDefaults::Values& changing) {
    for (const auto& [key, value] : changing) {
        cache_.insert_or_assign(key, value);
    }
    for (const auto& [key, value] : changing) {
        Q_EMIT changed(qText(key));
    }
}

void Defaults::remove(std::string_view key) {
    if (!cached(key)) {
        return;
    }
    // Without this wait, a background write still under way could put the key back after its
    // removal.
    flush();
    store_.remove(key);
    cache_.insert_or_assign(std::string(key), std::nullopt);
    Q_EMIT changed(qText(key));
}

void Defaults::reload() {
    // The file holds this process's own writes before it is read again.
    flush();
    // Only keys already in the cache are compared. Signals wait until the pass is over, so slots
    // see a fully refreshed cache.
    std::vector<std::string> differing;
    for (auto& [key, before] : cache_) {
        auto now = store_.value(key);
        if (now != before) {
            before = std::move(now);
            differing.push_back(key);
        }
    }
    for (const auto& key : differing) {
        Q_EMIT changed(qText(key));
    }
}

}  // namespace quorvane::desktop

// The header is named for the class rather than this file, so moc is asked for it here.
#include "moc_Defaults.cpp"
