#pragma once

#include <QObject>
#include <QString>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "QuorvanePlatform/UserDefaults.hpp"

namespace quorvane::desktop {

// The window's view of the owner's preferences: the platform defaults file behind a
// cache, so that the views read a setting as often as they repaint without touching the
// disk. A write goes through to the file first and only then changes the cache and
// announces `changed(key)`; a write the file refuses throws and leaves both as they were.
// The window's route alone is written in the background instead (setInBackground).
//
// Another process (the command line) may change the file meanwhile; `reload` reads the
// cached keys again and announces those whose values changed.
//
// Confined to the GUI thread, as the models that read it are.
class Defaults : public QObject {
    Q_OBJECT

  public:
    // Over the defaults file in `directory` (the platform default directory for the
    // window; a temporary one in tests).
    explicit Defaults(std::filesystem::path directory, QObject* parent = nullptr);
    // Once the writes it started in the background are in the file.
    ~Defaults() override;

    const std::filesystem::path& directory() const noexcept { return store_.directory(); }

    std::optional<nlohmann::json> value(std::string_view key) const;
    bool boolean(std::string_view key, bool fallback) const;
    std::int64_t integer(std::string_view key, std::int64_t fallback) const;
    std::string string(std::string_view key, std::string_view fallback) const;

    // Throw as platform::UserDefaults::set and remove do. Setting a key to the value it
    // already holds writes nothing and announces nothing.
    void set(std::string_view key, const nlohmann::json& value);
    // Several keys in one write of the file, each whose value changes announced once it is
    // written; keys that already hold their value are left out, and when all do nothing is
    // written. A refused write changes none of them.
    void set(const platform::UserDefaults::Values& values);
    // As set(values), the values announced at once, but the file is written on the window's
    // background runner: the GUI thread never waits for the disk, whose flushes take tens of
    // milliseconds now and then on a busy machine. Until the write is done every Defaults
    // of this process over the same file reads these values and its own writes wait for it,
    // so none is overtaken; the program's end waits for it as well (the runner is drained,
    // and a Defaults ends only once its writes are in the file). A write the file refuses
    // is reported on standard error, the values kept for the rest of the run.
    void setInBackground(const platform::UserDefaults::Values& values);
    // Waits until the writes setInBackground started for this file are in it.
    void flush();
    void remove(std::string_view key);

    // Reads every key read before again from the file; each whose value differs now is
    // announced.
    void reload();

  Q_SIGNALS:
    void changed(const QString& key);

  private:
    // What this process still has to write to one defaults file.
    struct Pending;

    std::optional<nlohmann::json> cached(std::string_view key) const;
    // The keys of `values` whose value differs from the one held now.
    platform::UserDefaults::Values changes(const platform::UserDefaults::Values& values) const;
    // Takes `changing` into the cache and announces each key.
    void took(const platform::UserDefaults::Values& changing);

    platform::UserDefaults store_;
    std::shared_ptr<Pending> pending_;
    // Every key read or written so far and its value then (absent: not in the file).
    mutable std::map<std::string, std::optional<nlohmann::json>, std::less<>> cache_;
};

}  // namespace quorvane::desktop
