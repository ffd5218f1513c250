/*
 * Describes the binary contract between the runtime and the engine's TLS code as plain structs,
 * integers and function pointers. A caller fetches the table, obtains an error state from it and
 * passes that state to the calls that can fail, most of which have no other way to report an
 * error. A context is created from a protocol range and a set of callbacks, then driven through
 * the handshake, reads and writes, and finally freed through the same table.
 */
#pragma once
// The TLS interface the runtime's TLS provider runs on: a flat table the engine
// installs at start-up. The runtime carries the bytes itself (the read and
// write callbacks); the engine does the cryptography and the TLS state machine.
#include <cstddef>
#include <cstdint>

namespace sr::tls
{
// These numbers cross the table as a plain uint32_t, so both sides must agree on them; renumbering
// one changes what the other side understands.
enum TlsErrorCode : uint32_t
{
    ErrNone = 0,
    ErrInvalidArgument = 1,
    ErrInvalidFormat = 2,
    ErrInvalidPassword = 3,
    ErrInvalidState = 4,
    ErrBufferTooSmall = 5,
    ErrInternal = 7,
    ErrRandomFailed = 9,
    ErrStreamClosed = 10,
    ErrWouldBlock = 0x100001,
    ErrVerifyAborted = 0x100004,
};

// The results between success and the fatal error are single bits and can be combined: expired
// with a wrong name is 0x1 | 0x4 = 0x5. VerifyFatalError has every bit set, so compare with it as
// a whole before testing single bits.
enum TlsVerifyResult : uint32_t
{
    VerifySuccess = 0,
    VerifyExpired = 0x00000001,
    VerifyRevoked = 0x00000002,
    VerifyNameMismatch = 0x00000004,
    VerifyNotTrusted = 0x00000008,
    VerifyOtherError = 0x08000000,
    VerifyNotDone = 0x80000000,
    VerifyFatalError = 0xFFFFFFFF,
};

// The numbers rise with the protocol version, so versions can be compared as integers as long as
// TlsProtocolUnknown is ruled out first.
enum TlsProtocol : uint32_t
{
    TlsProtocolTls10 = 0,
    TlsProtocolTls11 = 1,
    TlsProtocolTls12 = 2,
    TlsProtocolUnknown = 3,
};

constexpr uint32_t kTlsErrorStateMagic = 0x06CBFAC7;
// Cipher suite numbers in TLS are 16 bits wide, so this 24-bit value cannot collide with a real
// one.
constexpr uint32_t kTlsInvalidCipherSuite = 0xFFFFFF;

// The fields add up to 4 + 4 + 8 = 16 bytes with no padding. CreateErrorState returns the struct
// by value, so changing its size breaks the contract with the engine.
struct TlsErrorState
{
    uint32_t magic;
    uint32_t code;
    uint64_t reserved;
};

struct TlsProtocolRange
{
    uint32_t min;
    uint32_t max;
};

// A handle is a number, not an owning pointer: the table offers functions to free keys, lists and
// contexts, but none for handles. An absent handle is recognised by comparing it with the table's
// invalidHandle, not with zero.
typedef uint64_t TlsHandle;
// These types are only declared, so the runtime can hold pointers to them but cannot create, copy
// or look into them. What the table creates goes back through its matching free function.
struct TlsKey;
struct TlsCertList;
struct TlsContext;

// The size_t result has no negative value to signal failure with, so errors from the callback
// travel through state.
typedef size_t (*TlsReadCallback)(void* userData, uint8_t* buffer, size_t length, TlsErrorState* state);
typedef size_t (*TlsWriteCallback)(void* userData, const uint8_t* data, size_t length, TlsErrorState* state);
// Passed by value when a context is created. The object behind userData has to stay alive for as
// long as that context may call back.
struct TlsCallbacks
{
    TlsReadCallback read;
    TlsWriteCallback write;
    void* userData;
};

typedef uint32_t (*TlsVerifyCallback)(void* userData, TlsHandle certificateOrChain, uint32_t resultSoFar, TlsErrorState* state);
// The callback answers through outChain and outKey. Both are plain handles, so whatever they refer
// to must be kept alive elsewhere.
typedef void (*TlsCertificateCallback)(void* userData, TlsContext* context, const char* name, size_t nameLength,
    const void* unused, size_t unusedLength, TlsHandle* outChain, TlsHandle* outKey, TlsErrorState* state);
// There is no error state here, so a trace callback cannot report a failure.
typedef void (*TlsTraceCallback)(void* userData, TlsContext* context, const char* text, size_t length);

// The engine fills this struct in and the runtime reads it by offset, so the order and signatures
// of the members are fixed for both sides. Inserting or moving one shifts every member after it.
// Only the pointer is stored on installation, so the table must outlive all use of it.
struct TlsInterface
{
    TlsHandle invalidHandle;
    TlsProtocolRange defaultProtocolRange;
    TlsErrorState (*CreateErrorState)();
    void (*RaiseError)(TlsErrorState* state, uint32_t code);
    TlsHandle (*KeyGetRef)(TlsKey* key, TlsErrorState* state);
    TlsKey* (*KeyParseDer)(const uint8_t* buffer, size_t length, const char* password, size_t passwordLength, TlsErrorState* state);
    TlsKey* (*KeyParsePem)(const char* text, size_t length, const char* password, size_t passwordLength, TlsErrorState* state);
    void (*KeyFree)(TlsKey* key);
    size_t (*CertExportDer)(TlsHandle certificate, uint8_t* buffer, size_t length, TlsErrorState* state);
    TlsHandle (*CertListGetRef)(TlsCertList* list, TlsErrorState* state);
    TlsHandle (*CertListGetCert)(TlsHandle list, size_t index, TlsErrorState* state);
    TlsCertList* (*CertListCreate)(TlsErrorState* state);
    void (*CertListAppend)(TlsCertList* list, TlsHandle certificate, TlsErrorState* state);
    void (*CertListAppendDer)(TlsCertList* list, const uint8_t* buffer, size_t length, TlsErrorState* state);
    size_t (*CertListAppendPem)(TlsCertList* list, const char* text, size_t length, TlsErrorState* state);
    void (*CertListFree)(TlsCertList* list);
    // The two verify functions differ in where trust comes from: this one takes no authorities,
    // while the next is given its own list of them.
    uint32_t (*VerifyWithSystemCAs)(TlsHandle chain, const char* name, size_t nameLength, TlsVerifyCallback callback,
        void* userData, TlsErrorState* state);
    uint32_t (*VerifyWithExplicitCAs)(TlsHandle chain, TlsHandle authorities, const char* name, size_t nameLength,
        TlsVerifyCallback callback, void* userData, TlsErrorState* state);
    // A server supplies its chain and key up front; a client supplies a name instead.
    TlsContext* (*CreateServerContext)(TlsProtocolRange range, TlsCallbacks callbacks, TlsHandle chain, TlsHandle key,
        TlsErrorState* state);
    TlsContext* (*CreateClientContext)(TlsProtocolRange range, TlsCallbacks callbacks, const char* name, size_t nameLength,
        TlsErrorState* state);
    void (*RequireClientAuthentication)(TlsContext* context, TlsHandle authorities, TlsErrorState* state);
    void (*SetCertificateCallback)(TlsContext* context, TlsCertificateCallback callback, void* userData, TlsErrorState* state);
    void (*SetTraceCallback)(TlsContext* context, TlsTraceCallback callback, void* userData, TlsErrorState* state);
    void (*SetVerifyCallback)(TlsContext* context, TlsVerifyCallback callback, void* userData, TlsErrorState* state);
    void (*SetCipherSuites)(TlsContext* context, const uint32_t* suites, size_t count, TlsErrorState* state);
    uint32_t (*GetCipherSuite)(TlsContext* context, TlsErrorState* state);
    uint32_t (*GetProtocol)(TlsContext* context, TlsErrorState* state);
    uint32_t (*ProcessHandshake)(TlsContext* context, TlsErrorState* state);
    size_t (*Read)(TlsContext* context, uint8_t* buffer, size_t length, TlsErrorState* state);
    size_t (*Write)(TlsContext* context, const uint8_t* data, size_t length, TlsErrorState* state);
    void (*NotifyClose)(TlsContext* context, TlsErrorState* state);
    void (*FreeContext)(TlsContext* context);
    void (*GenerateRandomBytes)(uint8_t* buffer, size_t length, TlsErrorState* state);
};

// The engine installs its table once at start-up; null until then.
void InstallTlsInterface(const TlsInterface* table);
// Returns the pointer as stored, so a caller has to test it for null before using a member.
const TlsInterface* GetTlsInterface();
}
