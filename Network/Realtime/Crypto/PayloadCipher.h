#pragma once
// Whole-datagram encryption of the reliable-UDP peer: after the 7-byte clear header
// the inner datagram is AES-CBC (PKCS#7) under a random IV written in front of it,
// and an HMAC-SHA256 over everything before it closes the datagram. The receiver
// checks the HMAC (in constant time) before it decrypts anything. The encryptor
// serves the send path and the decryptor the receive path, each on its own thread.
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

    virtual ~PayloadCipher();
    // AES key = the secret (16, 24 or 32 bytes); HMAC key = the second secret.
    bool Init(const std::vector<uint8_t>& secret, const std::vector<uint8_t>& hmacSecret);
    void Dispose();
    bool Ready() const { return m_Ready; }

protected:
    std::vector<uint8_t> m_Key;
    std::vector<uint8_t> m_HmacKey;
    std::array<uint8_t, 16> m_Iv{};
    bool m_Ready = false;
};

class PayloadEncryptor : public PayloadCipher
{
public:
    // Writes the IV and the cipher text at the offset, which moves on; std::length_error
    // when they do not fit the buffer.
    void Encrypt(const uint8_t* plain, int32_t length, uint8_t* out, int32_t outSize, int32_t& offset);
    std::array<uint8_t, 32> Hmac(const uint8_t* buffer, int32_t offset, int32_t count) const;
};

class PayloadDecryptor : public PayloadCipher
{
public:
    // The plaintext of count bytes (IV first) from the offset; std::runtime_error for a bad cipher text.
    std::vector<uint8_t> Decrypt(const uint8_t* buffer, int32_t offset, int32_t count);
    // The HMAC over bytes 0 .. length - 33 against the last 32, compared in constant time.
    bool VerifyHmac(const uint8_t* buffer, int32_t length) const;
};
}
