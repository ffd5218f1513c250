/*
 * Turns a text component's string and settings into a mesh it owns and gives that mesh to the
 * MeshRenderer on the same game object. Waking the component on an active object first sets up the
 * renderer, then generates; later text or colour changes generate again. Generation takes laid-out
 * quads from the shared generator cache, scales and flips them into local space and writes one
 * sub-mesh per material. A set of live components lets a rebuilt font refresh the texts that use
 * it.
 */
#include "Modules/TextRendering/Public/TextMesh.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "Modules/TextRendering/Public/Font.h"
#include "Modules/TextRendering/Public/TextMeshGenerator.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/EngineMessages.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/Geometry/AABB.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Graphics/Mesh/MeshRenderer.h"
#include "Runtime/Graphics/Mesh/VertexData.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Utilities/Word.h"

namespace TextRenderingPrivate
{
namespace
{
// The colour is stored packed: one 32-bit word, red in the low byte.
struct PackedColor
{
    uint32_t rgba = 0;
    static const char* GetTypeString() { return "ColorRGBA"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(rgba, "rgba", 1);
    }
};

// Holds plain pointers without owning them: the constructor adds each component and the destructor
// removes it.
std::set<TextMesh*>& LiveTextMeshes()
{
    static std::set<TextMesh*> meshes;
    return meshes;
}

void OnDidAddComponent(Object* receiver, int, MessageData&)
{
    // Checked: tests may give the class table's record a stand-in factory.
    if (TextMesh* text = dynamic_cast<TextMesh*>(receiver))
        text->SetupMeshRenderer();
}

// Null when the component has no game object or the object has no MeshRenderer.
MeshRenderer* RendererOf(TextMesh& text)
{
    GameObject* go = text.GetGameObjectPtr();
    return go != nullptr ? go->QueryComponent<MeshRenderer>() : nullptr;
}
} // namespace

IMPLEMENT_OBJECT_CLASS(TextMesh, kClassTextMesh)
IMPLEMENT_OBJECT_SERIALIZE(TextMesh)
IMPLEMENT_OBJECT_CLASS_CALLBACKS(kClassTextMesh, &TextMesh::InitializeClass, nullptr, nullptr)

void TextMesh::InitializeClass()
{
    MessageHandler::Get().SetClassMessageCallback(GetTypeStatic(), kDidAddComponent, OnDidAddComponent,
        Sedge::Component::GetTypeStatic());
    // A rebuilt font texture moves the glyphs: the texts drawn with that font take their new places.
    TextRendering::SetTextMeshRefreshCallback(&TextMesh::RegenerateWithFont);
}

void TextMesh::RegenerateWithFont(TextRendering::Font& font)
{
    // The loop runs over a copy, so the live set may change while meshes are generated. Each
    // pointer is looked up in the live set before use, which skips a component destroyed along the
    // way. GetFont() falls back to the default font, so texts without a font are refreshed when
    // that one is rebuilt.
    const std::set<TextMesh*> meshes = LiveTextMeshes();
    for (TextMesh* mesh : meshes)
        if (LiveTextMeshes().count(mesh) != 0 && mesh->GetFont() == &font)
            mesh->GenerateMesh();
}

TextMesh::TextMesh(MemLabelId label, ObjectCreationMode mode) : Sedge::Component(label, mode)
{
    LiveTextMeshes().insert(this);
}

TextMesh::~TextMesh()
{
    LiveTextMeshes().erase(this);
}

void TextMesh::RegenerateAll()
{
    const std::set<TextMesh*> meshes = LiveTextMeshes();
    for (TextMesh* mesh : meshes)
        if (LiveTextMeshes().count(mesh) != 0)
            mesh->GenerateMesh();
}

void TextMesh::Reset()
{
    // Only the layout values go back to their defaults here; the text, font, colour, font size and
    // font style keep theirs.
    Super::Reset();
    m_OffsetZ = 0.0f;
    m_Alignment = 0;
    m_Anchor = 0;
    m_CharacterSize = 1.0f;
    m_LineSpacing = 1.0f;
    m_TabSize = 4.0f;
}

template<class TransferFunction>
void TextMesh::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    // Transfer types without DeclareVersion skip this at compile time.
    if constexpr (requires { transfer.DeclareVersion(3); })
        transfer.DeclareVersion(3);
    transfer.Transfer(m_Text, "m_Text");
    transfer.Transfer(m_OffsetZ, "m_OffsetZ");
    transfer.Transfer(m_CharacterSize, "m_CharacterSize");
    transfer.Transfer(m_LineSpacing, "m_LineSpacing");
    transfer.Transfer(m_Anchor, "m_Anchor");
    transfer.Transfer(m_Alignment, "m_Alignment");
    transfer.Transfer(m_TabSize, "m_TabSize");
    transfer.Transfer(m_FontSize, "m_FontSize");
    transfer.Transfer(m_FontStyle, "m_FontStyle", 0x800000);
    transfer.Transfer(m_RichText, "m_RichText");
    // The bool before this takes one byte, so the stream is aligned again before the font
    // reference.
    transfer.Align();
    transfer.Transfer(m_Font, "m_Font");
    // The colour travels through a local packed copy, so it must be written back to m_Color, and
    // only when reading.
    PackedColor color;
    color.rgba = m_Color.GetUInt32();
    transfer.Transfer(color, "m_Color");
    if constexpr (TransferFunction::IsReading())
        m_Color.SetUInt32(color.rgba);
}

INSTANTIATE_OBJECT_TRANSFER(TextMesh)

void TextMesh::AwakeFromLoad(AwakeFromLoadMode mode)
{
    Super::AwakeFromLoad(mode);
    GameObject* go = GetGameObjectPtr();
    if (go != nullptr && go->IsActiveInHierarchy())
    {
        // The renderer gets its mesh and material before the geometry is filled in. A component on
        // an inactive object does neither here.
        SetupMeshRenderer();
        GenerateMesh();
    }
}

void TextMesh::CleanupBeforeDestroy()
{
    if (m_Mesh != nullptr)
    {
        // The member is cleared first, so m_Mesh never points to a mesh that is being destroyed.
        Mesh* mesh = m_Mesh;
        m_Mesh = nullptr;
        DestroyObjectImmediate(mesh);
    }
    Super::CleanupBeforeDestroy();
}

Mesh* TextMesh::GetMesh()
{
    // The mesh is made on first use and stays the same object until CleanupBeforeDestroy, so the
    // instance ID given to the renderer remains valid while the text changes.
    if (m_Mesh == nullptr)
    {
        m_Mesh = Object::Produce<Mesh>();
        m_Mesh->Reset();
        m_Mesh->AwakeFromLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
        m_Mesh->SetHideFlags(61);
    }
    return m_Mesh;
}

TextRendering::Font* TextMesh::GetFont() const
{
    if (TextRendering::Font* font = m_Font.Get())
        return font;
    return TextRendering::GetDefaultFont();
}

void TextMesh::SetupMeshRenderer()
{
    GameObject* go = GetGameObjectPtr();
    if (go == nullptr || !go->IsActive())
        return;
    MeshRenderer* renderer = go->QueryComponent<MeshRenderer>();
    if (renderer == nullptr)
        return;
    renderer->SetSharedMesh(GetMesh()->GetInstanceID());
    // The font's material is used only when slot 0 exists but refers to nothing that resolves. A
    // material already set is kept, and a renderer without slots gets none.
    if (renderer->GetMaterialCount() > 0 && Object::IDToPointer(renderer->GetMaterialInstanceID(0)) == nullptr)
        if (TextRendering::Font* font = GetFont())
        {
            // The font names its material by instance only: it is loaded here, or
            // the renderer would find nothing to draw with.
            PPtr<Material>::FromInstanceID(font->GetMaterial()).Get();
            renderer->SetMaterial(font->GetMaterial(), 0);
        }
}

void TextMesh::GenerateMesh()
{
    // Rebuilds the whole mesh from the current fields. Without a font or its glyph data it returns
    // early, leaving the previous geometry and the generation count as they were.
    Mesh* mesh = GetMesh();
    TextRendering::Font* font = GetFont();
    if (font == nullptr || font->GetImpl() == nullptr)
        return;
    ++m_GenerationCount;
    // Built again after it was drawn: a text that changes (a counter, a fading label,
    // every frame of a tween). A dynamic mesh refills its buffers in place instead
    // of making new ones on every change.
    if (mesh->GetBufferSet().GetVertexBuffer(0) != nullptr)
        mesh->MarkDynamic();

    size_t length = m_Text.size();
    dynamic_array<uint16_t> chars(kMemTempAlloc);
    // UTF-16 never needs more units than valid UTF-8 has bytes: a four-byte character becomes two
    // units. The extra element keeps the buffer non-empty for an empty text.
    chars.resize_uninitialized(length + 1);
    int32_t count = ConvertUTF8ToUTF16(m_Text.c_str(), length, chars.data());
    if (size_t(count) > kMaxCharacters)
    {
        ErrorStringObject(FormatText("String too long for TextMesh (length %zu). Cutting off characters.", size_t(count)), this);
        count = int32_t(kMaxCharacters);
    }

    TextRendering::TextMeshGenerator& generator = TextRendering::GetTextMeshGenerator(chars.data(), size_t(count),
        font->GetImpl(), m_Anchor, m_Alignment, m_RichText, false, m_Color, m_FontSize, 0.0f, m_TabSize,
        m_LineSpacing, 1.0f, m_FontStyle, 5);

    const Rectf textBounds = generator.bounds;
    const float w = textBounds.width, h = textBounds.height;
    // The negative width and doubled height make the anchor code return the shift that puts the
    // anchor point at the origin. With bounds w by h, anchor 4 gives (-w/2, h/2) and anchor 8
    // gives (-w, h).
    Vector2f offset = TextRendering::GetTextOffset(generator, Rectf(0.0f, 0.0f, -w, 2.0f * h));
    // Centred and right-aligned text needs its own shift on top of the anchor: anchor 4 with
    // alignment 1 gives -w/2 + w/2 = 0.
    if (m_Alignment == 1)
        offset.x += w * 0.5f;
    else if (m_Alignment == 2)
        offset.x += w;

    const float s = m_CharacterSize * font->GetImpl()->m_PixelScale;
    // Generator y grows towards later lines, so the negative y scale turns the text upright. The
    // offset is in generator units and is multiplied by s as well; m_OffsetZ is not scaled.
    Matrix4x4f placement;
    placement.SetTranslate(Vector3f(s * offset.x, s * offset.y, m_OffsetZ));
    placement.Scale(Vector3f(s, -s, s));

    // The old indices go first: none may point past the new vertex count.
    mesh->SetSubMeshCount(0, false);
    const uint32_t vertexCount = uint32_t(generator.vertices.size());
    const uint32_t channels =
        (1u << kVertexChannelPosition) | (1u << kVertexChannelColor) | (1u << kVertexChannelTexCoord0);
    mesh->ResizeVertices(vertexCount, channels);
    {
        dynamic_array<Vector3f> positions(kMemTempAlloc);
        dynamic_array<ColorRGBA32> colors(kMemTempAlloc);
        dynamic_array<float> uvs(kMemTempAlloc);
        positions.resize_uninitialized(vertexCount);
        colors.resize_uninitialized(vertexCount);
        uvs.resize_uninitialized(size_t(vertexCount) * 2);
        for (uint32_t i = 0; i < vertexCount; ++i)
        {
            const TextRendering::TextVertex& v = generator.vertices[i];
            positions[i] = placement.MultiplyPoint3(v.position);
            colors[i] = v.color;
            uvs[2 * i] = v.uv.x;
            uvs[2 * i + 1] = v.uv.y;
        }
        mesh->SetVertices(positions.data(), vertexCount);
        mesh->SetColors32(colors.data(), vertexCount);
        mesh->SetUv(0, uvs.data(), 2, vertexCount);
    }

    // One sub-mesh per material, each holding that material's quads in order.
    dynamic_array<uint16_t> indices(kMemTempAlloc);
    const bool indicesFit = TextRendering::AppendQuadIndices(generator.quadCounts, indices, 0);
    // An empty text still gets one sub-mesh, without indices.
    const int subMeshCount = std::max<int>(1, int(generator.quadCounts.size()));
    mesh->SetSubMeshCount(subMeshCount, false);
    if (!indicesFit)
    {
        // Too many vertices for 16-bit indices: every sub-mesh is emptied and the vertices are
        // dropped, so no part of the text is shown.
        for (int i = 0; i < subMeshCount; ++i)
            mesh->SetIndices(nullptr, 0, i, kPrimitiveTriangles, false, 0);
        mesh->ResizeVertices(0, channels);
    }
    else
    {
        dynamic_array<uint32_t> wide(kMemTempAlloc);
        size_t quadsBefore = 0;
        // SetIndices takes 32-bit values, so each material's slice is widened. With quad counts
        // {2, 3}, sub-mesh 0 takes indices 0 to 11 and sub-mesh 1 takes 12 to 29. The values
        // already count from the mesh's first vertex, so the base vertex stays 0.
        for (int i = 0; i < int(generator.quadCounts.size()); ++i)
        {
            const size_t quads = size_t(std::max(0, generator.quadCounts[size_t(i)]));
            wide.resize_uninitialized(quads * 6);
            for (size_t k = 0; k < quads * 6; ++k)
                wide[k] = indices[quadsBefore * 6 + k];
            mesh->SetIndices(wide.data(), uint32_t(wide.size()), i, kPrimitiveTriangles, true, 0);
            quadsBefore += quads;
        }
    }

    // The box is given as centre and half size: x = -10 with w = 20 gives centre 0 and half size
    // 10. It goes through the same placement as the vertices, so it encloses the text after the
    // flip and scale.
    const AABB local(Vector3f((2.0f * textBounds.x + w) * 0.5f, (2.0f * textBounds.y + h) * 0.5f, 0.0f),
        Vector3f(w * 0.5f, h * 0.5f, 0.0f));
    AABB placed;
    TransformAABB(local, placement, placed);
    mesh->SetBounds(placed);

    if (MeshRenderer* renderer = RendererOf(*this))
        renderer->SetSharedMesh(mesh->GetInstanceID());
}

void TextMesh::SetText(const core::string& text)
{
    // An equal text costs nothing. Writing m_Text directly leaves the mesh as it is until
    // GenerateMesh() runs.
    if (text == m_Text)
        return;
    m_Text = text;
    GenerateMesh();
}

void TextMesh::SetColor(ColorRGBA32 color)
{
    // The colour is baked into the vertices, so a new one means a full rebuild.
    if (color == m_Color)
        return;
    m_Color = color;
    GenerateMesh();
}
} // namespace TextRenderingPrivate
