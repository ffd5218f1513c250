#pragma once
// The rich-text package's text component: a UI graphic that holds its text
// and asks for a new layout and new vertices whenever the text changes. Its
// markup parsing, layout and mesh come with the package's layout stage; until
// then it draws nothing.
#include "Packages/UI/Core/Masking.h"
#include "ScriptAPI/CoreModule/Mesh.h"

namespace RichText
{
inline constexpr char kNamespace[] = "RichText";

struct Weft_TextInfo;

struct RichTextComponent : SedgeEngine::UI::ClippableGraphic
{
    System::String* m_text;
    // What the next rebuild has to redo: parse the text and lay it out again.
    bool m_havePropertiesChanged;
    bool m_isInputParsingRequired;
    bool m_isLayoutDirty;
    // The mesh the first material's vertices go to, and the last layout's result.
    SedgeEngine::Mesh* m_mesh;
    Weft_TextInfo* m_textInfo;

    RichTextComponent();

    SedgeEngine::Mesh* mesh();
    Weft_TextInfo* textInfo();

    System::String* get_text() { return m_text; }
    // An unchanged text changes nothing; another marks the layout and the vertices for rebuilding.
    void set_text(System::String* value);

    void OnPopulateMesh(SedgeEngine::UI::VertexHelper* helper) override;
    // The component's mesh goes with it.
    void OnDestroy() override;
};

// Registers the package's classes once, into the UI framework's image.
void RegisterRichText(sr::Image* image);
}
