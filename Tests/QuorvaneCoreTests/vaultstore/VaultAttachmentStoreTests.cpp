#include "QuorvaneCore/vaultstore/VaultAttachmentStore.hpp"

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/foundation/Redactor.hpp"
#include "QuorvaneCore/keychain/OwnerAuthentication.hpp"
#include "QuorvaneCoreTests/ErrorCapture.hpp"
#include "QuorvaneCoreTests/vaultstore/VaultStoreTestSupport.hpp"
#include "QuorvanePlatform/Crypto.hpp"
#include "QuorvanePlatform/Files.hpp"
#include "QuorvanePlatform/OwnerAuthentication.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace quorvane {
namespace vault_attachment_store_tests {

using namespace std::chrono_literals;
using platform::Bytes;
using platform::ByteView;
using platform::UUID;
using quorvane::testing::TemporaryDirectory;
using vaultstoretest::bytesOf;
using vaultstoretest::fixedID;
using vaultstoretest::MemorySecretVault;
using vaultstoretest::modeOf;
using vaultstoretest::readText;
using vaultstoretest::writeText;
namespace crypto = platform::crypto;
namespace fs = std::filesystem;
using Error = VaultAttachmentError;

using quorvane::testing::thrownBy;

Bytes bytes(std::initializer_list<int> values) {
    Bytes out;
    for (int value : values) {
        out.push_back(static_cast<std::uint8_t>(value));
    }
    return out;
}

Bytes withTail(Bytes head, std::string_view tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

const Bytes pngSignature = bytes({0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A});

Bytes png(std::string_view tail = "image data") {
    return withTail(pngSignature, tail);
}

// --- Certificates for the reader ---------------------------------------------------

struct CertificateSpec {
    std::vector<std::pair<std::string, std::string>> subject = {{"CN", "api.example.test"}};
    std::vector<std::pair<std::string, std::string>> issuer = {{"O", "Example Trust"},
                                                               {"CN", "Example CA"}};
    Bytes serial = bytes({0xFA});
    std::time_t notBefore = 1'767'225'600;  // 2026-01-01T00:00:00Z
    std::time_t notAfter = 1'798'761'600;   // 2027-01-01T00:00:00Z
};

Bytes certificateDER(const CertificateSpec& spec) {
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), EVP_PKEY_free);
    std::unique_ptr<X509, decltype(&X509_free)> certificate(X509_new(), X509_free);
    X509_set_version(certificate.get(), 2);
    std::unique_ptr<BIGNUM, decltype(&BN_free)> serial(
        BN_bin2bn(spec.serial.data(), static_cast<int>(spec.serial.size()), nullptr), BN_free);
    BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(certificate.get()));
    ASN1_TIME_set(X509_getm_notBefore(certificate.get()), spec.notBefore);
    ASN1_TIME_set(X509_getm_notAfter(certificate.get()), spec.notAfter);
    auto fill = [](X509_NAME* name, const auto& entries) {
        for (const auto& [field, value] : entries) {
            X509_NAME_add_entry_by_txt(name, field.c_str(), MBSTRING_UTF8,
                                       reinterpret_cast<const unsigned char*>(value.c_str()), -1,
                                       -1, 0);
        }
    };
    fill(X509_get_subject_name(certificate.get()), spec.subject);
    fill(X509_get_issuer_name(certificate.get()), spec.issuer);
    X509_set_pubkey(certificate.get(), key.get());
    X509_sign(certificate.get(), key.get(), EVP_sha256());
    unsigned char* der = nullptr;
    const int length = i2d_X509(certificate.get(), &der);
    Bytes out(der, der + length);
    OPENSSL_free(der);
    return out;
}

std::string pem(const Bytes& der, std::string_view lineEnd = "\n", std::string_view indent = "",
                std::string_view label = "CERTIFICATE") {
    const std::string base64 = crypto::base64Encode(der);
    std::string text = "-----BEGIN " + std::string(label) + "-----" + std::string(lineEnd);
    for (std::size_t at = 0; at < base64.size(); at += 64) {
        text += std::string(indent) + base64.substr(at, 64) + std::string(lineEnd);
    }
    return text + "-----END " + std::string(label) + "-----" + std::string(lineEnd);
}

// --- Sniffer ------------------------------------------------------------------------

TEST(VaultAttachmentSnifferTest, RecognisesTheSixKindsByTheirFirstBytesOnly) {
    const std::optional<VaultAttachmentKind> none;
    const VaultAttachmentKind image{"image/png", VaultAttachmentRole::image};
    const VaultAttachmentKind jpeg{"image/jpeg", VaultAttachmentRole::image};
    const VaultAttachmentKind heic{"image/heic", VaultAttachmentRole::image};
    const VaultAttachmentKind pdf{"application/pdf", VaultAttachmentRole::document};
    const VaultAttachmentKind pemCertificate{"application/x-pem-file",
                                             VaultAttachmentRole::certificate};
    const VaultAttachmentKind pemKey{"application/x-pem-file", VaultAttachmentRole::keyMaterial};
    const VaultAttachmentKind der{"application/pkix-cert", VaultAttachmentRole::certificate};
    const auto text = [](std::string_view value) { return platform::toBytes(value); };
    const std::vector<std::pair<Bytes, std::optional<VaultAttachmentKind>>> cases = {
        {pngSignature, image},
        {withTail(Bytes(pngSignature.begin(), pngSignature.begin() + 7), "xyz"), none},
        {bytes({0xFF, 0xD8, 0xFF}), jpeg},
        {bytes({0xFF, 0xD8}), none},
        {withTail(bytes({0, 0, 0, 0x18}), "ftypmif1"), heic},
        {withTail(bytes({0, 0, 0, 0x18}), "ftypheic...."), heic},
        {withTail(bytes({0, 0, 0, 0x18}), "ftypavif"), none},
        {withTail(bytes({0, 0, 0, 0x18}), "ftypmp42"), none},
        {text("%PDF-1.7\n"), pdf},
        {text("%PDF"), none},
        {text("-----BEGIN CERTIFICATE-----\nMII"), pemCertificate},
        {text("-----BEGIN TRUSTED CERTIFICATE-----\n"), pemCertificate},
        {text("-----BEGIN CERTIFICATE REQUEST-----\n"), pemCertificate},
        {text("-----BEGIN PRIVATE KEY-----\n"), pemKey},
        {text("-----BEGIN PUBLIC KEY-----\n"), pemKey},
        {text("\xEF\xBB\xBF-----BEGIN CERTIFICATE-----\n"), none},
        {text("\n-----BEGIN CERTIFICATE-----\n"), none},
        {text(" -----BEGIN CERTIFICATE-----\n"), none},
        {bytes({0x30, 0x81, 0x01}), der},
        {bytes({0x30, 0x82}), der},
        {bytes({0x30, 0x83}), der},
        {bytes({0x30, 0x80}), none},
        {bytes({0x30, 0x84}), none},
        {bytes({0x30, 0x7F}), none},
        {bytes({0x30}), none},
        {{}, none},
    };
    for (std::size_t index = 0; index < cases.size(); ++index) {
        EXPECT_EQ(VaultAttachmentSniffer::mediaType(cases[index].first), cases[index].second)
            << "case " << index;
    }
}

TEST(VaultAttachmentSnifferTest, InspectRefusesEmptyOversizeAndUnknownFiles) {
    EXPECT_EQ(thrownBy<Error>([] { VaultAttachmentSniffer::inspect({}); }).errorDescription(),
              "That file is empty, so there is nothing to attach.");
    Bytes largest(VaultAttachmentSniffer::maximumBytes, 0);
    std::copy(pngSignature.begin(), pngSignature.end(), largest.begin());
    EXPECT_EQ(VaultAttachmentSniffer::inspect(largest).mediaType, "image/png");
    largest.push_back(0);
    const auto tooLarge = thrownBy<Error>([&] { VaultAttachmentSniffer::inspect(largest); });
    EXPECT_EQ(tooLarge, Error::tooLarge(10'485'760));
    EXPECT_EQ(tooLarge.errorDescription(), "An attachment may be at most 10 MiB.");
    EXPECT_EQ(thrownBy<Error>([] {
                  VaultAttachmentSniffer::inspect(platform::toBytes("plain text"));
              }).errorDescription(),
              "Quorvane attaches PNG, JPEG, HEIC, PDF, PEM and DER files. That file is none of "
              "them.");
}

TEST(VaultAttachmentSnifferTest, CleansFileNames) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"\x01\x02  \t", "Attachment"},
        {"", "Attachment"},
        {"a/b:c\\d", "a-b-c-d"},
        {std::string("a\0b", 3), "a-b"},
        {"inv\u202Eoice.pdf", "invoice.pdf"},
        {"two\nlines\u2028here", "twolineshere"},
        {" \t report.pdf \t", "report.pdf"},
        {std::string(200, 'n'), std::string(128, 'n')},
        // The cut counts characters, not bytes, and never leaves a blank at the end.
        {std::string(127, 'n') + " x", std::string(127, 'n')},
        {std::string(125, 'n') + " \u2009 x", std::string(125, 'n')},
        {std::string(127, 'n') + "\u3000x", std::string(127, 'n')},
        {std::string(126, 'n') + " \u00E9x", std::string(126, 'n') + " \u00E9"},
        {std::string(127, 'n') + "e\u0301x", std::string(127, 'n') + "e\u0301"},
        {std::string(127, 'n') + "\U0001F1E9\U0001F1EAx",
         std::string(127, 'n') + "\U0001F1E9\U0001F1EA"},
        {"caf\u00E9.png", "caf\u00E9.png"},
    };
    for (const auto& [name, cleaned] : cases) {
        EXPECT_EQ(VaultAttachmentSniffer::sanitizedFileName(name), cleaned) << name;
    }
}

// --- Certificate reader --------------------------------------------------------------

TEST(CertificateReaderTest, SummarisesTheFirstCertificateOfDERorPEM) {
    const CertificateSpec spec;
    const Bytes der = certificateDER(spec);
    const CertificateSummary expected{
        "api.example.test", "Example CA", std::chrono::system_clock::from_time_t(spec.notBefore),
        std::chrono::system_clock::from_time_t(spec.notAfter), "00FA"};
    EXPECT_EQ(CertificateReader::summary(der), expected);
    for (const std::string& text : {pem(der), pem(der, "\r\n"), pem(der, "\n", "    "),
                                    "leading words\n" + pem(der) + pem(certificateDER({}))}) {
        EXPECT_EQ(CertificateReader::summary(platform::toBytes(text)), expected) << text;
    }
    EXPECT_FALSE(
        CertificateReader::summary(platform::toBytes(pem(der, "\n", "", "TRUSTED CERTIFICATE"))));
    std::string cut = pem(der);
    cut.erase(cut.find("-----END"));
    EXPECT_FALSE(CertificateReader::summary(platform::toBytes(cut)));
    Bytes damaged = der;
    damaged.resize(damaged.size() / 2);
    EXPECT_FALSE(CertificateReader::summary(damaged));
    EXPECT_FALSE(CertificateReader::summary(platform::toBytes("-----BEGIN CERTIFICATE-----\n!!")));
}

TEST(CertificateReaderTest, FallsBackWhenNamesLackACommonName) {
    CertificateSpec spec;
    spec.subject = {{"C", "DE"}, {"O", "Example Org"}};
    spec.issuer = {{"C", "DE"}, {"O", "Example Trust"}, {"OU", "Roots"}};
    spec.serial = bytes({0x01, 0x02});
    auto summary = CertificateReader::summary(certificateDER(spec));
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->subject, "Example Org");
    EXPECT_EQ(summary->issuer, "DE, Example Trust, Roots");
    EXPECT_EQ(summary->serialNumber, "0102");

    spec.subject = {};
    spec.issuer = {};
    summary = CertificateReader::summary(certificateDER(spec));
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->subject, "Unknown subject");
    EXPECT_EQ(summary->issuer, "Unknown issuer");

    spec.subject = {{"description", std::string(300, 's')}};
    summary = CertificateReader::summary(certificateDER(spec));
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->subject, std::string(256, 's'));
}

// --- Sealed attachment store -----------------------------------------------------------

class VaultAttachmentStoreTest : public ::testing::Test {
  protected:
    void TearDown() override { platform::files::setReplaceFaultHook(nullptr); }

    VaultItemAttachment sealed(Bytes content, const std::string& name = "photo.png",
                               const UUID& vaultID = fixedID(1)) {
        return store.seal(content, name, vaultID, std::nullopt, at);
    }
    fs::path blobOf(const VaultItemAttachment& attachment) {
        return store.vaultDirectory(attachment.vaultID) / (attachment.id() + ".blob");
    }
    VaultSecret contentKeyOf(const UUID& vaultID) {
        return vault->read(VaultAttachmentStore::contentKeyAccount(vaultID), "test");
    }
    void age(const fs::path& file, std::chrono::seconds by) {
        fs::last_write_time(file, fs::file_time_type::clock::now() - by);
    }

    TemporaryDirectory temp;
    std::shared_ptr<MemorySecretVault> vault = std::make_shared<MemorySecretVault>();
    int keysMade = 0;
    std::size_t keySize = 32;
    VaultAttachmentStore store{temp.path(), vault, [this] {
                                   ++keysMade;
                                   platform::SecureBytes key(keySize);
                                   for (std::size_t i = 0; i < key.size(); ++i) {
                                       key.data()[i] = static_cast<std::uint8_t>(i + keysMade);
                                   }
                                   return key;
                               }};
    const platform::Date at = platform::Date{} + 480000h;
};

TEST_F(VaultAttachmentStoreTest, SealThenOpenRoundTripsUnderAContentAddress) {
    Bytes content = png();
    const auto attachment = sealed(content);
    EXPECT_EQ(keysMade, 1);
    EXPECT_EQ(attachment.mediaType, "image/png");
    EXPECT_EQ(attachment.role, VaultAttachmentRole::image);
    EXPECT_EQ(attachment.byteCount, static_cast<std::int64_t>(content.size()));
    EXPECT_EQ(attachment.fileName, "photo.png");
    EXPECT_EQ(attachment.addedAt, at);
    EXPECT_FALSE(attachment.certificate);
    EXPECT_TRUE(attachment.isWellFormed());
    EXPECT_EQ(bytesOf(store.open(attachment, std::nullopt)), content);
    EXPECT_EQ(vault->prompts(),
              std::vector<std::string>(3, "Open sealed attachments in this vault"))
        << "missing, read back after creating, then the open's own read";

    EXPECT_EQ(modeOf(temp / "attachments"), 0700);
    EXPECT_EQ(modeOf(store.vaultDirectory(fixedID(1))), 0700);
    EXPECT_EQ(modeOf(blobOf(attachment)), 0600);
    EXPECT_EQ(store.vaultDirectory(fixedID(1)).filename(), fixedID(1).toString());
    EXPECT_EQ(store.storedIDs(fixedID(1)), std::set<std::string>{attachment.id()});

    // The file is the packed box: nonce, ciphertext, tag, under the key derived from the
    // content key and the identifier, bound to the identifier and media type.
    const Bytes file = platform::files::readFile(blobOf(attachment));
    EXPECT_EQ(file.size(), 12 + content.size() + 16);
    const VaultSecret contentKey = contentKeyOf(fixedID(1));
    const Bytes fileKeyMessage = withTail(
        platform::toBytes(std::string_view("quorvane.attachment.key.v1\0", 27)), attachment.id());
    const auto fileKey = contentKey.hmacSHA256(fileKeyMessage);
    const Bytes aad =
        platform::toBytes("quorvane.attachment.v1\n" + attachment.id() + "\nimage/png");
    const auto opened =
        fileKey.withBytes([&](ByteView key) { return crypto::aesGCMOpen(key, file, aad); });
    ASSERT_TRUE(opened);
    EXPECT_EQ(*opened, content);
}

TEST_F(VaultAttachmentStoreTest, TheIdentifierIsTheDocumentedKeyedDigest) {
    const VaultSecret key(Bytes(32, 7));
    Bytes message = platform::toBytes(std::string_view("quorvane.attachment.id.v1\0", 26));
    message.push_back(0x00);
    message.push_back(0x09);
    message = withTail(message, "image/png");
    message.push_back(0x42);
    ASSERT_EQ(message.size(), 38u);
    EXPECT_EQ(message[25], 0x00);
    EXPECT_EQ(message[26], 0x00);
    EXPECT_EQ(message[27], 0x09);
    const auto expected = key.withBytes([&](ByteView k) { return crypto::hmacSHA256(k, message); });
    EXPECT_EQ(VaultAttachmentStore::contentAddress(bytes({0x42}), "image/png", key),
              crypto::hex(expected));
    EXPECT_NE(VaultAttachmentStore::contentAddress(bytes({0x42}), "image/jpeg", key),
              VaultAttachmentStore::contentAddress(bytes({0x42}), "image/png", key));

    const auto attachment = sealed(png());
    EXPECT_EQ(attachment.id(),
              VaultAttachmentStore::contentAddress(png(), "image/png", contentKeyOf(fixedID(1))));
}

TEST_F(VaultAttachmentStoreTest, TheSameContentIsStoredOnceAndPerVault) {
    const auto first = sealed(png(), "first.png");
    // Any write would now fail: a second seal of the same bytes writes nothing.
    platform::files::setReplaceFaultHook([](platform::files::ReplaceStep) { return false; });
    Bytes same = png();
    const auto second = store.seal(same, "second.png", fixedID(1), std::nullopt, at + 1s);
    platform::files::setReplaceFaultHook(nullptr);
    EXPECT_EQ(second.id(), first.id());
    EXPECT_EQ(second.fileName, "second.png");
    EXPECT_EQ(second.addedAt, at + 1s);

    const auto elsewhere = sealed(png(), "first.png", fixedID(2));
    EXPECT_NE(elsewhere.id(), first.id());
    EXPECT_EQ(keysMade, 2);

    // A stored copy that no longer opens is written again, not trusted.
    writeText(blobOf(first), "truncated");
    const auto again = sealed(png());
    EXPECT_EQ(again.id(), first.id());
    EXPECT_EQ(bytesOf(store.open(again, std::nullopt)), png());
}

TEST_F(VaultAttachmentStoreTest, TheCallersBufferIsEmptiedWhateverTheOutcome) {
    for (Bytes input : {png(), Bytes{}, platform::toBytes("plain text")}) {
        try {
            store.seal(input, "name", fixedID(1), std::nullopt, at);
        } catch (const Error&) {
        }
        EXPECT_TRUE(input.empty());
    }
    EXPECT_EQ(keysMade, 1) << "refused files never reached the key";
}

TEST_F(VaultAttachmentStoreTest, OpenRefusesDamageAndUnknownIdentifiersWithoutAsking) {
    const auto attachment = sealed(bytes({0xFF, 0xD8, 0xFF}), "tiny.jpg");
    EXPECT_EQ(fs::file_size(blobOf(attachment)), 3u + 28u);
    const auto prompts = vault->prompts().size();

    const std::string valid = attachment.id();
    std::string upper = valid;
    upper[0] = 'A';
    for (const std::string& id : {valid.substr(0, 63), upper, std::string(64, '0')}) {
        VaultItemAttachment other(id, attachment.vaultID, attachment.mediaType, "x", 3,
                                  attachment.role, std::nullopt, at);
        EXPECT_EQ(thrownBy<Error>([&] { store.open(other, std::nullopt); }), Error::notFound());
    }
    EXPECT_EQ(vault->prompts().size(), prompts) << "no prompt for what is not stored";

    VaultItemAttachment retyped = attachment;
    retyped.mediaType = "image/png";
    EXPECT_EQ(thrownBy<Error>([&] { store.open(retyped, std::nullopt); }),
              Error::authenticationFailed());

    const Bytes original = platform::files::readFile(blobOf(attachment));
    for (std::size_t index = 0; index < original.size(); ++index) {
        Bytes tampered = original;
        tampered[index] ^= 0x01;
        platform::files::atomicReplace(blobOf(attachment), tampered);
        EXPECT_EQ(thrownBy<Error>([&] { store.open(attachment, std::nullopt); }),
                  Error::authenticationFailed())
            << "byte " << index;
    }
    fs::remove(blobOf(attachment));
    EXPECT_EQ(thrownBy<Error>([&] { store.open(attachment, std::nullopt); }), Error::notFound());
}

TEST_F(VaultAttachmentStoreTest, CertificatesCarryTheirSummaryOrBecomeKeyMaterial) {
    const Bytes der = certificateDER({});
    const auto certificate = sealed(platform::toBytes(pem(der)), "server.pem");
    EXPECT_EQ(certificate.role, VaultAttachmentRole::certificate);
    ASSERT_TRUE(certificate.certificate);
    EXPECT_EQ(certificate.certificate->subject, "api.example.test");

    const auto unreadable =
        sealed(platform::toBytes("-----BEGIN CERTIFICATE-----\nnot base64\n-----END "
                                 "CERTIFICATE-----\n"),
               "broken.pem");
    EXPECT_EQ(unreadable.role, VaultAttachmentRole::keyMaterial);
    EXPECT_FALSE(unreadable.certificate);
    EXPECT_EQ(unreadable.mediaType, "application/x-pem-file");

    const auto key = sealed(platform::toBytes("-----BEGIN PRIVATE KEY-----\nAAAA\n"), "key.pem");
    EXPECT_EQ(key.role, VaultAttachmentRole::keyMaterial);
}

TEST_F(VaultAttachmentStoreTest, ContentKeyFailures) {
    keySize = 16;
    EXPECT_EQ(thrownBy<Error>([&] { sealed(png()); }),
              Error::storage("Could not create an attachment key."));
    EXPECT_FALSE(vault->holds(VaultAttachmentStore::contentKeyAccount(fixedID(1))));
    keySize = 32;

    vault->saveFailure = QuorvaneError::storage("keychain full");
    EXPECT_EQ(thrownBy<Error>([&] { sealed(png()); }),
              Error::storage("Could not create an attachment key for this vault."));
    vault->saveFailure.reset();

    const auto attachment = sealed(png());
    vault->readFailure = QuorvaneError::approvalDenied();
    EXPECT_EQ(thrownBy<Error>([&] { store.open(attachment, std::nullopt); }),
              Error::authenticationFailed());
    vault->readFailure = QuorvaneError::storage("Keychain said: token=abc123secret failed");
    EXPECT_EQ(thrownBy<Error>([&] { store.open(attachment, std::nullopt); }),
              Error::storage("The attachment key for this vault could not be read: " +
                             Redactor::safeError("Keychain said: token=abc123secret failed")));
    vault->readFailure.reset();

    vault->put(VaultAttachmentStore::contentKeyAccount(fixedID(3)), Bytes(16, 1));
    EXPECT_EQ(thrownBy<Error>([&] { sealed(png(), "x", fixedID(3)); }),
              Error::authenticationFailed());
}

TEST_F(VaultAttachmentStoreTest, AMissingKeyIsNeverReplacedWhileSealedFilesRemain) {
    const auto attachment = sealed(png());
    vault->delete_(VaultAttachmentStore::contentKeyAccount(fixedID(1)));
    const auto missing = thrownBy<Error>([&] { store.open(attachment, std::nullopt); });
    EXPECT_EQ(missing, Error::storage(std::string(VaultAttachmentStore::missingKeyMessage)));
    EXPECT_EQ(thrownBy<Error>([&] { sealed(png("other")); }), missing);
    EXPECT_FALSE(vault->holds(VaultAttachmentStore::contentKeyAccount(fixedID(1))));
    EXPECT_EQ(keysMade, 1);
}

TEST_F(VaultAttachmentStoreTest, AFailedWriteReportsItsStep) {
    sealed(png("first"));
    platform::files::setReplaceFaultHook([](platform::files::ReplaceStep step) {
        return step != platform::files::ReplaceStep::createTemporary;
    });
    EXPECT_EQ(thrownBy<Error>([&] { sealed(png("second")); }),
              Error::storage("Could not create the sealed attachment file."));
    platform::files::setReplaceFaultHook([](platform::files::ReplaceStep step) {
        return step != platform::files::ReplaceStep::rename;
    });
    EXPECT_EQ(thrownBy<Error>([&] { sealed(png("second")); }),
              Error::storage("Could not write the sealed attachment."));
    platform::files::setReplaceFaultHook(nullptr);
    EXPECT_EQ(store.storedIDs(fixedID(1)).size(), 1u);
}

TEST_F(VaultAttachmentStoreTest, RemovalWaitsOutTheGraceUnlessAskedOrOwed) {
    EXPECT_EQ(store.removeUnreferenced(fixedID(9), {}, {}, at), 0);
    EXPECT_FALSE(fs::exists(store.vaultDirectory(fixedID(9))));

    const auto published = sealed(png("published"));
    const auto modified = fs::file_time_type::clock::now() - 1h;
    fs::last_write_time(blobOf(published), modified);
    const platform::Date sealedAt = fs::file_time_type::clock::to_sys(modified);
    EXPECT_EQ(store.removeUnreferenced(fixedID(1), {}, {}, sealedAt + 599s), 0);
    EXPECT_EQ(store.removeUnreferenced(fixedID(1), {}, {}, sealedAt - 10s), 0)
        << "a file from the future is within the grace";
    EXPECT_EQ(store.removeUnreferenced(fixedID(1), {}, {}, sealedAt + 600s), 1);
    EXPECT_TRUE(store.storedIDs(fixedID(1)).empty());

    // Asked for, or owed from an earlier pass: removed at any age, but never while an
    // item references it.
    const platform::Date now = std::chrono::system_clock::now();
    const auto asked = sealed(png("asked"));
    const auto kept = sealed(png("kept"));
    const auto young = sealed(png("young"));
    EXPECT_EQ(store.removeUnreferenced(fixedID(1), {kept.id()}, {asked.id(), kept.id()}, now), 1);
    EXPECT_EQ(store.storedIDs(fixedID(1)), (std::set<std::string>{kept.id(), young.id()}));

    // Names that are no sealed file are never touched, however old.
    const fs::path directory = store.vaultDirectory(fixedID(1));
    const std::vector<std::string> strangers = {"attachment-LEFT.tmp", "not-an-id.blob",
                                                std::string(64, 'A') + ".blob"};
    for (const auto& name : strangers) {
        writeText(directory / name, "x");
        age(directory / name, 3600s);
    }

    // A file that cannot be removed (here a directory in its place) is remembered, the
    // pass still removes what it can, and the next pass takes it without the grace.
    const std::string stuck(64, 'c');
    fs::create_directories(directory / (stuck + ".blob") / "inside");
    age(directory / (stuck + ".blob"), 3600s);
    age(blobOf(kept), 3600s);
    EXPECT_EQ(thrownBy<Error>([&] { store.removeUnreferenced(fixedID(1), {}, {}, now); }),
              Error::storage("A sealed attachment could not be removed. It is recorded for the "
                             "next cleanup."));
    EXPECT_EQ(store.storedIDs(fixedID(1)), (std::set<std::string>{young.id(), stuck}));
    EXPECT_EQ(store.cleanupDebt(fixedID(1)), std::set<std::string>{stuck});
    EXPECT_EQ(readText(directory / "cleanup-debt.json"), "[\"" + stuck + "\"]");

    fs::remove_all(directory / (stuck + ".blob"));
    writeText(directory / "cleanup-debt.json",
              "[\"" + young.id() + "\",\"nonsense\",\"" + stuck + "\"]");
    EXPECT_EQ(store.cleanupDebt(fixedID(1)), (std::set<std::string>{young.id(), stuck}));
    EXPECT_EQ(store.removeUnreferenced(fixedID(1), {}, {}, now), 1) << "owed, so not waited for";
    EXPECT_TRUE(store.storedIDs(fixedID(1)).empty());
    EXPECT_FALSE(fs::exists(directory / "cleanup-debt.json")) << "an empty debt has no file";
    for (const auto& name : strangers) {
        EXPECT_TRUE(fs::exists(directory / name)) << name;
    }
}

// The store over the keychain as the desktop uses it: one owner authentication for the
// vault's accounts lets both seal and open read the key without a prompt of their own.
TEST(VaultAttachmentStoreKeychainTest, AnAuthenticationForTheVaultsAccountsAvoidsFurtherPrompts) {
    TemporaryDirectory temp;
    const std::string passphrase = "correct horse battery staple";
    auto clock = std::make_shared<platform::ManualClock>(platform::Date{} + 500000h);
    auto prompt = std::make_shared<platform::ScriptedOwnerPrompt>();
    auto keyring = std::make_shared<platform::OwnerKeyring>(
        temp / "keychain", prompt, platform::PasswordHashLimits::minimum(), clock);
    ASSERT_EQ(keyring->setPassphrase(platform::asBytes(passphrase)),
              platform::KeychainStatus::success);
    auto keychain = std::make_shared<platform::Keychain>(temp / "keychain", keyring, clock);
    auto vault = std::make_shared<KeychainVault>(
        KeychainAccessGroup::LaunchDecision::pinned("ABCDE12345.com.example.vault"), keychain,
        clock);
    LocalOwnerAuthentication authenticator(keyring, clock);
    VaultAttachmentStore store(temp.path(), vault);
    const UUID vaultID = fixedID(1);

    prompt->enqueuePassphrase(passphrase);
    const auto authentication = authenticator.authenticateOwner(
        "Save the item's files.", VaultAttachmentStore::unlockedAccounts(vaultID));
    Bytes content = png();
    const auto attachment = store.seal(content, "photo.png", vaultID, authentication, clock->now());
    EXPECT_EQ(bytesOf(store.open(attachment, authentication)), png());
    EXPECT_EQ(prompt->promptCount(), 1u) << "only the authentication itself asked";

    prompt->enqueuePassphrase(passphrase);
    EXPECT_EQ(bytesOf(store.open(attachment, std::nullopt)), png());
    EXPECT_EQ(prompt->promptCount(), 2u);
    EXPECT_EQ(prompt->reasonsShown().back(), "Open sealed attachments in this vault");
}

}  // namespace vault_attachment_store_tests
}  // namespace quorvane
