/*
 * Seals and opens datagrams with AES-CBC under one key and HMAC-SHA256 under another, both set by
 * Init. When sending, Encrypt writes counter, IV and cipher text and moves the offset on, and Hmac
 * then computes the tag for the caller to place. When receiving, VerifyHmac comes first, Fresh can
 * weed out duplicates, and Decrypt both opens the data and records its counter. The counters and
 * the next IV live in the object between calls, so the order of calls matters.
 */
#include "Network/Realtime/Crypto/PayloadCipher.h"

#include "Network/Realtime/Crypto/KeyExchange.h"
#include "Network/Realtime/Support/SupportRoutines.h"

#include <mbedtls/md.h>

#include <cstring>
#include <stdexcept>

namespace Realtime
{
PayloadCipher::~PayloadCipher()
{
    Dispose();
}

namespace
{
// Keeps the two directions' counters apart: the server's first is 0x8000000000000001, the other
// side's is 1.
constexpr uint64_t kServerCounterBit = uint64_t(1) << 63;
}

bool PayloadCipher::Init(const std::vector<uint8_t>& secret, const std::vector<uint8_t>& hmacSecret, bool counted, bool serverSide)
{
    // The three AES key lengths. A refusal changes no member, so an earlier setup stays in force.
    if ((secret.size() != 16 && secret.size() != 24 && secret.size() != 32) || hmacSecret.empty())
        return false;
    m_Key = secret;
    m_HmacKey = hmacSecret;
    m_Counted = counted;
    m_ServerSide = serverSide;
    ResetCounters();
    // Encrypt uses the IV it finds and draws the next one afterwards, so the first must be drawn
    // here.
    SecureRandomBytes(m_Iv.data(), m_Iv.size());
    m_Ready = true;
    return true;
}

void PayloadCipher::ResetCounters()
{
    m_Counter = 0;
    m_Received.Reset();
}

void PayloadCipher::Dispose()
{
    // Secrets do not outlive their cipher.
    std::fill(m_Key.begin(), m_Key.end(), 0);
    std::fill(m_HmacKey.begin(), m_HmacKey.end(), 0);
    m_Key.clear();
    m_HmacKey.clear();
    // From here Encrypt and Decrypt throw and VerifyHmac returns false until Init succeeds again.
    m_Ready = false;
}

void PayloadEncryptor::Encrypt(const uint8_t* plain, int32_t length, uint8_t* out, int32_t outSize, int32_t& offset)
{
    if (!m_Ready)
        throw std::logic_error("the datagram encryptor is not set up");
    const std::vector<uint8_t> cipher = AesCbcEncrypt(m_Key, m_Iv.data(), plain, static_cast<size_t>(length));
    const int32_t counterSize = m_Counted ? kCounterSize : 0;
    // With PKCS#7, 100 plain bytes become 112, so the counted form needs 8 + 16 + 112 = 136. Room
    // for the HMAC is not included; the caller keeps it.
    const int64_t needed = int64_t(counterSize) + int64_t(kIvSize) + int64_t(cipher.size());
    // Tested before the counter advances, so a refused datagram uses up no counter and writes
    // nothing.
    if (offset < 0 || needed > outSize - offset)
        throw std::length_error("an encrypted datagram larger than its buffer");
    if (m_Counted)
    {
        const uint64_t counter = ++m_Counter | (m_ServerSide ? kServerCounterBit : 0);
        // Big-endian, the order in which the decryptor reassembles it.
        for (int i = 0; i < kCounterSize; ++i)
            out[offset + i] = static_cast<uint8_t>(counter >> (56 - 8 * i));
        offset += kCounterSize;
    }
    std::memcpy(out + offset, m_Iv.data(), kIvSize);
    std::memcpy(out + offset + kIvSize, cipher.data(), cipher.size());
    // The counter's 8 bytes were already added above: of 136 only 128 remain.
    offset += static_cast<int32_t>(needed) - counterSize;
    // A repeated IV under the same key would show when two datagrams begin alike.
    SecureRandomBytes(m_Iv.data(), m_Iv.size());
}

std::array<uint8_t, 32> PayloadEncryptor::Hmac(const uint8_t* buffer, int32_t offset, int32_t count) const
{
    std::array<uint8_t, 32> mac{};
    mbedtls_md_hmac(mbedtls_md_info_from_type(MBEDTLS_MD_SHA256), m_HmacKey.data(), m_HmacKey.size(), buffer + offset,
        static_cast<size_t>(count), mac.data());
    return mac;
}

std::vector<uint8_t> PayloadDecryptor::Decrypt(const uint8_t* buffer, int32_t offset, int32_t count)
{
    if (!m_Ready)
        throw std::logic_error("the datagram decryptor is not set up");
    const int32_t counterSize = m_Counted ? kCounterSize : 0;
    // Padding makes even an empty plaintext one block, so the minimum is 8 + 16 + 16 = 40 bytes
    // counted, 32 otherwise.
    if (count < counterSize + kIvSize + kBlockSize)
        throw std::runtime_error("an encrypted part of " + std::to_string(count) + " bytes");
    uint64_t counter = 0;
    if (m_Counted)
    {
        for (int i = 0; i < kCounterSize; ++i)
            counter = (counter << 8) | buffer[offset + i];
        // The other side's counters only: a datagram of this side sent back is refused.
        if (((counter & kServerCounterBit) != 0) == m_ServerSide)
            throw std::runtime_error("a datagram with this side's own counter");
        if (!m_Received.Fresh(counter))
            throw std::runtime_error("a datagram seen before (counter " + std::to_string(counter & ~kServerCounterBit) + ")");
        offset += kCounterSize;
    }
    std::memcpy(m_Iv.data(), buffer + offset, kIvSize);
    std::vector<uint8_t> plain = AesCbcDecrypt(m_Key, m_Iv.data(), buffer + offset + kIvSize, static_cast<size_t>(count - counterSize - kIvSize));
    // Marked last, so a cipher text that makes the decryption throw does not use up its counter.
    if (m_Counted)
        m_Received.Mark(counter);
    return plain;
}

bool PayloadDecryptor::Fresh(const uint8_t* buffer, int32_t offset) const
{
    if (!m_Counted)
        return true;
    // Only looks, marking nothing. No length is passed in, so the caller must make sure that 8
    // bytes follow the offset.
    uint64_t counter = 0;
    for (int i = 0; i < kCounterSize; ++i)
        counter = (counter << 8) | buffer[offset + i];
    return ((counter & kServerCounterBit) != 0) != m_ServerSide && m_Received.Fresh(counter);
}

bool PayloadDecryptor::VerifyHmac(const uint8_t* buffer, int32_t length) const
{
    if (!m_Ready || length < kHmacSize)
        return false;
    uint8_t mac[32];
    // The tag covers everything from byte 0, the clear header included, up to the last 32 bytes.
    if (mbedtls_md_hmac(mbedtls_md_info_from_type(MBEDTLS_MD_SHA256), m_HmacKey.data(), m_HmacKey.size(), buffer,
            static_cast<size_t>(length - kHmacSize), mac) != 0)
        return false;
    // Constant time: how many bytes match must not show in how long the check takes.
    uint8_t difference = 0;
    for (int i = 0; i < kHmacSize; ++i)
        difference |= static_cast<uint8_t>(mac[i] ^ buffer[length - kHmacSize + i]);
    return difference == 0;
}
}
