#pragma once
// The rich-text package's text component: a UI graphic that holds its text
// and asks for a new layout and new vertices whenever the text changes. Its
// markup parsing, layout and mesh come with the package's layout stage; until
// then it draws nothing.
#include "Packages/UI/RichText/TextComponent.h"

namespace RichText
{
struct RichTextComponent : Weft_Text
{
    System::String* m_text;
    // What the next rebuild has to redo: parse the text and lay it out again.
    bool m_havePropertiesChanged;
    bool m_isInputParsingRequired;
    bool m_isLayoutDirty;

    RichTextComponent();

    System::String* get_text() { return m_text; }
    // An unchanged text changes nothing; another marks the layout and the vertices for rebuilding.
    void set_text(System::String* value);

    void OnPopulateMesh(SedgeEngine::UI::VertexHelper* helper) override;
    // Parses when the input changed and lays the lines out; the mesh comes with the components.
    void rebuildNow() override;
    void prepareCharacterArrays(sr::Array<Weft_SourceCodePoint>* codePoints) override { recordCharacters(codePoints); }
};

// Registers the package's classes once, into the UI framework's image.
void RegisterRichText(sr::Image* image);
}
