#include "Runtime/Mono/MonoManager.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Bindings/ScriptingClasses/CoreScriptingClasses.h"
#include "Platform/ScriptRuntime/ScriptRuntime.h"
#include "Runtime/Core/Callbacks/GlobalCallbacks.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingExceptions.h"
#include "Runtime/Scripting/ScriptingInternalCalls.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Scripting/ScriptingProfiler.h"
#include "Runtime/Utilities/ProjectFolder.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"

IMPLEMENT_OBJECT_CLASS(MonoManager, kClassMonoManager)
IMPLEMENT_OBJECT_SERIALIZE(MonoManager)

namespace
{
const char* const kNativeClassNamespaces[] = {"SedgeEngine", "SedgeEngine.Audio", "SedgeEngine.Playables",
    "SedgeEngine.Playables.Audio", "SedgeEngine.S2D", "SedgeEngine.AI", "SedgeEngine.Profiling", "SedgeEngine.XR",
    "SedgeEngine.Rendering", "SedgeEngine.Animations", "SedgeEngine.Tilemaps", "SedgeEngine.Experimental.S2D",
    "SedgeEngine.Video", "SedgeEngine.Experimental.VFX"};

// The script class of a native class: its module's assembly, first namespace that has it.
sr::Class* FindScriptClassForNative(const char* className, const char* moduleName, sr::Class* requiredBase)
{
    const core::string assembly = FormatText("SedgeEngine.%sModule.dll", moduleName);
    for (const char* ns : kNativeClassNamespaces)
    {
        sr::Class* klass = FindManagedClassInAssembly(assembly.c_str(), ns, className);
        if (klass == nullptr)
            continue;
        if (requiredBase != nullptr && !ManagedClassIsSubclassOf(klass, requiredBase))
            continue;
        return klass;
    }
    return nullptr;
}

core::string BareAssemblyName(const core::string& fileName)
{
    const char* s = fileName.c_str();
    const char* slash = std::strrchr(s, '/');
    const char* start = slash ? slash + 1 : s;
    const char* dot = std::strrchr(start, '.');
    return core::string(start, dot ? size_t(dot - start) : std::strlen(start), kMemString);
}
}

// --- ScriptingManager

ScriptingManager::ScriptingManager(MemLabelId label, ObjectCreationMode mode)
    : GlobalGameManager(label, mode)
    , m_Scripts(kMemScriptManager)
    , m_CommonClasses()
    , m_ClassByNativeType(kMemScriptManager)
    , m_NativeTypeByClass(kMemScriptManager)
    , m_AssemblyNames(kMemScriptManager)
    , m_AssemblyTypes(kMemScriptManager)
    , m_Images(kMemScriptManager)
{
}

core::string ScriptingManager::GetAssemblyName(int index) const
{
    if (index >= 0 && index < int(m_Images.size()) && m_Images[size_t(index)] != nullptr && index < GetAssemblyCount())
        return core::string(m_AssemblyNames[size_t(index)].c_str(), kMemString);
    return core::string(kMemString);
}

sr::Image* ScriptingManager::GetAssemblyImage(int index) const
{
    return index >= 0 && index < int(m_Images.size()) ? m_Images[size_t(index)] : nullptr;
}

uint32_t ScriptingManager::GetAssemblyIndexOfImage(const sr::Image* image) const
{
    for (size_t i = 0; i < m_Images.size(); ++i)
        if (image != nullptr && m_Images[i] == image)
            return uint32_t(i);
    return 0xFFFFFFFFu;
}

int32_t ScriptingManager::GetAssemblyType(int index) const
{
    return index >= 0 && index < int(m_AssemblyTypes.size()) ? m_AssemblyTypes[size_t(index)] : 0;
}

sr::Class* ScriptingManager::ScriptClassOfNativeType(const TypeRecord* type) const
{
    if (type == nullptr || !type->HasValidRuntimeTypeIndex() || type->runtimeTypeIndex >= m_ClassByNativeType.size())
        return nullptr;
    return m_ClassByNativeType[type->runtimeTypeIndex];
}

const TypeRecord* ScriptingManager::NativeTypeOfScriptClass(const sr::Class* klass) const
{
    auto it = std::lower_bound(m_NativeTypeByClass.begin(), m_NativeTypeByClass.end(), klass,
        [](const std::pair<sr::Class*, const TypeRecord*>& e, const sr::Class* k) { return e.first < k; });
    return it != m_NativeTypeByClass.end() && it->first == klass ? it->second : nullptr;
}

void ScriptingManager::SetAssemblies(const dynamic_array<core::string>& names, const dynamic_array<int32_t>& types)
{
    m_AssemblyNames.clear();
    for (const core::string& n : names)
        m_AssemblyNames.push_back(n);
    m_AssemblyTypes.clear();
    for (int32_t t : types)
        m_AssemblyTypes.push_back(t);
}

template<class TransferFunction>
void ScriptingManager::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Scripts, "m_Scripts");
    transfer.Transfer(m_AssemblyNames, "m_AssemblyNames");
    transfer.Transfer(m_AssemblyTypes, "m_AssemblyTypes");
}

// --- MonoManager

MonoManager::MonoManager(MemLabelId label, ObjectCreationMode mode)
    : ScriptingManager(label, mode), m_AssemblyNameToIndex()
{
}

MonoManager::~MonoManager()
{
    if (GetScriptStackTraceProvider() == &ScriptStackTraceHook)
        SetScriptStackTraceProvider(nullptr);
    if (ManagerInstanceAt(kMonoManager) == this)
    {
        CleanupCommonScriptingClasses();
        SetManagerInstance(kMonoManager, nullptr);
    }
}

template<class TransferFunction>
void MonoManager::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
}

int MonoManager::FindAssemblyIndex(const char* name) const
{
    // A few dozen entries at most: a scan costs less than building a key string per class lookup.
    if (name == nullptr)
        return -1;
    const size_t length = std::strlen(name);
    for (const auto& entry : m_AssemblyNameToIndex)
        if (entry.first.size() == length && std::memcmp(entry.first.c_str(), name, length) == 0)
            return entry.second;
    return -1;
}

void MonoManager::LoadAssemblies()
{
    m_Images.clear();
    m_Images.resize_initialized(m_AssemblyNames.size(), nullptr);
    m_AssemblyNameToIndex.clear();
    for (size_t j = 0; j < m_AssemblyNames.size(); ++j)
    {
        const core::string& name = m_AssemblyNames[j];
        if (name.empty())
            continue;
        // Our assemblies are images registered by their script modules.
        sr::Image* image = sr::FindImage(name.c_str());
        m_Images[j] = image;
        if (image == nullptr)
            continue;
        m_AssemblyNameToIndex[name] = int(j);
        m_AssemblyNameToIndex[BareAssemblyName(name)] = int(j);
    }
}

namespace
{
// What the class maps of the last rebuild were built from, and the maps. Every
// wake of a manager rebuilds them; while nothing they depend on changed, the
// result is the same and is copied instead of searched again.
struct ClassMapCache
{
    std::vector<uintptr_t> signature;
    std::string assemblyNames;
    dynamic_array<sr::Class*> classByNativeType{kMemScriptManager};
    dynamic_array<std::pair<sr::Class*, const TypeRecord*>> nativeTypeByClass{kMemScriptManager};
    // The classes that stand for exactly one native class: their user data is that class.
    dynamic_array<std::pair<sr::Class*, const TypeRecord*>> userData{kMemScriptManager};
    bool valid = false;
};

ClassMapCache& TheClassMapCache()
{
    static ClassMapCache* cache = new ClassMapCache();
    return *cache;
}

void AddWord(std::vector<uintptr_t>& out, const void* p)
{
    out.push_back(reinterpret_cast<uintptr_t>(p));
}
}

void MonoManager::RebuildClassMaps()
{
    ClassMapCache& cache = TheClassMapCache();
    std::vector<uintptr_t> signature;
    std::string assemblyNames;
    // The class searches go through the published manager's assembly list.
    const MonoManager* consulted = MonoManagerInstanceOrNull();
    signature.push_back(consulted != nullptr ? 1 : 0);
    if (consulted != nullptr)
    {
        signature.push_back(consulted->m_AssemblyNames.size());
        for (const core::string& name : consulted->m_AssemblyNames)
        {
            assemblyNames.append(name.c_str(), name.size());
            assemblyNames.push_back('\0');
        }
        signature.push_back(consulted->m_AssemblyTypes.size());
        for (int32_t type : consulted->m_AssemblyTypes)
            signature.push_back(uintptr_t(uint32_t(type)));
        signature.push_back(consulted->m_Images.size());
        for (const sr::Image* image : consulted->m_Images)
            AddWord(signature, image);
    }
    // Every script class of every image (classes are only ever added, or the list cut back).
    const std::vector<sr::Image*>& images = sr::Images();
    signature.push_back(images.size());
    for (const sr::Image* image : images)
    {
        AddWord(signature, image);
        signature.push_back(image->classes.size());
        for (const sr::Class* klass : image->classes)
            AddWord(signature, klass);
    }
    // The native classes, their numbering and their bases.
    dynamic_array<const TypeRecord*> types(kMemTempAlloc);
    FindAllDerivedTypes(Object::GetTypeStatic(), types, false);
    signature.push_back(GetRuntimeTypeCount());
    signature.push_back(types.size());
    for (const TypeRecord* type : types)
    {
        AddWord(signature, type);
        AddWord(signature, type->base);
        AddWord(signature, type->className);
        AddWord(signature, type->moduleName);
        signature.push_back(type->runtimeTypeIndex);
    }
    for (const char* name : {"Collision", "Collision2D", "bool", "int", "float"})
        AddWord(signature, FindTypeRecordByName(name));
    AddWord(signature, m_CommonClasses.boolean);
    AddWord(signature, m_CommonClasses.int32);
    AddWord(signature, m_CommonClasses.floatSingle);

    if (cache.valid && cache.signature == signature && cache.assemblyNames == assemblyNames)
    {
        m_ClassByNativeType = cache.classByNativeType;
        m_NativeTypeByClass = cache.nativeTypeByClass;
        for (const auto& entry : cache.userData)
            SetManagedClassUserData(entry.first, const_cast<TypeRecord*>(entry.second));
        return;
    }
    cache.valid = false;
    cache.userData.clear();
    dynamic_array<std::pair<sr::Class*, const TypeRecord*>>& userData = cache.userData;
    const TypeRecord* objectType = Object::GetTypeStatic();

    m_ClassByNativeType.clear();
    m_ClassByNativeType.resize_initialized(GetRuntimeTypeCount(), nullptr);
    m_NativeTypeByClass.clear();

    sr::Class* scriptObject = FindManagedClass("SedgeEngine.dll", "SedgeEngine", "Object");
    for (const TypeRecord* type : types)
    {
        if (!type->HasValidRuntimeTypeIndex() || type->runtimeTypeIndex >= m_ClassByNativeType.size())
            continue;
        sr::Class* found = nullptr;
        sr::Class* own = nullptr;
        for (const TypeRecord* t = type; t != nullptr; t = t->base)
        {
            found = FindScriptClassForNative(t->className, t->moduleName, scriptObject);
            if (t == type)
                own = found;
            if (found != nullptr || t == objectType)
                break;
        }
        // Object itself maps to SedgeEngine.Object, whatever module it names.
        if (type == objectType)
        {
            if (found == nullptr)
                found = scriptObject;
            own = scriptObject;
        }
        m_ClassByNativeType[type->runtimeTypeIndex] = found;
        if (own != nullptr && own == found)
        {
            m_NativeTypeByClass.push_back(std::make_pair(own, type));
            SetManagedClassUserData(own, const_cast<TypeRecord*>(type));
            userData.push_back(std::make_pair(own, type));
        }
    }

    struct PseudoType
    {
        const char* typeName;
        const char* module;
        const char* className;
    };
    const PseudoType pseudo[] = {{"Collision", "Physics", "Collision"}, {"Collision2D", "Physics2D", "Collision2D"}};
    for (const PseudoType& p : pseudo)
    {
        const TypeRecord* record = FindTypeRecordByName(p.typeName);
        sr::Class* klass = FindScriptClassForNative(p.className, p.module, nullptr);
        if (record != nullptr && klass != nullptr)
            m_NativeTypeByClass.push_back(std::make_pair(klass, record));
    }
    const std::pair<const char*, sr::Class*> primitives[] = {{"bool", m_CommonClasses.boolean},
        {"int", m_CommonClasses.int32}, {"float", m_CommonClasses.floatSingle}};
    for (const auto& p : primitives)
    {
        const TypeRecord* record = FindTypeRecordByName(p.first);
        if (record != nullptr && p.second != nullptr)
            m_NativeTypeByClass.push_back(std::make_pair(p.second, record));
    }

    std::stable_sort(m_NativeTypeByClass.begin(), m_NativeTypeByClass.end(),
        [](const std::pair<sr::Class*, const TypeRecord*>& a, const std::pair<sr::Class*, const TypeRecord*>& b) {
            return a.first < b.first;
        });
    auto last = std::unique(m_NativeTypeByClass.begin(), m_NativeTypeByClass.end(),
        [](const std::pair<sr::Class*, const TypeRecord*>& a, const std::pair<sr::Class*, const TypeRecord*>& b) {
            return a.first == b.first;
        });
    m_NativeTypeByClass.resize_uninitialized(size_t(last - m_NativeTypeByClass.begin()));

    cache.signature.swap(signature);
    cache.assemblyNames.swap(assemblyNames);
    cache.classByNativeType = m_ClassByNativeType;
    cache.nativeTypeByClass = m_NativeTypeByClass;
    cache.valid = true;
}

namespace
{
void TellStackTraceUtilityTheProjectFolder()
{
    sr::Method* method = GetCoreScriptingClasses()->StackTraceUtility_SetProjectFolder;
    if (method == nullptr)
        return;
    core::string folder(GetProjectFolderText());
    for (char& c : folder)
        if (c == '\\')
            c = '/';
    if (!folder.empty() && folder[folder.size() - 1] != '/')
        folder += '/';
    ScriptingInvocation invocation(method);
    invocation.AddString(folder.c_str());
    invocation.Invoke();
}
}

void MonoManager::AwakeFromLoad(AwakeFromLoadMode mode)
{
    Super::AwakeFromLoad(mode);
    if (ManagerInstanceAt(kMonoManager) == nullptr)
        SetManagerInstance(kMonoManager, this);

    LoadAssemblies();

    if (sr::Method* m = FindManagedMethodByName("SedgeEngine.CoreModule.dll", "SedgeEngine", "SedgeSynchronizationContext",
            "InitializeSynchronizationContext"))
    {
        ScriptingInvocation invocation(m);
        invocation.Invoke();
    }
    if (FindManagedClassMethodInAssembly("SedgeEngine.dll", "SedgeEngine", "UnhandledExceptionHandler", "RegisterUECatcher"))
    {
        ScriptingInvocation invocation("SedgeEngine.dll", "SedgeEngine", "UnhandledExceptionHandler", "RegisterUECatcher");
        invocation.Invoke();
    }

    CleanupCommonScriptingClasses();
    InitializeCommonScriptingClasses();
    TellStackTraceUtilityTheProjectFolder();

    RebuildClassMaps();
    SetScriptStackTraceProvider(&ScriptStackTraceHook);
    GetGlobalCallbacks().scriptingRuntimeLoaded.Invoke();
}

MonoManager* MonoManagerInstanceOrNull()
{
    return static_cast<MonoManager*>(ManagerInstanceAt(kMonoManager));
}

MonoManager& MonoManagerInstance()
{
    return *MonoManagerInstanceOrNull();
}

ScriptingManager& ScriptingManagerInstance()
{
    return MonoManagerInstance();
}

System::Object* NewScriptObjectOfClass(sr::Class* klass)
{
    return NewManagedObject(klass);
}

// --- runtime start-up

bool InitializeScriptingRuntime(const char* /*configFolder*/, const char* /*dataFolder*/, int /*argumentCount*/,
    const char** /*arguments*/)
{
    // Registrations made before the runtime exists are recorded by it.
    RegisterBuildInternalCalls();
    sr::Initialize();
    if (!sr::IsInitialized())
        return false;
    g_ManagedClassUserDataOffset = sr::UserDataOffset();
    InitializeScriptingProfiler();
    return true;
}

void ShutdownScriptingRuntime()
{
    CleanupScriptingProfiler();
    if (GetScriptStackTraceProvider() == &ScriptStackTraceHook)
        SetScriptStackTraceProvider(nullptr);
}
