// A GUI skin's stored fields, as the built-in skin asset holds them: the font,
// twenty styles, custom styles and settings, read by the sequential reader and
// by the tolerant reader against the skin's own type tree, then put to use.
#include "Fuzz/FuzzTarget.h"
#include "Modules/IMGUI/GUIStyle.h"
#include "Platform/ScriptRuntime/ScriptRuntime.h"
#include "Runtime/Mono/SerializationBackend_DirectMemoryAccess/TransferScriptObject.h"
#include "Runtime/Scripting/ScriptingInternalCalls.h"
#include "Runtime/Scripting/Tests/ScriptRuntimeTestStart.h"
#include "Runtime/Serialize/TransferFunctions/SafeBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryWrite.h"
#include "Runtime/Serialize/TransferFunctions/TypeTreeBuilder.h"
#include "ScriptAPI/CoreModule/CoreModule.h"
#include "ScriptAPI/IMGUIModule/GUISkin.h"
#include "ScriptAPI/IMGUIModule/IMGUIModule.h"
#include "ScriptAPI/TextRenderingModule/TextRendering.h"

namespace
{
namespace SE = SedgeEngine;

void Start()
{
    static bool s_Started = false;
    if (s_Started)
        return;
    s_Started = true;
    EnsureFuzzEngine();
    StartScriptRuntimeForTests([] {
        SE::RegisterCoreModule(sr::GetOrCreateImage(SE::kCoreModuleAssembly));
        SE::RegisterTextRenderingModule(sr::GetOrCreateImage(SE::kTextRenderingModuleAssembly));
        SE::RegisterIMGUIModule(sr::GetOrCreateImage(SE::kIMGUIModuleAssembly));
        RegisterBuildInternalCalls();
    });
    SetTestAssemblies({{SE::kCoreModuleAssembly, 0}, {SE::kTextRenderingModuleAssembly, 4}, {SE::kIMGUIModuleAssembly, 4}});
    OnScriptAssembliesLoaded();
}

SE::GUISkin* SampleSkin()
{
    SE::GUISkin* skin = sr::New<SE::GUISkin>();
    for (int i = 0; i < SE::GUISkin::kBuiltinStyleCount; ++i)
    {
        SE::GUIStyle* style = sr::New<SE::GUIStyle>();
        ::GUIStyle& native = *static_cast<::GUIStyle*>(style->m_Ptr);
        native.m_Name = "style";
        native.m_Margin.left = i;
        native.m_FixedHeight = float(i);
        skin->m_Styles[i] = style;
    }
    SE::GUIStyle* custom = sr::New<SE::GUIStyle>();
    static_cast<::GUIStyle*>(custom->m_Ptr)->m_Name = "custom";
    (*skin->m_CustomStyles)[0] = custom;
    return skin;
}

TypeTree& SkinTree()
{
    static TypeTree* s_Tree = nullptr;
    if (s_Tree == nullptr)
    {
        s_Tree = new TypeTree();
        TypeTreeBuilder builder(*s_Tree, 0);
        builder.EnterField("Base", "GUISkin", nullptr, 0);
        SE::GUISkin* sample = SampleSkin();
        TransferScriptObject(builder, sample, sample->GetClass());
        builder.LeaveField();
    }
    return *s_Tree;
}
}  // namespace

SEDGE_FUZZ_INIT(GUISkinFields)
{
    Start();
    SkinTree();
}

namespace
{
// Apart from the target so that no pointer to this input's objects stays in a live
// frame when the collector runs.
__attribute__((noinline)) void ReadSkins(const uint8_t* data, size_t size)
{
    SE::GUISkin* sequential = sr::New<SE::GUISkin>();
    SequentialBinaryRead reader(data, size, 0);
    TransferScriptObject(reader, sequential, sequential->GetClass());

    SE::GUISkin* tolerant = sr::New<SE::GUISkin>();
    SafeBinaryRead safe;
    safe.Init(SkinTree().Root(), data, size, 0);
    if (safe.EnterField("Base", "GUISkin", nullptr, kIgnoreTypeName) > 0)
    {
        TransferScriptObject(safe, tolerant, tolerant->GetClass());
        safe.LeaveField();
    }
    // A skin read from a file is applied and searched by name.
    for (SE::GUISkin* skin : {sequential, tolerant})
    {
        skin->Apply();
        skin->FindStyle(sr::Str("custom"));
    }
}
}  // namespace

SEDGE_FUZZ_TARGET(GUISkinFields)
{
    Start();
    ReadSkins(data, size);
    CollectFuzzScriptObjects();
    return 0;
}

SEDGE_FUZZ_SEEDS(GUISkinFields)
{
    Start();
    SE::GUISkin* skin = SampleSkin();
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    SequentialBinaryWrite writer(bytes, 0);
    TransferScriptObject(writer, skin, skin->GetClass());
    write("skin", bytes.data(), bytes.size());
}
