/*
 * Draws a texture as a single quad whose texture coordinates come from a movable window. The
 * setters only mark geometry or material dirty, and OnPopulateMesh later rebuilds the quad from
 * the current state. Drawing and native sizing both go through get_drawTexture, so they agree on
 * which texture is in use.
 */
#include "Packages/UI/Core/RawImage.h"

#include "ScriptAPI/CoreModule/Attributes.h"
#include "ScriptAPI/CoreModule/Mathf.h"

namespace SedgeEngine::UI
{
namespace
{
bool Live(Object* o) { return Object::op_Implicit(o); }
}  // namespace

RawImage::RawImage()
{
    // Spans 0 to 1 on both axes, which shows the whole texture once.
    m_UvWindow = Rect {0, 0, 1, 1};
    m_FillsMeshDirectly = false;
}

void RawImage::set_sourceTexture(Texture* value)
{
    if (Object::op_Equality(m_SourceTexture, value))
        return;
    m_SourceTexture = value;
    // The mesh depends on the texture too, since OnPopulateMesh scales the coordinates by its size
    // and texel size.
    MarkGeometryDirty();
    MarkMaterialDirty();
}

void RawImage::set_uvWindow(Rect value)
{
    if (value.m_XMin == m_UvWindow.m_XMin && value.m_YMin == m_UvWindow.m_YMin && value.m_Width == m_UvWindow.m_Width &&
        value.m_Height == m_UvWindow.m_Height)
        return;
    m_UvWindow = value;
    MarkGeometryDirty();
}

// Prefers the source texture, then the base material's main texture, then the shared fallback.
// Callers still check the result with Live.
Texture* RawImage::get_drawTexture()
{
    if (Live(m_SourceTexture))
        return m_SourceTexture;
    Material* material = get_baseMaterial();
    if (Live(material))
        if (auto* texture = static_cast<Texture*>(material->get_mainTexture()); Live(texture))
            return texture;
    return s_FallbackTexture;
}

void RawImage::SnapToNativeSize()
{
    Texture* t = get_drawTexture();
    if (!Live(t))
        return;
    // Sizes to the visible part: a 256 by 128 texture with a window 0.5 wide and 1 high gives 128
    // by 128.
    const int32_t width = Mathf::RoundToInt(float(t->get_width()) * m_UvWindow.m_Width);
    const int32_t height = Mathf::RoundToInt(float(t->get_height()) * m_UvWindow.m_Height);
    RectTransform* rect = get_rectTransform();
    // Joining the anchors makes sizeDelta the actual size instead of an offset from the parent's
    // size.
    rect->set_anchorMax(rect->get_anchorMin());
    rect->set_sizeDelta(Vector2 {float(width), float(height)});
}

void RawImage::OnPopulateMesh(VertexHelper* vh)
{
    Texture* t = get_drawTexture();
    // Cleared before the texture check, so having no texture leaves an empty mesh and not the
    // previous quad.
    vh->ClearStreams();
    if (!Live(t))
        return;
    const Rect r = PixelSnappedRect();
    const float left = r.m_XMin, bottom = r.m_YMin, right = r.m_XMin + r.m_Width, top = r.m_YMin + r.m_Height;
    const Vector2 texel = t->get_texelSize();
    // The factor is 1 when the texel size is exactly 1 / width. A width of 256 with a texel of
    // 1/512 gives 0.5, which halves the u coordinates.
    const float sx = float(t->get_width()) * texel.x, sy = float(t->get_height()) * texel.y;
    const Color32 c = Color32::op_Implicit(get_tint());
    const Rect w = m_UvWindow;
    const float u0 = w.m_XMin * sx, u1 = (w.m_XMin + w.m_Width) * sx;
    const float v0 = w.m_YMin * sy, v1 = (w.m_YMin + w.m_Height) * sy;
    vh->PushVertex(Vector3 {left, bottom, 0}, c, Vector2 {u0, v0});
    vh->PushVertex(Vector3 {left, top, 0}, c, Vector2 {u0, v1});
    vh->PushVertex(Vector3 {right, top, 0}, c, Vector2 {u1, v1});
    vh->PushVertex(Vector3 {right, bottom, 0}, c, Vector2 {u1, v0});
    // Vertices run bottom left, top left, top right, bottom right, and the two triangles share the
    // diagonal from 0 to 2.
    vh->PushTriangle(0, 1, 2);
    vh->PushTriangle(2, 3, 0);
}

void RegisterRawImage(sr::Image* image)
{
    using R = RawImage;
    // The FormerlySerializedAs attribute lets data stored under "m_Tex" load into m_SourceTexture,
    // so removing it would lose that texture.
    sr::DefineClass<R, ClippableGraphic>(image, "SedgeEngine.UI", "RawImage")
        .Field("m_SourceTexture", &R::m_SourceTexture, sr::kFieldPrivate)
        .Attribute<SerializeField>()
        .Attribute<Serialization::FormerlySerializedAsAttribute>("m_Tex")
        .Field("m_UvWindow", &R::m_UvWindow, sr::kFieldPrivate)
        .Attribute<SerializeField>()
        .Method<&R::get_sourceTexture>("get_sourceTexture")
        .Method<&R::set_sourceTexture>("set_sourceTexture", {"value"})
        .Method<&R::get_uvWindow>("get_uvWindow")
        .Method<&R::set_uvWindow>("set_uvWindow", {"value"});
}
}  // namespace SedgeEngine::UI
