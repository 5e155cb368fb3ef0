#include "QuorvanePlatform/CurlLibrary.hpp"

namespace quorvane::platform {

// The program links libcurl: its functions are the ones the loader bound at start.
const CurlLibrary* CurlLibrary::shared() {
    static const CurlLibrary library = [] {
        CurlLibrary linked;
        linked.globalInitMem = &curl_global_init_mem;
        linked.easyInit = &curl_easy_init;
        linked.easySetopt = &curl_easy_setopt;
        linked.easyPerform = &curl_easy_perform;
        linked.easyGetinfo = &curl_easy_getinfo;
        linked.easyCleanup = &curl_easy_cleanup;
        linked.easyStrerror = &curl_easy_strerror;
        linked.slistAppend = &curl_slist_append;
        linked.slistFreeAll = &curl_slist_free_all;
        return linked;
    }();
    return &library;
}

}  // namespace quorvane::platform
