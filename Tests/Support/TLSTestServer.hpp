#pragma once

// A local HTTPS server for tests that must prove what a client put on the wire, and a
// certificate authority made for it at run time. Nothing here contacts a real service.
//
//   quorvane::testing::TestCertificateAuthority authority;        // a fresh CA, in memory
//   quorvane::testing::TLSTestServer server(authority, {"api.openai.com"});
//   server.enqueue(quorvane::testing::ScriptedReply::http(200, {{"Content-Type",
//   "application/json"}}, "{}"));
//   // point the client at 127.0.0.1:server.port() for api.openai.com:443 and make it trust
//   // authority.certificateFile(); then, after the request:
//   server.requests();           // every byte received on each connection, in order
//   server.connectionCount();    // TCP connections accepted, a failed handshake included
//
// The server listens on 127.0.0.1 on an ephemeral port and serves one connection at a
// time on its own thread. Each connection takes the next scripted reply from the queue
// (the default reply, 200 with an empty JSON object, when the queue is empty): after the
// TLS handshake it reads one request (the head up to its empty line, then a body of the
// announced Content-Length; a chunked request body is not read), records it, and then
// acts the reply out. The certificate it presents is a leaf for the given host names (at
// least one), signed by the authority. Tests that must see a certificate refused give the
// client another authority's file.
//
// A test that must answer by what it received (a fake service that routes by path and
// checks what each request carries) sets a handler instead: while one is set, every
// connection's recorded request goes to it, and the reply it returns is acted out in
// place of the queue's.
//
// The destructor stops the server at once, a stalled reply included, and joins the
// thread. Constructing a server ignores SIGPIPE in the process, so a client that leaves
// in the middle of a reply cannot end the test run.

#include <openssl/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "Support/TemporaryDirectory.hpp"

namespace quorvane::testing {

namespace tls_detail {

struct KeyFree {
    void operator()(EVP_PKEY* key) const noexcept;
};
struct CertificateFree {
    void operator()(X509* certificate) const noexcept;
};
struct ContextFree {
    void operator()(SSL_CTX* context) const noexcept;
};
struct ConnectionFree {
    void operator()(SSL* connection) const noexcept;
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Certificate = std::unique_ptr<X509, CertificateFree>;

bool equalsIgnoringCase(std::string_view a, std::string_view b);

}  // namespace tls_detail

// A certificate authority made when constructed: a P-256 key and a self-signed CA
// certificate, kept in memory, with the certificate also written as PEM to a file of its
// own temporary directory (removed with the authority) for clients that read a CA file.
class TestCertificateAuthority {
  public:
    explicit TestCertificateAuthority(std::string name = "Quorvane Test Authority");
    ~TestCertificateAuthority();
    TestCertificateAuthority(const TestCertificateAuthority&) = delete;
    TestCertificateAuthority& operator=(const TestCertificateAuthority&) = delete;

    // The CA certificate as PEM, and the file that holds it.
    const std::string& certificatePEM() const { return pem_; }
    const std::filesystem::path& certificateFile() const { return file_; }

    // A new leaf key and certificate for `hostNames` (subject alternative names),
    // signed by this authority, for a TLS server.
    std::pair<tls_detail::Key, tls_detail::Certificate> issue(
        const std::vector<std::string>& hostNames) const;

  private:
    TemporaryDirectory directory_;
    tls_detail::Key key_;
    tls_detail::Certificate certificate_;
    std::string pem_;
    std::filesystem::path file_;
};

// One way of answering a connection.
struct ScriptedReply {
    enum class Kind { bytes, streamed, stall, drop };
    using Headers = std::vector<std::pair<std::string, std::string>>;

    Kind kind = Kind::bytes;
    std::string bytes;            // written as is (bytes), or the head (streamed)
    std::size_t streamBytes = 0;  // streamed: body bytes sent after the head
    bool chunked = false;         // streamed: in chunks, else close-delimited
    bool holdsOpen = false;       // bytes, streamed: the connection stays open afterwards

    // "HTTP/1.1 <status> <reason>", the headers in order, "Content-Length" of the body
    // unless the headers name one, the empty line and the body.
    static ScriptedReply http(int status, Headers headers = {}, std::string body = {});
    // A redirect head with a Location and an empty body.
    static ScriptedReply redirect(int status, std::string location);
    // Exactly these bytes, then the connection closes: a reply that is not HTTP, a
    // truncated one, a hand-made head.
    static ScriptedReply raw(std::string bytes);
    // A head announcing `announcedLength` body bytes, then `sentBytes` of them ('a'),
    // then the connection closes.
    static ScriptedReply announced(int status, std::size_t announcedLength, std::size_t sentBytes);
    // A head without a length and a body of `bodyBytes` ('a'), chunked or delimited by
    // the connection's close, sent in 16 KiB pieces for as long as the client reads.
    static ScriptedReply streamed(int status, std::size_t bodyBytes, bool chunked = true);
    // The same reply, after which the connection stays open, silent, until the client
    // leaves or the server stops: proves that a client stopped reading on its own.
    ScriptedReply thenHoldOpen() const;
    // Reads the request and sends nothing until the client leaves or the server stops.
    static ScriptedReply stall();
    // Reads the request and closes the connection without a reply or a TLS close.
    static ScriptedReply drop();

    static std::string head(int status, const Headers& headers);
};

class TLSTestServer {
  public:
    // Listens on a port of the system's choosing, or on `port` when one is given (a
    // program that cannot be told the port has it compiled in).
    TLSTestServer(const TestCertificateAuthority& authority, std::vector<std::string> hostNames,
                  std::uint16_t port = 0);

    TLSTestServer(const TLSTestServer&) = delete;
    TLSTestServer& operator=(const TLSTestServer&) = delete;

    ~TLSTestServer();

    std::uint16_t port() const { return port_; }
    const std::vector<std::string>& hostNames() const { return hostNames_; }

    // Replies for the next connections, first in first out.
    void enqueue(ScriptedReply reply);
    // The reply for connections that find the queue empty.
    void setDefaultReply(ScriptedReply reply);

    // Receives the bytes of one request, as requests() records them, and returns the
    // reply to act out. Called on the server's thread, one request at a time; a
    // handler that throws has the connection dropped.
    using Handler = std::function<ScriptedReply(const std::string& request)>;
    // Answers every later connection through `handler`; an empty one goes back to the
    // queue.
    void setHandler(Handler handler);

    // TCP connections accepted so far, whether or not their handshake succeeded.
    std::size_t connectionCount() const;
    // The bytes of the request read on each connection that received any, in order;
    // a request is recorded before its reply is sent.
    std::vector<std::string> requests() const;
    // Waits until `count` requests are recorded; false after `timeout`.
    bool waitForRequests(std::size_t count,
                         std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
    // Waits until `count` connections ended, handshake failures included.
    bool waitForFinishedConnections(
        std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

  private:
    void serve();
    void answer(int client, ScriptedReply reply, const Handler& handler);
    // The head up to its empty line, then as many body bytes as its Content-Length
    // announces.
    static std::string readRequest(SSL* connection);
    static std::size_t announcedLength(const std::string& head);
    static bool writeAll(SSL* connection, std::string_view bytes);
    void stream(SSL* connection, const ScriptedReply& reply);
    void finish(SSL* connection, int client, const ScriptedReply& reply);
    // Until the client closes its end (or sends anything more), or the server stops.
    void stall(int client);

    std::vector<std::string> hostNames_;
    std::unique_ptr<SSL_CTX, tls_detail::ContextFree> context_;
    int listener_ = -1;
    int wake_[2] = {-1, -1};
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_ = false;
    std::thread thread_;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::deque<ScriptedReply> queue_;
    Handler handler_;
    ScriptedReply defaultReply_ =
        ScriptedReply::http(200, {{"Content-Type", "application/json"}}, "{}");
    std::size_t accepted_ = 0;
    std::size_t finished_ = 0;
    int client_ = -1;
    std::vector<std::string> requests_;
};

// Whether the head of a recorded request has a User-Agent line, in any letter case.
inline bool namesUserAgent(const std::string& request) {
    const std::string_view head = std::string_view(request).substr(0, request.find("\r\n\r\n"));
    constexpr std::string_view name = "user-agent:";
    for (std::size_t line = head.find("\r\n"); line != std::string_view::npos;
         line = head.find("\r\n", line + 2)) {
        if (tls_detail::equalsIgnoringCase(head.substr(line + 2, name.size()), name)) {
            return true;
        }
    }
    return false;
}

// A handler that answers as GitHub's API does: a request that names no User-Agent is
// refused with 403 and GitHub's words, whatever else it carries; every other request
// gets `reply`.
inline TLSTestServer::Handler refusingRequestsWithoutUserAgent(ScriptedReply reply) {
    return [reply = std::move(reply)](const std::string& request) {
        if (!namesUserAgent(request)) {
            return ScriptedReply::http(
                403, {{"Content-Type", "text/html; charset=utf-8"}},
                "Request forbidden by administrative rules. Please make sure your request has "
                "a User-Agent header (https://docs.github.com/en/rest/overview/resources-in-"
                "the-rest-api#user-agent-required). Check https://developer.github.com for "
                "other possible causes.\n");
        }
        return reply;
    };
}

}  // namespace quorvane::testing
