#pragma once
// The property values a material asset stores: textures with scale and offset,
// floats and colours, keyed by property name. Written sorted by name so the same
// values always give the same bytes; read first-name-wins.
#include <cstdint>
#include <cstring>
#include <algorithm>
#include <map>
#include <vector>

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Shaders/SerializedShader.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"

class Texture;

struct SedgeTexEnv
{
    PPtr<Texture> m_Texture;
    Vector2f m_Scale = Vector2f(1.0f, 1.0f);
    Vector2f m_Offset = Vector2f(0.0f, 0.0f);

    static const char* GetTypeString() { return "SedgeTexEnv"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_Texture, "m_Texture");
        transfer.Transfer(m_Scale, "m_Scale");
        transfer.Transfer(m_Offset, "m_Offset");
    }
};

class Texture;

// Binds a texture (null unbinds) to a sheet's texture property with its texel
// size and dimension, adding the property when the sheet lacks it.
void AssignTextureToSheet(ShaderPropertySheet& sheet, FastPropertyName name, const Texture* texture);

class SedgePropertySheet
{
public:
    std::map<int32_t, SedgeTexEnv> m_TexEnvs;
    std::map<int32_t, float> m_Floats;
    std::map<int32_t, ColorRGBAf> m_Colors;

    static const char* GetTypeString() { return "SedgePropertySheet"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

    // Adds the sheet's properties the maps lack, with the sheet's values; true when any was added.
    bool AddMissingDefaults(const ShaderPropertySheet& sheet);
    // Lays the saved values over the sheet's properties of the same names.
    void ApplyTo(ShaderPropertySheet& sheet) const;
    // Copies the other's entries whose names this one lacks.
    void MergeMissing(const SedgePropertySheet& other);

private:
    template<class TransferFunction, class Value>
    static void TransferByName(TransferFunction& transfer, std::map<int32_t, Value>& values, const char* name);
};

// The key of version 2 and older files: a record holding the name.
struct StoredPropertyName
{
    core::string name;
    static const char* GetTypeString() { return "FastPropertyName"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer) { transfer.Transfer(name, "name"); }
};

template<class TransferFunction, class Value>
void SedgePropertySheet::TransferByName(TransferFunction& transfer, std::map<int32_t, Value>& values, const char* name)
{
    if constexpr (serialized_shader_detail::IsSafeRead<TransferFunction>())
    {
        if (transfer.StoredVersionAtMost(2))
        {
            SerializedMap<StoredPropertyName, Value> old;
            transfer.Transfer(old, name);
            if (!transfer.DidReadLastProperty())
                return;
            values.clear();
            for (const auto& entry : old.entries)
                if (!entry.first.name.empty())
                    values.emplace(FastPropertyName::PropertyToID(entry.first.name.c_str()), entry.second); // first wins
            return;
        }
    }
    SerializedMap<core::string, Value> stored;
    if constexpr (!TransferFunction::IsReading())
    {
        std::vector<std::pair<const char*, int32_t>> order;
        for (const auto& entry : values)
            order.emplace_back(FastPropertyName::FromID(entry.first).GetName(), entry.first);
        std::sort(order.begin(), order.end(),
            [](const auto& a, const auto& b) { return std::strcmp(a.first, b.first) < 0; });
        for (const auto& o : order)
            stored.entries.push_back({core::string(o.first), values[o.second]});
    }
    transfer.Transfer(stored, name);
    if constexpr (TransferFunction::IsReading())
    {
        if (!transfer.DidReadLastProperty())
            return;
        values.clear();
        for (const auto& entry : stored.entries)
            values.emplace(FastPropertyName::PropertyToID(entry.first.c_str()), entry.second); // first wins
    }
    else if constexpr (TransferFunction::IsRemapPPtrTransfer())
    {
        for (const auto& entry : stored.entries)
            values[FastPropertyName::PropertyToID(entry.first.c_str())] = entry.second;
    }
}

template<class TransferFunction>
void SedgePropertySheet::Transfer(TransferFunction& transfer)
{
    serialized_shader_detail::DeclareVersion(transfer, 3);
    TransferByName(transfer, m_TexEnvs, "m_TexEnvs");
    TransferByName(transfer, m_Floats, "m_Floats");
    TransferByName(transfer, m_Colors, "m_Colors");
}
