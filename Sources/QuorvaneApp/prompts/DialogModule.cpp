#include "QuorvaneApp/prompts/DialogModule.hpp"

#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <system_error>
#include <utility>

#include "QuorvaneApp/entry/CommandLineSession.hpp"
#include "QuorvaneApp/desktop/MainThread.hpp"
#include "QuorvaneApp/prompts/OwnerDialogs.hpp"
#include "QuorvaneCore/disclosure/ClipboardLease.hpp"
#include "QuorvaneCore/disclosure/ConcealedPasteboard.hpp"
#include "QuorvanePlatform/WaitingPrompts.hpp"

namespace quorvane {

namespace {

// Touched on the main thread only, but for `unusable`.
struct State {
    bool armed = false;
    bool tried = false;
    std::string platforms;
    OwnerDialogs* dialogs = nullptr;
    // The application this process opened through current(), not an adopted one.
    bool opened = false;
    std::atomic<bool> unusable{false};
};

State& state() {
    static State* shared = new State();
    return *shared;
}

void sayOnStandardError(const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

// The module's dialogs, or null with the loader's reason in `why`. Loaded once and never
// unloaded: Qt does not survive being taken out of a running process.
OwnerDialogs* load(const std::filesystem::path& module, std::string& why) {
    if (module.empty()) {
        why = "the program's own path cannot be read";
        return nullptr;
    }
    // RTLD_LOCAL: nothing of the module's own libraries becomes visible to later lookups.
    void* handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* error = ::dlerror();
        why = error != nullptr ? error : "it cannot be loaded";
        return nullptr;
    }
    auto entry = reinterpret_cast<OwnerDialogs::Entry>(::dlsym(handle, OwnerDialogs::entryPoint));
    OwnerDialogs* dialogs = entry != nullptr ? entry(OwnerDialogs::interfaceVersion) : nullptr;
    if (dialogs == nullptr) {
        why = "it is not the dialog module of this build";
    }
    return dialogs;
}

}  // namespace

std::filesystem::path DialogModule::besideThisProgram() {
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : self.parent_path() / std::string(fileName);
}

bool DialogModule::installed(const std::filesystem::path& module) {
    std::error_code error;
    return !module.empty() && std::filesystem::is_regular_file(module, error) && !error;
}

std::string DialogModule::unusableLine(const std::filesystem::path& module, std::string_view why) {
    std::string line = "Quorvane: the dialog module " + module.string() + " could not be loaded";
    if (!why.empty()) {
        line += " (" + std::string(why) + ")";
    }
    return line + ", so every approval and pairing prompt of this run is answered no.";
}

namespace {

// The prompts this process shows are brought forward on the main thread, by the dialogs
// that show them.
void raiseOnTheMainThread() {
    platform::ShownPrompts::ofThisProcess().setRaiser([](std::uint64_t turn) {
        MainThread::post([turn] {
            if (OwnerDialogs* dialogs = DialogModule::current()) {
                dialogs->raise(turn);
            }
        });
    });
}

}  // namespace

void DialogModule::arm(std::string platforms) {
    State& current = state();
    current.armed = true;
    current.platforms = std::move(platforms);
    raiseOnTheMainThread();
}

void DialogModule::adopt(OwnerDialogs& dialogs) {
    State& current = state();
    current.dialogs = &dialogs;
    current.tried = true;
    MainThread::handOver(dialogs);
    raiseOnTheMainThread();
}

OwnerDialogs* DialogModule::current() {
    State& current = state();
    if (current.tried || !current.armed) {
        return current.unusable ? nullptr : current.dialogs;
    }
    current.tried = true;
    const auto module = besideThisProgram();
    std::string why;
    OwnerDialogs* dialogs = load(module, why);
    if (dialogs == nullptr) {
        current.unusable = true;
        sayOnStandardError(unusableLine(module, why));
        return nullptr;
    }
    current.dialogs = dialogs;
    current.opened = true;
    const bool reachedDisplay = dialogs->openApplication(current.platforms);
    // The application's loop serves the main thread from the end of this job on, the
    // display reached or not: the application object is there either way.
    MainThread::handOver(*dialogs);
    if (!reachedDisplay) {
        current.unusable = true;
        sayOnStandardError(std::string(CommandLineSession::unreachableDisplayLine));
        return nullptr;
    }
    return dialogs;
}

bool DialogModule::usable() {
    return !state().unusable;
}

void DialogModule::closeApplication() {
    State& current = state();
    if (current.opened) {
        current.dialogs->closeApplication();
        current.opened = false;
    }
}

void DialogModule::installSessionPasteboard(OwnerDialogs& dialogs) {
    Pasteboard::installGeneral(dialogs.sessionPasteboard([] {
        ClipboardOwnership::shared().settleAll();
        Pasteboard::installGeneral(nullptr);
    }));
}

}  // namespace quorvane
