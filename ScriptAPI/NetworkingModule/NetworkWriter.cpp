/*
 * Encodes typed values by breaking them down into a few NetworkBuffer calls: numbers become bytes,
 * vectors and other compound values become runs of floats, and object references become compact
 * ids. The buffer owns the storage and the position; the writer adds only the overflow mark.
 * Blocks pass a size check before their count is written, so a refused block leaves no
 * half-written field. A message runs from BeginMessage through the value writes to EndMessage, and
 * the mark then tells whether it may be sent.
 */
#include "ScriptAPI/NetworkingModule/NetworkWriter.h"

#include <cstring>
#include <string>

#include "ScriptAPI/CoreModule/Debug.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/Transform.h"
#include "ScriptAPI/NetworkingModule/NetworkIdentity.h"
#include "ScriptAPI/NetworkingModule/NetworkLog.h"
#include "ScriptAPI/NetworkingModule/LogFilter.h"

namespace SedgeEngine::Networking
{
NetworkWriter::NetworkWriter() : m_Buffer(sr::New<NetworkBuffer>()) {}

NetworkWriter::NetworkWriter(Bytes* bytes) : m_Buffer(sr::New<NetworkBuffer>(bytes, 0u)) {}

NetworkWriter::Bytes* NetworkWriter::CopyWrittenBytes() const
{
    // Taken from the buffer, whose position is unsigned and 32 bits wide; the writer's own
    // get_Position turns negative past 32,767. The copy is a new array, so later writes or a
    // rewind do not alter it.
    const uint32_t count = m_Buffer->get_Position();
    Bytes* copy = Bytes::New(intptr_t(count));
    if (count != 0)
        std::memcpy(copy->data(), m_Buffer->m_Buffer->data(), count);
    return copy;
}

void NetworkWriter::WriteUInt32(uint32_t value)
{
    // Split by shifts, so the wire order does not depend on the host's: 0x01020304 goes out as 04
    // 03 02 01.
    m_Buffer->WriteByte4(uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24));
}

void NetworkWriter::WriteUInt64(uint64_t value)
{
    m_Buffer->WriteByte8(uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24), uint8_t(value >> 32),
        uint8_t(value >> 40), uint8_t(value >> 48), uint8_t(value >> 56));
}

void NetworkWriter::WriteSingle(float value)
{
    uint32_t bits;
    // Copies the bits without converting the number, so negative zero and NaN survive. 1.0f is
    // 0x3F800000 and travels as 00 00 80 3F.
    std::memcpy(&bits, &value, sizeof(bits));
    WriteUInt32(bits);
}

void NetworkWriter::WriteDecimal(System::Decimal value)
{
    WriteInt32(value.lo);
    WriteInt32(value.mid);
    WriteInt32(value.hi);
    WriteInt32(value.flags);
}

void NetworkWriter::WriteDouble(double value)
{
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    WriteUInt64(bits);
}

void NetworkWriter::WriteCompactUInt64(uint64_t value)
{
    // Values to 240 are their own single byte, which leaves first bytes 241 to 255 free to
    // announce the longer forms.
    if (value <= 240)
    {
        WriteByte(uint8_t(value));
        return;
    }
    if (value <= 2287)
    {
        // The first byte runs from 241 to 248 and carries the upper three bits of value - 240. For
        // 1000 the remainder is 760 = 2 * 256 + 248, giving 243, 248. The inline path in
        // WriteCompactUInt32 has to produce the same bytes.
        WriteByte(uint8_t(((value - 240) >> 8) + 241));
        WriteByte(uint8_t((value - 240) & 0xFF));
        return;
    }
    if (value <= 67823)
    {
        // The one form whose remainder goes high byte first.
        WriteByte(249);
        // The remainder fits 16 bits, since 67823 - 2288 is 65535. For 5000 it is 2712 = 10 * 256
        // + 152, so the bytes are 249, 10, 152.
        WriteByte(uint8_t((value - 2288) >> 8));
        WriteByte(uint8_t((value - 2288) & 0xFF));
        return;
    }
    // Finds the fewest bytes, from three up, that hold the value. Stopping at eight also avoids a
    // shift by 64, which C++ leaves undefined. 67824 is 0x0108F0: three bytes are enough, and it
    // goes out as 250, F0, 08, 01.
    int bytes = 3;
    while (bytes < 8 && (value >> (8 * bytes)) != 0)
        ++bytes;
    // 250 with three bytes, 251 with four, ... 255 with eight.
    WriteByte(uint8_t(247 + bytes));
    for (int i = 0; i < bytes; ++i)
        WriteByte(uint8_t(value >> (8 * i)));
}

void NetworkWriter::WriteString(System::String* value)
{
    // A reader cannot tell null from an empty string: both are a zero count.
    if (value == nullptr)
    {
        WriteUInt16(0);
        return;
    }
    // Lone surrogates become U+FFFD: encoding never fails.
    const std::string text = sr::ToUtf8(value);
    // The limit is on encoded bytes, not characters: 20,000 characters of two bytes each are
    // refused. Raised ahead of the count, so the buffer is untouched.
    if (text.size() > size_t(kMaxStringBytes))
        sr::Raise<System::ArgumentOutOfRangeException>("value",
            ("A string of this many characters is too long for a message: " + std::to_string(value->get_Length())).c_str());
    WriteUInt16(uint16_t(text.size()));
    // The buffer takes a script array, so the encoded text is copied into one first.
    Bytes* bytes = Bytes::New(intptr_t(text.size()));
    if (!text.empty())
        std::memcpy(bytes->data(), text.data(), text.size());
    m_Buffer->WriteBytes(bytes, uint16_t(text.size()));
}

void NetworkWriter::Overflow(const char* what)
{
    // Set even when error logging is off, and kept until Rewind: later successful writes do not
    // clear it.
    m_Overflowed = true;
    if (LogFilter::ErrorEnabled())
        Debug::LogError(sr::Str(what));
}

bool NetworkWriter::BlockFits(int32_t count)
{
    // Negative counts are refused as well; cast to uint16_t they would turn into large positive
    // ones.
    if (count >= 0 && count <= kMaxBlockBytes)
        return true;
    Overflow(("A block of (" + std::to_string(count) + ") bytes is too large for its 16-bit count: left out").c_str());
    return false;
}

void NetworkWriter::WriteBytes(Bytes* source, int32_t count)
{
    if (BlockFits(count))
        m_Buffer->WriteBytes(source, uint16_t(count));
}

void NetworkWriter::WriteBytesAt(Bytes* source, int32_t offset, int32_t count)
{
    // A bad offset raises an exception, while a bad count only marks the writer and returns.
    if (offset < 0 || offset > kMaxBlockBytes)
        sr::Raise<System::ArgumentOutOfRangeException>("offset", "The offset is outside a message");
    if (BlockFits(count))
        m_Buffer->WriteBytesAtOffset(source, uint16_t(offset), uint16_t(count));
}

void NetworkWriter::WriteBytesWithCount(Bytes* source, int32_t count)
{
    // Comes before the size check, so a null source gives a zero count whatever count was asked
    // for.
    if (source == nullptr || count == 0)
    {
        WriteUInt16(0);
        return;
    }
    if (!BlockFits(count))
        return;
    // Both checks stand before the count goes out. Otherwise a receiver would find a count with no
    // bytes behind it and read the following fields as the block.
    if (count > source->get_Length())
        sr::Raise<System::ArgumentException>("The source holds fewer bytes than asked for", "count");
    WriteUInt16(uint16_t(count));
    m_Buffer->WriteBytes(source, uint16_t(count));
}

void NetworkWriter::WriteByteArray(Bytes* source)
{
    if (source == nullptr)
    {
        WriteUInt16(0);
        return;
    }
    const int32_t count = source->get_Length();
    // An empty array passes and is written as the count 0, the same as null.
    if (!BlockFits(count))
        return;
    WriteUInt16(uint16_t(count));
    m_Buffer->WriteBytes(source, uint16_t(count));
}

void NetworkWriter::WriteVector2(Vector2 value)
{
    WriteSingle(value.x);
    WriteSingle(value.y);
}

void NetworkWriter::WriteVector3(Vector3 value)
{
    WriteSingle(value.x);
    WriteSingle(value.y);
    WriteSingle(value.z);
}

void NetworkWriter::WriteVector4(Vector4 value)
{
    WriteSingle(value.x);
    WriteSingle(value.y);
    WriteSingle(value.z);
    WriteSingle(value.w);
}

void NetworkWriter::WriteColor(Color value)
{
    WriteSingle(value.r);
    WriteSingle(value.g);
    WriteSingle(value.b);
    WriteSingle(value.a);
}

// Four bytes in all, where WriteColor sends four floats, or sixteen bytes.
void NetworkWriter::WriteColor32(Color32 value) { m_Buffer->WriteByte4(value.r, value.g, value.b, value.a); }

void NetworkWriter::WriteQuaternion(Quaternion value)
{
    WriteSingle(value.x);
    WriteSingle(value.y);
    WriteSingle(value.z);
    WriteSingle(value.w);
}

void NetworkWriter::WriteRect(Rect value)
{
    WriteSingle(value.m_XMin);
    WriteSingle(value.m_YMin);
    // Width and height, not the far corner: a reader has to take the last two floats as sizes.
    WriteSingle(value.m_Width);
    WriteSingle(value.m_Height);
}

void NetworkWriter::WritePlane(Plane value)
{
    WriteVector3(value.m_Normal);
    WriteSingle(value.m_Distance);
}

void NetworkWriter::WriteRay(Ray value)
{
    WriteVector3(value.m_Origin);
    WriteVector3(value.m_Direction);
}

void NetworkWriter::WriteMatrix4x4(Matrix4x4 value)
{
    // Stored column by column: element (r, c) at r + 4c.
    const float* elements = &value.m00;
    // The loops run across the storage order: the second float sent is row 0, column 1, which is
    // elements[4].
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            WriteSingle(elements[row + 4 * column]);
}

void NetworkWriter::WriteAssetId(NetworkAssetId value)
{
    for (uint8_t byte : value.m_Bytes)
        WriteByte(byte);
}

void NetworkWriter::WriteIdentityRef(NetworkIdentity* identity)
{
    // The single 0 byte is also the compact form of id 0, so a reader decodes all references the
    // same way.
    if (!SedgeEngine::Object::op_Implicit(identity))
        WriteByte(0);
    else
        WriteCompactUInt32(identity->m_ObjectId.m_Value);
}

void NetworkWriter::WriteGameObjectRef(GameObject* gameObject)
{
    if (!SedgeEngine::Object::op_Implicit(gameObject))
    {
        WriteByte(0);
        return;
    }
    // Looks on this object itself; an identity on its parent does not count.
    auto* identity = sr::As<NetworkIdentity>(gameObject->GetComponent(sr::TypeObjectOf(sr::ClassOf<NetworkIdentity>())));
    if (identity == nullptr)
    {
        LogNetworkWarning("The object '" + sr::ToUtf8(gameObject->get_name()) + "' has no network identity: written as none");
        WriteByte(0);
        return;
    }
    WriteCompactUInt32(identity->m_ObjectId.m_Value);
}

void NetworkWriter::WriteTransformRef(Transform* transform)
{
    // Tested before the game object is asked for, because a null or destroyed transform has none
    // to give.
    if (!SedgeEngine::Object::op_Implicit(transform))
    {
        WriteByte(0);
        return;
    }
    WriteGameObjectRef(transform->get_gameObject());
}

void NetworkWriter::EndOverlongMessage()
{
    // The length field holds 16 bits: a longer payload cannot be framed.
    if (m_Buffer->get_Position() - 4 > uint32_t(kMaxBlockBytes))
        Overflow(("A message payload of " + std::to_string(m_Buffer->get_Position() - 4) + " bytes does not fit a message")
                     .c_str());
    m_Buffer->FinishMessage();
}

void RegisterNetworkWriter(sr::Image* image)
{
    using W = NetworkWriter;
    // Binds each method under its script name with its parameter names. WriteChar, WrittenSegment,
    // ClaimBytes and BeginMessageWithObjectId are not in the list.
    sr::DefineClass<W, System::Object>(image, "SedgeEngine.Networking", "NetworkWriter")
        .Field("m_Buffer", &W::m_Buffer, sr::kFieldPrivate)
        .Field("m_Overflowed", &W::m_Overflowed, sr::kFieldPrivate)
        .Method<&W::get_Position>("get_Position")
        .Method<&W::get_Overflowed>("get_Overflowed")
        .Method<&W::CopyWrittenBytes>("CopyWrittenBytes")
        .Method<&W::BackingArray>("BackingArray")
        .Method<&W::Rewind>("Rewind")
        .Method<&W::WriteByte>("WriteByte", {"value"})
        .Method<&W::WriteSByte>("WriteSByte", {"value"})
        .Method<&W::WriteBool>("WriteBool", {"value"})
        .Method<&W::WriteInt16>("WriteInt16", {"value"})
        .Method<&W::WriteUInt16>("WriteUInt16", {"value"})
        .Method<&W::WriteInt32>("WriteInt32", {"value"})
        .Method<&W::WriteUInt32>("WriteUInt32", {"value"})
        .Method<&W::WriteInt64>("WriteInt64", {"value"})
        .Method<&W::WriteUInt64>("WriteUInt64", {"value"})
        .Method<&W::WriteSingle>("WriteSingle", {"value"})
        .Method<&W::WriteDouble>("WriteDouble", {"value"})
        .Method<&W::WriteDecimal>("WriteDecimal", {"value"})
        .Method<&W::WriteCompactUInt32>("WriteCompactUInt32", {"value"})
        .Method<&W::WriteCompactUInt64>("WriteCompactUInt64", {"value"})
        .Method<&W::WriteString>("WriteString", {"value"})
        .Method<&W::WriteBytes>("WriteBytes", {"source", "count"})
        .Method<&W::WriteBytesAt>("WriteBytesAt", {"source", "offset", "count"})
        .Method<&W::WriteBytesWithCount>("WriteBytesWithCount", {"source", "count"})
        .Method<&W::WriteByteArray>("WriteByteArray", {"source"})
        .Method<&W::WriteVector2>("WriteVector2", {"value"})
        .Method<&W::WriteVector3>("WriteVector3", {"value"})
        .Method<&W::WriteVector4>("WriteVector4", {"value"})
        .Method<&W::WriteColor>("WriteColor", {"value"})
        .Method<&W::WriteColor32>("WriteColor32", {"value"})
        .Method<&W::WriteQuaternion>("WriteQuaternion", {"value"})
        .Method<&W::WriteRect>("WriteRect", {"value"})
        .Method<&W::WritePlane>("WritePlane", {"value"})
        .Method<&W::WriteRay>("WriteRay", {"value"})
        .Method<&W::WriteMatrix4x4>("WriteMatrix4x4", {"value"})
        .Method<&W::WriteObjectId>("WriteObjectId", {"value"})
        .Method<&W::WriteSceneObjectId>("WriteSceneObjectId", {"value"})
        .Method<&W::WriteAssetId>("WriteAssetId", {"value"})
        .Method<&W::WriteIdentityRef>("WriteIdentityRef", {"identity"})
        .Method<&W::WriteTransformRef>("WriteTransformRef", {"transform"})
        .Method<&W::WriteGameObjectRef>("WriteGameObjectRef", {"gameObject"})
        .Method<&W::BeginMessage>("BeginMessage", {"type"})
        .Method<&W::EndMessage>("EndMessage");
}
}
