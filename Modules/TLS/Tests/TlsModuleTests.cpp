// The TLS interface over an in-memory pair of byte queues: handshakes that
// block and resume, verification flags of bad certificates, client
// authentication, the protocol floor, and the certificate and key readers.
#include <gtest/gtest.h>

#include <mbedtls/ctr_drbg.h>
#include <mbedtls/ecp.h>
#include <mbedtls/entropy.h>
#include <mbedtls/oid.h>
#include <mbedtls/pk.h>
#include <mbedtls/x509_crt.h>

#include <cstring>
#include <deque>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "Classes/Tests/TestCertificates.h"
#include "Modules/TLS/TlsModule.h"
#include "Runtime/Modules/ModuleRegistration.h"

namespace
{
using namespace sr::tls;

// Every TLS call in these tests goes through this function table, and most take an error state
// that the caller creates, passes along and then inspects. The pointer is dereferenced unchecked,
// so the module must supply a table.
const TlsInterface& T() { return *GetTlsModuleInterface(); }

// --- Certificates made for the run --------------------------------------------------

using TestCertificates::Random;
using KeyPair = TestCertificates::Key;
using TestCertificates::MakeCertificate;

// Holds one trusted authority, one stranger and the certificates made from them, each wrong in at
// most one way. The random source is declared first because members are built in declaration order
// and the keys draw on it.
struct Pki
{
    Random random;
    KeyPair caKey{random}, strangerKey{random}, serverKey{random}, clientKey{random};
    std::string ca, stranger, server, expired, otherHost, unknownIssuer, client, serverKeyPem, clientKeyPem;
    Pki()
    {
        ca = MakeCertificate(random, caKey, caKey, "Sedge TLS Test CA", "Sedge TLS Test CA", "20200101000000", "20991231235959", true, 1);
        // Signed by its own key and never put in the trust store, so whatever it issues has an
        // unknown issuer.
        stranger = MakeCertificate(random, strangerKey, strangerKey, "Stranger CA", "Stranger CA", "20200101000000", "20991231235959", true, 2);
        server = MakeCertificate(random, serverKey, caKey, "localhost", "Sedge TLS Test CA", "20200101000000", "20991231235959", false, 3);
        // The server, expired, otherHost and unknownIssuer certificates share one server key, so a
        // Pair can present any of them with the same private key.
        expired = MakeCertificate(random, serverKey, caKey, "localhost", "Sedge TLS Test CA", "20200101000000", "20210101000000", false, 4);
        otherHost = MakeCertificate(random, serverKey, caKey, "elsewhere.test", "Sedge TLS Test CA", "20200101000000", "20991231235959", false, 5);
        unknownIssuer = MakeCertificate(random, serverKey, strangerKey, "localhost", "Stranger CA", "20200101000000", "20991231235959", false, 6);
        client = MakeCertificate(random, clientKey, caKey, "player", "Sedge TLS Test CA", "20200101000000", "20991231235959", false, 7);
        serverKeyPem = serverKey.Pem();
        clientKeyPem = clientKey.Pem();
    }
};

// Keys and certificates are made once, on the first call, and shared by all tests, so treat the
// result as read-only.
Pki& P()
{
    static Pki s_Pki;
    return s_Pki;
}

// --- An in-memory pair ---------------------------------------------------------------

struct Pipe
{
    std::deque<uint8_t> bytes;
};

struct End
{
    Pipe* in;
    Pipe* out;
    bool failWrites = false;
};

// An empty queue means "try again later", not end of stream: it raises ErrWouldBlock and returns
// 0. Otherwise it hands over what is there, up to length, and a short read is no error.
size_t ReadEnd(void* data, uint8_t* buffer, size_t length, TlsErrorState* state)
{
    End& end = *static_cast<End*>(data);
    if (end.in->bytes.empty())
    {
        T().RaiseError(state, ErrWouldBlock);
        return 0;
    }
    size_t n = 0;
    for (; n < length && !end.in->bytes.empty(); ++n)
    {
        buffer[n] = end.in->bytes.front();
        end.in->bytes.pop_front();
    }
    return n;
}

// The queue has no size limit, so a write takes all its bytes at once and never blocks. Only reads
// make a handshake wait.
size_t WriteEnd(void* data, const uint8_t* bytes, size_t length, TlsErrorState* state)
{
    End& end = *static_cast<End*>(data);
    if (end.failWrites)
    {
        T().RaiseError(state, ErrInternal);
        return 0;
    }
    end.out->bytes.insert(end.out->bytes.end(), bytes, bytes + length);
    return length;
}

// Owns a certificate list for one scope. Handles from Handle() refer to that list, so the object
// has to outlive their use.
struct List
{
    TlsCertList* list;
    explicit List(const std::string& pem)
    {
        TlsErrorState state = T().CreateErrorState();
        list = T().CertListCreate(&state);
        T().CertListAppendPem(list, pem.c_str(), pem.size(), &state);
        // One check covers both calls above, because a state keeps the first error raised in it.
        EXPECT_EQ(0u, state.code);
    }
    ~List() { T().CertListFree(list); }
    TlsHandle Handle()
    {
        TlsErrorState state = T().CreateErrorState();
        return T().CertListGetRef(list, &state);
    }
};

// Owns a private key parsed from PEM without a password and frees it on destruction, so its
// handles are good only while it lives.
struct Key
{
    TlsKey* key;
    explicit Key(const std::string& pem)
    {
        TlsErrorState state = T().CreateErrorState();
        key = T().KeyParsePem(pem.c_str(), pem.size(), nullptr, 0, &state);
        EXPECT_EQ(0u, state.code);
    }
    ~Key() { T().KeyFree(key); }
    TlsHandle Handle()
    {
        TlsErrorState state = T().CreateErrorState();
        return T().KeyGetRef(key, &state);
    }
};

// Joins a client and a server through two crossed queues: what one end writes, the other reads.
// The contexts keep the addresses of the End members, so a Pair must stay where it was built.
struct Pair
{
    Pipe toServer, toClient;
    End clientEnd{&toClient, &toServer};
    End serverEnd{&toServer, &toClient};
    List serverChain;
    Key serverKey;
    TlsContext* client = nullptr;
    TlsContext* server = nullptr;
    TlsErrorState clientState = T().CreateErrorState();
    TlsErrorState serverState = T().CreateErrorState();
    uint32_t clientResult = VerifyNotDone;
    uint32_t serverResult = VerifyNotDone;

    // The private key is fixed to the shared server key, so serverPem must be a certificate made
    // for that key. The name is what the client expects to find in the certificate.
    Pair(const std::string& serverPem, TlsProtocolRange clientRange, TlsProtocolRange serverRange, const char* name = "localhost")
        : serverChain(serverPem), serverKey(P().serverKeyPem)
    {
        TlsErrorState state = T().CreateErrorState();
        server = T().CreateServerContext(serverRange, TlsCallbacks{&ReadEnd, &WriteEnd, &serverEnd}, serverChain.Handle(),
            serverKey.Handle(), &state);
        EXPECT_NE(nullptr, server);
        client = T().CreateClientContext(clientRange, TlsCallbacks{&ReadEnd, &WriteEnd, &clientEnd}, name, std::strlen(name), &state);
        EXPECT_NE(nullptr, client);
        EXPECT_EQ(0u, state.code);
    }
    // This body runs before the members are destroyed, so the contexts go while the chain, key and
    // queues they use still exist.
    ~Pair()
    {
        T().FreeContext(client);
        T().FreeContext(server);
    }

    // Both sides step while they only wait for the other; true when both finished.
    bool Handshake()
    {
        // The limit on rounds keeps two sides that wait for each other forever from hanging the
        // test.
        for (int round = 0; round < 50; ++round)
        {
            bool progress = false;
            for (auto [context, state, result] : {std::tuple{client, &clientState, &clientResult}, std::tuple{server, &serverState, &serverResult}})
            {
                // A side with a real error is left alone, which keeps its code and result for the
                // test to read. The others get a fresh state for each step, since an old
                // ErrWouldBlock would stay as the first error and hide the new outcome.
                if (state->code != 0 && state->code != ErrWouldBlock)
                    continue;
                *state = T().CreateErrorState();
                *result = T().ProcessHandshake(context, state);
                progress = progress || state->code == 0;
            }
            if (clientState.code == 0 && serverState.code == 0)
                return true;
            // Going on makes sense only while a side is waiting and neither has failed. If the
            // client fails, the server still takes its step in that round, and then the loop ends.
            const bool blocked = clientState.code == ErrWouldBlock || serverState.code == ErrWouldBlock;
            if (!blocked || (clientState.code != 0 && clientState.code != ErrWouldBlock) ||
                (serverState.code != 0 && serverState.code != ErrWouldBlock))
                return false;
            (void)progress;
        }
        return false;
    }
};

TEST(TlsModule, ErrorStatesKeepTheFirstError)
{
    TlsErrorState state = T().CreateErrorState();
    EXPECT_EQ(kTlsErrorStateMagic, state.magic);
    EXPECT_EQ(0u, state.code);
    T().RaiseError(&state, ErrInvalidFormat);
    T().RaiseError(&state, ErrInternal);
    EXPECT_EQ(uint32_t(ErrInvalidFormat), state.code);
    T().RaiseError(nullptr, ErrInternal);
    // The invalid handle is 1, not 0, so handles have to be compared with this field and not
    // tested for zero.
    EXPECT_EQ(1u, T().invalidHandle);
    // The least protocol a context gets by default is TLS 1.2.
    EXPECT_EQ(uint32_t(TlsProtocolTls12), T().defaultProtocolRange.min);
    EXPECT_EQ(uint32_t(TlsProtocolTls12), T().defaultProtocolRange.max);
    // An unusable state makes every call do nothing.
    TlsErrorState broken = T().CreateErrorState();
    broken.magic = 0;
    EXPECT_EQ(nullptr, T().CertListCreate(&broken));
}

TEST(TlsModule, CertificateListsAndKeysReadOnlyWhatTheyHold)
{
    const std::string two = P().ca + P().server;
    TlsErrorState state = T().CreateErrorState();
    TlsCertList* list = T().CertListCreate(&state);
    // The result counts the certificates added, here the authority at index 0 and the server at
    // index 1.
    EXPECT_EQ(2u, T().CertListAppendPem(list, two.c_str(), two.size(), &state));
    EXPECT_EQ(0u, state.code);
    const TlsHandle handle = T().CertListGetRef(list, &state);
    const TlsHandle second = T().CertListGetCert(handle, 1, &state);
    EXPECT_NE(T().invalidHandle, second);
    // Asking one past the end gives the invalid handle but raises nothing, so a caller can walk a
    // list until it runs out.
    EXPECT_EQ(T().invalidHandle, T().CertListGetCert(handle, 2, &state));
    EXPECT_EQ(0u, state.code);
    // A null buffer of size 0 asks for the needed length and is not an error.
    const size_t length = T().CertExportDer(second, nullptr, 0, &state);
    EXPECT_GT(length, 100u);
    std::vector<uint8_t> der(length);
    // A buffer one byte short returns 0 with ErrBufferTooSmall. The state must then be renewed
    // before the next call can be judged.
    EXPECT_EQ(0u, T().CertExportDer(second, der.data(), length - 1, &state));
    EXPECT_EQ(uint32_t(ErrBufferTooSmall), state.code);
    state = T().CreateErrorState();
    EXPECT_EQ(length, T().CertExportDer(second, der.data(), length, &state));
    // Appending the DER again and through a handle gives the same certificate.
    T().CertListAppendDer(list, der.data(), der.size(), &state);
    T().CertListAppend(list, second, &state);
    // Two appends put the server certificate at indices 2 and 3 as well. The handle was taken
    // before them and still sees the longer list.
    EXPECT_NE(T().invalidHandle, T().CertListGetCert(handle, 3, &state));
    EXPECT_EQ(0u, state.code);

    // Blank text adds nothing and is no error, while text without a certificate is. The other rows
    // fail at different stages: valid base64 that is no certificate, characters outside base64,
    // and a block with no end line.
    const struct { const char* text; size_t appended; uint32_t code; } cases[] = {
        {"  \n", 0, 0}, {"not a certificate", 0, ErrInvalidFormat},
        {"-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n", 0, ErrInvalidFormat},
        {"-----BEGIN CERTIFICATE-----\n!!!!\n-----END CERTIFICATE-----\n", 0, ErrInvalidFormat},
        {"-----BEGIN CERTIFICATE-----\n", 0, ErrInvalidFormat},
    };
    for (const auto& c : cases)
    {
        TlsErrorState s = T().CreateErrorState();
        TlsCertList* other = T().CertListCreate(&s);
        EXPECT_EQ(c.appended, T().CertListAppendPem(other, c.text, std::strlen(c.text), &s)) << c.text;
        EXPECT_EQ(c.code, s.code) << c.text;
        // The outer state is used here because s already carries an error in most rows.
        EXPECT_EQ(T().invalidHandle, T().CertListGetCert(T().CertListGetRef(other, &state), 0, &state));
        T().CertListFree(other);
    }
    T().CertListFree(list);

    TlsErrorState s = T().CreateErrorState();
    EXPECT_EQ(nullptr, T().KeyParsePem("garbage", 7, nullptr, 0, &s));
    EXPECT_EQ(uint32_t(ErrInvalidFormat), s.code);
    s = T().CreateErrorState();
    const uint8_t junk[4] = {1, 2, 3, 4};
    EXPECT_EQ(nullptr, T().KeyParseDer(junk, 4, nullptr, 0, &s));
    EXPECT_EQ(uint32_t(ErrInvalidFormat), s.code);
    // The reserved field carries extra detail about the parse failure next to the general code.
    EXPECT_NE(0u, s.reserved);
    s = T().CreateErrorState();
    // A null pointer with a non-zero length is a wrong argument, which is told apart from data
    // that cannot be parsed.
    EXPECT_EQ(nullptr, T().KeyParseDer(nullptr, 4, nullptr, 0, &s));
    EXPECT_EQ(uint32_t(ErrInvalidArgument), s.code);
}

TEST(TlsModule, VerificationFlagsNameWhatIsWrong)
{
    List authorities(P().ca);
    const struct { std::string pem; const char* name; uint32_t result; } cases[] = {
        {P().server, "localhost", VerifySuccess},
        {P().expired, "localhost", VerifyExpired},
        {P().otherHost, "localhost", VerifyNameMismatch},
        {P().unknownIssuer, "localhost", VerifyNotTrusted},
    };
    for (const auto& c : cases)
    {
        List chain(c.pem);
        TlsErrorState state = T().CreateErrorState();
        EXPECT_EQ(c.result, T().VerifyWithExplicitCAs(chain.Handle(), authorities.Handle(), c.name, std::strlen(c.name), nullptr, nullptr, &state))
            << c.name;
        // A rejected certificate is an answer, not a failed call, so the flags come back in the
        // result and the state stays clear.
        EXPECT_EQ(0u, state.code);
        // The same through "the system's" store, here holding the test authority.
        SetTlsSystemTrustAnchors(P().ca);
        EXPECT_EQ(c.result, T().VerifyWithSystemCAs(chain.Handle(), c.name, std::strlen(c.name), nullptr, nullptr, &state));
        // The anchors are not tied to any object in this test, so they are replaced before the
        // next pass.
        SetTlsSystemTrustAnchors("");
    }
    // A callback decides per certificate; a fatal answer aborts.
    List chain(P().server);
    TlsErrorState state = T().CreateErrorState();
    // This chain passes on its own, as the first row shows, so the refusal can come only from the
    // callback.
    auto refuse = [](void*, TlsHandle, uint32_t, TlsErrorState*) -> uint32_t { return VerifyNotTrusted; };
    EXPECT_EQ(uint32_t(VerifyNotTrusted), T().VerifyWithExplicitCAs(chain.Handle(), authorities.Handle(), "localhost", 9, refuse, nullptr, &state));
    auto fatal = [](void*, TlsHandle, uint32_t, TlsErrorState*) -> uint32_t { return VerifyFatalError; };
    EXPECT_EQ(uint32_t(VerifyFatalError), T().VerifyWithExplicitCAs(chain.Handle(), authorities.Handle(), "localhost", 9, fatal, nullptr, &state));
    // Both fatal results look alike, and the state tells them apart: ErrVerifyAborted when the
    // callback stopped it, ErrInvalidArgument for a bad handle.
    EXPECT_EQ(uint32_t(ErrVerifyAborted), state.code);
    state = T().CreateErrorState();
    EXPECT_EQ(uint32_t(VerifyFatalError), T().VerifyWithExplicitCAs(T().invalidHandle, authorities.Handle(), "x", 1, nullptr, nullptr, &state));
    EXPECT_EQ(uint32_t(ErrInvalidArgument), state.code);
}

TEST(TlsModule, AHandshakeOverAPairBlocksResumesAndCarriesData)
{
    SetTlsSystemTrustAnchors(P().ca);
    Pair pair(P().server, T().defaultProtocolRange, T().defaultProtocolRange);
    TlsErrorState state = T().CreateErrorState();
    uint8_t buffer[64];
    // Before the handshake there is no session: reading is an invalid state, the protocol is
    // unknown and the cipher suite is the invalid one.
    EXPECT_EQ(0u, T().Read(pair.client, buffer, sizeof(buffer), &state));
    EXPECT_EQ(uint32_t(ErrInvalidState), state.code);
    state = T().CreateErrorState();
    EXPECT_EQ(uint32_t(TlsProtocolUnknown), T().GetProtocol(pair.client, &state));
    state = T().CreateErrorState();
    EXPECT_EQ(kTlsInvalidCipherSuite, T().GetCipherSuite(pair.client, &state));

    // The first step waits for the server: not done yet, and it would block.
    state = T().CreateErrorState();
    EXPECT_EQ(uint32_t(VerifyNotDone), T().ProcessHandshake(pair.client, &state));
    EXPECT_EQ(uint32_t(ErrWouldBlock), state.code);
    // The client's first message is already queued, and the handshake resumes from there. The step
    // above used a separate state, so the pair's own states are still fresh.
    ASSERT_TRUE(pair.Handshake()) << pair.clientState.code << " " << pair.serverState.code;
    EXPECT_EQ(0u, pair.clientResult);
    state = T().CreateErrorState();
    EXPECT_EQ(uint32_t(TlsProtocolTls12), T().GetProtocol(pair.client, &state));
    EXPECT_NE(kTlsInvalidCipherSuite, T().GetCipherSuite(pair.client, &state));
    EXPECT_EQ(T().GetCipherSuite(pair.client, &state), T().GetCipherSuite(pair.server, &state));

    const std::string hello = "hello over tls";
    EXPECT_EQ(hello.size(), T().Write(pair.client, reinterpret_cast<const uint8_t*>(hello.data()), hello.size(), &state));
    EXPECT_EQ(hello.size(), T().Read(pair.server, buffer, sizeof(buffer), &state));
    EXPECT_EQ(hello, std::string(reinterpret_cast<char*>(buffer), hello.size()));
    EXPECT_EQ(0u, state.code);
    // With all data consumed but the stream open, the read returns 0 with ErrWouldBlock. After the
    // close below the same 0 comes with ErrStreamClosed, so a caller must look at the code.
    EXPECT_EQ(0u, T().Read(pair.server, buffer, sizeof(buffer), &state));
    EXPECT_EQ(uint32_t(ErrWouldBlock), state.code);

    state = T().CreateErrorState();
    T().NotifyClose(pair.client, &state);
    EXPECT_EQ(0u, state.code);
    EXPECT_EQ(0u, T().Read(pair.server, buffer, sizeof(buffer), &state));
    EXPECT_EQ(uint32_t(ErrStreamClosed), state.code);
    state = T().CreateErrorState();
    // The side that announced the close may not write any more either.
    EXPECT_EQ(0u, T().Write(pair.client, buffer, 1, &state));
    EXPECT_EQ(uint32_t(ErrStreamClosed), state.code);
    SetTlsSystemTrustAnchors("");
}

TEST(TlsModule, BadCertificatesAndOldProtocolsEndTheHandshake)
{
    SetTlsSystemTrustAnchors(P().ca);
    const struct { std::string pem; const char* name; uint32_t flag; } cases[] = {
        {P().expired, "localhost", VerifyExpired},
        {P().otherHost, "localhost", VerifyNameMismatch},
        {P().unknownIssuer, "localhost", VerifyNotTrusted},
        {P().server, "not-localhost", VerifyNameMismatch},
    };
    for (const auto& c : cases)
    {
        Pair pair(c.pem, T().defaultProtocolRange, T().defaultProtocolRange, c.name);
        EXPECT_FALSE(pair.Handshake()) << c.name;
        // The client's code says only that the handshake failed, and the reason is in the
        // verification result.
        EXPECT_EQ(uint32_t(ErrInternal), pair.clientState.code);
        // The expected flag is masked out because the result is a set of bits and others may be
        // set with it.
        EXPECT_EQ(c.flag, pair.clientResult & c.flag) << std::hex << pair.clientResult;
    }
    // A client that offers only TLS 1.0 and 1.1 finds no server by default.
    Pair old(P().server, TlsProtocolRange{0, 1}, T().defaultProtocolRange);
    EXPECT_FALSE(old.Handshake());
    // A server that still takes them, when asked to.
    Pair allowed(P().server, TlsProtocolRange{1, 1}, TlsProtocolRange{0, 2});
    EXPECT_TRUE(allowed.Handshake());
    TlsErrorState state = T().CreateErrorState();
    // The client offers just 1 and the server takes 0 to 2, so they meet at 1, which is TLS 1.1.
    EXPECT_EQ(uint32_t(TlsProtocolTls11), T().GetProtocol(allowed.client, &state));

    // The first range has its minimum above its maximum. The second ends at 3, beyond the
    // supported protocols, and that 3 is reported back in the reserved field.
    const struct { TlsProtocolRange range; uint64_t reserved; } ranges[] = {{{2, 0}, 0}, {{0, 3}, 3}};
    for (const auto& r : ranges)
    {
        TlsErrorState s = T().CreateErrorState();
        // The queues may be null because creation is refused before anything is read or written.
        End end{nullptr, nullptr};
        EXPECT_EQ(nullptr, T().CreateClientContext(r.range, TlsCallbacks{&ReadEnd, &WriteEnd, &end}, "x", 1, &s));
        EXPECT_EQ(uint32_t(ErrInvalidArgument), s.code);
        EXPECT_EQ(r.reserved, s.reserved);
    }
    SetTlsSystemTrustAnchors("");
}

// Keeps the client's chain and key together, so that one pointer can be passed to the certificate
// callback.
struct ClientIdentity
{
    List chain{P().client};
    Key key{P().clientKeyPem};
};

TEST(TlsModule, AServerThatRequiresClientsRefusesOnesWithoutACertificate)
{
    SetTlsSystemTrustAnchors(P().ca);
    List authorities(P().ca);
    for (const bool identify : {false, true})
    {
        Pair pair(P().server, T().defaultProtocolRange, T().defaultProtocolRange);
        TlsErrorState state = T().CreateErrorState();
        T().RequireClientAuthentication(pair.server, authorities.Handle(), &state);
        // Declared outside the branch so that it is still alive when the callback uses it during
        // the handshake.
        ClientIdentity identity;
        if (identify)
        {
            auto give = [](void* data, TlsContext*, const char*, size_t, const void*, size_t, TlsHandle* chain, TlsHandle* key,
                            TlsErrorState* s) {
                // The callback answers by filling in both handles, taken from objects that the
                // test still owns.
                ClientIdentity& id = *static_cast<ClientIdentity*>(data);
                *chain = T().CertListGetRef(id.chain.list, s);
                *key = T().KeyGetRef(id.key.key, s);
            };
            T().SetCertificateCallback(pair.client, give, &identity, &state);
        }
        EXPECT_EQ(0u, state.code);
        EXPECT_EQ(identify, pair.Handshake()) << identify;
        if (!identify)
        {
            // The refusal comes from the server, so its state is the one checked.
            EXPECT_EQ(uint32_t(ErrInternal), pair.serverState.code);
        }
    }
    SetTlsSystemTrustAnchors("");
}

TEST(TlsModule, SuitesRandomBytesAndTheInstalledTable)
{
    Pair pair(P().server, T().defaultProtocolRange, T().defaultProtocolRange);
    TlsErrorState state = T().CreateErrorState();
    // One invalid entry is enough to have the list refused, even next to a usable suite.
    const uint32_t bad[2] = {0xC02B, kTlsInvalidCipherSuite};
    T().SetCipherSuites(pair.client, bad, 2, &state);
    EXPECT_EQ(uint32_t(ErrInvalidArgument), state.code);
    state = T().CreateErrorState();
    const uint32_t one[1] = {0xC02B}; // ECDHE-ECDSA-AES128-GCM-SHA256
    T().SetCipherSuites(pair.client, one, 1, &state);
    // The pair already exists at this point, so setting the anchors any time before the handshake
    // starts is enough.
    SetTlsSystemTrustAnchors(P().ca);
    ASSERT_TRUE(pair.Handshake());
    SetTlsSystemTrustAnchors("");
    // The client offers a single suite, so the server can agree on no other. It is an ECDSA suite,
    // which works only with an elliptic-curve server key.
    EXPECT_EQ(0xC02Bu, T().GetCipherSuite(pair.client, &state));

    std::vector<uint8_t> bytes(2500, 0);
    T().GenerateRandomBytes(bytes.data(), bytes.size(), &state);
    EXPECT_EQ(0u, state.code);
    size_t zeros = 0;
    for (uint8_t b : bytes)
        zeros += b == 0;
    // Random bytes hold about 2500 / 256, or 10, zeros, so 40 leaves ample room for chance. A fill
    // that stopped 500 bytes early would leave at least 500 zeros and fail.
    EXPECT_LT(zeros, 40u);
    T().GenerateRandomBytes(nullptr, 4, &state);
    EXPECT_EQ(uint32_t(ErrInvalidArgument), state.code);

    // The module's start-up hands the table to the script runtime.
    ModuleCallbackTable table;
    // Registering only fills in the callback table. The interface is installed when
    // initializeModule is invoked, and the cleanup callback is run afterwards to end what it
    // began.
    RegisterModule_TLS(table);
    table.initializeModule.Invoke();
    EXPECT_EQ(GetTlsModuleInterface(), GetTlsInterface());
    table.cleanupModule.Invoke();
}
}
