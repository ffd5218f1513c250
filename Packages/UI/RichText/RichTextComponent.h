#pragma once
// The game's styled label target: the canvas text component with the dirty
// flags the game's label code reads.
#include "Packages/UI/RichText/UIText.h"

namespace RichText
{
struct RichTextComponent : Weft_UIText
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

};

// Registers the package's classes once, into the UI framework's image.
void RegisterRichText(sr::Image* image);
}
