#pragma once
// Values into the package's wire layout: fixed-width integers little-endian,
// floats as their bits, compact unsigned integers, strings and byte blocks with
// a 16-bit count, and whole messages framed as payload length, type, payload.
// A block too large for its count, or a payload too large for the frame's
// length, is not written: the writer is marked overflowed, and whoever sends
// its bytes refuses them instead of sending a message the receiver misreads.
#include <cstdint>

#include "Platform/ScriptRuntime/System/BaseTypes.h"
#include "ScriptAPI/CoreModule/Color.h"
#include "ScriptAPI/CoreModule/Geometry.h"
#include "ScriptAPI/CoreModule/Matrix4x4.h"
#include "ScriptAPI/CoreModule/Quaternion.h"
#include "ScriptAPI/CoreModule/Vector.h"
#include "ScriptAPI/NetworkingModule/NetworkBuffer.h"
#include "ScriptAPI/NetworkingModule/NetworkIds.h"

namespace SedgeEngine
{
struct GameObject;
struct Transform;
}

namespace SedgeEngine::Networking
{
struct NetworkIdentity;
struct NetworkWriter : System::Object
{
    using Bytes = sr::Array<uint8_t>;
    // Strings count their UTF-8 bytes in 16 bits, the top one left clear.
    static constexpr int32_t kMaxStringBytes = 32767;
    static constexpr int32_t kMaxBlockBytes = 65535;

    NetworkBuffer* m_Buffer = nullptr;
    bool m_Overflowed = false;

    NetworkWriter();
    // Writes into the array from its start; a growth replaces it.
    explicit NetworkWriter(Bytes* bytes);

    // Signed 16 bits: past 32,767 it reads negative.
    int16_t get_Position() const { return int16_t(m_Buffer->get_Position()); }
    Bytes* CopyWrittenBytes() const;
    NetworkBuffer::Segment WrittenSegment() const { return m_Buffer->AsArraySegment(); }
    Bytes* BackingArray() const { return m_Buffer->m_Buffer; }
    // Back to 0; the bytes stay. The overflow mark goes with them.
    void Rewind()
    {
        m_Buffer->SeekZero();
        m_Overflowed = false;
    }
    // A field was left out or the payload outgrew its frame since the last rewind.
    bool get_Overflowed() const { return m_Overflowed; }

    void WriteByte(uint8_t value) { m_Buffer->WriteByte(value); }
    void WriteSByte(int8_t value) { m_Buffer->WriteByte(uint8_t(value)); }
    // Only the low 8 bits travel.
    void WriteChar(char16_t value) { m_Buffer->WriteByte(uint8_t(value)); }
    void WriteBool(bool value) { m_Buffer->WriteByte(value ? 1 : 0); }
    void WriteInt16(int16_t value) { WriteUInt16(uint16_t(value)); }
    void WriteUInt16(uint16_t value) { m_Buffer->WriteByte2(uint8_t(value), uint8_t(value >> 8)); }
    void WriteInt32(int32_t value) { WriteUInt32(uint32_t(value)); }
    void WriteUInt32(uint32_t value);
    void WriteInt64(int64_t value) { WriteUInt64(uint64_t(value)); }
    void WriteUInt64(uint64_t value);
    void WriteSingle(float value);
    void WriteDouble(double value);
    // Its four words as int32: low, middle, high, flags.
    void WriteDecimal(System::Decimal value);
    // 1 to 5 bytes; the first tells how many. The one- and two-byte forms (most
    // object ids, dirty masks and counts) are written here without a call.
    void WriteCompactUInt32(uint32_t value)
    {
        if (value <= 240)
            WriteByte(uint8_t(value));
        else if (value <= 2287)
            m_Buffer->WriteByte2(uint8_t(((value - 240) >> 8) + 241), uint8_t((value - 240) & 0xFF));
        else
            WriteCompactUInt64(value);
    }
    // 1 to 9 bytes.
    void WriteCompactUInt64(uint64_t value);
    // uint16 UTF-8 byte count, then the bytes; null as empty. Past 32,767
    // bytes: System.ArgumentOutOfRangeException, nothing written.
    void WriteString(System::String* value);
    // source[0, count), no count in front.
    void WriteBytes(Bytes* source, int32_t count);
    // `count` bytes for the caller to fill in the wire's byte order, no count in front.
    uint8_t* ClaimBytes(uint32_t count) { return m_Buffer->Claim(count); }
    // source[0, count) at stream offset `offset`; the position moves on only past it.
    void WriteBytesAt(Bytes* source, int32_t offset, int32_t count);
    // uint16 count, then source[0, count); null or 0: the count 0 alone.
    void WriteBytesWithCount(Bytes* source, int32_t count);
    // uint16 length, then the whole array; null: the count 0 alone.
    void WriteByteArray(Bytes* source);
    void WriteVector2(Vector2 value);
    void WriteVector3(Vector3 value);
    void WriteVector4(Vector4 value);
    void WriteColor(Color value);
    void WriteColor32(Color32 value);
    void WriteQuaternion(Quaternion value);
    void WriteRect(Rect value);
    void WritePlane(Plane value);
    void WriteRay(Ray value);
    // Row by row: m00 m01 m02 m03, m10 ...
    void WriteMatrix4x4(Matrix4x4 value);
    // As a compact integer.
    void WriteObjectId(NetworkObjectId value) { WriteCompactUInt32(value.m_Value); }
    void WriteSceneObjectId(NetworkSceneObjectId value) { WriteCompactUInt32(value.m_Value); }
    // The sixteen bytes, b0 first.
    void WriteAssetId(NetworkAssetId value);
    // A networked object by its object id; 0 for none, for a destroyed one
    // and, with a warning, for an object without identity.
    void WriteIdentityRef(NetworkIdentity* identity);
    void WriteTransformRef(Transform* transform);
    void WriteGameObjectRef(GameObject* gameObject);

    // Rewinds, then the length placeholder and the type.
    void BeginMessage(int16_t type)
    {
        Rewind();
        WriteUInt16(0);
        WriteInt16(type);
    }
    // BeginMessage, then WriteObjectId: an id of one or two bytes goes in the
    // same pass over the storage when the storage holds them (a state update's head).
    void BeginMessageWithObjectId(int16_t type, NetworkObjectId id)
    {
        NetworkBuffer* buffer = m_Buffer;
        Bytes* storage = buffer->m_Buffer;
        const uint32_t value = id.m_Value;
        // Six bytes and the spare one.
        if (value > 2287 || storage->get_Length() < 7)
        {
            BeginMessage(type);
            WriteObjectId(id);
            return;
        }
        Rewind();
        uint8_t* at = storage->data();
        at[0] = 0;
        at[1] = 0;
        at[2] = uint8_t(type);
        at[3] = uint8_t(uint16_t(type) >> 8);
        uint32_t position = 5;
        if (value <= 240)
            at[4] = uint8_t(value);
        else
        {
            at[4] = uint8_t(((value - 240) >> 8) + 241);
            at[5] = uint8_t((value - 240) & 0xFF);
            position = 6;
        }
        buffer->m_Pos = position;
    }
    // The payload's length into the frame's first two bytes; the position stays.
    void EndMessage()
    {
        const uint32_t length = m_Buffer->m_Pos - 4;
        if (length > uint32_t(kMaxBlockBytes))
        {
            EndOverlongMessage();
            return;
        }
        uint8_t* frame = m_Buffer->m_Buffer->data();
        frame[0] = uint8_t(length);
        frame[1] = uint8_t(length >> 8);
    }

    // Marks the writer (the message is not to be sent) and logs the error.
    void Overflow(const char* what);

private:
    void EndOverlongMessage();
    // False, logged, when `count` cannot be written behind a 16-bit count.
    bool BlockFits(int32_t count);
};

void RegisterNetworkWriter(sr::Image* image);
}
