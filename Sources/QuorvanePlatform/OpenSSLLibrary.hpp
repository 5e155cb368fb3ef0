#pragma once

namespace quorvane::platform {

// libcrypto and libssl, loaded at the program's first cryptographic call rather than
// when it starts. Most launches need neither before their first answer or their first
// frame (the window's first frame, the MCP server's first reply), and loading them
// (their relocations and constructors) is a measurable part of a start. The functions
// the program calls are defined in OpenSSLLibrary.cpp under their own names and forward
// to the library's, so callers use OpenSSL's own declarations unchanged; a program that
// calls one more function of OpenSSL adds it there (the link names the missing one).
struct OpenSSLLibrary {
    enum class Part { crypto, ssl };

    // The names the build linked against before; loaded through the system's library
    // path exactly as the executable's own needed libraries are. libssl brings libcrypto,
    // and the HTTPS client's libcurl finds both as they are already loaded.
    static constexpr const char* cryptoSoname = "libcrypto.so.3";
    static constexpr const char* sslSoname = "libssl.so.3";
    // The version every function the program calls carries in OpenSSL 3.
    static constexpr const char* version = "OPENSSL_3.0.0";

    // The library's function `name`, the library loaded at the first call and never
    // unloaded. Without the library or the function the program cannot go on: it says
    // so on standard error and ends, as the loader does for a missing library at start.
    static void* function(Part part, const char* name);
};

}  // namespace quorvane::platform
