/*
 * Holds the non-template part of the collections: ordinal string order, the raising of their
 * errors, the choice of hash table sizes and the registration of the generic class definitions.
 * The templates call the detail functions on their failure and growth paths, and rely on the raise
 * helpers not returning. RegisterCollectionsLibrary stands apart from these and enters the class
 * names in the core image.
 */
#include "Platform/ScriptRuntime/System/Collections/Generic/Dictionary.h"
#include "Platform/ScriptRuntime/System/Collections/Generic/QueueStack.h"

namespace sr
{
// Compares code units up to the shorter length, then puts the shorter string first: "ab" against
// "abc" finds no difference in two units and returns -1. Null sorts before any string, and two
// nulls are equal.
int32_t CompareOrdinal(const String* a, const String* b)
{
    if (a == b)
        return 0;
    if (a == nullptr)
        return -1;
    if (b == nullptr)
        return 1;
    int32_t n = std::min(a->m_Length, b->m_Length);
    for (int32_t i = 0; i < n; ++i)
        if (a->m_FirstChar[i] != b->m_FirstChar[i])
            return a->m_FirstChar[i] < b->m_FirstChar[i] ? -1 : 1;
    return a->m_Length == b->m_Length ? 0 : (a->m_Length < b->m_Length ? -1 : 1);
}

namespace detail
{
void RaiseCollectionModified()
{
    Raise<System::InvalidOperationException>("Collection was modified; enumeration operation may not execute.");
}

void RaiseArgumentOutOfRange(const char* paramName)
{
    Raise(New<System::ArgumentOutOfRangeException>(Str(paramName),
                                                   Str("Index was out of range. Must be non-negative and less than the size of the collection.")));
}

void RaiseBadStoredCollection(const char* what)
{
    Raise(NewException(CoreImage()->name.c_str(), "System.Runtime.Serialization", "SerializationException",
                       (std::string("stored ") + what + " holds a count that does not fit its items").c_str()));
}

void RaiseEmptyCollection(const char* what)
{
    Raise<System::InvalidOperationException>(what);
}

// A null key leaves the text empty, since ToString cannot be called on it.
void RaiseKeyNotFound(Object* key)
{
    std::string text = key != nullptr ? ToUtf8(key->ToString()) : std::string();
    Raise<System::Collections::Generic::KeyNotFoundException>(("The given key '" + text + "' was not present in the dictionary.").c_str());
}

void RaiseDuplicateKey(Object* key)
{
    std::string text = key != nullptr ? ToUtf8(key->ToString()) : std::string();
    Raise(New<System::ArgumentException>(Str(("An item with the same key has already been added. Key: " + text).c_str())));
}

// Picks the first listed value that is not below the minimum, so 0 gives 3 and 8 gives 11.
// Minimums past the end of the table go to a search by trial division.
int32_t HashPrimeAtLeast(int32_t minimum)
{
    static const int32_t kPrimes[] = {3, 7, 11, 17, 23, 29, 37, 47, 59, 71, 89, 107, 131, 163, 197, 239, 293, 353, 431, 521, 631, 761,
                                      919, 1103, 1327, 1597, 1931, 2333, 2801, 3371, 4049, 4861, 5839, 7013, 8419, 10103, 12143,
                                      14591, 17519, 21023, 25229, 30293, 36353, 43627, 52361, 62851, 75431, 90523, 108631, 130363,
                                      156437, 187751, 225307, 270371, 324449, 389357, 467237, 560689, 672827, 807403, 968897,
                                      1162687, 1395263, 1674319, 2009191, 2411033, 2893249, 3471899, 4166287, 4999559, 5999471,
                                      7199369};
    for (int32_t p : kPrimes)
        if (p >= minimum)
            return p;
    // Setting the low bit makes the start odd, and steps of two keep it odd, so only odd divisors
    // need testing.
    for (int32_t candidate = minimum | 1; candidate < INT32_MAX; candidate += 2)
    {
        bool prime = true;
        for (int32_t d = 3; d * d <= candidate && prime; d += 2)
            prime = candidate % d != 0;
        if (prime)
            return candidate;
    }
    return minimum;
}
}

void RegisterCollectionsLibrary()
{
    // Generic definitions, so the names are found before any instance exists.
    Class* object = ClassOf<Object>();
    // The number before the base class is the count of type parameters and matches the suffix of
    // the name.
    detail::GenericDefinition(CoreImage(), "System.Collections.Generic", "List`1", 1, object);
    detail::GenericDefinition(CoreImage(), "System.Collections.Generic", "Dictionary`2", 2, object);
    detail::GenericDefinition(CoreImage(), "System.Collections.Generic", "HashSet`1", 1, object);
    detail::GenericDefinition(CoreImage(), "System.Collections.Generic", "Queue`1", 1, object);
    detail::GenericDefinition(CoreImage(), "System.Collections.Generic", "Stack`1", 1, object);
    // The only definition here based on ValueType, because the template is a plain struct held by
    // value.
    detail::GenericDefinition(CoreImage(), "System.Collections.Generic", "KeyValuePair`2", 2, ClassOf<System::ValueType>());
}
}
