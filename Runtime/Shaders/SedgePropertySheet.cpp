/*
 * Moves property values between the by-name maps a material keeps and a live ShaderPropertySheet.
 * AddMissingDefaults goes from sheet to maps and fills only the gaps, ApplyTo goes from maps to
 * sheet and touches only properties the sheet already has, and MergeMissing joins two sets of
 * maps. The filling methods lean on map emplace and insert leaving an existing key alone, so a
 * saved value is not overwritten by a default.
 */
#include "Runtime/Shaders/SedgePropertySheet.h"

#include "Runtime/Graphics/Texture.h"

void AssignTextureToSheet(ShaderPropertySheet& sheet, FastPropertyName name, const Texture* texture)
{
    const TexturePropertyNames names(name);
    if (texture == nullptr)
    {
        sheet.SetTextureFromID(names, 0, 0, 0, 0.0f, 0.0f);
        return;
    }
    const int width = texture->GetDataWidth(), height = texture->GetDataHeight();
    // The texel size is the reciprocal of the data size, so a width of 256 gives 0.00390625. A
    // zero size gives 0 instead of a division by zero.
    sheet.SetTextureFromID(names, texture->GetTextureID(), width, height, width > 0 ? 1.0f / float(width) : 0.0f,
        height > 0 ? 1.0f / float(height) : 0.0f);
    // The call above passes no dimension, so a texture that is not 2D is set again with its own.
    if (texture->GetDimension() != kTexDim2D)
        sheet.SetTextureID(name, texture->GetTextureID(), int32_t(texture->GetDimension()), 0);
}

bool SedgePropertySheet::AddMissingDefaults(const ShaderPropertySheet& sheet)
{
    // The |= form evaluates its right side each time; a short-circuiting || would stop inserting
    // after the first addition.
    bool added = false;
    for (int i = sheet.GetKindBegin(kShaderPropFloat); i < sheet.GetKindEnd(kShaderPropFloat); ++i)
        added |= m_Floats.emplace(sheet.GetName(i).index, sheet.GetFloat(i)).second;
    for (int i = sheet.GetKindBegin(kShaderPropVector); i < sheet.GetKindEnd(kShaderPropVector); ++i)
    {
        // Companion vectors belong to a texture property; without this skip they would also be
        // saved as colours.
        if (sheet.GetDescriptor(i) & kShaderPropTextureCompanionMark)
            continue;
        const Vector4f v = sheet.GetVector(i);
        added |= m_Colors.emplace(sheet.GetName(i).index, ColorRGBAf(v.x, v.y, v.z, v.w)).second;
    }
    for (int i = sheet.GetKindBegin(kShaderPropTexture); i < sheet.GetKindEnd(kShaderPropTexture); ++i)
    {
        if (m_TexEnvs.count(sheet.GetName(i).index))
            continue;
        SedgeTexEnv env;
        const ShaderTextureValue texture = sheet.GetTextureValue(i);
        // scaleOffsetIndex counts from the start of the vector range, and a negative one means
        // there is none. With vectors beginning at 5, an index of 2 gives sheet index 7.
        const int st = texture.scaleOffsetIndex < 0 ? -1 : sheet.GetKindBegin(kShaderPropVector) + texture.scaleOffsetIndex;
        if (st >= 0 && st < sheet.GetKindEnd(kShaderPropVector))
        {
            const Vector4f v = sheet.GetVector(st);
            env.m_Scale = Vector2f(v.x, v.y);
            env.m_Offset = Vector2f(v.z, v.w);
        }
        // Only scale and offset come from the sheet; m_Texture stays as default-constructed.
        m_TexEnvs.emplace(sheet.GetName(i).index, env);
        added = true;
    }
    return added;
}

void SedgePropertySheet::ApplyTo(ShaderPropertySheet& sheet) const
{
    for (const auto& entry : m_Floats)
        if (sheet.FindPropertyIndex(FastPropertyName::FromID(entry.first), kShaderPropFloat) >= 0)
            sheet.SetFloat(FastPropertyName::FromID(entry.first), 0, entry.second);
    for (const auto& entry : m_Colors)
        if (sheet.FindPropertyIndex(FastPropertyName::FromID(entry.first), kShaderPropVector) >= 0)
        {
            const ColorRGBAf& c = entry.second;
            sheet.SetVector(FastPropertyName::FromID(entry.first), Vector4f(c.r, c.g, c.b, c.a), 0);
        }
    for (const auto& entry : m_TexEnvs)
    {
        const FastPropertyName name = FastPropertyName::FromID(entry.first);
        if (sheet.FindPropertyIndex(name, kShaderPropTexture) < 0)
            continue;
        const Texture* texture = dynamic_cast<const Texture*>(Object::IDToPointer(entry.second.m_Texture.GetInstanceID()));
        // When the id does not resolve to a texture, the sheet keeps the one it has, but the scale
        // and offset below still apply.
        if (texture != nullptr)
            AssignTextureToSheet(sheet, name, texture);
        sheet.SetTextureScaleOffset(TexturePropertyNames(name), entry.second.m_Scale, entry.second.m_Offset);
    }
}

void SedgePropertySheet::MergeMissing(const SedgePropertySheet& other)
{
    m_Floats.insert(other.m_Floats.begin(), other.m_Floats.end());
    m_Colors.insert(other.m_Colors.begin(), other.m_Colors.end());
    m_TexEnvs.insert(other.m_TexEnvs.begin(), other.m_TexEnvs.end());
}
