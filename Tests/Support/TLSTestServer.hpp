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

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "Support/TemporaryDirectory.hpp"

namespace quorvane::testing {

namespace tls_detail {

struct KeyFree {
    void operator()(EVP_PKEY* key) const noexcept { EVP_PKEY_free(key); }
};
struct CertificateFree {
    void operator()(X509* certificate) const noexcept { X509_free(certificate); }
};
struct ContextFree {
    void operator()(SSL_CTX* context) const noexcept { SSL_CTX_free(context); }
};
struct ConnectionFree {
    void operator()(SSL* connection) const noexcept { SSL_free(connection); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Certificate = std::unique_ptr<X509, CertificateFree>;

inline void require(bool condition, const char* what) {
    if (!condition) {
        ERR_clear_error();
        throw std::runtime_error(std::string("test TLS setup failed: ") + what);
    }
}

inline void addExtension(X509* certificate, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
    require(extension != nullptr, "extension");
    const int added = X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
    require(added == 1, "extension");
}

// A P-256 certificate valid from an hour ago for two days; the issuer signs it, or the
// certificate signs itself when no issuer is given.
inline Certificate makeCertificate(EVP_PKEY* key, const std::string& commonName, X509* issuer,
                                   EVP_PKEY* issuerKey, bool authority,
                                   const std::vector<std::string>& hostNames) {
    Certificate certificate(X509_new());
    require(certificate != nullptr, "certificate");
    X509* cert = certificate.get();
    require(X509_set_version(cert, 2) == 1, "version");
    unsigned char serial[16];
    require(RAND_bytes(serial, sizeof serial) == 1, "serial");
    serial[0] &= 0x7f;
    BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
    require(number != nullptr && BN_to_ASN1_INTEGER(number, X509_get_serialNumber(cert)) != nullptr,
            "serial");
    BN_free(number);
    require(X509_gmtime_adj(X509_getm_notBefore(cert), -3600) != nullptr, "validity");
    require(X509_gmtime_adj(X509_getm_notAfter(cert), 2 * 86400) != nullptr, "validity");
    X509_NAME* subject = X509_get_subject_name(cert);
    require(X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC,
                                       reinterpret_cast<const unsigned char*>(commonName.c_str()),
                                       -1, -1, 0) == 1,
            "subject");
    require(X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : subject) == 1,
            "issuer");
    require(X509_set_pubkey(cert, key) == 1, "public key");
    X509* signer = issuer ? issuer : cert;
    addExtension(cert, signer, NID_subject_key_identifier, "hash");
    addExtension(cert, signer, NID_authority_key_identifier, "keyid:always");
    if (authority) {
        addExtension(cert, signer, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(cert, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        addExtension(cert, signer, NID_basic_constraints, "critical,CA:FALSE");
        addExtension(cert, signer, NID_key_usage, "critical,digitalSignature");
        addExtension(cert, signer, NID_ext_key_usage, "serverAuth");
        std::string names;
        for (const auto& host : hostNames) {
            names += (names.empty() ? "DNS:" : ",DNS:") + host;
        }
        addExtension(cert, signer, NID_subject_alt_name, names);
    }
    require(X509_sign(cert, issuerKey ? issuerKey : key, EVP_sha256()) > 0, "signature");
    return certificate;
}

inline Key makeKey() {
    Key key(EVP_EC_gen("P-256"));
    require(key != nullptr, "key");
    return key;
}

inline bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

}  // namespace tls_detail

// A certificate authority made when constructed: a P-256 key and a self-signed CA
// certificate, kept in memory, with the certificate also written as PEM to a file of its
// own temporary directory (removed with the authority) for clients that read a CA file.
class TestCertificateAuthority {
  public:
    explicit TestCertificateAuthority(std::string name = "Quorvane Test Authority")
        : key_(tls_detail::makeKey()),
          certificate_(tls_detail::makeCertificate(key_.get(), name, nullptr, nullptr, true, {})) {
        BIO* memory = BIO_new(BIO_s_mem());
        tls_detail::require(
            memory != nullptr && PEM_write_bio_X509(memory, certificate_.get()) == 1, "PEM");
        char* data = nullptr;
        const long length = BIO_get_mem_data(memory, &data);
        pem_.assign(data, static_cast<std::size_t>(length));
        BIO_free(memory);
        file_ = directory_ / "authority.pem";
        std::ofstream(file_, std::ios::binary) << pem_;
    }
    TestCertificateAuthority(const TestCertificateAuthority&) = delete;
    TestCertificateAuthority& operator=(const TestCertificateAuthority&) = delete;

    // The CA certificate as PEM, and the file that holds it.
    const std::string& certificatePEM() const { return pem_; }
    const std::filesystem::path& certificateFile() const { return file_; }

    // A new leaf key and certificate for `hostNames` (subject alternative names),
    // signed by this authority, for a TLS server.
    std::pair<tls_detail::Key, tls_detail::Certificate> issue(
        const std::vector<std::string>& hostNames) const {
        auto key = tls_detail::makeKey();
        auto certificate = tls_detail::makeCertificate(
            key.get(), hostNames.at(0), certificate_.get(), key_.get(), false, hostNames);
        return {std::move(key), std::move(certificate)};
    }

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
    static ScriptedReply http(int status, Headers headers = {}, std::string body = {}) {
        bool announced = false;
        for (const auto& header : headers) {
            announced = announced || tls_detail::equalsIgnoringCase(header.first, "Content-Length");
        }
        if (!announced) {
            headers.emplace_back("Content-Length", std::to_string(body.size()));
        }
        ScriptedReply reply;
        reply.bytes = head(status, headers) + body;
        return reply;
    }
    // A redirect head with a Location and an empty body.
    static ScriptedReply redirect(int status, std::string location) {
        return http(status, {{"Location", std::move(location)}});
    }
    // Exactly these bytes, then the connection closes: a reply that is not HTTP, a
    // truncated one, a hand-made head.
    static ScriptedReply raw(std::string bytes) {
        ScriptedReply reply;
        reply.bytes = std::move(bytes);
        return reply;
    }
    // A head announcing `announcedLength` body bytes, then `sentBytes` of them ('a'),
    // then the connection closes.
    static ScriptedReply announced(int status, std::size_t announcedLength, std::size_t sentBytes) {
        ScriptedReply reply;
        reply.kind = Kind::streamed;
        reply.bytes = head(status, {{"Content-Length", std::to_string(announcedLength)}});
        reply.streamBytes = sentBytes;
        return reply;
    }
    // A head without a length and a body of `bodyBytes` ('a'), chunked or delimited by
    // the connection's close, sent in 16 KiB pieces for as long as the client reads.
    static ScriptedReply streamed(int status, std::size_t bodyBytes, bool chunked = true) {
        ScriptedReply reply;
        reply.kind = Kind::streamed;
        reply.chunked = chunked;
        reply.bytes = head(status, chunked ? Headers{{"Transfer-Encoding", "chunked"}} : Headers{});
        reply.streamBytes = bodyBytes;
        return reply;
    }
    // The same reply, after which the connection stays open, silent, until the client
    // leaves or the server stops: proves that a client stopped reading on its own.
    ScriptedReply thenHoldOpen() const {
        ScriptedReply reply = *this;
        reply.holdsOpen = true;
        return reply;
    }
    // Reads the request and sends nothing until the client leaves or the server stops.
    static ScriptedReply stall() {
        ScriptedReply reply;
        reply.kind = Kind::stall;
        return reply;
    }
    // Reads the request and closes the connection without a reply or a TLS close.
    static ScriptedReply drop() {
        ScriptedReply reply;
        reply.kind = Kind::drop;
        return reply;
    }

    static std::string head(int status, const Headers& headers) {
        std::string text = "HTTP/1.1 " + std::to_string(status) + " Scripted\r\n";
        for (const auto& [name, value] : headers) {
            text += name + ": " + value + "\r\n";
        }
        return text + "\r\n";
    }
};

class TLSTestServer {
  public:
    TLSTestServer(const TestCertificateAuthority& authority, std::vector<std::string> hostNames)
        : hostNames_(std::move(hostNames)) {
        ::signal(SIGPIPE, SIG_IGN);
        auto [key, certificate] = authority.issue(hostNames_);
        context_.reset(SSL_CTX_new(TLS_server_method()));
        tls_detail::require(context_ != nullptr, "context");
        SSL_CTX_set_min_proto_version(context_.get(), TLS1_2_VERSION);
        tls_detail::require(SSL_CTX_use_certificate(context_.get(), certificate.get()) == 1 &&
                                SSL_CTX_use_PrivateKey(context_.get(), key.get()) == 1,
                            "server certificate");

        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        tls_detail::require(listener_ >= 0, "socket");
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        socklen_t length = sizeof address;
        tls_detail::require(
            ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                ::listen(listener_, 16) == 0 &&
                ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) == 0,
            "listen");
        port_ = ntohs(address.sin_port);
        tls_detail::require(::pipe2(wake_, O_CLOEXEC) == 0, "pipe");
        thread_ = std::thread([this] { serve(); });
    }

    TLSTestServer(const TLSTestServer&) = delete;
    TLSTestServer& operator=(const TLSTestServer&) = delete;

    ~TLSTestServer() {
        stopping_ = true;
        const char byte = 1;
        [[maybe_unused]] auto written = ::write(wake_[1], &byte, 1);
        {
            std::lock_guard lock(mutex_);
            if (client_ >= 0) {
                ::shutdown(client_, SHUT_RDWR);
            }
        }
        thread_.join();
        ::close(listener_);
        ::close(wake_[0]);
        ::close(wake_[1]);
    }

    std::uint16_t port() const { return port_; }
    const std::vector<std::string>& hostNames() const { return hostNames_; }

    // Replies for the next connections, first in first out.
    void enqueue(ScriptedReply reply) {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(reply));
    }
    // The reply for connections that find the queue empty.
    void setDefaultReply(ScriptedReply reply) {
        std::lock_guard lock(mutex_);
        defaultReply_ = std::move(reply);
    }

    // Receives the bytes of one request, as requests() records them, and returns the
    // reply to act out. Called on the server's thread, one request at a time; a
    // handler that throws has the connection dropped.
    using Handler = std::function<ScriptedReply(const std::string& request)>;
    // Answers every later connection through `handler`; an empty one goes back to the
    // queue.
    void setHandler(Handler handler) {
        std::lock_guard lock(mutex_);
        handler_ = std::move(handler);
    }

    // TCP connections accepted so far, whether or not their handshake succeeded.
    std::size_t connectionCount() const {
        std::lock_guard lock(mutex_);
        return accepted_;
    }
    // The bytes of the request read on each connection that received any, in order;
    // a request is recorded before its reply is sent.
    std::vector<std::string> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    // Waits until `count` requests are recorded; false after `timeout`.
    bool waitForRequests(std::size_t count,
                         std::chrono::milliseconds timeout = std::chrono::seconds(5)) const {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
    }
    // Waits until `count` connections ended, handshake failures included.
    bool waitForFinishedConnections(
        std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return finished_ >= count; });
    }

  private:
    void serve() {
        while (!stopping_) {
            pollfd watched[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
            if (::poll(watched, 2, -1) < 0 || (watched[1].revents & POLLIN) != 0) {
                continue;
            }
            const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) {
                continue;
            }
            ScriptedReply reply;
            Handler handler;
            {
                std::lock_guard lock(mutex_);
                ++accepted_;
                client_ = client;
                handler = handler_;
                if (handler) {
                    // The handler answers; the queue is left for later connections.
                } else if (queue_.empty()) {
                    reply = defaultReply_;
                } else {
                    reply = std::move(queue_.front());
                    queue_.pop_front();
                }
            }
            timeval limit{10, 0};
            ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
            ::setsockopt(client, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
            answer(client, reply, handler);
            {
                std::lock_guard lock(mutex_);
                client_ = -1;
                ++finished_;
            }
            changed_.notify_all();
            ::close(client);
        }
    }

    void answer(int client, ScriptedReply reply, const Handler& handler) {
        std::unique_ptr<SSL, tls_detail::ConnectionFree> connection(SSL_new(context_.get()));
        if (!connection || SSL_set_fd(connection.get(), client) != 1 ||
            SSL_accept(connection.get()) != 1) {
            ERR_clear_error();
            return;
        }
        std::string request = readRequest(connection.get());
        if (request.empty()) {
            return;  // the client left without a request (a certificate it refused)
        }
        if (handler) {
            try {
                reply = handler(request);
            } catch (...) {
                reply = ScriptedReply::drop();
            }
        }
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(std::move(request));
        }
        changed_.notify_all();
        switch (reply.kind) {
            case ScriptedReply::Kind::bytes:
                writeAll(connection.get(), reply.bytes);
                finish(connection.get(), client, reply);
                break;
            case ScriptedReply::Kind::streamed:
                stream(connection.get(), reply);
                finish(connection.get(), client, reply);
                break;
            case ScriptedReply::Kind::stall:
                stall(client);
                break;
            case ScriptedReply::Kind::drop:
                break;  // closing the socket without a TLS close is the drop
        }
        ERR_clear_error();
    }

    // The head up to its empty line, then as many body bytes as its Content-Length
    // announces.
    static std::string readRequest(SSL* connection) {
        std::string received;
        std::size_t expected = std::string::npos;
        char buffer[16384];
        while (expected == std::string::npos || received.size() < expected) {
            const int count = SSL_read(connection, buffer, sizeof buffer);
            if (count <= 0) {
                break;
            }
            received.append(buffer, static_cast<std::size_t>(count));
            if (expected == std::string::npos) {
                const auto end = received.find("\r\n\r\n");
                if (end != std::string::npos) {
                    expected = end + 4 + announcedLength(received.substr(0, end + 2));
                }
            }
        }
        return received;
    }

    static std::size_t announcedLength(const std::string& head) {
        std::size_t start = 0;
        while (start < head.size()) {
            const auto end = head.find("\r\n", start);
            const std::string line = head.substr(start, end - start);
            const auto colon = line.find(':');
            if (colon != std::string::npos &&
                tls_detail::equalsIgnoringCase(line.substr(0, colon), "Content-Length")) {
                return std::stoul(line.substr(colon + 1));
            }
            start = end + 2;
        }
        return 0;
    }

    static bool writeAll(SSL* connection, std::string_view bytes) {
        while (!bytes.empty()) {
            const int count = SSL_write(connection, bytes.data(), static_cast<int>(bytes.size()));
            if (count <= 0) {
                return false;
            }
            bytes.remove_prefix(static_cast<std::size_t>(count));
        }
        return true;
    }

    void stream(SSL* connection, const ScriptedReply& reply) {
        if (!writeAll(connection, reply.bytes)) {
            return;
        }
        const std::string piece(16384, 'a');
        std::size_t left = reply.streamBytes;
        while (left > 0 && !stopping_) {
            const std::size_t size = std::min(left, piece.size());
            std::string_view data(piece.data(), size);
            if (reply.chunked) {
                char prefix[32];
                std::snprintf(prefix, sizeof prefix, "%zx\r\n", size);
                if (!writeAll(connection, prefix) || !writeAll(connection, data) ||
                    !writeAll(connection, "\r\n")) {
                    return;
                }
            } else if (!writeAll(connection, data)) {
                return;
            }
            left -= size;
        }
        if (reply.chunked) {
            writeAll(connection, "0\r\n\r\n");
        }
    }

    void finish(SSL* connection, int client, const ScriptedReply& reply) {
        if (reply.holdsOpen) {
            stall(client);
        } else {
            SSL_shutdown(connection);
        }
    }

    // Until the client closes its end (or sends anything more), or the server stops.
    void stall(int client) {
        pollfd watched[2] = {{client, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        ::poll(watched, 2, 60000);
    }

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
