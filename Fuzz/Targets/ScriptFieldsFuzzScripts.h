#pragma once
// The script classes the script-field fuzz targets read into: every structural
// kind (values, strings, wrappers, nested objects, lists, arrays, managed
// references) in one class of its own script assembly.
#include <cstring>

#include "Fuzz/FuzzTarget.h"
#include "Modules/JSONSerialize/Public/JSONScriptObject.h"
#include "Packages/UI/Controls/Dropdown.h"
#include "Packages/UI/Controls/Selectable.h"
#include "Packages/UI/EventSystem/EventTrigger.h"
#include "Packages/UI/UIModule.h"
#include "Platform/ScriptRuntime/ScriptRuntime.h"
#include "Platform/ScriptRuntime/System/Collections/Generic/List.h"
#include "Runtime/Scripting/Tests/ScriptRuntimeTestStart.h"
#include "ScriptAPI/CoreModule/AnimationCurve.h"
#include "ScriptAPI/CoreModule/Attributes.h"
#include "ScriptAPI/CoreModule/EngineTypes.h"
#include "ScriptAPI/CoreModule/CoreModule.h"
#include "ScriptAPI/CoreModule/Vector.h"
#include "ScriptAPI/JSONSerializeModule/JsonUtility.h"
#include "Packages/UI/Core/CanvasScriptAPI.h"
#include "ScriptAPI/TextRenderingModule/TextRendering.h"

namespace FuzzScripts
{
struct Part
{
    int32_t a;
    SedgeEngine::Vector3 v;
};
struct Link : System::Object
{
    int32_t value;
    Link* next;
    Part part;
};
struct Record : System::Object
{
    int32_t number;
    bool flag;
    double d;
    int64_t big;
    System::String* text;
    Part part;
    Link* plain;
    sr::Array<int32_t>* ints;
    sr::Array<System::String*>* strings;
    sr::Array<Part>* parts;
    System::Collections::Generic::List<Link*>* links;
    SedgeEngine::AnimationCurve* curve;
    SedgeEngine::Gradient* gradient;
    Link* first;
    Link* second;
    sr::Array<Link*>* shared;
    SedgeEngine::UI::Navigation navigation;
    SedgeEngine::UI::StateColors colors;
    SedgeEngine::UI::SpriteState sprites;
    SedgeEngine::UI::StateAnimationTriggers* triggers;
    System::Collections::Generic::List<SedgeEngine::EventSystems::TriggerEntry*>* entries;
    SedgeEngine::UI::ChoiceList* choices;
};

inline void Start()
{
    static bool s_Started = false;
    if (s_Started)
        return;
    s_Started = true;
    StartScriptRuntimeForTests([] {
        SedgeEngine::RegisterCoreModule(sr::GetOrCreateImage(SedgeEngine::kCoreModuleAssembly));
        SedgeEngine::RegisterJSONSerializeModule(sr::GetOrCreateImage(SedgeEngine::kJSONSerializeModuleAssembly));
        SedgeEngine::RegisterTextRenderingModule(sr::GetOrCreateImage(SedgeEngine::kTextRenderingModuleAssembly));
        SedgeEngine::UI::RegisterUIModule(sr::GetOrCreateImage(SedgeEngine::UI::kUIAssembly));
        sr::Image* image = sr::GetOrCreateImage("SedgeFuzzScripts.dll");
        const uint32_t serializable = sr::kClassSerializable;
        using SedgeEngine::SerializeReference;
        sr::DefineValueType<Part>(image, "FuzzScripts", "Part").Flags(serializable).Field("a", &Part::a).Field("v", &Part::v);
        sr::DefineClass<Link, System::Object>(image, "FuzzScripts", "Link")
            .Flags(serializable)
            .Field("value", &Link::value)
            .Field("next", &Link::next).Attribute<SerializeReference>()
            .Field("part", &Link::part);
        sr::DefineClass<Record, System::Object>(image, "FuzzScripts", "Record")
            .Flags(serializable)
            .Field("number", &Record::number).Field("flag", &Record::flag).Field("d", &Record::d).Field("big", &Record::big)
            .Field("text", &Record::text).Field("part", &Record::part).Field("plain", &Record::plain)
            .Field("ints", &Record::ints).Field("strings", &Record::strings).Field("parts", &Record::parts)
            .Field("links", &Record::links).Field("curve", &Record::curve).Field("gradient", &Record::gradient)
            .Field("first", &Record::first).Attribute<SerializeReference>()
            .Field("second", &Record::second).Attribute<SerializeReference>()
            .Field("shared", &Record::shared).Attribute<SerializeReference>()
            .Field("navigation", &Record::navigation).Field("colors", &Record::colors).Field("sprites", &Record::sprites)
            .Field("triggers", &Record::triggers).Field("entries", &Record::entries).Field("choices", &Record::choices);
    });
    SetTestAssemblies({{SedgeEngine::kCoreModuleAssembly, 0}, {"SedgeFuzzScripts.dll", 2},
        {SedgeEngine::kUIModuleAssembly, 2}, {SedgeEngine::UI::kUIAssembly, 2}});
}

inline sr::Class* RecordClass()
{
    return sr::ClassOf<Record>();
}

// A record with every field set, as the seeds are made from.
inline Record* SampleRecord()
{
    Record* r = sr::New<Record>();
    r->number = 12;
    r->flag = true;
    r->d = 0.25;
    r->big = -9;
    r->text = sr::Str("text");
    r->part = {3, {1, 2, 3}};
    r->plain = sr::New<Link>();
    r->ints = sr::Array<int32_t>::New(3);
    r->strings = sr::Array<System::String*>::New(2);
    (*r->strings)[0] = sr::Str("s");
    r->parts = sr::Array<Part>::New(2);
    r->links = sr::New<System::Collections::Generic::List<Link*>>();
    r->links->Add(sr::New<Link>());
    auto* keys = sr::Array<SedgeEngine::Keyframe>::New(2);
    (*keys)[1] = SedgeEngine::Keyframe::Create(1, 2);
    r->curve = sr::New<SedgeEngine::AnimationCurve>(keys);
    r->gradient = sr::New<SedgeEngine::Gradient>();
    r->first = sr::New<Link>();
    r->first->value = 5;
    r->first->next = sr::New<Link>();
    r->second = r->first;
    r->shared = sr::Array<Link*>::New(2);
    (*r->shared)[1] = r->first->next;
    r->navigation = SedgeEngine::UI::Navigation::get_defaultNavigation();
    r->colors = SedgeEngine::UI::StateColors::get_defaultColors();
    r->triggers = sr::New<SedgeEngine::UI::StateAnimationTriggers>();
    r->entries = sr::New<System::Collections::Generic::List<SedgeEngine::EventSystems::TriggerEntry*>>();
    r->entries->Add(sr::New<SedgeEngine::EventSystems::TriggerEntry>());
    r->choices = sr::New<SedgeEngine::UI::ChoiceList>();
    r->choices->m_Items->Add(sr::New<SedgeEngine::UI::ChoiceData>(sr::Str("choice")));
    return r;
}

// The stored UI classes: each reads the same bytes as the record does.
inline std::vector<sr::Class*> UIClasses()
{
    std::vector<sr::Class*> classes;
    sr::Image* ui = sr::FindImage(SedgeEngine::UI::kUIAssembly);
    for (const char* name : {"GraphicRaycaster", "Image", "RawImage", "Text", "TextStyleSettings", "Selectable", "Button",
             "Toggle", "ToggleGroup", "Slider", "Scrollbar", "Dropdown", "DropdownEntry"})
        if (sr::Class* klass = sr::FindClass(ui, "SedgeEngine.UI", name))
            classes.push_back(klass);
    for (const char* name : {"StandaloneInputModule", "TouchInputModule", "PhysicsRaycaster", "Physics2DRaycaster"})
        if (sr::Class* klass = sr::FindClass(ui, "SedgeEngine.EventSystems", name))
            classes.push_back(klass);
    return classes;
}
}
