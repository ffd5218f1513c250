/*
 * Starts the engine and the script runtime for tests, and supplies the objects and log captures
 * the tests work with. StartScriptingWithTestAssembly builds on StartScriptingForTests, then
 * registers the assembly's classes once per name and sets the list of test assemblies. Installing
 * and restoring the delayed call manager form a pair that shares m_PreviousCalls and m_Calls. A
 * LogEntryCapture collects entries through a global callback for as long as it lives, and its
 * query methods search what has arrived so far.
 */
#include "Runtime/Scripting/Tests/ScriptingTestSupport.h"

#include <set>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Core/Callbacks/GlobalCallbacks.h"
#include "Runtime/Graphics/Sprite.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Misc/DelayedCallManager.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Scripting/BindingHelpers.h"
#include "Runtime/Scripting/Tests/ScriptRuntimeTestStart.h"
#include "ScriptAPI/CoreModule/CoreModule.h"

bool StartScriptingForTests()
{
    InitializeEngineNoGraphics();
    InitializeEngineGraphics(); // runs the class post-registration steps
    return StartScriptRuntimeForTests([] {
        SedgeEngine::RegisterCoreModule(sr::GetOrCreateImage(SedgeEngine::kCoreModuleAssembly));
        // Creates the image under this name, which UseTestAssemblies also puts in its list.
        sr::GetOrCreateImage("SedgeEngine.dll");
    });
}

void* MakeSpriteForTests(void* texture, float x, float y, float width, float height, float pivotX, float pivotY,
    float pixelsPerUnit, const float* border)
{
    // A texture without a native object gives no sprite, and the caller gets null.
    Texture2D* native = NativeOrNull<Texture2D>(static_cast<ScriptingObjectPtr>(texture));
    if (native == nullptr)
        return nullptr;
    Sprite* sprite = Object::Produce<Sprite>();
    sprite->SetRect(Rectf(x, y, width, height));
    sprite->SetPivot(Vector2f(pivotX, pivotY));
    // The border is optional; if given, it must point to four floats.
    if (border != nullptr)
        sprite->SetBorder(Vector4f(border[0], border[1], border[2], border[3]));
    sprite->SetPixelsToUnits(pixelsPerUnit);
    sprite->SetIsPolygon(false);
    sprite->GetRenderData().texture = PPtr<Texture2D>(native);
    // Comes after the rect, pivot, border, scale and texture are set, so that the render data is
    // prepared from the final values.
    sprite->PrepareRenderData(false);
    sprite->AwakeFromLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    return ScriptingWrapperFor(sprite);
}

void UseTestAssemblies(std::initializer_list<const char*> testAssemblies)
{
    // The two engine assemblies head every list, so callers name only their own.
    std::vector<TestAssembly> assemblies = {{"SedgeEngine.dll", 0}, {SedgeEngine::kCoreModuleAssembly, 2}};
    for (const char* name : testAssemblies)
        assemblies.push_back({name, 2});
    SetTestAssemblies(assemblies.data(), assemblies.size());
}

bool StartScriptingWithTestAssembly(const char* assembly, void (*registerOnce)(sr::Image* image))
{
    if (!StartScriptingForTests())
        return false;
    static std::set<std::string> s_Registered;
    // insert().second is true only the first time a name is seen. A later call with the same name
    // does not run its registerOnce, even if it is a different function.
    if (s_Registered.insert(assembly).second)
        registerOnce(sr::GetOrCreateImage(assembly));
    // Set on every call, since another suite may have set a different list in between.
    UseTestAssemblies({assembly});
    return true;
}

void ScriptComponentTest::InstallDelayedCallManager()
{
    // Has to be matched by RestoreDelayedCallManager: a second install before that would overwrite
    // the manager remembered here.
    m_PreviousCalls = ManagerInstanceAt(kDelayedCallManager);
    m_Calls = Object::Produce<DelayedCallManager>();
    SetManagerInstance(kDelayedCallManager, m_Calls);
}

void ScriptComponentTest::RestoreDelayedCallManager()
{
    // The previous manager goes back into the slot before the test's own is destroyed.
    SetManagerInstance(kDelayedCallManager, m_PreviousCalls);
    DestroyObjectHighLevel(m_Calls);
}

GameObject* ScriptComponentTest::NewGameObject(const char* name)
{
    // The object is not recorded anywhere here, so destroying it is left to the caller.
    GameObject* go = Object::Produce<GameObject>();
    go->Reset();
    go->SetName(name);
    go->AwakeFromLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    go->Activate();
    return go;
}

namespace
{
void OnLogEntry(const void* self, const LogEntryData& e, LogType type, bool)
{
    // The callback hands its user pointer back as const. The constructor registered a non-const
    // this, so casting the const away is valid.
    const_cast<LogEntryCapture*>(static_cast<const LogEntryCapture*>(self))
        ->entries.push_back({e.message, e.alternateMessage, e.strippedStackTrace, e.stackTrace, e.mode, e.instanceID, type});
}
}

LogEntryCapture::LogEntryCapture()
{
    GetGlobalCallbacks().logMessage.Register(&OnLogEntry, this);
}

LogEntryCapture::~LogEntryCapture()
{
    // Uses the same function and pointer pair as the constructor, so other live captures stay
    // registered.
    GetGlobalCallbacks().logMessage.Unregister(&OnLogEntry, this);
}

// Returns the first match or null. The pointer refers into entries, so it lasts no longer than the
// entry itself.
const CapturedLogEntry* LogEntryCapture::Find(const std::string& text) const
{
    for (const CapturedLogEntry& e : entries)
        if (e.message.find(text) != std::string::npos)
            return &e;
    return nullptr;
}

// An instanceID of 0 matches entries of any object; other values must match in the same entry as
// the text.
bool LogEntryCapture::Has(const std::string& text, int32_t instanceID) const
{
    for (const CapturedLogEntry& e : entries)
        if (e.message.find(text) != std::string::npos && (instanceID == 0 || e.instanceID == instanceID))
            return true;
    return false;
}

// Counts entries, not occurrences: a message that contains the text twice adds 1.
int LogEntryCapture::Count(const std::string& text) const
{
    int n = 0;
    for (const CapturedLogEntry& e : entries)
        n += e.message.find(text) != std::string::npos ? 1 : 0;
    return n;
}

void* AddScriptComponentForTests(GameObject& go, const char* image, const char* ns, const char* name)
{
    MonoBehaviour* behaviour = Object::Produce<MonoBehaviour>();
    // The script class is set before the component joins the object, and both happen before it is
    // reset and woken.
    behaviour->GetScriptReference().SetScriptByClass(*behaviour, sr::FindClass(sr::FindImage(image), ns, name), nullptr);
    go.AppendComponent(behaviour);
    behaviour->Reset();
    behaviour->AwakeFromLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    return behaviour->GetScriptInstance();
}
