#pragma once
// Values back out of received bytes, in the writer's layout. A read past the
// bytes received raises System.IndexOutOfRangeException and the caller
// abandons the payload; a reader never reads the stale rest of an array.
#include <cstdint>

#include "ScriptAPI/NetworkingModule/NetworkWriter.h"

namespace SedgeEngine::Networking
{
struct NetworkReader : System::Object
{
    using Bytes = sr::Array<uint8_t>;

    NetworkBuffer* m_Buffer = nullptr;

    // Nothing to read.
    NetworkReader();
    // What the writer wrote.
    explicit NetworkReader(NetworkWriter* writer);
    // The whole array, or its first `count` bytes (a datagram in a larger receive buffer).
    explicit NetworkReader(Bytes* bytes);
    NetworkReader(Bytes* bytes, uint32_t count);

    uint32_t get_Position() const { return m_Buffer->get_Position(); }
    // The bytes there are to read.
    uint32_t get_Length() const { return m_Buffer->get_End(); }
    void Rewind() { m_Buffer->SeekZero(); }
    void ReplaceBytes(Bytes* bytes) { m_Buffer->Replace(bytes); }
    void ReplaceBytes(Bytes* bytes, uint32_t count) { m_Buffer->Replace(bytes, count); }
    System::String* Describe() { return m_Buffer->ToString(); }

    uint8_t ReadByte() { return m_Buffer->ReadByte(); }
    int8_t ReadSByte() { return int8_t(m_Buffer->ReadByte()); }
    char16_t ReadChar() { return char16_t(m_Buffer->ReadByte()); }
    // Only the byte 1 is true.
    bool ReadBool() { return m_Buffer->ReadByte() == 1; }
    int16_t ReadInt16() { return int16_t(ReadUInt16()); }
    uint16_t ReadUInt16();
    int32_t ReadInt32() { return int32_t(ReadUInt32()); }
    uint32_t ReadUInt32();
    int64_t ReadInt64() { return int64_t(ReadUInt64()); }
    uint64_t ReadUInt64();
    float ReadSingle() { return FloatBitsConverter::ToSingle(ReadUInt32()); }
    double ReadDouble() { return FloatBitsConverter::ToDouble(ReadUInt64()); }
    // The writer's four words; a flags word no decimal has: System.ArgumentException.
    System::Decimal ReadDecimal();
    uint32_t ReadCompactUInt32();
    uint64_t ReadCompactUInt64();
    // Count 0: the empty string. 32,768 or more: System.ArgumentOutOfRangeException.
    System::String* ReadString();
    // Exactly `count` bytes; a negative count: System.ArgumentOutOfRangeException.
    Bytes* ReadBytes(int32_t count);
    // A uint16 count, then the bytes; 0 gives an empty array.
    Bytes* ReadBytesWithCount();
    Vector2 ReadVector2();
    Vector3 ReadVector3();
    Vector4 ReadVector4();
    Color ReadColor();
    Color32 ReadColor32();
    Quaternion ReadQuaternion();
    Rect ReadRect();
    // The normal comes back normalised, as the engine's planes keep it.
    Plane ReadPlane();
    // The direction comes back normalised, as the engine's rays keep it.
    Ray ReadRay();
    Matrix4x4 ReadMatrix4x4();
    NetworkObjectId ReadObjectId() { return NetworkObjectId{ReadCompactUInt32()}; }
    NetworkSceneObjectId ReadSceneObjectId() { return NetworkSceneObjectId{ReadCompactUInt32()}; }
    NetworkAssetId ReadAssetId();
    // A networked object by its object id, looked up among the server's
    // objects while the server is active, else the client's; 0, an unknown id
    // or a destroyed object read as none.
    GameObject* ReadGameObjectRef();
    Transform* ReadTransformRef();
    NetworkIdentity* ReadIdentityRef();
    // A new message of class M that reads itself from here.
    template<class M>
    M* ReadMessage()
    {
        M* message = sr::New<M>();
        message->Deserialize(this);
        return message;
    }

private:
    // After the lead byte; `form` is the lead byte whose length the value has.
    uint64_t ReadCompactRest(uint8_t lead, uint8_t form);
};

void RegisterNetworkReader(sr::Image* image);
}
