#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvanePlatform/Bytes.hpp"
#include "QuorvanePlatform/Cancellation.hpp"

// The one HTTPS client of the program, on libcurl: what the provider transport and the
// account service client send goes through here, so the rules below hold for both.
namespace quorvane::platform {

// Where an exchange connects, whom it trusts and how long it may wait. The default
// value connects to the host the URL names, trusts the system's certificate authorities
// and waits the fixed times below; everything else exists for tests and development
// builds, whose callers decide whether a build may use it.
struct HTTPSConnection {
    // Longest wait for the connection and, once connected, for any further byte in
    // either direction.
    static constexpr std::chrono::milliseconds defaultRequestTimeout{15000};
    // Longest time one exchange may take from start to end.
    static constexpr std::chrono::milliseconds defaultResourceTimeout{20000};

    // The connection for `host` on port 443 goes to `address`:`port` instead; the
    // request, the server name sent in the handshake and the name the certificate is
    // checked against remain `host`.
    struct ConnectionOverride {
        std::string host;
        std::string address;
        std::uint16_t port = 0;

        friend bool operator==(const ConnectionOverride&, const ConnectionOverride&) = default;
    };

    std::chrono::milliseconds requestTimeout = defaultRequestTimeout;
    std::chrono::milliseconds resourceTimeout = defaultResourceTimeout;
    std::vector<ConnectionOverride> connectionOverrides;
    // A PEM file of the only certificate authorities trusted, in place of the system's.
    std::optional<std::filesystem::path> certificateAuthorityFile;

    // Letters, digits and hyphens in dot-separated labels of 1 to 63 characters, 253 at
    // most in all: the only host texts an override may name (curl reads the override
    // list as "host:port:address:port").
    static bool isDNSName(std::string_view host) noexcept;
    // A plain IPv4 or IPv6 address, or "localhost".
    static bool isAddress(const std::string& address) noexcept;

    friend bool operator==(const HTTPSConnection&, const HTTPSConnection&) = default;
};

// The header lines of one request, values in zeroing memory. A name compares without
// regard to letter case; setting a name again replaces the earlier line in its place,
// and the old value is wiped. Names must be HTTP tokens and values must not hold a
// line break or a NUL; anything else is refused with `false` and changes nothing.
class HTTPSRequestHeaders {
  public:
    HTTPSRequestHeaders() = default;
    HTTPSRequestHeaders(const HTTPSRequestHeaders&) = delete;
    HTTPSRequestHeaders& operator=(const HTTPSRequestHeaders&) = delete;
    HTTPSRequestHeaders(HTTPSRequestHeaders&&) noexcept = default;
    HTTPSRequestHeaders& operator=(HTTPSRequestHeaders&&) noexcept = default;

    [[nodiscard]] bool set(std::string_view name, std::string_view value);
    bool contains(std::string_view name) const;

    struct Entry {
        std::string name;
        platform::SecureBytes value;
    };
    const std::vector<Entry>& entries() const noexcept { return entries_; }

    static bool isToken(std::string_view name) noexcept;
    static bool isValue(std::string_view value) noexcept;

  private:
    std::vector<Entry> entries_;
};

// One HTTPS request exactly as it goes on the wire: the method token, the absolute
// https URL (sent as written, dot segments included), the header lines and the body.
// Beside these lines the wire carries only "Host" (from the URL) and, with a body,
// "Content-Length"; curl's own "Accept", "Expect" and default content type are
// suppressed and no "User-Agent" is sent unless a header line names one.
struct HTTPSRequest {
    std::string method;
    std::string url;
    HTTPSRequestHeaders headers;
    // Read in place: the bytes must stay valid and unchanged during perform().
    std::optional<platform::ByteView> body;
    // Reply header names whose values the reply keeps (compared without regard to
    // case); every other reply header is read and dropped.
    std::vector<std::string> keptReplyHeaders;
    // A redirect (a 3xx head with a Location) is never followed. By default it ends the
    // exchange as the `redirected` failure; with this set it is read and returned as
    // the reply, its status and body included, under the same body limit.
    bool returnsRedirects = false;
    // With this set, a body longer than the limit is not refused: the exchange stops
    // once the limit is reached and the reply is returned with the body's first
    // maxBodyBytes bytes. A caller that asks for one byte past its own cap can so tell
    // an over-long reply from a failed exchange.
    bool cutsBodyAtLimit = false;
    // When present, the exchange stops once the token is cancelled (within about a
    // second) and the outcome says `cancelled`; a token cancelled before the start
    // sends nothing.
    std::optional<CancellationToken> cancellation;
};

// A complete HTTP reply: its status, its body exactly as received (not decoded), and
// the kept headers. Several lines of one kept header are joined with ", ".
struct HTTPSReply {
    long status = 0;
    platform::Bytes body;
    std::vector<std::pair<std::string, std::string>> headers;

    std::optional<std::string> header(std::string_view name) const;
};

// What ended an exchange that gave no reply.
enum class HTTPSFailure {
    cannotFindHost,          // the host name did not resolve
    cannotConnect,           // no TCP connection to any address
    secureConnectionFailed,  // the TLS handshake failed, the certificate included
    timedOut,                // a time-out of the configuration passed
    connectionLost,          // the connection closed or broke before the reply was complete
    redirected,              // the reply head proposed a redirect (3xx with Location)
    notHTTP,                 // the reply was not an HTTP/1.x reply
    responseTooLarge,        // the announced or received body passed the limit
    failed,                  // anything else
};

struct HTTPSOutcome {
    std::optional<HTTPSReply> reply;
    // Set when reply is absent.
    HTTPSFailure failure = HTTPSFailure::failed;
    // True once the secure connection was established: from then on any byte of the
    // request may have left. False means that nothing of the request was sent.
    bool requestMayHaveLeft = false;
    // A short description of the failure, from the library's fixed texts and never
    // from the reply's content.
    std::string description;
    // True when the request's cancellation token ended the exchange (the failure is
    // then `failed`).
    bool cancelled = false;
};

// One request and its reply on a fresh curl easy handle that shares nothing with any
// other: no connection, TLS session, DNS entry, cookie, cache entry, netrc login or
// proxy (proxy environment variables are ignored) survives or precedes it. HTTPS only,
// HTTP/1.1, peer and host name verification always on, redirects never followed,
// verbose output never on. The reply body is capped while it arrives: a Content-Length
// above `maxBodyBytes` is refused when the head ends, before any body byte is read,
// and a streamed body is refused as soon as it would pass the limit; a body of exactly
// `maxBodyBytes` is accepted. The reply head is capped too, at maxHeadBytes in all
// (interim 1xx heads included), and refused as too large beyond it. Blocking, on the caller's
// thread; sends on different threads share nothing. Memory curl allocates is wiped before it is
// freed, so the request and reply bytes curl copies internally do not outlive the exchange.
struct HTTPSExchange {
    HTTPSExchange() = delete;

    // Far above any provider's reply head, far below what would strain memory.
    static constexpr std::size_t maxHeadBytes = 65536;

    // Throws nothing of its own but std::bad_alloc; every failure is in the outcome.
    static HTTPSOutcome perform(const HTTPSRequest& request, const HTTPSConnection& connection,
                                std::size_t maxBodyBytes);
};

}  // namespace quorvane::platform
