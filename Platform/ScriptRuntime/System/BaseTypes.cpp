/*
 * Implements the basic System types that scripts use: math, random numbers, time spans and dates,
 * GUIDs, text and byte conversions, and the object lock behind Monitor. Apart from the lock, the
 * code is mostly small functions that check their arguments, raise a script exception through
 * sr::Raise on bad input, and return a value or a new string or array. Date code works on one tick
 * count, split into calendar parts by DateParts and built again through Create and FromTicks.
 * Monitor tries a lock word in g_ThinLocks first and falls back to records in g_Monitors, which
 * are read and changed under g_MonitorMutex. RegisterBaseTypesLibrary describes the types and some
 * of their members to the core image.
 */
#include "Platform/ScriptRuntime/System/BaseTypes.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <deque>
#include <mutex>
#include <random>
#include <thread>
#include <unordered_map>
#include <vector>

#include "Platform/ScriptRuntime/Runtime.h"
#include "Platform/ScriptRuntime/System/Text.h"

namespace
{
// Builds the exception object itself because it takes two strings, the parameter name and the
// message. Without a message a null string is passed on.
[[noreturn]] void RaiseOutOfRange(const char* paramName, const char* message = nullptr)
{
    sr::Raise(sr::New<System::ArgumentOutOfRangeException>(sr::Str(paramName), message ? sr::Str(message) : nullptr));
}

[[noreturn]] void RaiseBadFormat()
{
    sr::Raise<System::FormatException>("Input string was not in a correct format.");
}
}

namespace System
{
// --- Math

int32_t Math::Abs(int32_t v)
{
    // The minimum value has no positive counterpart in 32 bits, so negating it would be signed
    // overflow, which C++ leaves undefined.
    if (v == INT32_MIN)
        sr::Raise<OverflowException>("Negating the minimum value of a twos complement number is invalid.");
    return v < 0 ? -v : v;
}

int64_t Math::Abs(int64_t v)
{
    if (v == INT64_MIN)
        sr::Raise<OverflowException>("Negating the minimum value of a twos complement number is invalid.");
    return v < 0 ? -v : v;
}

// A NaN value fails both comparisons and comes back unchanged. Reversed bounds raise instead of
// silently picking one of them.
double Math::Clamp(double v, double min, double max)
{
    if (min > max)
        sr::Raise<ArgumentException>("'min' cannot be greater than max.");
    return v < min ? min : (v > max ? max : v);
}

int32_t Math::Clamp(int32_t v, int32_t min, int32_t max)
{
    if (min > max)
        sr::Raise<ArgumentException>("'min' cannot be greater than max.");
    return v < min ? min : (v > max ? max : v);
}

double Math::Log(double v, double newBase)
{
    // Base 1 would divide by log(1), which is 0. Base 0 and an infinite base have no useful
    // logarithm either, except that a value of 1 still gives zero because its own logarithm is 0.
    if (std::isnan(v) || std::isnan(newBase) || newBase == 1 || (v != 1 && (newBase == 0 || std::isinf(newBase))))
        return NAN;
    return std::log(v) / std::log(newBase);
}

double Math::Round(double v)
{
    return std::nearbyint(v); // the default rounding mode: half to even
}

// Halves go away from zero in the one mode tested for, so 2.5 gives 3 and -2.5 gives -3. Any other
// mode rounds halves to the even neighbour, so 2.5 gives 2 and 3.5 gives 4.
double Math::Round(double v, MidpointRounding mode)
{
    return mode == MidpointRounding::AwayFromZero ? std::round(v) : std::nearbyint(v);
}

double Math::Round(double v, int32_t digits)
{
    return Round(v, digits, MidpointRounding::ToEven);
}

double Math::Round(double v, int32_t digits, MidpointRounding mode)
{
    if (digits < 0 || digits > 15)
        RaiseOutOfRange("digits", "Rounding digits must be between 0 and 15, inclusive.");
    // A double this large has no fractional digits left to round, and scaling it would only cost
    // precision.
    if (std::fabs(v) >= 1e16)
        return v;
    double power = std::pow(10.0, digits);
    // Moves the wanted digits in front of the point, rounds to a whole number and moves them back.
    // With two digits 1.125 becomes 112.5, which rounds to 112 and gives 1.12, or to 113 and 1.13
    // when halves go away from zero.
    double scaled = v * power;
    return Round(scaled, mode) / power;
}

int32_t Math::Sign(double v)
{
    // Without this check NaN would fail both comparisons below and be reported as 0.
    if (std::isnan(v))
        sr::Raise<ArithmeticException>("Function does not accept floating point Not-a-Number values.");
    return (v > 0) - (v < 0);
}

// --- Random: the subtractive generator of Knuth (Numerical Recipes' ran3),
// which the class library uses, so a seed gives the library's sequence.

Random::Random()
{
    // Shared by all threads. Each constructor call draws its own number, and multiplying by an odd
    // constant keeps the products distinct until the counter wraps.
    static std::atomic<uint32_t> counter{0};
    auto now = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    // Two generators made in the same instant still differ.
    uint32_t mixed = static_cast<uint32_t>(now ^ (now >> 32)) ^ (counter.fetch_add(1) * 0x9E3779B9u);
    // Clearing the top bit makes the seed non-negative, so two different mixed values are not
    // folded together by the absolute value that Seed takes.
    Seed(static_cast<int32_t>(mixed & 0x7FFFFFFF));
}

Random::Random(int32_t seed)
{
    Seed(seed);
}

// Fills slots 1 to 55 of _seedArray; slot 0 is not used. The same seed must give the same
// sequence, so the order of the steps, the constants and the wrapping arithmetic are all part of
// the result.
void Random::Seed(int32_t seed)
{
    const int32_t mbig = INT32_MAX, mseed = 161803398;
    // The sign of the seed is dropped, so 5 and -5 give the same sequence. INT32_MIN cannot be
    // negated and is treated as INT32_MAX.
    int32_t subtraction = seed == INT32_MIN ? INT32_MAX : (seed < 0 ? -seed : seed);
    int32_t mj = mseed - subtraction;
    _seedArray[55] = mj;
    int32_t mk = 1;
    for (int32_t i = 1; i < 55; ++i)
    {
        // Because 21 and 55 share no factor, i from 1 to 54 reaches each of the slots 1 to 54
        // once, in scattered order: 21, 42, 8 and so on. Slot 55 was filled before the loop.
        int32_t ii = (21 * i) % 55;
        _seedArray[ii] = mk;
        mk = static_cast<int32_t>(static_cast<uint32_t>(mj) - static_cast<uint32_t>(mk)); // wraps, as the library does
        if (mk < 0)
            mk += mbig;
        mj = _seedArray[ii];
    }
    // Four passes mix the slots with each other. The partner index 1 + (i + 30) % 55 stays within
    // 1 to 55: slot 1 takes slot 32, and slot 25 takes slot 1.
    for (int32_t k = 1; k < 5; ++k)
        for (int32_t i = 1; i < 56; ++i)
        {
            _seedArray[i] = static_cast<int32_t>(static_cast<uint32_t>(_seedArray[i]) - static_cast<uint32_t>(_seedArray[1 + (i + 30) % 55]));
            if (_seedArray[i] < 0)
                _seedArray[i] += mbig;
        }
    // InternalSample advances both positions before reading, so the first draw subtracts slot 22
    // from slot 1. The distance between the two positions decides the sequence and must stay as it
    // is.
    _inext = 0;
    _inextp = 21;
}

// Draws the next number from the ring: both positions step forward, wrapping from 55 to 1, and the
// difference of their slots is both returned and stored for later draws. Each call changes the
// state without a lock, so threads sharing a generator need their own.
int32_t Random::InternalSample()
{
    int32_t next = _inext + 1 >= 56 ? 1 : _inext + 1;
    int32_t nextp = _inextp + 1 >= 56 ? 1 : _inextp + 1;
    int32_t value = static_cast<int32_t>(static_cast<uint32_t>(_seedArray[next]) - static_cast<uint32_t>(_seedArray[nextp]));
    // These two corrections bring the difference into the range 0 to INT32_MAX - 1. A difference
    // of -1, for example, becomes INT32_MAX - 1.
    if (value == INT32_MAX)
        --value;
    if (value < 0)
        value += INT32_MAX;
    _seedArray[next] = value;
    _inext = next;
    _inextp = nextp;
    return value;
}

// Spreads a sample over nearly twice the range of a single draw: the first draw is the size and
// the second decides the sign. Adding INT32_MAX - 1 makes the lowest result 0, and the divisor is
// one more than the highest sum, so the quotient stays below 1. It moves the generator on by two
// draws.
double Random::LargeRangeSample()
{
    int32_t result = InternalSample();
    if (InternalSample() % 2 == 0)
        result = -result;
    double d = result;
    d += INT32_MAX - 1;
    d /= 2.0 * INT32_MAX - 1;
    return d;
}

int32_t Random::Next()
{
    return InternalSample();
}

int32_t Random::Next(int32_t maxValue)
{
    if (maxValue < 0)
        RaiseOutOfRange("maxValue", "'maxValue' must be greater than zero.");
    return static_cast<int32_t>(Sample() * maxValue);
}

int32_t Random::Next(int32_t minValue, int32_t maxValue)
{
    if (minValue > maxValue)
        RaiseOutOfRange("minValue", "'minValue' cannot be greater than maxValue.");
    // The distance is taken in 64 bits because it may not fit in 32: from INT32_MIN to INT32_MAX
    // it is 4294967295.
    int64_t range = static_cast<int64_t>(maxValue) - minValue;
    if (range <= INT32_MAX)
        return static_cast<int32_t>(Sample() * static_cast<double>(range)) + minValue;
    // One draw has too few distinct values for so wide a range, so the two-draw sample is used.
    // The minimum is added in 64 bits before narrowing, since the offset alone can exceed
    // INT32_MAX.
    return static_cast<int32_t>(static_cast<int64_t>(LargeRangeSample() * static_cast<double>(range)) + minValue);
}

double Random::NextDouble()
{
    return Sample();
}

void Random::NextBytes(sr::Array<uint8_t>* buffer)
{
    if (buffer == nullptr)
        sr::Raise<ArgumentNullException>("buffer");
    // Each byte uses up one draw and keeps its low eight bits, so filling a buffer moves a seeded
    // sequence on by the buffer's length.
    for (uint8_t& b : *buffer)
        b = static_cast<uint8_t>(InternalSample() % 256);
}

// --- TimeSpan

static TimeSpan Interval(double value, double scale)
{
    if (std::isnan(value))
        sr::Raise<ArgumentException>("TimeSpan does not accept floating point Not-a-Number values.");
    // Adding half a millisecond away from zero makes the later truncating cast round to the
    // nearest millisecond: 2.5 becomes 3.0 and then 3, and -2.5 becomes -3.
    double millis = value * scale + (value >= 0 ? 0.5 : -0.5);
    // The range is tested while the value is still a double. Casting a double that does not fit in
    // int64_t is undefined, and the multiplication into ticks could overflow as well. Infinite
    // values are caught here too.
    if (millis > static_cast<double>(INT64_MAX / TimeSpan::TicksPerMillisecond) || millis < static_cast<double>(INT64_MIN / TimeSpan::TicksPerMillisecond))
        sr::Raise<OverflowException>("TimeSpan overflowed because the duration is too long.");
    return TimeSpan{static_cast<int64_t>(millis) * TimeSpan::TicksPerMillisecond};
}

// The second argument is the number of milliseconds in the unit. All five methods therefore round
// to whole milliseconds: half a day is 43,200,000 of them, and a tenth of a millisecond becomes
// zero.
TimeSpan TimeSpan::FromDays(double value) { return Interval(value, 86400000.0); }
TimeSpan TimeSpan::FromHours(double value) { return Interval(value, 3600000.0); }
TimeSpan TimeSpan::FromMinutes(double value) { return Interval(value, 60000.0); }
TimeSpan TimeSpan::FromSeconds(double value) { return Interval(value, 1000.0); }
TimeSpan TimeSpan::FromMilliseconds(double value) { return Interval(value, 1.0); }

TimeSpan TimeSpan::Create(int32_t days, int32_t hours, int32_t minutes, int32_t seconds, int32_t milliseconds)
{
    // Summed in 128 bits so that no mix of arguments can overflow before the check below. The
    // parts need not be in their usual ranges and may be negative: 90 minutes simply counts as an
    // hour and a half.
    __int128 ms = (static_cast<__int128>(days) * 86400 + static_cast<__int128>(hours) * 3600 + static_cast<__int128>(minutes) * 60 + seconds) * 1000 + milliseconds;
    if (ms > INT64_MAX / TicksPerMillisecond || ms < INT64_MIN / TicksPerMillisecond)
        RaiseOutOfRange("", "TimeSpan overflowed because the duration is too long.");
    return TimeSpan{static_cast<int64_t>(ms) * TicksPerMillisecond};
}

TimeSpan TimeSpan::operator+(TimeSpan other) const
{
    int64_t result;
    // The builtin reports overflow instead of causing it, and the wrapped result is not used in
    // that case.
    if (__builtin_add_overflow(_ticks, other._ticks, &result))
        sr::Raise<OverflowException>("TimeSpan overflowed because the duration is too long.");
    return TimeSpan{result};
}

TimeSpan TimeSpan::operator-(TimeSpan other) const
{
    int64_t result;
    if (__builtin_sub_overflow(_ticks, other._ticks, &result))
        sr::Raise<OverflowException>("TimeSpan overflowed because the duration is too long.");
    return TimeSpan{result};
}

String* TimeSpan::ToString() const
{
    // The magnitude is taken in unsigned arithmetic, because negating the lowest tick count as a
    // signed number would overflow.
    uint64_t ticks = _ticks < 0 ? 0 - static_cast<uint64_t>(_ticks) : static_cast<uint64_t>(_ticks);
    char buffer[64];
    int n = std::snprintf(buffer, sizeof(buffer), "%s", _ticks < 0 ? "-" : "");
    uint64_t days = ticks / TicksPerDay;
    if (days != 0)
        n += std::snprintf(buffer + n, sizeof(buffer) - static_cast<size_t>(n), "%llu.", static_cast<unsigned long long>(days));
    // Hours are reduced modulo 24 because whole days were already printed in front. A span of
    // 90061.5 seconds comes out as 1.01:01:01.5000000; the days and the fraction are left out when
    // they are zero.
    n += std::snprintf(buffer + n, sizeof(buffer) - static_cast<size_t>(n), "%02u:%02u:%02u", static_cast<unsigned>((ticks / TicksPerHour) % 24),
                       static_cast<unsigned>((ticks / TicksPerMinute) % 60), static_cast<unsigned>((ticks / TicksPerSecond) % 60));
    if (ticks % TicksPerSecond != 0)
        std::snprintf(buffer + n, sizeof(buffer) - static_cast<size_t>(n), ".%07u", static_cast<unsigned>(ticks % TicksPerSecond));
    return sr::Str(buffer);
}

// --- DateTime

namespace
{
// Entry m holds the number of days before month m + 1 begins. The thirteenth entry lets December's
// length be found by subtraction like that of the other months.
const int32_t kDaysToMonth365[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365};
const int32_t kDaysToMonth366[] = {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366};

// Splits a tick count into calendar parts by taking off whole 400-year, 100-year, 4-year and
// 1-year blocks of days, counting from 1 January of year 1. Callers pass nullptr for the parts
// they do not want.
void DateParts(int64_t ticks, int32_t* year, int32_t* month, int32_t* day, int32_t* dayOfYear)
{
    int32_t n = static_cast<int32_t>(ticks / TimeSpan::TicksPerDay);
    int32_t y400 = n / 146097;
    n -= y400 * 146097;
    int32_t y100 = n / 36524;
    // The last day of a 400-year block is day 146096, and dividing it by 36524 gives 4, one
    // century too many. Holding it at 3 keeps that day as 31 December of the block's last year.
    if (y100 == 4)
        y100 = 3;
    n -= y100 * 36524;
    int32_t y4 = n / 1461;
    n -= y4 * 1461;
    int32_t y1 = n / 365;
    // The same happens on the last day of a leap year: day 1460 of a 4-year block divided by 365
    // gives 4, but the day belongs to the fourth year, index 3.
    if (y1 == 4)
        y1 = 3;
    if (year)
        *year = y400 * 400 + y100 * 100 + y4 * 4 + y1 + 1;
    n -= y1 * 365;
    if (dayOfYear)
        *dayOfYear = n + 1;
    // The fourth year of a block is a leap year, unless it ends a century that does not also end a
    // 400-year block.
    bool leap = y1 == 3 && (y4 != 24 || y100 == 3);
    const int32_t* days = leap ? kDaysToMonth366 : kDaysToMonth365;
    // Dividing by 32, more than any month's length, gives a first guess that is not past the right
    // month, so the loop has only to step forward. For n = 59 in an ordinary year the guess is 2,
    // the loop moves to 3, and the day is 59 - 59 + 1: 1 March.
    int32_t m = (n >> 5) + 1;
    while (n >= days[m])
        ++m;
    if (month)
        *month = m;
    if (day)
        *day = n - days[m - 1] + 1;
}

// Gives the local zone's offset from UTC at that very moment, so daylight saving is included. If
// the system cannot convert the time, the offset is 0 and local time equals UTC.
int64_t LocalOffsetTicks(int64_t utcTicks)
{
    time_t seconds = static_cast<time_t>((utcTicks - DateTime::UnixEpochTicks) / TimeSpan::TicksPerSecond);
    struct tm local;
    if (localtime_r(&seconds, &local) == nullptr)
        return 0;
    return static_cast<int64_t>(local.tm_gmtoff) * TimeSpan::TicksPerSecond;
}
}

DateTime DateTime::FromTicks(int64_t ticks, DateTimeKind kind)
{
    if (ticks < 0 || ticks > MaxTicks)
        RaiseOutOfRange("ticks", "Ticks must be between DateTime.MinValue.Ticks and DateTime.MaxValue.Ticks.");
    // The kind sits in the top two bits and the ticks below them, which is why ticks must be
    // within range before they are joined.
    return DateTime{static_cast<uint64_t>(ticks) | (static_cast<uint64_t>(kind) << 62)};
}

bool DateTime::IsLeapYear(int32_t year)
{
    if (year < 1 || year > 9999)
        RaiseOutOfRange("year", "Year must be between 1 and 9999.");
    // By this rule 2024 and 2000 are leap years and 1900 is not.
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

int32_t DateTime::DaysInMonth(int32_t year, int32_t month)
{
    if (month < 1 || month > 12)
        RaiseOutOfRange("month", "Month must be between one and twelve.");
    const int32_t* days = IsLeapYear(year) ? kDaysToMonth366 : kDaysToMonth365;
    // The length is the difference of two neighbouring entries: for February 2024 it is 60 - 31 =
    // 29. The year was checked by IsLeapYear.
    return days[month] - days[month - 1];
}

DateTime DateTime::Create(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, int32_t second, int32_t millisecond,
                          DateTimeKind kind)
{
    // The order of the tests matters: DaysInMonth raises its own errors for a bad year or month
    // and is reached only after both have passed here. Second 60 is refused, so leap seconds
    // cannot be represented.
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) || hour < 0 || hour > 23 ||
        minute < 0 || minute > 59 || second < 0 || second > 59 || millisecond < 0 || millisecond > 999)
        RaiseOutOfRange("", "Year, Month, and Day parameters describe an un-representable DateTime.");
    const int32_t* days = IsLeapYear(year) ? kDaysToMonth366 : kDaysToMonth365;
    int64_t y = year - 1;
    // Counts the days before this date: 365 for each earlier year, plus its leap days, plus the
    // days of this year. For 1 January 1970 that is 718685 + 492 - 19 + 4 = 719162.
    int64_t n = y * 365 + y / 4 - y / 100 + y / 400 + days[month - 1] + day - 1;
    int64_t ticks = n * TimeSpan::TicksPerDay + hour * TimeSpan::TicksPerHour + minute * TimeSpan::TicksPerMinute +
                    second * TimeSpan::TicksPerSecond + millisecond * TimeSpan::TicksPerMillisecond;
    return FromTicks(ticks, kind);
}

DateTime DateTime::get_UtcNow()
{
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    // A tick is 100 nanoseconds, so the nanosecond part is divided by 100 and finer detail is
    // dropped.
    return FromTicks(UnixEpochTicks + static_cast<int64_t>(now.tv_sec) * TimeSpan::TicksPerSecond + now.tv_nsec / 100, DateTimeKind::Utc);
}

DateTime DateTime::get_Now()
{
    return get_UtcNow().ToLocalTime();
}

DateTime DateTime::get_Today()
{
    return get_Now().get_Date();
}

int32_t DateTime::get_Year() const
{
    int32_t year;
    DateParts(get_Ticks(), &year, nullptr, nullptr, nullptr);
    return year;
}

int32_t DateTime::get_Month() const
{
    int32_t month;
    DateParts(get_Ticks(), nullptr, &month, nullptr, nullptr);
    return month;
}

int32_t DateTime::get_Day() const
{
    int32_t day;
    DateParts(get_Ticks(), nullptr, nullptr, &day, nullptr);
    return day;
}

int32_t DateTime::get_DayOfYear() const
{
    int32_t dayOfYear;
    DateParts(get_Ticks(), nullptr, nullptr, nullptr, &dayOfYear);
    return dayOfYear;
}

DateTime DateTime::AddTicks(int64_t ticks) const
{
    int64_t result = get_Ticks() + ticks;
    if (ticks > MaxTicks || ticks < -MaxTicks || result < 0 || result > MaxTicks)
        RaiseOutOfRange("value", "The added or subtracted value results in an un-representable DateTime.");
    return FromTicks(result, get_Kind());
}

DateTime DateTime::AddMilliseconds(double value) const
{
    // Rounds to whole milliseconds, halves away from zero, so adding 1.4 adds 1. The bounds below
    // keep the cast and the multiplication within 64 bits, and NaN needs its own test because it
    // fails every comparison.
    double millis = value + (value >= 0 ? 0.5 : -0.5);
    if (std::isnan(millis) || millis <= -315537897600000.0 || millis >= 315537897600000.0)
        RaiseOutOfRange("value", "Value to add was out of range.");
    return AddTicks(static_cast<int64_t>(millis) * TimeSpan::TicksPerMillisecond);
}

DateTime DateTime::AddMonths(int32_t months) const
{
    if (months < -120000 || months > 120000)
        RaiseOutOfRange("months", "Months value must be between +/-120000.");
    int32_t year, month, day;
    DateParts(get_Ticks(), &year, &month, &day, nullptr);
    // Counts months from January of the current year as 0. November plus three gives 13, which is
    // month 2 of the next year.
    int32_t i = month - 1 + months;
    if (i >= 0)
    {
        month = i % 12 + 1;
        year += i / 12;
    }
    else
    {
        // Division and remainder round toward zero in C++, so negative counts need their own
        // formulas. January minus one month gives i = -1, hence month 12 and one year back; i =
        // -12 gives month 1, also one year back.
        month = 12 + (i + 1) % 12;
        year += (i - 11) / 12;
    }
    if (year < 1 || year > 9999)
        RaiseOutOfRange("months", "The added or subtracted value results in an un-representable DateTime.");
    // A day the target month lacks moves to that month's last day, so 31 January plus one month is
    // 28 or 29 February.
    day = std::min(day, DaysInMonth(year, month));
    // Create goes down to milliseconds only, so it makes midnight and the whole time of day is
    // added back in ticks, without loss.
    return Create(year, month, day, 0, 0, 0, 0, get_Kind()).AddTicks(get_Ticks() % TimeSpan::TicksPerDay);
}

// Any kind other than Utc is read as local time. The clamp means that a date near either end of
// the range stops there instead of raising.
DateTime DateTime::ToUniversalTime() const
{
    if (get_Kind() == DateTimeKind::Utc)
        return *this;
    int64_t ticks = get_Ticks();
    // The offset depends on the UTC moment, which is not known yet. The inner call reads the local
    // time as if it were UTC to get a near guess, and the outer call looks up the offset at that
    // guess. At two hours ahead, 12:00 leads to 10:00, and the offset valid at 10:00 is then
    // subtracted.
    int64_t utc = ticks - LocalOffsetTicks(ticks - LocalOffsetTicks(ticks));
    return FromTicks(std::clamp<int64_t>(utc, 0, MaxTicks), DateTimeKind::Utc);
}

// Any kind other than Local is read as UTC, so an unspecified date is shifted by the local offset.
DateTime DateTime::ToLocalTime() const
{
    if (get_Kind() == DateTimeKind::Local)
        return *this;
    int64_t ticks = get_Ticks();
    return FromTicks(std::clamp<int64_t>(ticks + LocalOffsetTicks(ticks), 0, MaxTicks), DateTimeKind::Local);
}

String* DateTime::ToString() const
{
    return ToString(nullptr);
}

String* DateTime::ToString(String* format) const
{
    // One-letter formats are first turned into a full pattern, so that the loop below is the one
    // place that writes text. An unknown single letter raises, whereas within a longer pattern it
    // is copied as it stands.
    std::string f = format == nullptr || format->m_Length == 0 ? "MM/dd/yyyy HH:mm:ss" : sr::ToUtf8(format);
    if (f == "o" || f == "O")
        f = get_Kind() == DateTimeKind::Utc ? "yyyy-MM-ddTHH:mm:ss.fffffffZ" : "yyyy-MM-ddTHH:mm:ss.fffffff";
    else if (f == "s")
        f = "yyyy-MM-ddTHH:mm:ss";
    else if (f == "d")
        f = "MM/dd/yyyy";
    else if (f == "D")
        f = "dddd, dd MMMM yyyy";
    else if (f == "t")
        f = "HH:mm";
    else if (f == "T")
        f = "HH:mm:ss";
    else if (f.size() == 1)
        sr::Raise<FormatException>("Input string was not in a correct format.");
    static const char* kMonths[] = {"January", "February", "March", "April", "May", "June", "July", "August", "September", "October", "November", "December"};
    static const char* kDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
    int32_t year, month, day;
    DateParts(get_Ticks(), &year, &month, &day, nullptr);
    std::string out;
    char buffer[32];
    // Handles one run of equal characters at a time, the run's length choosing the style. The
    // quote and backslash cases replace run with the number of characters they really used up,
    // because the step at the end of the loop relies on it.
    for (size_t i = 0; i < f.size();)
    {
        char c = f[i];
        size_t run = 1;
        while (i + run < f.size() && f[i + run] == c)
            ++run;
        auto number = [&](long long value, int width) {
            std::snprintf(buffer, sizeof(buffer), "%0*lld", width, value);
            out += buffer;
        };
        switch (c)
        {
            // Two letters give the year within its century, padded, so 2005 becomes 05. Other
            // counts give the full year, padded with zeros to at least that many digits.
            case 'y': number(run == 2 ? year % 100 : year, static_cast<int>(std::max<size_t>(run, run == 1 ? 1 : 2))); break;
            case 'M':
                if (run >= 4)
                    out += kMonths[month - 1];
                else if (run == 3)
                    out += std::string(kMonths[month - 1], 3);
                else
                    number(month, static_cast<int>(run));
                break;
            case 'd':
                if (run >= 4)
                    out += kDays[static_cast<int>(get_DayOfWeek())];
                else if (run == 3)
                    out += std::string(kDays[static_cast<int>(get_DayOfWeek())], 3);
                else
                    number(day, static_cast<int>(run));
                break;
            case 'H': number(get_Hour(), static_cast<int>(std::min<size_t>(run, 2))); break;
            // On the 12-hour clock both midnight and noon show as 12, and hour 13 as 1.
            case 'h': number(get_Hour() % 12 == 0 ? 12 : get_Hour() % 12, static_cast<int>(std::min<size_t>(run, 2))); break;
            case 'm': number(get_Minute(), static_cast<int>(std::min<size_t>(run, 2))); break;
            case 's': number(get_Second(), static_cast<int>(std::min<size_t>(run, 2))); break;
            case 'f':
            {
                // The fraction of a second has seven digits in ticks. Digits not asked for are cut
                // off, not rounded: 1234567 ticks with fff gives 123. The padding keeps leading
                // zeros, so 12345 ticks gives 001.
                size_t digits = std::min<size_t>(run, 7);
                long long fraction = get_Ticks() % TimeSpan::TicksPerSecond;
                for (size_t k = digits; k < 7; ++k)
                    fraction /= 10;
                number(fraction, static_cast<int>(digits));
                break;
            }
            case 't': out += run == 1 ? (get_Hour() < 12 ? "A" : "P") : (get_Hour() < 12 ? "AM" : "PM"); break;
            case '\'':
            case '"':
            {
                // Looks for the closing quote from the next character on, copies what lies between
                // unchanged, and skips both quotes.
                size_t end = f.find(c, i + 1);
                if (end == std::string::npos)
                    sr::Raise<FormatException>("Cannot find a matching quote character.");
                out += f.substr(i + 1, end - i - 1);
                run = end - i + 1;
                break;
            }
            case '\\':
                if (i + 1 < f.size())
                    out += f[i + 1];
                // Exactly one character is escaped, whatever run was counted, so two backslashes
                // give one. A backslash at the very end moves i past the end, which just ends the
                // loop.
                run = 2;
                break;
            default: out.append(run, c); break;
        }
        i += run;
    }
    return sr::Str(out.c_str());
}

// --- Guid

Guid Guid::NewGuid()
{
    static std::mutex mutex;
    static std::random_device device;
    uint8_t bytes[16];
    {
        // The random device is one object shared by all threads, and its calls must not overlap.
        // The rest works on local data and needs no lock.
        std::lock_guard<std::mutex> lock(mutex);
        for (int i = 0; i < 16; i += 4)
        {
            uint32_t r = device();
            std::memcpy(bytes + i, &r, 4);
        }
    }
    Guid g;
    std::memcpy(&g, bytes, 16);
    // All but six bits stay random: a _c of 0xABCD becomes 0x4BCD, and a _d of 0xFF becomes 0xBF.
    g._c = static_cast<int16_t>((g._c & 0x0FFF) | 0x4000); // version 4
    g._d = static_cast<uint8_t>((g._d & 0x3F) | 0x80);     // RFC 4122 variant
    return g;
}

String* Guid::ToString() const
{
    return ToString(nullptr);
}

String* Guid::ToString(String* format) const
{
    std::string f = format == nullptr || format->m_Length == 0 ? "D" : sr::ToUtf8(format);
    char buffer[64];
    // The signed fields are cast to unsigned types of their own width. A negative _b or _c would
    // otherwise be widened with its sign and print eight digits instead of four.
    std::snprintf(buffer, sizeof(buffer), "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", static_cast<uint32_t>(_a), static_cast<uint16_t>(_b),
                  static_cast<uint16_t>(_c), _d, _e, _f, _g, _h, _i, _j, _k);
    std::string text = buffer;
    if (f == "N" || f == "n")
        text.erase(std::remove(text.begin(), text.end(), '-'), text.end());
    else if (f == "B" || f == "b")
        text = "{" + text + "}";
    else if (f == "P" || f == "p")
        text = "(" + text + ")";
    else if (f != "D" && f != "d")
        sr::Raise<FormatException>("Format String can be only \"D\", \"d\", \"N\", \"n\", \"P\", \"p\", \"B\" or \"b\".");
    return sr::Str(text.c_str());
}

bool Guid::TryParse(String* text, sr::Out<Guid> result)
{
    // Cleared first, so each failing return leaves an all-zero Guid in the result.
    result = Guid{};
    if (text == nullptr)
        return false;
    std::string s = sr::ToUtf8(text->Trim());
    // Brackets must match and are accepted around the 36-character form with dashes only; 32 bare
    // digits in brackets have the wrong length and fail below.
    if (s.size() == 38 && ((s.front() == '{' && s.back() == '}') || (s.front() == '(' && s.back() == ')')))
        s = s.substr(1, 36);
    std::string hex;
    if (s.size() == 36)
    {
        for (size_t i = 0; i < 36; ++i)
        {
            // A dash must stand at these four positions and nowhere else, so both a missing and an
            // extra dash are refused.
            bool dash = i == 8 || i == 13 || i == 18 || i == 23;
            if (dash != (s[i] == '-'))
                return false;
            if (!dash)
                hex += s[i];
        }
    }
    else if (s.size() == 32)
        hex = s;
    else
        return false;
    uint8_t bytes[16];
    for (size_t i = 0; i < 16; ++i)
    {
        unsigned value;
        // Both characters are checked first because sscanf would also accept a leading space or
        // sign in place of a digit.
        if (!std::isxdigit(static_cast<unsigned char>(hex[2 * i])) || !std::isxdigit(static_cast<unsigned char>(hex[2 * i + 1])) ||
            std::sscanf(hex.c_str() + 2 * i, "%2x", &value) != 1)
            return false;
        bytes[i] = static_cast<uint8_t>(value);
    }
    Guid g;
    // The first three fields are written as numbers, highest digit first, so they are put together
    // by value. FromBytes copies memory order instead: on a little-endian machine a text starting
    // 00112233 has the bytes 33 22 11 00 in ToByteArray.
    g._a = static_cast<int32_t>((uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) | bytes[3]);
    g._b = static_cast<int16_t>((bytes[4] << 8) | bytes[5]);
    g._c = static_cast<int16_t>((bytes[6] << 8) | bytes[7]);
    std::memcpy(&g._d, bytes + 8, 8);
    result = g;
    return true;
}

Guid Guid::Parse(String* text)
{
    if (text == nullptr)
        sr::Raise<ArgumentNullException>("input");
    Guid g;
    if (!TryParse(text, g))
        sr::Raise<FormatException>("Unrecognized Guid format.");
    return g;
}

Decimal::Decimal(int32_t lo, int32_t mid, int32_t hi, int32_t flags)
    : lo(lo), mid(mid), hi(hi), flags(flags)
{
    // The flags may hold the sign in bit 31 and the scale, 0 to 28, in bits 16 to 23. A set bit
    // anywhere else is refused.
    const uint32_t bits = uint32_t(flags);
    if ((bits & 0x7F00FFFFu) != 0 || ((bits >> 16) & 0xFFu) > 28)
        sr::Raise<ArgumentException>("Decimal byte array constructor requires an array of length four containing valid decimal bytes.");
}

Guid Guid::FromBytes(sr::Array<uint8_t>* bytes)
{
    if (bytes == nullptr)
        sr::Raise<ArgumentNullException>("b");
    if (bytes->get_Length() != 16)
        sr::Raise<ArgumentException>("Byte array for GUID must be exactly 16 bytes long.");
    Guid g;
    std::memcpy(&g, bytes->data(), 16); // little-endian a, b, c as the library stores them
    return g;
}

sr::Array<uint8_t>* Guid::ToByteArray() const
{
    auto* bytes = sr::Array<uint8_t>::New(16);
    std::memcpy(bytes->data(), this, 16);
    return bytes;
}

// --- Convert

namespace
{
std::string TrimmedText(String* value)
{
    return sr::ToUtf8(value->Trim());
}

// Reads an optional sign and decimal digits and then checks the range. Malformed text raises
// FormatException and a well-formed number that does not fit raises OverflowException. The value
// must not be null; the callers test that first.
int64_t ParseInteger(String* value, int64_t min, int64_t max, const char* typeName)
{
    std::string s = TrimmedText(value);
    size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+'))
        negative = s[i++] == '-';
    if (i == s.size())
        RaiseBadFormat();
    __int128 result = 0;
    for (; i < s.size(); ++i)
    {
        if (s[i] < '0' || s[i] > '9')
            RaiseBadFormat();
        result = result * 10 + (s[i] - '0');
        // Stops adding digits once the number is certainly too large, so the 128-bit sum cannot
        // overflow on long input. One above max is still let through, because it is the size of
        // min: -2147483648 reaches 2147483648 here and is valid once negated.
        if (result > static_cast<__int128>(max) + 1)
            break;
    }
    // The digits left after an early stop are still checked, so a long number ending in a letter
    // counts as malformed, not as too large.
    for (; i < s.size(); ++i)
        if (s[i] < '0' || s[i] > '9')
            RaiseBadFormat();
    if (negative)
        result = -result;
    if (result < min || result > max)
        sr::Raise<OverflowException>((std::string("Value was either too large or too small for an ") + typeName + ".").c_str());
    return static_cast<int64_t>(result);
}
}

int32_t Convert::ToInt32(String* value)
{
    // A null string gives 0, while an empty or blank one raises FormatException.
    return value == nullptr ? 0 : static_cast<int32_t>(ParseInteger(value, INT32_MIN, INT32_MAX, "Int32"));
}

int64_t Convert::ToInt64(String* value)
{
    return value == nullptr ? 0 : ParseInteger(value, INT64_MIN, INT64_MAX, "Int64");
}

double Convert::ToDouble(String* value)
{
    if (value == nullptr)
        return 0;
    std::string s = TrimmedText(value);
    if (s == "NaN")
        return NAN;
    if (s == "Infinity" || s == "+Infinity")
        return INFINITY;
    if (s == "-Infinity")
        return -INFINITY;
    // Commas are dropped wherever they stand, without checking the grouping: both 1,234 and 12,34
    // read as 1234.
    s.erase(std::remove(s.begin(), s.end(), ','), s.end());
    // [sign] digits [. digits] [e [sign] digits], at least one digit.
    size_t i = 0;
    // The form is checked by hand because strtod alone would also take hexadecimal numbers and
    // words such as inf, and would stop quietly at the first character it cannot use.
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        ++i;
    size_t digits = 0;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])))
        ++i, ++digits;
    // Digits on either side of the point count, so both .5 and 5. are accepted and a lone point is
    // not.
    if (i < s.size() && s[i] == '.')
        for (++i; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])); ++i)
            ++digits;
    if (digits == 0)
        RaiseBadFormat();
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E'))
    {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-'))
            ++i;
        size_t exponentDigits = 0;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])))
            ++i, ++exponentDigits;
        if (exponentDigits == 0)
            RaiseBadFormat();
    }
    if (i != s.size())
        RaiseBadFormat();
    double result = std::strtod(s.c_str(), nullptr);
    // Spelled-out infinities returned earlier, so an infinite result here means the digits were
    // too large, as in 1e999.
    if (std::isinf(result))
        sr::Raise<OverflowException>("Value was either too large or too small for a Double.");
    return result;
}

bool Convert::ToBoolean(String* value)
{
    if (value == nullptr)
        return false;
    std::string s = TrimmedText(value);
    // Makes the comparison ignore case. The character goes through unsigned char because tolower
    // is undefined for negative values.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (s == "true")
        return true;
    if (s == "false")
        return false;
    sr::Raise<FormatException>("String was not recognized as a valid Boolean.");
}

int32_t Convert::ToInt32(double value)
{
    double rounded = std::nearbyint(value);
    // Written as a negated range test so that NaN, which fails both comparisons, raises too.
    // Rounding comes first: 2147483647.4 still fits, while 2147483647.5 rounds up and raises.
    if (!(rounded >= -2147483648.0 && rounded <= 2147483647.0))
        sr::Raise<OverflowException>("Value was either too large or too small for an Int32.");
    return static_cast<int32_t>(rounded);
}

String* Convert::ToString(int32_t value)
{
    return sr::Str(std::to_string(value).c_str());
}

String* Convert::ToString(double value)
{
    return sr::Str(sr::FormatNumber(value, nullptr, false).c_str());
}

String* Convert::ToBase64String(sr::Array<uint8_t>* bytes)
{
    if (bytes == nullptr)
        sr::Raise<ArgumentNullException>("inArray");
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    const uint8_t* p = bytes->data();
    size_t n = static_cast<size_t>(bytes->get_Length());
    for (size_t i = 0; i < n; i += 3)
    {
        // Joins three bytes into 24 bits, with zeros for bytes past the end, and writes them as
        // four groups of six. The single byte 0x4D gives the indexes 19 and 16, then two padding
        // signs: TQ==.
        uint32_t v = uint32_t(p[i]) << 16 | (i + 1 < n ? uint32_t(p[i + 1]) << 8 : 0) | (i + 2 < n ? p[i + 2] : 0);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += i + 1 < n ? kAlphabet[(v >> 6) & 63] : '=';
        out += i + 2 < n ? kAlphabet[v & 63] : '=';
    }
    return sr::Str(out.c_str());
}

sr::Array<uint8_t>* Convert::FromBase64String(String* text)
{
    if (text == nullptr)
        sr::Raise<ArgumentNullException>("s");
    std::string s;
    // Blanks and line breaks are removed before the length test, so text wrapped over several
    // lines is accepted.
    for (char c : sr::ToUtf8(text))
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
            s += c;
    auto bad = [] { sr::Raise<FormatException>("The input is not a valid Base-64 string."); };
    if (s.size() % 4 != 0)
        bad();
    std::string out;
    for (size_t i = 0; i < s.size(); i += 4)
    {
        uint32_t v = 0;
        int padding = 0;
        for (int k = 0; k < 4; ++k)
        {
            char c = s[i + static_cast<size_t>(k)];
            int d = 0;
            // The five ranges follow the order of the alphabet in ToBase64String. A padding sign
            // is accepted only as the third or fourth character of the last group.
            if (c >= 'A' && c <= 'Z') d = c - 'A';
            else if (c >= 'a' && c <= 'z') d = c - 'a' + 26;
            else if (c >= '0' && c <= '9') d = c - '0' + 52;
            else if (c == '+') d = 62;
            else if (c == '/') d = 63;
            else if (c == '=' && i + 4 == s.size() && k >= 2) { d = 0; ++padding; }
            else bad();
            // After a padding sign only another may follow, so TQ=A is refused.
            if (padding > 0 && c != '=')
                bad();
            v = v << 6 | static_cast<uint32_t>(d);
        }
        // The casts keep the low eight bits. Each padding sign takes one byte off the group's
        // three: TQ== gives one byte.
        out += static_cast<char>(v >> 16);
        if (padding < 2)
            out += static_cast<char>(v >> 8);
        if (padding < 1)
            out += static_cast<char>(v);
    }
    auto* bytes = sr::Array<uint8_t>::New(static_cast<intptr_t>(out.size()));
    std::memcpy(bytes->data(), out.data(), out.size());
    return bytes;
}

// --- BitConverter

namespace
{
template<class T>
sr::Array<uint8_t>* BytesOf(T value)
{
    // Copies the value as it lies in memory, so the byte order is that of the machine. ValueAt
    // reads with the same order, which makes the two inverses of each other.
    auto* bytes = sr::Array<uint8_t>::New(sizeof(T));
    std::memcpy(bytes->data(), &value, sizeof(T));
    return bytes;
}

template<class T>
T ValueAt(sr::Array<uint8_t>* bytes, int32_t index)
{
    if (bytes == nullptr)
        sr::Raise<ArgumentNullException>("value");
    if (index < 0 || index >= bytes->get_Length())
        RaiseOutOfRange("startIndex", "Index was out of range. Must be non-negative and less than the size of the collection.");
    // Tells a start inside the array with too few bytes after it from a start outside it.
    // Subtracting the size from the length avoids the overflow that index + sizeof(T) could have.
    // In six bytes, a four-byte value may start at index 2 at the latest.
    if (index > bytes->get_Length() - static_cast<int32_t>(sizeof(T)))
        sr::Raise<ArgumentException>("Destination array is not long enough to copy all the items in the collection. Check array index and length.");
    T value;
    // The copy also works when the index is not aligned for T, where reading through a cast
    // pointer would not be valid.
    std::memcpy(&value, bytes->data() + index, sizeof(T));
    return value;
}
}

sr::Array<uint8_t>* BitConverter::GetBytes(bool value) { return BytesOf<uint8_t>(value ? 1 : 0); }
sr::Array<uint8_t>* BitConverter::GetBytes(int16_t value) { return BytesOf(value); }
sr::Array<uint8_t>* BitConverter::GetBytes(int32_t value) { return BytesOf(value); }
sr::Array<uint8_t>* BitConverter::GetBytes(int64_t value) { return BytesOf(value); }
sr::Array<uint8_t>* BitConverter::GetBytes(uint16_t value) { return BytesOf(value); }
sr::Array<uint8_t>* BitConverter::GetBytes(uint32_t value) { return BytesOf(value); }
sr::Array<uint8_t>* BitConverter::GetBytes(uint64_t value) { return BytesOf(value); }
sr::Array<uint8_t>* BitConverter::GetBytes(float value) { return BytesOf(value); }
sr::Array<uint8_t>* BitConverter::GetBytes(double value) { return BytesOf(value); }
// Any nonzero byte is true, although GetBytes writes just 0 or 1.
bool BitConverter::ToBoolean(sr::Array<uint8_t>* bytes, int32_t index) { return ValueAt<uint8_t>(bytes, index) != 0; }
int16_t BitConverter::ToInt16(sr::Array<uint8_t>* bytes, int32_t index) { return ValueAt<int16_t>(bytes, index); }
int32_t BitConverter::ToInt32(sr::Array<uint8_t>* bytes, int32_t index) { return ValueAt<int32_t>(bytes, index); }
int64_t BitConverter::ToInt64(sr::Array<uint8_t>* bytes, int32_t index) { return ValueAt<int64_t>(bytes, index); }
uint16_t BitConverter::ToUInt16(sr::Array<uint8_t>* bytes, int32_t index) { return ValueAt<uint16_t>(bytes, index); }
uint32_t BitConverter::ToUInt32(sr::Array<uint8_t>* bytes, int32_t index) { return ValueAt<uint32_t>(bytes, index); }
uint64_t BitConverter::ToUInt64(sr::Array<uint8_t>* bytes, int32_t index) { return ValueAt<uint64_t>(bytes, index); }
float BitConverter::ToSingle(sr::Array<uint8_t>* bytes, int32_t index) { return ValueAt<float>(bytes, index); }
double BitConverter::ToDouble(sr::Array<uint8_t>* bytes, int32_t index) { return ValueAt<double>(bytes, index); }

String* BitConverter::ToString(sr::Array<uint8_t>* bytes)
{
    if (bytes == nullptr)
        sr::Raise<ArgumentNullException>("value");
    std::string out;
    char buffer[4];
    for (int32_t i = 0; i < bytes->get_Length(); ++i)
    {
        // The longest piece is a dash, two digits and the terminating zero, which exactly fills
        // the buffer.
        std::snprintf(buffer, sizeof(buffer), i == 0 ? "%02X" : "-%02X", bytes->data()[i]);
        out += buffer;
    }
    return sr::Str(out.c_str());
}
}

// --- Monitor: a lock word per object in a small table of thin locks, taken
// and let go with one compare-exchange while no other thread wants the lock; a
// record in a side table under one mutex otherwise (threads waiting for the
// lock, Wait/Pulse, an object whose slot another object's lock has).

namespace System::Threading
{
namespace
{
// Each thread's own nonzero number: the owner in lock words and records.
uint32_t ThreadToken()
{
    // Counting starts at 1 because 0 stands for no owner. Relaxed order is enough, since the
    // numbers only have to differ.
    static std::atomic<uint32_t> s_Next{1};
    thread_local uint32_t t_Token = 0;
    if (t_Token == 0)
        t_Token = s_Next.fetch_add(1, std::memory_order_relaxed);
    return t_Token;
}

// Lock word: owner token (high 32 bits), kFat, count (low 31 bits); 0 = free.
// With kFat set the lock lives in the object's record and the word is changed
// only under g_MonitorMutex. The key changes only under that mutex, by the
// thread that has just taken the free word, so whoever holds a word may trust
// the key it reads.
constexpr uint64_t kFat = uint64_t(1) << 31;
constexpr uint64_t kCountMask = kFat - 1;
uint32_t OwnerOf(uint64_t word) { return uint32_t(word >> 32); }
uint64_t CountOf(uint64_t word) { return word & kCountMask; }
// The word for a first lock: this owner, count 1. Thread 5 holding a lock twice gives 5 in the
// high half and 2 in the low half.
uint64_t HeldBy(uint32_t owner) { return (uint64_t(owner) << 32) | 1; }

// The alignment gives each slot its own 64 bytes, so threads using neighbouring slots do not slow
// each other through a shared cache line.
struct alignas(64) ThinLock
{
    // The object's address inverted: the collector scans this table and must
    // not take it for a reference. 0 = no object yet.
    std::atomic<uintptr_t> key{0};
    std::atomic<uint64_t> word{0};
};
constexpr int kThinLockBits = 7;
ThinLock g_ThinLocks[size_t(1) << kThinLockBits];

uintptr_t KeyOf(const Object* obj) { return ~reinterpret_cast<uintptr_t>(obj); }
ThinLock& SlotOf(const Object* obj)
{
    // The low four address bits are dropped as carrying little information, and the top seven bits
    // of the product choose one of the 128 slots. Two objects may meet in one slot, so the key has
    // to be compared on each use.
    uint64_t h = (uint64_t(reinterpret_cast<uintptr_t>(obj)) >> 4) * 0x9E3779B97F4A7C15ull;
    return g_ThinLocks[h >> (64 - kThinLockBits)];
}

// The full form of a lock. All its fields are guarded by g_MonitorMutex, and both condition
// variables wait with that mutex.
struct MonitorRecord
{
    // The owner means something while count is above zero; a count of zero means the lock is free.
    uint32_t owner = 0;
    int32_t count = 0;
    int32_t users = 0; // threads entering or waiting
    // Wakes threads that want the lock, while pulsed wakes threads inside Wait. A thread in Wait
    // uses first pulsed and then released.
    std::condition_variable released;
    std::condition_variable pulsed;
    // One flag for each thread in Wait, oldest first. The flags are locals on the waiting threads'
    // stacks, so a pointer must leave the queue before its thread returns.
    std::deque<bool*> waiters;
    // Nobody holds, enters or waits for the lock: the record stays in the table
    // for the object's next lock (most locks are taken and let go every frame).
    bool idle = false;
    // Its object is in g_IdleObjects.
    bool listed = false;
};

using MonitorTable = std::unordered_map<const Object*, MonitorRecord*>;
// The table holds plain pointers, so the destructor has to delete the records that are left.
struct MonitorRecords : MonitorTable
{
    ~MonitorRecords()
    {
        for (auto& entry : *this)
            delete entry.second;
    }
};

std::mutex g_MonitorMutex;
// Records of objects whose thin lock is fat, or whose slot another object has.
// An object keying its slot with a plain word has no record here.
MonitorRecords g_Monitors;
// The objects of idle records in the table, oldest first, each once: past
// kKeptRecords the oldest leaves the table. Records (with their table entries)
// taken out so are kept for locks of other objects.
constexpr size_t kKeptRecords = 64;
std::deque<const Object*> g_IdleObjects;
struct KeptRecords : std::vector<MonitorTable::node_type>
{
    ~KeptRecords()
    {
        for (MonitorTable::node_type& node : *this)
            delete node.mapped();
    }
};
KeptRecords g_KeptRecords;

Object* ObjectOfKey(uintptr_t key) { return reinterpret_cast<Object*>(~key); }

// Enters obj's thin lock if its slot is keyed to it and the lock is free or
// this thread's; false leaves the decision to the slow path.
bool TryThinEnter(const Object* obj, uint32_t me);

void ReleaseThin(uintptr_t key, uint32_t me);

bool TryThinEnter(const Object* obj, uint32_t me)
{
    ThinLock& slot = SlotOf(obj);
    const uintptr_t key = KeyOf(obj);
    // A relaxed read is enough, because nothing is decided until the compare-exchange succeeds.
    // When that fails it puts the current value into word, and the loop judges it afresh.
    uint64_t word = slot.word.load(std::memory_order_relaxed);
    for (;;)
    {
        if (word == 0)
        {
            if (slot.key.load(std::memory_order_relaxed) != key)
                return false;
            if (!slot.word.compare_exchange_weak(word, HeldBy(me), std::memory_order_acquire, std::memory_order_relaxed))
                continue;
            // The key is trustworthy only once the word is held, so it is read again: another
            // thread may have given the slot to a different object after the first read.
            const uintptr_t now = slot.key.load(std::memory_order_relaxed);
            if (now == key)
                return true;
            // The slot went to another object between the two reads: this
            // thread took that object's lock and gives it back.
            ReleaseThin(now, me);
            return false;
        }
        if ((word & kFat) != 0 || OwnerOf(word) != me || slot.key.load(std::memory_order_relaxed) != key)
            return false;
        if (CountOf(word) == kCountMask)
            return false;
        // This thread already holds the lock, so going one level deeper needs no memory ordering.
        // The exchange can still fail if another thread marks the word fat at that moment.
        if (slot.word.compare_exchange_weak(word, word + 1, std::memory_order_relaxed, std::memory_order_relaxed))
            return true;
    }
}

// Lets go of one level of obj's thin lock held by this thread; false when the
// word is not this thread's plain word (fat: the record has the lock).
bool TryThinExit(const Object* obj, uint32_t me)
{
    ThinLock& slot = SlotOf(obj);
    uint64_t word = slot.word.load(std::memory_order_relaxed);
    for (;;)
    {
        if ((word & kFat) != 0 || OwnerOf(word) != me || slot.key.load(std::memory_order_relaxed) != KeyOf(obj))
            return false;
        // Leaving the last level clears the whole word, owner included. The key stays, so the same
        // object's next lock finds its slot ready.
        const uint64_t next = CountOf(word) == 1 ? 0 : word - 1;
        // Release order makes the writes done under the lock visible to the next thread that takes
        // the word. If a waiting thread has just set kFat, the exchange fails and the next round
        // returns false.
        if (slot.word.compare_exchange_weak(word, next, std::memory_order_release, std::memory_order_relaxed))
            return true;
    }
}

// True when this thread holds obj's plain thin lock.
bool HoldsThin(const Object* obj, uint32_t me)
{
    // The answer is reliable without the mutex, because no other thread can put this thread's
    // number into the word or remove it. Under the mutex a true result also stays true, since kFat
    // is set only there.
    ThinLock& slot = SlotOf(obj);
    const uint64_t word = slot.word.load(std::memory_order_relaxed);
    return (word & kFat) == 0 && OwnerOf(word) == me && slot.key.load(std::memory_order_relaxed) == KeyOf(obj);
}

// Under the mutex: finds the record for obj or gives it one. Clearing idle keeps a record in use
// again from being taken out by ReleaseIfUnused.
MonitorRecord* RecordOf(const Object* obj)
{
    auto it = g_Monitors.find(obj);
    if (it != g_Monitors.end())
    {
        it->second->idle = false;
        return it->second;
    }
    if (g_KeptRecords.empty())
        return g_Monitors.emplace(obj, new MonitorRecord()).first->second;
    // Reuses a table entry together with its record, changing only the key, so locking many
    // objects in turn does not allocate each time. A kept record has no owner, users or waiters
    // left.
    MonitorTable::node_type node = std::move(g_KeptRecords.back());
    g_KeptRecords.pop_back();
    node.key() = obj;
    return g_Monitors.insert(std::move(node)).position->second;
}

// Under the mutex, with obj's slot keyed to obj: marks its word fat and gives
// the record the word's owner and count.
MonitorRecord* Inflate(const Object* obj, uint64_t word)
{
    MonitorRecord* record = RecordOf(obj);
    // The word is the value from before kFat was set, so the owner's nesting depth moves over
    // whole and its later exits count down in the record.
    record->owner = OwnerOf(word);
    record->count = int32_t(CountOf(word));
    return record;
}

void KeepOrDelete(MonitorTable::node_type node)
{
    if (g_KeptRecords.size() < kKeptRecords)
        g_KeptRecords.push_back(std::move(node));
    else
        delete node.mapped();
}

// Marks the record idle once nobody holds, enters or waits for the lock; a
// fat thin lock becomes a plain free word again and the record leaves.
void ReleaseIfUnused(const Object* obj, MonitorRecord* record)
{
    // A thread waiting for the lock or for a pulse is counted in users and still points at the
    // record, so the record must stay. After this call the caller must not use the record, which
    // may have been reused or deleted.
    if (record->users != 0 || record->count != 0)
        return;
    record->owner = 0;
    ThinLock& slot = SlotOf(obj);
    if (!record->listed && slot.key.load(std::memory_order_relaxed) == KeyOf(obj)
        && (slot.word.load(std::memory_order_relaxed) & kFat) != 0)
    {
        // The record leaves the table before the word is set to 0. From then on other threads can
        // take the word without the mutex, and a plain word must not have a record beside it. A
        // listed record does not go this way, as g_IdleObjects would keep an entry for it.
        KeepOrDelete(g_Monitors.extract(obj));
        slot.word.store(0, std::memory_order_release);
        return;
    }
    record->idle = true;
    if (!record->listed)
    {
        record->listed = true;
        g_IdleObjects.push_back(obj);
    }
    if (g_IdleObjects.size() <= kKeptRecords)
        return;
    const Object* oldest = g_IdleObjects.front();
    g_IdleObjects.pop_front();
    auto it = g_Monitors.find(oldest);
    if (it == g_Monitors.end())
        return;
    MonitorRecord* old = it->second;
    old->listed = false;
    // Locked again since it was listed: it is listed anew at its release.
    if (!old->idle)
        return;
    // Kept records must start with idle and listed both false, because RecordOf does not reset
    // them when it reuses one.
    old->idle = false;
    KeepOrDelete(g_Monitors.extract(it));
}

// Under the mutex: the record of obj's lock held by this thread, nullptr when
// this thread does not hold it in a record.
MonitorRecord* OwnedRecord(Object* obj, uint32_t me)
{
    if (obj == nullptr)
        sr::Raise<ArgumentNullException>("obj");
    auto it = g_Monitors.find(obj);
    if (it == g_Monitors.end() || it->second->count == 0 || it->second->owner != me)
        return nullptr;
    return it->second;
}

[[noreturn]] void RaiseNotOwner()
{
    sr::Raise<SynchronizationLockException>("Object synchronization method was called from an unsynchronized block of code.");
}

void ExitLocked(std::unique_lock<std::mutex>& lock, Object* obj, uint32_t me)
{
    MonitorRecord* record = OwnedRecord(obj, me);
    if (record == nullptr)
    {
        // Lets go of the mutex first, so the exception is created without blocking other threads'
        // locks.
        lock.unlock();
        RaiseNotOwner();
    }
    if (--record->count == 0)
    {
        record->owner = 0;
        // Only a thread counted in users waits for the release.
        if (record->users != 0)
            record->released.notify_one();
        // Does nothing while users is above zero, so the record remains for the thread just
        // notified.
        ReleaseIfUnused(obj, record);
    }
}

void ReleaseThin(uintptr_t key, uint32_t me)
{
    Object* obj = ObjectOfKey(key);
    // Usually the word is still plain. If another thread marked it fat in the meantime, the lock
    // has moved to the record and must be left there, under the mutex.
    if (TryThinExit(obj, me))
        return;
    std::unique_lock<std::mutex> lock(g_MonitorMutex);
    ExitLocked(lock, obj, me);
}

// Under the mutex: takes obj's thin lock, or finds (or makes, from a word
// another thread holds) the record through which this thread waits for it.
// nullptr: the thin lock is taken.
MonitorRecord* TakeOrRecord(const Object* obj, uint32_t me)
{
    ThinLock& slot = SlotOf(obj);
    const uintptr_t key = KeyOf(obj);
    if (slot.key.load(std::memory_order_relaxed) == key)
    {
        // The key cannot change under the mutex, but other threads may still take or free the
        // plain word without it. Each failed exchange therefore reloads the word and starts over.
        uint64_t word = slot.word.load(std::memory_order_relaxed);
        for (;;)
        {
            if ((word & kFat) != 0)
                return RecordOf(obj);
            if (word == 0)
            {
                if (slot.word.compare_exchange_weak(word, HeldBy(me), std::memory_order_acquire, std::memory_order_relaxed))
                    return nullptr;
            }
            else if (OwnerOf(word) == me && CountOf(word) != kCountMask)
            {
                if (slot.word.compare_exchange_weak(word, word + 1, std::memory_order_relaxed, std::memory_order_relaxed))
                    return nullptr;
            }
            else if (slot.word.compare_exchange_weak(word, word | kFat, std::memory_order_acquire, std::memory_order_relaxed))
                return Inflate(obj, word);
        }
    }
    // The slot is free: it becomes obj's unless obj's lock has a record.
    uint64_t expected = 0;
    if (g_Monitors.find(obj) == g_Monitors.end()
        && slot.word.compare_exchange_strong(expected, HeldBy(me), std::memory_order_acquire, std::memory_order_relaxed))
    {
        // Written while the word is held. The release that later frees the word makes the new key
        // visible to whichever thread takes it next.
        slot.key.store(key, std::memory_order_relaxed);
        return nullptr;
    }
    return RecordOf(obj);
}

bool EnterLocked(std::unique_lock<std::mutex>& lock, Object* obj, uint32_t me, int32_t timeoutMs)
{
    MonitorRecord* record = TakeOrRecord(obj, me);
    if (record == nullptr)
        return true;
    // No clock for the usual wait without a time-out.
    const auto deadline = timeoutMs < 0 ? std::chrono::steady_clock::time_point()
                                        : std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // Waiting lets go of the mutex, and this count is what keeps the record from being removed or
    // reused meanwhile.
    ++record->users;
    // A record that is free, or already this thread's, is entered at once. The condition is tested
    // again after each wake-up, since another thread may have taken the lock first or the wake-up
    // may be spurious.
    while (record->count != 0 && record->owner != me)
    {
        if (timeoutMs < 0)
            record->released.wait(lock);
        else if (record->released.wait_until(lock, deadline) == std::cv_status::timeout && record->count != 0 && record->owner != me)
        {
            --record->users;
            ReleaseIfUnused(obj, record);
            return false;
        }
    }
    --record->users;
    record->owner = me;
    ++record->count;
    return true;
}

// Under the mutex: the record of obj's lock held by this thread (a thin lock
// it holds becomes fat); raises when this thread does not hold it.
MonitorRecord* HeldRecord(std::unique_lock<std::mutex>& lock, Object* obj, uint32_t me)
{
    // Waiting needs the condition variables of a record, so a plain lock is moved into one.
    // fetch_or returns the word from before the mark, which is what Inflate expects.
    if (obj != nullptr && HoldsThin(obj, me))
        return Inflate(obj, SlotOf(obj).word.fetch_or(kFat, std::memory_order_relaxed));
    MonitorRecord* record = OwnedRecord(obj, me);
    if (record == nullptr)
    {
        lock.unlock();
        RaiseNotOwner();
    }
    return record;
}
}

void Monitor::Enter(Object* obj)
{
    if (obj == nullptr)
        sr::Raise<ArgumentNullException>("obj");
    const uint32_t me = ThreadToken();
    // The usual case ends here without touching the mutex. The slow path looks at the word again,
    // so nothing depends on why this attempt failed.
    if (TryThinEnter(obj, me))
        return;
    std::unique_lock<std::mutex> lock(g_MonitorMutex);
    EnterLocked(lock, obj, me, -1);
}

bool Monitor::TryEnter(Object* obj, int32_t millisecondsTimeout)
{
    if (obj == nullptr)
        sr::Raise<ArgumentNullException>("obj");
    // A time-out of -1 means waiting without limit; lower values are refused.
    if (millisecondsTimeout < -1)
        RaiseOutOfRange("millisecondsTimeout");
    const uint32_t me = ThreadToken();
    if (TryThinEnter(obj, me))
        return true;
    std::unique_lock<std::mutex> lock(g_MonitorMutex);
    return EnterLocked(lock, obj, me, millisecondsTimeout);
}

void Monitor::Exit(Object* obj)
{
    const uint32_t me = ThreadToken();
    // A null object goes on to ExitLocked, where OwnedRecord raises ArgumentNullException.
    if (obj != nullptr && TryThinExit(obj, me))
        return;
    std::unique_lock<std::mutex> lock(g_MonitorMutex);
    ExitLocked(lock, obj, me);
}

bool Monitor::IsEntered(Object* obj)
{
    const uint32_t me = ThreadToken();
    if (obj != nullptr && HoldsThin(obj, me))
        return true;
    std::unique_lock<std::mutex> lock(g_MonitorMutex);
    return OwnedRecord(obj, me) != nullptr;
}

bool Monitor::Wait(Object* obj, int32_t millisecondsTimeout)
{
    const uint32_t me = ThreadToken();
    std::unique_lock<std::mutex> lock(g_MonitorMutex);
    MonitorRecord* record = HeldRecord(lock, obj, me);
    bool signalled = false;
    record->waiters.push_back(&signalled);
    ++record->users;
    // Wait gives up all nested levels at once, so the depth is remembered here and put back before
    // returning.
    int32_t count = record->count;
    record->count = 0;
    record->owner = 0;
    record->released.notify_one();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(millisecondsTimeout);
    // All waiters of the object share one condition variable, so a wake-up may be meant for
    // another thread. Only the flag tells whether this one was pulsed.
    while (!signalled)
    {
        if (millisecondsTimeout < 0)
            record->pulsed.wait(lock);
        else if (record->pulsed.wait_until(lock, deadline) == std::cv_status::timeout)
            break;
    }
    // A pulse may arrive together with the time-out. Then the flag is set, the pointer has already
    // left the queue, and the wait counts as signalled. Otherwise the pointer is removed here,
    // before the flag goes out of scope.
    if (!signalled)
        record->waiters.erase(std::find(record->waiters.begin(), record->waiters.end(), &signalled));
    // The lock is taken back after a time-out too, and without a limit, so Wait can return later
    // than the time asked for.
    while (record->count != 0 && record->owner != me)
        record->released.wait(lock);
    record->owner = me;
    record->count = count;
    --record->users;
    return signalled;
}

void Monitor::Pulse(Object* obj)
{
    const uint32_t me = ThreadToken();
    std::unique_lock<std::mutex> lock(g_MonitorMutex);
    // A thin lock has no waiters.
    if (obj != nullptr && HoldsThin(obj, me))
        return;
    MonitorRecord* record = HeldRecord(lock, obj, me);
    // The thread that has waited longest is chosen. With no one waiting the pulse is lost, not
    // remembered.
    if (!record->waiters.empty())
    {
        *record->waiters.front() = true;
        record->waiters.pop_front();
        // Wakes all waiters because notify_one might pick one whose flag is not set, which would
        // go back to sleep and leave the chosen one waiting. The chosen thread still has to wait
        // until this thread lets go of the lock.
        record->pulsed.notify_all();
    }
}

void Monitor::PulseAll(Object* obj)
{
    const uint32_t me = ThreadToken();
    std::unique_lock<std::mutex> lock(g_MonitorMutex);
    if (obj != nullptr && HoldsThin(obj, me))
        return;
    MonitorRecord* record = HeldRecord(lock, obj, me);
    // Flags are set before the queue is cleared, so each waiter finds itself signalled and does
    // not look for its pointer there.
    for (bool* waiter : record->waiters)
        *waiter = true;
    record->waiters.clear();
    record->pulsed.notify_all();
}
}

namespace sr
{
void RegisterBaseTypesLibrary()
{
    using namespace System;
    Image* core = CoreImage();
    // The casts choose one overload each, since the name Next alone would be ambiguous as a
    // template argument.
    DefineClass<Random, Object>(core, "System", "Random")
        .Method<static_cast<int32_t (Random::*)()>(&Random::Next)>("Next")
        .Method<static_cast<int32_t (Random::*)(int32_t)>(&Random::Next)>("Next", {"maxValue"})
        .Method<static_cast<int32_t (Random::*)(int32_t, int32_t)>(&Random::Next)>("Next", {"minValue", "maxValue"})
        .Method<&Random::NextDouble>("NextDouble");
    DefineValueType<TimeSpan>(core, "System", "TimeSpan")
        .Field("_ticks", &TimeSpan::_ticks, kFieldPrivate)
        .Method<&TimeSpan::get_TotalSeconds>("get_TotalSeconds")
        .Method<&TimeSpan::FromSeconds>("FromSeconds", {"value"});
    DefineEnum<DateTimeKind>(core, "System", "DateTimeKind");
    DefineEnum<DayOfWeek>(core, "System", "DayOfWeek");
    DefineEnum<MidpointRounding>(core, "System", "MidpointRounding");
    DefineValueType<DateTime>(core, "System", "DateTime")
        .Field("_dateData", &DateTime::_dateData, kFieldPrivate)
        .Method<&DateTime::get_UtcNow>("get_UtcNow")
        .Method<&DateTime::get_Now>("get_Now")
        .Method<&DateTime::get_Ticks>("get_Ticks");
    DefineValueType<Guid>(core, "System", "Guid")
        .Method<&Guid::NewGuid>("NewGuid")
        .Method<static_cast<String* (Guid::*)() const>(&Guid::ToString)>("ToString")
        .Method<&Guid::Parse>("Parse", {"input"});
    DefineValueType<Decimal>(core, "System", "Decimal");
    DefineClass<Threading::SynchronizationLockException, SystemException>(core, "System.Threading", "SynchronizationLockException");
}
}
