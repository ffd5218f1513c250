#pragma once
// TextMesh: a string shown as geometry in the scene. It fills a hidden mesh of
// its own from the cached text mesh generator and hands it to the MeshRenderer
// on its game object, with the font's material when the renderer has none.
#include <cstdint>

#include "Runtime/BaseClasses/Component.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Core/Containers/String.h"
#include "Runtime/Math/Color.h"

class Mesh;

namespace TextRendering
{
class Font;
}

namespace TextRenderingPrivate
{
class TextMesh : public Sedge::Component
{
    DECLARE_OBJECT_CLASS(TextMesh, Sedge::Component)
public:
    // Longest text shown; longer texts are cut (16383 quads stay within 64K vertices).
    static constexpr size_t kMaxCharacters = 16383;

    TextMesh(MemLabelId label, ObjectCreationMode mode);
    ~TextMesh() override;

    void Reset() override;
    void AwakeFromLoad(AwakeFromLoadMode mode) override;
    void CleanupBeforeDestroy() override;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

    static void InitializeClass();

    Mesh* GetMesh();
    TextRendering::Font* GetFont() const;
    void SetupMeshRenderer();
    void GenerateMesh();

    const core::string& GetText() const { return m_Text; }
    void SetText(const core::string& text);
    ColorRGBA32 GetColor() const { return m_Color; }
    void SetColor(ColorRGBA32 color);

    // Regenerates every text mesh alive (after the font textures were rebuilt).
    static void RegenerateAll();
    // Regenerates the text meshes drawn with this font (after its texture was rebuilt).
    static void RegenerateWithFont(TextRendering::Font& font);

    // How many times the mesh was generated (tests count regenerations).
    int32_t GetGenerationCount() const { return m_GenerationCount; }

    core::string m_Text;
    PPtr<TextRendering::Font> m_Font;
    float m_OffsetZ = 0.0f;
    int16_t m_Alignment = 0;
    int16_t m_Anchor = 0;
    float m_CharacterSize = 1.0f;
    float m_LineSpacing = 1.0f;
    float m_TabSize = 4.0f;
    int32_t m_FontSize = 0;
    int32_t m_FontStyle = 0;
    ColorRGBA32 m_Color = ColorRGBA32(255, 255, 255, 255);
    bool m_RichText = true;

private:
    Mesh* m_Mesh = nullptr;
    int32_t m_GenerationCount = 0;
};
} // namespace TextRenderingPrivate
