#pragma once
// The graphic that draws a string with a font through the engine's text
// generator, its style settings (kept apart so other components can carry
// them), and the watch that re-meshes texts when a dynamic font's texture is
// rebuilt.
#include "Packages/UI/Core/Masking.h"
#include "Platform/ScriptRuntime/System/Collections/Generic/Dictionary.h"
#include "ScriptAPI/CoreModule/Events.h"
#include "ScriptAPI/TextRenderingModule/TextRendering.h"

namespace SedgeEngine::UI
{
struct TextStyleSettings : System::Object, ISerializationCallbackReceiver
{
    Font* m_FontRef;
    int32_t m_PointSize = 14;
    FontStyle m_Style = FontStyle::Normal;
    bool m_AutoSize = false;
    int32_t m_AutoSizeMinimum = 10;
    int32_t m_AutoSizeMaximum = 40;
    TextAnchor m_Anchor = TextAnchor::UpperLeft;
    bool m_AlignToGlyphBounds = false;
    bool m_Markup = true;
    int32_t m_WidthOverflow = 0;
    int32_t m_HeightOverflow = 0;
    float m_LineHeightFactor = 1.0f;

    static TextStyleSettings* CreateDefault() { return sr::New<TextStyleSettings>(); }
    void OnBeforeSerialize() override {}
    // Sizes back inside 0..300, the best-fit range around the size.
    void OnAfterDeserialize() override;
};

struct Text : ClippableGraphic
{
    TextStyleSettings* m_Settings;
    System::String* m_Content;
    TextGenerator* m_MeshGenerator;
    TextGenerator* m_LayoutGenerator;
    bool m_IgnoreFontRebuild = false;
    sr::Array<UIVertex>* m_QuadScratch;

    Text();

    Font* get_font() { return m_Settings->m_FontRef; }
    void set_font(Font* value);
    virtual System::String* get_content() { return m_Content; }
    virtual void set_content(System::String* value);
    bool get_richText() { return m_Settings->m_Markup; }
    void set_richText(bool value);
    bool get_autoSize() { return m_Settings->m_AutoSize; }
    void set_autoSize(bool value);
    int32_t get_autoSizeMinimum() { return m_Settings->m_AutoSizeMinimum; }
    void set_autoSizeMinimum(int32_t value);
    int32_t get_autoSizeMaximum() { return m_Settings->m_AutoSizeMaximum; }
    void set_autoSizeMaximum(int32_t value);
    TextAnchor get_alignment() { return m_Settings->m_Anchor; }
    void set_alignment(TextAnchor value);
    bool get_alignToGlyphBounds() { return m_Settings->m_AlignToGlyphBounds; }
    void set_alignToGlyphBounds(bool value);
    int32_t get_fontSize() { return m_Settings->m_PointSize; }
    void set_fontSize(int32_t value);
    int32_t get_widthOverflow() { return m_Settings->m_WidthOverflow; }
    void set_widthOverflow(int32_t value);
    int32_t get_heightOverflow() { return m_Settings->m_HeightOverflow; }
    void set_heightOverflow(int32_t value);
    float get_lineHeightFactor() { return m_Settings->m_LineHeightFactor; }
    void set_lineHeightFactor(float value);
    FontStyle get_fontStyle() { return m_Settings->m_Style; }
    void set_fontStyle(FontStyle value);

    TextGenerator* get_meshTextGenerator();
    TextGenerator* get_layoutTextGenerator();
    float get_glyphPixelsPerUnit();
    Texture* get_drawTexture() override;
    void PushGeometry() override;
    void OnPopulateMesh(VertexHelper* vh) override;
    void OnFontTextureRebuilt();
    void UseBuiltinFont();
    TextGenerationSettings MakeGenerationSettings(Vector2 extents);
    static Vector2 AnchorPivot(TextAnchor anchor);

    void OnEnable() override;
    void OnDisable() override;
    // The generators' native layouts go with the component, not whenever the collector runs.
    void OnDestroy() override;

    void ComputeWidthInputs() {}
    void ComputeHeightInputs() {}
    float get_widthMinimum() { return 0.0f; }
    float get_heightMinimum() { return 0.0f; }
    float get_widthPreferred();
    float get_heightPreferred();
    float get_widthFlexible() { return -1.0f; }
    float get_heightFlexible() { return -1.0f; }
    int32_t get_sizePriority() { return 0; }

private:
    // Marks geometry then layout dirty after a setting changed.
    void SettingChanged();
};

// Which texts use which font, so a rebuilt font texture re-meshes them.
struct FontRebuildWatch : System::Object
{
    static inline System::Collections::Generic::Dictionary<Font*, System::Collections::Generic::HashSet<Text*>*>* s_Watched;

    static void Watch(Text* text);
    static void Unwatch(Text* text);
    static void OnFontRebuilt(Font* font);
    static bool IsSubscribed();

private:
    static System::Collections::Generic::Dictionary<Font*, System::Collections::Generic::HashSet<Text*>*>* Watched();
};

void RegisterText(sr::Image* image);
}  // namespace SedgeEngine::UI
