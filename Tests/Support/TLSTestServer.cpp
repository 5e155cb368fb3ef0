/*
 * Mints throwaway certificates with OpenSSL and runs an HTTPS server that plays back prepared
 * answers. The server's constructor prepares the TLS context, listener and wake pipe before
 * starting the thread, where serve accepts a connection, picks its reply or handler, and passes
 * both to answer for the handshake, the reading and the reply. Test threads and the server thread
 * share the queue, handler, counters, recorded requests and current socket under mutex_, and
 * changed_ announces progress to the waiting methods. Stopping relies on stopping_ and on a byte
 * in the wake pipe that is never read, so later polls on it return at once.
 */
#include "Support/TLSTestServer.hpp"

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
#include <cctype>
#include <cstdio>
#include <fstream>
#include <stdexcept>

namespace quorvane::testing {

namespace tls_detail {

// The deleters are defined here because the header includes only OpenSSL's type declarations, not
// the functions that free them.
void KeyFree::operator()(EVP_PKEY* key) const noexcept {
    EVP_PKEY_free(key);
}
void CertificateFree::operator()(X509* certificate) const noexcept {
    X509_free(certificate);
}
void ContextFree::operator()(SSL_CTX* context) const noexcept {
    SSL_CTX_free(context);
}
// SSL_set_fd does not hand over the socket, so freeing the connection leaves the descriptor open
// for serve to close.
void ConnectionFree::operator()(SSL* connection) const noexcept {
    SSL_free(connection);
}

// The four-iterator form of std::equal makes texts of different lengths unequal instead of reading
// past the shorter one. The casts matter because std::tolower is undefined for negative char
// values.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

// Empties the thread's OpenSSL error queue before throwing, so a failed setup leaves no stale
// errors for later OpenSSL calls.
static void require(bool condition, const char* what) {
    if (!condition) {
        ERR_clear_error();
        throw std::runtime_error(std::string("test TLS setup failed: ") + what);
    }
}

// The context tells OpenSSL where to find key identifiers: "hash" is computed from the
// certificate's own public key, and "keyid" is copied from the issuer. The public key must
// therefore be set before this is called.
static void addExtension(X509* certificate, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
    require(extension != nullptr, "extension");
    // X509_add_ext stores a copy, so the extension is freed here whether or not the call
    // succeeded, and the result is checked afterwards.
    const int added = X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
    require(added == 1, "extension");
}

// A P-256 certificate valid from an hour ago for two days; the issuer signs it, or the
// certificate signs itself when no issuer is given.
static Certificate makeCertificate(EVP_PKEY* key, const std::string& commonName, X509* issuer,
                                   EVP_PKEY* issuerKey, bool authority,
                                   const std::vector<std::string>& hostNames) {
    Certificate certificate(X509_new());
    require(certificate != nullptr, "certificate");
    X509* cert = certificate.get();
    // Version numbers count from zero in the encoding, so 2 means X.509 v3, which extensions need.
    require(X509_set_version(cert, 2) == 1, "version");
    unsigned char serial[16];
    require(RAND_bytes(serial, sizeof serial) == 1, "serial");
    // Clearing the top bit turns a first byte of 0xff into 0x7f, so the serial encodes as a
    // positive integer without an extra leading zero byte. Random serials keep certificates from
    // the same issuer distinct.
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
    // A self-signed certificate acts as its own issuer. Its subject key identifier has to be added
    // first, because the authority key identifier that follows is copied from it.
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
        // Builds OpenSSL's comma-separated form: the hosts a.test and b.test become
        // "DNS:a.test,DNS:b.test".
        for (const auto& host : hostNames) {
            names += (names.empty() ? "DNS:" : ",DNS:") + host;
        }
        addExtension(cert, signer, NID_subject_alt_name, names);
    }
    // Signing comes last because the signature covers every field and extension set above; a later
    // change would invalidate it.
    require(X509_sign(cert, issuerKey ? issuerKey : key, EVP_sha256()) > 0, "signature");
    return certificate;
}

static Key makeKey() {
    Key key(EVP_EC_gen("P-256"));
    require(key != nullptr, "key");
    return key;
}

}  // namespace tls_detail

// TestCertificateAuthority

TestCertificateAuthority::TestCertificateAuthority(std::string name)
    : key_(tls_detail::makeKey()),
      certificate_(tls_detail::makeCertificate(key_.get(), name, nullptr, nullptr, true, {})) {
    BIO* memory = BIO_new(BIO_s_mem());
    tls_detail::require(memory != nullptr && PEM_write_bio_X509(memory, certificate_.get()) == 1,
                        "PEM");
    // The BIO keeps ownership of these bytes, so they are copied into pem_ before it is freed.
    char* data = nullptr;
    const long length = BIO_get_mem_data(memory, &data);
    pem_.assign(data, static_cast<std::size_t>(length));
    BIO_free(memory);
    file_ = directory_ / "authority.pem";
    // The temporary stream closes at the end of this statement, so the file is flushed before the
    // constructor returns and a client can open it.
    std::ofstream(file_, std::ios::binary) << pem_;
}

TestCertificateAuthority::~TestCertificateAuthority() = default;

// The first host name also becomes the subject's common name, and at(0) throws std::out_of_range
// for an empty list. Each call makes a new key, so two servers under one authority do not share
// one.
std::pair<tls_detail::Key, tls_detail::Certificate> TestCertificateAuthority::issue(
    const std::vector<std::string>& hostNames) const {
    auto key = tls_detail::makeKey();
    auto certificate = tls_detail::makeCertificate(key.get(), hostNames.at(0), certificate_.get(),
                                                   key_.get(), false, hostNames);
    return {std::move(key), std::move(certificate)};
}

// ScriptedReply

ScriptedReply ScriptedReply::http(int status, Headers headers, std::string body) {
    // A Content-Length given by the caller in any letter case is kept even if it differs from the
    // body; otherwise the body's size is added, so a body of "{}" gets 2.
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

// Going through http adds "Content-Length: 0", so the client knows the redirect is complete
// without waiting for the close.
ScriptedReply ScriptedReply::redirect(int status, std::string location) {
    return http(status, {{"Location", std::move(location)}});
}

ScriptedReply ScriptedReply::raw(std::string bytes) {
    ScriptedReply reply;
    reply.bytes = std::move(bytes);
    return reply;
}

// Uses the streamed kind without chunking, which lets the two lengths disagree: announced(200,
// 100, 10) sends 10 bytes and leaves the client 90 short when the connection ends.
ScriptedReply ScriptedReply::announced(int status, std::size_t announcedLength,
                                       std::size_t sentBytes) {
    ScriptedReply reply;
    reply.kind = Kind::streamed;
    reply.bytes = head(status, {{"Content-Length", std::to_string(announcedLength)}});
    reply.streamBytes = sentBytes;
    return reply;
}

ScriptedReply ScriptedReply::streamed(int status, std::size_t bodyBytes, bool chunked) {
    ScriptedReply reply;
    reply.kind = Kind::streamed;
    reply.chunked = chunked;
    reply.bytes = head(status, chunked ? Headers{{"Transfer-Encoding", "chunked"}} : Headers{});
    reply.streamBytes = bodyBytes;
    return reply;
}

// Works on a copy, so the original reply can still be queued as one that closes.
ScriptedReply ScriptedReply::thenHoldOpen() const {
    ScriptedReply reply = *this;
    reply.holdsOpen = true;
    return reply;
}

ScriptedReply ScriptedReply::stall() {
    ScriptedReply reply;
    reply.kind = Kind::stall;
    return reply;
}

ScriptedReply ScriptedReply::drop() {
    ScriptedReply reply;
    reply.kind = Kind::drop;
    return reply;
}

// The reason phrase is the same for every status. Names and values are written unescaped, so a
// line break inside one would start another header line.
std::string ScriptedReply::head(int status, const Headers& headers) {
    std::string text = "HTTP/1.1 " + std::to_string(status) + " Scripted\r\n";
    for (const auto& [name, value] : headers) {
        text += name + ": " + value + "\r\n";
    }
    return text + "\r\n";
}

// TLSTestServer

TLSTestServer::TLSTestServer(const TestCertificateAuthority& authority,
                             std::vector<std::string> hostNames, std::uint16_t port)
    : hostNames_(std::move(hostNames)) {
    ::signal(SIGPIPE, SIG_IGN);
    // The context takes its own references to the key and certificate below, so these local owners
    // may release theirs when the constructor ends.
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
    address.sin_port = htons(port);
    if (port != 0) {
        // A fixed port may still hold the connections of the server before this one.
        const int reuse = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    }
    // With port 0 the system picks a port at bind, and getsockname writes it back into address,
    // where port_ is read from.
    socklen_t length = sizeof address;
    tls_detail::require(
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::listen(listener_, 16) == 0 &&
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) == 0,
        "listen");
    port_ = ntohs(address.sin_port);
    tls_detail::require(::pipe2(wake_, O_CLOEXEC) == 0, "pipe");
    // The thread starts last because serve immediately uses the listener, the wake pipe and the
    // context.
    thread_ = std::thread([this] { serve(); });
}

TLSTestServer::~TLSTestServer() {
    // The flag is set before the byte is written, so a loop woken by the pipe finds stopping_ true
    // and ends.
    stopping_ = true;
    const char byte = 1;
    [[maybe_unused]] auto written = ::write(wake_[1], &byte, 1);
    {
        std::lock_guard lock(mutex_);
        // Shutting the socket down makes a blocked TLS read or write on the server thread return.
        // The lock keeps client_ from being retired by serve in the meantime.
        if (client_ >= 0) {
            ::shutdown(client_, SHUT_RDWR);
        }
    }
    // The descriptors are closed only after the join, since the thread may still be polling them.
    thread_.join();
    ::close(listener_);
    ::close(wake_[0]);
    ::close(wake_[1]);
}

void TLSTestServer::enqueue(ScriptedReply reply) {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(reply));
}

void TLSTestServer::setDefaultReply(ScriptedReply reply) {
    std::lock_guard lock(mutex_);
    defaultReply_ = std::move(reply);
}

void TLSTestServer::setHandler(Handler handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
}

std::size_t TLSTestServer::connectionCount() const {
    std::lock_guard lock(mutex_);
    return accepted_;
}

std::vector<std::string> TLSTestServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

// The count is a total since construction, not since this call: after two recorded requests,
// waiting for 2 returns at once and waiting for 3 waits for the next one.
bool TLSTestServer::waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

// A connection counts as finished once answer has returned, so a held or stalled one is not
// counted while it waits.
bool TLSTestServer::waitForFinishedConnections(std::size_t count,
                                               std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return finished_ >= count; });
}

void TLSTestServer::serve() {
    while (!stopping_) {
        pollfd watched[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        // An interrupted poll and a wake both go back to the loop condition, which decides whether
        // to stop.
        if (::poll(watched, 2, -1) < 0 || (watched[1].revents & POLLIN) != 0) {
            continue;
        }
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            continue;
        }
        // The reply is chosen before the handshake, so a connection whose handshake fails still
        // uses up a queued reply. A handler or default set later affects only later connections.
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
        // Limits each socket read and write to ten seconds, so a client that goes silent cannot
        // occupy the only server thread for good.
        timeval limit{10, 0};
        ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        ::setsockopt(client, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
        // Runs without the lock and with a copied handler, so a handler may itself call enqueue,
        // requests or setHandler without deadlock.
        answer(client, reply, handler);
        {
            std::lock_guard lock(mutex_);
            // Cleared under the lock before the descriptor is closed, so the destructor cannot
            // shut down an unrelated descriptor that has reused the number.
            client_ = -1;
            ++finished_;
        }
        changed_.notify_all();
        ::close(client);
    }
}

void TLSTestServer::answer(int client, ScriptedReply reply, const Handler& handler) {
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
            // An exception must not leave the thread function, which would terminate the process,
            // so it becomes a drop. The current request is recorded only afterwards, so a handler
            // that calls requests() does not see it yet.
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

// Returns whatever arrived if the client leaves or the read times out, so a partial request is
// still recorded; only an empty result means there was none.
std::string TLSTestServer::readRequest(SSL* connection) {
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
                // For "POST / HTTP/1.1" followed by "Content-Length: 5", the empty line is found
                // at 34, so 34 + 4 + 5 = 43 bytes are expected. The substring keeps the last
                // header's line break, which announcedLength needs.
                expected = end + 4 + announcedLength(received.substr(0, end + 2));
            }
        }
    }
    return received;
}

// Expects every line of the head, the last included, to end in a line break. The first
// Content-Length wins, and a head without one counts as having no body.
std::size_t TLSTestServer::announcedLength(const std::string& head) {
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

bool TLSTestServer::writeAll(SSL* connection, std::string_view bytes) {
    while (!bytes.empty()) {
        const int count = SSL_write(connection, bytes.data(), static_cast<int>(bytes.size()));
        if (count <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(count));
    }
    return true;
}

void TLSTestServer::stream(SSL* connection, const ScriptedReply& reply) {
    if (!writeAll(connection, reply.bytes)) {
        return;
    }
    const std::string piece(16384, 'a');
    std::size_t left = reply.streamBytes;
    // Checking stopping_ between pieces lets the destructor end a long stream early.
    while (left > 0 && !stopping_) {
        const std::size_t size = std::min(left, piece.size());
        std::string_view data(piece.data(), size);
        if (reply.chunked) {
            char prefix[32];
            // Chunk sizes are hexadecimal: a body of 40000 bytes goes out as chunks of 16384,
            // 16384 and 7232, prefixed 4000, 4000 and 1c40.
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
        // The zero-length chunk marks the end of the body, so the client need not wait for the
        // close.
        writeAll(connection, "0\r\n\r\n");
    }
}

void TLSTestServer::finish(SSL* connection, int client, const ScriptedReply& reply) {
    if (reply.holdsOpen) {
        stall(client);
    } else {
        // Sends the TLS close alert without waiting for the client's own. A held connection skips
        // this and ends without the alert.
        SSL_shutdown(connection);
    }
}

// Besides the client and the wake pipe, a limit of 60 seconds ends the wait.
void TLSTestServer::stall(int client) {
    pollfd watched[2] = {{client, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    ::poll(watched, 2, 60000);
}

}  // namespace quorvane::testing
