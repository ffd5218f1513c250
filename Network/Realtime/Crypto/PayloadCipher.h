#pragma once
// Whole-datagram encryption of the reliable-UDP peer: after the 7-byte clear header
// come a counter, then the inner datagram as AES-CBC (PKCS#7) under a random IV
// written in front of it, and an HMAC-SHA256 over everything before it closes the
// datagram. The receiver checks the HMAC (in constant time) before it decrypts
// anything, and refuses a counter it saw (or one of its own side: the server's
// counters have the top bit set). The earlier form, without the counter, is kept for
// the earlier key exchange's setting. The encryptor serves the send path and the
// decryptor the receive path, each on its own thread.
#include "Network/Realtime/Crypto/KeyExchange.h"

#include <array>
#include <cstdint>
#include <vector>

namespace Realtime
{
class PayloadCipher
{
public:
    static constexpr int kHmacSize = 32;
    static constexpr int kBlockSize = 16;
    static constexpr int kIvSize = 16;
    static constexpr int kCounterSize = 8;

    virtual ~PayloadCipher();
    // AES key = the secret (16, 24 or 32 bytes); HMAC key = the second secret. Counted:
    // the form with the replay counter; serverSide: which side's counters this one's are.
    bool Init(const std::vector<uint8_t>& secret, const std::vector<uint8_t>& hmacSecret, bool counted = true, bool serverSide = false);
    void Dispose();
    bool Ready() const { return m_Ready; }
    bool Counted() const { return m_Counted; }
    // A new connection: the counters start again (its challenge differs, so the old ones
    // cannot be replayed into it).
    void ResetCounters();
    // The bytes a sealed datagram has besides its header and cipher text.
    int32_t Overhead() const { return (m_Counted ? kCounterSize : 0) + kIvSize + kHmacSize; }

protected:
    std::vector<uint8_t> m_Key;
    std::vector<uint8_t> m_HmacKey;
    std::array<uint8_t, 16> m_Iv{};
    bool m_Ready = false;
    bool m_Counted = true;
    bool m_ServerSide = false;
    uint64_t m_Counter = 0;
    ReplayWindow m_Received;
};

class PayloadEncryptor : public PayloadCipher
{
public:
    // Writes the counter (counted form), the IV and the cipher text at the offset, which
    // moves on; std::length_error when they do not fit the buffer.
    void Encrypt(const uint8_t* plain, int32_t length, uint8_t* out, int32_t outSize, int32_t& offset);
    std::array<uint8_t, 32> Hmac(const uint8_t* buffer, int32_t offset, int32_t count) const;
};

class PayloadDecryptor : public PayloadCipher
{
public:
    // The plaintext of count bytes (counter and IV first) from the offset; std::runtime_error
    // for a bad cipher text or a counter seen before or of this side. Call it only once the
    // HMAC verified: the counter counts as seen.
    std::vector<uint8_t> Decrypt(const uint8_t* buffer, int32_t offset, int32_t count);
    // Whether the counter at the offset is the other side's and not seen yet (always, in the
    // earlier form): a duplicate the network made is dropped quietly before decryption.
    bool Fresh(const uint8_t* buffer, int32_t offset) const;
    // The HMAC over bytes 0 .. length - 33 against the last 32, compared in constant time.
    bool VerifyHmac(const uint8_t* buffer, int32_t length) const;
};
}
