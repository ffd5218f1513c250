/*
 * Builds the contents that controls show and recycles shared scratch ones for a bare string or
 * texture. StaticInitialize creates the scratch objects once; the single-item Temp overloads
 * refill them and return the same pointer, so a result holds its value only until the next Temp
 * call of that kind. An array of strings gets a new content per item instead, because those must
 * exist side by side.
 */
#include "ScriptAPI/IMGUIModule/GUIContent.h"

namespace SedgeEngine
{
GUIContent::GUIContent() : m_Text(sr::EmptyString()), m_Tooltip(sr::EmptyString()) {}

GUIContent::GUIContent(System::String* text) : GUIContent(text, nullptr, sr::EmptyString()) {}

GUIContent::GUIContent(System::String* text, Texture* image, System::String* tooltip)
    : m_Text(text), m_Image(image), m_Tooltip(tooltip)
{
}

GUIContent::GUIContent(GUIContent* source)
    : m_Text(source->m_Text), m_Image(source->m_Image), m_Tooltip(source->m_Tooltip)
{
}

// `none` is both the guard and the last object made, so once it is non-null the scratch contents
// exist too. Repeat calls keep the same `none`, which GUILayout relies on when it compares by
// pointer.
void GUIContent::StaticInitialize()
{
    if (none != nullptr)
        return;
    s_Text = sr::New<GUIContent>();
    s_Image = sr::New<GUIContent>();
    s_TextImage = sr::New<GUIContent>();
    none = sr::New<GUIContent>(sr::EmptyString());
}

// After Temp("A") and then Temp("B"), both returned pointers read "B".
GUIContent* GUIContent::Temp(System::String* text)
{
    StaticInitialize();
    s_Text->m_Text = text;
    s_Text->m_Tooltip = sr::EmptyString();
    return s_Text;
}

GUIContent* GUIContent::Temp(Texture* image)
{
    StaticInitialize();
    s_Image->m_Image = image;
    s_Image->m_Tooltip = sr::EmptyString();
    return s_Image;
}

sr::Array<GUIContent*>* GUIContent::Temp(sr::Array<System::String*>* texts)
{
    if (texts == nullptr)
        sr::Raise<System::NullReferenceException>();
    auto* result = sr::Array<GUIContent*>::New(texts->get_Length());
    for (int32_t i = 0; i < texts->get_Length(); ++i)
        (*result)[i] = sr::New<GUIContent>((*texts)[i]);
    return result;
}

// Drops the references to the last string and texture shown, which the static scratch objects
// would otherwise go on holding.
void GUIContent::ClearStaticCache()
{
    StaticInitialize();
    s_Text->m_Text = nullptr;
    s_Text->m_Tooltip = sr::EmptyString();
    s_Image->m_Image = nullptr;
    s_Image->m_Tooltip = sr::EmptyString();
    s_TextImage->m_Text = nullptr;
    s_TextImage->m_Image = nullptr;
}

void RegisterGUIContent(sr::Image* image)
{
    using C = GUIContent;
    sr::DefineClass<C, System::Object>(image, "SedgeEngine", "GUIContent")
        .Field("m_Text", &C::m_Text, sr::kFieldPrivate)
        .Field("m_Image", &C::m_Image, sr::kFieldPrivate)
        .Field("m_Tooltip", &C::m_Tooltip, sr::kFieldPrivate)
        .StaticField("s_Text", &C::s_Text, sr::kFieldPrivate)
        .StaticField("s_Image", &C::s_Image, sr::kFieldPrivate)
        .StaticField("s_TextImage", &C::s_TextImage, sr::kFieldPrivate)
        .StaticField("none", &C::none)
        .Method<&C::get_text>("get_text")
        .Method<&C::set_text>("set_text", {"value"})
        .Method<&C::get_tooltip>("get_tooltip")
        .Method<&C::set_tooltip>("set_tooltip", {"value"})
        .Method<&C::get_image>("get_image")
        .Method<&C::set_image>("set_image", {"value"})
        .Method<&C::ClearStaticCache>("ClearStaticCache", {}, sr::kMethodPrivate);
    // Has to follow the registration, as it creates instances of the class. GUILayout reads `none`
    // directly without calling the initialiser, so it must be set by now.
    C::StaticInitialize();
}
}
