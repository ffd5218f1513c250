/*
 * Keeps a skin's built-in slots, custom styles and font in step with a lookup cache, and describes
 * both classes to the script runtime. The setters store their value and go through Apply to
 * BuildStyleCache, which fills empty slots, names the built-in styles and indexes everything
 * afresh. Lookups read that cache, building it on first use, and GetStyle falls back to one error
 * style shared by all skins. MakeCurrent selects the skin whose font becomes the default for
 * styles.
 */
#include "ScriptAPI/IMGUIModule/GUISkin.h"

#include <cstring>

#include "Modules/IMGUI/IMGUIConstants.h"
#include "Platform/ScriptRuntime/System/Text.h"
#include "ScriptAPI/CoreModule/Attributes.h"
#include "ScriptAPI/CoreModule/Debug.h"
#include "ScriptAPI/CoreModule/Object.h"
#include "ScriptAPI/IMGUIModule/Event.h"

namespace SedgeEngine
{
namespace
{
sr::InternalCall<float (*)()> s_GetCursorFlashSpeed("SedgeEngine.GUISettings::Internal_GetCursorFlashSpeed()");

// Registration order: box, button, toggle, label, window, text field, text area, then field order.
const GUISkin::Builtin kRegistrationOrder[GUISkin::kBuiltinStyleCount] = {GUISkin::kBox, GUISkin::kButton,
    GUISkin::kToggle, GUISkin::kLabel, GUISkin::kWindow, GUISkin::kTextField, GUISkin::kTextArea,
    GUISkin::kHorizontalSlider, GUISkin::kHorizontalSliderThumb, GUISkin::kVerticalSlider,
    GUISkin::kVerticalSliderThumb, GUISkin::kHorizontalScrollbar, GUISkin::kHorizontalScrollbarThumb,
    GUISkin::kHorizontalScrollbarLeftButton, GUISkin::kHorizontalScrollbarRightButton, GUISkin::kVerticalScrollbar,
    GUISkin::kVerticalScrollbarThumb, GUISkin::kVerticalScrollbarUpButton, GUISkin::kVerticalScrollbarDownButton,
    GUISkin::kScrollView};

// Names compare ordinally ignoring case: the cache is keyed by the upper-cased name.
System::String* CacheKey(System::String* name)
{
    // The invariant form does not depend on the user's language, so "box" and "Box" both become
    // "BOX" everywhere. Writes to the cache and reads from it must both use this key, or a style
    // that is present will not be found.
    return name->ToUpperInvariant();
}
}

float GUISettings::get_cursorFlashSpeed()
{
    // Zero counts as a real setting and is returned as it is; only a negative value, such as the
    // initial -1, asks the engine.
    return m_CursorFlashSpeed >= 0.0f ? m_CursorFlashSpeed : s_GetCursorFlashSpeed()();
}

GUISkin::GUISkin()
{
    // Neither constructor builds the cache, so the style slots stay null until OnEnable, a setter
    // or the first lookup. The one custom slot starts out null, which BuildStyleCache skips.
    m_Settings = sr::New<GUISettings>();
    m_CustomStyles = sr::Array<GUIStyle*>::New(1);
}

GUISkin::GUISkin(ScriptConstruct c) : ScriptableObject(c)
{
    m_Settings = sr::New<GUISettings>();
    m_CustomStyles = sr::Array<GUIStyle*>::New(1);
}

void GUISkin::CleanupRoots()
{
    // Both statics are shared by all skins. The error style is made again on the next get_error,
    // but a skin has to be made current again by a MakeCurrent call.
    current = nullptr;
    ms_Error = nullptr;
}

void GUISkin::set_font(Font* value)
{
    m_Font = value;
    // Only the current skin may change the shared default font; any other skin hands over its font
    // when MakeCurrent runs.
    if (current == this)
        GUIStyle::SetDefaultFont(m_Font);
    Apply();
}

void GUISkin::SetBuiltin(Builtin which, GUIStyle* style)
{
    // The rebuild has side effects on the argument: a null is replaced by a new empty style, and a
    // style passed in is renamed to the built-in name of its slot.
    m_Styles[which] = style;
    Apply();
}

void GUISkin::set_customStyles(sr::Array<GUIStyle*>* value)
{
    m_CustomStyles = value;
    Apply();
}

GUIStyle* GUISkin::get_error()
{
    // Made on first use and then kept, so a caller may compare a result with this pointer to
    // detect a failed lookup. The red text is set in BuildStyleCache, not here.
    if (ms_Error == nullptr)
    {
        ms_Error = sr::New<GUIStyle>();
        ms_Error->set_name(sr::Str(kGUIErrorStyleName));
    }
    return ms_Error;
}

void GUISkin::Apply()
{
    // A missing array is only logged; the cache is still built from the built-in styles.
    if (m_CustomStyles == nullptr)
        Debug::Log(sr::Str(kGUISkinNoCustomStylesLog));
    BuildStyleCache();
}

void GUISkin::BuildStyleCache()
{
    for (GUIStyle*& style : m_Styles)
    {
        if (style == nullptr)
            style = sr::New<GUIStyle>();
    }
    // Starting from an empty dictionary drops the names of custom styles that have since been
    // removed or renamed.
    m_Styles_Cache = sr::New<System::Collections::Generic::Dictionary<System::String*, GUIStyle*>>();
    for (int i = 0; i < kBuiltinStyleCount; ++i)
    {
        // The index i follows the name table, not the slots. At i = 4 the registration order gives
        // kWindow, which is slot 6, so slot 6 receives the fifth name. A change to one table needs
        // the matching change in the other.
        GUIStyle* style = m_Styles[kRegistrationOrder[i]];
        System::String* name = sr::Str(kGUIBuiltinStyleNames[i]);
        m_Styles_Cache->set_Item(CacheKey(name), style);
        style->set_name(name);
    }
    // Custom styles go in last and set_Item overwrites, so a custom style named like a built-in
    // one wins in lookups by name, while the slot itself keeps the built-in style. Among custom
    // duplicates the later one wins.
    if (m_CustomStyles != nullptr)
    {
        for (int32_t i = 0; i < m_CustomStyles->get_Length(); ++i)
        {
            GUIStyle* style = (*m_CustomStyles)[i];
            if (style != nullptr)
                m_Styles_Cache->set_Item(CacheKey(style->get_name()), style);
        }
    }
    GUIStyle* error = get_error();
    error->set_stretchHeight(true);
    error->get_normal()->set_textColor(Color{1, 0, 0, 1});
}

GUIStyle* GUISkin::FindStyle(System::String* styleName)
{
    if (m_Styles_Cache == nullptr)
        BuildStyleCache();
    // The check has to come before CacheKey, which calls a method on the name. A name that is
    // merely unknown gives null instead of an exception.
    if (styleName == nullptr)
        sr::Raise<System::ArgumentNullException>("key");
    GUIStyle* style = nullptr;
    return m_Styles_Cache->TryGetValue(CacheKey(styleName), sr::Out<GUIStyle*>(style)) ? style : nullptr;
}

GUIStyle* GUISkin::GetStyle(System::String* styleName)
{
    if (GUIStyle* style = FindStyle(styleName))
        return style;
    // There may be no current event when a style is requested outside event handling, so the
    // warning then uses a fixed text in place of the event type number.
    Event* e = Event::get_current();
    System::String* when = e != nullptr ? sr::Format("{0}", int32_t(e->get_type())) : sr::Str(kGUINoEventText);
    // A skin made from code without its engine object has no name to show.
    System::String* skinName = Object::op_Implicit(this) ? get_name() : sr::EmptyString();
    Debug::LogWarning(sr::Format(kGUISkinMissingStyleWarning, styleName, skinName, when));
    return get_error();
}

void GUISkin::MakeCurrent()
{
    current = this;
    GUIStyle::SetDefaultFont(m_Font);
}

namespace
{
// The built-in style slots are one array in C++: each slot is declared as its own stored field.
void AddStyleField(sr::Class* klass, int index)
{
    // The runtime needs byte offsets, so the pointer to member is read as a plain number. This
    // relies on an ABI that stores such a pointer as the offset from the start of the object. With
    // 8-byte pointers, index 3 lies 24 bytes after the first slot.
    auto member = &GUISkin::m_Styles;
    ptrdiff_t base;
    std::memcpy(&base, &member, sizeof(base));
    auto* field = new sr::Field();
    field->name = kGUISkinStyleFieldNames[index];
    field->type = sr::detail::ParamTraits<GUIStyle*>::Describe();
    field->flags = sr::kFieldPrivate;
    field->offset = int32_t(base + ptrdiff_t(index) * ptrdiff_t(sizeof(GUIStyle*)));
    sr::AttributeEntry serialized;
    // The attribute's class is stored as a function to call later, so registering this field does
    // not need SerializeField to be resolved yet.
    serialized.resolve = &sr::ClassOf<SerializeField>;
    serialized.create = [](const void*) -> System::Object* { return sr::New<SerializeField>(); };
    field->attributes.push_back(std::move(serialized));
    sr::AddField(klass, field);
}
}

void RegisterGUISkin(sr::Image* image)
{
    const char* ns = "SedgeEngine";
    using S = GUISettings;
    sr::DefineClass<S, System::Object>(image, ns, "GUISettings")
        .Flags(sr::kClassSerializable)
        .Field("m_DoubleClickSelectsWord", &S::m_DoubleClickSelectsWord, sr::kFieldPrivate)
        .Attribute<SerializeField>()
        .Field("m_TripleClickSelectsLine", &S::m_TripleClickSelectsLine, sr::kFieldPrivate)
        .Attribute<SerializeField>()
        .Field("m_CursorColor", &S::m_CursorColor, sr::kFieldPrivate)
        .Attribute<SerializeField>()
        .Field("m_CursorFlashSpeed", &S::m_CursorFlashSpeed, sr::kFieldPrivate)
        .Attribute<SerializeField>()
        .Field("m_SelectionColor", &S::m_SelectionColor, sr::kFieldPrivate)
        .Attribute<SerializeField>()
        .Method<&S::get_cursorFlashSpeed>("get_cursorFlashSpeed");
    using K = GUISkin;
    // Stored in field order: font, the twenty styles, the custom styles, the settings.
    auto skin = sr::DefineClass<K, ScriptableObject>(image, ns, "GUISkin");
    skin.Field(kGUISkinFontField, &K::m_Font, sr::kFieldPrivate).Attribute<SerializeField>();
    for (int i = 0; i < int(GUISkin::kBuiltinStyleCount); ++i)
        AddStyleField(skin.Get(), i);
    // The former name lets data saved under "customStyles" still load into this field.
    skin.Field(kGUISkinCustomStylesField, &K::m_CustomStyles, sr::kFieldPrivate)
        .Attribute<SerializeField>()
        .Attribute<Serialization::FormerlySerializedAsAttribute>("customStyles")
        .Field(kGUISkinSettingsField, &K::m_Settings, sr::kFieldPrivate)
        .Attribute<SerializeField>()
        .Method<&K::OnEnable>("OnEnable", {}, sr::kMethodPrivate)
        .Method<&K::get_font>("get_font")
        .Method<&K::set_font>("set_font", {"value"})
        .Method<&K::get_box>("get_box")
        .Method<&K::get_button>("get_button")
        .Method<&K::get_label>("get_label")
        .Method<&K::get_window>("get_window")
        .Method<&K::get_customStyles>("get_customStyles")
        .Method<&K::set_customStyles>("set_customStyles", {"value"})
        .Method<&K::get_settings>("get_settings")
        .Method<&K::GetStyle>("GetStyle", {"styleName"})
        .Method<&K::FindStyle>("FindStyle", {"styleName"})
        .Method<&K::MakeCurrent>("MakeCurrent", {}, sr::kMethodPrivate);
}
}
