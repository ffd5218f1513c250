/*
 * Holds one mbed TLS integer per object and turns the library's error codes into exceptions
 * through Check. Operators compute into a new object, and CheckRange then holds sums, differences,
 * products, negations and left shifts to the 2240-bit two's complement range. The library stores
 * sign and magnitude apart, so several methods work on the magnitude and set the sign by hand.
 */
#include "Network/Realtime/Crypto/WideInteger.h"

#include "Network/Realtime/Support/SupportRoutines.h"

#include <mbedtls/bignum.h>

#include <stdexcept>

namespace Realtime
{
// Ties the library's init and free to the object's lifetime, also when a constructor or operator
// throws midway. Being defined here, it keeps the mbed TLS headers out of the class's own header.
struct WideInteger::Mpi
{
    mbedtls_mpi value;
    Mpi() { mbedtls_mpi_init(&value); }
    ~Mpi() { mbedtls_mpi_free(&value); }
};

namespace
{
// Two library codes become std::domain_error; another non-zero one, such as a failed allocation,
// becomes std::runtime_error with the code in its text.
void Check(int result)
{
    if (result == MBEDTLS_ERR_MPI_DIVISION_BY_ZERO)
        throw std::domain_error("division by zero");
    if (result == MBEDTLS_ERR_MPI_NEGATIVE_VALUE)
        throw std::domain_error("a negative value where none may be");
    if (result != 0)
        throw std::runtime_error("wide integer arithmetic failed (" + std::to_string(result) + ")");
}
}

WideInteger::WideInteger() : m_Value(std::make_unique<Mpi>())
{
    Check(mbedtls_mpi_lset(&m_Value->value, 0));
}

WideInteger::WideInteger(int64_t value) : m_Value(std::make_unique<Mpi>())
{
    // Negated as unsigned because -INT64_MIN overflows int64_t; this way it gives 2^63. The value
    // goes in as bytes since the library's own integer type may have only 32 bits.
    const uint64_t magnitude = value < 0 ? uint64_t(0) - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    uint8_t bytes[8];
    for (int i = 0; i < 8; ++i)
        bytes[i] = static_cast<uint8_t>(magnitude >> (56 - 8 * i));
    Check(mbedtls_mpi_read_binary(&m_Value->value, bytes, 8));
    // Reading bytes gives a non-negative number, so the sign can only be set afterwards.
    if (value < 0)
        m_Value->value.s = -1;
}

WideInteger::WideInteger(const WideInteger& other) : m_Value(std::make_unique<Mpi>())
{
    // A deep copy: copying the mbedtls_mpi struct itself would share its digit buffer and free it
    // twice.
    Check(mbedtls_mpi_copy(&m_Value->value, &other.m_Value->value));
}

WideInteger& WideInteger::operator=(const WideInteger& other)
{
    if (this != &other)
        Check(mbedtls_mpi_copy(&m_Value->value, &other.m_Value->value));
    return *this;
}

// Defaulted here, not in the header, because unique_ptr needs the complete Mpi to delete it.
WideInteger::~WideInteger() = default;

void WideInteger::CheckRange() const
{
    // Two's complement over 70 words: magnitudes up to 2^2239 - 1, and -2^2239.
    const size_t bits = mbedtls_mpi_bitlen(&m_Value->value);
    if (bits < static_cast<size_t>(kMaxBits))
        return;
    // The one negative value with 2240 bits that fits is -2^2239: its lowest set bit is also its
    // highest, bit 2239.
    if (IsNegative() && bits == static_cast<size_t>(kMaxBits) && mbedtls_mpi_lsb(&m_Value->value) == static_cast<size_t>(kMaxBits - 1))
        return;
    throw std::overflow_error(IsNegative() ? "wide integer underflow" : "wide integer overflow");
}

WideInteger WideInteger::FromBytes(const uint8_t* bytes, size_t count)
{
    if (count > static_cast<size_t>(kMaxWords * 4))
        throw std::overflow_error("more than 280 bytes for a wide integer");
    WideInteger result;
    Check(mbedtls_mpi_read_binary(&result.m_Value->value, bytes, count));
    // The bytes are unsigned, so a full 280 of them fit only if the first is at most 0x7f.
    if (mbedtls_mpi_bitlen(&result.m_Value->value) >= static_cast<size_t>(kMaxBits))
        throw std::overflow_error("wide integer overflow");
    return result;
}

WideInteger WideInteger::FillRandomBits(int bits)
{
    if (bits > kMaxBits)
        throw std::overflow_error("more than 2240 random bits");
    if (bits <= 0)
        return WideInteger();
    std::vector<uint8_t> bytes(static_cast<size_t>((bits + 7) / 8));
    SecureRandomBytes(bytes.data(), bytes.size());
    // Exactly the asked length: the top bit set, everything above it clear.
    const int topBits = bits % 8 == 0 ? 8 : bits % 8;
    // For 12 bits there are 2 bytes and topBits is 4: the mask 0x0f and the set bit 0x08 give
    // values from 0x0800 to 0x0fff.
    bytes[0] &= static_cast<uint8_t>((1u << topBits) - 1);
    bytes[0] |= static_cast<uint8_t>(1u << (topBits - 1));
    WideInteger result;
    Check(mbedtls_mpi_read_binary(&result.m_Value->value, bytes.data(), bytes.size()));
    return result;
}

WideInteger WideInteger::operator+(const WideInteger& other) const
{
    WideInteger result;
    Check(mbedtls_mpi_add_mpi(&result.m_Value->value, &m_Value->value, &other.m_Value->value));
    // The library grows the result as needed, so the full sum exists and can be tested after the
    // fact.
    result.CheckRange();
    return result;
}

WideInteger WideInteger::operator-(const WideInteger& other) const
{
    WideInteger result;
    Check(mbedtls_mpi_sub_mpi(&result.m_Value->value, &m_Value->value, &other.m_Value->value));
    result.CheckRange();
    return result;
}

WideInteger WideInteger::operator*(const WideInteger& other) const
{
    WideInteger result;
    Check(mbedtls_mpi_mul_mpi(&result.m_Value->value, &m_Value->value, &other.m_Value->value));
    result.CheckRange();
    return result;
}

WideInteger WideInteger::operator/(const WideInteger& other) const
{
    WideInteger quotient;
    // Passing nullptr skips the remainder. -7 / 2 gives -3, and the operator below gives -1.
    Check(mbedtls_mpi_div_mpi(&quotient.m_Value->value, nullptr, &m_Value->value, &other.m_Value->value));
    return quotient;
}

WideInteger WideInteger::operator%(const WideInteger& other) const
{
    WideInteger remainder;
    Check(mbedtls_mpi_div_mpi(nullptr, &remainder.m_Value->value, &m_Value->value, &other.m_Value->value));
    return remainder;
}

WideInteger WideInteger::operator-() const
{
    WideInteger result(*this);
    // Zero keeps its positive sign.
    if (mbedtls_mpi_cmp_int(&result.m_Value->value, 0) != 0)
        result.m_Value->value.s = -result.m_Value->value.s;
    // Negating -2^2239 gives 2^2239, which is out of range and throws.
    result.CheckRange();
    return result;
}

WideInteger WideInteger::operator<<(int bits) const
{
    WideInteger result(*this);
    // The count must not be negative: the cast would turn -1 into an enormous shift.
    Check(mbedtls_mpi_shift_l(&result.m_Value->value, static_cast<size_t>(bits)));
    result.CheckRange();
    return result;
}

WideInteger WideInteger::operator>>(int bits) const
{
    WideInteger result(*this);
    // Shifts the magnitude and keeps the sign, so -5 >> 1 is -2, where a two's complement shift
    // would give -3. The magnitude cannot grow, so no range check follows.
    Check(mbedtls_mpi_shift_r(&result.m_Value->value, static_cast<size_t>(bits)));
    return result;
}

bool WideInteger::operator==(const WideInteger& other) const
{
    return mbedtls_mpi_cmp_mpi(&m_Value->value, &other.m_Value->value) == 0;
}

bool WideInteger::operator<(const WideInteger& other) const
{
    return mbedtls_mpi_cmp_mpi(&m_Value->value, &other.m_Value->value) < 0;
}

WideInteger WideInteger::PowMod(const WideInteger& base, const WideInteger& exponent, const WideInteger& modulus)
{
    if (exponent.IsNegative())
        throw std::domain_error("a negative exponent");
    WideInteger m(modulus);
    // Only the modulus's magnitude counts. mbed TLS refuses an even or zero modulus, which Check
    // raises as std::runtime_error.
    m.m_Value->value.s = 1;
    WideInteger b(base);
    const bool negativeBase = b.IsNegative();
    b.m_Value->value.s = 1;
    WideInteger result;
    Check(mbedtls_mpi_exp_mod(&result.m_Value->value, &b.m_Value->value, &exponent.m_Value->value, &m.m_Value->value, nullptr));
    // The power was taken of |base|, so an odd exponent puts the sign back: -2 cubed mod 5 is 8
    // mod 5 = 3, returned as -3, not 2.
    if (negativeBase && mbedtls_mpi_get_bit(&exponent.m_Value->value, 0) == 1)
        result = -result;
    return result;
}

bool WideInteger::IsNegative() const
{
    // A zero may carry a negative sign, for instance after a right shift; it does not count as
    // negative.
    return m_Value->value.s < 0 && mbedtls_mpi_cmp_int(&m_Value->value, 0) != 0;
}

int WideInteger::BitLength() const
{
    return static_cast<int>(mbedtls_mpi_bitlen(&m_Value->value));
}

int WideInteger::UsedWords() const
{
    // In two's complement the sign bits fill the upper words, so a negative value takes all 70.
    // Otherwise 33 bits take 2 words, and zero takes 1.
    if (IsNegative())
        return kMaxWords;
    const int bits = BitLength();
    return bits == 0 ? 1 : (bits + 31) / 32;
}

std::vector<uint8_t> WideInteger::ToBytes() const
{
    const size_t size = mbedtls_mpi_size(&m_Value->value);
    if (size == 0)
        return {0};
    std::vector<uint8_t> bytes(size);
    // The sign is not written: 5 and -5 give the same single byte.
    Check(mbedtls_mpi_write_binary(&m_Value->value, bytes.data(), size));
    return bytes;
}

std::string WideInteger::ToRadixText(int radix) const
{
    if (radix < 2 || radix > 36)
        throw std::invalid_argument("a radix from 2 to 36");
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    WideInteger magnitude(*this);
    magnitude.m_Value->value.s = 1;
    if (mbedtls_mpi_cmp_int(&magnitude.m_Value->value, 0) == 0)
        return "0";
    std::string text;
    mbedtls_mpi_uint digit = 0;
    while (mbedtls_mpi_cmp_int(&magnitude.m_Value->value, 0) != 0)
    {
        // The remainder must be taken before the division overwrites the value. Digits come lowest
        // first, hence the insertion at the front: 26 in radix 16 yields "a", then "1a".
        Check(mbedtls_mpi_mod_int(&digit, &magnitude.m_Value->value, radix));
        Check(mbedtls_mpi_div_int(&magnitude.m_Value->value, nullptr, &magnitude.m_Value->value, radix));
        text.insert(text.begin(), digits[digit]);
    }
    // Asked of this object, since the working copy lost its sign above.
    if (IsNegative())
        text.insert(text.begin(), '-');
    return text;
}
}
