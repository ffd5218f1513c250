// What the TLS interface reads from outside: PEM and DER certificates and
// keys, and a peer's handshake bytes as a server and as a client receive them.
// Input: a selector byte, then the bytes.
#include <mbedtls/ctr_drbg.h>
#include <mbedtls/ecp.h>
#include <mbedtls/entropy.h>
#include <mbedtls/pk.h>
#include <mbedtls/x509_crt.h>

#include <cstring>
#include <deque>
#include <string>

#include "Fuzz/FuzzTarget.h"
#include "Modules/TLS/TlsModule.h"

namespace
{
using namespace sr::tls;
// Pushes outside bytes through the TLS interface, with the first byte modulo five choosing between
// PEM certificates, a PEM key, DER certificates with verification, a server handshake and a client
// handshake. Handshakes run over a Feed, an in-memory connection that serves the input to the
// library and collects what the library sends. One Identity, generated on first use, supplies the
// server's chain and key, the CA list for verification and the material for the seeds.
const TlsInterface& T() { return *GetTlsModuleInterface(); }

// The input bytes are borrowed and have to outlive the feed, while written is owned and grows with
// the library's output. The position at never passes size.
struct Feed
{
    Feed(const uint8_t* bytes, size_t length) : data(bytes), size(length) {}
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    std::string written;
};

// Hands out at most what is left. An exhausted feed raises would-block instead of reporting an
// end, so the peer looks silent rather than gone: with 10 bytes, requests for 5, 100 and 100
// return 5, 5 and then 0 with the error.
size_t ReadFeed(void* user, uint8_t* buffer, size_t length, TlsErrorState* state)
{
    Feed& feed = *static_cast<Feed*>(user);
    if (feed.at >= feed.size)
    {
        T().RaiseError(state, ErrWouldBlock);
        return 0;
    }
    const size_t n = std::min(length, feed.size - feed.at);
    std::memcpy(buffer, feed.data + feed.at, n);
    feed.at += n;
    return n;
}

// Takes the whole buffer each time, so the library never has to wait on output and written keeps
// all it sent.
size_t WriteFeed(void* user, const uint8_t* data, size_t length, TlsErrorState*)
{
    static_cast<Feed*>(user)->written.append(reinterpret_cast<const char*>(data), length);
    return length;
}

// A server identity made once per process.
struct Identity
{
    // Contexts and verification get references to these two, so they are kept for the life of the
    // process and not freed here.
    TlsCertList* chain = nullptr;
    TlsKey* key = nullptr;
    std::string certificatePem;
    std::string keyPem;
    Identity()
    {
        mbedtls_entropy_context entropy;
        mbedtls_ctr_drbg_context drbg;
        mbedtls_entropy_init(&entropy);
        mbedtls_ctr_drbg_init(&drbg);
        // Seeding has to come before the key generation and the signing below, which both draw on
        // this generator.
        mbedtls_ctr_drbg_seed(&drbg, mbedtls_entropy_func, &entropy, nullptr, 0);
        mbedtls_pk_context pk;
        mbedtls_pk_init(&pk);
        // Setup allocates the EC context that mbedtls_pk_ec hands to the key generation on the
        // next line.
        mbedtls_pk_setup(&pk, mbedtls_pk_info_from_type(MBEDTLS_PK_ECKEY));
        mbedtls_ecp_gen_key(MBEDTLS_ECP_DP_SECP256R1, mbedtls_pk_ec(pk), mbedtls_ctr_drbg_random, &drbg);
        mbedtls_x509write_cert crt;
        mbedtls_x509write_crt_init(&crt);
        mbedtls_x509write_crt_set_version(&crt, MBEDTLS_X509_CRT_VERSION_3);
        mbedtls_x509write_crt_set_md_alg(&crt, MBEDTLS_MD_SHA256);
        // Subject and issuer share one key and, below, one name, which makes the certificate
        // self-signed.
        mbedtls_x509write_crt_set_subject_key(&crt, &pk);
        mbedtls_x509write_crt_set_issuer_key(&crt, &pk);
        mbedtls_x509write_crt_set_subject_name(&crt, "CN=localhost,O=Sedge Fuzz");
        mbedtls_x509write_crt_set_issuer_name(&crt, "CN=localhost,O=Sedge Fuzz");
        mbedtls_mpi serial;
        mbedtls_mpi_init(&serial);
        mbedtls_mpi_lset(&serial, 1);
        mbedtls_x509write_crt_set_serial(&crt, &serial);
        // A validity of many decades keeps verification results from changing with the day of the
        // run.
        mbedtls_x509write_crt_set_validity(&crt, "20200101000000", "20991231235959");
        unsigned char buffer[4096];
        // The PEM text is null-terminated, so the assignment finds its end, and a failed write
        // leaves the string empty. The copy also frees the buffer for the key that follows.
        if (mbedtls_x509write_crt_pem(&crt, buffer, sizeof(buffer), mbedtls_ctr_drbg_random, &drbg) == 0)
            certificatePem = reinterpret_cast<char*>(buffer);
        if (mbedtls_pk_write_key_pem(&pk, buffer, sizeof(buffer)) == 0)
            keyPem = reinterpret_cast<char*>(buffer);
        mbedtls_mpi_free(&serial);
        mbedtls_x509write_crt_free(&crt);
        mbedtls_pk_free(&pk);
        mbedtls_ctr_drbg_free(&drbg);
        mbedtls_entropy_free(&entropy);
        // The PEM text is parsed again through the interface, because its contexts take its own
        // list and key types, and the mbedtls objects are already gone.
        TlsErrorState state = T().CreateErrorState();
        chain = T().CertListCreate(&state);
        T().CertListAppendPem(chain, certificatePem.c_str(), certificatePem.size(), &state);
        key = T().KeyParsePem(keyPem.c_str(), keyPem.size(), nullptr, 0, &state);
    }
};

Identity& Id()
{
    // Built on the first call, so the cost of generating a key is paid once. The key is random, so
    // seeds made from it differ between processes.
    static Identity s_Identity;
    return s_Identity;
}

// Runs a handshake on one side against the bytes; then reads what follows.
void Handshake(bool server, const uint8_t* data, size_t size)
{
    Feed feed{data, size};
    TlsErrorState state = T().CreateErrorState();
    TlsContext* context = server ? T().CreateServerContext(TlsProtocolRange{0, 2}, TlsCallbacks{&ReadFeed, &WriteFeed, &feed},
                                       T().CertListGetRef(Id().chain, &state), T().KeyGetRef(Id().key, &state), &state)
                                 : T().CreateClientContext(TlsProtocolRange{0, 2}, TlsCallbacks{&ReadFeed, &WriteFeed, &feed}, "localhost", 9, &state);
    // None of the peer's bytes have been parsed yet, so a null context points to the setup and not
    // to the input.
    if (context == nullptr)
        __builtin_trap();
    for (int i = 0; i < 64 && state.code == 0; ++i)
    {
        (void)T().ProcessHandshake(context, &state);
        // When the handshake call raises no error, one read of up to 256 bytes follows and the
        // loop ends. An error, would-block from a used-up feed included, ends it without that
        // read.
        if (state.code == 0)
        {
            uint8_t buffer[256];
            (void)T().Read(context, buffer, sizeof(buffer), &state);
            break;
        }
    }
    // The callbacks hold a pointer to feed, so the context is freed while feed is still in scope.
    T().FreeContext(context);
}
}

SEDGE_FUZZ_TARGET(TlsInput)
{
    if (size == 0)
        return 0;
    const uint8_t* bytes = data + 1;
    const size_t length = size - 1;
    TlsErrorState state = T().CreateErrorState();
    switch (data[0] % 5)
    {
        case 0:
        {
            TlsCertList* list = T().CertListCreate(&state);
            // The list starts empty, so the returned count also serves as the bound for the
            // indices below.
            const size_t count = T().CertListAppendPem(list, reinterpret_cast<const char*>(bytes), length, &state);
            const TlsHandle handle = T().CertListGetRef(list, &state);
            for (size_t i = 0; i < count; ++i)
            {
                // A separate state for each certificate keeps one failure from carrying over into
                // the next check.
                TlsErrorState s = T().CreateErrorState();
                const TlsHandle certificate = T().CertListGetCert(handle, i, &s);
                // A null buffer of length 0 asks for the encoded size alone. A certificate that
                // could be fetched must have a DER form, so a size of 0 traps.
                if (certificate != T().invalidHandle && T().CertExportDer(certificate, nullptr, 0, &s) == 0)
                    __builtin_trap();
            }
            T().CertListFree(list);
            break;
        }
        case 1:
            // The fixed password lets an encrypted key go on to decryption instead of stopping for
            // lack of one.
            T().KeyFree(T().KeyParsePem(reinterpret_cast<const char*>(bytes), length, "pw", 2, &state));
            break;
        case 2:
        {
            TlsCertList* list = T().CertListCreate(&state);
            T().CertListAppendDer(list, bytes, length, &state);
            // Verification gets its own state, so an error left by the DER parsing does not carry
            // into it.
            TlsErrorState s = T().CreateErrorState();
            (void)T().VerifyWithExplicitCAs(T().CertListGetRef(list, &s), T().CertListGetRef(Id().chain, &s), "localhost", 9, nullptr, nullptr, &s);
            T().CertListFree(list);
            break;
        }
        case 3:
            Handshake(true, bytes, length);
            break;
        default:
            Handshake(false, bytes, length);
            break;
    }
    return 0;
}

SEDGE_FUZZ_SEEDS(TlsInput)
{
    // Selectors are stored as the raw values 0 to 4, which the target's modulo leaves unchanged.
    auto put = [&](const char* name, char selector, const std::string& body) {
        std::string bytes(1, selector);
        bytes += body;
        write(name, bytes.data(), bytes.size());
    };
    // Two copies give the parser a second PEM block and take the export loop past index 0.
    put("certificate-pem", 0, Id().certificatePem + Id().certificatePem);
    put("key-pem", 1, Id().keyPem);
    TlsErrorState state = T().CreateErrorState();
    const TlsHandle first = T().CertListGetCert(T().CertListGetRef(Id().chain, &state), 0, &state);
    // The first export returns the size needed, and the second fills the string allocated to that
    // size.
    std::string der(T().CertExportDer(first, nullptr, 0, &state), '\0');
    T().CertExportDer(first, reinterpret_cast<uint8_t*>(der.data()), der.size(), &state);
    put("certificate-der", 2, der);
    // A client's first flight as a server receives it, and the server's answer as a client does.
    Feed none{nullptr, 0};
    // With an empty feed the client can send its first flight but gets no answer, so none.written
    // ends up holding the client hello.
    TlsContext* client = T().CreateClientContext(TlsProtocolRange{0, 2}, TlsCallbacks{&ReadFeed, &WriteFeed, &none}, "localhost", 9, &state);
    (void)T().ProcessHandshake(client, &state);
    T().FreeContext(client);
    put("client-hello", 3, none.written);
    // This feed points into none.written, which therefore must not change while the server runs.
    Feed hello{reinterpret_cast<const uint8_t*>(none.written.data()), none.written.size()};
    // The client stopped on an exhausted feed and may have left its error in state, so the server
    // starts with a new one.
    state = T().CreateErrorState();
    TlsContext* server = T().CreateServerContext(TlsProtocolRange{0, 2}, TlsCallbacks{&ReadFeed, &WriteFeed, &hello},
        T().CertListGetRef(Id().chain, &state), T().KeyGetRef(Id().key, &state), &state);
    // The state is renewed for each step so that would-block does not carry over, giving the
    // server several calls in which to write its answer.
    for (int i = 0; i < 8; ++i)
    {
        state = T().CreateErrorState();
        (void)T().ProcessHandshake(server, &state);
    }
    T().FreeContext(server);
    put("server-flight", 4, hello.written);
}
