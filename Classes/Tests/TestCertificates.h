/*
 * Mints EC keys and X.509 certificates in memory with Mbed TLS and hands them out as PEM text. A
 * seeded generator has to exist first, because key generation and signing both draw from it. Keys
 * come next, and MakeCertificate then binds a subject key to an issuer key; giving it the same key
 * and name twice yields a self-signed certificate. The structs own their Mbed TLS contexts and
 * free them in their destructors.
 */
#pragma once
// Keys and certificates the tests make for their run: a random source, EC P-256
// keys, and certificates signed by a given issuer (a CA, or a host with its DNS name).
#include <mbedtls/ctr_drbg.h>
#include <mbedtls/ecp.h>
#include <mbedtls/entropy.h>
#include <mbedtls/oid.h>
#include <mbedtls/pk.h>
#include <mbedtls/x509_crt.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace TestCertificates
{
// The generator keeps a pointer to the entropy context for later reseeds, so both live in one
// object that is passed by reference and must not be copied.
struct Random
{
    mbedtls_entropy_context entropy;
    mbedtls_ctr_drbg_context drbg;
    Random()
    {
        mbedtls_entropy_init(&entropy);
        mbedtls_ctr_drbg_init(&drbg);
        if (mbedtls_ctr_drbg_seed(&drbg, mbedtls_entropy_func, &entropy, nullptr, 0) != 0)
            throw std::runtime_error("rng");
    }
    ~Random()
    {
        // Freed before the entropy context it points to.
        mbedtls_ctr_drbg_free(&drbg);
        mbedtls_entropy_free(&entropy);
    }
};

struct Key
{
    mbedtls_pk_context pk;
    explicit Key(Random& random)
    {
        mbedtls_pk_init(&pk);
        // Setup allocates the EC key pair that mbedtls_pk_ec returns; without it the generator
        // below would have nowhere to write.
        mbedtls_pk_setup(&pk, mbedtls_pk_info_from_type(MBEDTLS_PK_ECKEY));
        mbedtls_ecp_gen_key(MBEDTLS_ECP_DP_SECP256R1, mbedtls_pk_ec(pk), mbedtls_ctr_drbg_random, &random.drbg);
    }
    ~Key() { mbedtls_pk_free(&pk); }
    std::string Pem()
    {
        // The PEM writer leaves zero-terminated text at the start of the buffer, so the cast gives
        // just the text.
        unsigned char buffer[4096];
        mbedtls_pk_write_key_pem(&pk, buffer, sizeof(buffer));
        return reinterpret_cast<char*>(buffer);
    }
};

// subjectAltName holding one DNS name.
inline std::vector<unsigned char> DnsAltName(const std::string& host)
{
    // DER by hand: a SEQUENCE around one dNSName. A six-letter host gives 30 08 82 06 and then its
    // letters. Lengths of one byte reach 127, so the host may have at most 125 characters.
    std::vector<unsigned char> der = {0x30, static_cast<unsigned char>(host.size() + 2), 0x82, static_cast<unsigned char>(host.size())};
    der.insert(der.end(), host.begin(), host.end());
    return der;
}

// The validity bounds are UTC strings of the form YYYYMMDDhhmmss. Both names go into a
// comma-separated distinguished name, so they must not contain a comma.
inline std::string MakeCertificate(Random& random, Key& subject, Key& issuer, const std::string& subjectName,
    const std::string& issuerName, const char* from, const char* to, bool ca, int serialNumber)
{
    mbedtls_x509write_cert crt;
    mbedtls_x509write_crt_init(&crt);
    mbedtls_x509write_crt_set_version(&crt, MBEDTLS_X509_CRT_VERSION_3);
    mbedtls_x509write_crt_set_md_alg(&crt, MBEDTLS_MD_SHA256);
    mbedtls_x509write_crt_set_subject_key(&crt, &subject.pk);
    mbedtls_x509write_crt_set_issuer_key(&crt, &issuer.pk);
    mbedtls_x509write_crt_set_subject_name(&crt, ("CN=" + subjectName + ",O=Sedge Tests").c_str());
    mbedtls_x509write_crt_set_issuer_name(&crt, ("CN=" + issuerName + ",O=Sedge Tests").c_str());
    mbedtls_mpi serial;
    mbedtls_mpi_init(&serial);
    mbedtls_mpi_lset(&serial, serialNumber);
    mbedtls_x509write_crt_set_serial(&crt, &serial);
    mbedtls_x509write_crt_set_validity(&crt, from, to);
    // A path length of -1 sets no limit on the chain.
    mbedtls_x509write_crt_set_basic_constraints(&crt, ca ? 1 : 0, -1);
    // The identifiers are hashes of the two public keys, so both keys must be set before this.
    mbedtls_x509write_crt_set_subject_key_identifier(&crt);
    mbedtls_x509write_crt_set_authority_key_identifier(&crt);
    if (ca)
        mbedtls_x509write_crt_set_key_usage(&crt, MBEDTLS_X509_KU_KEY_CERT_SIGN | MBEDTLS_X509_KU_CRL_SIGN);
    else
    {
        // Mbed TLS copies the extension, so this vector may go out of scope before the certificate
        // is written.
        const std::vector<unsigned char> altName = DnsAltName(subjectName);
        mbedtls_x509write_crt_set_extension(&crt, MBEDTLS_OID_SUBJECT_ALT_NAME, MBEDTLS_OID_SIZE(MBEDTLS_OID_SUBJECT_ALT_NAME),
            0, altName.data(), altName.size());
    }
    unsigned char buffer[4096];
    const int written = mbedtls_x509write_crt_pem(&crt, buffer, sizeof(buffer), mbedtls_ctr_drbg_random, &random.drbg);
    // Both contexts are freed before the result is checked, so the throw releases them too.
    mbedtls_mpi_free(&serial);
    mbedtls_x509write_crt_free(&crt);
    if (written != 0)
        throw std::runtime_error("certificate");
    return reinterpret_cast<char*>(buffer);
}

} // namespace TestCertificates
