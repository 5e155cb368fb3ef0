#pragma once

#include <curl/curl.h>

namespace quorvane::platform {

// libcurl's functions as the HTTPS client uses them, loaded when the first exchange is
// made rather than when the program starts. With the protocol libraries it brings
// (Kerberos, LDAP, SSH, RTMP and GnuTLS, IDN, HTTP/2, Brotli) it is some thirty shared
// objects, which a process that never sends a request (the agent host's MCP server in
// front of the broker service) should not load, relocate and initialise before its first
// answer; Debian builds no libcurl with only the HTTPS this program speaks.
struct CurlLibrary {
    // The name the build linked against before; loaded through the system's library
    // path exactly as the executable's own needed libraries are.
    static constexpr const char* soname = "libcurl.so.4";

    decltype(&curl_global_init_mem) globalInitMem = nullptr;
    decltype(&curl_easy_init) easyInit = nullptr;
    decltype(&curl_easy_setopt) easySetopt = nullptr;
    decltype(&curl_easy_perform) easyPerform = nullptr;
    decltype(&curl_easy_getinfo) easyGetinfo = nullptr;
    decltype(&curl_easy_cleanup) easyCleanup = nullptr;
    decltype(&curl_easy_strerror) easyStrerror = nullptr;
    decltype(&curl_slist_append) slistAppend = nullptr;
    decltype(&curl_slist_free_all) slistFreeAll = nullptr;

    // The library, loaded once for the process and never unloaded; null when it or one
    // of its functions cannot be had.
    static const CurlLibrary* shared();
};

}  // namespace quorvane::platform
