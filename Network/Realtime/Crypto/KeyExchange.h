#pragma once
// The key for encrypted message bodies: agreed with the server by Diffie-Hellman
// over the 768-bit group (generator 22) in one internal operation, or handed over
// ready-made. Bodies are AES-CBC with PKCS#7 padding from a zero IV under the
// SHA-256 of the shared value. The group size, the zero IV and the fixed key are
// the protocol's, kept because the other side speaks them: a known weakness.
#include "Network/Realtime/Crypto/WideInteger.h"

#include <cstdint>
#include <vector>

namespace Realtime
{
namespace KeyExchangeCodes
{
constexpr uint8_t ClientKey = 1;
constexpr uint8_t ServerKey = 1;
constexpr uint8_t KeyExchangeOperation = 0;
constexpr uint8_t PingOperation = 1;
}

namespace KeyExchangeGroups
{
constexpr int32_t GroupGenerator = 22;
// The 768-bit MODP prime (RFC 2409, group 1), big-endian.
const std::vector<uint8_t>& Prime768();
}

// AES-CBC, PKCS#7 padding; std::runtime_error for bad input on decryption.
std::vector<uint8_t> AesCbcEncrypt(const std::vector<uint8_t>& key, const uint8_t iv[16], const uint8_t* data, size_t count);
std::vector<uint8_t> AesCbcDecrypt(const std::vector<uint8_t>& key, const uint8_t iv[16], const uint8_t* data, size_t count);

class KeyExchangeProvider
{
public:
    // New keys over the 768-bit prime.
    KeyExchangeProvider();
    // Payload encryption with a ready key (16, 24 or 32 bytes).
    explicit KeyExchangeProvider(std::vector<uint8_t> key);

    std::vector<uint8_t> PublicKeyBytes() const { return m_PublicValue.ToBytes(); }
    // The other side's public value; std::invalid_argument unless 1 < value < prime - 1.
    void AgreeSharedKey(const std::vector<uint8_t>& otherPublicKey);
    bool HasKey() const { return !m_Key.empty(); }
    const std::vector<uint8_t>& SharedKey() const { return m_SharedKey; }

    std::vector<uint8_t> Encrypt(const uint8_t* data, size_t count) const;
    std::vector<uint8_t> Decrypt(const uint8_t* data, size_t count) const;

private:
    WideInteger GenerateSecret(int32_t bits) const;

    WideInteger m_GroupPrime;
    WideInteger m_PrivateExponent;
    WideInteger m_PublicValue;
    std::vector<uint8_t> m_SharedKey;
    std::vector<uint8_t> m_Key;
};
}
