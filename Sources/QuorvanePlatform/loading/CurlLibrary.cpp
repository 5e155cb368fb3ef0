/*
 * Finds libcurl at run time instead of linking it: the first call to shared() opens the library,
 * fills a table of function pointers and publishes it, and later calls return the same pointer.
 * The result is null when the library or one of its nine functions cannot be found, so callers
 * must check it.
 */
#include "QuorvanePlatform/CurlLibrary.hpp"

#include <dlfcn.h>

#include <mutex>

namespace quorvane::platform {

namespace {

template <class Function>
bool resolve(void* handle, const char* name, Function& function) {
    function = reinterpret_cast<Function>(::dlsym(handle, name));
    return function != nullptr;
}

}  // namespace

const CurlLibrary* CurlLibrary::shared() {
    static std::once_flag once;
    // Stays null after a failed attempt, and call_once counts that attempt as done, so the load is
    // not tried again.
    static const CurlLibrary* library = nullptr;
    std::call_once(once, [] {
        void* handle = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            return;
        }
        auto* loaded = new CurlLibrary();
        const bool complete = resolve(handle, "curl_global_init_mem", loaded->globalInitMem) &&
                              resolve(handle, "curl_easy_init", loaded->easyInit) &&
                              resolve(handle, "curl_easy_setopt", loaded->easySetopt) &&
                              resolve(handle, "curl_easy_perform", loaded->easyPerform) &&
                              resolve(handle, "curl_easy_getinfo", loaded->easyGetinfo) &&
                              resolve(handle, "curl_easy_cleanup", loaded->easyCleanup) &&
                              resolve(handle, "curl_easy_strerror", loaded->easyStrerror) &&
                              resolve(handle, "curl_slist_append", loaded->slistAppend) &&
                              resolve(handle, "curl_slist_free_all", loaded->slistFreeAll);
        if (!complete) {
            delete loaded;
            return;
        }
        // Published only once complete, so no caller sees a half-filled table.
        library = loaded;
    });
    return library;
}

}  // namespace quorvane::platform
