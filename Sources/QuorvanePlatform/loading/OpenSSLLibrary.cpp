/*
 * Defines the OpenSSL functions the program calls, under their own names, as forwarders to the
 * shared libraries opened at run time. The first call of a forwarder goes through crypto() or
 * ssl() to OpenSSLLibrary::function, which opens the library once and looks the function up by
 * name and version; the forwarder keeps the address and uses it directly from then on. A library
 * or function that cannot be found ends the process, so the forwarders have no failure path of
 * their own and pass arguments and results on unchanged.
 */
#include "QuorvanePlatform/OpenSSLLibrary.hpp"

#include <dlfcn.h>
#include <openssl/asn1.h>
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/decoder.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/objects.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace quorvane::platform {

namespace {

// Builds one message for both failures: `what` is empty for a library and "OpenSSL's function "
// for a symbol, so a failed lookup of EVP_sha256 reads "Quorvane: OpenSSL's function EVP_sha256
// could not be loaded (...)".
[[noreturn]] void cannotGoOn(const char* what, const char* name) {
    // Read before anything else, because dlerror() reports the latest failure of the dl functions
    // and clears it as it does so.
    const char* why = ::dlerror();
    std::fprintf(stderr, "Quorvane: %s%s could not be loaded (%s), so the program ends.\n",
                 what, name, why != nullptr ? why : "it is not there");
    // _Exit need not flush the stdio buffers, so the message is pushed out by hand first.
    std::fflush(stderr);
    // Leaves without running atexit handlers or static destructors, so no cleanup code gets to
    // call an OpenSSL function that is not there.
    std::_Exit(127);
}

// Returns a usable handle or does not return, so callers do not test for null. The handle is not
// closed again, which keeps the addresses held by the forwarders valid until the process ends.
void* opened(const char* soname) {
    // RTLD_NOW makes a library with unresolved functions fail here, not in the middle of a later
    // call. RTLD_LOCAL keeps its symbols from being offered to libraries loaded afterwards.
    void* handle = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        cannotGoOn("", soname);
    }
    return handle;
}

}  // namespace

void* OpenSSLLibrary::function(Part part, const char* name) {
    void* handle = nullptr;
    if (part == Part::crypto) {
        // Each branch has its own static, so a library is opened only when a function of that part
        // is first asked for. Threads that arrive together wait for the one that opens it, as the
        // language guarantees for local statics.
        static void* const crypto = opened(cryptoSoname);
        handle = crypto;
    } else {
        static void* const ssl = opened(sslSoname);
        handle = ssl;
    }
    // Asks for the name at one exact symbol version: a library that has the function only under
    // another version counts as not having it. The search starts from the handle, so it finds the
    // library's function and not the forwarder of the same name.
    void* function = ::dlvsym(handle, name, version);
    if (function == nullptr) {
        cannotGoOn("OpenSSL's function ", name);
    }
    return function;
}

}  // namespace quorvane::platform

namespace {

using quorvane::platform::OpenSSLLibrary;

// Each function below keeps the library's function in a static of its own, found at its
// first call; the type of the function named gives the pointer's.
template <class Function>
Function crypto(Function, const char* name) {
    // The first argument serves only to deduce the pointer type and is not called: &EVP_sha256
    // gives a pointer to a function that takes nothing and returns const EVP_MD*. Nothing compares
    // it with `name`, so the two must be kept equal by hand; a mistyped string could bind a
    // different function under the wrong type.
    return reinterpret_cast<Function>(OpenSSLLibrary::function(OpenSSLLibrary::Part::crypto, name));
}

template <class Function>
Function ssl(Function, const char* name) {
    // The same as crypto(), but for functions that live in libssl. A function asked of the wrong
    // part is generally not found there, and the process ends at its first call.
    return reinterpret_cast<Function>(OpenSSLLibrary::function(OpenSSLLibrary::Part::ssl, name));
}

}  // namespace

// Hidden: they stand in for the libraries within this program only, and no library the
// program loads (libcurl's libssl among them) ever finds them in place of OpenSSL's own.
extern "C" {

// The pattern of all the forwarders: &ASN1_STRING_to_UTF8 here names this very function and only
// lends its type, while `real` is the library's. The definition has to match the OpenSSL header's
// declaration, or it does not compile. The text put in *out is allocated by the library and goes
// back through CRYPTO_free.
[[gnu::visibility("hidden")]] int ASN1_STRING_to_UTF8(unsigned char** out, const ASN1_STRING* in) {
    static const auto real = crypto(&ASN1_STRING_to_UTF8, "ASN1_STRING_to_UTF8");
    return real(out, in);
}

[[gnu::visibility("hidden")]] int ASN1_TIME_to_tm(const ASN1_TIME* s, struct tm* tm) {
    static const auto real = crypto(&ASN1_TIME_to_tm, "ASN1_TIME_to_tm");
    return real(s, tm);
}

[[gnu::visibility("hidden")]] void BN_CTX_free(BN_CTX* c) {
    static const auto real = crypto(&BN_CTX_free, "BN_CTX_free");
    // Returning a void expression is allowed in a void function, so these forwarders keep the same
    // shape as those that return a value.
    return real(c);
}

[[gnu::visibility("hidden")]] BN_CTX* BN_CTX_secure_new() {
    static const auto real = crypto(&BN_CTX_secure_new, "BN_CTX_secure_new");
    return real();
}

// With a null `ret` the library allocates the number and the caller owns it; otherwise it fills
// the one given. The bytes are read most significant first.
[[gnu::visibility("hidden")]] BIGNUM* BN_bin2bn(const unsigned char* s, int len, BIGNUM* ret) {
    static const auto real = crypto(&BN_bin2bn, "BN_bin2bn");
    return real(s, len, ret);
}

// Writes exactly `tolen` bytes, with zeros in front: the value 5 with tolen 4 becomes 00 00 00 05
// and the result is 4. A number that does not fit gives -1, so fixed-width fields keep their
// width.
[[gnu::visibility("hidden")]] int BN_bn2binpad(const BIGNUM* a, unsigned char* to, int tolen) {
    static const auto real = crypto(&BN_bn2binpad, "BN_bn2binpad");
    return real(a, to, tolen);
}

// Wipes the number before it releases it, which is what a secret made with BN_secure_new calls
// for.
[[gnu::visibility("hidden")]] void BN_clear_free(BIGNUM* a) {
    static const auto real = crypto(&BN_clear_free, "BN_clear_free");
    return real(a);
}

[[gnu::visibility("hidden")]] BIGNUM* BN_secure_new() {
    static const auto real = crypto(&BN_secure_new, "BN_secure_new");
    return real();
}

[[gnu::visibility("hidden")]] void BN_set_flags(BIGNUM* b, int n) {
    static const auto real = crypto(&BN_set_flags, "BN_set_flags");
    return real(b, n);
}

// Callers usually write OPENSSL_clear_free, a macro that expands to this name and adds the file
// and line. The forwarder therefore has to carry the function's name, not the macro's.
[[gnu::visibility("hidden")]] void CRYPTO_clear_free(
    void* ptr, size_t num, const char* file, int line) {
    static const auto real = crypto(&CRYPTO_clear_free, "CRYPTO_clear_free");
    return real(ptr, num, file, line);
}

// The function behind the OPENSSL_free macro. Buffers the library allocated must come back here
// and not to free(), since OpenSSL may use an allocator of its own.
[[gnu::visibility("hidden")]] void CRYPTO_free(void* ptr, const char* file, int line) {
    static const auto real = crypto(&CRYPTO_free, "CRYPTO_free");
    return real(ptr, file, line);
}

[[gnu::visibility("hidden")]] void ECDSA_SIG_free(ECDSA_SIG* sig) {
    static const auto real = crypto(&ECDSA_SIG_free, "ECDSA_SIG_free");
    return real(sig);
}

// The two numbers handed out still belong to `sig`: they must not be freed, and they end with
// ECDSA_SIG_free.
[[gnu::visibility("hidden")]] void ECDSA_SIG_get0(
    const ECDSA_SIG* sig, const BIGNUM** pr, const BIGNUM** ps) {
    static const auto real = crypto(&ECDSA_SIG_get0, "ECDSA_SIG_get0");
    return real(sig, pr, ps);
}

[[gnu::visibility("hidden")]] ECDSA_SIG* ECDSA_SIG_new() {
    static const auto real = crypto(&ECDSA_SIG_new, "ECDSA_SIG_new");
    return real();
}

// On success `sig` takes over r and s, and the caller must no longer free them; on failure (0)
// they remain the caller's.
[[gnu::visibility("hidden")]] int ECDSA_SIG_set0(ECDSA_SIG* sig, BIGNUM* r, BIGNUM* s) {
    static const auto real = crypto(&ECDSA_SIG_set0, "ECDSA_SIG_set0");
    return real(sig, r, s);
}

[[gnu::visibility("hidden")]] void EC_GROUP_free(EC_GROUP* group) {
    static const auto real = crypto(&EC_GROUP_free, "EC_GROUP_free");
    return real(group);
}

[[gnu::visibility("hidden")]] EC_GROUP* EC_GROUP_new_by_curve_name_ex(
    OSSL_LIB_CTX* libctx, const char* propq, int nid) {
    static const auto real =
        crypto(&EC_GROUP_new_by_curve_name_ex, "EC_GROUP_new_by_curve_name_ex");
    return real(libctx, propq, nid);
}

[[gnu::visibility("hidden")]] void EC_POINT_free(EC_POINT* point) {
    static const auto real = crypto(&EC_POINT_free, "EC_POINT_free");
    return real(point);
}

// Computes generator * n + q * m. A null n, or null q and m, leaves that term out, so a public
// point comes from a private scalar passed as n alone.
[[gnu::visibility("hidden")]] int EC_POINT_mul(
    const EC_GROUP* group, EC_POINT* r, const BIGNUM* n, const EC_POINT* q, const BIGNUM* m,
    BN_CTX* ctx) {
    static const auto real = crypto(&EC_POINT_mul, "EC_POINT_mul");
    return real(group, r, n, q, m, ctx);
}

[[gnu::visibility("hidden")]] EC_POINT* EC_POINT_new(const EC_GROUP* group) {
    static const auto real = crypto(&EC_POINT_new, "EC_POINT_new");
    return real(group);
}

// With a null `buf` it only returns the length needed. An uncompressed point on a 256-bit curve
// takes 1 + 32 + 32 = 65 bytes; 0 means failure.
[[gnu::visibility("hidden")]] size_t EC_POINT_point2oct(
    const EC_GROUP* group, const EC_POINT* p, point_conversion_form_t form, unsigned char* buf,
    size_t len, BN_CTX* ctx) {
    static const auto real = crypto(&EC_POINT_point2oct, "EC_POINT_point2oct");
    return real(group, p, form, buf, len, ctx);
}

// Drops the errors queued since the matching ERR_set_mark, which must have come first on the same
// thread, as the queue is kept per thread.
[[gnu::visibility("hidden")]] int ERR_pop_to_mark() {
    static const auto real = crypto(&ERR_pop_to_mark, "ERR_pop_to_mark");
    return real();
}

[[gnu::visibility("hidden")]] int ERR_set_mark() {
    static const auto real = crypto(&ERR_set_mark, "ERR_set_mark");
    return real();
}

[[gnu::visibility("hidden")]] void EVP_CIPHER_CTX_free(EVP_CIPHER_CTX* c) {
    static const auto real = crypto(&EVP_CIPHER_CTX_free, "EVP_CIPHER_CTX_free");
    return real(c);
}

// In GCM encryption the tag is read this way, and only after EVP_EncryptFinal_ex has produced it.
[[gnu::visibility("hidden")]] int EVP_CIPHER_CTX_get_params(
    EVP_CIPHER_CTX* ctx, OSSL_PARAM params[]) {
    static const auto real = crypto(&EVP_CIPHER_CTX_get_params, "EVP_CIPHER_CTX_get_params");
    return real(ctx, params);
}

[[gnu::visibility("hidden")]] EVP_CIPHER_CTX* EVP_CIPHER_CTX_new() {
    static const auto real = crypto(&EVP_CIPHER_CTX_new, "EVP_CIPHER_CTX_new");
    return real();
}

// In GCM decryption the expected tag is handed over this way and has to be set before
// EVP_DecryptFinal_ex, which compares it.
[[gnu::visibility("hidden")]] int EVP_CIPHER_CTX_set_params(
    EVP_CIPHER_CTX* ctx, const OSSL_PARAM params[]) {
    static const auto real = crypto(&EVP_CIPHER_CTX_set_params, "EVP_CIPHER_CTX_set_params");
    return real(ctx, params);
}

// For GCM this is where the tag is checked. Output of EVP_DecryptUpdate is unauthenticated until
// this returns a positive value, and the forwarder leaves that test to its caller.
[[gnu::visibility("hidden")]] int EVP_DecryptFinal_ex(
    EVP_CIPHER_CTX* ctx, unsigned char* outm, int* outl) {
    static const auto real = crypto(&EVP_DecryptFinal_ex, "EVP_DecryptFinal_ex");
    return real(ctx, outm, outl);
}

// Null arguments leave what was set earlier in place, so cipher, parameters, key and IV can be
// given over several calls on one context.
[[gnu::visibility("hidden")]] int EVP_DecryptInit_ex2(
    EVP_CIPHER_CTX* ctx, const EVP_CIPHER* cipher, const unsigned char* key,
    const unsigned char* iv, const OSSL_PARAM params[]) {
    static const auto real = crypto(&EVP_DecryptInit_ex2, "EVP_DecryptInit_ex2");
    return real(ctx, cipher, key, iv, params);
}

// In GCM a null `out` feeds `in` as additional authenticated data, which must come before the
// ciphertext.
[[gnu::visibility("hidden")]] int EVP_DecryptUpdate(
    EVP_CIPHER_CTX* ctx, unsigned char* out, int* outl, const unsigned char* in, int inl) {
    static const auto real = crypto(&EVP_DecryptUpdate, "EVP_DecryptUpdate");
    return real(ctx, out, outl, in, inl);
}

[[gnu::visibility("hidden")]] int EVP_Digest(const void* data, size_t count, unsigned char* md,
                                           unsigned int* size, const EVP_MD* type, ENGINE* impl) {
    static const auto real = crypto(&EVP_Digest, "EVP_Digest");
    return real(data, count, md, size, type, impl);
}

// With a null `sigret` it reports the largest size in *siglen. In the signing call *siglen is the
// room available on entry and the real length on return, which can be smaller for DER-encoded
// ECDSA signatures.
[[gnu::visibility("hidden")]] int EVP_DigestSign(
    EVP_MD_CTX* ctx, unsigned char* sigret, size_t* siglen, const unsigned char* tbs,
    size_t tbslen) {
    static const auto real = crypto(&EVP_DigestSign, "EVP_DigestSign");
    return real(ctx, sigret, siglen, tbs, tbslen);
}

// The key context put in *pctx belongs to `ctx`, so it is for setting options such as RSA padding
// and must not be passed to EVP_PKEY_CTX_free.
[[gnu::visibility("hidden")]] int EVP_DigestSignInit_ex(
    EVP_MD_CTX* ctx, EVP_PKEY_CTX** pctx, const char* mdname, OSSL_LIB_CTX* libctx,
    const char* props, EVP_PKEY* pkey, const OSSL_PARAM params[]) {
    static const auto real = crypto(&EVP_DigestSignInit_ex, "EVP_DigestSignInit_ex");
    return real(ctx, pctx, mdname, libctx, props, pkey, params);
}

// Gives 1 for a good signature, 0 for a mismatch and possibly a negative value for other errors.
// All of them pass through, so callers must compare with 1 and not just test for non-zero.
[[gnu::visibility("hidden")]] int EVP_DigestVerify(
    EVP_MD_CTX* ctx, const unsigned char* sigret, size_t siglen, const unsigned char* tbs,
    size_t tbslen) {
    static const auto real = crypto(&EVP_DigestVerify, "EVP_DigestVerify");
    return real(ctx, sigret, siglen, tbs, tbslen);
}

[[gnu::visibility("hidden")]] int EVP_DigestVerifyInit_ex(
    EVP_MD_CTX* ctx, EVP_PKEY_CTX** pctx, const char* mdname, OSSL_LIB_CTX* libctx,
    const char* props, EVP_PKEY* pkey, const OSSL_PARAM params[]) {
    static const auto real = crypto(&EVP_DigestVerifyInit_ex, "EVP_DigestVerifyInit_ex");
    return real(ctx, pctx, mdname, libctx, props, pkey, params);
}

[[gnu::visibility("hidden")]] int EVP_EncryptFinal_ex(
    EVP_CIPHER_CTX* ctx, unsigned char* out, int* outl) {
    static const auto real = crypto(&EVP_EncryptFinal_ex, "EVP_EncryptFinal_ex");
    return real(ctx, out, outl);
}

[[gnu::visibility("hidden")]] int EVP_EncryptInit_ex2(
    EVP_CIPHER_CTX* ctx, const EVP_CIPHER* cipher, const unsigned char* key,
    const unsigned char* iv, const OSSL_PARAM params[]) {
    static const auto real = crypto(&EVP_EncryptInit_ex2, "EVP_EncryptInit_ex2");
    return real(ctx, cipher, key, iv, params);
}

[[gnu::visibility("hidden")]] int EVP_EncryptUpdate(
    EVP_CIPHER_CTX* ctx, unsigned char* out, int* outl, const unsigned char* in, int inl) {
    static const auto real = crypto(&EVP_EncryptUpdate, "EVP_EncryptUpdate");
    return real(ctx, out, outl, in, inl);
}

[[gnu::visibility("hidden")]] void EVP_KDF_CTX_free(EVP_KDF_CTX* ctx) {
    static const auto real = crypto(&EVP_KDF_CTX_free, "EVP_KDF_CTX_free");
    return real(ctx);
}

// The new context takes its own reference to `kdf`, so the caller may release the fetched one
// straight afterwards.
[[gnu::visibility("hidden")]] EVP_KDF_CTX* EVP_KDF_CTX_new(EVP_KDF* kdf) {
    static const auto real = crypto(&EVP_KDF_CTX_new, "EVP_KDF_CTX_new");
    return real(kdf);
}

[[gnu::visibility("hidden")]] int EVP_KDF_derive(
    EVP_KDF_CTX* ctx, unsigned char* key, size_t keylen, const OSSL_PARAM params[]) {
    static const auto real = crypto(&EVP_KDF_derive, "EVP_KDF_derive");
    return real(ctx, key, keylen, params);
}

// Null when no loaded provider offers the algorithm. Otherwise the caller holds a reference that
// EVP_KDF_free gives back.
[[gnu::visibility("hidden")]] EVP_KDF* EVP_KDF_fetch(
    OSSL_LIB_CTX* libctx, const char* algorithm, const char* properties) {
    static const auto real = crypto(&EVP_KDF_fetch, "EVP_KDF_fetch");
    return real(libctx, algorithm, properties);
}

[[gnu::visibility("hidden")]] void EVP_KDF_free(EVP_KDF* kdf) {
    static const auto real = crypto(&EVP_KDF_free, "EVP_KDF_free");
    return real(kdf);
}

[[gnu::visibility("hidden")]] void EVP_MD_CTX_free(EVP_MD_CTX* ctx) {
    static const auto real = crypto(&EVP_MD_CTX_free, "EVP_MD_CTX_free");
    return real(ctx);
}

[[gnu::visibility("hidden")]] EVP_MD_CTX* EVP_MD_CTX_new() {
    static const auto real = crypto(&EVP_MD_CTX_new, "EVP_MD_CTX_new");
    return real();
}

[[gnu::visibility("hidden")]] void EVP_PKEY_CTX_free(EVP_PKEY_CTX* ctx) {
    static const auto real = crypto(&EVP_PKEY_CTX_free, "EVP_PKEY_CTX_free");
    return real(ctx);
}

[[gnu::visibility("hidden")]] EVP_PKEY_CTX* EVP_PKEY_CTX_new_from_name(
    OSSL_LIB_CTX* libctx, const char* name, const char* propquery) {
    static const auto real = crypto(&EVP_PKEY_CTX_new_from_name, "EVP_PKEY_CTX_new_from_name");
    return real(libctx, name, propquery);
}

[[gnu::visibility("hidden")]] EVP_PKEY_CTX* EVP_PKEY_CTX_new_from_pkey(
    OSSL_LIB_CTX* libctx, EVP_PKEY* pkey, const char* propquery) {
    static const auto real = crypto(&EVP_PKEY_CTX_new_from_pkey, "EVP_PKEY_CTX_new_from_pkey");
    return real(libctx, pkey, propquery);
}

// Acts only on a context already initialised for an operation; for signatures that is the one
// EVP_DigestSignInit_ex or EVP_DigestVerifyInit_ex puts in *pctx.
[[gnu::visibility("hidden")]] int EVP_PKEY_CTX_set_rsa_padding(EVP_PKEY_CTX* ctx, int pad_mode) {
    static const auto real = crypto(&EVP_PKEY_CTX_set_rsa_padding, "EVP_PKEY_CTX_set_rsa_padding");
    return real(ctx, pad_mode);
}

// Last of three steps, after EVP_PKEY_derive_init and EVP_PKEY_derive_set_peer_ex. With a null
// `key` it only reports the length; otherwise *keylen must hold the size of the buffer on entry.
[[gnu::visibility("hidden")]] int EVP_PKEY_derive(
    EVP_PKEY_CTX* ctx, unsigned char* key, size_t* keylen) {
    static const auto real = crypto(&EVP_PKEY_derive, "EVP_PKEY_derive");
    return real(ctx, key, keylen);
}

[[gnu::visibility("hidden")]] int EVP_PKEY_derive_init(EVP_PKEY_CTX* ctx) {
    static const auto real = crypto(&EVP_PKEY_derive_init, "EVP_PKEY_derive_init");
    return real(ctx);
}

// A non-zero `validate_peer` has the library check the other side's public key before it accepts
// it, so the result must be tested before deriving.
[[gnu::visibility("hidden")]] int EVP_PKEY_derive_set_peer_ex(
    EVP_PKEY_CTX* ctx, EVP_PKEY* peer, int validate_peer) {
    static const auto real = crypto(&EVP_PKEY_derive_set_peer_ex, "EVP_PKEY_derive_set_peer_ex");
    return real(ctx, peer, validate_peer);
}

[[gnu::visibility("hidden")]] void EVP_PKEY_free(EVP_PKEY* pkey) {
    static const auto real = crypto(&EVP_PKEY_free, "EVP_PKEY_free");
    return real(pkey);
}

// Needs EVP_PKEY_fromdata_init on the same context first. `selection` says which parts of the key
// the parameters are to supply, and the key put in *ppkey is the caller's to free.
[[gnu::visibility("hidden")]] int EVP_PKEY_fromdata(
    EVP_PKEY_CTX* ctx, EVP_PKEY** ppkey, int selection, OSSL_PARAM param[]) {
    static const auto real = crypto(&EVP_PKEY_fromdata, "EVP_PKEY_fromdata");
    return real(ctx, ppkey, selection, param);
}

[[gnu::visibility("hidden")]] int EVP_PKEY_fromdata_init(EVP_PKEY_CTX* ctx) {
    static const auto real = crypto(&EVP_PKEY_fromdata_init, "EVP_PKEY_fromdata_init");
    return real(ctx);
}

// When *bn is null the library allocates the number for the caller; for a private value
// BN_clear_free is the fitting release.
[[gnu::visibility("hidden")]] int EVP_PKEY_get_bn_param(
    const EVP_PKEY* pkey, const char* key_name, BIGNUM** bn) {
    static const auto real = crypto(&EVP_PKEY_get_bn_param, "EVP_PKEY_get_bn_param");
    return real(pkey, key_name, bn);
}

[[gnu::visibility("hidden")]] int EVP_PKEY_is_a(const EVP_PKEY* pkey, const char* name) {
    static const auto real = crypto(&EVP_PKEY_is_a, "EVP_PKEY_is_a");
    return real(pkey, name);
}

[[gnu::visibility("hidden")]] int EVP_PKEY_public_check(EVP_PKEY_CTX* ctx) {
    static const auto real = crypto(&EVP_PKEY_public_check, "EVP_PKEY_public_check");
    return real(ctx);
}

// Returns a constant object that belongs to the library, so there is nothing to free. It comes
// from the same libcrypto as the cipher contexts it is used with.
[[gnu::visibility("hidden")]] const EVP_CIPHER* EVP_aes_128_gcm() {
    static const auto real = crypto(&EVP_aes_128_gcm, "EVP_aes_128_gcm");
    return real();
}

[[gnu::visibility("hidden")]] const EVP_CIPHER* EVP_aes_256_gcm() {
    static const auto real = crypto(&EVP_aes_256_gcm, "EVP_aes_256_gcm");
    return real();
}

[[gnu::visibility("hidden")]] const EVP_MD* EVP_sha256() {
    static const auto real = crypto(&EVP_sha256, "EVP_sha256");
    return real();
}

[[gnu::visibility("hidden")]] int OBJ_obj2nid(const ASN1_OBJECT* o) {
    static const auto real = crypto(&OBJ_obj2nid, "OBJ_obj2nid");
    return real(o);
}

[[gnu::visibility("hidden")]] void OSSL_DECODER_CTX_free(OSSL_DECODER_CTX* ctx) {
    static const auto real = crypto(&OSSL_DECODER_CTX_free, "OSSL_DECODER_CTX_free");
    return real(ctx);
}

[[gnu::visibility("hidden")]] OSSL_DECODER_CTX* OSSL_DECODER_CTX_new_for_pkey(
    EVP_PKEY** pkey, const char* input_type, const char* input_struct, const char* keytype,
    int selection, OSSL_LIB_CTX* libctx, const char* propquery) {
    static const auto real =
        crypto(&OSSL_DECODER_CTX_new_for_pkey, "OSSL_DECODER_CTX_new_for_pkey");
    return real(pkey, input_type, input_struct, keytype, selection, libctx, propquery);
}

// Moves *pdata past what it decoded and lowers *pdata_len by as much, so a length still above 0
// after success reveals trailing bytes. Callers should pass a copy of their pointer.
[[gnu::visibility("hidden")]] int OSSL_DECODER_from_data(
    OSSL_DECODER_CTX* ctx, const unsigned char** pdata, size_t* pdata_len) {
    static const auto real = crypto(&OSSL_DECODER_from_data, "OSSL_DECODER_from_data");
    return real(ctx, pdata, pdata_len);
}

[[gnu::visibility("hidden")]] void OSSL_PARAM_BLD_free(OSSL_PARAM_BLD* bld) {
    static const auto real = crypto(&OSSL_PARAM_BLD_free, "OSSL_PARAM_BLD_free");
    return real(bld);
}

[[gnu::visibility("hidden")]] OSSL_PARAM_BLD* OSSL_PARAM_BLD_new() {
    static const auto real = crypto(&OSSL_PARAM_BLD_new, "OSSL_PARAM_BLD_new");
    return real();
}

// The builder keeps the pointer, not a copy, so `bn` must outlive the call to
// OSSL_PARAM_BLD_to_param. The same goes for the buffers of the two string pushes below.
[[gnu::visibility("hidden")]] int OSSL_PARAM_BLD_push_BN(
    OSSL_PARAM_BLD* bld, const char* key, const BIGNUM* bn) {
    static const auto real = crypto(&OSSL_PARAM_BLD_push_BN, "OSSL_PARAM_BLD_push_BN");
    return real(bld, key, bn);
}

[[gnu::visibility("hidden")]] int OSSL_PARAM_BLD_push_octet_string(
    OSSL_PARAM_BLD* bld, const char* key, const void* buf, size_t bsize) {
    static const auto real =
        crypto(&OSSL_PARAM_BLD_push_octet_string, "OSSL_PARAM_BLD_push_octet_string");
    return real(bld, key, buf, bsize);
}

// A `bsize` of 0 makes the library measure the text itself, up to its terminating zero.
[[gnu::visibility("hidden")]] int OSSL_PARAM_BLD_push_utf8_string(
    OSSL_PARAM_BLD* bld, const char* key, const char* buf, size_t bsize) {
    static const auto real =
        crypto(&OSSL_PARAM_BLD_push_utf8_string, "OSSL_PARAM_BLD_push_utf8_string");
    return real(bld, key, buf, bsize);
}

// Copies the pushed values into one array that already has its end marker. The array no longer
// depends on the builder or its inputs and is released with OSSL_PARAM_free.
[[gnu::visibility("hidden")]] OSSL_PARAM* OSSL_PARAM_BLD_to_param(OSSL_PARAM_BLD* bld) {
    static const auto real = crypto(&OSSL_PARAM_BLD_to_param, "OSSL_PARAM_BLD_to_param");
    return real(bld);
}

// An array put together by hand from the construct functions must close with this element, since
// the library reads on until it meets it.
[[gnu::visibility("hidden")]] OSSL_PARAM OSSL_PARAM_construct_end() {
    static const auto real = crypto(&OSSL_PARAM_construct_end, "OSSL_PARAM_construct_end");
    return real();
}

// The element points at `buf`, so the variable must stay alive as long as the array is in use.
[[gnu::visibility("hidden")]] OSSL_PARAM OSSL_PARAM_construct_int(const char* key, int* buf) {
    static const auto real = crypto(&OSSL_PARAM_construct_int, "OSSL_PARAM_construct_int");
    return real(key, buf);
}

[[gnu::visibility("hidden")]] OSSL_PARAM OSSL_PARAM_construct_octet_string(
    const char* key, void* buf, size_t bsize) {
    static const auto real =
        crypto(&OSSL_PARAM_construct_octet_string, "OSSL_PARAM_construct_octet_string");
    return real(key, buf, bsize);
}

[[gnu::visibility("hidden")]] OSSL_PARAM OSSL_PARAM_construct_utf8_string(
    const char* key, char* buf, size_t bsize) {
    static const auto real =
        crypto(&OSSL_PARAM_construct_utf8_string, "OSSL_PARAM_construct_utf8_string");
    return real(key, buf, bsize);
}

// For arrays from OSSL_PARAM_BLD_to_param; those built by hand from the construct functions are
// the caller's own storage and must not come here.
[[gnu::visibility("hidden")]] void OSSL_PARAM_free(OSSL_PARAM* p) {
    static const auto real = crypto(&OSSL_PARAM_free, "OSSL_PARAM_free");
    return real(p);
}

[[gnu::visibility("hidden")]] ASN1_STRING* X509_NAME_ENTRY_get_data(const X509_NAME_ENTRY* ne) {
    static const auto real = crypto(&X509_NAME_ENTRY_get_data, "X509_NAME_ENTRY_get_data");
    return real(ne);
}

[[gnu::visibility("hidden")]] ASN1_OBJECT* X509_NAME_ENTRY_get_object(const X509_NAME_ENTRY* ne) {
    static const auto real = crypto(&X509_NAME_ENTRY_get_object, "X509_NAME_ENTRY_get_object");
    return real(ne);
}

[[gnu::visibility("hidden")]] int X509_NAME_entry_count(const X509_NAME* name) {
    static const auto real = crypto(&X509_NAME_entry_count, "X509_NAME_entry_count");
    return real(name);
}

// Valid positions run from 0 to X509_NAME_entry_count - 1, and others give null. The entry, and
// what the two getters above take from it, remain part of the name.
[[gnu::visibility("hidden")]] X509_NAME_ENTRY* X509_NAME_get_entry(const X509_NAME* name, int loc) {
    static const auto real = crypto(&X509_NAME_get_entry, "X509_NAME_get_entry");
    return real(name, loc);
}

[[gnu::visibility("hidden")]] void X509_STORE_free(X509_STORE* v) {
    static const auto real = crypto(&X509_STORE_free, "X509_STORE_free");
    return real(v);
}

[[gnu::visibility("hidden")]] int X509_STORE_load_file(X509_STORE* ctx, const char* file) {
    static const auto real = crypto(&X509_STORE_load_file, "X509_STORE_load_file");
    return real(ctx, file);
}

[[gnu::visibility("hidden")]] int X509_STORE_load_path(X509_STORE* ctx, const char* path) {
    static const auto real = crypto(&X509_STORE_load_path, "X509_STORE_load_path");
    return real(ctx, path);
}

[[gnu::visibility("hidden")]] X509_STORE* X509_STORE_new() {
    static const auto real = crypto(&X509_STORE_new, "X509_STORE_new");
    return real();
}

[[gnu::visibility("hidden")]] int X509_STORE_set_flags(X509_STORE* ctx, unsigned long flags) {
    static const auto real = crypto(&X509_STORE_set_flags, "X509_STORE_set_flags");
    return real(ctx, flags);
}

// Adds a reference, so one more X509_STORE_free is needed before the store really goes.
[[gnu::visibility("hidden")]] int X509_STORE_up_ref(X509_STORE* v) {
    static const auto real = crypto(&X509_STORE_up_ref, "X509_STORE_up_ref");
    return real(v);
}

[[gnu::visibility("hidden")]] void X509_free(X509* a) {
    static const auto real = crypto(&X509_free, "X509_free");
    return real(a);
}

// The time returned is part of the certificate and must not be used after X509_free; the same
// holds for the other X509 getters below.
[[gnu::visibility("hidden")]] const ASN1_TIME* X509_get0_notAfter(const X509* x) {
    static const auto real = crypto(&X509_get0_notAfter, "X509_get0_notAfter");
    return real(x);
}

[[gnu::visibility("hidden")]] const ASN1_TIME* X509_get0_notBefore(const X509* x) {
    static const auto real = crypto(&X509_get0_notBefore, "X509_get0_notBefore");
    return real(x);
}

[[gnu::visibility("hidden")]] const ASN1_INTEGER* X509_get0_serialNumber(const X509* x) {
    static const auto real = crypto(&X509_get0_serialNumber, "X509_get0_serialNumber");
    return real(x);
}

[[gnu::visibility("hidden")]] X509_NAME* X509_get_issuer_name(const X509* a) {
    static const auto real = crypto(&X509_get_issuer_name, "X509_get_issuer_name");
    return real(a);
}

[[gnu::visibility("hidden")]] X509_NAME* X509_get_subject_name(const X509* a) {
    static const auto real = crypto(&X509_get_subject_name, "X509_get_subject_name");
    return real(a);
}

[[gnu::visibility("hidden")]] ECDSA_SIG* d2i_ECDSA_SIG(
    ECDSA_SIG** a, const unsigned char** in, long len) {
    static const auto real = crypto(&d2i_ECDSA_SIG, "d2i_ECDSA_SIG");
    return real(a, in, len);
}

// Moves *in past the certificate it read, so the distance covered shows whether bytes follow it:
// 900 of 1000 leaves 100. Null means the input could not be parsed.
[[gnu::visibility("hidden")]] X509* d2i_X509(X509** a, const unsigned char** in, long len) {
    static const auto real = crypto(&d2i_X509, "d2i_X509");
    return real(a, in, len);
}

// The i2d functions have three modes: a null `out` only returns the length, a null *out makes the
// library allocate the buffer, and otherwise the bytes go to *out, which is then moved past them.
[[gnu::visibility("hidden")]] int i2d_ASN1_INTEGER(const ASN1_INTEGER* a, unsigned char** out) {
    static const auto real = crypto(&i2d_ASN1_INTEGER, "i2d_ASN1_INTEGER");
    return real(a, out);
}

[[gnu::visibility("hidden")]] int i2d_ECDSA_SIG(const ECDSA_SIG* a, unsigned char** out) {
    static const auto real = crypto(&i2d_ECDSA_SIG, "i2d_ECDSA_SIG");
    return real(a, out);
}

// The output holds the private key, so a buffer the library allocated for it is better returned
// through CRYPTO_clear_free, which wipes it, than through CRYPTO_free.
[[gnu::visibility("hidden")]] int i2d_PrivateKey(const EVP_PKEY* a, unsigned char** pp) {
    static const auto real = crypto(&i2d_PrivateKey, "i2d_PrivateKey");
    return real(a, pp);
}

[[gnu::visibility("hidden")]] int i2d_PublicKey(const EVP_PKEY* a, unsigned char** pp) {
    static const auto real = crypto(&i2d_PublicKey, "i2d_PublicKey");
    return real(a, pp);
}

// One of the two forwarders that go to libssl, so a program that calls neither does not open it
// here. The context takes its own reference to the store, and the caller still has to release its
// own.
[[gnu::visibility("hidden")]] void SSL_CTX_set1_cert_store(SSL_CTX* context, X509_STORE* store) {
    static const auto real = ssl(&SSL_CTX_set1_cert_store, "SSL_CTX_set1_cert_store");
    return real(context, store);
}

// Adds the given bits to those already set and returns the whole mask: with 0x4 set, an `op` of
// 0x1 gives 0x5. It cannot clear an option.
[[gnu::visibility("hidden")]] uint64_t SSL_CTX_set_options(SSL_CTX* ctx, uint64_t op) {
    static const auto real = ssl(&SSL_CTX_set_options, "SSL_CTX_set_options");
    return real(ctx, op);
}

}  // extern "C"
