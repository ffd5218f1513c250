/*
 * Provides TLS keys, certificate lists, chain verification and client or server sessions on top of
 * mbedTLS, and hands them out as one table of functions. Callers hold opaque handles and an error
 * state that keeps its first failure; a call given a failed state returns without doing its work.
 * A context is created, then given optional callbacks, client authorities and cipher suites, then
 * driven through ProcessHandshake until it finishes; reading, writing and closing work only after
 * that. Encrypted bytes travel through the caller's callbacks by way of SendHook and ReceiveHook,
 * while VerifyHook judges the peer. Contexts share one random generator and one set of system
 * trust anchors.
 */
#include "Modules/TLS/TlsModule.h"

#include <mbedtls/ctr_drbg.h>
#include <mbedtls/debug.h>
#include <mbedtls/entropy.h>
#include <mbedtls/error.h>
#include <mbedtls/pk.h>
#include <mbedtls/ssl.h>
#include <mbedtls/x509_crt.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Runtime/Modules/ModuleRegistration.h"

using namespace sr::tls;

// KeyGetRef hands out the address of this struct and KeyOf goes from that address to pk, so the
// two must change together.
struct sr::tls::TlsKey
{
    mbedtls_pk_context pk;
};

// The first certificate sits in the struct itself and later ones hang off its next pointer. A new
// list therefore has one empty entry whose raw.p is null, which is how the functions below tell an
// empty list from a filled one.
struct sr::tls::TlsCertList
{
    mbedtls_x509_crt chain;
};

// The library keeps raw pointers into this object: the config points at the cipher suites and
// certificates, and the hooks get the context's address as their data. It must stay at one address
// from CreateContext to FreeContext, so never copy or move it.
struct sr::tls::TlsContext
{
    mbedtls_ssl_context ssl;
    mbedtls_ssl_config config;
    // Copies owned by the context, made in CreateServerContext, so the caller may free its own
    // list and key afterwards.
    mbedtls_x509_crt ownChain;
    mbedtls_pk_context ownKey;
    mbedtls_x509_crt clientAuthorities;
    TlsCallbacks callbacks;
    std::string name;
    bool hasName = false;
    bool server = false;
    TlsCertificateCallback certificateCallback = nullptr;
    void* certificateUserData = nullptr;
    TlsVerifyCallback verifyCallback = nullptr;
    void* verifyUserData = nullptr;
    TlsTraceCallback traceCallback = nullptr;
    void* traceUserData = nullptr;
    // Holds the verdict in the runtime's terms, because the library's flags only carry a general
    // refusal bit once VerifyHook has answered. It stays VerifyNotDone when no peer certificate
    // was judged.
    uint32_t lastVerifyResult = VerifyNotDone;
    // The transport callbacks report into these two states. Read and Write copy them to the caller
    // afterwards, so an error raised by a callback comes back unchanged.
    TlsErrorState readState;
    TlsErrorState writeState;
    bool handshakeFinished = false;
    bool closed = false;
    bool clientAuthRequired = false;
    // Zero-terminated list that the config refers to by pointer, so it has to live as long as the
    // config.
    std::vector<int> cipherSuites;
};

namespace
{
// Objects are aligned, so none can have the address 1. Handles of 0 are turned away as well by
// Certificate and KeyOf.
constexpr TlsHandle kInvalidHandle = 1;
// Size of the buffer a private key is written to while it is copied into a server context. A key
// whose DER form is longer fails with ErrBufferTooSmall.
constexpr size_t kMaxKeyDer = 5679;

TlsErrorState FreshState() { return TlsErrorState{kTlsErrorStateMagic, 0, 0}; }

// Functions that begin with this test do nothing once an earlier call has failed, so a caller can
// run several in a row and look at the state once at the end.
bool Usable(const TlsErrorState* state) { return state != nullptr && state->code == 0 && state->magic == kTlsErrorStateMagic; }

void RaiseError(TlsErrorState* state, uint32_t code)
{
    // Only the first failure is recorded. Later code relies on this and raises a general error
    // without checking whether a more exact one is already there.
    if (state == nullptr || state->code != 0)
        return;
    state->code = code;
    state->reserved = 0;
}

// The library's code behind the failure goes with it, when this is the first failure.
void RaiseLibrary(TlsErrorState* state, uint32_t code, int library)
{
    if (state == nullptr || state->code != 0)
        return;
    state->code = code;
    // The sign is extended to 64 bits before the cast, so a negative library code can be read
    // back: -1 is stored as 64 one bits and becomes -1 again as a signed value.
    state->reserved = uint64_t(int64_t(library));
}

// A handle is the object's plain address. It carries no type and no ownership, so it is valid only
// while the object lives, and the receiver has to know whether it means a key or a certificate.
template<class T>
TlsHandle HandleOf(T* object) { return object != nullptr ? TlsHandle(reinterpret_cast<uintptr_t>(object)) : kInvalidHandle; }

// The same kind of handle stands for a whole list and for one certificate, since a list is its
// first entry. Code that follows next from the result sees that certificate and the ones after it.
mbedtls_x509_crt* Certificate(TlsHandle handle)
{
    return handle == kInvalidHandle || handle == 0 ? nullptr : reinterpret_cast<mbedtls_x509_crt*>(uintptr_t(handle));
}

mbedtls_pk_context* KeyOf(TlsHandle handle)
{
    return handle == kInvalidHandle || handle == 0 ? nullptr : &reinterpret_cast<TlsKey*>(uintptr_t(handle))->pk;
}

// Turns the library's verification flags into the runtime's. The low four bits have the same
// meaning in both and pass straight through; the higher ones are folded into two general results.
// For example, 0x08 stays 8, 0x48 becomes 8 with VerifyNotDone added, and 0x4001 becomes 1 with
// VerifyOtherError added.
uint32_t MapFlags(uint32_t flags)
{
    if (flags == 0)
        return VerifySuccess;
    uint32_t result = flags & 0xF;
    if (flags & 0x30)
        result |= VerifyOtherError;
    if (flags & 0xC0)
        result |= VerifyNotDone;
    if (flags & 0xFFF00)
        result |= VerifyOtherError;
    // Flags that are set but fall outside the masks must not come out as success, so a result of
    // zero here turns into VerifyOtherError.
    return result != 0 ? result : uint32_t(VerifyOtherError);
}

// Signatures of SHA-224 and up, any key type and curve, RSA of 2,048 bits or more.
const mbedtls_x509_crt_profile kProfile = {
    MBEDTLS_X509_ID_FLAG(MBEDTLS_MD_SHA224) | MBEDTLS_X509_ID_FLAG(MBEDTLS_MD_SHA256) |
        MBEDTLS_X509_ID_FLAG(MBEDTLS_MD_SHA384) | MBEDTLS_X509_ID_FLAG(MBEDTLS_MD_SHA512),
    0xFFFFFFF, 0xFFFFFFF, 2048};

struct SharedRandom
{
    mbedtls_entropy_context entropy;
    mbedtls_ctr_drbg_context drbg;
    // Deliberately empty, but not null. The library reports an error when verification is required
    // and its CA chain is null; with this list it goes on to call VerifyHook, which makes the real
    // decision.
    mbedtls_x509_crt emptyAuthorities;
    bool seeded = false;

    SharedRandom()
    {
        mbedtls_entropy_init(&entropy);
        mbedtls_ctr_drbg_init(&drbg);
        mbedtls_x509_crt_init(&emptyAuthorities);
        seeded = mbedtls_ctr_drbg_seed(&drbg, mbedtls_entropy_func, &entropy, nullptr, 0) == 0;
    }
    ~SharedRandom()
    {
        // The generator keeps a pointer to the entropy context it was seeded from, so it is freed
        // before the entropy.
        mbedtls_x509_crt_free(&emptyAuthorities);
        mbedtls_ctr_drbg_free(&drbg);
        mbedtls_entropy_free(&entropy);
    }
};

SharedRandom& Shared()
{
    // Built on first use, and the language guarantees that threads arriving together construct it
    // only once.
    static SharedRandom s_Shared;
    return s_Shared;
}

// What "the system" trusts: the CA bundle of the distribution, or test anchors.
struct TrustStore
{
    // Guards the three fields below, which change together: anchors is meaningful only while
    // loaded is true.
    std::mutex lock;
    std::shared_ptr<mbedtls_x509_crt> anchors;
    std::string pem;
    bool loaded = false;
};

TrustStore& Trust()
{
    static TrustStore s_Trust;
    return s_Trust;
}

// Parses the anchors on the first call and hands out the same list until SetTlsSystemTrustAnchors
// clears it. The caller receives a shared pointer, so its list stays alive even if the anchors are
// replaced in the middle of a verification.
std::shared_ptr<mbedtls_x509_crt> SystemAnchors()
{
    TrustStore& trust = Trust();
    std::lock_guard<std::mutex> lock(trust.lock);
    if (!trust.loaded)
    {
        // The library allocates further entries behind the first one, so the deleter must free the
        // chain's contents before deleting the head.
        std::shared_ptr<mbedtls_x509_crt> list(new mbedtls_x509_crt, [](mbedtls_x509_crt* c) {
            mbedtls_x509_crt_free(c);
            delete c;
        });
        mbedtls_x509_crt_init(list.get());
        if (trust.pem.empty())
        {
            // A negative result means the directory could not be read at all; a positive one
            // counts files that failed to parse while the others were loaded. Only the negative
            // case falls back to the single bundle file.
            if (mbedtls_x509_crt_parse_path(list.get(), "/etc/ssl/certs") < 0)
                mbedtls_x509_crt_parse_file(list.get(), "/etc/ssl/certs/ca-certificates.crt");
        }
        else
            mbedtls_x509_crt_parse(list.get(), reinterpret_cast<const unsigned char*>(trust.pem.c_str()), trust.pem.size() + 1);
        trust.anchors = list;
        // Set whatever the parsing returned, so a failed load is not tried again on each
        // verification. The list is then empty, and chains checked against it are not trusted.
        trust.loaded = true;
    }
    return trust.anchors;
}

// Space, or codes 9 to 13: tab, line feed, vertical tab, form feed and carriage return. Unlike
// isspace, it does not depend on the locale.
bool IsSpace(char c) { return c == ' ' || (c >= 9 && c <= 13); }

int Base64Value(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

// The first PEM block of the text as DER; false (and ErrInvalidFormat) without one.
bool PemToDer(const char* text, size_t length, std::vector<uint8_t>& der, TlsErrorState* state)
{
    der.clear();
    const std::string_view view(text, length);
    const size_t begin = view.find("-----BEGIN ");
    // The position found is that of the line break before the END marker, so the decoding loop
    // stops ahead of the dashes.
    const size_t end = view.find("\n-----END ");
    if (begin == std::string_view::npos || end == std::string_view::npos)
    {
        RaiseError(state, ErrInvalidFormat);
        return false;
    }
    // The marker "-----BEGIN " is 11 characters long. From there the first loop passes the label
    // up to its dashes, and the second passes the dashes and the line break. With "-----BEGIN
    // CERTIFICATE-----" and then "MII" on the next line, at ends on the M.
    size_t at = begin + 11;
    while (at < view.size() && view[at] != '-')
        ++at;
    while (at < view.size() && (view[at] == '-' || IsSpace(view[at])))
        ++at;
    uint32_t bits = 0;
    int count = 0;
    for (; at < end && at < view.size(); ++at)
    {
        const char c = view[at];
        if (IsSpace(c))
            continue;
        // Padding ends the data, and count then tells how many characters of the last group were
        // real.
        if (c == '=')
            break;
        const int value = Base64Value(c);
        if (value < 0)
        {
            der.clear();
            RaiseError(state, ErrInvalidFormat);
            return false;
        }
        // Four characters of six bits each make three bytes. "TUFO" has the values 19, 20, 5 and
        // 14, which add up to 0x4D414E and give the bytes 4D, 41 and 4E.
        bits = (bits << 6) | uint32_t(value);
        if (++count == 4)
        {
            der.push_back(uint8_t(bits >> 16));
            der.push_back(uint8_t(bits >> 8));
            der.push_back(uint8_t(bits));
            bits = 0;
            count = 0;
        }
    }
    // A short last group carries spare low bits that are shifted away. Two characters hold 12
    // bits, so "TQ==" gives the single byte 4D; three hold 18 bits, so "TUE=" gives 4D and 41.
    if (count == 2)
        der.push_back(uint8_t(bits >> 4));
    else if (count == 3)
    {
        der.push_back(uint8_t(bits >> 10));
        der.push_back(uint8_t(bits >> 2));
    }
    // This also catches an END marker that stands before the BEGIN marker, because the decoding
    // loop then never runs.
    if (der.empty())
    {
        RaiseError(state, ErrInvalidFormat);
        return false;
    }
    return true;
}

// --- Error states and keys -----------------------------------------------------------

TlsErrorState CreateErrorState() { return FreshState(); }

TlsHandle KeyGetRef(TlsKey* key, TlsErrorState* state)
{
    if (!Usable(state))
        return kInvalidHandle;
    if (key == nullptr)
    {
        RaiseError(state, ErrInvalidArgument);
        return kInvalidHandle;
    }
    return HandleOf(key);
}

// The caller owns the returned key and releases it with KeyFree. A password that is null or has
// length zero is passed to the library as no password at all.
TlsKey* KeyParseDer(const uint8_t* buffer, size_t length, const char* password, size_t passwordLength, TlsErrorState* state)
{
    if (!Usable(state))
        return nullptr;
    if (buffer == nullptr || length == 0)
    {
        RaiseError(state, ErrInvalidArgument);
        return nullptr;
    }
    TlsKey* key = new TlsKey;
    mbedtls_pk_init(&key->pk);
    const bool withPassword = password != nullptr && passwordLength != 0;
    const int result = mbedtls_pk_parse_key(&key->pk, buffer, length, withPassword ? reinterpret_cast<const unsigned char*>(password) : nullptr,
        withPassword ? passwordLength : 0);
    if (result != 0)
    {
        // A missing or wrong password gets its own code, so that a caller can tell it from damaged
        // data and ask for the password again.
        const bool passwordProblem = result == MBEDTLS_ERR_PK_PASSWORD_REQUIRED || result == MBEDTLS_ERR_PK_PASSWORD_MISMATCH;
        RaiseLibrary(state, passwordProblem ? ErrInvalidPassword : ErrInvalidFormat, result);
        // A failed parse may leave parts of a key behind, so pk is freed before the struct is
        // deleted.
        mbedtls_pk_free(&key->pk);
        delete key;
        return nullptr;
    }
    return key;
}

// Only the first PEM block is read. Its label is ignored, and the library works out the kind of
// key from the DER bytes.
TlsKey* KeyParsePem(const char* text, size_t length, const char* password, size_t passwordLength, TlsErrorState* state)
{
    if (!Usable(state))
        return nullptr;
    if (text == nullptr || length == 0)
    {
        RaiseError(state, ErrInvalidArgument);
        return nullptr;
    }
    std::vector<uint8_t> der;
    if (!PemToDer(text, length, der, state))
        return nullptr;
    return KeyParseDer(der.data(), der.size(), password, passwordLength, state);
}

void KeyFree(TlsKey* key)
{
    if (key == nullptr)
        return;
    mbedtls_pk_free(&key->pk);
    delete key;
}

// --- Certificates ----------------------------------------------------------------------

size_t CertExportDer(TlsHandle handle, uint8_t* buffer, size_t length, TlsErrorState* state)
{
    if (!Usable(state))
        return 0;
    mbedtls_x509_crt* certificate = Certificate(handle);
    if (certificate == nullptr || certificate->raw.p == nullptr)
    {
        RaiseError(state, ErrInvalidArgument);
        return 0;
    }
    // With a null buffer the call is a size query: a caller asks for the length first, allocates,
    // and then calls again. The length argument is not looked at in this case.
    if (buffer == nullptr)
        return certificate->raw.len;
    if (length < certificate->raw.len)
    {
        RaiseError(state, ErrBufferTooSmall);
        return 0;
    }
    std::memcpy(buffer, certificate->raw.p, certificate->raw.len);
    return certificate->raw.len;
}

TlsHandle CertListGetRef(TlsCertList* list, TlsErrorState* state)
{
    if (!Usable(state))
        return kInvalidHandle;
    if (list == nullptr)
    {
        RaiseError(state, ErrInvalidArgument);
        return kInvalidHandle;
    }
    return HandleOf(&list->chain);
}

// An index past the end, or an empty list, gives kInvalidHandle without raising an error, so a
// caller can count up from 0 until it gets that value.
TlsHandle CertListGetCert(TlsHandle list, size_t index, TlsErrorState* state)
{
    if (!Usable(state))
        return kInvalidHandle;
    mbedtls_x509_crt* certificate = Certificate(list);
    if (certificate == nullptr)
    {
        RaiseError(state, ErrInvalidArgument);
        return kInvalidHandle;
    }
    for (size_t i = 0; i < index && certificate != nullptr; ++i)
        certificate = certificate->next;
    return certificate != nullptr && certificate->raw.p != nullptr ? HandleOf(certificate) : kInvalidHandle;
}

TlsCertList* CertListCreate(TlsErrorState* state)
{
    if (!Usable(state))
        return nullptr;
    TlsCertList* list = new TlsCertList;
    mbedtls_x509_crt_init(&list->chain);
    return list;
}

void CertListAppendDer(TlsCertList* list, const uint8_t* buffer, size_t length, TlsErrorState* state)
{
    if (!Usable(state))
        return;
    if (list == nullptr || buffer == nullptr || length == 0)
    {
        RaiseError(state, ErrInvalidArgument);
        return;
    }
    // The library copies the DER bytes into the new entry, so the buffer can be released after the
    // call.
    const int result = mbedtls_x509_crt_parse_der(&list->chain, buffer, length);
    if (result != 0)
        RaiseLibrary(state, ErrInvalidFormat, result);
}

// Copies the one certificate the handle points at. Entries after it are not followed, so a whole
// list has to be appended entry by entry.
void CertListAppend(TlsCertList* list, TlsHandle handle, TlsErrorState* state)
{
    if (!Usable(state))
        return;
    mbedtls_x509_crt* certificate = Certificate(handle);
    if (list == nullptr || certificate == nullptr || certificate->raw.p == nullptr)
    {
        RaiseError(state, ErrInvalidArgument);
        return;
    }
    CertListAppendDer(list, certificate->raw.p, certificate->raw.len, state);
}

// Adds the certificate of each PEM block and returns how many were added. The caller should look
// at the state as well as the count: with three blocks of which the second is malformed, it
// returns 2 and state holds the second block's error.
size_t CertListAppendPem(TlsCertList* list, const char* text, size_t length, TlsErrorState* state)
{
    if (!Usable(state))
        return 0;
    if (list == nullptr || text == nullptr || length == 0)
    {
        RaiseError(state, ErrInvalidArgument);
        return 0;
    }
    const std::string_view view(text, length);
    size_t count = 0;
    // Searching from at + 1 leaves the current marker behind and finds the next one, whether or
    // not the current block could be decoded.
    for (size_t at = view.find("-----BEGIN "); at != std::string_view::npos; at = view.find("-----BEGIN ", at + 1))
    {
        // Each block gets its own state. With a shared one, the first bad block would make
        // CertListAppendDer skip the good blocks after it.
        TlsErrorState local = FreshState();
        std::vector<uint8_t> der;
        if (PemToDer(text + at, length - at, der, &local))
            CertListAppendDer(list, der.data(), der.size(), &local);
        if (!Usable(&local))
            *state = local;
        else
            ++count;
    }
    if (count > 0)
        return count;
    // Text of white space alone counts as an empty list and gives 0 without an error. Any other
    // text without a block is a format error, unless a failed block has already left its own error
    // in state.
    for (char c : view)
        if (!IsSpace(c))
        {
            RaiseError(state, ErrInvalidFormat);
            break;
        }
    return 0;
}

void CertListFree(TlsCertList* list)
{
    if (list == nullptr)
        return;
    mbedtls_x509_crt_free(&list->chain);
    delete list;
}

// --- Verification ----------------------------------------------------------------------

struct VerifyForward
{
    TlsVerifyCallback callback;
    void* userData;
    TlsErrorState* state;
    uint32_t last;
};

// Adapts the library's per-certificate callback to the runtime's. The runtime's answer replaces
// the library's flags: zero clears them, and any other value marks the certificate as refused.
int ForwardVerify(void* data, mbedtls_x509_crt* certificate, int, uint32_t* flags)
{
    VerifyForward& forward = *static_cast<VerifyForward*>(data);
    forward.last = forward.callback(forward.userData, HandleOf(certificate), MapFlags(*flags), forward.state);
    *flags = forward.last == 0 ? 0 : MBEDTLS_X509_BADCERT_OTHER;
    // An error raised by the callback ends the verification at once instead of moving on to the
    // next certificate.
    return Usable(forward.state) ? 0 : MBEDTLS_ERR_X509_FATAL_ERROR;
}

uint32_t VerifyWithExplicitCAs(TlsHandle chainHandle, TlsHandle authoritiesHandle, const char* name, size_t nameLength,
    TlsVerifyCallback callback, void* userData, TlsErrorState* state)
{
    mbedtls_x509_crt* chain = Certificate(chainHandle);
    mbedtls_x509_crt* authorities = Certificate(authoritiesHandle);
    if (!Usable(state))
        return VerifyFatalError;
    if (chain == nullptr || authorities == nullptr)
    {
        RaiseError(state, ErrInvalidArgument);
        return VerifyFatalError;
    }
    // The name comes with a length and need not end in a null character, while the library expects
    // a C string, hence the copy. A null name turns off the host name check.
    const std::string expected = name != nullptr ? std::string(name, nameLength) : std::string();
    uint32_t flags = 0;
    VerifyForward forward{callback, userData, state, 0};
    const int result = mbedtls_x509_crt_verify_with_profile(chain, authorities, nullptr, &kProfile,
        name != nullptr ? expected.c_str() : nullptr, &flags, callback != nullptr ? &ForwardVerify : nullptr, &forward);
    uint32_t verify = callback != nullptr ? forward.last : MapFlags(flags);
    // An untrusted chain is an ordinary outcome that is reported through the return value, so only
    // other library failures go into state.
    if (result != 0 && result != MBEDTLS_ERR_X509_CERT_VERIFY_FAILED)
        RaiseLibrary(state, ErrInternal, result);
    if (!Usable(state))
        verify = VerifyFatalError;
    // A callback can return VerifyFatalError without raising anything. This makes sure state shows
    // a failure then too, and leaves an earlier error as it is.
    if (verify == VerifyFatalError)
        RaiseError(state, ErrVerifyAborted);
    return verify;
}

uint32_t VerifyWithSystemCAs(TlsHandle chainHandle, const char* name, size_t nameLength, TlsVerifyCallback callback, void* userData,
    TlsErrorState* state)
{
    if (!Usable(state))
        return VerifyFatalError;
    if (Certificate(chainHandle) == nullptr)
    {
        RaiseError(state, ErrInvalidArgument);
        return VerifyFatalError;
    }
    // The local pointer keeps the anchors alive until the verification below has returned, since
    // the handle made from it owns nothing.
    std::shared_ptr<mbedtls_x509_crt> anchors = SystemAnchors();
    return VerifyWithExplicitCAs(chainHandle, HandleOf(anchors.get()), name, nameLength, callback, userData, state);
}

// --- Contexts -----------------------------------------------------------------------------

int SendHook(void* data, const unsigned char* buffer, size_t length)
{
    TlsContext& context = *static_cast<TlsContext*>(data);
    context.writeState = FreshState();
    const size_t taken = context.callbacks.write(context.callbacks.userData, buffer, length, &context.writeState);
    if (context.writeState.code == ErrWouldBlock)
        return MBEDTLS_ERR_SSL_WANT_WRITE;
    if (context.writeState.code != 0)
        return -1;
    // A count larger than what was offered is cut down to length, because the library would
    // otherwise advance past the end of its buffer.
    return int(std::min(taken, length));
}

// The mirror of SendHook for incoming bytes, with readState in the place of writeState.
int ReceiveHook(void* data, unsigned char* buffer, size_t length)
{
    TlsContext& context = *static_cast<TlsContext*>(data);
    context.readState = FreshState();
    const size_t given = context.callbacks.read(context.callbacks.userData, buffer, length, &context.readState);
    if (context.readState.code == ErrWouldBlock)
        return MBEDTLS_ERR_SSL_WANT_READ;
    if (context.readState.code != 0)
        return -1;
    return int(std::min(given, length));
}

// The peer's certificate is judged once, as a chain: by the runtime's callback,
// by the client authorities a server requires, or by the system's trust.
int VerifyHook(void* data, mbedtls_x509_crt* certificate, int depth, uint32_t* flags)
{
    TlsContext& context = *static_cast<TlsContext*>(data);
    // The library calls this for each level of the chain and merges the flags into its verdict. On
    // a client its CA list is empty, so the top level would count as untrusted; clearing the upper
    // levels leaves the decision to the call for depth 0, whose certificate still links to the
    // rest of the peer's chain.
    if (depth > 0)
    {
        *flags = 0;
        return 0;
    }
    // The library gives this hook no way to reach the caller's state, so a failure is collected
    // here and passed on as a return code and through lastVerifyResult.
    TlsErrorState local = FreshState();
    uint32_t result;
    if (context.verifyCallback != nullptr)
        result = context.verifyCallback(context.verifyUserData, HandleOf(certificate), MapFlags(*flags), &local);
    else if (context.server)
        result = VerifyWithExplicitCAs(HandleOf(certificate), HandleOf(&context.clientAuthorities), nullptr, 0, nullptr, nullptr, &local);
    else
        result = VerifyWithSystemCAs(HandleOf(certificate), context.name.c_str(), context.name.size(), nullptr, nullptr, &local);
    context.lastVerifyResult = result;
    if (!Usable(&local))
    {
        context.lastVerifyResult = VerifyFatalError;
        *flags = MBEDTLS_X509_BADCERT_OTHER;
        return MBEDTLS_ERR_X509_FATAL_ERROR;
    }
    *flags = result != 0 ? MBEDTLS_X509_BADCERT_OTHER : 0;
    // Returning zero does not mean acceptance. The refusal is in the flags, and the library fails
    // the handshake on them when verification is required.
    return 0;
}

void TraceHook(void* data, int, const char*, int, const char* text)
{
    TlsContext& context = *static_cast<TlsContext*>(data);
    if (context.traceCallback != nullptr && text != nullptr)
        context.traceCallback(context.traceUserData, &context, text, std::strlen(text));
}

// Runs on a server when the client has sent a server name, and lets the callback choose the
// certificate for this handshake. The library keeps pointers to the chosen chain and key, so both
// must outlive the handshake.
int ServerNameHook(void* data, mbedtls_ssl_context* ssl, const unsigned char* name, size_t length)
{
    TlsContext& context = *static_cast<TlsContext*>(data);
    TlsHandle chain = kInvalidHandle;
    TlsHandle key = kInvalidHandle;
    TlsErrorState local = FreshState();
    context.certificateCallback(context.certificateUserData, &context, reinterpret_cast<const char*>(name), length, nullptr, 0,
        &chain, &key, &local);
    if (!Usable(&local) || Certificate(chain) == nullptr || KeyOf(key) == nullptr)
        return -1;
    return mbedtls_ssl_set_hs_own_cert(ssl, Certificate(chain), KeyOf(key));
}

// Also accepts a context whose setup broke off halfway, because CreateContext initialises each
// library member before its first step that can fail.
void FreeContext(TlsContext* context)
{
    if (context == nullptr)
        return;
    mbedtls_x509_crt_free(&context->clientAuthorities);
    mbedtls_pk_free(&context->ownKey);
    mbedtls_x509_crt_free(&context->ownChain);
    mbedtls_ssl_free(&context->ssl);
    mbedtls_ssl_config_free(&context->config);
    delete context;
}

// Shared first stage of both kinds of context. The result can be non-null even though state has
// failed, so a caller must test state as well and free the context, as the two functions below do.
TlsContext* CreateContext(TlsProtocolRange range, TlsCallbacks callbacks, bool server, TlsErrorState* state)
{
    if (!Usable(state))
        return nullptr;
    if (range.max < range.min || callbacks.read == nullptr || callbacks.write == nullptr)
    {
        RaiseError(state, ErrInvalidArgument);
        return nullptr;
    }
    TlsContext* context = new TlsContext;
    context->callbacks = callbacks;
    context->server = server;
    context->readState = FreshState();
    context->writeState = FreshState();
    mbedtls_ssl_init(&context->ssl);
    mbedtls_ssl_config_init(&context->config);
    mbedtls_x509_crt_init(&context->ownChain);
    mbedtls_pk_init(&context->ownKey);
    mbedtls_x509_crt_init(&context->clientAuthorities);
    int result = mbedtls_ssl_config_defaults(&context->config, server ? MBEDTLS_SSL_IS_SERVER : MBEDTLS_SSL_IS_CLIENT,
        MBEDTLS_SSL_TRANSPORT_STREAM, MBEDTLS_SSL_PRESET_DEFAULT);
    if (result != 0)
    {
        RaiseLibrary(state, ErrInternal, result);
        FreeContext(context);
        return nullptr;
    }
    SharedRandom& shared = Shared();
    mbedtls_ssl_conf_rng(&context->config, mbedtls_ctr_drbg_random, &shared.drbg);
    // Versions above TLS 1.2 are turned down. The offending number goes along in reserved, where a
    // library code would otherwise stand.
    for (const uint32_t protocol : {range.min, range.max})
        if (protocol > TlsProtocolTls12)
            RaiseLibrary(state, ErrInvalidArgument, int(protocol));
    // The library counts minor versions from 1 for TLS 1.0, while the runtime counts from 0, hence
    // the added one. GetProtocol subtracts it again.
    mbedtls_ssl_conf_min_version(&context->config, MBEDTLS_SSL_MAJOR_VERSION_3, int(range.min) + 1);
    mbedtls_ssl_conf_max_version(&context->config, MBEDTLS_SSL_MAJOR_VERSION_3, int(range.max) + 1);
    mbedtls_ssl_conf_ca_chain(&context->config, &shared.emptyAuthorities, nullptr);
    mbedtls_ssl_conf_verify(&context->config, &VerifyHook, context);
    // Renegotiation stays off: a peer cannot restart the handshake under us.
    mbedtls_ssl_conf_renegotiation(&context->config, MBEDTLS_SSL_RENEGOTIATION_DISABLED);
    result = mbedtls_ssl_setup(&context->ssl, &context->config);
    if (result != 0)
        RaiseLibrary(state, ErrInternal, result);
    mbedtls_ssl_set_bio(&context->ssl, context, &SendHook, &ReceiveHook, nullptr);
    return context;
}

TlsContext* CreateServerContext(TlsProtocolRange range, TlsCallbacks callbacks, TlsHandle chainHandle, TlsHandle keyHandle,
    TlsErrorState* state)
{
    if (!Usable(state))
        return nullptr;
    mbedtls_x509_crt* chain = Certificate(chainHandle);
    mbedtls_pk_context* key = KeyOf(keyHandle);
    if (chain == nullptr || key == nullptr)
    {
        RaiseError(state, ErrInvalidArgument);
        return nullptr;
    }
    TlsContext* context = CreateContext(range, callbacks, true, state);
    if (context == nullptr)
        return nullptr;
    if (!Usable(state))
    {
        FreeContext(context);
        return nullptr;
    }
    int result = 0;
    // Each certificate is parsed anew from its DER bytes into the context's own chain. Entries
    // without bytes, such as the head of an empty list, are passed over.
    for (mbedtls_x509_crt* c = chain; c != nullptr && result == 0; c = c->next)
        if (c->raw.p != nullptr)
            result = mbedtls_x509_crt_parse_der(&context->ownChain, c->raw.p, c->raw.len);
    // The key is copied by writing it out as DER and parsing it back, which gives the context a
    // key of its own that does not depend on the caller's handle.
    std::vector<uint8_t> der(kMaxKeyDer);
    int written = result == 0 ? mbedtls_pk_write_key_der(key, der.data(), der.size()) : result;
    if (written == MBEDTLS_ERR_ASN1_BUF_TOO_SMALL)
    {
        RaiseLibrary(state, ErrBufferTooSmall, written);
        FreeContext(context);
        return nullptr;
    }
    // The library writes DER at the end of the buffer, not at its start. With 1200 bytes written,
    // the key begins at offset 5679 - 1200 = 4479.
    if (written > 0)
        result = mbedtls_pk_parse_key(&context->ownKey, der.data() + der.size() - size_t(written), size_t(written), nullptr, 0);
    else
        result = written < 0 ? written : MBEDTLS_ERR_PK_KEY_INVALID_FORMAT;
    std::fill(der.begin(), der.end(), uint8_t(0));
    if (result == 0)
        result = mbedtls_ssl_conf_own_cert(&context->config, &context->ownChain, &context->ownKey);
    if (result != 0)
    {
        RaiseLibrary(state, ErrInternal, result);
        FreeContext(context);
        return nullptr;
    }
    return context;
}

TlsContext* CreateClientContext(TlsProtocolRange range, TlsCallbacks callbacks, const char* name, size_t nameLength, TlsErrorState* state)
{
    if (!Usable(state))
        return nullptr;
    if (name == nullptr)
    {
        RaiseError(state, ErrInvalidArgument);
        return nullptr;
    }
    TlsContext* context = CreateContext(range, callbacks, false, state);
    if (context == nullptr)
        return nullptr;
    if (!Usable(state))
    {
        FreeContext(context);
        return nullptr;
    }
    // The name is kept because VerifyHook checks the certificate against it and a client's
    // certificate callback receives it.
    context->name.assign(name, nameLength);
    context->hasName = true;
    // Puts the name into the client's hello, so that a server with several certificates can pick
    // the right one.
    const int result = mbedtls_ssl_set_hostname(&context->ssl, context->name.c_str());
    if (result != 0)
    {
        RaiseLibrary(state, ErrInternal, result);
        FreeContext(context);
        return nullptr;
    }
    return context;
}

void RequireClientAuthentication(TlsContext* context, TlsHandle authoritiesHandle, TlsErrorState* state)
{
    if (!Usable(state))
        return;
    mbedtls_x509_crt* authorities = Certificate(authoritiesHandle);
    if (context == nullptr || authorities == nullptr)
    {
        RaiseError(state, ErrInvalidArgument);
        return;
    }
    // The request has no meaning for a client context and is ignored there without an error.
    if (!context->server)
        return;
    for (mbedtls_x509_crt* c = authorities; c != nullptr; c = c->next)
    {
        if (c->raw.p == nullptr)
            continue;
        const int result = mbedtls_x509_crt_parse_der(&context->clientAuthorities, c->raw.p, c->raw.len);
        if (result != 0)
        {
            RaiseLibrary(state, ErrInternal, result);
            return;
        }
    }
    // Reached only when each authority has been copied, so a failure above leaves the CA chain and
    // the verification mode as they were.
    mbedtls_ssl_conf_ca_chain(&context->config, &context->clientAuthorities, nullptr);
    // Required, not optional: a client without a valid certificate is refused.
    mbedtls_ssl_conf_authmode(&context->config, MBEDTLS_SSL_VERIFY_REQUIRED);
    context->clientAuthRequired = true;
}

void SetCertificateCallback(TlsContext* context, TlsCertificateCallback callback, void* userData, TlsErrorState* state)
{
    if (!Usable(state))
        return;
    if (context == nullptr || callback == nullptr)
    {
        RaiseError(state, ErrInvalidArgument);
        return;
    }
    context->certificateCallback = callback;
    context->certificateUserData = userData;
    // A server asks the callback through the library's server name hook. A client has no such
    // hook, so ProcessHandshake calls the callback itself when the server requests a certificate.
    if (context->server)
        mbedtls_ssl_conf_sni(&context->config, &ServerNameHook, context);
}

// The messages reach the callback at the library's level as it stands: tracing
// one context never turns the library's output up for every other.
void SetTraceCallback(TlsContext* context, TlsTraceCallback callback, void* userData, TlsErrorState* state)
{
    if (!Usable(state))
        return;
    if (context == nullptr || callback == nullptr)
    {
        RaiseError(state, ErrInvalidArgument);
        return;
    }
    context->traceCallback = callback;
    context->traceUserData = userData;
    mbedtls_ssl_conf_dbg(&context->config, &TraceHook, context);
}

void SetVerifyCallback(TlsContext* context, TlsVerifyCallback callback, void* userData, TlsErrorState* state)
{
    if (!Usable(state))
        return;
    if (context == nullptr || callback == nullptr)
    {
        RaiseError(state, ErrInvalidArgument);
        return;
    }
    context->verifyCallback = callback;
    context->verifyUserData = userData;
}

void SetCipherSuites(TlsContext* context, const uint32_t* suites, size_t count, TlsErrorState* state)
{
    if (!Usable(state))
        return;
    if (context == nullptr || suites == nullptr || count == 0)
    {
        RaiseError(state, ErrInvalidArgument);
        return;
    }
    // The whole list is checked before anything is stored, so a bad entry leaves the earlier
    // selection in force.
    for (size_t i = 0; i < count; ++i)
        if (suites[i] == kTlsInvalidCipherSuite)
        {
            RaiseError(state, ErrInvalidArgument);
            return;
        }
    context->cipherSuites.assign(suites, suites + count);
    // The library reads the list up to a zero and keeps only the pointer. Each change to the
    // vector may move its data, so it must be followed by the call below.
    context->cipherSuites.push_back(0);
    mbedtls_ssl_conf_ciphersuites(&context->config, context->cipherSuites.data());
}

// Guards the functions that need a finished handshake and an open stream, and raises a separate
// error for each reason. It does not test state itself; its callers do that first.
bool SessionUsable(TlsContext* context, TlsErrorState* state)
{
    if (context == nullptr)
    {
        RaiseError(state, ErrInvalidArgument);
        return false;
    }
    if (!context->handshakeFinished)
    {
        RaiseError(state, ErrInvalidState);
        return false;
    }
    if (context->closed)
    {
        RaiseError(state, ErrStreamClosed);
        return false;
    }
    return true;
}

uint32_t GetCipherSuite(TlsContext* context, TlsErrorState* state)
{
    if (!Usable(state) || !SessionUsable(context, state) || context->ssl.session == nullptr)
        return kTlsInvalidCipherSuite;
    return uint32_t(context->ssl.session->ciphersuite);
}

uint32_t GetProtocol(TlsContext* context, TlsErrorState* state)
{
    if (!Usable(state) || !SessionUsable(context, state))
        return TlsProtocolUnknown;
    // Minor version 3 is TLS 1.2 and gives 2, and 1 gives 0. Values outside 1 to 3 are reported as
    // unknown.
    const int minor = context->ssl.minor_ver;
    return minor >= 1 && minor <= 3 ? uint32_t(minor - 1) : uint32_t(TlsProtocolUnknown);
}

uint32_t SessionResult(TlsContext* context)
{
    // Before the library has a session it has no flags to offer, so the stored verdict is the
    // answer.
    if (context->ssl.session == nullptr && context->ssl.session_negotiate == nullptr)
        return context->lastVerifyResult;
    uint32_t flags = mbedtls_ssl_get_verify_result(&context->ssl);
    if (flags == uint32_t(-1))
        return context->lastVerifyResult;
    // VerifyHook sets the OTHER bit itself to signal a refusal. Passing it through MapFlags would
    // add VerifyOtherError to the exact reason already stored. For example, a verdict of 8 comes
    // back from the library as 0x100, is masked to 0 here, and stays 8.
    flags &= ~uint32_t(MBEDTLS_X509_BADCERT_OTHER | MBEDTLS_X509_BADCERT_SKIP_VERIFY);
    // What is left are findings the library made on its own, such as a wrong key usage, and these
    // are added to the stored verdict.
    if (flags != 0)
        context->lastVerifyResult |= MapFlags(flags);
    return context->lastVerifyResult;
}

// Moves the handshake on as far as the transport allows. When it raises ErrWouldBlock, the caller
// calls again with a fresh state and the library resumes where it stopped. The return value is
// only the verdict on the certificate, so state has to be checked to learn whether the handshake
// has finished.
uint32_t ProcessHandshake(TlsContext* context, TlsErrorState* state)
{
    if (context == nullptr)
    {
        RaiseError(state, ErrInvalidArgument);
        return VerifyFatalError;
    }
    if (!Usable(state))
        return VerifyFatalError;
    if (context->handshakeFinished)
        return SessionResult(context);
    while (Usable(state))
    {
        if (context->ssl.state == MBEDTLS_SSL_HANDSHAKE_OVER)
        {
            context->handshakeFinished = true;
            return SessionResult(context);
        }
        // Single steps are used instead of the library's full handshake call, because the client
        // certificate has to be supplied at one exact point in between.
        const int result = mbedtls_ssl_handshake_step(&context->ssl);
        if (result != 0)
        {
            const bool blocked = result == MBEDTLS_ERR_SSL_WANT_READ || result == MBEDTLS_ERR_SSL_WANT_WRITE;
            RaiseLibrary(state, blocked ? ErrWouldBlock : ErrInternal, result);
            break;
        }
        // At this point the server's certificate request has been read and the client's answer has
        // not been sent yet, so a certificate set now is still used.
        if (context->certificateCallback != nullptr && !context->server && context->ssl.state == MBEDTLS_SSL_SERVER_HELLO_DONE &&
            context->ssl.client_auth)
        {
            TlsHandle chain = kInvalidHandle;
            TlsHandle key = kInvalidHandle;
            context->certificateCallback(context->certificateUserData, context, context->name.c_str(), context->name.size(), nullptr, 0,
                &chain, &key, state);
            const bool chainValid = Certificate(chain) != nullptr;
            const bool keyValid = KeyOf(key) != nullptr;
            // The callback may return both handles or neither; with neither, the client goes on
            // without a certificate. One without the other is an error.
            if (chainValid != keyValid || !Usable(state))
            {
                context->lastVerifyResult = VerifyFatalError;
                if (state != nullptr)
                {
                    // Written directly and not through RaiseError, so ErrInternal replaces even an
                    // error the callback has raised itself.
                    state->code = ErrInternal;
                    state->reserved = 0;
                }
                break;
            }
            if (chainValid)
            {
                // The config stores pointers to the chain and key and makes no copies, so the
                // callback's objects must live as long as the context uses them.
                const int own = mbedtls_ssl_conf_own_cert(&context->config, Certificate(chain), KeyOf(key));
                if (own != 0)
                    RaiseLibrary(state, ErrInternal, own);
            }
        }
    }
    return SessionResult(context);
}

// A read's or write's library result as bytes moved, or the error it raises.
size_t TransferredBytes(TlsContext* context, int result, TlsErrorState* state)
{
    if (result >= 0)
        return size_t(result);
    if (result == MBEDTLS_ERR_SSL_PEER_CLOSE_NOTIFY)
    {
        // Once the peer has closed, SessionUsable turns away later calls with ErrStreamClosed
        // before they reach the library.
        context->closed = true;
        RaiseError(state, ErrStreamClosed);
    }
    else if (result == MBEDTLS_ERR_SSL_WANT_READ || result == MBEDTLS_ERR_SSL_WANT_WRITE)
        RaiseError(state, ErrWouldBlock);
    else
        RaiseLibrary(state, ErrInternal, result);
    return 0;
}

size_t Read(TlsContext* context, uint8_t* buffer, size_t length, TlsErrorState* state)
{
    if (!Usable(state))
        return 0;
    if (buffer == nullptr)
    {
        RaiseError(state, ErrInvalidArgument);
        return 0;
    }
    if (length == 0 || !SessionUsable(context, state))
        return 0;
    // Reset first: a read served from the library's own buffer calls no callback.
    context->readState = FreshState();
    const int result = mbedtls_ssl_read(&context->ssl, buffer, length);
    *state = context->readState;
    // The state already holds any error from the read callback, so the general error raised here
    // takes effect only when the callback reported none.
    return TransferredBytes(context, result, state);
}

// Can accept fewer bytes than offered, because the library sends at most one record per call; the
// caller sends the remainder with further calls. After ErrWouldBlock, the call must be repeated
// with the same data and length.
size_t Write(TlsContext* context, const uint8_t* data, size_t length, TlsErrorState* state)
{
    if (!Usable(state))
        return 0;
    if (data == nullptr)
    {
        RaiseError(state, ErrInvalidArgument);
        return 0;
    }
    if (length == 0 || !SessionUsable(context, state))
        return 0;
    context->writeState = FreshState();
    const int result = mbedtls_ssl_write(&context->ssl, data, length);
    *state = context->writeState;
    return TransferredBytes(context, result, state);
}

void NotifyClose(TlsContext* context, TlsErrorState* state)
{
    if (!Usable(state) || !SessionUsable(context, state))
        return;
    // The context counts as closed only when the alert has gone out. If the transport blocks, the
    // call can be repeated with a fresh state.
    const int result = mbedtls_ssl_close_notify(&context->ssl);
    if (result == 0)
        context->closed = true;
    else if (result == MBEDTLS_ERR_SSL_WANT_READ || result == MBEDTLS_ERR_SSL_WANT_WRITE)
        RaiseLibrary(state, ErrWouldBlock, result);
    else
        RaiseLibrary(state, ErrInternal, result);
}

void GenerateRandomBytes(uint8_t* buffer, size_t length, TlsErrorState* state)
{
    if (!Usable(state))
        return;
    if (buffer == nullptr)
    {
        RaiseError(state, ErrInvalidArgument);
        return;
    }
    SharedRandom& shared = Shared();
    // The generator limits the size of one request, so the buffer is filled in pieces of at most
    // 1024 bytes: 2500 bytes take requests of 1024, 1024 and 452. On a failure, the pieces before
    // it are already filled in.
    for (size_t at = 0; at < length; at += 1024)
    {
        const size_t piece = std::min<size_t>(1024, length - at);
        const int result = shared.seeded ? mbedtls_ctr_drbg_random(&shared.drbg, buffer + at, piece)
                                         : MBEDTLS_ERR_CTR_DRBG_ENTROPY_SOURCE_FAILED;
        if (result != 0)
        {
            const bool entropy = result == MBEDTLS_ERR_CTR_DRBG_ENTROPY_SOURCE_FAILED || result == MBEDTLS_ERR_CTR_DRBG_REQUEST_TOO_BIG;
            RaiseLibrary(state, entropy ? ErrRandomFailed : ErrInternal, result);
            return;
        }
    }
}

// Makes repeated installs harmless until ForgetInstall clears it. Clearing does not withdraw the
// table; it only lets the next install hand it over again.
bool s_Installed = false;

void InstallIntoScriptRuntime()
{
    if (s_Installed)
        return;
    s_Installed = true;
    sr::tls::InstallTlsInterface(GetTlsModuleInterface());
}

void ForgetInstall() { s_Installed = false; }
void NoTlsHook() {}
ModuleDescriptor s_TlsModule = {nullptr, 0};
}

// The table is filled by position, so its entries must stay in the order in which TlsInterface
// declares its members. It is static, and the returned pointer stays valid until the program ends.
const TlsInterface* GetTlsModuleInterface()
{
    // TLS 1.2 is the least a context gets unless its caller names an older one.
    static const TlsInterface s_Table = {kInvalidHandle, {TlsProtocolTls12, TlsProtocolTls12}, &CreateErrorState, &RaiseError,
        &KeyGetRef, &KeyParseDer, &KeyParsePem, &KeyFree, &CertExportDer, &CertListGetRef, &CertListGetCert, &CertListCreate,
        &CertListAppend, &CertListAppendDer, &CertListAppendPem, &CertListFree, &VerifyWithSystemCAs, &VerifyWithExplicitCAs,
        &CreateServerContext, &CreateClientContext, &RequireClientAuthentication, &SetCertificateCallback, &SetTraceCallback,
        &SetVerifyCallback, &SetCipherSuites, &GetCipherSuite, &GetProtocol, &ProcessHandshake, &Read, &Write, &NotifyClose,
        &FreeContext, &GenerateRandomBytes};
    return &s_Table;
}

// Replaces the anchors used for system verification; an empty string goes back to the certificates
// of the distribution. Nothing is parsed here, so malformed text shows up only when a later
// verification finds no anchor. Existing contexts are affected too, since VerifyHook fetches the
// anchors at each handshake.
void SetTlsSystemTrustAnchors(const std::string& pem)
{
    TrustStore& trust = Trust();
    std::lock_guard<std::mutex> lock(trust.lock);
    trust.pem = pem;
    trust.loaded = false;
    trust.anchors.reset();
}

void RegisterModule_TLS(ModuleCallbackTable& table)
{
    RegisterModule(table, s_TlsModule, &NoTlsHook, &InstallIntoScriptRuntime, &ForgetInstall);
}
