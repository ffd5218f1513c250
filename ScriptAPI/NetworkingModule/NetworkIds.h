#pragma once
// The ids that name networked things on both sides of a connection: the id the
// server gives each spawned object, and the 128-bit id of a spawnable template.
#include <cstdint>

#include "ScriptAPI/CoreModule/Vector.h"

namespace SedgeEngine::Networking
{
struct NetworkObjectId
{
    uint32_t m_Value;

    static constexpr bool kPointerFree = true;
    static const NetworkObjectId Unassigned;
    static const NetworkObjectId InvalidId;

    static NetworkObjectId Create(uint32_t value) { return NetworkObjectId{value}; }
    uint32_t get_Value() const { return m_Value; }
    bool IsUnassigned() const { return m_Value == 0; }
    bool Equals(NetworkObjectId other) const { return m_Value == other.m_Value; }
    // Only another object id (boxed) with the same value.
    bool Equals(System::Object* other) const { return BoxedEquals(*this, other); }
    int32_t GetHashCode() const { return int32_t(m_Value); }
    System::String* ToString() const;
    static bool op_Equality(NetworkObjectId a, NetworkObjectId b) { return a.m_Value == b.m_Value; }
    static bool op_Inequality(NetworkObjectId a, NetworkObjectId b) { return a.m_Value != b.m_Value; }
};

// The id of a networked object placed in a scene; 0: none.
struct NetworkSceneObjectId
{
    uint32_t m_Value;

    static constexpr bool kPointerFree = true;

    static NetworkSceneObjectId Create(uint32_t value) { return NetworkSceneObjectId{value}; }
    uint32_t get_Value() const { return m_Value; }
    bool IsEmpty() const { return m_Value == 0; }
    bool Equals(NetworkSceneObjectId other) const { return m_Value == other.m_Value; }
    // Only another scene object id (boxed) with the same value.
    bool Equals(System::Object* other) const { return BoxedEquals(*this, other); }
    int32_t GetHashCode() const { return int32_t(m_Value); }
    System::String* ToString() const;
    static bool op_Equality(NetworkSceneObjectId a, NetworkSceneObjectId b) { return a.m_Value == b.m_Value; }
    static bool op_Inequality(NetworkSceneObjectId a, NetworkSceneObjectId b) { return a.m_Value != b.m_Value; }
};

struct NetworkAssetId
{
    uint8_t m_Bytes[16];

    static constexpr bool kPointerFree = true;

    void Clear();
    bool HasValue() const;
    // 0-9, a-f and A-F; anything else counts as 0.
    static uint8_t HexDigitValue(char16_t digit);
    // 32 hexadecimal digits, b0 first; a shorter text is padded with zeros on
    // the left, a longer one read only as far as its 32nd character.
    static NetworkAssetId FromHex(System::String* text);
    bool Equals(NetworkAssetId other) const;
    bool Equals(System::Object* other) const { return BoxedEquals(*this, other); }
    int32_t GetHashCode() const;
    // The sixteen bytes in order, two hexadecimal digits each.
    System::String* ToString() const;
    static bool op_Equality(NetworkAssetId a, NetworkAssetId b) { return a.Equals(b); }
    static bool op_Inequality(NetworkAssetId a, NetworkAssetId b) { return !a.Equals(b); }
};

// On a networked behaviour class: the channel its state goes on and how often.
struct BehaviourSendSettings : System::Attribute
{
    int32_t m_Channel = 0;
    float m_SendInterval = 0.1f;
};

void RegisterNetworkIds(sr::Image* image);
}
