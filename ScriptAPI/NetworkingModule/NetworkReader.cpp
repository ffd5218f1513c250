/*
 * Turns received bytes back into typed values, with the reads taking their bytes from one cursor
 * in m_Buffer and moving it on. Larger reads are built from smaller ones, so the order of calls is
 * the wire order: a value comes out right only if the reads before it took exactly what was
 * written. Fixed-width integers come least significant byte first, while object ids use a compact
 * form whose lead byte is the value itself or tells what follows. Object references read such an
 * id and look it up among the networked objects of this process.
 */
#include "ScriptAPI/NetworkingModule/NetworkReader.h"

#include <algorithm>
#include <string>

#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/NetworkingModule/ClientSpawnRegistry.h"
#include "ScriptAPI/NetworkingModule/NetworkLog.h"
#include "ScriptAPI/NetworkingModule/NetworkServerState.h"

namespace SedgeEngine::Networking
{
NetworkReader::NetworkReader() : m_Buffer(sr::New<NetworkBuffer>()) {}

// The buffer is made in the body and not in the initialiser list, so that the null check comes
// before the writer is used. Bounding it by the writer's end keeps the unused rest of the array
// out of reach.
NetworkReader::NetworkReader(NetworkWriter* writer)
{
    if (writer == nullptr)
        sr::Raise<System::ArgumentNullException>("writer");
    m_Buffer = sr::New<NetworkBuffer>(writer->BackingArray(), writer->m_Buffer->get_End());
}

NetworkReader::NetworkReader(Bytes* bytes) : m_Buffer(sr::New<NetworkBuffer>(bytes)) {}

NetworkReader::NetworkReader(Bytes* bytes, uint32_t count) : m_Buffer(sr::New<NetworkBuffer>(bytes, count)) {}

uint16_t NetworkReader::ReadUInt16()
{
    const uint8_t* at = m_Buffer->Take(2);
    // The bytes 0x34, 0x12 give 0x1234.
    return uint16_t(at[0] | at[1] << 8);
}

uint32_t NetworkReader::ReadUInt32()
{
    const uint8_t* at = m_Buffer->Take(4);
    // Each byte is widened to unsigned before its shift; as a plain int, a top byte of 0x80 or
    // more would be shifted into the sign bit.
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

uint64_t NetworkReader::ReadUInt64()
{
    // The low word is read in its own statement: the operands of | have no fixed order, so two
    // reads in one expression could swap the halves.
    const uint64_t low = ReadUInt32();
    return low | uint64_t(ReadUInt32()) << 32;
}

System::Decimal NetworkReader::ReadDecimal()
{
    // Call arguments are evaluated in no fixed order, so the four words go into locals first to
    // keep the wire order.
    const int32_t lo = ReadInt32();
    const int32_t mid = ReadInt32();
    const int32_t hi = ReadInt32();
    const int32_t flags = ReadInt32();
    return System::Decimal(lo, mid, hi, flags);
}

uint32_t NetworkReader::ReadCompactUInt32()
{
    // 251 to 255 alike: four bytes.
    const uint8_t lead = ReadByte();
    // Leads up to 250 keep their own form, so 250 still takes three bytes. The form 251 given to
    // higher leads limits them to four, so the result fits 32 bits.
    return uint32_t(ReadCompactRest(lead, lead > 250 ? 251 : lead));
}

uint64_t NetworkReader::ReadCompactUInt64()
{
    const uint8_t lead = ReadByte();
    return ReadCompactRest(lead, lead);
}

// The lead chooses the range and the form sets the byte count of the long forms. A value sent in a
// longer form than it needs is still accepted: 251 with 5, 0, 0, 0 reads as 5.
uint64_t NetworkReader::ReadCompactRest(uint8_t lead, uint8_t form)
{
    if (lead <= 240)
        return lead;
    // Lead 241 with 10 gives 250; lead 248 with 255 gives 2,287, the top of this form.
    if (lead <= 248)
        return 240 + 256 * uint64_t(lead - 241) + ReadByte();
    if (lead == 249)
    {
        // The one form whose remainder comes high byte first.
        const uint8_t high = ReadByte();
        // High 1 and low 2 give 2,288 + 256 + 2 = 2,546; the top is 67,823.
        return 2288 + 256 * uint64_t(high) + ReadByte();
    }
    // 250 with three bytes, 251 with four, ... 255 with eight, least significant first.
    const uint32_t count = uint32_t(form) - 247;
    // Lead 250 with 0, 0, 1 takes three bytes and gives 65,536. The loop widens to 64 bits before
    // shifting, as the eighth byte moves up by 56.
    const uint8_t* at = m_Buffer->Take(count);
    uint64_t value = 0;
    for (uint32_t i = 0; i < count; ++i)
        value |= uint64_t(at[i]) << (8 * i);
    return value;
}

System::String* NetworkReader::ReadString()
{
    const uint16_t count = ReadUInt16();
    if (count == 0)
        return sr::Str("");
    // Tested before the bytes are taken, so an oversized count is reported as such even when the
    // buffer is also too short.
    if (count >= 0x8000)
        sr::Raise<System::ArgumentOutOfRangeException>("count", ("A string count past 32,767: " + std::to_string(count)).c_str());
    // Decoded where it lies; a malformed sequence decodes to U+FFFD.
    const uint8_t* at = m_Buffer->Take(count);
    return sr::NewStringFromUtf8(reinterpret_cast<const char*>(at), count);
}

NetworkReader::Bytes* NetworkReader::ReadBytes(int32_t count)
{
    if (count < 0)
        sr::Raise<System::ArgumentOutOfRangeException>("count", ("A negative byte count: " + std::to_string(count)).c_str());
    // Taken before the array is made, so a count beyond the bytes left raises without allocating
    // for it.
    const uint8_t* at = m_Buffer->Take(uint32_t(count));
    Bytes* bytes = Bytes::New(count);
    std::copy(at, at + count, bytes->data());
    return bytes;
}

// A uint16 count is never negative, so the range check in ReadBytes cannot fire from here.
NetworkReader::Bytes* NetworkReader::ReadBytesWithCount() { return ReadBytes(ReadUInt16()); }

Vector2 NetworkReader::ReadVector2()
{
    const float x = ReadSingle();
    return Vector2{x, ReadSingle()};
}

Vector3 NetworkReader::ReadVector3()
{
    const float x = ReadSingle();
    const float y = ReadSingle();
    return Vector3{x, y, ReadSingle()};
}

Vector4 NetworkReader::ReadVector4()
{
    const float x = ReadSingle();
    const float y = ReadSingle();
    const float z = ReadSingle();
    return Vector4{x, y, z, ReadSingle()};
}

Color NetworkReader::ReadColor()
{
    const Vector4 v = ReadVector4();
    return Color{v.x, v.y, v.z, v.w};
}

Color32 NetworkReader::ReadColor32()
{
    const uint8_t* at = m_Buffer->Take(4);
    return Color32{at[0], at[1], at[2], at[3]};
}

Quaternion NetworkReader::ReadQuaternion()
{
    const Vector4 v = ReadVector4();
    return Quaternion{v.x, v.y, v.z, v.w};
}

Rect NetworkReader::ReadRect()
{
    const Vector4 v = ReadVector4();
    return Rect{v.x, v.y, v.z, v.w};
}

Plane NetworkReader::ReadPlane()
{
    // Read in its own statement, since the order of call arguments is not fixed; ReadRay does the
    // same with its origin.
    const Vector3 normal = ReadVector3();
    return Plane::FromNormalAndDistance(normal, ReadSingle());
}

Ray NetworkReader::ReadRay()
{
    const Vector3 origin = ReadVector3();
    return Ray::Create(origin, ReadVector3());
}

Matrix4x4 NetworkReader::ReadMatrix4x4()
{
    Matrix4x4 matrix{};
    // Read number k has row k / 4 and column k % 4 and goes to column * 4 + row: k = 1 lands in
    // element 4, k = 4 in element 1.
    float* elements = &matrix.m00;
    // Row by row on the wire, column by column in storage.
    for (int k = 0; k < 16; ++k)
        elements[(k % 4) * 4 + k / 4] = ReadSingle();
    return matrix;
}

NetworkAssetId NetworkReader::ReadAssetId()
{
    NetworkAssetId id;
    std::copy_n(m_Buffer->Take(16), 16, id.m_Bytes);
    return id;
}

GameObject* NetworkReader::ReadGameObjectRef()
{
    const uint32_t id = ReadCompactUInt32();
    if (id == 0)
        return nullptr;
    GameObject* found = NetworkServerState::s_Active ? NetworkServerState::Table()->FindObject(NetworkObjectId{id})
                                                     : ClientSpawnRegistry::FindObject(NetworkObjectId{id});
    // A destroyed object can still have a non-null pointer, hence the engine's own test. Returning
    // a real nullptr lets ReadTransformRef and ReadIdentityRef use a plain pointer check.
    if (!SedgeEngine::Object::op_Implicit(found))
    {
        LogNetworkDebug("No networked object with id " + std::to_string(id) + ": read as none");
        return nullptr;
    }
    return found;
}

Transform* NetworkReader::ReadTransformRef()
{
    GameObject* found = ReadGameObjectRef();
    return found ? found->get_transform() : nullptr;
}

NetworkIdentity* NetworkReader::ReadIdentityRef()
{
    GameObject* found = ReadGameObjectRef();
    return found ? sr::As<NetworkIdentity>(found->GetComponent(sr::TypeObjectOf(sr::ClassOf<NetworkIdentity>()))) : nullptr;
}

void RegisterNetworkReader(sr::Image* image)
{
    using R = NetworkReader;
    // The cast on ReplaceBytes picks the overload without a count; the bare name would be
    // ambiguous as a template argument.
    sr::DefineClass<R, System::Object>(image, "SedgeEngine.Networking", "NetworkReader")
        .Field("m_Buffer", &R::m_Buffer, sr::kFieldPrivate)
        .Method<&R::get_Position>("get_Position")
        .Method<&R::get_Length>("get_Length")
        .Method<&R::Rewind>("Rewind")
        .Method<static_cast<void (R::*)(R::Bytes*)>(&R::ReplaceBytes)>("ReplaceBytes", {"buffer"})
        .Method<&R::Describe>("Describe")
        .Method<&R::ReadByte>("ReadByte")
        .Method<&R::ReadSByte>("ReadSByte")
        .Method<&R::ReadBool>("ReadBool")
        .Method<&R::ReadInt16>("ReadInt16")
        .Method<&R::ReadUInt16>("ReadUInt16")
        .Method<&R::ReadInt32>("ReadInt32")
        .Method<&R::ReadUInt32>("ReadUInt32")
        .Method<&R::ReadInt64>("ReadInt64")
        .Method<&R::ReadUInt64>("ReadUInt64")
        .Method<&R::ReadSingle>("ReadSingle")
        .Method<&R::ReadDouble>("ReadDouble")
        .Method<&R::ReadDecimal>("ReadDecimal")
        .Method<&R::ReadCompactUInt32>("ReadCompactUInt32")
        .Method<&R::ReadCompactUInt64>("ReadCompactUInt64")
        .Method<&R::ReadString>("ReadString")
        .Method<&R::ReadBytes>("ReadBytes", {"count"})
        .Method<&R::ReadBytesWithCount>("ReadBytesWithCount")
        .Method<&R::ReadVector2>("ReadVector2")
        .Method<&R::ReadVector3>("ReadVector3")
        .Method<&R::ReadVector4>("ReadVector4")
        .Method<&R::ReadColor>("ReadColor")
        .Method<&R::ReadColor32>("ReadColor32")
        .Method<&R::ReadQuaternion>("ReadQuaternion")
        .Method<&R::ReadRect>("ReadRect")
        .Method<&R::ReadPlane>("ReadPlane")
        .Method<&R::ReadRay>("ReadRay")
        .Method<&R::ReadMatrix4x4>("ReadMatrix4x4")
        .Method<&R::ReadObjectId>("ReadObjectId")
        .Method<&R::ReadSceneObjectId>("ReadSceneObjectId")
        .Method<&R::ReadAssetId>("ReadAssetId")
        .Method<&R::ReadGameObjectRef>("ReadGameObjectRef")
        .Method<&R::ReadTransformRef>("ReadTransformRef")
        .Method<&R::ReadIdentityRef>("ReadIdentityRef");
}
}
