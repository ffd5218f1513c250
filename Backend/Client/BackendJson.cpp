/*
 * Reads JSON text into a tree of runtime objects and writes such a tree, or other values, back to
 * text. TryDeserialize makes one Reader per call; its ParseValue recurses into objects and arrays,
 * and its success flag tells a failure from a JSON null, as both come back as a null pointer.
 * Objects keep their members in a flat array while they are few and in a dictionary later, and the
 * reader fills the flat form directly. Serialize runs a Writer that recurses over the value and
 * hands what it does not know to a strategy. The service classes at the end choose the strategy
 * and the serializer.
 */
#include "Backend/Client/BackendJson.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Platform/ScriptRuntime/Declare.h"
#include "Platform/ScriptRuntime/ObjectRegion.h"
#include "Platform/ScriptRuntime/System/BaseTypes.h"

namespace Backend::Client
{
using namespace System::Collections::Generic;

// ---- Values ----

BackendJsonObject::BackendJsonObject(int32_t capacity)
{
    if (capacity < 0)
        sr::detail::RaiseArgumentOutOfRange("capacity");
    // At most one of map and members is set. A capacity of 0 leaves both null, and the first
    // AppendMember then makes the array.
    if (capacity > kJsonFlatMembers)
        map = sr::New<Dictionary<String*, Object*>>(capacity);
    else if (capacity > 0)
        members = sr::Array<Member>::New(capacity);
}

// A linear search over the first memberCount slots. The result points into the current array, so
// it must not be kept across AppendMember or MoveToMap, which may replace that array.
BackendJsonObject::Member* BackendJsonObject::FindFlat(String* key)
{
    Member* at = members != nullptr ? members->data() : nullptr;
    for (int32_t i = 0; i < memberCount; ++i)
        if (sr::DefaultEquals(at[i].key, key))
            return &at[i];
    return nullptr;
}

// A new key at the end; the array doubles up to the flat limit, past it the
// members move to the map.
void BackendJsonObject::AppendMember(String* key, Object* value)
{
    // The key must already be known to be absent: Add and set_Item look it up before they come
    // here, and ParseObject compares it with the members read so far.
    if (map != nullptr)
        return map->Add(key, value);
    const int32_t room = members != nullptr ? members->get_Length() : 0;
    if (memberCount == room)
    {
        if (room >= kJsonFlatMembers)
        {
            // The move empties members and memberCount, so the new pair has to go to the map, and
            // the method must return before the code below writes to the array.
            MoveToMap(room * 2);
            map->Add(key, value);
            return;
        }
        // Room 0 grows to 4, room 4 to 8 and room 6 to 12, each cut to kJsonFlatMembers. The cut
        // matters to ParseObject too, which keeps one hash per flat member in a stack array of
        // exactly that size.
        auto* grown = sr::Array<Member>::New(std::min(std::max(room * 2, 4), kJsonFlatMembers));
        if (memberCount > 0)
            std::copy(members->data(), members->data() + memberCount, grown->data());
        members = grown;
    }
    members->data()[memberCount++] = Member{key, value};
}

// The flat members hold no gaps (nothing was removed from them), so the map
// takes them in the same order and behaves from here as if it had held them
// all along.
void BackendJsonObject::MoveToMap(int32_t capacity)
{
    // memberCount is the lower bound, so the map has room for what it is about to take, whatever
    // capacity was asked for.
    auto* moved = sr::New<Dictionary<String*, Object*>>(std::max(capacity, memberCount));
    for (int32_t i = 0; i < memberCount; ++i)
        moved->Add(members->data()[i].key, members->data()[i].value);
    // A non-null map switches the other methods over to it. Nothing here switches back, so an
    // object that has moved stays in the dictionary form, even after Clear.
    map = moved;
    members = nullptr;
    memberCount = 0;
}

void BackendJsonObject::Add(String* key, Object* value)
{
    if (map != nullptr)
        return map->Add(key, value);
    // The flat form does its own key check and duplicate test, because AppendMember does neither.
    sr::detail::CheckKey(key);
    if (FindFlat(key) != nullptr)
        sr::detail::RaiseDuplicateKey(key);
    AppendMember(key, value);
}

bool BackendJsonObject::ContainsKey(String* key)
{
    if (map != nullptr)
        return map->ContainsKey(key);
    sr::detail::CheckKey(key);
    return FindFlat(key) != nullptr;
}

bool BackendJsonObject::Remove(String* key)
{
    // An absent key leaves the flat form as it is. A present one moves all members to the map
    // first, because the flat array relies on its first memberCount slots being in use, and the
    // removal itself is then left to the map.
    if (map == nullptr)
    {
        sr::detail::CheckKey(key);
        if (FindFlat(key) == nullptr)
            return false;
        MoveToMap(memberCount);
    }
    return map->Remove(key);
}

bool BackendJsonObject::TryGetValue(String* key, sr::Out<Object*> value)
{
    if (map != nullptr)
        return map->TryGetValue(key, value);
    sr::detail::CheckKey(key);
    Member* member = FindFlat(key);
    // The value is set in both cases, to null when the key is absent. A stored JSON null gives the
    // same null, so the return value is what tells the two apart.
    value = member != nullptr ? member->value : nullptr;
    return member != nullptr;
}

Object* BackendJsonObject::get_Item(String* key)
{
    if (map != nullptr)
        return map->get_Item(key);
    sr::detail::CheckKey(key);
    Member* member = FindFlat(key);
    if (member == nullptr)
        sr::detail::RaiseKeyNotFound(key);
    return member->value;
}

void BackendJsonObject::set_Item(String* key, Object* value)
{
    if (map != nullptr)
        return map->set_Item(key, value);
    sr::detail::CheckKey(key);
    // A known key keeps its position and takes the new value; a new one goes to the end. Add, by
    // contrast, raises on a known key.
    if (Member* member = FindFlat(key))
        member->value = value;
    else
        AppendMember(key, value);
}

// The hash spares the map from computing it again, so it must be the one sr::DefaultHash gives for
// this key. The flat form has no use for it and searches by comparison.
void BackendJsonObject::SetItemWithHash(String* key, int32_t hash, Object* value)
{
    if (map != nullptr)
        return map->SetItemWithHash(key, hash, value);
    set_Item(key, value);
}

void BackendJsonObject::Clear()
{
    if (map != nullptr)
        return map->Clear();
    // The used slots are overwritten so that the array no longer refers to the old keys and
    // values. The array itself stays and is filled again from slot 0. With memberCount 0 it may be
    // null, hence the test.
    if (memberCount > 0)
        std::fill(members->data(), members->data() + memberCount, Member{});
    memberCount = 0;
}

int32_t BackendJsonObject::get_Count() { return map != nullptr ? map->get_Count() : memberCount; }

List<String*>* BackendJsonObject::get_Keys()
{
    if (map != nullptr)
        return map->get_Keys();
    // The flat form builds a new list on each call, in insertion order, so a caller may change the
    // list without touching the object. In a loop it is cheaper to fetch it once.
    auto* keys = sr::New<List<String*>>(memberCount);
    for (int32_t i = 0; i < memberCount; ++i)
        keys->Add(members->data()[i].key);
    return keys;
}

List<Object*>* BackendJsonObject::get_Values()
{
    if (map != nullptr)
        return map->get_Values();
    auto* values = sr::New<List<Object*>>(memberCount);
    for (int32_t i = 0; i < memberCount; ++i)
        values->Add(members->data()[i].value);
    return values;
}

Object* BackendJsonObject::ValueAt(int32_t index)
{
    // An index at or past the count raises, while a negative one gives null. The flat form answers
    // in one step; the map is walked from its start, so going through a large object by index
    // takes quadratic time.
    if (index >= get_Count())
        sr::Raise(sr::New<System::ArgumentOutOfRangeException>(sr::Str("index")));
    if (index < 0)
        return nullptr;
    if (map == nullptr)
        return members->data()[index].value;
    int32_t position = 0;
    for (auto& pair : *map)
    {
        if (position == index)
            return pair.value;
        ++position;
    }
    return nullptr;
}

bool BackendJsonObject::ContainsPair(String* key, Object* value)
{
    Object* stored = nullptr;
    // The values are compared as pointers. Two separately boxed numbers of equal value therefore
    // do not match; the very object stored under the key does.
    return TryGetValue(key, stored) && stored == value;
}

bool BackendJsonObject::RemovePair(String* key, Object*) { return Remove(key); }

// The result is null when a member can be neither written nor converted by the strategy.
String* BackendJsonObject::ToString() { return BackendJson::Serialize(this); }

BackendJsonArray::BackendJsonArray() { list = sr::New<List<Object*>>(); }
BackendJsonArray::BackendJsonArray(int32_t capacity) { list = sr::New<List<Object*>>(capacity); }

String* BackendJsonArray::ToString()
{
    // Serialize gives null when an element cannot be written; here that becomes an empty string,
    // unlike in BackendJsonObject::ToString.
    String* text = BackendJson::Serialize(this);
    return text != nullptr ? text : sr::Str("");
}

// ---- Reader ----

namespace
{
enum Token
{
    // Stands both for the end of the text and for a character that starts no token, so callers
    // that need to tell them apart must look at the position.
    kNone = 0,
    kObjectOpen,
    kObjectClose,
    kArrayOpen,
    kArrayClose,
    kColon,
    kComma,
    kString,
    kNumber,
    kTrue,
    kFalse,
    kNull,
};

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; }

// Equality of two short runs of units, four a step: cheaper than a call for the
// few characters of a key.
bool SameUnits(const char16_t* a, const char16_t* b, int32_t n)
{
    for (; n >= 4; n -= 4, a += 4, b += 4)
    {
        // The units are copied out with memcpy because a char16_t pointer need not be aligned for
        // a 64-bit read. For n = 6 one step compares four units and the loop below the last two.
        uint64_t x, y;
        std::memcpy(&x, a, sizeof(x));
        std::memcpy(&y, b, sizeof(y));
        if (x != y)
            return false;
    }
    for (; n > 0; --n)
        if (*a++ != *b++)
            return false;
    return true;
}

// The first quote or backslash in [at, end), or end: eight characters a step
// while eight remain.
const char16_t* FindQuoteOrEscape(const char16_t* at, const char16_t* end)
{
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi16(static_cast<short>(u'"'));
    const __m128i backslash = _mm_set1_epi16(static_cast<short>(u'\\'));
    while (end - at >= 8)
    {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        // Each matching 16-bit unit sets two neighbouring bits in the byte mask, so the lowest set
        // bit is halved to get the unit's index. A quote in the third unit sets bits 4 and 5; the
        // count of trailing zeros is 4, which gives index 2.
        const int found = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi16(chunk, quote), _mm_cmpeq_epi16(chunk, backslash)));
        if (found != 0)
            return at + __builtin_ctz(static_cast<unsigned>(found)) / 2;
        at += 8;
    }
#endif
    // Takes the last seven units or fewer after the vector loop, or the whole range where SSE2 is
    // not available.
    while (at < end && *at != u'"' && *at != u'\\')
        ++at;
    return at;
}
bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
// Also used to test what follows a run of digits: in 12e3 the e shows that the number goes on, so
// the quick paths of ParseNumber leave it to the full reader.
bool IsNumberChar(char16_t c) { return (c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.' || c == u'e' || c == u'E'; }

// The state of one pass over one text. The parse methods share position and move it past what they
// take. The text must outlive the reader and must have a NUL at index length, because several
// loops test text[position] without comparing it to length first.
struct Reader
{
    const char16_t* text;
    int32_t length;
    int32_t position = 0;
    // Once false it is not set back. Callers must test it after each nested parse, since a null
    // result may just as well be a JSON null.
    bool success = true;
    // Counts the open containers, the current one included. It is lowered when a container closes;
    // the failing paths leave it as it is, because the whole document is given up then.
    int32_t depth = 0;
    // Keys and short texts repeat across the rows of an answer: one string each
    // per document (strings never change, so sharing them is safe).
    sr::Array<String*>* shortTexts = nullptr;
    // The hash of each slot's string once a key needed it (0: not yet), and the
    // slot of the last text made, -1 when it has none: a key repeated in every
    // row is hashed once a document.
    uint64_t shortTextHashes[256] = {};
    int32_t lastTextSlot = -1;

    bool Matches(int32_t at, const char16_t* word, int32_t n) const
    {
        // The length is tested first, so a word cut off by the end of the text, such as tru, is
        // refused without comparing past it.
        return length - at >= n && SameUnits(text + at, word, n);
    }

    // Needs position to be at most length. At length the NUL is not above a space, so the quick
    // test falls through and the loop stops at once.
    void SkipBlanks()
    {
        // Compact text has none: one test. A string keeps a NUL after its
        // units, so the unit at `length` may be read.
        if (text[position] > u' ')
            return;
        while (position < length && IsBlank(text[position]))
            ++position;
    }

    // Names the token at the first non-blank character and moves the index past it. For a number
    // it moves past just the sign or the first digit, and for a string past the opening quote, so
    // it serves to tell kinds apart, not to read values. On an unknown character the index stays
    // there.
    int NextToken(int32_t& at) const
    {
        while (at < length && IsBlank(text[at]))
            ++at;
        if (at == length)
            return kNone;
        switch (text[at++])
        {
        case u'"': return kString;
        case u',': return kComma;
        case u':': return kColon;
        case u'[': return kArrayOpen;
        case u']': return kArrayClose;
        case u'{': return kObjectOpen;
        case u'}': return kObjectClose;
        case u'-': return kNumber;
        default: break;
        }
        --at;
        if (text[at] >= u'0' && text[at] <= u'9')
        {
            ++at;
            return kNumber;
        }
        if (Matches(at, u"false", 5))
        {
            at += 5;
            return kFalse;
        }
        if (Matches(at, u"true", 4))
        {
            at += 4;
            return kTrue;
        }
        if (Matches(at, u"null", 4))
        {
            at += 4;
            return kNull;
        }
        return kNone;
    }
    int NextToken() { return NextToken(position); }
    // Works on a copy of position, so that ParseValue can look at the kind and still let the
    // chosen method start at the token itself.
    int PeekToken() const
    {
        int32_t at = position;
        return NextToken(at);
    }

    // Blanks and commas before a container's next item skipped; true when
    // `close` ends the container there (and is taken).
    bool SkipToNextItem(char16_t close)
    {
        // Commas are skipped like blanks and are not counted: [1,,2], [1,2,] and [1 2] all give
        // the items 1 and 2. The result is also false at the end of the text, so a caller has to
        // test for that itself before it reads an item.
        for (;;)
        {
            SkipBlanks();
            if (position >= length)
                return false;
            if (text[position] == u',')
            {
                ++position;
                continue;
            }
            if (text[position] != close)
                return false;
            ++position;
            return true;
        }
    }

    // Returns null so that a caller can fail in one statement; the flag is what carries the
    // failure outwards through the nested calls.
    Object* Fail()
    {
        success = false;
        return nullptr;
    }

    Object* ParseValue()
    {
        // The common openings and the three words are told by their first
        // character; everything else goes through the token reader as before.
        SkipBlanks();
        if (position < length)
            switch (text[position])
            {
            case u'{': return ParseObject();
            case u'[': return ParseArray();
            case u'"': return ParseString();
            case u'-':
            case u'0':
            case u'1':
            case u'2':
            case u'3':
            case u'4':
            case u'5':
            case u'6':
            case u'7':
            case u'8':
            case u'9': return ParseNumber();
            case u'n':
                if (Matches(position, u"null", 4))
                {
                    position += 4;
                    return nullptr;
                }
                break;
            case u't':
                if (Matches(position, u"true", 4))
                {
                    position += 4;
                    return sr::Box(true);
                }
                break;
            case u'f':
                if (Matches(position, u"false", 5))
                {
                    position += 5;
                    return sr::Box(false);
                }
                break;
            default: break;
            }
        // Reached at the end of the text, on a word that does not match in full and on characters
        // that start no value, such as a stray colon.
        switch (PeekToken())
        {
        case kObjectOpen: return ParseObject();
        case kArrayOpen: return ParseArray();
        case kString: return ParseString();
        case kNumber: return ParseNumber();
        case kTrue: NextToken(); return sr::Box(true);
        case kFalse: NextToken(); return sr::Box(false);
        case kNull: NextToken(); return nullptr;
        default: return Fail();
        }
    }

    // The member count of the last object read at each of the first nesting levels:
    // the rows of a list are alike, so the next one's table is made that size.
    static constexpr int32_t kSizeHintLevels = 16;
    // Indexed by depth, which is already 1 for the outermost object. When the last object at a
    // level had 12 members, the next one there is made with a capacity of 12.
    int32_t sizeHints[kSizeHintLevels] = {};

    // The keys of the last object read at each of the first levels, in order:
    // the next row's keys are first compared with them, which spares their
    // search for the closing quote, their lookup and their hash. Only keys
    // without a quote or backslash are kept, so that text equal to one is that
    // very key.
    static constexpr int32_t kKeyGuessLevels = 8;
    static constexpr int32_t kKeyGuesses = 16;
    struct KeyGuess
    {
        String* key;
        int32_t hash;
    };
    // One row per depth, one entry per member position. A row is shared by all objects at its
    // depth, so lists of different objects at one depth replace each other's guesses; that costs
    // time but does not change the result.
    KeyGuess keyGuesses[kKeyGuessLevels][kKeyGuesses] = {};

    // True (and the key taken) when the text at `position` is the quoted key.
    bool TakeGuessedKey(const KeyGuess& guess)
    {
        if (guess.key == nullptr)
            return false;
        // The caller has seen the opening quote. For the key id, n is 2: at least 4 units must
        // remain, the closing quote must stand at position + 3, and position then moves on by 4.
        // The length test comes first so that neither the quote test nor the comparison reads past
        // the text, and the quote test keeps id from matching the start of idle.
        const int32_t n = guess.key->get_Length();
        if (length - position < n + 2 || text[position + n + 1] != u'"' || !SameUnits(text + position + 1, guess.key->Chars(), n))
            return false;
        position += n + 2;
        return true;
    }

    static bool IsGuessableKey(String* key)
    {
        const char16_t* chars = key->Chars();
        for (int32_t i = 0; i < key->get_Length(); ++i)
            if (chars[i] == u'"' || chars[i] == u'\\')
                return false;
        return true;
    }

    Object* ParseObject()
    {
        // Raised before the limit is tested, so exactly kJsonMaxDepth nested containers are
        // accepted. The limit bounds the recursion and with it the stack a hostile or broken text
        // can use up.
        if (++depth > kJsonMaxDepth)
            return Fail();
        int32_t* hint = depth < kSizeHintLevels ? &sizeHints[depth] : nullptr;
        // Without a hint, or after an empty object, room for 16 is made. The cap of 64 keeps one
        // very large object from making every later one at its level as large.
        auto* object = sr::New<BackendJsonObject>(hint != nullptr && *hint > 0 ? std::min(*hint, 64) : 16);
        KeyGuess* guesses = depth < kKeyGuessLevels ? keyGuesses[depth] : nullptr;
        // hashes[i] belongs to flat member i and is left unset beyond memberCount. It is not kept
        // up to date once the members have moved to the map, where it is no longer read.
        int32_t hashes[kJsonFlatMembers]; // of the flat members' keys
        ++position; // the brace ParseValue saw
        for (int32_t member = 0;; ++member)
        {
            if (SkipToNextItem(u'}'))
            {
                --depth;
                // Read from the finished object, so a repeated key counts once.
                if (hint != nullptr)
                    *hint = object->get_Count();
                return object;
            }
            KeyGuess* guess = guesses != nullptr && member < kKeyGuesses ? &guesses[member] : nullptr;
            String* key;
            int32_t keyHash;
            // At the end of the text the NUL fails the quote test, and the other branch then
            // reports the failure. A wrong guess leaves position untouched, so the key can still
            // be read in the normal way.
            if (guess != nullptr && text[position] == u'"' && TakeGuessedKey(*guess))
            {
                key = guess->key;
                keyHash = guess->hash;
            }
            else
            {
                // A key is told by its quote; anything else goes through the token reader.
                if ((position >= length || text[position] != u'"') && PeekToken() == kNone)
                    return Fail();
                key = ParseString();
                if (!success)
                    return nullptr;
                // Has to come before the value is parsed: any string inside the value would
                // replace the last text, and the hash would then be that of another string.
                keyHash = HashOfLastText(key);
                // The entry is replaced on every miss, so it follows the most recent object. A key
                // with a quote or backslash clears it instead, because its text is written with
                // escapes and could not be compared unit by unit.
                if (guess != nullptr)
                    *guess = IsGuessableKey(key) ? KeyGuess{key, keyHash} : KeyGuess{};
            }
            SkipBlanks();
            if (position >= length || text[position] != u':')
                return Fail();
            ++position;
            Object* value = ParseValue();
            if (!success)
                return Fail();
            const int32_t count = object->memberCount;
            // The flat path is left once the array holds kJsonFlatMembers, so hashes is not
            // written past its end. The next member then goes through SetItemWithHash, which moves
            // the object to the map if its key is new; a repeated key updates the flat slot there.
            if (object->map == nullptr && count < kJsonFlatMembers)
            {
                // A repeated key keeps its place and takes the new value; the
                // hashes spare comparing every pair of keys.
                BackendJsonObject::Member* flat = object->members != nullptr ? object->members->data() : nullptr;
                int32_t same = 0;
                // Equal hashes do not prove equal keys, so the strings are compared as well. For
                // {"a":1,"b":2,"a":3} the third member stops at slot 0, and the object ends with a
                // = 3, b = 2 and a count of 2.
                while (same < count && (hashes[same] != keyHash || !sr::DefaultEquals(flat[same].key, key)))
                    ++same;
                if (same < count)
                    flat[same].value = value;
                else
                {
                    hashes[count] = keyHash;
                    // With a free slot the pair is stored directly, as AppendMember would do.
                    // Otherwise AppendMember grows the array; it does not move to the map here,
                    // because count is below the flat limit.
                    if (flat != nullptr && count < object->members->get_Length())
                    {
                        flat[count] = BackendJsonObject::Member{key, value};
                        object->memberCount = count + 1;
                    }
                    else
                        object->AppendMember(key, value);
                }
            }
            else
                object->SetItemWithHash(key, keyHash, value);
        }
    }

    Object* ParseArray()
    {
        if (++depth > kJsonMaxDepth)
            return Fail();
        auto* array = sr::New<BackendJsonArray>();
        ++position; // the bracket ParseValue saw
        for (;;)
        {
            if (SkipToNextItem(u']'))
            {
                --depth;
                return array;
            }
            const char16_t c = position < length ? text[position] : u'\0';
            // A quote or an opening brace is known to start a value, so the peek is spared for
            // lists of strings and of objects. At the end of the text c is NUL and the peek gives
            // kNone, which makes an unclosed array fail.
            if (c != u'"' && c != u'{' && PeekToken() == kNone)
                return Fail();
            Object* value = ParseValue();
            // The flag is tested rather than the pointer, because null is a valid element and is
            // added like any other.
            if (!success)
                return nullptr;
            array->Add(value);
        }
    }

    // Four hexadecimal digits at `at`, blanks around them tolerated.
    bool ReadHex4(int32_t at, uint32_t& value) const
    {
        // Looks at four units from the index on without a length test, so the caller must make
        // sure that they exist. The digits build up from the left: 004A gives 4 * 16 + 10 = 74.
        // Four blanks give false, as no digit is left.
        int32_t start = at, end = at + 4;
        while (start < end && IsBlank(text[start]))
            ++start;
        while (end > start && IsBlank(text[end - 1]))
            --end;
        if (start == end)
            return false;
        value = 0;
        for (int32_t i = start; i < end; ++i)
        {
            const char16_t c = text[i];
            uint32_t digit;
            if (c >= u'0' && c <= u'9')
                digit = c - u'0';
            else if (c >= u'a' && c <= u'f')
                digit = c - u'a' + 10;
            else if (c >= u'A' && c <= u'F')
                digit = c - u'A' + 10;
            else
                return false;
            value = value * 16 + digit;
        }
        return true;
    }

    String* MakeText(const char16_t* chars, int32_t n)
    {
        // Reset first, so that for a text of more than 24 units, which is not shared,
        // HashOfLastText computes the hash afresh and does not take that of an earlier string.
        lastTextSlot = -1;
        if (n > 24)
            return sr::NewString(chars, n);
        // A cheap slot choice: the length and three characters. A clash only
        // costs a new string; the comparison below decides.
        uint32_t hash = static_cast<uint32_t>(n) * 0x9E3779B1u;
        if (n > 0)
            hash ^= (static_cast<uint32_t>(chars[0]) * 31u) ^ (static_cast<uint32_t>(chars[n - 1]) * 131u) ^
                    (static_cast<uint32_t>(chars[n / 2]) * 7u);
        hash ^= hash >> 13;
        if (shortTexts == nullptr)
            shortTexts = sr::Array<String*>::New(256);
        // The low 8 bits choose one of the 256 slots, the same number that shortTexts and
        // shortTextHashes hold. Changing one size means changing all three.
        lastTextSlot = static_cast<int32_t>(hash & 255);
        String*& slot = (*shortTexts)[lastTextSlot];
        if (slot != nullptr && slot->get_Length() == n && SameUnits(slot->Chars(), chars, n))
            return slot;
        slot = sr::NewString(chars, n);
        // The slot now holds another string, so the hash remembered for the old one must go, or a
        // key would be filed under a wrong hash. Strings handed out earlier are not affected; the
        // slot just stops pointing to them.
        shortTextHashes[lastTextSlot] = 0;
        return slot;
    }

    // The dictionary hash of the text just made.
    int32_t HashOfLastText(String* text)
    {
        if (lastTextSlot < 0)
            return sr::DefaultHash(text);
        uint64_t& known = shortTextHashes[lastTextSlot];
        // Bit 32 marks the entry as computed. Without it a string whose hash happens to be 0 would
        // look unknown and be hashed on every use. The cast on return drops the mark again.
        if (known == 0)
            known = uint64_t(1) << 32 | static_cast<uint32_t>(sr::DefaultHash(text));
        return static_cast<int32_t>(static_cast<uint32_t>(known));
    }

    // The characters of a string with escapes, reused for every string of the
    // document; it grows to the longest such string.
    std::unique_ptr<char16_t[]> unescaped = nullptr;
    size_t unescapedCapacity = 0;

    // Room for `more` units after the first `used` of the buffer.
    char16_t* UnescapedRoom(size_t used, size_t more)
    {
        // Growing replaces the buffer, so pointers taken from it before the call are stale. With a
        // capacity of 64, 60 units used and 10 more wanted, the new capacity is the largest of 70,
        // 128 and 64, so 128; doubling keeps the copying low for long strings.
        if (used + more > unescapedCapacity)
        {
            const size_t capacity = std::max<size_t>({used + more, unescapedCapacity * 2, 64});
            auto grown = std::make_unique<char16_t[]>(capacity);
            if (used > 0)
                std::memcpy(grown.get(), unescaped.get(), used * sizeof(char16_t));
            unescaped = std::move(grown);
            unescapedCapacity = capacity;
        }
        return unescaped.get() + used;
    }

    String* ParseString()
    {
        SkipBlanks();
        ++position; // the opening quote, unexamined
        // A string without escapes is made straight from the text.
        const int32_t start = position;
        position = static_cast<int32_t>(FindQuoteOrEscape(text + position, text + length) - text);
        if (position >= length)
            return static_cast<String*>(Fail());
        // The closing quote's index less start is the length, and position then steps past the
        // quote. For "abc" at index 0, start is 1 and the quote is at 4, so three units are taken
        // and position becomes 5. No copy is needed before MakeText.
        if (text[position] == u'"')
            return MakeText(text + start, position++ - start);
        return ParseEscapedString(start);
    }

    // The rest of a string from its first backslash, at `position`.
    String* ParseEscapedString(int32_t run)
    {
        size_t used = 0;
        for (;;)
        {
            // A run of plain characters goes in whole.
            const size_t plain = static_cast<size_t>(position - run);
            // The two extra units are for the escape that follows: it yields at most two, a
            // surrogate pair, so the cases below write through out without asking for room again.
            // A run of length 0, as between two escapes in a row, is fine here.
            std::memcpy(UnescapedRoom(used, plain + 2), text + run, plain * sizeof(char16_t));
            used += plain;
            char16_t* out = unescaped.get() + used;
            // The search stops at a quote or a backslash, so anything but a quote here starts an
            // escape. For a\nb the first pass copies a and writes a line feed, and the second
            // copies b, meets the quote and makes a string of three units.
            if (text[position++] == u'"')
                return MakeText(unescaped.get(), static_cast<int32_t>(used));
            if (position >= length)
                return static_cast<String*>(Fail());
            switch (text[position++])
            {
            case u'"': *out = u'"'; ++used; break;
            case u'/': *out = u'/'; ++used; break;
            case u'\\': *out = u'\\'; ++used; break;
            case u'b': *out = u'\b'; ++used; break;
            case u'f': *out = u'\f'; ++used; break;
            case u'n': *out = u'\n'; ++used; break;
            case u'r': *out = u'\r'; ++used; break;
            case u't': *out = u'\t'; ++used; break;
            case u'u':
            {
                uint32_t code;
                if (length - position < 4 || !ReadHex4(position, code))
                    return static_cast<String*>(Fail());
                if ((code >> 10) == 0x36)
                {
                    position += 4;
                    uint32_t low;
                    if (length - position < 6 || !Matches(position, u"\\u", 2) || !ReadHex4(position + 2, low) || low < 0xDC00 ||
                        low > 0xDFFF)
                        return static_cast<String*>(Fail());
                    out[0] = static_cast<char16_t>(code);
                    out[1] = static_cast<char16_t>(low);
                    used += 2;
                    position += 6;
                }
                else
                {
                    // First halves were dealt with above, so this catches DC00 to DFFF standing
                    // alone. It raises instead of calling Fail, so the exception leaves
                    // TryDeserialize rather than giving false, and callers must be ready for it.
                    if (code >= 0xD800 && code <= 0xDFFF)
                        sr::Raise(sr::New<System::ArgumentOutOfRangeException>(sr::Str("utf32"),
                                                                               sr::Str("A lone low surrogate is not a character.")));
                    *out = static_cast<char16_t>(code);
                    ++used;
                    position += 4;
                }
                break;
            }
            default: break; // unknown escapes are dropped
            }
            // The next plain run starts right after the escape. The search starts there too, so
            // that an escaped quote or backslash is not taken for the end of the string or for a
            // new escape.
            run = position;
            position = static_cast<int32_t>(FindQuoteOrEscape(text + position, text + length) - text);
            if (position >= length)
                return static_cast<String*>(Fail());
        }
    }

    // The kind of the boxed result depends on the text: an integer without a minus is a uint64_t,
    // one with a minus an int64_t, and a number with a point or an exponent a double. So 5 and -5
    // come back as different classes, and code that unboxes them must allow for that.
    Object* ParseNumber()
    {
        SkipBlanks();
        // The common cases read in one pass: up to 18 plain digits as they stand,
        // and a plain decimal of up to 15 digits as its digits over a power of
        // ten (both exact doubles, so the one division rounds the value as the
        // full reader below does). Anything else goes to the full reader.
        {
            // Digits past the limits wrap `digits`, which is then not used.
            int32_t at = position;
            const bool minus = text[at] == u'-';
            if (minus)
                ++at;
            uint64_t digits = 0;
            const int32_t first = at;
            while (IsDigit(text[at])) // the NUL after the text ends it
                digits = digits * 10 + static_cast<uint64_t>(text[at++] - u'0');
            int32_t count = at - first;
            // Eighteen digits stay below 10^18 and so fit in 64 bits. The next character must not
            // belong to a number, or the read would stop in the middle of one. Negative integers
            // are left to the full reader, which gives them their signed kind.
            if (!minus && count > 0 && count <= 18 && !IsNumberChar(text[at]))
            {
                position = at;
                return sr::Box(digits);
            }
            if (count > 0 && count <= 15 && text[at] == u'.')
            {
                const int32_t fractionStart = ++at;
                while (IsDigit(text[at]))
                    digits = digits * 10 + static_cast<uint64_t>(text[at++] - u'0');
                const int32_t fraction = at - fractionStart;
                count += fraction;
                // The limit of 15 holds for the digits on both sides of the point together, so
                // their integer stays below 2^53 and converts exactly. 12.50 gives digits = 1250
                // and fraction = 2, so 1250 / 100 = 12.5. At least one digit stands before the
                // point, so fraction is at most 14 and inside the table.
                if (fraction > 0 && count <= 15 && !IsNumberChar(text[at]))
                {
                    static constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11,
                        1e12, 1e13, 1e14, 1e15};
                    const double value = static_cast<double>(digits) / kPowersOfTen[fraction];
                    position = at;
                    return sr::Box(minus ? -value : value);
                }
            }
        }
        int32_t end = position;
        while (end < length && IsNumberChar(text[end]))
            ++end;
        // Number characters are ASCII: narrowed on the stack, on the heap only when long.
        char digitsBuffer[80];
        std::string longDigits;
        const int32_t count = end - position;
        char* narrow = digitsBuffer;
        if (count >= static_cast<int32_t>(sizeof(digitsBuffer)))
        {
            longDigits.resize(static_cast<size_t>(count));
            narrow = longDigits.data();
        }
        for (int32_t i = 0; i < count; ++i)
            narrow[i] = static_cast<char>(text[position + i]);
        std::string_view digits(narrow, static_cast<size_t>(count));
        position = end;
        const bool isDouble = digits.find_first_of(".eE") != std::string_view::npos;
        bool negative = false;
        // Leading or trailing sign, as the permissive number style reads it.
        std::string_view body = digits;
        // std::from_chars does not accept a leading plus, and for unsigned types no minus either,
        // so the sign is cut off and remembered here.
        if (!body.empty() && (body.front() == '-' || body.front() == '+'))
        {
            negative = body.front() == '-';
            body.remove_prefix(1);
        }
        else if (!body.empty() && (body.back() == '-' || body.back() == '+') && !isDouble)
        {
            // For integers alone: 5- reads as -5.
            negative = body.back() == '-';
            body.remove_suffix(1);
        }
        // Searched in the whole number, as the sign has already been cut from body. It decides
        // between the signed and the unsigned kind.
        const bool hasMinus = digits.find('-') != std::string_view::npos;
        const char* first = body.data();
        const char* last = body.data() + body.size();
        if (isDouble)
        {
            double value = 0;
            auto [ptr, ec] = std::from_chars(first, last, value, std::chars_format::general);
            // All characters must be used up, so 1.2.3 fails at its second point. A value too
            // large for a double, such as 1e999, fails as well.
            if (body.empty() || ec != std::errc() || ptr != last || !std::isfinite(value))
            {
                // The box returned on this and the other failing paths below is a placeholder;
                // TryDeserialize drops it because the flag is false.
                success = false;
                return sr::Box(0.0);
            }
            return sr::Box(negative ? -value : value);
        }
        if (!hasMinus)
        {
            uint64_t value = 0;
            auto [ptr, ec] = std::from_chars(first, last, value);
            // The largest value accepted is 18446744073709551615; one more is out of range and
            // fails instead of turning into a double.
            if (body.empty() || ec != std::errc() || ptr != last)
            {
                success = false;
                return sr::Box(uint64_t(0));
            }
            return sr::Box(value);
        }
        uint64_t magnitude = 0;
        auto [ptr, ec] = std::from_chars(first, last, magnitude);
        // The magnitude may reach 2^63, one more than the largest positive int64_t, so that
        // -9223372036854775808 can be read. A minus inside the number, as in 5-3, leaves negative
        // false and fails.
        if (!negative || body.empty() || ec != std::errc() || ptr != last || magnitude > (uint64_t(1) << 63))
        {
            success = false;
            return sr::Box(int64_t(0));
        }
        // Subtracting as unsigned avoids the signed overflow that negating 2^63 would bring: for 5
        // the result is 2^64 - 5, which is -5 as an int64_t.
        return sr::Box(static_cast<int64_t>(0 - magnitude));
    }
};

// ---- Writer ----

struct Writer
{
    // Asked last, for values that no case of WriteValue covers. It must not be null.
    BackendJsonStrategy* strategy;
    // The text is built up in place, and a failed write leaves its first part here. Serialize
    // drops it by returning null.
    std::u16string& out;
    // Containers and models being written, outermost first: a value met again
    // inside itself is a cycle.
    std::vector<const Object*> path;

    void Append(const char* ascii)
    {
        while (*ascii != 0)
            out.push_back(static_cast<char16_t>(*ascii++));
    }

    // Keeps a value on the path for as long as its scope lasts. The pop on leaving means that one
    // object used twice side by side is written twice and is not taken for a cycle. Each container
    // compares itself with all those around it, which the depth limit keeps short.
    struct Enter
    {
        Writer& writer;
        Enter(Writer& w, const Object* value) : writer(w)
        {
            for (const Object* open : writer.path)
                if (open == value)
                    sr::Raise(sr::New<BackendJsonSerializationException>(sr::Str("The value refers to itself; it has no JSON form.")));
            // Tested before the push, so up to kJsonMaxDepth values can be open, the same depth
            // the reader accepts. Models being converted count here as well as containers.
            if (static_cast<int32_t>(writer.path.size()) >= kJsonMaxDepth)
                sr::Raise(sr::New<BackendJsonSerializationException>(sr::Str("The value is nested too deeply for JSON.")));
            writer.path.push_back(value);
        }
        ~Enter() { writer.path.pop_back(); }
    };

    void WriteString(String* text)
    {
        out.push_back(u'"');
        const char16_t* chars = text->Chars();
        const int32_t n = text->get_Length();
        // The first unit not yet copied. Plain units are appended as whole runs when an escape or
        // the end comes: for a"b the run a goes out, then the backslash and the quote, run becomes
        // 2, and the last append adds b.
        int32_t run = 0;
        for (int32_t i = 0; i < n; ++i)
        {
            const char16_t c = chars[i];
            char letter = 0;
            switch (c)
            {
            case u'"': letter = '"'; break;
            case u'\\': letter = '\\'; break;
            case u'\b': letter = 'b'; break;
            case u'\f': letter = 'f'; break;
            case u'\n': letter = 'n'; break;
            case u'\r': letter = 'r'; break;
            case u'\t': letter = 't'; break;
            default: break;
            }
            if (letter == 0)
                continue;
            out.append(chars + run, chars + i);
            out.push_back(u'\\');
            out.push_back(static_cast<char16_t>(letter));
            run = i + 1;
        }
        out.append(chars + run, chars + n);
        out.push_back(u'"');
    }

    template<class T>
    void AppendNumber(T value)
    {
        // Ample room: the longest 64-bit integers take 20 characters, so the result of to_chars is
        // used without testing for an error. Both byte types come out as numbers, not as
        // characters.
        char digits[64];
        auto result = std::to_chars(digits, digits + sizeof(digits), value);
        out.append(digits, result.ptr);
    }

    void AppendDouble(double value)
    {
        // Shortest text that reads back to the same value; "." whatever the locale.
        if (!std::isfinite(value))
        {
            // JSON has no form for these, so they are written as strings, and the reader gives
            // them back as strings, not as doubles.
            Append(std::isnan(value) ? "\"NaN\"" : value > 0 ? "\"Infinity\"" : "\"-Infinity\"");
            return;
        }
        // Whole values past the integer kinds get an exponent: as bare digits the
        // reader would take them for an integer too large for its kinds.
        const bool pastIntegers = value >= 18446744073709551616.0 || value < -9223372036854775808.0;
        char digits[64];
        auto result = pastIntegers ? std::to_chars(digits, digits + sizeof(digits), value, std::chars_format::scientific)
                                   : std::to_chars(digits, digits + sizeof(digits), value);
        out.append(digits, result.ptr);
    }

    template<class T>
    bool AppendIfBoxed(const sr::Class* klass, Object* value)
    {
        // The class must match exactly, because Unbox<T> reads the value as a T. A false result
        // means that nothing was written, so the next type can be tried.
        if (klass != sr::ClassOf<T>())
            return false;
        // A float is widened first and gets the digits of the double: 0.1f is written as
        // 0.10000000149011612.
        if constexpr (std::is_floating_point_v<T>)
            AppendDouble(static_cast<double>(sr::Unbox<T>(value)));
        else
            AppendNumber(sr::Unbox<T>(value));
        return true;
    }

    bool WriteNumber(Object* value)
    {
        const sr::Class* klass = value->GetClass();
        // The chain stops at the first match, so at most one number is written; false means the
        // value is none of these kinds.
        return AppendIfBoxed<double>(klass, value) || AppendIfBoxed<float>(klass, value) ||
               AppendIfBoxed<int8_t>(klass, value) || AppendIfBoxed<uint8_t>(klass, value) ||
               AppendIfBoxed<int16_t>(klass, value) || AppendIfBoxed<uint16_t>(klass, value) ||
               AppendIfBoxed<int32_t>(klass, value) || AppendIfBoxed<uint32_t>(klass, value) ||
               AppendIfBoxed<int64_t>(klass, value) || AppendIfBoxed<uint64_t>(klass, value);
    }

    bool WriteMember(bool first, String* key, Object* value)
    {
        if (!first)
            out.push_back(u',');
        WriteString(key);
        out.push_back(u':');
        return WriteValue(value);
    }

    bool WriteObject(Dictionary<String*, Object*>* map)
    {
        // Entered before the brace is written, so that a cycle raises at the value that closes it.
        Enter enter(*this, map);
        out.push_back(u'{');
        bool first = true;
        for (auto& pair : *map)
        {
            if (!WriteMember(first, pair.key, pair.value))
                return false;
            first = false;
        }
        out.push_back(u'}');
        return true;
    }

    bool WriteObject(BackendJsonObject* object)
    {
        Enter enter(*this, object);
        out.push_back(u'{');
        bool first = true;
        bool written = true;
        object->ForEachMember([&](String* key, Object* member) {
            // The callback has no way to stop the walk, so after a failure the remaining members
            // are passed over here, and the result is tested once the walk is done.
            if (written)
                written = WriteMember(first, key, member);
            first = false;
        });
        if (!written)
            return false;
        out.push_back(u'}');
        return true;
    }

    bool WriteList(const Object* owner, List<Object*>* list)
    {
        // The owner goes on the path, not its inner list, because the owner is what WriteValue
        // would meet again in a cycle.
        Enter enter(*this, owner);
        out.push_back(u'[');
        for (int32_t i = 0; i < list->get_Count(); ++i)
        {
            if (i > 0)
                out.push_back(u',');
            if (!WriteValue(list->get_Item(i)))
                return false;
        }
        out.push_back(u']');
        return true;
    }

    // Any other generic list or array: its elements one by one, boxed.
    bool WriteSequence(Object* value, sr::Class* klass)
    {
        // Reads the elements straight from memory, since the element type is not known at compile
        // time. The offsets below have to agree with the runtime's layout of arrays and of List.
        Enter enter(*this, value);
        out.push_back(u'[');
        if (klass->rank == 1)
        {
            auto* array = static_cast<System::Array*>(value);
            sr::Class* element = klass->elementClass;
            const uint32_t size = element->ArrayElementSize();
            // The elements start 32 bytes into the array object. With elements of 4 bytes, element
            // 3 lies at 32 + 3 * 4 = 44.
            auto* data = reinterpret_cast<char*>(value) + 32;
            for (int32_t i = 0; i < array->get_Length(); ++i)
            {
                if (i > 0)
                    out.push_back(u',');
                void* at = data + size_t(i) * size;
                // Value types lie in the array itself and are boxed to give WriteValue an object;
                // for reference types the slot already holds the pointer, which may be null.
                Object* item = element->valueType ? sr::BoxValue(element, at) : *static_cast<Object**>(at);
                if (!WriteValue(item))
                    return false;
            }
        }
        else
        {
            sr::Class* element = klass->genericArguments[0];
            // A list keeps the pointer to its array at byte 16 and its count right behind it. The
            // count is used and not the array's length, because the array may have spare slots at
            // its end.
            auto* items = *reinterpret_cast<System::Array**>(reinterpret_cast<char*>(value) + 16);
            const int32_t count = *reinterpret_cast<int32_t*>(reinterpret_cast<char*>(value) + 16 + sizeof(void*));
            const uint32_t size = element->ArrayElementSize();
            auto* data = reinterpret_cast<char*>(items) + 32;
            for (int32_t i = 0; i < count; ++i)
            {
                if (i > 0)
                    out.push_back(u',');
                void* at = data + size_t(i) * size;
                Object* item = element->valueType ? sr::BoxValue(element, at) : *static_cast<Object**>(at);
                if (!WriteValue(item))
                    return false;
            }
        }
        out.push_back(u']');
        return true;
    }

    // Tries the kinds in turn: null, text, the two JSON containers, generic containers, arrays,
    // numbers, bool, and the strategy last. False comes back when the strategy cannot convert the
    // value, and the containers around it pass that on.
    bool WriteValue(Object* value)
    {
        if (value == nullptr)
        {
            Append("null");
            return true;
        }
        sr::Class* klass = value->GetClass();
        if (klass == sr::ClassOf<String>())
        {
            WriteString(static_cast<String*>(value));
            return true;
        }
        if (auto* object = sr::As<BackendJsonObject>(value))
            return WriteObject(object);
        if (auto* array = sr::As<BackendJsonArray>(value))
            return WriteList(array, array->list);
        // The cast to a dictionary of objects holds only when the values are references, as they
        // then share one pointer-sized layout. A dictionary with values of a value type, or with
        // keys other than strings, falls through to the strategy.
        if (klass->genericDefinition != nullptr && klass->genericDefinition->name == "Dictionary`2" &&
            klass->genericArguments.size() == 2 && klass->genericArguments[0] == sr::ClassOf<String>() &&
            !klass->genericArguments[1]->valueType)
            return WriteObject(static_cast<Dictionary<String*, Object*>*>(value));
        if (klass->genericDefinition != nullptr && klass->genericDefinition->name == "List`1" && klass->genericArguments.size() == 1)
            return WriteSequence(value, klass);
        if (klass->rank == 1 && klass->elementClass != nullptr)
            return WriteSequence(value, klass);
        if (WriteNumber(value))
            return true;
        if (klass == sr::ClassOf<bool>())
        {
            Append(sr::Unbox<bool>(value) ? "true" : "false");
            return true;
        }
        Object* converted = nullptr;
        // The strategy turns the value into something written by the cases above, or into another
        // value that comes back here in its turn.
        if (!strategy->TryToJson(value, converted))
            return false;
        // A model converted to its members is still on the path while they are written.
        if (!klass->valueType)
        {
            Enter enter(*this, value);
            WriteValue(converted);
        }
        else
            WriteValue(converted);
        return true;
    }
};
}

bool BackendJson::TryDeserialize(String* text, sr::Out<Object*> value)
{
    // No text counts as a JSON null and succeeds. An empty or blank text is different: no value
    // starts in it, so it gives false.
    if (text == nullptr)
    {
        value = nullptr;
        return true;
    }
    // A tree's objects are made together and mostly dropped together: they
    // share a few blocks instead of taking one each.
    sr::ObjectRegion region;
    Reader reader{text->Chars(), text->get_Length()};
    Object* result = reader.ParseValue();
    // A partly built tree is dropped on failure, so the caller sees null and not half a document.
    value = reader.success ? result : nullptr;
    return reader.success;
}

Object* BackendJson::Deserialize(String* text)
{
    // A null result is a valid answer here, for a null text or the word null; bad text raises.
    Object* value = nullptr;
    if (!TryDeserialize(text, value))
        sr::Raise(sr::New<BackendJsonSerializationException>(sr::Str("The text is not a JSON document.")));
    return value;
}

Object* BackendJson::DeserializeAs(String* text, sr::Class* type, BackendJsonStrategy* strategy)
{
    Object* value = Deserialize(text);
    // Without a type the plain tree is the result and no strategy is asked.
    if (type == nullptr)
        return value;
    // A value that already fits the type is returned as it is, without a copy. A null value skips
    // this test and goes to the strategy, so FromJson has to cope with null.
    if (value != nullptr && sr::IsSubclassOf(type, value->GetClass(), false))
        return value;
    return (strategy != nullptr ? strategy : get_CurrentStrategy())->FromJson(value, type);
}

String* BackendJson::Serialize(Object* value, BackendJsonStrategy* strategy)
{
    // Kept between calls so that a thread's later writes need no new memory up to the largest text
    // so far. It is shared by all calls on the thread, so a strategy must not call Serialize while
    // a write is running: the inner call would clear the text written so far.
    thread_local std::u16string buffer;
    if (buffer.capacity() < 2000)
        buffer.reserve(2000);
    buffer.clear();
    Writer writer{strategy != nullptr ? strategy : get_CurrentStrategy(), buffer, {}};
    if (!writer.WriteValue(value))
        return nullptr;
    // The text is copied into a new string, which leaves the buffer free for the next call.
    return sr::NewString(buffer.data(), static_cast<int32_t>(buffer.size()));
}

BackendJsonStrategy* BackendJson::get_CurrentStrategy()
{
    // The default strategy is filled in on first use, and again after
    // set_CurrentStrategy(nullptr), so callers get a usable strategy in either case.
    if (s_CurrentStrategy == nullptr)
        s_CurrentStrategy = get_DefaultStrategy();
    return s_CurrentStrategy;
}

void BackendJson::set_CurrentStrategy(BackendJsonStrategy* strategy) { s_CurrentStrategy = strategy; }

BackendReflectionStrategy* BackendJson::get_DefaultStrategy()
{
    if (s_DefaultStrategy == nullptr)
        s_DefaultStrategy = sr::New<BackendReflectionStrategy>();
    return s_DefaultStrategy;
}

// ---- Service ----

namespace
{
BackendJsonStrategy* StrategyArgument(Object* strategy)
{
    // Null stays null, which makes BackendJson use the current strategy. The overloads without a
    // strategy argument use ModelStrategy instead, so passing null is not the same as leaving the
    // argument out.
    return strategy == nullptr ? nullptr : sr::Cast<BackendJsonStrategy>(strategy);
}
}

BackendModelStrategy* BackendDefaultJsonSerializer::ModelStrategy()
{
    // One instance is made on first use and then shared by the calls that name no strategy.
    if (s_ModelStrategy == nullptr)
        s_ModelStrategy = sr::New<BackendModelStrategy>();
    return s_ModelStrategy;
}

Object* BackendDefaultJsonSerializer::Deserialize(String* text, sr::Class* type)
{
    return BackendJson::DeserializeAs(text, type, ModelStrategy());
}

Object* BackendDefaultJsonSerializer::Deserialize(String* text, sr::Class* type, Object* strategy)
{
    return BackendJson::DeserializeAs(text, type, StrategyArgument(strategy));
}

Object* BackendDefaultJsonSerializer::Deserialize(String* text)
{
    // With no type the strategy is not consulted, and the caller gets the plain tree.
    return BackendJson::DeserializeAs(text, nullptr, ModelStrategy());
}

String* BackendDefaultJsonSerializer::Serialize(Object* value) { return BackendJson::Serialize(value, ModelStrategy()); }

String* BackendDefaultJsonSerializer::Serialize(Object* value, Object* strategy)
{
    return BackendJson::Serialize(value, StrategyArgument(strategy));
}

BackendJsonSerializer* BackendJsonService::get_Serializer()
{
    // As with the strategies, setting null brings the default serializer back on the next call.
    if (s_Serializer == nullptr)
        s_Serializer = sr::New<BackendDefaultJsonSerializer>();
    return s_Serializer;
}

void BackendJsonService::set_Serializer(BackendJsonSerializer* serializer) { s_Serializer = serializer; }

void RegisterBackendJson(sr::Image* image)
{
    // Here and below a base class is defined before the classes derived from it, such as
    // BackendJsonStrategy, then BackendReflectionStrategy, then BackendModelStrategy. Keep to that
    // order when adding a class.
    sr::DefineClass<BackendJsonObject, Object>(image, "Backend.Client", "BackendJsonObject")
        .Field("map", &BackendJsonObject::map)
        .Field("members", &BackendJsonObject::members)
        .Field("memberCount", &BackendJsonObject::memberCount);
    sr::DefineClass<BackendJsonArray, Object>(image, "Backend.Client", "BackendJsonArray").Field("list", &BackendJsonArray::list);
    sr::DefineClass<BackendJsonStrategy, Object>(image, "Backend.Client", "BackendJsonStrategy");
    sr::DefineClass<BackendReflectionStrategy, BackendJsonStrategy>(image, "Backend.Client", "BackendReflectionStrategy");
    sr::DefineClass<BackendModelStrategy, BackendReflectionStrategy>(image, "Backend.Client", "BackendModelStrategy");
    sr::DefineClass<BackendJsonMember, System::Attribute>(image, "Backend.Client", "BackendJsonMember")
        .Field("Name", &BackendJsonMember::Name)
        .Field("NullHandling", &BackendJsonMember::NullHandling);
    sr::DefineClass<BackendJsonSerializationException, System::Exception>(image, "Backend.Client", "BackendJsonSerializationException");
    sr::DefineClass<BackendJsonSerializer, Object>(image, "Backend.Client", "BackendJsonSerializer");
    sr::DefineClass<BackendDefaultJsonSerializer, BackendJsonSerializer>(image, "Backend.Client", "BackendDefaultJsonSerializer");
}
}
