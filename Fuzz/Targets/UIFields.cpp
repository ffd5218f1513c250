// Serialized fields of the UI framework's components, as a scene's script
// component data holds them: the first byte picks the class, the rest is read
// by the sequential reader and by the tolerant reader against the class's tree.
#include <map>
#include <string>

#include "Fuzz/FuzzScriptObjects.h"
#include "Fuzz/FuzzTarget.h"
#include "Modules/JSONSerialize/Public/JSONScriptObject.h"
#include "Packages/UI/UIModule.h"
#include "Platform/ScriptRuntime/ScriptRuntime.h"
#include "Runtime/Scripting/Tests/ScriptRuntimeTestStart.h"
#include "ScriptAPI/CoreModule/CoreModule.h"
#include "ScriptAPI/IMGUIModule/IMGUIModule.h"
#include "ScriptAPI/InputLegacyModule/Input.h"
#include "ScriptAPI/TextRenderingModule/TextRendering.h"

namespace
{
// Every serialized component class of "SedgeEngine.UI.dll"; new ones are appended.
const std::vector<const char*>& UIFuzzedClasses()
{
    // A fuzz input names its class by position in this list, so inserting or reordering names
    // would make stored inputs select a different class.
    static const std::vector<const char*> classes = {
        "LayoutElement", "HorizontalLayoutGroup", "VerticalLayoutGroup", "GridLayoutGroup", "ContentSizeFitter",
        "AspectRatioFitter", "CanvasScaler", "ScrollRect",
        "InputField",
    };
    return classes;
}

void Start()
{
    // The init, target and seed code each call this function; the flag lets only the first call
    // start the runtime and register the modules.
    static bool s_Started = false;
    if (s_Started)
        return;
    s_Started = true;
    StartScriptRuntimeForTests([] {
        SedgeEngine::RegisterCoreModule(sr::GetOrCreateImage(SedgeEngine::kCoreModuleAssembly));
        SedgeEngine::RegisterTextRenderingModule(sr::GetOrCreateImage(SedgeEngine::kTextRenderingModuleAssembly));
        SedgeEngine::RegisterIMGUIModule(sr::GetOrCreateImage(SedgeEngine::kIMGUIModuleAssembly));
        SedgeEngine::RegisterInputLegacyModule(sr::GetOrCreateImage(SedgeEngine::kInputLegacyModuleAssembly));
        SedgeEngine::UI::RegisterUIModule(sr::GetOrCreateImage(SedgeEngine::UI::kUIAssembly));
    });
    SetTestAssemblies({{SedgeEngine::kCoreModuleAssembly, 0}, {SedgeEngine::UI::kUIAssembly, 2}});
}

// The modulo lets any first byte name a class: with nine names, byte 10 gives index 1,
// HorizontalLayoutGroup.
sr::Class* ClassAt(size_t index)
{
    const std::vector<const char*>& names = UIFuzzedClasses();
    return sr::FindClass(sr::FindImage(SedgeEngine::UI::kUIAssembly), "SedgeEngine.UI", names[index % names.size()]);
}
}  // namespace

SEDGE_FUZZ_INIT(UIFields)
{
    Start();
    for (size_t i = 0; i < UIFuzzedClasses().size(); ++i)
        FuzzedTypeTree(ClassAt(i));
}

SEDGE_FUZZ_TARGET(UIFields)
{
    Start();
    if (size == 0)
        return 0;
    sr::Class* klass = ClassAt(data[0]);
    // Both readers get the same bytes after the selector. An input of one byte leaves size at 0,
    // so both then run on no data at all.
    ++data;
    --size;
    System::Object* sequential = NewFuzzedObject(klass);
    SequentialBinaryRead reader(data, size, 0);
    TransferScriptObject(reader, sequential, klass);

    // A second object keeps values left by the sequential read out of the tolerant one.
    System::Object* tolerant = NewFuzzedObject(klass);
    SafeBinaryRead safe;
    safe.Init(FuzzedTypeTree(klass).Root(), data, size, 0);
    // Fields are transferred only once the tree's root has been entered, and LeaveField stays
    // inside this block so that it pairs with a successful entry.
    if (safe.EnterField("Base", klass->name.c_str(), nullptr, kIgnoreTypeName) > 0)
    {
        TransferScriptObject(safe, tolerant, klass);
        safe.LeaveField();
    }
    sr::RunPendingFinalizers();
    return 0;
}

SEDGE_FUZZ_SEEDS(UIFields)
{
    Start();
    for (size_t i = 0; i < UIFuzzedClasses().size(); ++i)
    {
        sr::Class* klass = ClassAt(i);
        dynamic_array<uint8_t> fields(kMemTempAlloc);
        // Flags 0 match those of the target's sequential reader, so the seed is laid out as that
        // reader expects.
        SequentialBinaryWrite writer(fields, 0);
        TransferScriptObject(writer, NewFuzzedObject(klass), klass);
        // The selector goes first. ScrollRect has index 7, and 7 % 9 leads ClassAt back to it.
        std::vector<uint8_t> bytes(1, uint8_t(i));
        bytes.insert(bytes.end(), fields.begin(), fields.end());
        write(UIFuzzedClasses()[i], bytes.data(), bytes.size());
    }
}
