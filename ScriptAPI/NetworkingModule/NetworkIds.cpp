/*
 * Gives the networking ids their text, comparison and hash, and registers them with the script
 * runtime together with the send settings attribute. The object and scene ids wrap one 32-bit
 * number, printed in decimal. The asset id is sixteen raw bytes, which FromHex fills from text and
 * ToString writes out again as 32 lowercase digits. Its equality and hash both run over all of
 * those bytes, so equal ids hash alike.
 */
#include "ScriptAPI/NetworkingModule/NetworkIds.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace SedgeEngine::Networking
{
const NetworkObjectId NetworkObjectId::Unassigned{0};
// IsUnassigned is false for this value, since it tests for 0 alone.
const NetworkObjectId NetworkObjectId::InvalidId{0xFFFFFFFFu};

System::String* NetworkObjectId::ToString() const { return sr::Str(std::to_string(m_Value).c_str()); }

System::String* NetworkSceneObjectId::ToString() const { return sr::Str(std::to_string(m_Value).c_str()); }

void NetworkAssetId::Clear() { std::memset(m_Bytes, 0, sizeof(m_Bytes)); }

bool NetworkAssetId::HasValue() const
{
    for (uint8_t byte : m_Bytes)
        if (byte != 0)
            return true;
    return false;
}

// The result fits four bits: 'c' and 'C' both give 2 + 10 = 12.
uint8_t NetworkAssetId::HexDigitValue(char16_t digit)
{
    if (digit >= u'0' && digit <= u'9')
        return uint8_t(digit - u'0');
    if (digit >= u'a' && digit <= u'f')
        return uint8_t(digit - u'a' + 10);
    if (digit >= u'A' && digit <= u'F')
        return uint8_t(digit - u'A' + 10);
    // A character that is no digit can't be told from '0' by the result.
    return 0;
}

NetworkAssetId NetworkAssetId::FromHex(System::String* text)
{
    const int32_t length = text ? text->get_Length() : 0;
    // For "1f" the padding is 30, so only digits 30 and 31 come from the text and the last byte
    // becomes 1 * 16 + 15 = 31. Null counts as length 0, is padded throughout and is never read.
    const int32_t padding = length < 32 ? 32 - length : 0;
    auto digit = [&](int32_t i) { return i < padding ? char16_t(u'0') : text->get_Chars(i - padding); };
    NetworkAssetId id{};
    for (int32_t i = 0; i < 16; ++i)
        id.m_Bytes[i] = uint8_t(HexDigitValue(digit(2 * i)) * 16 + HexDigitValue(digit(2 * i + 1)));
    return id;
}

bool NetworkAssetId::Equals(NetworkAssetId other) const { return std::memcmp(m_Bytes, other.m_Bytes, sizeof(m_Bytes)) == 0; }

// The 32-bit FNV-1a hash over the bytes in order. It is computed unsigned, where overflow wraps by
// definition, and turned signed only at the end.
int32_t NetworkAssetId::GetHashCode() const
{
    uint32_t hash = 2166136261u;
    for (uint8_t byte : m_Bytes)
        hash = (hash ^ byte) * 16777619u;
    return int32_t(hash);
}

System::String* NetworkAssetId::ToString() const
{
    // Room for 32 digits and the terminator. Each snprintf writes two digits and a zero, which the
    // next one overwrites; the last zero lands at index 32 and ends the text.
    char text[33];
    for (int i = 0; i < 16; ++i)
        std::snprintf(text + 2 * i, 3, "%02x", m_Bytes[i]);
    return sr::Str(text);
}

void RegisterNetworkIds(sr::Image* image)
{
    const char* ns = "SedgeEngine.Networking";
    using O = NetworkObjectId;
    // Equals is overloaded, so the cast in its registration picks the version that takes a boxed
    // object. The same holds for the other two ids.
    sr::DefineValueType<O>(image, ns, "NetworkObjectId")
        .Field("m_Value", &O::m_Value, sr::kFieldPrivate)
        .StaticField("Unassigned", &O::Unassigned)
        .StaticField("InvalidId", &O::InvalidId)
        .Method<&O::Create>("Create", {"value"})
        .Method<&O::get_Value>("get_Value")
        .Method<&O::IsUnassigned>("IsUnassigned")
        .Method<static_cast<bool (O::*)(System::Object*) const>(&O::Equals)>("Equals", {"obj"})
        .Method<&O::GetHashCode>("GetHashCode")
        .Method<&O::ToString>("ToString")
        .Method<&O::op_Equality>("op_Equality", {"c1", "c2"})
        .Method<&O::op_Inequality>("op_Inequality", {"c1", "c2"});
    using S = NetworkSceneObjectId;
    sr::DefineValueType<S>(image, ns, "NetworkSceneObjectId")
        .Field("m_Value", &S::m_Value, sr::kFieldPrivate)
        .Method<&S::Create>("Create", {"value"})
        .Method<&S::get_Value>("get_Value")
        .Method<&S::IsEmpty>("IsEmpty")
        .Method<static_cast<bool (S::*)(System::Object*) const>(&S::Equals)>("Equals", {"obj"})
        .Method<&S::GetHashCode>("GetHashCode")
        .Method<&S::ToString>("ToString")
        .Method<&S::op_Equality>("op_Equality", {"c1", "c2"})
        .Method<&S::op_Inequality>("op_Inequality", {"c1", "c2"});
    using B = BehaviourSendSettings;
    sr::DefineClass<B, System::Attribute>(image, ns, "BehaviourSendSettings")
        .Field("channel", &B::m_Channel)
        .Field("sendInterval", &B::m_SendInterval);
    using A = NetworkAssetId;
    // No field is registered for this type, so scripts reach the bytes through its methods.
    sr::DefineValueType<A>(image, ns, "NetworkAssetId")
        .Method<&A::Clear>("Clear")
        .Method<&A::HasValue>("HasValue")
        .Method<&A::HexDigitValue>("HexDigitValue", {"digit"})
        .Method<&A::FromHex>("FromHex", {"text"})
        .Method<static_cast<bool (A::*)(System::Object*) const>(&A::Equals)>("Equals", {"obj"})
        .Method<&A::GetHashCode>("GetHashCode")
        .Method<&A::ToString>("ToString")
        .Method<&A::op_Equality>("op_Equality", {"c1", "c2"})
        .Method<&A::op_Inequality>("op_Inequality", {"c1", "c2"});
}
}
