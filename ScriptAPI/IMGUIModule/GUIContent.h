#pragma once
// SedgeEngine.GUIContent: the text, image and tooltip a control shows, and the
// shared scratch contents that let the string and texture overloads allocate
// nothing. The native GUI reads the three fields by name.
#include "Platform/ScriptRuntime/ScriptRuntime.h"
#include "ScriptAPI/CoreModule/Texture.h"

namespace SedgeEngine
{
struct GUIContent : System::Object
{
    System::String* m_Text = nullptr;
    Texture* m_Image = nullptr;
    System::String* m_Tooltip = nullptr;

    static inline GUIContent* s_Text = nullptr;
    static inline GUIContent* s_Image = nullptr;
    static inline GUIContent* s_TextImage = nullptr;
    static inline GUIContent* none = nullptr;

    GUIContent();
    explicit GUIContent(System::String* text);
    GUIContent(System::String* text, Texture* image, System::String* tooltip);
    explicit GUIContent(GUIContent* source);

    System::String* get_text() { return m_Text; }
    void set_text(System::String* value) { m_Text = value; }
    System::String* get_tooltip() { return m_Tooltip; }
    void set_tooltip(System::String* value) { m_Tooltip = value; }
    Texture* get_image() { return m_Image; }
    void set_image(Texture* value) { m_Image = value; }

    static GUIContent* Temp(System::String* text);
    static GUIContent* Temp(Texture* image);
    static sr::Array<GUIContent*>* Temp(sr::Array<System::String*>* texts);
    static void ClearStaticCache();
    // The class initialiser: the scratch contents and `none`.
    static void StaticInitialize();
};

void RegisterGUIContent(sr::Image* image);
}
