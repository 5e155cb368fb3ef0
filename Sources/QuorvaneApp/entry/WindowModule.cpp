#include "QuorvaneApp/entry/WindowModule.hpp"

#include <dlfcn.h>
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "QuorvanePlatform/ProcessInfo.hpp"

namespace quorvane {

namespace window_module {

void sayOnStandardError(const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

bool isSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

// The font configuration the window's first text needs (its files parsed, the font caches
// read) takes a good part of the launch, and nothing of it depends on the window: it is
// loaded on a thread of its own while this one loads the window module, and the window's
// toolkit then finds it ready. The library is the system's one copy, the same the module
// links. It is loaded here, before the thread starts: loading it on the thread would wait
// for the module's load to end, as the loader loads one library at a time, and the thread
// would then do its work after the module's load instead of beside it. The locale is still
// the C one the process starts in, as it was for the toolkit's own load. Without the
// library nothing is prepared and the toolkit loads the configuration as it always would.
class FontConfigurationWarmUp {
  public:
    FontConfigurationWarmUp() {
        void* library = ::dlopen("libfontconfig.so.1", RTLD_NOW | RTLD_LOCAL);
        using Init = int (*)();
        auto init = library != nullptr ? reinterpret_cast<Init>(::dlsym(library, "FcInit"))
                                       : nullptr;
        if (init != nullptr) {
            thread_ = std::thread([init] { (void)init(); });
            // Beside the module's load, not sharing its processor.
            platform::keepOffThisProcessor(thread_);
        }
    }
    ~FontConfigurationWarmUp() { wait(); }
    FontConfigurationWarmUp(const FontConfigurationWarmUp&) = delete;
    FontConfigurationWarmUp& operator=(const FontConfigurationWarmUp&) = delete;

    // Returns once the configuration is loaded (at once after the first call).
    void wait() {
        if (thread_.joinable()) {
            thread_.join();
        }
    }

  private:
    std::thread thread_;
};

// The warm-up the window module may wait for, while the window runs on this thread.
FontConfigurationWarmUp* fontsInFlight = nullptr;

void waitForFontConfiguration() {
    if (fontsInFlight != nullptr) {
        fontsInFlight->wait();
    }
}

}  // namespace window_module

std::filesystem::path WindowModule::besideThisProgram() {
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : self.parent_path() / std::string(fileName);
}

std::string WindowModule::unusableLine(const std::filesystem::path& module, std::string_view why,
                                       std::string_view consequence) {
    std::string line = "Quorvane: the window module " + module.string() + " could not be loaded";
    if (!why.empty()) {
        line += " (" + std::string(why) + ")";
    }
    return line + ", so " + std::string(consequence) + ".";
}

bool WindowModule::displayNamed() {
    return window_module::isSet("DISPLAY") || window_module::isSet("WAYLAND_DISPLAY") ||
           window_module::isSet("QT_QPA_PLATFORM");
}

// The sanitizers' runtimes refuse deep binding: their replacements of the C library's
// calls must be found first by every library, the module's too.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int deepBinding = 0;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
constexpr int deepBinding = 0;
#else
constexpr int deepBinding = RTLD_DEEPBIND;
#endif
#else
constexpr int deepBinding = RTLD_DEEPBIND;
#endif

namespace window_module {

// The module beside this program, loaded once, or null with the line that says why on
// standard error.
void* load(std::string_view consequence) {
    const auto module = WindowModule::besideThisProgram();
    if (module.empty()) {
        sayOnStandardError(WindowModule::unusableLine(
            module, "the program's own path cannot be read", consequence));
        return nullptr;
    }
    // RTLD_LOCAL: nothing of the module's own copy of the libraries becomes visible to
    // later lookups. Deep binding: the module and the libraries it brings find their
    // symbols in their own libraries first, which are the executable's very objects where
    // both need one, so the loader no longer tries every library of the executable before
    // Qt's for each of the ~23,000 symbols they import. Never unloaded: Qt does not
    // survive being taken out of a running process.
    void* handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL | deepBinding);
    if (handle == nullptr) {
        const char* error = ::dlerror();
        sayOnStandardError(WindowModule::unusableLine(
            module, error != nullptr ? error : "it cannot be loaded", consequence));
    }
    return handle;
}

int notThisBuildsModule(std::string_view consequence) {
    sayOnStandardError(WindowModule::unusableLine(WindowModule::besideThisProgram(),
                                                  "it is not the window module of this build",
                                                  consequence));
    return WindowModule::unavailableStatus;
}

}  // namespace window_module

int WindowModule::run(int argc, char** argv) {
    // When the C library frees a block it had given pages of its own, past its threshold
    // for doing so, it raises that threshold to the block's size and its threshold for
    // handing an arena's free top back to twice that; a crowded document's text, read
    // whole, is such a block.
    // From then on blocks of up to megabytes come from the threads' arenas, which keep them
    // resident once freed: about 16 MB after a crowded document's decoding. Fixed at their
    // first values, the thresholds keep every block past 128 KiB on pages of its own,
    // returned when it is freed, and hand back any free top past 128 KiB.
    ::mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    ::mallopt(M_TRIM_THRESHOLD, 128 * 1024);
    window_module::FontConfigurationWarmUp fonts;
    void* handle = window_module::load(windowConsequence);
    if (handle == nullptr) {
        return unavailableStatus;
    }
    if (auto hand = reinterpret_cast<FontConfigurationEntry>(
            ::dlsym(handle, fontConfigurationEntryPoint))) {
        window_module::fontsInFlight = &fonts;
        hand(&window_module::waitForFontConfiguration);
    } else {
        fonts.wait();
    }
    auto entry = reinterpret_cast<Entry>(::dlsym(handle, entryPoint));
    const int status = entry != nullptr ? entry(interfaceVersion, argc, argv) : -1;
    window_module::fontsInFlight = nullptr;
    return status < 0 ? window_module::notThisBuildsModule(windowConsequence) : status;
}

int WindowModule::runSelfTests() {
    // The self-checks use fonts at once: the configuration is only loaded beside the
    // module's load.
    window_module::FontConfigurationWarmUp fonts;
    void* handle = window_module::load(selfTestConsequence);
    fonts.wait();
    if (handle == nullptr) {
        return unavailableStatus;
    }
    auto entry = reinterpret_cast<SelfTestEntry>(::dlsym(handle, selfTestEntryPoint));
    const int status = entry != nullptr ? entry(interfaceVersion) : -1;
    return status < 0 ? window_module::notThisBuildsModule(selfTestConsequence) : status;
}

}  // namespace quorvane
