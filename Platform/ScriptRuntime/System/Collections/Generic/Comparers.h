/*
 * Chooses equality, hash and order for a value at compile time from its type, so the containers
 * need no comparer object. Dictionary pairs DefaultEquals with DefaultHash: values that compare
 * equal have to hash alike, or a lookup searches the wrong chain, so a change to one must be
 * checked against the other. List searches with DefaultEquals and sorts with DefaultCompare.
 */
#pragma once
// Default equality, hashing and ordering of values held in collections, as
// the class library's default comparers define them.
#include <cmath>

#include "Platform/ScriptRuntime/Object.h"

namespace sr
{
int32_t CompareOrdinal(const String* a, const String* b);

// String is sealed: its equality and hash need no virtual call.
template<class T>
inline constexpr bool kIsStringPointer = std::is_pointer_v<T> && std::is_same_v<std::remove_cv_t<std::remove_pointer_t<T>>, String>;

// Objects are tested for identity first, which also makes two nulls equal; Equals is then called
// only with both sides non-null. NaN equals NaN here, so a list can find a stored NaN.
template<class T>
bool DefaultEquals(const T& a, const T& b)
{
    if constexpr (kIsStringPointer<T>)
        return a == b || (a != nullptr && b != nullptr && a->m_Length == b->m_Length &&
                          std::memcmp(a->m_FirstChar, b->m_FirstChar, sizeof(char16_t) * static_cast<size_t>(a->m_Length)) == 0);
    else if constexpr (std::is_pointer_v<T> && std::is_base_of_v<Object, std::remove_pointer_t<T>>)
        return a == b || (a != nullptr && b != nullptr && const_cast<Object*>(static_cast<const Object*>(a))->Equals(const_cast<Object*>(static_cast<const Object*>(b))));
    else if constexpr (std::is_floating_point_v<T>)
        return a == b || (std::isnan(a) && std::isnan(b));
    else if constexpr (std::is_arithmetic_v<T> || std::is_enum_v<T> || std::is_pointer_v<T>)
        return a == b;
    else if constexpr (requires(T x) { x.Equals(x); })
        return const_cast<T&>(a).Equals(b);
    else
        return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// A null object hashes to 0. Wider integers fold their upper half into the lower: 0x100000002
// gives 2 ^ 1 = 3.
template<class T>
int32_t DefaultHash(const T& value)
{
    if constexpr (kIsStringPointer<T>)
        return value == nullptr ? 0 : const_cast<String*>(value)->String::GetHashCode();
    else if constexpr (std::is_pointer_v<T> && std::is_base_of_v<Object, std::remove_pointer_t<T>>)
        return value == nullptr ? 0 : const_cast<Object*>(static_cast<const Object*>(value))->GetHashCode();
    else if constexpr (std::is_same_v<T, bool>)
        return value ? 1 : 0;
    else if constexpr (std::is_integral_v<T> && sizeof(T) <= 4)
        return static_cast<int32_t>(value);
    else if constexpr (std::is_integral_v<T>)
        return static_cast<int32_t>(static_cast<uint64_t>(value) ^ (static_cast<uint64_t>(value) >> 32));
    else if constexpr (std::is_enum_v<T>)
        return DefaultHash(static_cast<std::underlying_type_t<T>>(value));
    else if constexpr (std::is_floating_point_v<T>)
    {
        if (value == 0)
            return 0; // +0 and -0 are equal
        // Starts at zero because a float fills only four of the eight bytes.
        uint64_t bits = 0;
        std::memcpy(&bits, &value, sizeof(T));
        return static_cast<int32_t>(bits ^ (bits >> 32));
    }
    else if constexpr (requires(T x) { x.GetHashCode(); })
        return const_cast<T&>(value).GetHashCode();
    else
    {
        uint32_t hash = 2166136261u;
        const auto* bytes = reinterpret_cast<const unsigned char*>(&value);
        for (size_t i = 0; i < sizeof(T); ++i)
            hash = (hash ^ bytes[i]) * 16777619u;
        return static_cast<int32_t>(hash);
    }
}

// Needs no operator but less-than: 3 against 5 gives -1, and 0 means neither is smaller. Strings
// go to CompareOrdinal, as less-than on the pointers would order them by address.
template<class T>
int32_t DefaultCompare(const T& a, const T& b)
{
    if constexpr (std::is_same_v<T, String*>)
        return CompareOrdinal(a, b);
    else
        return a < b ? -1 : (b < a ? 1 : 0);
}
}
