/*
 * Gives translated script code the value types and static helpers it expects from its class
 * library, mostly as thin inline C++ over integers and the standard library. Time values share one
 * unit: DateTime arithmetic yields or takes TimeSpan ticks, and its getters divide by the TimeSpan
 * constants. Guid and Decimal are plain groups of words, while Random carries generator state that
 * changes as numbers are drawn. In Threading, LockScope pairs the Enter and Exit calls of Monitor,
 * and Interlocked performs atomic operations on ordinary variables without a lock.
 */
#pragma once
// System.Math, Random, TimeSpan, DateTime, Guid, Convert, BitConverter and
// the threading primitives Monitor and Interlocked.
#include <atomic>
#include <cmath>

#include "Platform/ScriptRuntime/Declare.h"

namespace System
{
// The modes differ only for values exactly halfway: 2.5 becomes 2 with ToEven and 3 with
// AwayFromZero. Being a scoped enum, it never converts from int, so Round(v, 1) picks the digits
// overload and cannot be mistaken for a mode.
enum class MidpointRounding : int32_t
{
    ToEven = 0,
    AwayFromZero = 1,
};

struct Math
{
    static constexpr double PI = 3.14159265358979323846;
    static constexpr double E = 2.7182818284590452354;

    static double Abs(double v) { return std::fabs(v); }
    static float Abs(float v) { return std::fabs(v); }
    // The lowest value has no positive counterpart in two's complement: -2147483648 would need
    // 2147483648, one more than the type holds.
    static int32_t Abs(int32_t v); // OverflowException for Int32.MinValue
    static int64_t Abs(int64_t v);
    // A NaN on either side must come out as NaN. The isnan test covers a; when b is NaN, a > b is
    // false, so b itself is returned. A bare comparison would lose a NaN in a.
    static double Max(double a, double b) { return (a > b || std::isnan(a)) ? a : b; }
    static double Min(double a, double b) { return (a < b || std::isnan(a)) ? a : b; }
    static int32_t Max(int32_t a, int32_t b) { return a > b ? a : b; }
    static int32_t Min(int32_t a, int32_t b) { return a < b ? a : b; }
    static double Clamp(double v, double min, double max);
    static int32_t Clamp(int32_t v, int32_t min, int32_t max);
    static double Sqrt(double v) { return std::sqrt(v); }
    static double Pow(double x, double y) { return std::pow(x, y); }
    static double Exp(double v) { return std::exp(v); }
    static double Log(double v) { return std::log(v); }
    static double Log(double v, double newBase);
    static double Log10(double v) { return std::log10(v); }
    static double Sin(double v) { return std::sin(v); }
    static double Cos(double v) { return std::cos(v); }
    static double Tan(double v) { return std::tan(v); }
    static double Asin(double v) { return std::asin(v); }
    static double Acos(double v) { return std::acos(v); }
    static double Atan(double v) { return std::atan(v); }
    static double Atan2(double y, double x) { return std::atan2(y, x); }
    // The three differ for negative input: -1.5 gives -2 from Floor, and -1 from Ceiling and
    // Truncate.
    static double Floor(double v) { return std::floor(v); }
    static double Ceiling(double v) { return std::ceil(v); }
    static double Truncate(double v) { return std::trunc(v); }
    // Rounds half to even, as the class library does by default.
    static double Round(double v);
    static double Round(double v, int32_t digits);
    static double Round(double v, MidpointRounding mode);
    static double Round(double v, int32_t digits, MidpointRounding mode);
    static int32_t Sign(double v); // ArithmeticException for NaN
    // Subtracts two comparisons, so there is no branch and no overflow: -7 gives 0 - 1 = -1, and 0
    // gives 0 - 0 = 0.
    static int32_t Sign(int32_t v) { return (v > 0) - (v < 0); }
};

struct Random : Object
{
    // Together with the table, these two indices are the generator's whole state. Drawing a number
    // changes them, so threads that share an instance need a lock around it.
    int32_t _inext;
    int32_t _inextp;
    int32_t _seedArray[56];

    Random();                      // seeded from the clock
    explicit Random(int32_t seed); // the class library's subtractive generator
    virtual int32_t Next();
    virtual int32_t Next(int32_t maxValue);
    virtual int32_t Next(int32_t minValue, int32_t maxValue);
    virtual double NextDouble();
    virtual void NextBytes(sr::Array<uint8_t>* buffer);

private:
    void Seed(int32_t seed);
    int32_t InternalSample();
    // Scales an integer sample by 1/Int32.MaxValue. The result stays in [0, 1) only while
    // InternalSample returns 0 to 2147483646; a sample of 2147483647 would come out as 1.0.
    double Sample() { return InternalSample() * (1.0 / 2147483647); }
    double LargeRangeSample();
};

// A signed duration in ticks of 100 ns. The getters without Total split it into parts, while those
// with Total express the whole duration in one unit.
struct TimeSpan
{
    int64_t _ticks;

    // The other constants build on this one, and its 64-bit type keeps their products from
    // overflowing: a day is 864000000000 ticks, far beyond 32 bits.
    static constexpr int64_t TicksPerMillisecond = 10000;
    static constexpr int64_t TicksPerSecond = TicksPerMillisecond * 1000;
    static constexpr int64_t TicksPerMinute = TicksPerSecond * 60;
    static constexpr int64_t TicksPerHour = TicksPerMinute * 60;
    static constexpr int64_t TicksPerDay = TicksPerHour * 24;
    // The fields hold no pointers, which this flag states. Adding a String* or other object field
    // would make it untrue.
    static constexpr bool kPointerFree = true;

    static TimeSpan FromTicks(int64_t ticks) { return TimeSpan{ticks}; }
    // These round to the nearest millisecond, like the class library.
    static TimeSpan FromDays(double value);
    static TimeSpan FromHours(double value);
    static TimeSpan FromMinutes(double value);
    static TimeSpan FromSeconds(double value);
    static TimeSpan FromMilliseconds(double value);
    static TimeSpan Create(int32_t days, int32_t hours, int32_t minutes, int32_t seconds, int32_t milliseconds = 0);

    int64_t get_Ticks() const { return _ticks; }
    int32_t get_Days() const { return static_cast<int32_t>(_ticks / TicksPerDay); }
    // Division and remainder both truncate toward zero, so a negative span has parts that are
    // negative or zero: -90 minutes gives Hours -1 and Minutes -30.
    int32_t get_Hours() const { return static_cast<int32_t>((_ticks / TicksPerHour) % 24); }
    int32_t get_Minutes() const { return static_cast<int32_t>((_ticks / TicksPerMinute) % 60); }
    int32_t get_Seconds() const { return static_cast<int32_t>((_ticks / TicksPerSecond) % 60); }
    int32_t get_Milliseconds() const { return static_cast<int32_t>((_ticks / TicksPerMillisecond) % 1000); }
    // Converts before dividing, which keeps the fraction: 36 hours gives 1.5. A double is exact
    // only up to 2^53 ticks, about 28 years, so use get_Ticks for exact comparisons of longer
    // spans.
    double get_TotalDays() const { return static_cast<double>(_ticks) / TicksPerDay; }
    double get_TotalHours() const { return static_cast<double>(_ticks) / TicksPerHour; }
    double get_TotalMinutes() const { return static_cast<double>(_ticks) / TicksPerMinute; }
    double get_TotalSeconds() const { return static_cast<double>(_ticks) / TicksPerSecond; }
    double get_TotalMilliseconds() const { return static_cast<double>(_ticks) / TicksPerMillisecond; }
    TimeSpan operator+(TimeSpan other) const;
    TimeSpan operator-(TimeSpan other) const;
    TimeSpan operator-() const { return TimeSpan{-_ticks}; }
    // Compares _ticks and also supplies ==, so spans order by signed length, with negative ones
    // before zero.
    auto operator<=>(const TimeSpan&) const = default;
    // "[-][d.]hh:mm:ss[.fffffff]"
    String* ToString() const;
};

enum class DateTimeKind : int32_t
{
    Unspecified = 0,
    Utc = 1,
    Local = 2,
};

// The order matters: DateTime::get_DayOfWeek casts a remainder of 0 to 6 straight to this enum,
// with Sunday as 0.
enum class DayOfWeek : int32_t
{
    Sunday,
    Monday,
    Tuesday,
    Wednesday,
    Thursday,
    Friday,
    Saturday,
};

// Ticks of 100 ns since 0001-01-01 00:00:00 in the low 62 bits, the kind above.
struct DateTime
{
    uint64_t _dateData;

    // The last tick of 9999-12-31: 3652059 days of 864000000000 ticks, less one. It is below 2^62,
    // so no valid tick count reaches the kind bits.
    static constexpr int64_t MaxTicks = 3155378975999999999LL;
    // Midnight of 1970-01-01, which is 719162 whole days after 0001-01-01.
    static constexpr int64_t UnixEpochTicks = 621355968000000000LL;
    static constexpr bool kPointerFree = true;

    static DateTime FromTicks(int64_t ticks, DateTimeKind kind = DateTimeKind::Unspecified);
    static DateTime Create(int32_t year, int32_t month, int32_t day, int32_t hour = 0, int32_t minute = 0, int32_t second = 0,
                           int32_t millisecond = 0, DateTimeKind kind = DateTimeKind::Unspecified);
    static DateTime get_UtcNow();
    static DateTime get_Now();
    static DateTime get_Today();
    static bool IsLeapYear(int32_t year);
    static int32_t DaysInMonth(int32_t year, int32_t month);

    // The mask drops the two kind bits. Arithmetic on _dateData itself would mix the kind into the
    // time, so the other members go through this getter.
    int64_t get_Ticks() const { return static_cast<int64_t>(_dateData & 0x3FFFFFFFFFFFFFFFull); }
    DateTimeKind get_Kind() const { return static_cast<DateTimeKind>(_dateData >> 62); }
    int32_t get_Year() const;
    int32_t get_Month() const;
    int32_t get_Day() const;
    int32_t get_DayOfYear() const;
    // Day 0, 0001-01-01, was a Monday, hence the + 1. For 1970-01-01 it is (719162 + 1) % 7 = 4, a
    // Thursday.
    DayOfWeek get_DayOfWeek() const { return static_cast<DayOfWeek>((get_Ticks() / TimeSpan::TicksPerDay + 1) % 7); }
    int32_t get_Hour() const { return static_cast<int32_t>((get_Ticks() / TimeSpan::TicksPerHour) % 24); }
    int32_t get_Minute() const { return static_cast<int32_t>((get_Ticks() / TimeSpan::TicksPerMinute) % 60); }
    int32_t get_Second() const { return static_cast<int32_t>((get_Ticks() / TimeSpan::TicksPerSecond) % 60); }
    int32_t get_Millisecond() const { return static_cast<int32_t>((get_Ticks() / TimeSpan::TicksPerMillisecond) % 1000); }
    // Cuts off the time of day and passes the kind on; without the second argument the result
    // would become Unspecified.
    DateTime get_Date() const { return FromTicks(get_Ticks() - get_Ticks() % TimeSpan::TicksPerDay, get_Kind()); }
    TimeSpan get_TimeOfDay() const { return TimeSpan{get_Ticks() % TimeSpan::TicksPerDay}; }

    DateTime AddTicks(int64_t ticks) const;
    // Adds whole ticks, so it stays exact, unlike the Add methods below that pass a double count
    // of milliseconds.
    DateTime Add(TimeSpan span) const { return AddTicks(span._ticks); }
    DateTime AddMilliseconds(double value) const;
    DateTime AddSeconds(double value) const { return AddMilliseconds(value * 1000); }
    DateTime AddMinutes(double value) const { return AddMilliseconds(value * 60000); }
    DateTime AddHours(double value) const { return AddMilliseconds(value * 3600000); }
    DateTime AddDays(double value) const { return AddMilliseconds(value * 86400000); }
    DateTime AddMonths(int32_t months) const;
    DateTime AddYears(int32_t years) const { return AddMonths(years * 12); }
    // Only ticks are subtracted and the kinds are ignored. Bring both values to the same kind
    // first, or the time zone offset ends up in the result.
    TimeSpan Subtract(DateTime other) const { return TimeSpan{get_Ticks() - other.get_Ticks()}; }
    TimeSpan operator-(DateTime other) const { return Subtract(other); }
    // Equality and ordering both leave out the kind, so a Utc and a Local value with the same
    // ticks are equal though they may mean different moments.
    bool operator==(const DateTime& other) const { return get_Ticks() == other.get_Ticks(); }
    auto operator<=>(const DateTime& other) const { return get_Ticks() <=> other.get_Ticks(); }
    DateTime ToUniversalTime() const;
    DateTime ToLocalTime() const;
    // Invariant "MM/dd/yyyy HH:mm:ss"; formats use yyyy yy MM M dd d HH H hh h mm m ss s fff ff f tt,
    // quoted literals and the standard "o", "s", "d", "D" (invariant patterns).
    String* ToString() const;
    String* ToString(String* format) const;
};

struct Guid
{
    int32_t _a;
    int16_t _b;
    int16_t _c;
    uint8_t _d, _e, _f, _g, _h, _i, _j, _k;

    static constexpr bool kPointerFree = true;
    static Guid NewGuid(); // version 4, from the system's random source
    static Guid get_Empty() { return Guid{}; }
    static Guid Parse(String* text); // "D", "N", "B" and "P" forms; FormatException otherwise
    static bool TryParse(String* text, sr::Out<Guid> result);
    static Guid FromBytes(sr::Array<uint8_t>* bytes); // 16 bytes; ArgumentException otherwise
    sr::Array<uint8_t>* ToByteArray() const;
    String* ToString() const; // "D": lowercase with hyphens
    String* ToString(String* format) const;
    // Comparing raw memory works because the fields, 4 + 2 + 2 + 8 bytes, fill the 16 bytes
    // without padding. A new field that brought in padding would break it.
    bool Equals(const Guid& other) const { return std::memcmp(this, &other, sizeof(Guid)) == 0; }
    bool operator==(const Guid& other) const { return Equals(other); }
    // The uint16_t cast stops a negative _c from sign-extending over the bits of _b. With _a 1, _b
    // 2, _c 3, _f 4 and _k 5 the hash is 1 ^ 0x20003 ^ 0x4000005 = 0x4020007. The other bytes take
    // no part, so values differing only there share a hash and need Equals to tell them apart.
    int32_t GetHashCode() const { return _a ^ ((static_cast<int32_t>(_b) << 16) | static_cast<uint16_t>(_c)) ^ ((static_cast<int32_t>(_f) << 24) | _k); }
};

// The 128-bit decimal as its four words: the 96-bit magnitude low to high,
// then flags holding the scale (bits 16-23, at most 28) and the sign (bit 31).
struct Decimal
{
    int32_t lo = 0;
    int32_t mid = 0;
    int32_t hi = 0;
    int32_t flags = 0;

    static constexpr bool kPointerFree = true;
    Decimal() = default;
    // ArgumentException for a flags word no decimal has.
    Decimal(int32_t lo, int32_t mid, int32_t hi, int32_t flags);
    // Compares the words, not the numeric value: 1 (lo 1, flags 0) and 1.0 (lo 10, flags 0x10000,
    // scale 1) are unequal here.
    bool operator==(const Decimal& other) const = default;
};

struct Convert
{
    static int32_t ToInt32(String* value);  // invariant integer text; FormatException, OverflowException
    static int64_t ToInt64(String* value);
    static double ToDouble(String* value);  // invariant number text
    static bool ToBoolean(String* value);   // "True"/"False", any case
    static int32_t ToInt32(double value);   // rounds half to even; OverflowException
    static String* ToString(int32_t value);
    static String* ToString(double value);
    static String* ToBase64String(sr::Array<uint8_t>* bytes);
    static sr::Array<uint8_t>* FromBase64String(String* text);
};

struct BitConverter
{
    static constexpr bool IsLittleEndian = true;
    // The argument's static type picks the overload and so the array's length. A plain literal
    // such as 1 is an int and gives four bytes; cast it to int16_t to get two.
    static sr::Array<uint8_t>* GetBytes(bool value);
    static sr::Array<uint8_t>* GetBytes(int16_t value);
    static sr::Array<uint8_t>* GetBytes(int32_t value);
    static sr::Array<uint8_t>* GetBytes(int64_t value);
    static sr::Array<uint8_t>* GetBytes(uint16_t value);
    static sr::Array<uint8_t>* GetBytes(uint32_t value);
    static sr::Array<uint8_t>* GetBytes(uint64_t value);
    static sr::Array<uint8_t>* GetBytes(float value);
    static sr::Array<uint8_t>* GetBytes(double value);
    static bool ToBoolean(sr::Array<uint8_t>* bytes, int32_t index);
    static int16_t ToInt16(sr::Array<uint8_t>* bytes, int32_t index);
    static int32_t ToInt32(sr::Array<uint8_t>* bytes, int32_t index);
    static int64_t ToInt64(sr::Array<uint8_t>* bytes, int32_t index);
    static uint16_t ToUInt16(sr::Array<uint8_t>* bytes, int32_t index);
    static uint32_t ToUInt32(sr::Array<uint8_t>* bytes, int32_t index);
    static uint64_t ToUInt64(sr::Array<uint8_t>* bytes, int32_t index);
    static float ToSingle(sr::Array<uint8_t>* bytes, int32_t index);
    static double ToDouble(sr::Array<uint8_t>* bytes, int32_t index);
    static String* ToString(sr::Array<uint8_t>* bytes); // "01-AB-FF"
};

namespace Threading
{
struct SynchronizationLockException : SystemException
{
    SynchronizationLockException() {}
    explicit SynchronizationLockException(String* message) : SystemException(message) {}
};

// The lock of any script object (the `lock` statement): re-entrant per thread.
struct Monitor
{
    static void Enter(Object* obj);
    // With the default timeout of 0 it does not wait for the lock. Call Exit only when it returned
    // true.
    static bool TryEnter(Object* obj, int32_t millisecondsTimeout = 0);
    static void Exit(Object* obj); // SynchronizationLockException unless held by this thread
    // Tells whether the calling thread holds the lock, not whether some thread does.
    static bool IsEntered(Object* obj);
    // Releases the lock, waits for a Pulse (or the timeout, -1 = none), re-acquires.
    static bool Wait(Object* obj, int32_t millisecondsTimeout = -1);
    // The woken thread must re-acquire the lock before its Wait returns, and the state may change
    // in between. Change the state under the lock before pulsing, and have waiters test their
    // condition in a loop.
    static void Pulse(Object* obj);
    static void PulseAll(Object* obj);
};

// Holds a monitor for a scope: { System::Threading::LockScope lock(obj); ... }
struct LockScope
{
    Object* obj;
    // If Enter throws, the object was never constructed and the destructor does not run, so Exit
    // is not called for a lock that was not taken.
    explicit LockScope(Object* o) : obj(o) { Monitor::Enter(o); }
    // Runs on every way out of the scope, exceptions included. Destructors are noexcept by
    // default, so an exception from Exit would end the program; do not release this lock by hand
    // inside the scope.
    ~LockScope() { Monitor::Exit(obj); }
    // A copy would call Exit a second time for a single Enter.
    LockScope(const LockScope&) = delete;
    LockScope& operator=(const LockScope&) = delete;
};

// Each operation is sequentially consistent. While threads share a variable this way, all their
// accesses to it must be atomic, and it must be aligned as std::atomic_ref requires.
struct Interlocked
{
    template<class T>
    static T CompareExchange(T& location, T value, T comparand)
    {
        // On failure this call writes the value it found into comparand; on success comparand
        // already equals the old value. Returning it therefore gives the old value either way:
        // with 5 stored, value 9 and comparand 5, it stores 9 and returns 5; with 7 stored, it
        // returns 7 and changes nothing. The weak form could fail although the values match, and
        // callers would take that for success.
        std::atomic_ref<T>(location).compare_exchange_strong(comparand, value);
        return comparand;
    }
    template<class T>
    static T Exchange(T& location, T value)
    {
        return std::atomic_ref<T>(location).exchange(value);
    }
    template<class T>
    static T Increment(T& location)
    {
        // fetch_add returns the value from before the addition, so the 1 is added again to return
        // the new one: 4 becomes 5 and 5 is returned. Reading location afterwards instead could
        // pick up another thread's change.
        return std::atomic_ref<T>(location).fetch_add(1) + 1;
    }
    template<class T>
    static T Decrement(T& location)
    {
        return std::atomic_ref<T>(location).fetch_sub(1) - 1;
    }
    template<class T>
    static T Add(T& location, T value)
    {
        return std::atomic_ref<T>(location).fetch_add(value) + value;
    }
    // Loads all 64 bits in one step; on a 32-bit target a plain read could combine halves of two
    // different writes.
    static int64_t Read(int64_t& location) { return std::atomic_ref<int64_t>(location).load(); }
};
}
}
