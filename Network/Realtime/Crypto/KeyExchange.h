#pragma once
// The key for encrypted message bodies, agreed with the server in one internal
// operation, or handed over ready-made.
//
// By default the exchange is X25519 (libsodium's key exchange, one key for each
// direction) and a body is a counter, a random IV, AES-256-CBC (PKCS#7) and an
// HMAC-SHA256 over all three: a changed, replayed or reflected body is refused.
// The earlier exchange, Diffie-Hellman over the 768-bit group (generator 22) with
// bodies under a zero IV and the SHA-256 of the shared value, is kept only as a
// setting for peers that speak nothing else (and for a ready-made key).
#include "Network/Realtime/Crypto/WideInteger.h"

#include <array>
#include <cstdint>
#include <mutex>
#include <vector>

namespace Realtime
{
namespace KeyExchangeCodes
{
constexpr uint8_t ClientKey = 1;
constexpr uint8_t ServerKey = 1;
// The request's kind of exchange (a byte, KeyExchangeKind); absent: the 768-bit group.
constexpr uint8_t ExchangeKind = 2;
constexpr uint8_t KeyExchangeOperation = 0;
constexpr uint8_t PingOperation = 1;
}

enum class KeyExchangeKind : uint8_t
{
    Group768 = 0,
    X25519 = 1,
};

namespace KeyExchangeGroups
{
constexpr int32_t GroupGenerator = 22;
// The 768-bit MODP prime (RFC 2409, group 1), big-endian.
const std::vector<uint8_t>& Prime768();
}

// AES-CBC, PKCS#7 padding; std::runtime_error for bad input on decryption.
std::vector<uint8_t> AesCbcEncrypt(const std::vector<uint8_t>& key, const uint8_t iv[16], const uint8_t* data, size_t count);
std::vector<uint8_t> AesCbcDecrypt(const std::vector<uint8_t>& key, const uint8_t iv[16], const uint8_t* data, size_t count);

// Which counters of the other side were seen: the highest and the 1,024 below it.
// A counter at or below the window, or seen, is a replay.
class ReplayWindow
{
public:
    static constexpr uint64_t kSize = 1024;
    bool Fresh(uint64_t counter) const;
    void Mark(uint64_t counter);
    void Reset();

private:
    uint64_t m_Highest = 0;
    bool m_Any = false;
    std::array<uint64_t, kSize / 64> m_Seen{};
};

class KeyExchangeProvider
{
public:
    static constexpr size_t kCounterSize = 8;
    static constexpr size_t kIvSize = 16;
    static constexpr size_t kMacSize = 32;

    // New keys of this kind; the server's side mirrors the client's direction keys.
    explicit KeyExchangeProvider(KeyExchangeKind kind = KeyExchangeKind::X25519, bool serverSide = false);
    // Payload encryption with a ready key (16, 24 or 32 bytes), in the earlier body form.
    explicit KeyExchangeProvider(std::vector<uint8_t> key);
    ~KeyExchangeProvider();

    KeyExchangeKind Kind() const { return m_Kind; }
    std::vector<uint8_t> PublicKeyBytes() const;
    // The other side's public value; std::invalid_argument when it cannot give a secret key
    // (outside the group, the wrong size, or a point of small order).
    void AgreeSharedKey(const std::vector<uint8_t>& otherPublicKey);
    bool HasKey() const { return !m_Key.empty(); }
    // What both sides agreed (equal on both; for tests).
    const std::vector<uint8_t>& SharedKey() const { return m_SharedKey; }

    std::vector<uint8_t> Encrypt(const uint8_t* data, size_t count);
    // std::runtime_error for a body that does not verify, was seen before or was
    // sent by this side.
    std::vector<uint8_t> Decrypt(const uint8_t* data, size_t count);

private:
    WideInteger GenerateSecret(int32_t bits) const;

    KeyExchangeKind m_Kind = KeyExchangeKind::Group768;
    bool m_ServerSide = false;
    WideInteger m_GroupPrime;
    WideInteger m_PrivateExponent;
    WideInteger m_PublicValue;
    std::array<uint8_t, 32> m_CurvePublic{};
    std::array<uint8_t, 32> m_CurveSecret{};
    std::vector<uint8_t> m_SharedKey;
    // The earlier form's one key; in the X25519 form each direction's cipher and HMAC keys.
    std::vector<uint8_t> m_Key;
    std::vector<uint8_t> m_SendKey, m_SendMacKey, m_ReceiveKey, m_ReceiveMacKey;
    std::mutex m_CounterLock;
    uint64_t m_SendCounter = 0;
    ReplayWindow m_Received;
};
}
