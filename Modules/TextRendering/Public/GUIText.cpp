/*
 * Draws a text string as a screen overlay and reports the rectangle it covers. Both paths resolve
 * a font and material, build the text mesh with Generate, take its AnchorOffset and combine that
 * with the transform's position, which counts as a fraction of the screen. Pixel-correct text is
 * drawn one unit per pixel and snapped to whole pixels, while other text is scaled by the
 * transform and the font. A change to placement in RenderGUIElement needs its counterpart in
 * GetScreenRect, since each computes it separately.
 */
#include "Modules/TextRendering/Public/GUIText.h"

#include <cmath>

#include "Modules/TextRendering/Public/Font.h"
#include "Modules/TextRendering/Public/TextMeshGenerator.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/ScreenManager.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Transform/Transform.h"
#include "Runtime/Utilities/Word.h"

namespace TextRenderingPrivate
{
namespace
{
// The colour is stored packed: one 32-bit word, red in the low byte.
struct PackedColor
{
    // For example, 0x000000FF is red at 255 with the other three channels at zero.
    uint32_t rgba = 0;
    static const char* GetTypeString() { return "ColorRGBA"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(rgba, "rgba", 1);
    }
};

// Kept once loaded, as an instance ID: the font may be unloaded with its resources.
int32_t s_DefaultFont = 0;

Material* MaterialOf(const TextRendering::Font& font)
{
    // The ID may resolve to nothing or to another type, so the type is checked before the cast.
    Object* object = Object::IDToPointer(font.GetMaterial());
    return object != nullptr && object->Is(Material::GetTypeStatic()) ? static_cast<Material*>(object) : nullptr;
}

struct TransformValues
{
    // These defaults stand when the text has no game object or no transform: the origin, at unit
    // scale.
    Vector3f position = Vector3f(0.0f, 0.0f, 0.0f);
    Vector3f scale = Vector3f(1.0f, 1.0f, 1.0f);
};

TransformValues TransformOf(const GUIText& text)
{
    TransformValues values;
    GameObject* go = text.GetGameObjectPtr();
    if (Transform* transform = go != nullptr ? go->QueryTransform() : nullptr)
    {
        values.position = transform->GetPosition();
        values.scale = transform->GetLossyScale();
    }
    return values;
}

// The world-units-per-pixel factors of a text that is not pixel-correct.
Vector2f UnitScale(const TextRendering::Font& font, const Vector3f& scale)
{
    // With the fallback 0.1 and a scale of 1 the result is (0.005, -0.005), so a text 100 units
    // wide spans half of the 0 to 1 screen range. Y is negative because text runs downwards while
    // screen y runs upwards.
    const float pixelScale = font.GetImpl() != nullptr ? font.GetImpl()->m_PixelScale : 0.1f;
    return Vector2f(0.05f * pixelScale * scale.x, -0.05f * pixelScale * scale.y);
}
} // namespace

IMPLEMENT_OBJECT_CLASS(GUIText, kClassGUIText)

GUIText::GUIText(MemLabelId label, ObjectCreationMode mode) : GUIElement(label, mode) {}

GUIText::~GUIText() = default;

void GUIText::Reset()
{
    Super::Reset();
    m_PixelCorrect = true;
    m_Alignment = 0;
    m_Anchor = 0;
    m_LineSpacing = 1.0f;
    m_TabSize = 4.0f;
    m_PixelOffset = Vector2f(0.0f, 0.0f);
}

template<class TransferFunction>
void GUIText::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    // Transfer types without DeclareVersion still compile, as the call is dropped for them.
    if constexpr (requires { transfer.DeclareVersion(3); })
        transfer.DeclareVersion(3);
    transfer.Transfer(m_Text, "m_Text");
    transfer.Transfer(m_Anchor, "m_Anchor");
    transfer.Transfer(m_Alignment, "m_Alignment");
    transfer.Transfer(m_PixelOffset, "m_PixelOffset", 0x200000);
    transfer.Transfer(m_LineSpacing, "m_LineSpacing");
    transfer.Transfer(m_TabSize, "m_TabSize");
    transfer.Transfer(m_Font, "m_Font");
    transfer.Transfer(m_Material, "m_Material");
    transfer.Transfer(m_FontSize, "m_FontSize");
    transfer.Transfer(m_FontStyle, "m_FontStyle", 0x800000);
    PackedColor color;
    // The colour travels through a temporary word: filled from m_Color before the transfer, and
    // copied back only when reading.
    color.rgba = m_Color.GetUInt32();
    transfer.Transfer(color, "m_Color");
    if constexpr (TransferFunction::IsReading())
        m_Color.SetUInt32(color.rgba);
    transfer.Transfer(m_PixelCorrect, "m_PixelCorrect");
    transfer.Transfer(m_RichText, "m_RichText");
}

IMPLEMENT_OBJECT_SERIALIZE(GUIText)
INSTANTIATE_OBJECT_TRANSFER(GUIText)

void GUIText::GetFontAndMaterial(TextRendering::Font*& font, Material*& material)
{
    // On return both outputs are set or both are null, so testing one is enough. A text with its
    // own font but no usable material keeps that font and borrows the default font's material; a
    // text with only a material gets the default font.
    font = m_Font.Get();
    material = m_Material.Get();
    if (font != nullptr && material == nullptr)
        material = MaterialOf(*font);
    if (font != nullptr && material != nullptr)
        return;
    // The stored ID is resolved again on each use, so an unloaded font gives a fresh load and not
    // a dangling pointer.
    Object* kept = Object::IDToPointer(s_DefaultFont);
    TextRendering::Font* defaultFont =
        kept != nullptr && kept->Is(TextRendering::Font::GetTypeStatic()) ? static_cast<TextRendering::Font*>(kept) : nullptr;
    if (defaultFont == nullptr)
    {
        defaultFont = TextRendering::GetDefaultFont();
        s_DefaultFont = defaultFont != nullptr ? defaultFont->GetInstanceID() : 0;
    }
    Material* defaultMaterial = defaultFont != nullptr ? MaterialOf(*defaultFont) : nullptr;
    if (defaultFont == nullptr || defaultMaterial == nullptr)
    {
        if (defaultFont == nullptr)
            LogString("Couldn't load default font!");
        else
            LogString("Couldn't load default font material!");
        // Clears even a font the text did have, because it cannot be drawn without a material.
        font = nullptr;
        material = nullptr;
        return;
    }
    if (font == nullptr)
        font = defaultFont;
    if (material == nullptr)
        material = defaultMaterial;
}

TextRendering::TextMeshGenerator* GUIText::Generate(TextRendering::Font& font)
{
    if (m_Text.empty() || font.GetImpl() == nullptr)
        return nullptr;
    dynamic_array<uint16_t> chars(kMemTempAlloc);
    // The UTF-8 byte count is a sufficient bound: one to three bytes become one UTF-16 unit, and
    // four bytes become two.
    chars.resize_uninitialized(m_Text.size() + 1);
    const int32_t count = ConvertUTF8ToUTF16(m_Text.c_str(), m_Text.size(), chars.data());
    if (count <= 0)
        return nullptr;
    return &TextRendering::GetTextMeshGenerator(chars.data(), size_t(count), font.GetImpl(), m_Anchor, m_Alignment,
        m_RichText, m_PixelCorrect, m_Color, m_FontSize, 0.0f, m_TabSize, m_LineSpacing, 1.0f, m_FontStyle, 5);
}

Vector2f GUIText::AnchorOffset(const TextRendering::TextMeshGenerator& generator) const
{
    const float w = generator.bounds.width, h = generator.bounds.height;
    // Snapped to whole units with the generator's pixel snapping.
    return TextRendering::GetTextOffset(generator, Rectf(0.0f, 0.0f, -w, 2.0f * h));
}

void GUIText::RenderGUIElement(const Rectf& cameraRect, ShaderPassContext& context)
{
    if (m_Text.empty() || !HasMainGfxDevice())
        return;
    TextRendering::Font* font = nullptr;
    Material* material = nullptr;
    GetFontAndMaterial(font, material);
    if (font == nullptr || material == nullptr)
        return;
    TextRendering::TextMeshGenerator* generator = Generate(*font);
    if (generator == nullptr || generator->quadCounts.empty() || generator->quadCounts[0] == 0)
        return;

    GfxDevice& device = MainGfxDevice();
    // Saved here and put back after the passes, so later drawing sees the device unchanged. The
    // early returns all come before the first matrix is set.
    const Matrix4x4f world = device.GetWorldMatrix(), view = device.GetViewMatrix(),
                     projection = device.GetProjectionMatrix();
    const float w = generator->bounds.width;
    Vector2f o = AnchorOffset(*generator);
    // Centred text moves by half its width and right-aligned text by all of it. A centred width of
    // 101 gives 51 when pixel-correct, keeping glyphs on whole pixels, and 50.5 otherwise.
    if (m_Alignment == 1)
        o.x += m_PixelCorrect ? std::floor(w / 2.0f + 0.5f) : w / 2.0f;
    else if (m_Alignment == 2)
        o.x += w;

    const TransformValues t = TransformOf(*this);
    Matrix4x4f ortho, viewMatrix, step;
    if (!m_PixelCorrect)
    {
        // The projection spans 0 to 1 on both axes, so the position is used directly and the text
        // grows with the viewport.
        ortho.SetOrtho(0.0f, 1.0f, 0.0f, 1.0f, -1.0f, 100.0f);
        const Vector2f k = UnitScale(*font, t.scale);
        viewMatrix.SetTranslate(Vector3f(t.position.x + k.x * o.x, t.position.y - k.y * o.y, 0.0f));
        step.SetScale(Vector3f(k.x, k.y, 1.0f));
        viewMatrix = viewMatrix * step;
    }
    else
    {
        ortho.SetOrtho(0.0f, cameraRect.width, 0.0f, cameraRect.height, -1.0f, 100.0f);
        // Adding 0.5 before the floor rounds to the nearest pixel: 0.5 across a width of 1023 is
        // 511.5, which becomes 512.
        const Vector3f q(std::floor(t.position.x * cameraRect.width + m_PixelOffset.x + 0.5f),
            std::floor(t.position.y * cameraRect.height + m_PixelOffset.y + 0.5f), 0.0f);
        viewMatrix.SetTranslate(q);
        step.SetScale(Vector3f(1.0f, -1.0f, 1.0f));
        viewMatrix = viewMatrix * step;
        // Applied inside the y flip, so -o.y ends up raising the text by o.y, as GetScreenRect
        // also adds it.
        step.SetTranslate(Vector3f(o.x, -o.y, 0.0f));
        viewMatrix = viewMatrix * step;
    }
    device.SetProjectionMatrix(ortho);
    device.SetViewMatrix(viewMatrix);
    // The text's own placement is all in the view matrix.
    device.SetWorldMatrix(Matrix4x4f::identity);
    const int32_t passCount = material->GetPassCount();
    for (int32_t pass = 0; pass < passCount; ++pass)
    {
        const int channels = material->SetPass(pass, context, device);
        // A result of -1 skips drawing for this pass only; the remaining passes still run.
        if (channels != -1)
            TextRendering::DrawTextMeshGenerator(*generator, device, uint32_t(channels), 0);
    }
    device.SetWorldMatrix(world);
    device.SetViewMatrix(view);
    device.SetProjectionMatrix(projection);
}

Rectf GUIText::GetScreenRect(const Rectf& cameraRect)
{
    TextRendering::Font* font = nullptr;
    Material* material = nullptr;
    if (m_Text.empty())
        return Rectf();
    GetFontAndMaterial(font, material);
    if (font == nullptr)
        return Rectf();
    TextRendering::TextMeshGenerator* generator = Generate(*font);
    if (generator == nullptr)
        return Rectf();
    ScreenManager* screen = GetScreenManagerPtr();
    // Measured against the whole screen; the camera rectangle serves only when there is no screen
    // manager.
    const float W = screen != nullptr ? float(screen->GetWidth()) : cameraRect.width;
    const float H = screen != nullptr ? float(screen->GetHeight()) : cameraRect.height;
    const float w = generator->bounds.width, h = generator->bounds.height;
    const Vector2f o = AnchorOffset(*generator);
    const TransformValues t = TransformOf(*this);
    if (m_PixelCorrect)
    {
        const float x = o.x + std::floor(t.position.x * W + m_PixelOffset.x + 0.5f);
        const float y = o.y + std::floor(t.position.y * H + m_PixelOffset.y + 0.5f);
        // Here y is the text's top edge, and the rectangle starts at its bottom. With W 800,
        // position 0.5, no pixel offset, o.x -50 and w 100, it runs from x 350 to 450.
        return Rectf(x, y - h, w, h);
    }
    const Vector2f k = UnitScale(*font, t.scale);
    const float x = (t.position.x + k.x * o.x) * W;
    const float y = (t.position.y - k.y * o.y) * H;
    // k.y is negative for a positive scale, hence the absolute value: h 20, k.y -0.005 and H 600
    // give -60, so a height of 60.
    const float height = std::fabs(h * k.y * H);
    return Rectf(x, y - height, w * k.x * W, height);
}

} // namespace TextRenderingPrivate
