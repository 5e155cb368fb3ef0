#include "QuorvanePlatform/HTTPClient.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <malloc.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include "QuorvanePlatform/CurlLibrary.hpp"

namespace quorvane::platform {

namespace {

bool equalsIgnoringCase(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t index = 0; index < a.size(); ++index) {
        char x = a[index];
        char y = b[index];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y) {
            return false;
        }
    }
    return true;
}

// --- Memory curl allocates ----------------------------------------------------------
// curl copies what it sends (the request head with the credential header, the body
// when it must resend) and what it receives into its own heap buffers. Wiping every
// block before it goes back to the allocator means none of those copies survives the
// exchange in freed memory.

void wipingFree(void* block) {
    if (block != nullptr) {
        wipe(block, ::malloc_usable_size(block));
        std::free(block);
    }
}

void* plainMalloc(std::size_t size) {
    return std::malloc(size);
}

void* wipingRealloc(void* block, std::size_t size) {
    if (block == nullptr) {
        return std::malloc(size);
    }
    if (size == 0) {
        wipingFree(block);
        return nullptr;
    }
    void* moved = std::malloc(size);
    if (moved == nullptr) {
        return nullptr;
    }
    std::memcpy(moved, block, std::min(::malloc_usable_size(block), size));
    wipingFree(block);
    return moved;
}

char* plainStrdup(const char* text) {
    const std::size_t size = std::strlen(text) + 1;
    auto* copy = static_cast<char*>(std::malloc(size));
    if (copy != nullptr) {
        std::memcpy(copy, text, size);
    }
    return copy;
}

void* plainCalloc(std::size_t count, std::size_t size) {
    return std::calloc(count, size);
}

// The library is loaded and set up once per process, before its first handle, with the
// wiping allocator. Whoever set it up first in the process decides the allocator, so
// every user of libcurl in Quorvane goes through here.
CURLcode initializeLibrary() {
    static std::once_flag once;
    static CURLcode result = CURLE_FAILED_INIT;
    std::call_once(once, [] {
        if (const CurlLibrary* library = CurlLibrary::shared()) {
            result = library->globalInitMem(CURL_GLOBAL_DEFAULT, plainMalloc, wipingFree,
                                            wipingRealloc, plainStrdup, plainCalloc);
        }
    });
    return result;
}

// libcurl's functions, once initializeLibrary() succeeded.
const CurlLibrary& curl() {
    return *CurlLibrary::shared();
}

// --- Trust anchors ---------------------------------------------------------------------
// Reading a certificate authority file is most of the cost of a send with a fresh handle:
// OpenSSL takes about 20 ms to parse the system's 140-odd certificates. The parsed store
// holds only public trust anchors and says nothing about any connection, so one store per
// file is kept and handed to each send's fresh TLS context. It is read again when the
// file changes (another device, inode, size or modification time), so an updated system
// trust store takes effect with the next send.

struct StoreFree {
    void operator()(X509_STORE* store) const noexcept { X509_STORE_free(store); }
};
using TrustStore = std::unique_ptr<X509_STORE, StoreFree>;

struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};

    friend bool operator==(const FileIdentity& a, const FileIdentity& b) {
        return a.device == b.device && a.inode == b.inode && a.size == b.size &&
               a.modified.tv_sec == b.modified.tv_sec && a.modified.tv_nsec == b.modified.tv_nsec;
    }
};

std::optional<FileIdentity> identityOf(const std::string& file) {
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0) {
        return std::nullopt;
    }
    return FileIdentity{status.st_dev, status.st_ino, status.st_size, status.st_mtim};
}

// A new reference to the store of `file` (and the hashed `directory`, when given), or
// null when the file cannot be read as certificates.
TrustStore trustStore(const std::string& file, const std::string& directory) {
    struct Entry {
        std::string file;
        std::string directory;
        FileIdentity identity;
        TrustStore store;
    };
    // A few files at most: the system's in production, one per test authority in tests.
    static constexpr std::size_t capacity = 4;
    static std::mutex mutex;
    static std::deque<Entry> entries;

    const auto identity = identityOf(file);
    if (!identity) {
        return nullptr;
    }
    auto reference = [](X509_STORE* store) {
        X509_STORE_up_ref(store);
        return TrustStore(store);
    };
    {
        std::lock_guard lock(mutex);
        for (const auto& entry : entries) {
            if (entry.file == file && entry.directory == directory && entry.identity == *identity) {
                return reference(entry.store.get());
            }
        }
    }
    // Read without the lock: another send may read the same file meanwhile, and the
    // later of the two simply replaces the other's entry.
    TrustStore store(X509_STORE_new());
    if (!store || X509_STORE_load_file(store.get(), file.c_str()) != 1 ||
        (!directory.empty() && X509_STORE_load_path(store.get(), directory.c_str()) != 1)) {
        return nullptr;
    }
    // What curl sets on a store it loads itself: certificates of the store are anchors
    // even when they are not self-signed.
    X509_STORE_set_flags(store.get(), X509_V_FLAG_PARTIAL_CHAIN | X509_V_FLAG_TRUSTED_FIRST);
    std::lock_guard lock(mutex);
    std::erase_if(entries, [&](const Entry& entry) {
        return entry.file == file && entry.directory == directory;
    });
    if (entries.size() == capacity) {
        entries.pop_front();
    }
    entries.push_back({file, directory, *identity, reference(store.get())});
    return store;
}

// Called by curl with each fresh TLS context, before its handshake.
CURLcode onTLSContext(CURL*, void* context, void* store) {
    auto* tls = static_cast<SSL_CTX*>(context);
    SSL_CTX_set1_cert_store(tls, static_cast<X509_STORE*>(store));
    // Received plaintext (a reply that carries a created or exchanged token) is wiped
    // from OpenSSL's record buffers once curl has read it.
    SSL_CTX_set_options(tls, SSL_OP_CLEANSE_PLAINTEXT);
    return CURLE_OK;
}
// --- The reply body -----------------------------------------------------------------

// The body as it arrives. It grows by moving into a larger buffer and wiping the old
// one, so a reply that carries a secret (a created token, an exchanged token) leaves
// no stale copy behind; whatever is never handed out is wiped too.
class ReplyBody {
  public:
    ReplyBody() = default;
    ReplyBody(const ReplyBody&) = delete;
    ReplyBody& operator=(const ReplyBody&) = delete;
    ~ReplyBody() { wipe(bytes_.data(), bytes_.size()); }

    std::size_t size() const noexcept { return bytes_.size(); }

    void reserve(std::size_t capacity) {
        if (capacity > bytes_.capacity()) {
            moveTo(capacity);
        }
    }

    void append(ByteView data, std::size_t limit) {
        const std::size_t needed = bytes_.size() + data.size();
        if (needed > bytes_.capacity()) {
            const std::size_t grown = std::max({needed, bytes_.capacity() * 2, minimumCapacity});
            moveTo(std::min(grown, std::max(limit, needed)));
        }
        bytes_.insert(bytes_.end(), data.begin(), data.end());
    }

    Bytes take() noexcept { return std::exchange(bytes_, Bytes{}); }

  private:
    static constexpr std::size_t minimumCapacity = 16384;

    void moveTo(std::size_t capacity) {
        Bytes next;
        next.reserve(capacity);
        next.assign(bytes_.begin(), bytes_.end());
        wipe(bytes_.data(), bytes_.size());
        bytes_.swap(next);
    }

    Bytes bytes_;
};

// --- One exchange's state -------------------------------------------------------------

struct Receiver {
    std::size_t maxBodyBytes = 0;
    bool returnsRedirects = false;
    bool cutsBodyAtLimit = false;
    // The body reached the limit of a request that cuts there.
    bool cut = false;
    // Every head line counts, interim heads included.
    std::size_t headBytes = 0;
    const std::vector<std::string>* keptHeaders = nullptr;

    long headStatus = 0;
    bool headComplete = false;
    bool hasLocation = false;
    bool announcedTooLarge = false;
    std::optional<std::size_t> announcedLength;
    std::vector<std::pair<std::string, std::string>> headers;
    ReplyBody body;
    std::optional<HTTPSFailure> refusal;
};

std::string_view trimmed(std::string_view text) {
    constexpr std::string_view space = " \t\r\n";
    const auto first = text.find_first_not_of(space);
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

// Digits only; a value too large to represent counts as above the limit.
void readContentLength(Receiver& receiver, std::string_view value) {
    if (value.empty()) {
        return;
    }
    std::size_t length = 0;
    for (char c : value) {
        if (c < '0' || c > '9') {
            return;  // curl refuses the reply itself
        }
        if (length > (receiver.maxBodyBytes + 1) * 10) {
            receiver.announcedTooLarge = true;
            return;
        }
        length = length * 10 + static_cast<std::size_t>(c - '0');
    }
    receiver.announcedLength = length;
    if (length > receiver.maxBodyBytes) {
        receiver.announcedTooLarge = true;
    }
}

void resetHead(Receiver& receiver) {
    receiver.headStatus = 0;
    receiver.hasLocation = false;
    receiver.announcedTooLarge = false;
    receiver.announcedLength.reset();
    receiver.headers.clear();
}

std::size_t onHeaderLine(char* buffer, std::size_t size, std::size_t count, void* context) {
    auto& receiver = *static_cast<Receiver*>(context);
    const std::size_t length = size * count;
    const std::string_view line(buffer, length);
    if (receiver.headComplete) {
        return length;  // trailers of a chunked body: not part of the head
    }
    receiver.headBytes += length;
    if (receiver.headBytes > HTTPSExchange::maxHeadBytes) {
        receiver.refusal = HTTPSFailure::responseTooLarge;
        return 0;
    }
    if (line.starts_with("HTTP/")) {
        resetHead(receiver);
        const auto space = line.find(' ');
        long status = 0;
        for (std::size_t index = space == std::string_view::npos ? line.size() : space + 1;
             index < line.size() && line[index] >= '0' && line[index] <= '9'; ++index) {
            status = status * 10 + (line[index] - '0');
        }
        receiver.headStatus = status;
        return length;
    }
    if (line == "\r\n" || line == "\n") {
        if (receiver.headStatus >= 100 && receiver.headStatus < 200) {
            return length;  // an interim reply; the real head follows
        }
        if (receiver.headStatus >= 300 && receiver.headStatus < 400 && receiver.hasLocation &&
            !receiver.returnsRedirects) {
            receiver.refusal = HTTPSFailure::redirected;
            return 0;
        }
        if (receiver.announcedTooLarge && !receiver.cutsBodyAtLimit) {
            receiver.refusal = HTTPSFailure::responseTooLarge;
            return 0;
        }
        receiver.headComplete = true;
        if (receiver.announcedLength) {
            receiver.body.reserve(std::min(*receiver.announcedLength, receiver.maxBodyBytes));
        }
        return length;
    }
    if (line.front() == ' ' || line.front() == '\t') {
        return length;  // an obsolete folded continuation: kept headers never use one
    }
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) {
        return length;
    }
    const std::string_view name = line.substr(0, colon);
    const std::string_view value = trimmed(line.substr(colon + 1));
    if (equalsIgnoringCase(name, "Location")) {
        receiver.hasLocation = true;
    } else if (equalsIgnoringCase(name, "Content-Length")) {
        readContentLength(receiver, value);
    }
    for (const auto& kept : *receiver.keptHeaders) {
        if (!equalsIgnoringCase(name, kept)) {
            continue;
        }
        auto existing = std::find_if(receiver.headers.begin(), receiver.headers.end(),
                                     [&](const auto& entry) { return entry.first == kept; });
        if (existing == receiver.headers.end()) {
            receiver.headers.emplace_back(kept, std::string(value));
        } else {
            existing->second.append(", ").append(value);
        }
        break;
    }
    return length;
}

std::size_t onBodyData(char* data, std::size_t size, std::size_t count, void* context) {
    auto& receiver = *static_cast<Receiver*>(context);
    const std::size_t length = size * count;
    if (!receiver.headComplete) {
        receiver.refusal = HTTPSFailure::notHTTP;
        return 0;
    }
    if (length > receiver.maxBodyBytes - receiver.body.size()) {
        if (receiver.cutsBodyAtLimit) {
            const std::size_t room = receiver.maxBodyBytes - receiver.body.size();
            receiver.body.append({reinterpret_cast<const std::uint8_t*>(data), room},
                                 receiver.maxBodyBytes);
            receiver.cut = true;
            return 0;
        }
        receiver.refusal = HTTPSFailure::responseTooLarge;
        return 0;
    }
    receiver.body.append({reinterpret_cast<const std::uint8_t*>(data), length},
                         receiver.maxBodyBytes);
    return length;
}

// Called by curl about once a second while idle and more often while data moves; a
// non-zero answer aborts the exchange.
int onProgress(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* token = static_cast<const CancellationToken*>(context);
    return token->isCancelled() ? 1 : 0;
}

// --- Header lines as curl reads them --------------------------------------------------

// Every header line, NUL-terminated, in one zeroing buffer, and the list nodes curl
// walks pointing into it. curl reads the lines in place and never frees them; the
// buffer is wiped when this goes, after the handle.
class HeaderLines {
  public:
    explicit HeaderLines(const HTTPSRequest& request) {
        const auto& entries = request.headers.entries();
        std::vector<std::string_view> suppressed;
        if (!request.headers.contains("Accept"))
            suppressed.push_back("Accept:");
        if (!request.headers.contains("Expect"))
            suppressed.push_back("Expect:");
        if (request.body && !request.headers.contains("Content-Type")) {
            suppressed.push_back("Content-Type:");
        }
        std::size_t total = 0;
        for (const auto& entry : entries) {
            total += entry.name.size() + 2 + entry.value.size() + 1;
        }
        for (auto line : suppressed) {
            total += line.size() + 1;
        }
        buffer_ = SecureBytes(std::max<std::size_t>(total, 1));
        nodes_.resize(entries.size() + suppressed.size());

        std::size_t offset = 0;
        std::size_t node = 0;
        auto begin = [&]() {
            nodes_[node++].data = reinterpret_cast<char*>(buffer_.data() + offset);
        };
        auto put = [&](ByteView bytes) {
            std::memcpy(buffer_.data() + offset, bytes.data(), bytes.size());
            offset += bytes.size();
        };
        for (const auto& entry : entries) {
            begin();
            put(asBytes(entry.name));
            // "Name;" is curl's way of sending a header with an empty value; "Name:"
            // would remove it.
            put(asBytes(entry.value.empty() ? ";" : ": "));
            put(entry.value.view());
            buffer_.data()[offset++] = 0;
        }
        for (auto line : suppressed) {
            begin();
            put(asBytes(line));
            buffer_.data()[offset++] = 0;
        }
        for (std::size_t index = 0; index < nodes_.size(); ++index) {
            nodes_[index].next = index + 1 < nodes_.size() ? &nodes_[index + 1] : nullptr;
        }
    }

    curl_slist* list() noexcept { return nodes_.empty() ? nullptr : nodes_.data(); }

  private:
    SecureBytes buffer_;
    std::vector<curl_slist> nodes_;
};

struct SlistFree {
    void operator()(curl_slist* list) const noexcept { curl().slistFreeAll(list); }
};
struct EasyCleanup {
    void operator()(CURL* handle) const noexcept { curl().easyCleanup(handle); }
};

HTTPSOutcome failure(HTTPSFailure kind, std::string description, bool mayHaveLeft = false) {
    HTTPSOutcome outcome;
    outcome.failure = kind;
    outcome.description = std::move(description);
    outcome.requestMayHaveLeft = mayHaveLeft;
    return outcome;
}

HTTPSFailure failureOf(CURLcode code, bool connected) {
    switch (code) {
        case CURLE_COULDNT_RESOLVE_HOST:
            return HTTPSFailure::cannotFindHost;
        case CURLE_COULDNT_CONNECT:
            return HTTPSFailure::cannotConnect;
        case CURLE_OPERATION_TIMEDOUT:
            return HTTPSFailure::timedOut;
        case CURLE_GOT_NOTHING:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_PARTIAL_FILE:
            return connected ? HTTPSFailure::connectionLost : HTTPSFailure::secureConnectionFailed;
        case CURLE_WEIRD_SERVER_REPLY:
            return HTTPSFailure::notHTTP;
        case CURLE_UNSUPPORTED_PROTOCOL:
            // Once connected, this is curl's answer to a reply without an HTTP status
            // line ("HTTP/0.9"); before, the URL named another protocol.
            return connected ? HTTPSFailure::notHTTP : HTTPSFailure::failed;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_ENGINE_INITFAILED:
            return connected ? HTTPSFailure::connectionLost : HTTPSFailure::secureConnectionFailed;
        default:
            return HTTPSFailure::failed;
    }
}

}  // namespace

// --- Request headers ------------------------------------------------------------------

bool HTTPSRequestHeaders::isToken(std::string_view name) noexcept {
    if (name.empty()) {
        return false;
    }
    constexpr std::string_view punctuation = "!#$%&'*+-.^_`|~";
    for (char c : name) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                             (c >= '0' && c <= '9') ||
                             punctuation.find(c) != std::string_view::npos;
        if (!allowed) {
            return false;
        }
    }
    return true;
}

bool HTTPSRequestHeaders::isValue(std::string_view value) noexcept {
    return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

bool HTTPSRequestHeaders::set(std::string_view name, std::string_view value) {
    if (!isToken(name) || !isValue(value)) {
        return false;
    }
    SecureBytes stored(asBytes(value));
    for (auto& entry : entries_) {
        if (equalsIgnoringCase(entry.name, name)) {
            // The later line wins whole, its spelling included; the replaced value is
            // wiped as it goes.
            entry.name = std::string(name);
            entry.value = std::move(stored);
            return true;
        }
    }
    entries_.push_back({std::string(name), std::move(stored)});
    return true;
}

bool HTTPSRequestHeaders::contains(std::string_view name) const {
    return std::any_of(entries_.begin(), entries_.end(),
                       [&](const Entry& entry) { return equalsIgnoringCase(entry.name, name); });
}

std::optional<std::string> HTTPSReply::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (equalsIgnoringCase(key, name)) {
            return value;
        }
    }
    return std::nullopt;
}

// --- The exchange -----------------------------------------------------------------------

namespace {

// The options of one handle, set in order until one is refused; the first refusal is kept.
class EasyOptions {
  public:
    explicit EasyOptions(CURL* easy) : easy_(easy) {}

    template <typename Value>
    void set(CURLoption name, Value value) {
        if (setup_ == CURLE_OK) {
            setup_ = curl().easySetopt(easy_, name, value);
        }
    }
    CURLcode setup() const noexcept { return setup_; }

  private:
    CURL* easy_;
    CURLcode setup_ = CURLE_OK;
};

// The configuration's connection overrides as curl's "host:443:address:port" lines.
std::unique_ptr<curl_slist, SlistFree> connectToLines(const HTTPSConnection& configuration) {
    std::unique_ptr<curl_slist, SlistFree> connectTo;
    for (const auto& entry : configuration.connectionOverrides) {
        const std::string line =
            entry.host + ":443:" +
            (entry.address.find(':') != std::string::npos ? "[" + entry.address + "]"
                                                          : entry.address) +
            ":" + std::to_string(entry.port);
        curl_slist* extended = curl().slistAppend(connectTo.get(), line.c_str());
        if (extended == nullptr) {
            throw std::bad_alloc();
        }
        connectTo.release();
        connectTo.reset(extended);
    }
    return connectTo;
}

// HTTPS to the URL alone, HTTP/1.1, nothing followed, proxied, decoded, cached or reused,
// the peer verified, the time-outs of the configuration, and the callbacks.
void setTransferOptions(EasyOptions& option, const HTTPSRequest& request,
                        const HTTPSConnection& configuration, Receiver& receiver,
                        HeaderLines& headerLines, curl_slist* connectTo, char* errorText) {
    const long requestSeconds =
        std::max<long>(1, static_cast<long>((configuration.requestTimeout.count() + 999) / 1000));
    option.set(CURLOPT_ERRORBUFFER, errorText);
    option.set(CURLOPT_VERBOSE, 0L);
    option.set(CURLOPT_NOSIGNAL, 1L);
    option.set(CURLOPT_URL, request.url.c_str());
    option.set(CURLOPT_PROTOCOLS_STR, "https");
    option.set(CURLOPT_REDIR_PROTOCOLS_STR, "https");
    option.set(CURLOPT_FOLLOWLOCATION, 0L);
    option.set(CURLOPT_MAXREDIRS, 0L);
    option.set(CURLOPT_PATH_AS_IS, 1L);
    option.set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    option.set(CURLOPT_HTTP09_ALLOWED, 0L);
    option.set(CURLOPT_HTTP_CONTENT_DECODING, 0L);
    option.set(CURLOPT_PROXY, "");
    option.set(CURLOPT_NOPROXY, "*");
    option.set(CURLOPT_NETRC, static_cast<long>(CURL_NETRC_IGNORED));
    option.set(CURLOPT_FORBID_REUSE, 1L);
    option.set(CURLOPT_FRESH_CONNECT, 1L);
    option.set(CURLOPT_SSL_SESSIONID_CACHE, 0L);
    option.set(CURLOPT_SSL_VERIFYPEER, 1L);
    option.set(CURLOPT_SSL_VERIFYHOST, 2L);
    option.set(CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    option.set(CURLOPT_TIMEOUT_MS, static_cast<long>(configuration.resourceTimeout.count()));
    option.set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(configuration.requestTimeout.count()));
    // The idle time-out: less than one byte a second in either direction over the
    // request time-out ends the exchange.
    option.set(CURLOPT_LOW_SPEED_LIMIT, 1L);
    option.set(CURLOPT_LOW_SPEED_TIME, requestSeconds);
    option.set(CURLOPT_HEADERFUNCTION, onHeaderLine);
    option.set(CURLOPT_HEADERDATA, static_cast<void*>(&receiver));
    option.set(CURLOPT_WRITEFUNCTION, onBodyData);
    option.set(CURLOPT_WRITEDATA, static_cast<void*>(&receiver));
    option.set(CURLOPT_HTTPHEADER, headerLines.list());
    if (connectTo) {
        option.set(CURLOPT_CONNECT_TO, connectTo);
    }
    if (request.cancellation) {
        option.set(CURLOPT_XFERINFOFUNCTION, onProgress);
        option.set(CURLOPT_XFERINFODATA,
                   const_cast<void*>(static_cast<const void*>(&*request.cancellation)));
        option.set(CURLOPT_NOPROGRESS, 0L);
    }
}

// The trust anchors: the configured file alone, or curl's own defaults (the system bundle
// and directory), read through `trust`, which the handle reads until it is cleaned up.
// curl itself is given no file or directory, so it reads none. The failure, when the
// anchors cannot be had.
std::optional<HTTPSOutcome> setTrustAnchors(EasyOptions& option, CURL* easy,
                                            const HTTPSConnection& configuration,
                                            TrustStore& trust) {
    std::string caFile;
    std::string caDirectory;
    if (configuration.certificateAuthorityFile) {
        caFile = configuration.certificateAuthorityFile->string();
    } else {
        char* defaultFile = nullptr;
        char* defaultDirectory = nullptr;
        curl().easyGetinfo(easy, CURLINFO_CAINFO, &defaultFile);
        curl().easyGetinfo(easy, CURLINFO_CAPATH, &defaultDirectory);
        caFile = defaultFile ? defaultFile : "";
        caDirectory = defaultDirectory ? defaultDirectory : "";
    }
    if (caFile.empty()) {
        return failure(HTTPSFailure::secureConnectionFailed, "no certificate authorities are set");
    }
    trust = trustStore(caFile, caDirectory);
    if (!trust) {
        return failure(HTTPSFailure::secureConnectionFailed,
                       "the certificate authorities could not be read");
    }
    option.set(CURLOPT_CAINFO, static_cast<const char*>(nullptr));
    option.set(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
    option.set(CURLOPT_SSL_CTX_FUNCTION, onTLSContext);
    option.set(CURLOPT_SSL_CTX_DATA, static_cast<void*>(trust.get()));
    return std::nullopt;
}

// The method, with the body when there is one: POST and GET are curl's own.
void setMethodAndBody(EasyOptions& option, const HTTPSRequest& request) {
    static const char emptyBody[1] = {0};
    if (request.body) {
        const auto& body = *request.body;
        option.set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        option.set(CURLOPT_POSTFIELDS,
                   body.empty() ? emptyBody : reinterpret_cast<const char*>(body.data()));
        if (request.method != "POST") {
            option.set(CURLOPT_CUSTOMREQUEST, request.method.c_str());
        }
    } else {
        option.set(CURLOPT_HTTPGET, 1L);
        if (request.method != "GET") {
            option.set(CURLOPT_CUSTOMREQUEST, request.method.c_str());
        }
    }
}

// What a performed exchange came to: a reply, whole or cut at the limit, or the failure.
HTTPSOutcome outcomeOf(CURLcode code, CURL* easy, Receiver& receiver, const char* errorText) {
    curl_off_t connectedAt = 0;
    curl().easyGetinfo(easy, CURLINFO_APPCONNECT_TIME_T, &connectedAt);
    const bool connected = connectedAt > 0;
    long status = 0;
    curl().easyGetinfo(easy, CURLINFO_RESPONSE_CODE, &status);

    if (receiver.refusal) {
        return failure(*receiver.refusal, "the reply was refused", connected);
    }
    if (receiver.cut && receiver.headComplete) {
        HTTPSOutcome outcome;
        outcome.requestMayHaveLeft = true;
        outcome.reply =
            HTTPSReply{receiver.headStatus, receiver.body.take(), std::move(receiver.headers)};
        return outcome;
    }
    if (code == CURLE_ABORTED_BY_CALLBACK) {
        HTTPSOutcome outcome =
            failure(HTTPSFailure::failed, "the exchange was cancelled", connected);
        outcome.cancelled = true;
        return outcome;
    }
    if (code == CURLE_OK) {
        if (!receiver.headComplete) {
            return failure(HTTPSFailure::notHTTP, "the reply had no HTTP head", connected);
        }
        HTTPSOutcome outcome;
        outcome.requestMayHaveLeft = true;
        outcome.reply = HTTPSReply{status, receiver.body.take(), std::move(receiver.headers)};
        return outcome;
    }
    std::string description =
        errorText[0] != 0 ? std::string(errorText) : curl().easyStrerror(code);
    while (!description.empty() && (description.back() == '\n' || description.back() == '\r')) {
        description.pop_back();
    }
    return failure(failureOf(code, connected), std::move(description), connected);
}

}  // namespace

HTTPSOutcome HTTPSExchange::perform(const HTTPSRequest& request,
                                    const HTTPSConnection& configuration,
                                    std::size_t maxBodyBytes) {
    if (initializeLibrary() != CURLE_OK) {
        return failure(HTTPSFailure::failed, "the HTTPS library could not be initialised");
    }
    if (!HTTPSRequestHeaders::isToken(request.method) || request.url.empty() ||
        request.url.find('\0') != std::string::npos) {
        return failure(HTTPSFailure::failed, "the request line is not valid");
    }

    if (request.cancellation && request.cancellation->isCancelled()) {
        HTTPSOutcome outcome = failure(HTTPSFailure::failed, "the exchange was cancelled");
        outcome.cancelled = true;
        return outcome;
    }

    // Declared before the handle so that they outlive it: curl reads them until the
    // handle is cleaned up, and they are wiped only after that.
    HeaderLines headerLines(request);
    Receiver receiver;
    receiver.maxBodyBytes = maxBodyBytes;
    receiver.returnsRedirects = request.returnsRedirects;
    receiver.cutsBodyAtLimit = request.cutsBodyAtLimit;
    receiver.keptHeaders = &request.keptReplyHeaders;
    const std::unique_ptr<curl_slist, SlistFree> connectTo = connectToLines(configuration);
    char errorText[CURL_ERROR_SIZE] = {};
    TrustStore trust;

    std::unique_ptr<CURL, EasyCleanup> handle(curl().easyInit());
    if (!handle) {
        return failure(HTTPSFailure::failed, "the HTTPS library could not make a handle");
    }
    CURL* easy = handle.get();
    EasyOptions option(easy);
    setTransferOptions(option, request, configuration, receiver, headerLines, connectTo.get(),
                       errorText);
    if (auto refused = setTrustAnchors(option, easy, configuration, trust)) {
        return std::move(*refused);
    }
    setMethodAndBody(option, request);
    if (option.setup() != CURLE_OK) {
        return failure(HTTPSFailure::failed, curl().easyStrerror(option.setup()));
    }
    return outcomeOf(curl().easyPerform(easy), easy, receiver, errorText);
}

bool HTTPSConnection::isDNSName(std::string_view host) noexcept {
    if (host.empty() || host.size() > 253) {
        return false;
    }
    std::size_t label = 0;
    for (std::size_t index = 0; index <= host.size(); ++index) {
        if (index == host.size() || host[index] == '.') {
            if (label == 0 || label > 63) {
                return false;
            }
            label = 0;
            continue;
        }
        const char c = host[index];
        const bool allowed =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
        if (!allowed) {
            return false;
        }
        ++label;
    }
    return true;
}

bool HTTPSConnection::isAddress(const std::string& address) noexcept {
    if (address == "localhost") {
        return true;
    }
    unsigned char scratch[16];
    return ::inet_pton(AF_INET, address.c_str(), scratch) == 1 ||
           ::inet_pton(AF_INET6, address.c_str(), scratch) == 1;
}

}  // namespace quorvane::platform
