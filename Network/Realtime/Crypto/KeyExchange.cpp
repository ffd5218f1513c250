#include "Network/Realtime/Crypto/KeyExchange.h"

#include <mbedtls/aes.h>
#include <mbedtls/sha256.h>

#include <cstring>
#include <stdexcept>

namespace Realtime
{
const std::vector<uint8_t>& KeyExchangeGroups::Prime768()
{
    static const std::vector<uint8_t> prime = [] {
        static const char hex[] =
            "FFFFFFFFFFFFFFFFC90FDAA22168C234C4C6628B80DC1CD129024E088A67CC74020BBEA63B139B22514A08798E3404DD"
            "EF9519B3CD3A431B302B0A6DF25F14374FE1356D6D51C245E485B576625E7EC6F44C42E9A63A3620FFFFFFFFFFFFFFFF";
        std::vector<uint8_t> bytes;
        for (size_t i = 0; hex[i] && hex[i + 1]; i += 2)
            bytes.push_back(static_cast<uint8_t>(std::stoi(std::string(hex + i, 2), nullptr, 16)));
        return bytes;
    }();
    return prime;
}

std::vector<uint8_t> AesCbcEncrypt(const std::vector<uint8_t>& key, const uint8_t iv[16], const uint8_t* data, size_t count)
{
    mbedtls_aes_context aes;
    mbedtls_aes_init(&aes);
    if (mbedtls_aes_setkey_enc(&aes, key.data(), static_cast<unsigned>(key.size() * 8)) != 0)
    {
        mbedtls_aes_free(&aes);
        throw std::runtime_error("an AES key of " + std::to_string(key.size()) + " bytes");
    }
    const size_t padding = 16 - count % 16;
    std::vector<uint8_t> plain(data, data + count);
    plain.insert(plain.end(), padding, static_cast<uint8_t>(padding));
    std::vector<uint8_t> out(plain.size());
    uint8_t chain[16];
    std::memcpy(chain, iv, 16);
    mbedtls_aes_crypt_cbc(&aes, MBEDTLS_AES_ENCRYPT, plain.size(), chain, plain.data(), out.data());
    mbedtls_aes_free(&aes);
    return out;
}

std::vector<uint8_t> AesCbcDecrypt(const std::vector<uint8_t>& key, const uint8_t iv[16], const uint8_t* data, size_t count)
{
    if (count == 0 || count % 16 != 0)
        throw std::runtime_error("a cipher text of " + std::to_string(count) + " bytes is not whole blocks");
    mbedtls_aes_context aes;
    mbedtls_aes_init(&aes);
    if (mbedtls_aes_setkey_dec(&aes, key.data(), static_cast<unsigned>(key.size() * 8)) != 0)
    {
        mbedtls_aes_free(&aes);
        throw std::runtime_error("an AES key of " + std::to_string(key.size()) + " bytes");
    }
    std::vector<uint8_t> out(count);
    uint8_t chain[16];
    std::memcpy(chain, iv, 16);
    mbedtls_aes_crypt_cbc(&aes, MBEDTLS_AES_DECRYPT, count, chain, data, out.data());
    mbedtls_aes_free(&aes);
    const uint8_t padding = out.back();
    if (padding == 0 || padding > 16)
        throw std::runtime_error("bad padding");
    for (size_t i = out.size() - padding; i < out.size(); ++i)
        if (out[i] != padding)
            throw std::runtime_error("bad padding");
    out.resize(out.size() - padding);
    return out;
}

KeyExchangeProvider::KeyExchangeProvider()
    : m_GroupPrime(WideInteger::FromBytes(KeyExchangeGroups::Prime768()))
{
    m_PrivateExponent = GenerateSecret(160);
    m_PublicValue = WideInteger::PowMod(WideInteger(KeyExchangeGroups::GroupGenerator), m_PrivateExponent, m_GroupPrime);
}

WideInteger KeyExchangeProvider::GenerateSecret(int32_t bits) const
{
    // Exactly that many bits, drawn again while at or above the prime less one, or zero.
    const WideInteger limit = m_GroupPrime - WideInteger(1);
    WideInteger secret;
    do
        secret = WideInteger::FillRandomBits(bits);
    while (secret >= limit || secret == WideInteger(0));
    return secret;
}

KeyExchangeProvider::KeyExchangeProvider(std::vector<uint8_t> key)
    : m_Key(std::move(key))
{
    if (m_Key.size() != 16 && m_Key.size() != 24 && m_Key.size() != 32)
        throw std::invalid_argument("a payload key of " + std::to_string(m_Key.size()) + " bytes");
}

void KeyExchangeProvider::AgreeSharedKey(const std::vector<uint8_t>& otherPublicKey)
{
    const WideInteger y = WideInteger::FromBytes(otherPublicKey);
    // 1, p - 1 and values outside the group would give a key anyone can guess.
    if (!(y > WideInteger(1)) || !(y < m_GroupPrime - WideInteger(1)))
        throw std::invalid_argument("the other side's public key is outside the group");
    const WideInteger z = WideInteger::PowMod(y, m_PrivateExponent, m_GroupPrime);
    m_SharedKey = z.ToBytes();
    m_Key.assign(32, 0);
    mbedtls_sha256_ret(m_SharedKey.data(), m_SharedKey.size(), m_Key.data(), 0);
}

std::vector<uint8_t> KeyExchangeProvider::Encrypt(const uint8_t* data, size_t count) const
{
    static const uint8_t zeroIv[16] = {};
    return AesCbcEncrypt(m_Key, zeroIv, data, count);
}

std::vector<uint8_t> KeyExchangeProvider::Decrypt(const uint8_t* data, size_t count) const
{
    static const uint8_t zeroIv[16] = {};
    return AesCbcDecrypt(m_Key, zeroIv, data, count);
}
}
