/*
 * Reads and writes bytes in one array through a single cursor, m_Pos, with m_End marking how far
 * the contents reach. A write first makes room with Reserve, then stores its bytes and moves the
 * cursor with Advance; a read checks the end and raises instead of running past it. Growing swaps
 * in a larger array, so a raw pointer into the storage must be fetched after room is made and not
 * kept across later writes. FinishMessage comes last and fills in the length at the front of the
 * message.
 */
#include "ScriptAPI/NetworkingModule/NetworkBuffer.h"

#include <cmath>
#include <cstring>
#include <string>

#include "ScriptAPI/CoreModule/Debug.h"
#include "ScriptAPI/NetworkingModule/LogFilter.h"

namespace SedgeEngine::Networking
{
namespace
{
// Passes the array through, so that it can be used inside a constructor's initialiser list, where
// a null has to raise before the length is read.
NetworkBuffer::Bytes* Checked(NetworkBuffer::Bytes* bytes)
{
    if (bytes == nullptr)
        sr::Raise<System::ArgumentNullException>("buffer");
    return bytes;
}

// Half as much again, rounded up: 64 becomes 96, then 144. Rounding up lets even a length of 1
// grow, to 2.
uint32_t Grown(uint32_t length) { return uint32_t(std::ceil(float(length) * 1.5f)); }
}

NetworkBuffer::NetworkBuffer() : m_Buffer(Bytes::New(kInitialSize)) {}

// Works on the caller's array itself, not on a copy. Members are initialised in the order of their
// declaration, so m_Buffer must be declared before m_End for the null check to come first.
NetworkBuffer::NetworkBuffer(Bytes* bytes) : m_Buffer(Checked(bytes)), m_End(uint32_t(bytes->get_Length())) {}

NetworkBuffer::NetworkBuffer(Bytes* bytes, uint32_t count) : m_Buffer(Checked(bytes))
{
    // A count beyond the array is cut to its length: 100 for an array of 60 gives an end of 60.
    m_End = std::min(count, uint32_t(bytes->get_Length()));
}

uint8_t NetworkBuffer::ReadByte()
{
    if (m_Pos >= get_End())
        sr::Raise<System::IndexOutOfRangeException>(("Read past the end of the received bytes: " + sr::ToUtf8(ToString())).c_str());
    return (*m_Buffer)[m_Pos++];
}

// Hands out a pointer into the storage and moves past the bytes, so the caller must use them
// before the buffer grows or is replaced.
const uint8_t* NetworkBuffer::Take(uint32_t count)
{
    // Added in 64 bits, because a huge count would wrap in 32: position 10 plus 4294967290 would
    // come out as 4 and pass the test.
    if (uint64_t(m_Pos) + count > get_End())
        sr::Raise<System::IndexOutOfRangeException>(
            ("Read of " + std::to_string(count) + " bytes past the end of the received bytes: " + sr::ToUtf8(ToString())).c_str());
    const uint8_t* at = m_Buffer->data() + m_Pos;
    m_Pos += count;
    return at;
}

void NetworkBuffer::ReadBytes(Bytes* target, uint32_t count)
{
    // Too few bytes left: Take raises the range error, which thus comes before any complaint about
    // the target.
    if (uint64_t(m_Pos) + count > get_End())
        Take(count);
    if (target == nullptr)
        sr::Raise<System::ArgumentNullException>("buffer");
    if (uint32_t(target->get_Length()) < count)
        sr::Raise<System::ArgumentException>("The target cannot hold the bytes asked for", "buffer");
    // The cursor moves only here, after the target has passed its checks, so a refused read can be
    // repeated.
    const uint8_t* from = Take(count);
    if (count != 0)
        std::memcpy(target->data(), from, count);
}

void NetworkBuffer::Reserve(uint64_t needed)
{
    // One byte always stays spare: a write that would fill the storage grows it.
    uint32_t length = uint32_t(m_Buffer->get_Length());
    // In an array of 64, a write ending at 63 fits, and one ending at 64 grows it to 96.
    if (needed < length)
        return;
    length = Grown(length);
    // A large write may take several steps: 200 bytes needed from 64 go through 96 and 144 to 216.
    while (needed >= length)
    {
        length = Grown(length);
        if (length > kLargeSize && LogFilter::WarnEnabled())
            Debug::LogWarning(sr::Str(("A network buffer grows to " + std::to_string(length) + " bytes").c_str()));
    }
    // The whole old array is copied, not just the part up to the cursor, because after a rewind
    // there may be contents beyond it.
    Bytes* grown = Bytes::New(length);
    std::memcpy(grown->data(), m_Buffer->data(), size_t(m_Buffer->get_Length()));
    m_Buffer = grown;
}

// The end only ever moves forward. Writing 4 bytes at position 2 of contents that end at 10 leaves
// the cursor at 6 and the end at 10.
void NetworkBuffer::Advance(uint32_t count)
{
    m_Pos += count;
    m_End = std::max(m_End, m_Pos);
}

void NetworkBuffer::WriteCheckForSpace(uint16_t count) { Reserve(uint64_t(m_Pos) + count); }

void NetworkBuffer::WriteByteGrowing(uint8_t value)
{
    WriteCheckForSpace(1);
    (*m_Buffer)[m_Pos] = value;
    Advance(1);
}

void NetworkBuffer::WriteByte2Growing(uint8_t value0, uint8_t value1)
{
    WriteCheckForSpace(2);
    // Fetched after the space check, since growing replaces the array.
    uint8_t* at = m_Buffer->data() + m_Pos;
    at[0] = value0;
    at[1] = value1;
    Advance(2);
}

// Reserves a run of bytes that the caller fills in itself. The cursor is already past them on
// return, so they count as contents and must all be written, before another write can move the
// storage.
uint8_t* NetworkBuffer::ClaimGrowing(uint32_t count)
{
    Reserve(uint64_t(m_Pos) + count);
    uint8_t* at = m_Buffer->data() + m_Pos;
    Advance(count);
    return at;
}

// The bytes land in argument order; which end of a number comes first is up to the caller.
void NetworkBuffer::WriteByte4(uint8_t value0, uint8_t value1, uint8_t value2, uint8_t value3)
{
    WriteCheckForSpace(4);
    uint8_t* at = m_Buffer->data() + m_Pos;
    at[0] = value0;
    at[1] = value1;
    at[2] = value2;
    at[3] = value3;
    Advance(4);
}

void NetworkBuffer::WriteByte8(uint8_t value0, uint8_t value1, uint8_t value2, uint8_t value3, uint8_t value4,
    uint8_t value5, uint8_t value6, uint8_t value7)
{
    WriteCheckForSpace(8);
    const uint8_t bytes[8] = {value0, value1, value2, value3, value4, value5, value6, value7};
    std::memcpy(m_Buffer->data() + m_Pos, bytes, 8);
    Advance(8);
}

// Writes at a fixed place instead of at the cursor, for instance to fill in something left open
// earlier. With the cursor at 20, 2 bytes at offset 4 leave it there, while 6 bytes at offset 18
// move it to 24.
void NetworkBuffer::WriteBytesAtOffset(Bytes* source, uint16_t targetOffset, uint16_t count)
{
    if (source == nullptr)
        sr::Raise<System::ArgumentNullException>("buffer");
    if (uint32_t(source->get_Length()) < count)
        sr::Raise<System::ArgumentException>("The source holds fewer bytes than asked for", "count");
    // Room up to where the bytes end, wherever the cursor is.
    Reserve(std::max<uint64_t>(uint64_t(m_Pos) + uint16_t(targetOffset + count), uint64_t(targetOffset) + count));
    if (count != 0)
        std::memcpy(m_Buffer->data() + targetOffset, source->data(), count);
    if (uint32_t(targetOffset) + count > m_Pos)
        m_Pos = uint32_t(targetOffset) + count;
    m_End = std::max(m_End, m_Pos);
}

void NetworkBuffer::WriteBytes(Bytes* source, uint16_t count)
{
    if (source == nullptr)
        sr::Raise<System::ArgumentNullException>("buffer");
    if (uint32_t(source->get_Length()) < count)
        sr::Raise<System::ArgumentException>("The source holds fewer bytes than asked for", "count");
    WriteCheckForSpace(count);
    if (count != 0)
        std::memcpy(m_Buffer->data() + m_Pos, source->data(), count);
    Advance(count);
}

// Stores the length of what follows the first four bytes, low byte first. With the cursor at 304
// the length is 300, stored as 44 and 1. The cursor must stand at the end of the message, with
// those four bytes already written; the third and fourth are left alone.
void NetworkBuffer::FinishMessage()
{
    const uint16_t length = uint16_t(m_Pos - 4);
    (*m_Buffer)[0] = uint8_t(length);
    (*m_Buffer)[1] = uint8_t(length >> 8);
}

void NetworkBuffer::Replace(Bytes* bytes) { Replace(bytes, uint32_t(Checked(bytes)->get_Length())); }

// Takes over the given array and rewinds, so one buffer can serve many messages. A null raises
// before anything has changed.
void NetworkBuffer::Replace(Bytes* bytes, uint32_t count)
{
    m_Buffer = Checked(bytes);
    m_Pos = 0;
    m_End = std::min(count, uint32_t(bytes->get_Length()));
}

// The byte count is the size of the storage, not of the contents.
System::String* NetworkBuffer::ToString()
{
    return sr::Str(("buffer of " + std::to_string(m_Buffer->get_Length()) + " bytes at " + std::to_string(m_Pos)).c_str());
}

// Copies the bits unchanged rather than converting the number: 0x3F800000 gives 1.0. memcpy does
// this without breaking the language's aliasing rules, as a pointer cast would.
float FloatBitsConverter::ToSingle(uint32_t bits)
{
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

double FloatBitsConverter::ToDouble(uint64_t bits)
{
    double value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

void RegisterNetworkBuffer(sr::Image* image)
{
    const char* ns = "SedgeEngine.Networking";
    using B = NetworkBuffer;
    // The parameter names given here are the ones the argument errors above mention, buffer and
    // count, although the C++ parameters are called source and target. Take, ClaimGrowing and
    // Replace are not listed and stay with C++ callers.
    sr::DefineClass<B, System::Object>(image, ns, "NetworkBuffer")
        .Field("m_Buffer", &B::m_Buffer, sr::kFieldPrivate)
        .Field("m_Pos", &B::m_Pos, sr::kFieldPrivate)
        .Field("m_End", &B::m_End, sr::kFieldPrivate)
        .Method<&B::get_Position>("get_Position")
        .Method<&B::get_Length>("get_Length")
        .Method<&B::ReadByte>("ReadByte")
        .Method<&B::ReadBytes>("ReadBytes", {"buffer", "count"})
        .Method<&B::WriteByte>("WriteByte", {"value"})
        .Method<&B::WriteByte2>("WriteByte2", {"value0", "value1"})
        .Method<&B::WriteByte4>("WriteByte4", {"value0", "value1", "value2", "value3"})
        .Method<&B::WriteByte8>("WriteByte8", {"value0", "value1", "value2", "value3", "value4", "value5", "value6", "value7"})
        .Method<&B::WriteBytesAtOffset>("WriteBytesAtOffset", {"buffer", "targetOffset", "count"})
        .Method<&B::WriteBytes>("WriteBytes", {"buffer", "count"})
        .Method<&B::WriteCheckForSpace>("WriteCheckForSpace", {"count"})
        .Method<&B::FinishMessage>("FinishMessage")
        .Method<&B::SeekZero>("SeekZero")
        .VirtualMethod<&B::ToString>("ToString");
    using F = FloatBitsConverter;
    sr::DefineClass<F, System::Object>(image, ns, "FloatBitsConverter")
        .Method<&F::ToSingle>("ToSingle", {"value"})
        .Method<&F::ToDouble>("ToDouble", {"value"});
}
}
