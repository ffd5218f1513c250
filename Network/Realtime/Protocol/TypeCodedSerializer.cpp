/*
 * Turns values into a compact big-endian byte form and back, where a one-byte type code says how
 * the bytes after it are laid out. Writing and reading both branch on kind or code: scalars, texts
 * and byte arrays are handled directly, while containers go through a nested path that calls back
 * into the general one and counts its depth. A container either declares one code for its elements
 * or lets each element carry its own. Custom types are looked up in one process-wide registry
 * guarded by a lock. Counts read from a stream are checked against the bytes left before storage
 * is reserved for them.
 */
#include "Network/Realtime/Protocol/TypeCodedSerializer.h"

#include "Network/Realtime/Support/BlockPool.h"
#include "Network/Realtime/Support/SupportRoutines.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>

namespace Realtime
{
namespace
{
// Malformed input and values that don't fit their declared code end here as SerializerError, while
// values too large for the format throw NotSupportedError instead. Neither path rewinds the
// stream, so after a throw it still holds whatever was written or consumed up to that point.
[[noreturn]] void Fail(const std::string& text)
{
    throw SerializerError(text);
}

// The failures of the inline checks below stay out of line, so the checks that pass cost
// a compare and a branch.
[[noreturn, gnu::noinline, gnu::cold]] void FailTruncated(const ByteStream& stream, int32_t count)
{
    Fail("truncated value: " + std::to_string(count) + " bytes needed at position " + std::to_string(stream.Position()) +
         " of a stream of " + std::to_string(stream.Length()));
}

// Reports both ways CheckCount can refuse a number. A negative one gets its own wording, since
// comparing it with the bytes left would tell the reader nothing.
[[noreturn, gnu::noinline, gnu::cold]] void FailCount(const ByteStream& stream, int64_t count, const char* what)
{
    if (count < 0)
        Fail(std::string("negative ") + what + " " + std::to_string(count));
    Fail(std::string(what) + " " + std::to_string(count) + " exceeds the " + std::to_string(stream.Remaining()) +
         " bytes left at position " + std::to_string(stream.Position()));
}

// Makes room for count bytes at the position and answers where they go.
[[gnu::always_inline]] inline uint8_t* Reserve(ByteStream& stream, int32_t count)
{
    // The callers fill the returned room before they touch the stream again. Keep to that: a
    // pointer held across another write would depend on the stream's buffer staying where it is.
    int32_t start = 0;
    uint8_t* buffer = stream.ReserveAndAdvance(count, &start);
    return buffer + start;
}

// Big-endian stores and loads of fixed widths (one byte swap each).
inline void Put16(uint8_t* out, uint16_t value)
{
    // The swap yields big-endian bytes on a little-endian host. The copy goes through memcpy
    // because the target address may be odd, where a direct 16-bit store would be undefined.
    value = __builtin_bswap16(value);
    std::memcpy(out, &value, 2);
}
inline void Put32(uint8_t* out, uint32_t value)
{
    value = __builtin_bswap32(value);
    std::memcpy(out, &value, 4);
}
inline void Put64(uint8_t* out, uint64_t value)
{
    value = __builtin_bswap64(value);
    std::memcpy(out, &value, 8);
}
// Mirror of Put16: the bytes 01 02 load as 0x0201 on a little-endian host and swap to 0x0102.
// Signed callers cast the result, so FF FF becomes -1.
inline uint16_t Get16(const uint8_t* in)
{
    uint16_t value;
    std::memcpy(&value, in, 2);
    return __builtin_bswap16(value);
}
inline uint32_t Get32(const uint8_t* in)
{
    uint32_t value;
    std::memcpy(&value, in, 4);
    return __builtin_bswap32(value);
}
inline uint64_t Get64(const uint8_t* in)
{
    uint64_t value;
    std::memcpy(&value, in, 8);
    return __builtin_bswap64(value);
}

// Widths other than 2 and 4 are written as 8 bytes, so the caller must have made that much room.
inline void PutBig(uint8_t* out, uint64_t value, int width)
{
    switch (width)
    {
        case 2: Put16(out, static_cast<uint16_t>(value)); return;
        case 4: Put32(out, static_cast<uint32_t>(value)); return;
        default: Put64(out, value); return;
    }
}

// The bytes of a number at the position; the stream must hold them.
inline const uint8_t* Take(ByteStream& stream, int32_t count)
{
    // The check comes before the position moves, so a truncated read leaves the stream where it
    // was. A negative count would pass it, which is why lengths taken from the stream go through
    // CheckCount first.
    if (stream.Remaining() < count) [[unlikely]]
        FailTruncated(stream, count);
    // Points into the stream's own buffer without copying, so the bytes have to be used or copied
    // while that buffer is still in place.
    const uint8_t* at = stream.RawBuffer() + stream.Position();
    stream.Skip(count);
    return at;
}

// The fixed-width reads the readers below use, inline; the protocol's ReadUInt8, ReadInt16
// and ReadInt32 answer with them.
inline uint8_t TakeUInt8(ByteStream& stream) { return *Take(stream, 1); }
inline int16_t TakeInt16(ByteStream& stream) { return static_cast<int16_t>(Get16(Take(stream, 2))); }
inline int32_t TakeInt32(ByteStream& stream) { return static_cast<int32_t>(Get32(Take(stream, 4))); }

// A count or length read from the stream: negative ones and ones whose elements
// (each at least minimumElementSize bytes, and never less than one) could not fit in
// what is left are refused before anything is allocated.
inline void CheckCount(ByteStream& stream, int64_t count, int64_t minimumElementSize, const char* what)
{
    // Gives every element a cost of at least one byte. With a size of zero the product below would
    // be zero and let any count through.
    if (minimumElementSize < 1)
        minimumElementSize = 1;
    // The product is made in 64 bits, so a 32-bit count times a small element size can't overflow.
    // For example 1000 integers of 4 bytes with 100 bytes left gives 4000 > 100 and is refused
    // before the caller reserves room for 1000 elements.
    if (count < 0 || count * minimumElementSize > stream.Remaining()) [[unlikely]]
        FailCount(stream, count, what);
}

// The width of one element of an array of a fixed-width scalar code, 0 for other codes.
inline int ScalarWidth(uint8_t code)
{
    // The zero doubles as the test for "not a fixed-width scalar": callers branch on the width and
    // take the general path when it is 0.
    switch (code)
    {
        case 'b': case 'o': return 1;
        case 'k': return 2;
        case 'i': case 'f': return 4;
        case 'l': case 'd': return 8;
        default: return 0;
    }
}

// The kind of the elements of an array of a fixed-width scalar code.
inline ValueKind ScalarKind(uint8_t code)
{
    // Codes outside the list come out as Double, so call this just for codes to which ScalarWidth
    // gives a width.
    switch (code)
    {
        case 'b': return ValueKind::Byte;
        case 'o': return ValueKind::Bool;
        case 'k': return ValueKind::Int16;
        case 'i': return ValueKind::Int32;
        case 'f': return ValueKind::Float;
        case 'l': return ValueKind::Int64;
        default: return ValueKind::Double;
    }
}

// One element of that kind, without its code.
inline void StoreScalar(uint8_t* out, const Value& item, ValueKind kind)
{
    // Checks neither the room at the target nor that the value holds this kind. Callers reserve
    // the width first and pass either the value's own kind or one they have compared with it.
    switch (kind)
    {
        case ValueKind::Byte: *out = item.Get<uint8_t>(); return;
        // Writes exactly 1 or 0, while the readers take any byte other than 0 as true.
        case ValueKind::Bool: *out = item.Get<bool>() ? 1 : 0; return;
        case ValueKind::Int16: Put16(out, static_cast<uint16_t>(item.Get<int16_t>())); return;
        case ValueKind::Int32: Put32(out, static_cast<uint32_t>(item.Get<int32_t>())); return;
        case ValueKind::Int64: Put64(out, static_cast<uint64_t>(item.Get<int64_t>())); return;
        case ValueKind::Float:
        {
            // The bit pattern is copied, not the number converted, so NaN payloads and negative
            // zero are carried unchanged. 1.0f has the bits 0x3F800000 and goes out as 3F 80 00
            // 00.
            uint32_t bits;
            std::memcpy(&bits, &item.Get<float>(), 4);
            Put32(out, bits);
            return;
        }
        default:
        {
            uint64_t bits;
            std::memcpy(&bits, &item.Get<double>(), 8);
            Put64(out, bits);
            return;
        }
    }
}

// The payload width of a fixed-width scalar kind (Bool to Double), 0 for the other kinds.
inline int PlainWidth(ValueKind kind)
{
    // The counterpart of ScalarWidth for a value in memory. Both must give the same width for
    // matching kinds and codes, or the writer and reader would fall out of step.
    switch (kind)
    {
        case ValueKind::Bool: case ValueKind::Byte: return 1;
        case ValueKind::Int16: return 2;
        case ValueKind::Int32: case ValueKind::Float: return 4;
        case ValueKind::Int64: case ValueKind::Double: return 8;
        default: return 0;
    }
}

// A scalar of such a kind: its code when withCode, then its bytes.
inline void StorePlain(uint8_t* out, const Value& value, bool withCode)
{
    const ValueKind kind = value.Kind();
    if (withCode)
    {
        // Indexed by the numeric value of the kind, with Null at 0. The assertion pins just the
        // last entry, so whoever reorders the kinds between has to reorder these codes as well.
        static constexpr uint8_t kCodes[] = {'*', 'o', 'b', 'k', 'i', 'l', 'f', 'd'};
        static_assert(static_cast<int>(ValueKind::Double) == 7, "the codes follow the scalar kinds");
        *out++ = kCodes[static_cast<size_t>(kind)];
    }
    StoreScalar(out, value, kind);
}

// One element read back (the caller checked that its bytes are there).
inline Value LoadScalar(const uint8_t* in, uint8_t code)
{
    // Codes without a case are read as an 8-byte double, so the caller must have established that
    // the code is a fixed-width scalar.
    switch (code)
    {
        case 'b': return Value(*in);
        case 'o': return Value(*in != 0);
        case 'k': return Value(static_cast<int16_t>(Get16(in)));
        case 'i': return Value(static_cast<int32_t>(Get32(in)));
        case 'l': return Value(static_cast<int64_t>(Get64(in)));
        case 'f':
        {
            const uint32_t bits = Get32(in);
            float f;
            std::memcpy(&f, &bits, 4);
            return Value(f);
        }
        default:
        {
            const uint64_t bits = Get64(in);
            double d;
            std::memcpy(&d, &bits, 8);
            return Value(d);
        }
    }
}

// The smallest encoding of one untyped element of a code.
int32_t MinimumUntypedSize(uint8_t code)
{
    // These are the sizes of the emptiest form without its own type code, and they bound an
    // array's count before memory is reserved. Code 'p', for example, needs 6: operation code 1,
    // answer code 2, a null in place of the text 1 and an empty table's count 2. A figure set too
    // high would refuse valid arrays, one set too low merely weakens the bound.
    switch (code)
    {
        case 'b': case 'o': return 1;
        case 'k': case 's': case 'a': case 'z': case 'h': return 2;
        case 'i': case 'f': case 'n': case 'x': return 4;
        case 'l': case 'd': return 8;
        case 'e': case 'q': return 3;
        case 'p': return 6;
        case 'D': return 4;
        case 'y': return 3;
        case 'c': return 3;
        default: return 1;
    }
}

const char* CodeName(uint8_t code)
{
    // The text stays in a buffer of the calling thread until the next call there. Printable codes
    // show both forms, such as 'i' (105), and others just the number; a space counts as not
    // printable here.
    static thread_local char text[16];
    if (code >= 0x21 && code < 0x7F)
        std::snprintf(text, sizeof(text), "'%c' (%u)", code, code);
    else
        std::snprintf(text, sizeof(text), "%u", code);
    return text;
}
}

// Counts one level of nesting for as long as it lives, for reading and writing alike. Without the
// limit, deeply nested data would recurse until the stack ran out. Unwinding after an exception
// destroys the guards of the outer levels, so the depth returns to what it was before the
// outermost call.
struct NestingGuard
{
    explicit NestingGuard(TypeCodedSerializer& owner) : serializer(owner)
    {
        // The depth is raised before the comparison, so exactly kMaxNestingDepth levels are
        // accepted and the next one throws.
        if (++serializer.m_Depth > TypeCodedSerializer::kMaxNestingDepth) [[unlikely]]
            TooDeep();
    }
    [[noreturn, gnu::noinline, gnu::cold]] void TooDeep()
    {
        // A constructor that throws gets no destructor call, so the level just added has to be
        // taken back by hand.
        --serializer.m_Depth;
        Fail("values nested deeper than " + std::to_string(TypeCodedSerializer::kMaxNestingDepth));
    }
    ~NestingGuard() { --serializer.m_Depth; }
    TypeCodedSerializer& serializer;
};

// Code 0 counts as known because containers use it for "each element carries its code". Whether 0
// or '*' is allowed at a given place is decided by ContainerTakesCode.
bool IsKnownTypeCode(uint8_t code)
{
    switch (code)
    {
        case 0: case '*': case 'D': case 'a': case 'b': case 'c': case 'd': case 'e': case 'f': case 'h': case 'i':
        case 'k': case 'l': case 'n': case 'o': case 'p': case 'q': case 's': case 'x': case 'y': case 'z':
            return true;
        default:
            return false;
    }
}

// The codes a container may declare, one rule for the reader and the writer, so
// that whatever reads writes back: an array's elements are of one known code
// (not null); a dictionary's keys of any known code but null and dictionary
// (0: each key carries its code), its values of any but null (0: each carries its).
bool ContainerTakesCode(ContainerSlot slot, uint8_t code)
{
    // A declared null code is refused for all three slots. It would leave the elements without any
    // bytes, so a count could no longer be checked against the bytes left.
    if (!IsKnownTypeCode(code) || code == '*')
        return false;
    switch (slot)
    {
        case ContainerSlot::ArrayElement: return code != 0;
        case ContainerSlot::DictionaryKey: return code != 'D';
        case ContainerSlot::DictionaryValue: return true;
    }
    // Reached just by a slot value outside the enumeration, for which nothing is allowed.
    return false;
}

// Decides whether a value may be written under a code its container has declared. An array of
// element code 's' fits both 'a' and 'y', since it can be laid out either way. An already encoded
// value fits by its first byte.
bool ValueFitsCode(const Value& value, uint8_t code)
{
    // CodeForType answers 0 for custom values because their code depends on the registry, so the
    // comparison at the end could not match them with 'c'.
    if (code == 'c')
        return value.Kind() == ValueKind::Custom;
    if (value.Kind() == ValueKind::Array)
    {
        // Text and integer arrays have layouts of their own; they read as typed arrays of 's' and 'i'.
        const uint8_t elements = value.Get<std::shared_ptr<ArrayValue>>()->elementCode;
        if (code == 'a')
            return elements == 's';
        if (code == 'n')
            return elements == 'i';
    }
    // For arrays this tells typed from untyped: an element code of 0 matches 'z', any other
    // matches 'y'.
    return CodeForType(value) == code;
}

uint8_t CodeForType(const Value& value)
{
    switch (value.Kind())
    {
        case ValueKind::Null: return '*';
        case ValueKind::Bool: return 'o';
        case ValueKind::Byte: return 'b';
        case ValueKind::Int16: return 'k';
        case ValueKind::Int32: return 'i';
        case ValueKind::Int64: return 'l';
        case ValueKind::Float: return 'f';
        case ValueKind::Double: return 'd';
        case ValueKind::Text: return 's';
        case ValueKind::Bytes: return 'x';
        // An element code of 0 marks an array whose elements may differ in kind and therefore each
        // carry a code.
        case ValueKind::Array: return value.Get<std::shared_ptr<ArrayValue>>()->elementCode == 0 ? 'z' : 'y';
        case ValueKind::Table: return 'h';
        case ValueKind::Dictionary: return 'D';
        case ValueKind::OpRequest: return 'q';
        case ValueKind::OpResponse: return 'p';
        case ValueKind::Event: return 'e';
        case ValueKind::Custom: return 0;
        case ValueKind::Encoded:
        {
            // The first byte of an encoded value is its own type code, and no bytes at all stand
            // for null. WriteNested treats the empty case the same way.
            const auto& bytes = value.Get<std::shared_ptr<EncodedValue>>()->bytes;
            return bytes.empty() ? uint8_t('*') : bytes[0];
        }
    }
    return 0;
}

CustomTypeRegistry& CustomTypeRegistry::Shared()
{
    // Built on first use, and the language makes that initialisation happen once even when several
    // threads arrive together.
    static CustomTypeRegistry registry;
    return registry;
}

// The first registration wins: if either the code or the type is taken, nothing changes and the
// answer is false. No entry is removed or altered here, which the per-thread cache in
// RecentCustomType depends on.
bool CustomTypeRegistry::Register(std::type_index type, uint8_t code, CustomStreamEncoder encoder, CustomStreamDecoder decoder)
{
    // Held exclusively over the check and both inserts, so two threads can't claim the same code
    // and a lookup doesn't see one map updated without the other.
    std::unique_lock<std::shared_mutex> guard(m_Lock);
    if (m_ByCode.count(code) || m_ByType.count(type))
        return false;
    CustomTypeEntry entry;
    entry.code = code;
    entry.type = type;
    entry.streamEncoder = std::move(encoder);
    entry.streamDecoder = std::move(decoder);
    // The full entry is kept under its code, while the type map holds just the code that leads to
    // it, so there is one copy to maintain.
    m_ByCode.emplace(code, std::move(entry));
    m_ByType.emplace(type, code);
    return true;
}

bool CustomTypeRegistry::FindByCode(uint8_t code, CustomTypeEntry* entry) const
{
    std::shared_lock<std::shared_mutex> guard(m_Lock);
    auto it = m_ByCode.find(code);
    if (it == m_ByCode.end())
        return false;
    // Callers may pass null to ask just whether the code is registered. Otherwise the entry is
    // copied under the lock, so the caller can go on to run its encoder or decoder without holding
    // it.
    if (entry)
        *entry = it->second;
    return true;
}

bool CustomTypeRegistry::FindByType(std::type_index type, CustomTypeEntry* entry) const
{
    std::shared_lock<std::shared_mutex> guard(m_Lock);
    auto it = m_ByType.find(type);
    if (it == m_ByType.end())
        return false;
    // The at() finds its entry because Register fills both maps under one lock; it would throw if
    // the type map named a code missing from the other.
    if (entry)
        *entry = m_ByCode.at(it->second);
    return true;
}

std::vector<uint8_t> ValueProtocol::EncodeToBytes(const Value& value)
{
    ByteStream stream(64);
    // The leading type code makes the bytes readable without outside knowledge, and it is the
    // layout an encoded value needs when WriteNested later copies it into another stream.
    WriteValue(stream, value, true);
    return stream.CopyBytes();
}

// ---- Writing ----

void TypeCodedSerializer::WriteInt16(ByteStream& stream, int16_t value, bool withCode)
{
    if (withCode)
        stream.WriteByte('k');
    PutBig(Reserve(stream, 2), static_cast<uint16_t>(value), 2);
}

void TypeCodedSerializer::WriteText(ByteStream& stream, const std::string& text, bool withCode)
{
    // The length is read back as a signed 16-bit number, so 32768 would come back negative. It
    // counts bytes, not characters, and the check runs before anything is written.
    if (text.size() > 32767)
        throw NotSupportedError("a text of " + std::to_string(text.size()) + " bytes is longer than the 32767 the format allows");
    if (withCode)
        stream.WriteByte('s');
    // Length and bytes share one reservation. The text "hi" with its code gives 73 00 02 68 69.
    uint8_t* out = Reserve(stream, 2 + static_cast<int32_t>(text.size()));
    PutBig(out, text.size(), 2);
    std::memcpy(out + 2, text.data(), text.size());
}

// A null table and an empty one give the same two zero bytes, so the reader needs no separate case
// for a missing table. Entries follow in the table's own order as key, type code and value.
void TypeCodedSerializer::WriteParameterTable(ByteStream& stream, const ParameterTable* params)
{
    const size_t count = params ? params->Count() : 0;
    Put16(Reserve(stream, 2), static_cast<uint16_t>(count));
    if (!params)
        return;
    for (const auto& entry : *params)
    {
        // A scalar goes out with its key in one reservation.
        if (const int width = PlainWidth(entry.second.Kind()))
        {
            // The 2 covers the key and the type code. An Int32 of 7 under key 5 takes 6 bytes: 05
            // 69 00 00 00 07.
            uint8_t* out = Reserve(stream, 2 + width);
            *out = entry.first;
            StorePlain(out + 1, entry.second, true);
            continue;
        }
        stream.WriteByte(entry.first);
        WriteValue(stream, entry.second, true);
    }
}

void TypeCodedSerializer::WriteEventRecord(ByteStream& stream, const EventRecord& event, bool withCode)
{
    if (withCode)
        stream.WriteByte('e');
    stream.WriteByte(event.EventCode);
    WriteParameterTable(stream, &event.Params);
}

// The public shape of an operation: its code, then the parameter table. The reader expects the
// same order, and neither field has a type code since both places are fixed.
void TypeCodedSerializer::WriteOpRequest(ByteStream& stream, uint8_t opCode, const ParameterTable* params, bool withCode)
{
    if (withCode)
        stream.WriteByte('q');
    stream.WriteByte(opCode);
    WriteParameterTable(stream, params);
}

void TypeCodedSerializer::WriteOpResponse(ByteStream& stream, const OpResponse& response, bool withCode)
{
    if (withCode)
        stream.WriteByte('p');
    stream.WriteByte(response.OpCode);
    Put16(Reserve(stream, 2), static_cast<uint16_t>(response.AnswerCode));
    // An empty text goes out as null just like an absent one, so it reads back as no text. The
    // slot itself is needed in either case, as ReadOpResponseInto reads one typed value here
    // before the table.
    if (response.AnswerText && !response.AnswerText->empty())
        WriteText(stream, *response.AnswerText, true);
    else
        stream.WriteByte('*');
    WriteParameterTable(stream, &response.Params);
}

// With withCode false the caller has already told the reader the kind, usually through a
// container's declared code. Keeping plain values here spares them the nesting guard, since they
// can't recurse.
void TypeCodedSerializer::WriteValue(ByteStream& stream, const Value& value, bool withCode)
{
    // Scalars, texts and byte arrays here; values that hold values in WriteNested.
    switch (value.Kind())
    {
        case ValueKind::Null:
            // Without a code a null leaves no trace in the stream, so a caller that omits the code
            // must rule nulls out itself, as WriteElement does through its fit check.
            if (withCode)
                stream.WriteByte('*');
            return;
        case ValueKind::Bool:
        case ValueKind::Byte:
        case ValueKind::Int16:
        case ValueKind::Int32:
        case ValueKind::Int64:
        case ValueKind::Float:
        case ValueKind::Double:
            StorePlain(Reserve(stream, PlainWidth(value.Kind()) + (withCode ? 1 : 0)), value, withCode);
            return;
        case ValueKind::Text:
            WriteText(stream, value.Get<std::string>(), withCode);
            return;
        case ValueKind::Bytes:
        {
            const auto& bytes = value.Get<Value::Bytes>();
            // The margin keeps the sum with the 4 length bytes below within a signed 32-bit
            // number.
            if (bytes.size() > static_cast<size_t>(INT32_MAX - 16))
                throw NotSupportedError("a byte array of " + std::to_string(bytes.size()) + " bytes is too long");
            if (withCode)
                stream.WriteByte('x');
            uint8_t* out = Reserve(stream, 4 + static_cast<int32_t>(bytes.size()));
            PutBig(out, bytes.size(), 4);
            // An empty vector may give a null data pointer, and memcpy must not be handed one even
            // for zero bytes.
            if (!bytes.empty())
                std::memcpy(out + 4, bytes.data(), bytes.size());
            return;
        }
        default:
            WriteNested(stream, value, withCode);
            return;
    }
}

void TypeCodedSerializer::WriteNested(ByteStream& stream, const Value& value, bool withCode)
{
    // One level for each container entered. Its elements come back through WriteValue, so a
    // container inside a container adds another.
    NestingGuard guard(*this);
    switch (value.Kind())
    {
        case ValueKind::Array:
            WriteArray(stream, *value.Get<std::shared_ptr<ArrayValue>>(), withCode);
            return;
        case ValueKind::Table:
            if (withCode)
                stream.WriteByte('h');
            WriteTable(stream, *value.Get<std::shared_ptr<KeyValueTable>>());
            return;
        case ValueKind::Dictionary:
        {
            const DictionaryValue& dictionary = *value.Get<std::shared_ptr<DictionaryValue>>();
            if (withCode)
                stream.WriteByte('D');
            // The codes declared here decide how every entry is written, so the header and the
            // entries must be given the same pair.
            WriteDictionaryHeader(stream, dictionary.keyCode, dictionary.valueCode);
            WriteDictionaryEntries(stream, dictionary.entries, dictionary.keyCode, dictionary.valueCode);
            return;
        }
        case ValueKind::OpRequest:
            WriteOpRequest(stream, *value.Get<std::shared_ptr<OpRequest>>(), withCode);
            return;
        case ValueKind::OpResponse:
            WriteOpResponse(stream, *value.Get<std::shared_ptr<OpResponse>>(), withCode);
            return;
        case ValueKind::Event:
            WriteEventRecord(stream, *value.Get<std::shared_ptr<EventRecord>>(), withCode);
            return;
        case ValueKind::Custom:
            WriteCustomValue(stream, *value.Get<std::shared_ptr<CustomValue>>(), withCode);
            return;
        case ValueKind::Encoded:
        {
            const auto& bytes = value.Get<std::shared_ptr<EncodedValue>>()->bytes;
            if (bytes.empty())
            {
                if (withCode)
                    stream.WriteByte('*');
                return;
            }
            // The stored bytes begin with the value's own code. It is left out where a container
            // declared that code already, otherwise the reader would take it for the first byte of
            // the payload.
            const size_t skip = withCode ? 0 : 1;
            stream.Write(bytes.data() + skip, static_cast<int32_t>(bytes.size() - skip));
            return;
        }
        default:
            return;
    }
}

void TypeCodedSerializer::WriteTable(ByteStream& stream, const KeyValueTable& table)
{
    // The count is read back as a signed 16-bit number, which sets the limit.
    if (table.Count() > 32767)
        throw NotSupportedError("a table of " + std::to_string(table.Count()) + " entries is larger than the 32767 the format allows");
    Put16(Reserve(stream, 2), static_cast<uint16_t>(table.Count()));
    for (const auto& entry : table)
    {
        // Keys and values carry their codes, so one table may mix kinds freely. That costs one
        // byte for each key and each value compared with a dictionary of declared codes.
        WriteValue(stream, entry.first, true);
        WriteValue(stream, entry.second, true);
    }
}

// Picks between two layouts. The Int16 values 1 and 2 in an untyped array give 7A 00 02 6B 00 01
// 6B 00 02, with a code before each element. In a typed array they give 79 00 02 6B 00 01 00 02,
// with the code once after the count.
void TypeCodedSerializer::WriteArray(ByteStream& stream, const ArrayValue& array, bool withCode)
{
    if (array.items.size() > 32767)
        throw NotSupportedError("an array of " + std::to_string(array.items.size()) + " elements is longer than the 32767 the format allows");
    if (array.elementCode == 0)
    {
        if (withCode)
            stream.WriteByte('z');
        Put16(Reserve(stream, 2), static_cast<uint16_t>(array.items.size()));
        for (const Value& item : array.items)
            WriteValue(stream, item, true);
        return;
    }
    if (withCode)
        stream.WriteByte('y');
    WriteTypedArray(stream, array);
}

namespace
{
[[noreturn, gnu::noinline, gnu::cold]] void FailElementKind(const Value& element, uint8_t elementCode)
{
    Fail(std::string("an array element of kind ") + ValueKindName(element.Kind()) + " in an array of " + CodeName(elementCode));
}
}

// Writes one element whose code the container has declared, so no code goes before it. The kind
// has to be checked first: the reader trusts the declaration, and a mismatched element would shift
// everything behind it.
void TypeCodedSerializer::WriteElement(ByteStream& stream, const Value& element, uint8_t elementCode)
{
    if (!ValueFitsCode(element, elementCode))
        FailElementKind(element, elementCode);
    // These two codes name arrays of texts and of integers whose layout has no element code.
    // WriteValue would write a typed array instead, so they are laid out here, under a nesting
    // guard of their own.
    if (elementCode == 'a' || elementCode == 'n')
    {
        NestingGuard guard(*this);
        const ArrayValue& array = *element.Get<std::shared_ptr<ArrayValue>>();
        if (array.items.size() > 32767)
            throw NotSupportedError("an array of " + std::to_string(array.items.size()) + " elements is longer than the 32767 the format allows");
        if (elementCode == 'a')
        {
            Put16(Reserve(stream, 2), static_cast<uint16_t>(array.items.size()));
            for (const Value& text : array.items)
            {
                // The array's element code is just a declaration, so its members are still checked
                // one by one.
                if (text.Kind() != ValueKind::Text)
                    FailElementKind(text, 's');
                WriteText(stream, text.Get<std::string>(), false);
            }
            return;
        }
        // The count takes 4 bytes here against 2 for the text array, matching the reader of each.
        // The limit checked above keeps the size well within 32 bits: 4 + 4 * 32767 is 131072.
        uint8_t* out = Reserve(stream, 4 + 4 * static_cast<int32_t>(array.items.size()));
        Put32(out, static_cast<uint32_t>(array.items.size()));
        out += 4;
        for (const Value& number : array.items)
        {
            if (number.Kind() != ValueKind::Int32)
                FailElementKind(number, 'i');
            Put32(out, static_cast<uint32_t>(number.Get<int32_t>()));
            out += 4;
        }
        return;
    }
    WriteValue(stream, element, false);
}

void TypeCodedSerializer::WriteTypedArray(ByteStream& stream, const ArrayValue& array)
{
    if (array.items.size() > 32767)
        throw NotSupportedError("an array of " + std::to_string(array.items.size()) + " elements is longer than the 32767 the format allows");
    // The count comes before the element code. The reader takes them in this order and can judge
    // the count just once it knows the code.
    Put16(Reserve(stream, 2), static_cast<uint16_t>(array.items.size()));
    const uint8_t code = array.elementCode;
    if (code == 'c')
    {
        // The custom code is written once for the whole array, after which each element is just a
        // length and a payload.
        CustomTypeEntry entry;
        if (!CustomTypeRegistry::Shared().FindByCode(array.customCode, &entry))
            throw NotSupportedError("no custom type is registered under code " + std::to_string(array.customCode));
        stream.WriteByte('c');
        stream.WriteByte(entry.code);
        for (const Value& item : array.items)
        {
            const auto* custom = item.TryGet<std::shared_ptr<CustomValue>>();
            // All elements are decoded by the one type named in the header, so an element of
            // another type would be decoded wrongly. The stored type is compared rather than just
            // the kind, since all custom values share one kind.
            if (!custom || (*custom)->Type() != entry.type)
                Fail(std::string("an array element of kind ") + ValueKindName(item.Kind()) + " in an array of custom code " +
                     std::to_string(entry.code));
            WriteCustomPayload(stream, entry, **custom);
        }
        return;
    }
    if (!ContainerTakesCode(ContainerSlot::ArrayElement, code))
        throw NotSupportedError(std::string("arrays of element code ") + CodeName(code) + " can't be written");
    stream.WriteByte(code);
    if (code == 'D')
    {
        // The dictionaries share this one header and are written by the array's codes, not by
        // their own. An entry that doesn't fit the array's codes makes the write fail.
        WriteDictionaryHeader(stream, array.keyCode, array.valueCode);
        for (const Value& item : array.items)
        {
            const auto* dictionary = item.TryGet<std::shared_ptr<DictionaryValue>>();
            if (!dictionary)
                Fail(std::string("an array element of kind ") + ValueKindName(item.Kind()) + " in an array of dictionaries");
            // The entries are written without passing through WriteNested, so the level has to be
            // counted here.
            NestingGuard guard(*this);
            WriteDictionaryEntries(stream, (*dictionary)->entries, array.keyCode, array.valueCode);
        }
        return;
    }
    if (const int width = ScalarWidth(code))
    {
        // Fixed-width elements: one reservation, each element checked and stored in place.
        // One loop per kind, so the kind's store is not chosen again for every element.
        uint8_t* out = Reserve(stream, width * static_cast<int32_t>(array.items.size()));
        // The kind arrives as a type, which makes kind.value a constant in each instance of the
        // loop. The target pointer is captured by reference and moves on by the element width.
        auto store = [&](auto kind) {
            for (const Value& item : array.items)
            {
                if (item.Kind() != kind.value) [[unlikely]]
                    FailElementKind(item, code);
                StoreScalar(out, item, kind.value);
                out += width;
            }
        };
        switch (ScalarKind(code))
        {
            case ValueKind::Byte: store(std::integral_constant<ValueKind, ValueKind::Byte>()); return;
            case ValueKind::Bool: store(std::integral_constant<ValueKind, ValueKind::Bool>()); return;
            case ValueKind::Int16: store(std::integral_constant<ValueKind, ValueKind::Int16>()); return;
            case ValueKind::Int32: store(std::integral_constant<ValueKind, ValueKind::Int32>()); return;
            case ValueKind::Int64: store(std::integral_constant<ValueKind, ValueKind::Int64>()); return;
            case ValueKind::Float: store(std::integral_constant<ValueKind, ValueKind::Float>()); return;
            default: store(std::integral_constant<ValueKind, ValueKind::Double>()); return;
        }
    }
    // What is left are elements of varying length: texts, byte arrays and nested containers.
    for (const Value& item : array.items)
        WriteElement(stream, item, code);
}

// A code of 0 means that each key or value carries its own code. Both codes are checked before
// either is written, by the same rule the reader applies.
void TypeCodedSerializer::WriteDictionaryHeader(ByteStream& stream, uint8_t keyCode, uint8_t valueCode)
{
    if (!ContainerTakesCode(ContainerSlot::DictionaryKey, keyCode))
        Fail(std::string("a dictionary can't have keys of code ") + CodeName(keyCode));
    if (!ContainerTakesCode(ContainerSlot::DictionaryValue, valueCode))
        Fail(std::string("a dictionary can't have values of code ") + CodeName(valueCode));
    uint8_t* out = Reserve(stream, 2);
    out[0] = keyCode;
    out[1] = valueCode;
}

// Shared by single dictionaries and arrays of them, so it writes just the count and entries and
// leaves the header to the caller.
void TypeCodedSerializer::WriteDictionaryEntries(ByteStream& stream, const KeyValueTable& entries, uint8_t keyCode, uint8_t valueCode)
{
    if (entries.Count() > 32767)
        throw NotSupportedError("a dictionary of " + std::to_string(entries.Count()) + " entries is larger than the 32767 the format allows");
    Put16(Reserve(stream, 2), static_cast<uint16_t>(entries.Count()));
    for (const auto& entry : entries)
    {
        // Under a declared code a null has no bytes that could stand for it. It is legal for
        // values when the code is 0, where it goes out as '*'.
        if (valueCode != 0 && entry.second.IsNull())
            Fail("a null value in a dictionary of untyped values");
        if (keyCode != 0 && entry.first.IsNull())
            Fail("a null key in a dictionary of untyped keys");
        // The two halves are decided separately: a dictionary may declare its key code and still
        // hold values of mixed kinds, or the reverse.
        if (keyCode == 0)
            WriteValue(stream, entry.first, true);
        else
            WriteElement(stream, entry.first, keyCode);
        if (valueCode == 0)
            WriteValue(stream, entry.second, true);
        else
            WriteElement(stream, entry.second, valueCode);
    }
}

// Writes length and payload; the type code and custom code are the caller's part. The length lets
// a reader that doesn't know the type step over the payload.
void TypeCodedSerializer::WriteCustomPayload(ByteStream& stream, const CustomTypeEntry& entry, const CustomValue& value)
{
    if (!entry.streamEncoder)
    {
        // An encoder that returns bytes is checked before anything is written, because its size is
        // known up front. One that writes into the stream can just be checked afterwards.
        const std::vector<uint8_t> payload = entry.bytesEncoder(value.value);
        if (payload.size() > 32767)
            throw NotSupportedError("a custom payload of " + std::to_string(payload.size()) + " bytes is too long");
        Put16(Reserve(stream, 2), static_cast<uint16_t>(payload.size()));
        stream.Write(payload.data(), static_cast<int32_t>(payload.size()));
        return;
    }
    // Two bytes are kept for the length, which is patched in once the encoder ran.
    const int32_t lengthAt = stream.Position();
    stream.SetPosition(lengthAt + 2);
    // The encoder must return the number of bytes it wrote and leave the position at their end.
    // The two are compared below, since a wrong length would make the reader start the next value
    // in the wrong place.
    const int16_t length = entry.streamEncoder(stream, value.value);
    const int32_t stoppedAt = stream.Position();
    stream.SetPosition(lengthAt);
    Put16(Reserve(stream, 2), static_cast<uint16_t>(length));
    // Returns to where the payload should end. With lengthAt 10 and a returned length of 4, the
    // payload runs from 12 to 16, and the encoder has to have stopped at 16. A negative length is
    // taken as 0 here and then refused by the next check.
    stream.SetPosition(lengthAt + 2 + (length > 0 ? length : 0));
    if (length < 0 || stream.Position() != stoppedAt)
        Fail("the custom encoder of code " + std::to_string(entry.code) + " stopped at " + std::to_string(stoppedAt) +
             " where its length " + std::to_string(length) + " ends at " + std::to_string(stream.Position()));
}

namespace
{
// The types this thread wrote last. A registered type keeps its entry for good, so a
// kept copy never goes stale, and a hit skips the registry's lock, hashing and copy.
const CustomTypeEntry* RecentCustomType(std::type_index type)
{
    // A small ring: filled says how many slots may be searched, next names the slot to overwrite.
    // Once four types are held, a fifth replaces the one loaded earliest, even if that was used a
    // moment ago.
    struct Recent
    {
        std::array<CustomTypeEntry, 4> entries;
        size_t filled = 0;
        size_t next = 0;
    };
    // One copy for each thread, so neither the search nor the update needs a lock.
    thread_local Recent recent;
    for (size_t i = 0; i < recent.filled; ++i)
        if (recent.entries[i].type == type)
            return &recent.entries[i];
    CustomTypeEntry& slot = recent.entries[recent.next];
    // A failed lookup leaves the slot as it was, because FindByType copies just on success. The
    // ring moves on after success alone, so an unregistered type doesn't push out a valid entry.
    if (!CustomTypeRegistry::Shared().FindByType(type, &slot))
        return nullptr;
    recent.next = (recent.next + 1) % recent.entries.size();
    recent.filled = std::min(recent.filled + 1, recent.entries.size());
    return &slot;
}
}

void TypeCodedSerializer::WriteCustomValue(ByteStream& stream, const CustomValue& value, bool withCode)
{
    // Looked up before the first byte goes out, so an unregistered type fails without leaving a
    // dangling code in the stream.
    const CustomTypeEntry* entry = RecentCustomType(value.Type());
    if (entry == nullptr)
        Fail(std::string("no custom type is registered for ") + value.Type().name());
    uint8_t* out = Reserve(stream, withCode ? 2 : 1);
    if (withCode)
        *out++ = 'c';
    *out = entry->code;
    WriteCustomPayload(stream, *entry, value);
}

// ---- Reading ----

int16_t TypeCodedSerializer::ReadInt16(ByteStream& stream) { return TakeInt16(stream); }

// Plain reads for callers outside the value reader. They take raw bytes at the position without a
// type code and throw when too few are left.
int32_t TypeCodedSerializer::ReadInt32(ByteStream& stream) { return TakeInt32(stream); }

uint8_t TypeCodedSerializer::ReadUInt8(ByteStream& stream) { return TakeUInt8(stream); }

Value TypeCodedSerializer::ReadText(ByteStream& stream)
{
    // Lengths above 32767 come out negative in 16 bits and are refused by the check, which also
    // keeps the later conversion to size_t sound.
    const int16_t length = TakeInt16(stream);
    CheckCount(stream, length, 1, "text length");
    const uint8_t* bytes = Take(stream, length);
    return Value::FromText(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length));
}

// Reads a value that carries its own code, which is the counterpart of writing one with withCode
// set.
Value TypeCodedSerializer::ReadTyped(ByteStream& stream)
{
    return ReadValue(stream, TakeUInt8(stream));
}

// The caller gives up a buffer so that its storage can be used again: assign replaces the contents
// and allocates just when the capacity is too small. A caller with nothing to reuse passes an
// empty one.
Value TypeCodedSerializer::ReadByteArray(ByteStream& stream, Value::Bytes&& buffer)
{
    const int32_t length = TakeInt32(stream);
    CheckCount(stream, length, 1, "byte array length");
    const uint8_t* bytes = Take(stream, length);
    buffer.assign(bytes, bytes + length);
    return Value(std::move(buffer));
}

// Takes the code as an argument because it may come from the stream or from a container's
// declaration. Bytes are consumed for the payload alone.
Value TypeCodedSerializer::ReadValue(ByteStream& stream, uint8_t code)
{
    // Scalars, texts and byte arrays here; values that hold values in ReadNested.
    switch (code)
    {
        // Both forms of null end here with nothing read from the stream.
        case 0:
        case '*':
            return Value();
        case 'b':
            return Value(TakeUInt8(stream));
        case 'o':
            return Value(TakeUInt8(stream) != 0);
        case 'k':
            return Value(TakeInt16(stream));
        case 'i':
            return Value(TakeInt32(stream));
        case 'l':
            return Value(static_cast<int64_t>(Get64(Take(stream, 8))));
        case 'f':
        {
            const uint32_t bits = static_cast<uint32_t>(Get32(Take(stream, 4)));
            float f;
            std::memcpy(&f, &bits, 4);
            return Value(f);
        }
        case 'd':
        {
            const uint64_t bits = Get64(Take(stream, 8));
            double d;
            std::memcpy(&d, &bits, 8);
            return Value(d);
        }
        case 's':
            return ReadText(stream);
        case 'x':
            return ReadByteArray(stream, Value::Bytes());
        default:
            return ReadNested(stream, code);
    }
}

// Builds containers by reading their elements back through ReadTyped, ReadValue or ReadElement.
// The guard is what bounds that recursion, since the nesting is dictated by the stream.
Value TypeCodedSerializer::ReadNested(ByteStream& stream, uint8_t code)
{
    NestingGuard guard(*this);
    switch (code)
    {
        case 'a':
        {
            const int16_t count = TakeInt16(stream);
            // The smallest text is its 2 length bytes, so 50 texts need at least 100 bytes left.
            CheckCount(stream, count, 2, "text array count");
            auto array = ArrayValue::Of('s');
            array->items.reserve(static_cast<size_t>(count));
            for (int i = 0; i < count; ++i)
                array->items.push_back(ReadText(stream));
            return Value(std::move(array));
        }
        case 'n':
        {
            // Integer arrays have a 32-bit count, unlike the other containers. The check makes
            // sure that 4 * count is no more than the bytes left, so the product passed to Take
            // below can't overflow.
            const int32_t count = TakeInt32(stream);
            CheckCount(stream, count, 4, "integer array count");
            auto array = MakePooledShared<ArrayValue>();
            array->elementCode = 'i';
            array->items.reserve(static_cast<size_t>(count));
            const uint8_t* in = Take(stream, 4 * count);
            for (int32_t i = 0; i < count; ++i, in += 4)
                array->items.emplace_back(static_cast<int32_t>(Get32(in)));
            return Value(std::move(array));
        }
        case 'z':
        {
            const int16_t count = TakeInt16(stream);
            // One byte is the least an element can take here: the code of a null.
            CheckCount(stream, count, 1, "array count");
            auto array = ArrayValue::Of(0);
            array->items.reserve(static_cast<size_t>(count));
            for (int i = 0; i < count; ++i)
                array->items.push_back(ReadTyped(stream));
            return Value(std::move(array));
        }
        case 'h':
        {
            const int16_t count = TakeInt16(stream);
            // Two bytes are the least an entry can take, one code for the key and one for the
            // value.
            CheckCount(stream, count, 2, "table count");
            auto table = MakePooledShared<KeyValueTable>(count);
            for (int i = 0; i < count; ++i)
            {
                Value key = ReadTyped(stream);
                if (key.IsNull())
                {
                    // The value is read first, so the position in the message is the one after the
                    // whole entry.
                    ReadTyped(stream);
                    Fail("a null key in a table at position " + std::to_string(stream.Position()));
                }
                // The callable takes the value's bytes off the stream. PutMade has to run it
                // exactly once, even for a repeated key, or the next key would be read from the
                // wrong place.
                table->PutMade(std::move(key), [&] { return ReadTyped(stream); });
            }
            return Value(std::move(table));
        }
        case 'D':
        {
            uint8_t keyCode = TakeUInt8(stream);
            uint8_t valueCode = TakeUInt8(stream);
            // Both '*' and 0 announce that each key or value has its own code. They are folded
            // into 0, the form the writer accepts, so a dictionary read this way can be written
            // again.
            if (keyCode == '*')
                keyCode = 0;
            if (valueCode == '*')
                valueCode = 0;
            if (!ContainerTakesCode(ContainerSlot::DictionaryKey, keyCode) || !ContainerTakesCode(ContainerSlot::DictionaryValue, valueCode))
                Fail(std::string("a dictionary of codes ") + CodeName(keyCode) + " and " + CodeName(valueCode));
            auto dictionary = MakePooledShared<DictionaryValue>();
            dictionary->keyCode = keyCode;
            dictionary->valueCode = valueCode;
            dictionary->entries = ReadDictionaryEntries(stream, keyCode, valueCode, true);
            return Value(std::move(dictionary));
        }
        case 'y':
            return ReadTypedArray(stream);
        case 'c':
            return ReadCustomValue(stream, TakeUInt8(stream));
        case 'e':
            return Value(std::make_shared<EventRecord>(ReadEventRecord(stream)));
        case 'q':
            return Value(std::make_shared<OpRequest>(ReadOpRequest(stream)));
        case 'p':
            return Value(std::make_shared<OpResponse>(ReadOpResponse(stream)));
        default:
            // The length of an unknown value can't be known, so there is no way to skip it and go
            // on. The message includes the stream's bytes to help find where reading went astray.
            Fail(std::string("unknown type code ") + CodeName(code) + " at position " + std::to_string(stream.Position()) +
                 " of a stream of " + std::to_string(stream.Length()) + ": " +
                 FormatBytes(stream.RawBuffer(), static_cast<size_t>(stream.Length())));
    }
}

// Reads one element whose code was declared by its container. Just custom values need special
// care; the rest go straight to ReadValue.
Value TypeCodedSerializer::ReadElement(ByteStream& stream, uint8_t code)
{
    if (code != 'c')
        return ReadValue(stream, code);
    // Under a declared custom code a payload of no registered type would read as bytes, which that code can't write.
    const uint8_t customCode = TakeUInt8(stream);
    if (!CustomTypeRegistry::Shared().FindByCode(customCode, nullptr))
        Fail("a value of unregistered custom code " + std::to_string(customCode) + " where custom values are declared");
    return ReadCustomValue(stream, customCode);
}

KeyValueTable TypeCodedSerializer::ReadDictionaryEntries(ByteStream& stream, uint8_t keyCode, uint8_t valueCode, bool)
{
    const int16_t count = TakeInt16(stream);
    // An entry takes at least one byte: whichever of key and value carries its own code brings
    // one, and declared codes have payloads.
    CheckCount(stream, count, 1, "dictionary count");
    KeyValueTable entries(count);
    for (int i = 0; i < count; ++i)
    {
        // Key and value are read in separate statements to fix their order on the stream; as
        // arguments of one call they could be evaluated either way round.
        Value key = keyCode == 0 ? ReadTyped(stream) : ReadElement(stream, keyCode);
        Value value = valueCode == 0 ? ReadTyped(stream) : ReadElement(stream, valueCode);
        if (key.IsNull())
            Fail("a null key in a dictionary at position " + std::to_string(stream.Position()));
        // A repeated key is an error here, unlike in a parameter table, where the later value
        // replaces the earlier one.
        if (!entries.Add(std::move(key), std::move(value)))
            Fail("a repeated key in a dictionary at position " + std::to_string(stream.Position()));
    }
    return entries;
}

Value TypeCodedSerializer::ReadTypedArray(ByteStream& stream)
{
    // Typed arrays nested in typed arrays call this method directly without passing ReadNested, so
    // the depth has to be counted here as well.
    NestingGuard guard(*this);
    const int16_t count = TakeInt16(stream);
    // The count is not judged yet, because the minimum size of an element depends on this code.
    // Each branch below checks it before reserving anything.
    const uint8_t code = TakeUInt8(stream);
    if (code == 'D')
    {
        const uint8_t keyCode = TakeUInt8(stream);
        const uint8_t valueCode = TakeUInt8(stream);
        if (!ContainerTakesCode(ContainerSlot::DictionaryKey, keyCode) || !ContainerTakesCode(ContainerSlot::DictionaryValue, valueCode))
            Fail(std::string("an array of dictionaries of codes ") + CodeName(keyCode) + " and " + CodeName(valueCode));
        // An empty dictionary still takes the 2 bytes of its count, its codes being in the shared
        // header.
        CheckCount(stream, count, 2, "array count");
        auto array = ArrayValue::Of('D');
        array->keyCode = keyCode;
        array->valueCode = valueCode;
        array->items.reserve(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i)
        {
            // In an array of dictionaries only code 0 means that every key or value carries its code.
            auto dictionary = MakePooledShared<DictionaryValue>();
            dictionary->keyCode = keyCode;
            dictionary->valueCode = valueCode;
            dictionary->entries = ReadDictionaryEntries(stream, keyCode, valueCode, false);
            array->items.emplace_back(std::move(dictionary));
        }
        return Value(std::move(array));
    }
    if (code == 'c')
    {
        const uint8_t customCode = TakeUInt8(stream);
        CustomTypeEntry entry;
        // Without the registered type the payloads could just be kept as bytes, which an array of
        // this code can't write back. A single custom value is treated more leniently in
        // ReadCustomValue.
        if (!CustomTypeRegistry::Shared().FindByCode(customCode, &entry))
            Fail("an array of unregistered custom code " + std::to_string(customCode));
        CheckCount(stream, count, 2, "array count");
        auto array = ArrayValue::Of('c');
        array->customCode = customCode;
        array->items.reserve(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i)
        {
            const int16_t length = TakeInt16(stream);
            // Checked for every element, since the array's count check covers just the two length
            // bytes of each.
            CheckCount(stream, length, 1, "custom payload length");
            CustomValue custom;
            if (entry.streamDecoder)
                custom.value = entry.streamDecoder(stream, length);
            else
            {
                const uint8_t* bytes = Take(stream, length);
                custom.value = entry.bytesDecoder(std::vector<uint8_t>(bytes, bytes + length));
            }
            array->items.emplace_back(std::make_shared<CustomValue>(std::move(custom)));
        }
        return Value(std::move(array));
    }
    if (!ContainerTakesCode(ContainerSlot::ArrayElement, code))
        Fail(std::string("an array of element code ") + CodeName(code) + " at position " + std::to_string(stream.Position()));
    // Turns down a count the stream can't hold. An array of 100 doubles needs 800 bytes left, one
    // of 100 texts at least 200.
    CheckCount(stream, count, MinimumUntypedSize(code), "array count");
    if (const int width = ScalarWidth(code))
    {
        // The count check made sure every element's bytes are there; each element is
        // made in place.
        auto array = MakePooledShared<ArrayValue>();
        array->elementCode = code;
        ArrayValue::Items& items = array->items;
        items.reserve(static_cast<size_t>(count));
        // One bounds check for the whole block, so the loops below read without testing each
        // element.
        const uint8_t* in = Take(stream, width * count);
        switch (code)
        {
            case 'b': for (int i = 0; i < count; ++i) items.emplace_back(in[i]); break;
            case 'o': for (int i = 0; i < count; ++i) items.emplace_back(in[i] != 0); break;
            case 'k': for (int i = 0; i < count; ++i) items.emplace_back(static_cast<int16_t>(Get16(in + 2 * i))); break;
            case 'i': for (int i = 0; i < count; ++i) items.emplace_back(static_cast<int32_t>(Get32(in + 4 * i))); break;
            case 'l': for (int i = 0; i < count; ++i) items.emplace_back(static_cast<int64_t>(Get64(in + 8 * i))); break;
            // Floats and doubles end up here, where in moves on by the width instead of being
            // indexed.
            default: for (int i = 0; i < count; ++i, in += width) items.push_back(LoadScalar(in, code)); break;
        }
        return Value(std::move(array));
    }
    auto array = ArrayValue::Of(code);
    array->items.reserve(static_cast<size_t>(count));
    // The element code isn't repeated in the stream, so it is passed along. Code 'y' would reach
    // the same method through ReadValue, just with an extra nesting level counted on the way.
    for (int i = 0; i < count; ++i)
        array->items.push_back(code == 'y' ? ReadTypedArray(stream) : ReadValue(stream, code));
    return Value(std::move(array));
}

// The custom code has been read by the caller; here follow the length and payload. The value is
// decoded by the registered type's decoder when there is one.
Value TypeCodedSerializer::ReadCustomValue(ByteStream& stream, uint8_t customCode)
{
    const int16_t length = TakeInt16(stream);
    CheckCount(stream, length, 1, "custom payload length");
    CustomTypeEntry entry;
    // A value of an unknown type is kept as plain bytes and reading goes on, because the length
    // says where it ends. The custom code isn't kept, so writing the result again gives a byte
    // array.
    if (!CustomTypeRegistry::Shared().FindByCode(customCode, &entry))
    {
        const uint8_t* bytes = Take(stream, length);
        return Value(Value::Bytes(bytes, bytes + length));
    }
    if (!entry.streamDecoder)
    {
        const uint8_t* bytes = Take(stream, length);
        auto custom = std::make_shared<CustomValue>();
        custom->value = entry.bytesDecoder(std::vector<uint8_t>(bytes, bytes + length));
        return Value(std::move(custom));
    }
    const int32_t start = stream.Position();
    auto custom = std::make_shared<CustomValue>();
    custom->value = entry.streamDecoder(stream, length);
    // A decoder that read too little or too much is put right.
    if (stream.Position() != start + length)
        stream.SetPosition(start + length);
    return Value(std::move(custom));
}

ParameterTable TypeCodedSerializer::ReadParameterTable(ByteStream& stream)
{
    ParameterTable table;
    ReadParameterTableInto(stream, table);
    return table;
}

// Refills an existing table so that its storage can serve message after message. On a throw the
// table keeps the parameters read so far, its former contents being gone already.
void TypeCodedSerializer::ReadParameterTableInto(ByteStream& stream, ParameterTable& table)
{
    // Taken out before the table is cleared, to give the first byte array in the new data a buffer
    // that has already grown.
    Value::Bytes spare = table.TakeSpareBytes();
    table.Clear();
    const int16_t count = TakeInt16(stream);
    // Two bytes are the least a parameter can take: its key and the code of a null.
    CheckCount(stream, count, 2, "parameter count");
    table.Reserve(count);
    // Keys seen so far: a new key is appended without searching; a repeated one replaces.
    uint64_t seen[4] = {};
    for (int i = 0; i < count; ++i)
    {
        const uint8_t key = TakeUInt8(stream);
        const uint8_t code = TakeUInt8(stream);
        // Left as a callable so that the table can run it at the moment it stores the value. It
        // must run once for each key, as it moves the stream on.
        auto read = [&] {
            if (const int width = ScalarWidth(code))
                return LoadScalar(Take(stream, width), code);
            // The spare buffer serves one byte array. Once it has been moved away its capacity is
            // normally 0, and later arrays get storage of their own.
            return code == 'x' && spare.capacity() > 0 ? ReadByteArray(stream, std::move(spare)) : ReadValue(stream, code);
        };
        // The 256 possible keys fill four words of 64 bits: the upper two bits of the key pick the
        // word, the lower six the bit. Key 200 is bit 8 of word 3, as 3 * 64 + 8 = 200.
        uint64_t& word = seen[key >> 6];
        const uint64_t bit = uint64_t(1) << (key & 63);
        // The last value under a key wins. The table then holds fewer entries than the count in
        // the stream announced.
        if (word & bit)
            table.Set(key, read());
        else
        {
            table.AppendMade(key, read);
            word |= bit;
        }
    }
}

// An event inside a value and one read on its own share this layout; the code 'e' has been
// consumed by the caller in the first case.
EventRecord TypeCodedSerializer::ReadEventRecord(ByteStream& stream)
{
    EventRecord event;
    event.EventCode = TakeUInt8(stream);
    event.Params = ReadParameterTable(stream);
    return event;
}

OpRequest TypeCodedSerializer::ReadOpRequest(ByteStream& stream)
{
    OpRequest request;
    ReadOpRequestInto(stream, request);
    return request;
}

// Overwrites the code and refills the parameter table in place, so one request object can be
// reused without building a new table each time.
void TypeCodedSerializer::ReadOpRequestInto(ByteStream& stream, OpRequest& request)
{
    request.OpCode = TakeUInt8(stream);
    ReadParameterTableInto(stream, request.Params);
}

OpResponse TypeCodedSerializer::ReadOpResponse(ByteStream& stream)
{
    OpResponse response;
    ReadOpResponseInto(stream, response);
    return response;
}

void TypeCodedSerializer::ReadOpResponseInto(ByteStream& stream, OpResponse& response)
{
    response.OpCode = TakeUInt8(stream);
    response.AnswerCode = TakeInt16(stream);
    // A reused response may still hold the text of an earlier answer, which would survive when
    // this one has none.
    response.AnswerText.reset();
    // Read as a typed value because the writer puts either a text or a null here. A value of
    // another kind is consumed and dropped, so the table after it is still read from the right
    // place.
    Value message = ReadTyped(stream);
    if (const std::string* text = message.TryGet<std::string>())
        response.AnswerText = *text;
    ReadParameterTableInto(stream, response.Params);
}

// ---- Big-endian helpers ----

namespace
{
void CheckRoom(size_t size, size_t offset, size_t width)
{
    // The first test has to come first: the numbers are unsigned, so with size 4 and offset 5 the
    // subtraction would wrap to a huge value and pass. With size 4, offset 3 and width 2 the
    // second test throws, as just 1 byte is left.
    if (offset > size || size - offset < width)
        throw std::out_of_range("offset " + std::to_string(offset) + " past the end of a buffer of " + std::to_string(size));
}
}

// These helpers work on plain buffers and let the caller chain fields through the shared offset.
// It moves just after the store, so a throw leaves both buffer and offset unchanged.
void WriteInt16At(uint8_t* buffer, size_t size, int16_t value, size_t& offset)
{
    CheckRoom(size, offset, 2);
    PutBig(buffer + offset, static_cast<uint16_t>(value), 2);
    offset += 2;
}

void WriteInt32At(uint8_t* buffer, size_t size, int32_t value, size_t& offset)
{
    CheckRoom(size, offset, 4);
    PutBig(buffer + offset, static_cast<uint32_t>(value), 4);
    offset += 4;
}

void WriteFloatAt(uint8_t* buffer, size_t size, float value, size_t& offset)
{
    // The float travels as its bit pattern inside a 32-bit integer, which gives it the same byte
    // order and bounds check. 1.0f is stored as 3F 80 00 00.
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    WriteInt32At(buffer, size, static_cast<int32_t>(bits), offset);
}

// Mirrors WriteInt16At: the same sequence of calls with an offset starting at the same place reads
// back what was written.
int16_t ReadInt16At(const uint8_t* buffer, size_t size, size_t& offset)
{
    CheckRoom(size, offset, 2);
    const int16_t value = static_cast<int16_t>(Get16(buffer + offset));
    offset += 2;
    return value;
}

int32_t ReadInt32At(const uint8_t* buffer, size_t size, size_t& offset)
{
    CheckRoom(size, offset, 4);
    const int32_t value = static_cast<int32_t>(Get32(buffer + offset));
    offset += 4;
    return value;
}

float ReadFloatAt(const uint8_t* buffer, size_t size, size_t& offset)
{
    // The integer is just a carrier for the bits. Converting it by value instead would turn the
    // pattern of 1.0f into 1065353216.
    const uint32_t bits = static_cast<uint32_t>(ReadInt32At(buffer, size, offset));
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}
}
