#include "QuorvaneWindow/desktop/Defaults.hpp"

#include <utility>
#include <vector>

#include "QuorvaneDialogs/text/QtText.hpp"

namespace quorvane::desktop {

Defaults::Defaults(std::filesystem::path directory, QObject* parent)
    : QObject(parent), store_(std::move(directory)) {}

std::optional<nlohmann::json> Defaults::cached(std::string_view key) const {
    if (const auto found = cache_.find(key); found != cache_.end()) {
        return found->second;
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

void Defaults::set(const platform::UserDefaults::Values& values) {
    platform::UserDefaults::Values changing;
    for (const auto& [key, value] : values) {
        if (cached(key) != value) {
            changing.emplace(key, value);
        }
    }
    if (changing.empty()) {
        return;
    }
    store_.set(changing);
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
    store_.remove(key);
    cache_.insert_or_assign(std::string(key), std::nullopt);
    Q_EMIT changed(qText(key));
}

void Defaults::reload() {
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
