#pragma once
// A signed integer of at most 2240 bits (70 words of 32 bits), what the key
// exchange computes with. Operations that would leave that range raise
// std::overflow_error; the arithmetic itself is mbed TLS's multi-precision
// integers, whose results the exchange's other side computes alike.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Realtime
{
class WideInteger
{
public:
    static constexpr int kMaxWords = 70;
    static constexpr int kMaxBits = kMaxWords * 32;

    WideInteger();
    WideInteger(int64_t value);
    WideInteger(const WideInteger& other);
    WideInteger& operator=(const WideInteger& other);
    ~WideInteger();

    // Big-endian unsigned; more than 280 bytes raises std::overflow_error.
    static WideInteger FromBytes(const uint8_t* bytes, size_t count);
    static WideInteger FromBytes(const std::vector<uint8_t>& bytes) { return FromBytes(bytes.data(), bytes.size()); }
    // A value of exactly the given number of bits from the cryptographic generator.
    static WideInteger FillRandomBits(int bits);

    WideInteger operator+(const WideInteger& other) const;
    WideInteger operator-(const WideInteger& other) const;
    WideInteger operator*(const WideInteger& other) const;
    // Quotient toward zero; the remainder takes the dividend's sign. std::domain_error for 0.
    WideInteger operator/(const WideInteger& other) const;
    WideInteger operator%(const WideInteger& other) const;
    WideInteger operator-() const;
    WideInteger operator<<(int bits) const;
    WideInteger operator>>(int bits) const;
    bool operator==(const WideInteger& other) const;
    bool operator!=(const WideInteger& other) const { return !(*this == other); }
    bool operator<(const WideInteger& other) const;
    bool operator>(const WideInteger& other) const { return other < *this; }
    bool operator>=(const WideInteger& other) const { return !(*this < other); }

    // base ^ exponent mod |modulus|; a negative exponent raises std::domain_error.
    static WideInteger PowMod(const WideInteger& base, const WideInteger& exponent, const WideInteger& modulus);

    bool IsNegative() const;
    int BitLength() const;
    int UsedWords() const;
    // One zero byte for 0; otherwise the minimal big-endian bytes of the magnitude.
    std::vector<uint8_t> ToBytes() const;
    // Radix 2 to 36; std::invalid_argument for another.
    std::string ToRadixText(int radix = 10) const;

private:
    struct Mpi;
    void CheckRange() const;
    std::unique_ptr<Mpi> m_Value;
};
}
