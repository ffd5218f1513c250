/*
 * Agrees keys with a peer and encrypts message bodies with them, in one of two body forms.
 * AgreeSharedKey fills the direction keys in the X25519 exchange and just m_Key in the group
 * exchange; Encrypt and Decrypt pick the form by whether their direction key is empty. The X25519
 * form adds a counter and an HMAC around the CBC helpers, and ReplayWindow remembers which
 * counters arrived. Agreement replaces keys and counters without taking the lock, so it has to
 * finish before other threads encrypt or decrypt.
 */
#include "Network/Realtime/Crypto/KeyExchange.h"

#include <mbedtls/aes.h>
#include <mbedtls/md.h>
#include <mbedtls/sha256.h>
#include <sodium.h>

#include <cstring>
#include <stdexcept>

namespace Realtime
{
const std::vector<uint8_t>& KeyExchangeGroups::Prime768()
{
    // Parsed once, on the first call; two hex digits make one byte, so the 192 digits give 96
    // bytes.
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
    // Padding is added even to whole blocks, so that decryption can remove it without doubt: 20
    // bytes get 12 and 16 bytes get 16, both making 32.
    const size_t padding = 16 - count % 16;
    std::vector<uint8_t> plain(data, data + count);
    plain.insert(plain.end(), padding, static_cast<uint8_t>(padding));
    std::vector<uint8_t> out(plain.size());
    // mbedTLS overwrites the IV it is given while chaining, so it works on a copy.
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
    // The last byte tells the padding length: a 4 means the last four bytes must all be 4. The
    // length check at the top guarantees at least one block, so back() has a byte to read.
    const uint8_t padding = out.back();
    if (padding == 0 || padding > 16)
        throw std::runtime_error("bad padding");
    for (size_t i = out.size() - padding; i < out.size(); ++i)
        if (out[i] != padding)
            throw std::runtime_error("bad padding");
    out.resize(out.size() - padding);
    return out;
}

bool ReplayWindow::Fresh(uint64_t counter) const
{
    if (!m_Any || counter > m_Highest)
        return true;
    // With 1100 as the highest, 77 is 1023 behind and is looked up, while 76 is 1024 behind and is
    // refused.
    const uint64_t behind = m_Highest - counter;
    if (behind >= kSize)
        return false;
    // The 16 words form a ring of 1024 bits. Counter 1100 lands in word 17 % 16 = 1, bit 12, the
    // same place as counter 76, which is why older counters have to be refused before this lookup.
    return (m_Seen[(counter / 64) % m_Seen.size()] & (uint64_t(1) << (counter % 64))) == 0;
}

void ReplayWindow::Mark(uint64_t counter)
{
    // Call this after Fresh has accepted the counter, under the same lock: one from below the
    // window would set the bit of a newer counter. Moving from 1100 to 1103 clears the bits of
    // 1101 to 1103, last used by 77 to 79; a jump of 1024 or more clears everything without a long
    // loop.
    if (!m_Any || counter > m_Highest)
    {
        // The slots of the counters the window leaves behind are cleared for the new ones.
        if (!m_Any || counter - m_Highest >= kSize)
            m_Seen.fill(0);
        else
            for (uint64_t c = m_Highest + 1; c <= counter; ++c)
                m_Seen[(c / 64) % m_Seen.size()] &= ~(uint64_t(1) << (c % 64));
        m_Highest = counter;
        m_Any = true;
    }
    m_Seen[(counter / 64) % m_Seen.size()] |= uint64_t(1) << (counter % 64);
}

void ReplayWindow::Reset()
{
    m_Highest = 0;
    m_Any = false;
    m_Seen.fill(0);
}

namespace
{
bool SodiumReady()
{
    // sodium_init returns 1 when the library was already started, so only a negative result is a
    // failure.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// A direction's cipher or HMAC key from its session key.
std::vector<uint8_t> DerivedKey(const uint8_t sessionKey[32], uint64_t which)
{
    // The context must be exactly 8 characters, and both peers need the same context and key
    // numbers to derive equal keys.
    std::vector<uint8_t> key(32);
    crypto_kdf_derive_from_key(key.data(), key.size(), which, "sedgeops", sessionKey);
    return key;
}

std::array<uint8_t, 32> HmacSha256(const std::vector<uint8_t>& key, const uint8_t* data, size_t count)
{
    std::array<uint8_t, 32> mac{};
    mbedtls_md_hmac(mbedtls_md_info_from_type(MBEDTLS_MD_SHA256), key.data(), key.size(), data, count, mac.data());
    return mac;
}

void Wipe(std::vector<uint8_t>& bytes)
{
    // sodium_memzero is used because a plain memset before the memory is released may be optimized
    // away.
    sodium_memzero(bytes.data(), bytes.size());
    bytes.clear();
}
}

KeyExchangeProvider::KeyExchangeProvider(KeyExchangeKind kind, bool serverSide)
    : m_Kind(kind)
    , m_ServerSide(serverSide)
{
    if (kind == KeyExchangeKind::X25519)
    {
        if (!SodiumReady())
            throw std::runtime_error("libsodium could not start");
        crypto_kx_keypair(m_CurvePublic.data(), m_CurveSecret.data());
        return;
    }
    // The prime has to be set first, since GenerateSecret takes its upper limit from it.
    m_GroupPrime = WideInteger::FromBytes(KeyExchangeGroups::Prime768());
    m_PrivateExponent = GenerateSecret(160);
    m_PublicValue = WideInteger::PowMod(WideInteger(KeyExchangeGroups::GroupGenerator), m_PrivateExponent, m_GroupPrime);
}

KeyExchangeProvider::~KeyExchangeProvider()
{
    sodium_memzero(m_CurveSecret.data(), m_CurveSecret.size());
    Wipe(m_Key);
    Wipe(m_SendKey);
    Wipe(m_SendMacKey);
    Wipe(m_ReceiveKey);
    Wipe(m_ReceiveMacKey);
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
    // m_Kind keeps its default and the direction keys stay empty, so this object uses the one-key
    // body form and HasKey is true at once.
    if (m_Key.size() != 16 && m_Key.size() != 24 && m_Key.size() != 32)
        throw std::invalid_argument("a payload key of " + std::to_string(m_Key.size()) + " bytes");
}

std::vector<uint8_t> KeyExchangeProvider::PublicKeyBytes() const
{
    if (m_Kind == KeyExchangeKind::X25519)
        return std::vector<uint8_t>(m_CurvePublic.begin(), m_CurvePublic.end());
    return m_PublicValue.ToBytes();
}

void KeyExchangeProvider::AgreeSharedKey(const std::vector<uint8_t>& otherPublicKey)
{
    if (m_Kind == KeyExchangeKind::X25519)
    {
        if (otherPublicKey.size() != crypto_kx_PUBLICKEYBYTES)
            throw std::invalid_argument("the other side's public key is not " + std::to_string(crypto_kx_PUBLICKEYBYTES) + " bytes");
        // libsodium gives one key per direction, and the server's sending key equals the client's
        // receiving key. The server flag must therefore differ between the two peers.
        uint8_t receive[crypto_kx_SESSIONKEYBYTES], send[crypto_kx_SESSIONKEYBYTES];
        // Both fail for a point of small order, whose shared value anyone could know.
        const int failed = m_ServerSide
            ? crypto_kx_server_session_keys(receive, send, m_CurvePublic.data(), m_CurveSecret.data(), otherPublicKey.data())
            : crypto_kx_client_session_keys(receive, send, m_CurvePublic.data(), m_CurveSecret.data(), otherPublicKey.data());
        if (failed != 0)
            throw std::invalid_argument("the other side's public key gives no secret key");
        // Number 1 derives the cipher key and number 2 the HMAC key, so the two uses do not share
        // a key.
        m_SendKey = DerivedKey(send, 1);
        m_SendMacKey = DerivedKey(send, 2);
        m_ReceiveKey = DerivedKey(receive, 1);
        m_ReceiveMacKey = DerivedKey(receive, 2);
        // Equal on both sides: the client's sending key is the server's receiving key.
        m_SharedKey.assign(m_ServerSide ? receive : send, (m_ServerSide ? receive : send) + sizeof(send));
        // Makes HasKey true; Encrypt and Decrypt use the direction keys in this form.
        m_Key = m_SendKey;
        sodium_memzero(receive, sizeof(receive));
        sodium_memzero(send, sizeof(send));
        // Fresh keys start a fresh count. Keeping the old window would refuse the peer's new low
        // counters as replays.
        m_SendCounter = 0;
        m_Received.Reset();
        return;
    }
    const WideInteger y = WideInteger::FromBytes(otherPublicKey);
    // 1, p - 1 and values outside the group would give a key anyone can guess.
    if (!(y > WideInteger(1)) || !(y < m_GroupPrime - WideInteger(1)))
        throw std::invalid_argument("the other side's public key is outside the group");
    const WideInteger z = WideInteger::PowMod(y, m_PrivateExponent, m_GroupPrime);
    m_SharedKey = z.ToBytes();
    m_Key.assign(32, 0);
    // Hashing gives 32 bytes, hence AES-256, whatever the length of the shared value. The final 0
    // selects SHA-256 rather than SHA-224.
    mbedtls_sha256_ret(m_SharedKey.data(), m_SharedKey.size(), m_Key.data(), 0);
}

std::vector<uint8_t> KeyExchangeProvider::Encrypt(const uint8_t* data, size_t count)
{
    // This is also the path before any agreement: m_Key is then empty too, and AesCbcEncrypt
    // throws for a key of 0 bytes.
    if (m_SendKey.empty())
    {
        static const uint8_t zeroIv[16] = {};
        return AesCbcEncrypt(m_Key, zeroIv, data, count);
    }
    uint64_t counter = 0;
    {
        // The lock covers just the counter, so no two bodies get the same one. Encryption runs
        // outside it, and bodies may leave out of order, which the peer's window tolerates up to
        // its size.
        std::lock_guard<std::mutex> guard(m_CounterLock);
        counter = ++m_SendCounter;
    }
    uint8_t head[kCounterSize + kIvSize];
    // Big-endian: counter 258 becomes six zero bytes, then 1 and 2.
    for (size_t i = 0; i < kCounterSize; ++i)
        head[i] = static_cast<uint8_t>(counter >> (56 - 8 * i));
    randombytes_buf(head + kCounterSize, kIvSize);
    const std::vector<uint8_t> cipher = AesCbcEncrypt(m_SendKey, head + kCounterSize, data, count);
    std::vector<uint8_t> out(head, head + sizeof(head));
    out.insert(out.end(), cipher.begin(), cipher.end());
    // The HMAC covers counter, IV and cipher text. A 20-byte message becomes 8 + 16 + 32 + 32 = 88
    // bytes.
    const auto mac = HmacSha256(m_SendMacKey, out.data(), out.size());
    out.insert(out.end(), mac.begin(), mac.end());
    return out;
}

std::vector<uint8_t> KeyExchangeProvider::Decrypt(const uint8_t* data, size_t count)
{
    if (m_ReceiveKey.empty())
    {
        static const uint8_t zeroIv[16] = {};
        return AesCbcDecrypt(m_Key, zeroIv, data, count);
    }
    // The shortest body is 8 + 16 + 16 + 32 = 72 bytes, as even an empty message has one block of
    // padding.
    if (count < kCounterSize + kIvSize + 16 + kMacSize)
        throw std::runtime_error("an encrypted body of " + std::to_string(count) + " bytes");
    const size_t macAt = count - kMacSize;
    // Verified before the counter or the padding is looked at, so a forged counter cannot move the
    // window.
    const auto mac = HmacSha256(m_ReceiveMacKey, data, macAt);
    // Constant time: how many bytes match must not show in how long the check takes.
    if (sodium_memcmp(mac.data(), data + macAt, kMacSize) != 0)
        throw std::runtime_error("an encrypted body whose HMAC does not verify");
    uint64_t counter = 0;
    for (size_t i = 0; i < kCounterSize; ++i)
        counter = (counter << 8) | data[i];
    // Held from the check to the mark, so two threads given the same body cannot both accept it.
    std::lock_guard<std::mutex> guard(m_CounterLock);
    if (!m_Received.Fresh(counter))
        throw std::runtime_error("an encrypted body seen before (counter " + std::to_string(counter) + ")");
    std::vector<uint8_t> plain = AesCbcDecrypt(m_ReceiveKey, data + kCounterSize, data + kCounterSize + kIvSize, macAt - kCounterSize - kIvSize);
    // Marked after decryption: if that throws, the counter stays unused.
    m_Received.Mark(counter);
    return plain;
}
}
