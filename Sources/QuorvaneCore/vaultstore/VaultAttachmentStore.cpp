/*
 * Turns a file's bytes into a sealed blob on disk and back, and clears away blobs that no record
 * refers to. Sealing sniffs the type, summarises a certificate, fetches or makes the vault's
 * content key in the keychain, and derives from that key both the blob's id and the blob's own
 * AES-GCM key. Opening derives the same values from the attachment's record, so id, media type and
 * format revision must match those used at sealing. Cleanup works from the ids the caller still
 * refers to and a saved list of removals still owed. One mutex orders sealing's check and write
 * against cleanup; key reads happen outside it.
 */
#include "QuorvaneCore/vaultstore/VaultAttachmentStore.hpp"

#include <openssl/asn1.h>
#include <openssl/objects.h>
#include <openssl/x509.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <ctime>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/foundation/Redactor.hpp"
#include "QuorvaneCore/vaultstore/VaultCipherStore.hpp"
#include "QuorvanePlatform/Crypto.hpp"
#include "QuorvanePlatform/Files.hpp"
#include "QuorvanePlatform/JSON.hpp"
#include "QuorvanePlatform/Text.hpp"

namespace quorvane {

namespace fs = std::filesystem;
namespace crypto = platform::crypto;
using platform::Bytes;
using platform::ByteView;
using platform::UUID;
using namespace vault_store_detail;

// --- Errors --------------------------------------------------------------------

namespace {

// Sorts each case into the kind the base error carries. The switch has no default, so a compiler
// that warns on unhandled enumerators can point out a case added later.
OwnerFacingError::Kind attachmentKind(VaultAttachmentError::Case errorCase) {
    using Case = VaultAttachmentError::Case;
    switch (errorCase) {
        case Case::tooLarge:
        case Case::empty:
            return OwnerFacingError::Kind::invalidInput;
        case Case::unsupportedType:
            return OwnerFacingError::Kind::unsupported;
        case Case::storage:
        case Case::notFound:
        case Case::authenticationFailed:
            // These three leave the switch and share the storage kind returned below it.
            break;
    }
    return OwnerFacingError::Kind::storage;
}

}  // namespace

// The limit has a meaning for tooLarge alone; the other factories pass 0.
VaultAttachmentError::VaultAttachmentError(Case errorCase, std::int64_t limit,
                                           std::string description)
    : OwnerFacingError(attachmentKind(errorCase), std::move(description)),
      case_(errorCase),
      limit_(limit) {}

VaultAttachmentError VaultAttachmentError::tooLarge(std::int64_t limit) {
    // Integer division: 10'485'760 bytes reads as 10 MiB, while a limit of 1'572'864 would read as
    // 1, so the text is exact only for whole MiB.
    return {Case::tooLarge, limit,
            "An attachment may be at most " + std::to_string(limit / 1'048'576) + " MiB."};
}
VaultAttachmentError VaultAttachmentError::storage(std::string message) {
    return {Case::storage, 0, std::move(message)};
}
VaultAttachmentError VaultAttachmentError::empty() {
    return {Case::empty, 0, "That file is empty, so there is nothing to attach."};
}
VaultAttachmentError VaultAttachmentError::unsupportedType() {
    return {Case::unsupportedType, 0,
            "Quorvane attaches PNG, JPEG, HEIC, PDF, PEM and DER files. That file is none of "
            "them."};
}
VaultAttachmentError VaultAttachmentError::notFound() {
    return {Case::notFound, 0, "That attachment is no longer stored on this computer."};
}
VaultAttachmentError VaultAttachmentError::authenticationFailed() {
    return {Case::authenticationFailed, 0, "The sealed attachment could not be opened."};
}

// --- Sniffer -------------------------------------------------------------------

namespace {

// The size test comes first, so a buffer shorter than the prefix answers false and memcmp does not
// read past its end.
bool startsWith(ByteView bytes, std::string_view prefix) {
    return bytes.size() >= prefix.size() &&
           std::memcmp(bytes.data(), prefix.data(), prefix.size()) == 0;
}

}  // namespace

// Judges by leading bytes alone, 64 at the most, and parses nothing. The answer is a first guess
// at the role: seal still tries to read a certificate before keeping that role.
std::optional<VaultAttachmentKind> VaultAttachmentSniffer::mediaType(ByteView bytes) {
    if (bytes.empty()) {
        return std::nullopt;
    }
    // first() requires a count within the view, hence the minimum for files shorter than 16 bytes.
    const ByteView header = bytes.first(std::min<std::size_t>(bytes.size(), 16));
    if (startsWith(header, "\x89PNG\r\n\x1A\n")) {
        return VaultAttachmentKind{"image/png", VaultAttachmentRole::image};
    }
    if (startsWith(header, "\xFF\xD8\xFF")) {
        return VaultAttachmentKind{"image/jpeg", VaultAttachmentRole::image};
    }
    // An ISO media file opens with a four-byte box size, then "ftyp" at offset 4 and the major
    // brand at offsets 8 to 11. Twelve bytes are therefore needed before the brand can be read.
    if (header.size() >= 12 && startsWith(header.subspan(4), "ftyp")) {
        // Any byte outside ASCII would decode to something other than a brand letter.
        const std::string brand(reinterpret_cast<const char*>(header.data()) + 8, 4);
        // The major brand alone is compared. A file with another one, such as "isom", goes on to
        // the tests below even if it lists a HEIC brand among its compatible ones.
        for (std::string_view heic : {"heic", "heix", "heim", "heis", "hevc", "mif1", "msf1"}) {
            if (brand == heic) {
                return VaultAttachmentKind{"image/heic", VaultAttachmentRole::image};
            }
        }
    }
    if (startsWith(header, "%PDF-")) {
        return VaultAttachmentKind{"application/pdf", VaultAttachmentRole::document};
    }
    // The begin boundary is ASCII, so comparing the first bytes is comparing the decoded
    // text: a byte-order mark or a blank line in front is no boundary.
    const ByteView pemHead = bytes.first(std::min<std::size_t>(bytes.size(), 64));
    if (startsWith(pemHead, "-----BEGIN ")) {
        // The prefixes stop before the closing dashes, so "-----BEGIN CERTIFICATE REQUEST-----"
        // gets the certificate role here too. certificateDER wants the exact certificate boundary,
        // so seal turns such a file's role into keyMaterial when it holds no certificate block.
        const bool certificate = startsWith(pemHead, "-----BEGIN CERTIFICATE") ||
                                 startsWith(pemHead, "-----BEGIN TRUSTED CERTIFICATE");
        return VaultAttachmentKind{
            "application/x-pem-file",
            certificate ? VaultAttachmentRole::certificate : VaultAttachmentRole::keyMaterial};
    }
    // 0x30 is the DER tag of a SEQUENCE, and 0x81 to 0x83 announce a length held in the next one
    // to three bytes. A structure with under 128 content bytes uses the short form and is not
    // matched. Other DER structures, private keys among them, can start the same way; seal settles
    // the role by parsing.
    if (header.size() >= 2 && header[0] == 0x30 &&
        (header[1] == 0x81 || header[1] == 0x82 || header[1] == 0x83)) {
        return VaultAttachmentKind{"application/pkix-cert", VaultAttachmentRole::certificate};
    }
    return std::nullopt;
}

// Throws in a fixed order: empty, then too large, then unknown type. A file of exactly
// maximumBytes is accepted.
VaultAttachmentKind VaultAttachmentSniffer::inspect(ByteView bytes) {
    if (bytes.empty()) {
        throw VaultAttachmentError::empty();
    }
    if (bytes.size() > static_cast<std::size_t>(maximumBytes)) {
        throw VaultAttachmentError::tooLarge(maximumBytes);
    }
    auto kind = mediaType(bytes);
    if (!kind) {
        throw VaultAttachmentError::unsupportedType();
    }
    return *kind;
}

// Makes a name that holds no path separator, control character or line break. For example "
// a/b\n.pdf " becomes "a-b.pdf": the slash is replaced, the line break dropped, and the outer
// blanks trimmed.
std::string VaultAttachmentSniffer::sanitizedFileName(std::string_view name) {
    std::vector<Scalar> scalars;
    for (const Scalar& scalar : scalarsOf(name)) {
        // Zero is tested here, ahead of the control test, so it leaves a visible dash instead of
        // vanishing.
        if (scalar.value == '/' || scalar.value == '\\' || scalar.value == ':' ||
            scalar.value == 0) {
            scalars.push_back({U'-', "-"});
        } else if (!platform::text::isControl(scalar.value) &&
                   !platform::text::isLineBreak(scalar.value)) {
            scalars.push_back(scalar);
        }
    }
    // Trimming comes after the filtering, since a blank that stood behind a dropped control
    // character is at the edge only then.
    auto isBlank = [](const Scalar& scalar) { return platform::text::isWhiteSpace(scalar.value); };
    std::size_t first = 0;
    std::size_t last = scalars.size();
    while (first < last && isBlank(scalars[first])) {
        ++first;
    }
    while (last > first && isBlank(scalars[last - 1])) {
        --last;
    }
    std::string cleaned;
    for (std::size_t index = first; index < last; ++index) {
        cleaned += scalars[index].text;
    }
    // Reached by names made of blanks and dropped characters. A name of "/" alone does not get
    // here, because it has already become "-".
    if (cleaned.empty()) {
        return "Attachment";
    }
    // The cut can land just after a blank inside the name; a stored name never ends in one.
    return platform::text::trimmedWhiteSpace(
        platform::text::graphemePrefix(cleaned, VaultItemAttachment::maximumFileNameLength));
}

// --- Certificate reader --------------------------------------------------------

namespace {

// Lets unique_ptr release the certificate through OpenSSL, so the early returns in summary need no
// cleanup of their own.
struct X509Free {
    void operator()(X509* certificate) const { X509_free(certificate); }
};

// Gives the DER bytes of a certificate held either as DER or as PEM. The DER branch checks the
// first two bytes only; whether they are a certificate is left to d2i_X509. From PEM it takes the
// first certificate block and ignores text around it and any later blocks, so a chain is described
// by its first certificate.
std::optional<Bytes> certificateDER(ByteView bytes) {
    if (bytes.size() >= 2 && bytes[0] == 0x30 &&
        (bytes[1] == 0x81 || bytes[1] == 0x82 || bytes[1] == 0x83)) {
        return Bytes(bytes.begin(), bytes.end());
    }
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (!platform::text::isValidUTF8(text)) {
        return std::nullopt;
    }
    constexpr std::string_view begin = "-----BEGIN CERTIFICATE-----";
    constexpr std::string_view end = "-----END CERTIFICATE-----";
    const auto start = text.find(begin);
    if (start == std::string_view::npos) {
        return std::nullopt;
    }
    const auto body = start + begin.size();
    // The search starts behind the begin boundary, so an end boundary standing earlier in the text
    // cannot give a negative length.
    const auto stop = text.find(end, body);
    if (stop == std::string_view::npos) {
        return std::nullopt;
    }
    // Line ends of any kind, indentation and anything else outside the alphabet are
    // skipped; what is left must be one well-formed Base64 text.
    std::string base64;
    for (char c : text.substr(body, stop - body)) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '+' || c == '/' || c == '=') {
            base64 += c;
        }
    }
    return crypto::base64Decode(base64);
}

// Converts an attribute to UTF-8 whatever ASN.1 string type it was stored as. None means it could
// not be converted; an empty attribute may come back as an empty text, which callers tell apart
// themselves.
std::optional<std::string> entryText(const X509_NAME_ENTRY* entry) {
    const ASN1_STRING* data = X509_NAME_ENTRY_get_data(entry);
    unsigned char* utf8 = nullptr;
    const int length = ASN1_STRING_to_UTF8(&utf8, data);
    if (length < 0 || utf8 == nullptr) {
        return std::nullopt;
    }
    // ASN1_STRING_to_UTF8 allocates the buffer for the caller, so the text is copied out first and
    // the buffer freed before the UTF-8 check can return.
    std::string text(reinterpret_cast<const char*>(utf8), static_cast<std::size_t>(length));
    OPENSSL_free(utf8);
    if (!platform::text::isValidUTF8(text)) {
        return std::nullopt;
    }
    return text;
}

// Skips entries of the wanted kind that cannot be read and goes on to the next. An entry with an
// empty text still counts as found and ends the search.
std::optional<std::string> firstOfKind(const X509_NAME* name, int nid) {
    const int count = X509_NAME_entry_count(name);
    for (int index = 0; index < count; ++index) {
        const X509_NAME_ENTRY* entry = X509_NAME_get_entry(name, index);
        if (OBJ_obj2nid(X509_NAME_ENTRY_get_object(entry)) == nid) {
            if (auto text = entryText(entry)) {
                return text;
            }
        }
    }
    return std::nullopt;
}

// The human-readable summary of the subject: its common name, else the first readable
// attribute in the order a person would name a certificate by.
std::string subjectSummary(const X509_NAME* name) {
    if (name != nullptr) {
        for (int nid : {NID_commonName, NID_pkcs9_emailAddress, NID_organizationalUnitName,
                        NID_organizationName}) {
            if (auto text = firstOfKind(name, nid); text && !text->empty()) {
                return *text;
            }
        }
        // None of the preferred kinds had a usable text, so the first non-empty attribute of any
        // kind serves, in the order the certificate lists them.
        const int count = X509_NAME_entry_count(name);
        for (int index = 0; index < count; ++index) {
            if (auto text = entryText(X509_NAME_get_entry(name, index)); text && !text->empty()) {
                return *text;
            }
        }
    }
    return "Unknown subject";
}

// Prefers the common name; without one, it joins the readable attributes in certificate order. An
// issuer holding just the organization "Example" and the country "US" reads "Example, US".
std::string issuerText(const X509_NAME* name) {
    if (name == nullptr || X509_NAME_entry_count(name) == 0) {
        return "Unknown issuer";
    }
    if (auto commonName = firstOfKind(name, NID_commonName)) {
        return *commonName;
    }
    std::string joined;
    bool any = false;
    const int count = X509_NAME_entry_count(name);
    for (int index = 0; index < count; ++index) {
        if (auto text = entryText(X509_NAME_get_entry(name, index))) {
            // The flag, not the emptiness of the joined text, decides on the separator, so an
            // empty first attribute still counts as one.
            joined += (any ? ", " : "") + *text;
            any = true;
        }
    }
    return any ? joined : "Unknown issuer";
}

std::optional<platform::Date> absoluteDate(const ASN1_TIME* time) {
    std::tm parts{};
    // The null test must come first: ASN1_TIME_to_tm takes a null time to mean the current time,
    // which would pass for a validity date.
    if (time == nullptr || ASN1_TIME_to_tm(time, &parts) != 1) {
        return std::nullopt;
    }
    // The parts are in UTC. timegm reads them so, where mktime would shift the date by the
    // computer's time zone.
    return std::chrono::system_clock::from_time_t(::timegm(&parts));
}

// The serial number's content octets exactly as the certificate encodes them, a
// leading zero byte included.
std::optional<std::string> serialText(const ASN1_INTEGER* serial) {
    if (serial == nullptr) {
        return std::nullopt;
    }
    unsigned char* der = nullptr;
    // Given a null pointer, i2d_ASN1_INTEGER allocates the output itself, so each way out from
    // here has to free it. OPENSSL_free accepts null, which covers the failure branch.
    const int length = i2d_ASN1_INTEGER(serial, &der);
    if (length < 2 || der == nullptr) {
        OPENSSL_free(der);
        return std::nullopt;
    }
    // Skips the tag and length bytes. In 02 02 00 9F the content starts at offset 2 and gives
    // "009F". If the high bit of the second byte is set, its low seven bits count further length
    // bytes: 02 81 80 starts its content at offset 3.
    std::size_t offset = 2;
    if (der[1] & 0x80) {
        offset += der[1] & 0x7F;
    }
    std::string hex;
    static constexpr char digits[] = "0123456789ABCDEF";
    for (std::size_t index = offset; index < static_cast<std::size_t>(length); ++index) {
        hex += digits[der[index] >> 4];
        hex += digits[der[index] & 0x0F];
    }
    OPENSSL_free(der);
    if (hex.empty()) {
        return std::nullopt;
    }
    return hex;
}

}  // namespace

// None means the bytes hold no parsable X.509 certificate. Single fields that cannot be read do
// not fail the summary: names fall back to a fixed text, and dates and the serial number stay
// unset.
std::optional<CertificateSummary> CertificateReader::summary(ByteView bytes) {
    auto der = certificateDER(bytes);
    if (!der || der->empty()) {
        return std::nullopt;
    }
    // d2i_X509 moves the pointer it is given past what it parsed, so it gets a copy and the
    // buffer's own start is left alone.
    const unsigned char* cursor = der->data();
    std::unique_ptr<X509, X509Free> certificate(
        d2i_X509(nullptr, &cursor, static_cast<long>(der->size())));
    if (!certificate) {
        return std::nullopt;
    }
    CertificateSummary summary;
    // The X509_get and X509_get0 calls here return pointers into the certificate. They are not
    // freed separately and hold only while the certificate lives, so the values are turned into
    // owned strings and dates at once.
    summary.subject = platform::text::graphemePrefix(
        subjectSummary(X509_get_subject_name(certificate.get())), 256);
    summary.issuer =
        platform::text::graphemePrefix(issuerText(X509_get_issuer_name(certificate.get())), 256);
    summary.notBefore = absoluteDate(X509_get0_notBefore(certificate.get()));
    summary.notAfter = absoluteDate(X509_get0_notAfter(certificate.get()));
    if (auto serial = serialText(X509_get0_serialNumber(certificate.get()))) {
        // Two hex digits stand for one byte, so 64 digits keep the first 32 bytes of a longer
        // serial.
        summary.serialNumber = serial->substr(0, 64);
    }
    return summary;
}

// --- Sealed attachment store ---------------------------------------------------

namespace {

// Both labels go into HMACs under the same content key and keep an id from ever being computed
// over a file key's message. The explicit lengths, 26 and 27, take in the closing zero byte, which
// a view made from the literal alone would stop at. Changing a label changes the derived ids or
// keys, and stored blobs would no longer be found or opened.
constexpr std::string_view idDomain{"quorvane.attachment.id.v1\0", 26};
constexpr std::string_view keyDomain{"quorvane.attachment.key.v1\0", 27};
constexpr std::string_view blobSuffix = ".blob";
constexpr std::size_t contentKeyBytes = 32;

platform::SecureBytes randomContentKey() {
    platform::SecureBytes key(contentKeyBytes);
    crypto::randomBytes(key.mutableView(), "Quorvane could not draw an attachment key.");
    return key;
}

// Wipes a buffer however the scope is left.
class WipeOnExit {
  public:
    explicit WipeOnExit(Bytes& bytes) : bytes_(bytes) {}
    WipeOnExit(const WipeOnExit&) = delete;
    WipeOnExit& operator=(const WipeOnExit&) = delete;
    ~WipeOnExit() { platform::wipe(bytes_); }

  private:
    // A reference, so the guard has to be declared after its buffer: locals are destroyed in
    // reverse order, and the wipe must run while the buffer still exists.
    Bytes& bytes_;
};

// HMAC-SHA256 of the key label and the id, under the content key, gives each id its own 32-byte
// key. The id itself depends on type and content, so different content is sealed under a different
// file key.
VaultSecret fileKeyOf(const std::string& id, const VaultSecret& contentKey) {
    platform::SecureBytes message(keyDomain.size() + id.size());
    std::memcpy(message.data(), keyDomain.data(), keyDomain.size());
    std::memcpy(message.data() + keyDomain.size(), id.data(), id.size());
    return contentKey.hmacSHA256(message.view());
}

// Binds a blob to its format revision, id and media type without storing them in the blob. If any
// of the three differs at opening, as when a blob is renamed to another id, AES-GCM authentication
// fails. A new revision therefore makes blobs sealed under the old one unreadable.
Bytes associatedData(const std::string& id, std::string_view mediaType) {
    return platform::toBytes(std::string(VaultAttachmentStore::formatRevision) + "\n" + id + "\n" +
                             std::string(mediaType));
}

// Reads the ids whose removal failed earlier. A missing or unparsable file counts as no debt,
// which costs no more than the waiver of the grace period for those ids.
std::set<std::string> readCleanupDebt(const fs::path& vaultDirectory) {
    std::set<std::string> debt;
    auto bytes =
        readIfPossible(vaultDirectory / std::string(VaultAttachmentStore::cleanupDebtFileName));
    if (!bytes) {
        return debt;
    }
    auto json = platform::parseJSON(platform::toString(*bytes));
    if (!json || !json->is_array()) {
        return debt;
    }
    for (const auto& element : *json) {
        if (!element.is_string()) {
            // One element that is not a string discards the whole list, while a string that is not
            // a valid id is just skipped. Ids from here are made into file names, so nothing but
            // 64 hex digits may pass.
            return {};
        }
        const auto& id = element.get_ref<const std::string&>();
        if (VaultAttachmentStore::isValidID(id)) {
            debt.insert(id);
        }
    }
    return debt;
}

void writeCleanupDebt(const std::set<std::string>& debt, const fs::path& vaultDirectory) {
    const fs::path file = vaultDirectory / std::string(VaultAttachmentStore::cleanupDebtFileName);
    try {
        // No debt is kept as no file, which readCleanupDebt reads back as an empty set.
        if (debt.empty()) {
            std::error_code ignored;
            fs::remove(file, ignored);
            return;
        }
        const std::string text = platform::jsonCompactSorted(nlohmann::json(debt));
        replacePrivateFile(file, platform::asBytes(text), temporaryName("cleanup-debt-"));
    } catch (const std::exception&) {
        // The debt is a reminder; the next pass finds the files again by listing.
    }
}

// Measures the file's age from its modification time, in seconds. A time in the future gives a
// negative age and counts as within the grace period; a file that cannot be examined counts as
// outside it, so its removal is attempted.
bool isWithinPublicationGrace(const fs::path& file, platform::Date now) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) {
        return false;
    }
    const auto modified = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(info.st_mtim.tv_sec) +
            std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
    return std::chrono::duration<double>(now - modified).count() <
           VaultAttachmentStore::publicationGrace;
}

}  // namespace

// An empty maker selects the random one. A maker passed in is held to the same key length by
// contentKey.
VaultAttachmentStore::VaultAttachmentStore(fs::path directory, std::shared_ptr<SecretVault> vault,
                                           MakeContentKey makeContentKey)
    : directory_(std::move(directory)),
      vault_(std::move(vault)),
      makeContentKey_(makeContentKey ? std::move(makeContentKey)
                                     : MakeContentKey(randomContentKey)) {}

// Each vault has its own directory below "attachments"; write relies on this depth when it sets
// the parent's mode.
fs::path VaultAttachmentStore::vaultDirectory(const UUID& vaultID) const {
    return directory_ / "attachments" / vaultID.toString();
}

std::set<std::string> VaultAttachmentStore::unlockedAccounts(const UUID& vaultID) {
    return {contentKeyAccount(vaultID)};
}

std::string VaultAttachmentStore::contentKeyAccount(const UUID& vaultID) {
    return "vault-content-key." + vaultID.toString();
}

// Accepts the form of a hex-encoded SHA-256 value in lower case. It also guards paths: an id that
// passes holds no dot or slash, so it names a file inside the vault's directory.
bool VaultAttachmentStore::isValidID(std::string_view id) noexcept {
    return id.size() == 64 && std::all_of(id.begin(), id.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

// HMAC-SHA256 over the label, a two-byte length, the media type and the content. The length marks
// where the type ends, so type and content cannot be divided in two ways: "image/png" is preceded
// by 00 09. As the content key enters, equal files get equal ids within a vault but different ids
// under another vault's key.
std::string VaultAttachmentStore::contentAddress(ByteView plaintext, std::string_view mediaType,
                                                 const VaultSecret& contentKey) {
    // Capped at what two bytes can state; the bytes written below must be as many as the length
    // says.
    const std::size_t typeLength = std::min<std::size_t>(mediaType.size(), 0xFFFF);
    platform::SecureBytes message(idDomain.size() + 2 + typeLength + plaintext.size());
    std::uint8_t* out = message.data();
    std::memcpy(out, idDomain.data(), idDomain.size());
    out += idDomain.size();
    *out++ = static_cast<std::uint8_t>(typeLength >> 8);
    *out++ = static_cast<std::uint8_t>(typeLength & 0xFF);
    std::memcpy(out, mediaType.data(), typeLength);
    out += typeLength;
    // An empty view may carry a null pointer, which memcpy does not allow even for zero bytes.
    if (!plaintext.empty()) {
        std::memcpy(out, plaintext.data(), plaintext.size());
    }
    auto digest =
        contentKey.withBytes([&](ByteView key) { return crypto::hmacSHA256(key, message.view()); });
    return crypto::hex(digest);
}

// Rejects a stored value of any length but 32 bytes before a key is derived from it.
VaultSecret VaultAttachmentStore::readContentKey(
    const std::string& account, const std::optional<OwnerAuthentication>& authentication) {
    VaultSecret key = vault_->read(account, std::string(contentKeyPrompt), authentication);
    if (key.byteCount() != contentKeyBytes) {
        throw VaultAttachmentError::authenticationFailed();
    }
    return key;
}

// Returns the vault's content key and makes one at first use. Only a destinationNotFound error
// leads on to making one; a denial or any other failure is thrown, so a key that exists but could
// not be read is not replaced.
VaultSecret VaultAttachmentStore::contentKey(
    const UUID& vaultID, const std::optional<OwnerAuthentication>& authentication) {
    const std::string account = contentKeyAccount(vaultID);
    try {
        return readContentKey(account, authentication);
    } catch (const VaultAttachmentError&) {
        // Keeps the wrong-length error from readContentKey as it is, ahead of the broader handlers
        // below.
        throw;
    } catch (const QuorvaneError& error) {
        if (error.kind() == QuorvaneError::Kind::approvalDenied) {
            throw VaultAttachmentError::authenticationFailed();
        }
        if (error.kind() != QuorvaneError::Kind::destinationNotFound) {
            throw VaultAttachmentError::storage(std::string(readKeyPrefix) +
                                                Redactor::safeError(error.errorDescription()));
        }
    } catch (const std::exception&) {
        // The message of an exception that is not a QuorvaneError is left out and a fixed text is
        // put in its place.
        throw VaultAttachmentError::storage(std::string(readKeyPrefix) +
                                            std::string(Redactor::foreignErrorText));
    }
    // No key yet. A new one is made only for a vault with nothing sealed: files sealed
    // under a key that went missing would never open under a new one, and the owner
    // must hear of it rather than find out later.
    if (!storedIDs(vaultID).empty()) {
        throw VaultAttachmentError::storage(std::string(missingKeyMessage));
    }
    platform::SecureBytes made = makeContentKey_();
    if (made.size() != contentKeyBytes) {
        throw VaultAttachmentError::storage(std::string(makeKeyMessage));
    }
    try {
        vault_->save(made.view(), account, authentication);
    } catch (const std::exception&) {
        throw VaultAttachmentError::storage(std::string(saveKeyMessage));
    }
    made.clear();
    // Returns what the keychain gives back, not the bytes just made. If the saved key cannot be
    // read or has changed length, this throws before anything is sealed under it.
    return readContentKey(account, authentication);
}

void VaultAttachmentStore::write(ByteView bytes, const fs::path& destination) {
    const fs::path directory = destination.parent_path();
    try {
        platform::files::createDirectories(directory, 0700, false);
    } catch (const std::exception&) {
        throw VaultAttachmentError::storage(std::string(writeFailedMessage));
    }
    // Creation sets a mode for new directories only. These calls bring directories that already
    // existed to 0700 too: the vault's and the "attachments" one above it. A failure here does not
    // stop the write.
    setModeIgnoringFailure(directory, 0700);
    setModeIgnoringFailure(directory.parent_path(), 0700);
    try {
        replacePrivateFile(destination, bytes, temporaryName("attachment-"));
    } catch (const platform::FileError& error) {
        // Tells the owner whether the temporary file could not be created or a later step of the
        // replacement failed.
        throw VaultAttachmentError::storage(
            std::string(failedCreatingTemporary(error) ? createFileMessage : writeFailedMessage));
    }
}

// True only if the blob is readable, authenticates under this key and associated data, and equals
// the plaintext. The decrypted copy is wiped whether or not it matches.
bool VaultAttachmentStore::opensAsStored(const fs::path& file, const VaultSecret& fileKey,
                                         ByteView aad, ByteView plaintext) const {
    auto stored = readIfPossible(file);
    if (!stored) {
        return false;
    }
    auto opened =
        fileKey.withBytes([&](ByteView key) { return crypto::aesGCMOpen(key, *stored, aad); });
    if (!opened) {
        return false;
    }
    const bool same = crypto::constantTimeEqual(*opened, plaintext);
    platform::wipe(*opened);
    return same;
}

// Seals the bytes and returns the record that open needs later. The caller must store that record:
// it alone carries the media type and file name, and a blob whose id is not passed as referenced
// is removed by removeUnreferenced once its grace period is over.
VaultItemAttachment VaultAttachmentStore::seal(
    Bytes& bytes, const std::string& fileName, const UUID& vaultID,
    const std::optional<OwnerAuthentication>& authentication, platform::Date at) {
    // Taken over before anything else: the caller keeps an empty buffer, and the one
    // copy of the plaintext is wiped on every way out.
    Bytes plaintext = std::move(bytes);
    // A moved-from vector is valid but its content is unspecified; clearing makes it certainly
    // empty.
    bytes.clear();
    WipeOnExit wipePlaintext(plaintext);

    const VaultAttachmentKind kind = VaultAttachmentSniffer::inspect(plaintext);
    VaultAttachmentRole role = kind.role;
    std::optional<CertificateSummary> certificate;
    if (role == VaultAttachmentRole::certificate) {
        certificate = CertificateReader::summary(plaintext);
        if (!certificate) {
            // The sniffer saw a certificate's opening bytes but none could be parsed, as with a
            // private key in DER. The file is still accepted, without a summary.
            role = VaultAttachmentRole::keyMaterial;
        }
    }
    const VaultSecret key = contentKey(vaultID, authentication);
    // The file name and role do not enter the id. The same bytes attached under two names share
    // one blob, while each record keeps its own name.
    const std::string id = contentAddress(plaintext, kind.mediaType, key);
    VaultItemAttachment description(
        id, vaultID, kind.mediaType, VaultAttachmentSniffer::sanitizedFileName(fileName),
        static_cast<std::int64_t>(plaintext.size()), role, certificate, at);
    const fs::path file = vaultDirectory(vaultID) / (id + std::string(blobSuffix));
    const VaultSecret fileKey = fileKeyOf(id, key);
    const Bytes aad = associatedData(id, kind.mediaType);

    // Held from the check to the end of the write, so removeUnreferenced cannot delete the blob in
    // between. The key was fetched before the lock, so waiting for the owner there does not hold
    // up cleanup.
    std::lock_guard guard(mutex_);
    // The same content is stored once; a stored copy that no longer opens to exactly
    // these bytes is written again rather than trusted.
    if (platform::files::exists(file) && opensAsStored(file, fileKey, aad, plaintext)) {
        return description;
    }
    Bytes packed;
    try {
        packed = fileKey.withBytes([&](ByteView fileKeyBytes) {
            return crypto::aesGCMSeal(fileKeyBytes, plaintext, aad);
        });
    } catch (const std::exception&) {
        throw VaultAttachmentError::storage(std::string(sealFailedMessage));
    }
    write(packed, file);
    return description;
}

// Reports a missing blob or malformed id as notFound, and a blob that does not authenticate as
// authenticationFailed. Errors from reading the content key pass through.
VaultSecret VaultAttachmentStore::open(const VaultItemAttachment& attachment,
                                       const std::optional<OwnerAuthentication>& authentication) {
    if (!isValidID(attachment.id())) {
        throw VaultAttachmentError::notFound();
    }
    const fs::path file =
        vaultDirectory(attachment.vaultID) / (attachment.id() + std::string(blobSuffix));
    // The blob is read before the key, so a missing attachment is reported without going to the
    // keychain. It also keeps contentKey from making a new key for a vault with nothing stored,
    // which could not open anything.
    auto box = readIfPossible(file);
    if (!box) {
        throw VaultAttachmentError::notFound();
    }
    const VaultSecret key = contentKey(attachment.vaultID, authentication);
    const VaultSecret fileKey = fileKeyOf(attachment.id(), key);
    const Bytes aad = associatedData(attachment.id(), attachment.mediaType);
    auto plaintext = fileKey.withBytes(
        [&](ByteView fileKeyBytes) { return crypto::aesGCMOpen(fileKeyBytes, *box, aad); });
    if (!plaintext) {
        throw VaultAttachmentError::authenticationFailed();
    }
    WipeOnExit wipePlaintext(*plaintext);
    // The secret is built before the guard's destructor runs, so the buffer is wiped only after
    // its bytes were used.
    return VaultSecret(*plaintext);
}

// Lists valid ids by file name, without opening a blob. contentKey uses it to tell a new vault
// from one whose key went missing, so one damaged blob is enough to stop a new key being made.
std::set<std::string> VaultAttachmentStore::storedIDs(const UUID& vaultID) {
    std::set<std::string> ids;
    for (const auto& name : entryNames(vaultDirectory(vaultID))) {
        if (name.ends_with(blobSuffix)) {
            std::string id = name.substr(0, name.size() - blobSuffix.size());
            if (isValidID(id)) {
                ids.insert(std::move(id));
            }
        }
    }
    return ids;
}

std::set<std::string> VaultAttachmentStore::cleanupDebt(const UUID& vaultID) {
    std::lock_guard guard(mutex_);
    return readCleanupDebt(vaultDirectory(vaultID));
}

// Removes the vault's blobs that are not referenced and returns how many went. With A referenced,
// B in debt, C just written and D old, B and D are removed, C waits for a later pass, and the
// answer is 2.
std::int64_t VaultAttachmentStore::removeUnreferenced(const UUID& vaultID,
                                                      const std::set<std::string>& referenced,
                                                      const std::set<std::string>& alsoRemove,
                                                      platform::Date now) {
    std::lock_guard guard(mutex_);
    const fs::path directory = vaultDirectory(vaultID);
    std::error_code listError;
    if (!fs::is_directory(directory, listError)) {
        return 0;
    }
    const auto names = entryNames(directory);
    std::set<std::string> debt = readCleanupDebt(directory);
    std::set<std::string> failed;
    std::int64_t removed = 0;
    for (const auto& name : names) {
        if (!name.ends_with(blobSuffix)) {
            continue;
        }
        const std::string id = name.substr(0, name.size() - blobSuffix.size());
        // Tested before the other two sets, so a referenced blob stays even if it is also in
        // alsoRemove or in the debt.
        if (!isValidID(id) || referenced.count(id) != 0) {
            continue;
        }
        const fs::path file = directory / name;
        // A blob is on disk before the caller can store the record that seal returns, so a recent
        // unreferenced one may belong to an attachment still being saved. Ids the caller names for
        // removal, or that an earlier pass failed to remove, get no such delay.
        if (alsoRemove.count(id) == 0 && debt.count(id) == 0 &&
            isWithinPublicationGrace(file, now)) {
            continue;
        }
        try {
            if (platform::files::removeDurably(file)) {
                ++removed;
            }
            debt.erase(id);
        } catch (const platform::FileError& error) {
            // An error with isInPlace set counts as a removal and clears the debt. Any other is
            // noted as debt, and the loop goes on to the remaining blobs.
            if (error.isInPlace()) {
                ++removed;
                debt.erase(id);
            } else {
                failed.insert(id);
                debt.insert(id);
            }
        }
    }
    // Drops ids whose file is gone by now, including those removed by other means, so the list
    // does not grow with entries nothing can settle.
    std::erase_if(debt, [&](const std::string& id) {
        return !platform::files::exists(directory / (id + std::string(blobSuffix)));
    });
    // Written before the throw below, so the failed ids are remembered and the next pass tries
    // them without the grace period.
    writeCleanupDebt(debt, directory);
    // One failure makes the whole call throw, although other blobs may have been removed; their
    // count is not reported then.
    if (!failed.empty()) {
        throw VaultAttachmentError::storage(std::string(removeFailedMessage));
    }
    return removed;
}

}  // namespace quorvane
