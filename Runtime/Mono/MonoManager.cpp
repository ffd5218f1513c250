/*
 * Resolves the script assemblies to runtime images and keeps the two-way mapping between native
 * types and script classes. AwakeFromLoad drives it: it publishes the manager, loads the images,
 * prepares the common script classes and then rebuilds the class maps, each step relying on the
 * ones before. Signatures of everything the lookups read let a later wake reuse earlier tables and
 * maps. The lookup methods only read what the last wake left behind. Runtime start-up and shutdown
 * sit at the end and frame all of this.
 */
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
#include "Runtime/Scripting/ScriptingManagedProxySupport.h"
#include "Runtime/Scripting/ScriptingClassesTable.h"
#include "Runtime/Scripting/ScriptingProfiler.h"
#include "Runtime/Utilities/ProjectFolder.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"

IMPLEMENT_OBJECT_CLASS(MonoManager, kClassMonoManager)
IMPLEMENT_OBJECT_SERIALIZE(MonoManager)

namespace
{
// Order matters: a class name found in two of these namespaces resolves to the earlier one.
const char* const kNativeClassNamespaces[] = {"SedgeEngine", "SedgeEngine.Audio", "SedgeEngine.Playables",
    "SedgeEngine.Playables.Audio", "SedgeEngine.S2D", "SedgeEngine.AI", "SedgeEngine.Profiling", "SedgeEngine.XR",
    "SedgeEngine.Rendering", "SedgeEngine.Animations", "SedgeEngine.Tilemaps", "SedgeEngine.Experimental.S2D",
    "SedgeEngine.Video", "SedgeEngine.Experimental.VFX"};

// The script class of a native class: its module's assembly, first namespace that has it.
sr::Class* FindScriptClassForNative(const char* className, const char* moduleName, sr::Class* requiredBase)
{
    // For the module Physics this gives SedgeEngine.PhysicsModule.dll.
    const core::string assembly = FormatText("SedgeEngine.%sModule.dll", moduleName);
    for (const char* ns : kNativeClassNamespaces)
    {
        sr::Class* klass = FindManagedClassInAssembly(assembly.c_str(), ns, className);
        if (klass == nullptr)
            continue;
        // A class of the right name but the wrong base does not end the search; later namespaces
        // are still tried. A null base accepts whatever is found first.
        if (requiredBase != nullptr && !ManagedClassIsSubclassOf(klass, requiredBase))
            continue;
        return klass;
    }
    return nullptr;
}

// Strips the folders and the last extension: Lib/Game.Core.dll becomes Game.Core. The dot is
// searched after the last slash, so v1.2/Game gives Game and not a cut folder name.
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

// An assembly whose image was not found reports an empty name, just like an index out of range.
// Both arrays are bounded because SetAssemblies can change the names while the images still belong
// to the previous list.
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

// Null entries stand for assemblies without an image, so a null argument is kept from matching one
// of them. All bits set means not found.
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

// A native type without a script class of its own gives that of its nearest base that has one. The
// range test covers types whose index lies beyond the table made by the last rebuild.
sr::Class* ScriptingManager::ScriptClassOfNativeType(const TypeRecord* type) const
{
    if (type == nullptr || !type->HasValidRuntimeTypeIndex() || type->runtimeTypeIndex >= m_ClassByNativeType.size())
        return nullptr;
    return m_ClassByNativeType[type->runtimeTypeIndex];
}

// The binary search needs the array sorted by class pointer with one entry per class, which
// RebuildClassMaps ensures.
const TypeRecord* ScriptingManager::NativeTypeOfScriptClass(const sr::Class* klass) const
{
    auto it = std::lower_bound(m_NativeTypeByClass.begin(), m_NativeTypeByClass.end(), klass,
        [](const std::pair<sr::Class*, const TypeRecord*>& e, const sr::Class* k) { return e.first < k; });
    return it != m_NativeTypeByClass.end() && it->first == klass ? it->second : nullptr;
}

// Replaces the lists only. Images, name index and class maps keep describing the old assemblies
// until the manager wakes again.
void ScriptingManager::SetAssemblies(const dynamic_array<core::string>& names, const dynamic_array<int32_t>& types)
{
    m_AssemblyNames.clear();
    for (const core::string& n : names)
        m_AssemblyNames.push_back(n);
    m_AssemblyTypes.clear();
    for (int32_t t : types)
        m_AssemblyTypes.push_back(t);
}

// Images and class maps are left out of the stored data because AwakeFromLoad derives them again
// from these lists.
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
    : ScriptingManager(label, mode), m_AssemblyNameToIndex(kMemScriptManager)
{
}

MonoManager::~MonoManager()
{
    if (GetScriptStackTraceProvider() == &ScriptStackTraceHook)
        SetScriptStackTraceProvider(nullptr);
    // Only the published manager takes the common classes down with it; destroying another one
    // leaves them in place.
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

// The match is exact and case-sensitive. Lengths are compared first, so Game does not match
// Game.dll; that works only because LoadAssemblies files both spellings.
int MonoManager::FindAssemblyIndex(const char* name) const
{
    // A scan costs less than building a key string per class lookup.
    if (name == nullptr)
        return -1;
    const size_t length = std::strlen(name);
    for (const auto& entry : m_AssemblyNameToIndex)
        if (entry.first.size() == length && std::memcmp(entry.first.c_str(), name, length) == 0)
            return entry.second;
    return -1;
}

// A name already present gets the new index, so the later assembly wins. With A/Game.dll at 0 and
// B/Game.dll at 3, the bare name Game leads to 3 while the full names keep their own indices.
void MonoManager::SetAssemblyIndex(const core::string& name, int index)
{
    for (auto& entry : m_AssemblyNameToIndex)
        if (entry.first == name)
        {
            entry.second = index;
            return;
        }
    m_AssemblyNameToIndex.push_back(std::make_pair(name, index));
}

void MonoManager::LoadAssemblies()
{
    m_Images.clear();
    // One slot per name, null at first, keeps images, names and types aligned by index even when
    // some assemblies are skipped below.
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
        // Without an image the name gets no index, so FindAssemblyIndex answers -1 for it instead
        // of leading to a null image.
        if (image == nullptr)
            continue;
        SetAssemblyIndex(name, int(j));
        SetAssemblyIndex(BareAssemblyName(name), int(j));
    }
}

// What a wake's script-class lookups depend on: the published manager's assembly
// list and images, and every script class of every image (classes are only ever
// added, or the list cut back). While it is unchanged, the lookups give what they
// gave before and are not made again.
struct ScriptSignature
{
    // Pointers, counts and flags in a fixed order. Equality compares them in full rather than
    // through a hash, so two different states cannot collide.
    std::vector<uintptr_t> words;
    std::string assemblyNames;

    bool operator==(const ScriptSignature& other) const
    {
        return words == other.words && assemblyNames == other.assemblyNames;
    }
};

namespace
{
void AddWord(std::vector<uintptr_t>& out, const void* p)
{
    out.push_back(reinterpret_cast<uintptr_t>(p));
}

ScriptSignature MakeScriptSignature()
{
    ScriptSignature signature;
    std::vector<uintptr_t>& words = signature.words;
    // Which manager is published does not matter, only what it holds.
    const MonoManager* consulted = MonoManagerInstanceOrNull();
    words.push_back(consulted != nullptr ? 1 : 0);
    if (consulted != nullptr)
    {
        const int count = consulted->GetAssemblyCount();
        // Each count goes in ahead of the items it counts, so lists of different lengths cannot
        // flatten into the same sequence.
        words.push_back(uintptr_t(count));
        for (int i = 0; i < count; ++i)
        {
            const core::string name = consulted->GetAssemblyName(i);
            signature.assemblyNames.append(name.c_str(), name.size());
            // The terminator keeps the boundaries: ab, c and a, bc would otherwise both read abc.
            signature.assemblyNames.push_back('\0');
            words.push_back(uintptr_t(uint32_t(consulted->GetAssemblyType(i))));
        }
        words.push_back(uintptr_t(consulted->GetImageCount()));
        for (int i = 0; i < consulted->GetImageCount(); ++i)
            AddWord(words, consulted->GetAssemblyImage(i));
    }
    // Covers every image the runtime knows, also those the manager does not list.
    const std::vector<sr::Image*>& images = sr::Images();
    words.push_back(images.size());
    for (const sr::Image* image : images)
    {
        AddWord(words, image);
        words.push_back(image->classes.size());
        for (const sr::Class* klass : image->classes)
        {
            AddWord(words, klass);
            // Only the number of members is kept. A class that gains a method or field changes the
            // signature without its members being compared one by one.
            words.push_back(klass->methods.size());
            words.push_back(klass->fields.size());
        }
    }
    return signature;
}

// The class maps of the last few rebuilds and what each was built from: damaged
// data alternating with intact data finds the intact maps again.
struct ClassMaps
{
    // Holds the script signature plus the native types and common classes that RebuildClassMaps
    // appends to it.
    ScriptSignature signature;
    dynamic_array<sr::Class*> classByNativeType{kMemScriptManager};
    dynamic_array<std::pair<sr::Class*, const TypeRecord*>> nativeTypeByClass{kMemScriptManager};
    // The classes that stand for exactly one native class: their user data is that class.
    dynamic_array<std::pair<sr::Class*, const TypeRecord*>> userData{kMemScriptManager};
};

const size_t kKeptClassMaps = 4;

// Ordered from most to least recently used. The vector is held by pointer and never deleted here,
// so no static destructor runs for it at exit.
std::vector<ClassMaps*>& KeptClassMaps()
{
    static std::vector<ClassMaps*>* kept = new std::vector<ClassMaps*>();
    return *kept;
}

// The script-class tables and proxies as the last initialisation left them.
struct CommonClassesState
{
    ScriptSignature signature;
    // The value read straight after the last set-up; any other current value forces a new one,
    // whatever the signature says.
    uint64_t generation = 0;
    bool valid = false;
};

CommonClassesState& TheCommonClassesState()
{
    static CommonClassesState* state = new CommonClassesState();
    return *state;
}

// The common-class set-up's own inputs besides the script signature: the tables
// and proxies registered so far.
ScriptSignature MakeCommonClassesSignature(const ScriptSignature& script)
{
    ScriptSignature signature = script;
    const ManagedProxyRegistry* registry = GetManagedProxyRegistry();
    // A missing registry counts as zero entries. Registering another proxy or callback changes a
    // count and so brings on a new set-up.
    signature.words.push_back(registry != nullptr ? registry->entries.size() : 0);
    signature.words.push_back(CountScriptingClassesCallbacks());
    return signature;
}
}

// Completes the signature with the native side, then either copies a kept pair of maps built from
// the same inputs or builds and keeps a new one. The signature is consumed by the call.
void MonoManager::RebuildClassMaps(ScriptSignature&& signature)
{
    std::vector<uintptr_t>& words = signature.words;
    // The native classes, their numbering and their bases.
    dynamic_array<const TypeRecord*> types(kMemTempAlloc);
    FindAllDerivedTypes(Object::GetTypeStatic(), types, false);
    words.push_back(GetRuntimeTypeCount());
    words.push_back(types.size());
    for (const TypeRecord* type : types)
    {
        AddWord(words, type);
        AddWord(words, type->base);
        AddWord(words, type->className);
        AddWord(words, type->moduleName);
        words.push_back(type->runtimeTypeIndex);
    }
    // These records and the common classes below feed the extra entries made after the main loop,
    // so they belong to the inputs too.
    for (const char* name : {"Collision", "Collision2D", "bool", "int", "float"})
        AddWord(words, FindTypeRecordByName(name));
    AddWord(words, m_CommonClasses.boolean);
    AddWord(words, m_CommonClasses.int32);
    AddWord(words, m_CommonClasses.floatSingle);

    std::vector<ClassMaps*>& kept = KeptClassMaps();
    for (size_t i = 0; i < kept.size(); ++i)
    {
        ClassMaps* maps = kept[i];
        if (!(maps->signature == signature))
            continue;
        m_ClassByNativeType = maps->classByNativeType;
        m_NativeTypeByClass = maps->nativeTypeByClass;
        // User data lives on the classes and not in the maps, and another rebuild may have
        // overwritten it since; copying the maps alone would leave it stale.
        for (const auto& entry : maps->userData)
            SetManagedClassUserData(entry.first, const_cast<TypeRecord*>(entry.second));
        // Moves the hit to the front and shifts those before it back by one: A B C with a hit at
        // index 2 becomes C A B.
        std::rotate(kept.begin(), kept.begin() + ptrdiff_t(i), kept.begin() + ptrdiff_t(i) + 1);
        return;
    }
    ClassMaps* maps;
    if (kept.size() < kKeptClassMaps)
    {
        maps = new ClassMaps();
        kept.insert(kept.begin(), maps);
    }
    else
    {
        // The least recently used one makes room.
        std::rotate(kept.begin(), kept.end() - 1, kept.end());
        // The rotation brought the last entry to the front, where its contents are overwritten.
        maps = kept.front();
    }
    // Not valid until filled below.
    maps->signature = ScriptSignature();
    maps->userData.clear();

    dynamic_array<std::pair<sr::Class*, const TypeRecord*>>& userData = maps->userData;
    const TypeRecord* objectType = Object::GetTypeStatic();

    m_ClassByNativeType.clear();
    m_ClassByNativeType.resize_initialized(GetRuntimeTypeCount(), nullptr);
    m_NativeTypeByClass.clear();

    // Serves as the required base for the native classes below. If it is not found, the lookups
    // run with a null base and accept a class by name alone.
    sr::Class* scriptObject = FindManagedClass("SedgeEngine.dll", "SedgeEngine", "Object");
    // A base class is asked for again by every class without a script class of its
    // own: each native class's answer is looked up once.
    dynamic_array<sr::Class*> answers(kMemTempAlloc);
    // Kept apart from the answers because null is itself an answer: no script class was found, and
    // it need not be looked for again.
    dynamic_array<uint8_t> answered(kMemTempAlloc);
    answers.resize_initialized(m_ClassByNativeType.size(), nullptr);
    answered.resize_initialized(m_ClassByNativeType.size(), 0);
    auto scriptClassOf = [&](const TypeRecord* t) {
        // A type without a slot in the table cannot be remembered and is looked up each time.
        if (!t->HasValidRuntimeTypeIndex() || t->runtimeTypeIndex >= answers.size())
            return FindScriptClassForNative(t->className, t->moduleName, scriptObject);
        if (!answered[t->runtimeTypeIndex])
        {
            answers[t->runtimeTypeIndex] = FindScriptClassForNative(t->className, t->moduleName, scriptObject);
            answered[t->runtimeTypeIndex] = 1;
        }
        return answers[t->runtimeTypeIndex];
    };
    for (const TypeRecord* type : types)
    {
        if (!type->HasValidRuntimeTypeIndex() || type->runtimeTypeIndex >= m_ClassByNativeType.size())
            continue;
        sr::Class* found = nullptr;
        sr::Class* own = nullptr;
        // Climbs until some class is found or Object is reached. If a type has no script class but
        // its base does, found is the base's class and own stays null.
        for (const TypeRecord* t = type; t != nullptr; t = t->base)
        {
            found = scriptClassOf(t);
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
        // Only a type's own class is entered in the reverse direction. Were inherited ones entered
        // too, a base's script class could lead back to one of its derived native types.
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
    // These are looked up without a required base, so they need not derive from
    // SedgeEngine.Object. They and the primitives enter only the reverse map and get no user data
    // here.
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

    // A stable sort keeps entries for the same class in the order they were added, so the unique
    // step below retains the first: native classes come before the pseudo types, and those before
    // the primitives.
    std::stable_sort(m_NativeTypeByClass.begin(), m_NativeTypeByClass.end(),
        [](const std::pair<sr::Class*, const TypeRecord*>& a, const std::pair<sr::Class*, const TypeRecord*>& b) {
            return a.first < b.first;
        });
    auto last = std::unique(m_NativeTypeByClass.begin(), m_NativeTypeByClass.end(),
        [](const std::pair<sr::Class*, const TypeRecord*>& a, const std::pair<sr::Class*, const TypeRecord*>& b) {
            return a.first == b.first;
        });
    m_NativeTypeByClass.resize_uninitialized(size_t(last - m_NativeTypeByClass.begin()));

    maps->classByNativeType = m_ClassByNativeType;
    maps->nativeTypeByClass = m_NativeTypeByClass;
    // Stored last. Until here the slot holds an empty signature, which no real one equals because
    // a real one always contains words.
    maps->signature = std::move(signature);
}

namespace
{
// Hands over the folder with forward slashes and one closing slash, so C:\Work\Game arrives as
// C:/Work/Game/. An empty folder stays empty instead of turning into the root, and without the
// script method nothing is sent.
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
    // A manager that is already published stays so; a later one does not take its place.
    if (ManagerInstanceAt(kMonoManager) == nullptr)
        SetManagerInstance(kMonoManager, this);

    // Has to precede the script lookups below, which depend on the assembly list and its images.
    LoadAssemblies();

    // Both start-up hooks are optional: each is invoked only if the loaded script classes contain
    // it.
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

    // Tables and proxies are looked up again only when what they are looked up in changed.
    // The script signature is made once for both, again only after a set-up that may add classes.
    CommonClassesState& common = TheCommonClassesState();
    ScriptSignature signature;
    // The cheap tests come first; the full signature is built here only if they leave reuse
    // possible.
    bool unchanged = common.valid && common.generation == CommonScriptingClassesGeneration();
    if (unchanged)
    {
        signature = MakeScriptSignature();
        unchanged = common.signature == MakeCommonClassesSignature(signature);
    }
    if (unchanged)
        RefillCommonScriptingClasses();
    else
    {
        // The old tables are taken down before new ones are set up.
        CleanupCommonScriptingClasses();
        InitializeCommonScriptingClasses();
        // As the set-up left them: classes it made on the way are part of what the next wake compares.
        signature = MakeScriptSignature();
        common.signature = MakeCommonClassesSignature(signature);
        common.generation = CommonScriptingClassesGeneration();
        common.valid = true;
    }
    TellStackTraceUtilityTheProjectFolder();

    // Comes after the common-class set-up because the signature has to include the classes made
    // there. It is moved away here and must not be read afterwards.
    RebuildClassMaps(std::move(signature));
    SetScriptStackTraceProvider(&ScriptStackTraceHook);
    // Raised last, so that listeners find the class maps and the stack trace provider in place.
    GetGlobalCallbacks().scriptingRuntimeLoaded.Invoke();
}

// Null until a manager has woken and again once the published one is destroyed.
MonoManager* MonoManagerInstanceOrNull()
{
    return static_cast<MonoManager*>(ManagerInstanceAt(kMonoManager));
}

// Dereferences without a test, so callers need a published manager; code that may run earlier has
// to use the variant above.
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
    // Failure is read back from the runtime itself. It returns before the user data offset is
    // taken and the profiler is started.
    if (!sr::IsInitialized())
        return false;
    g_ManagedClassUserDataOffset = sr::UserDataOffset();
    InitializeScriptingProfiler();
    return true;
}

void ShutdownScriptingRuntime()
{
    CleanupScriptingProfiler();
    // The provider is cleared only if it is still this hook, so one installed by other code
    // survives.
    if (GetScriptStackTraceProvider() == &ScriptStackTraceHook)
        SetScriptStackTraceProvider(nullptr);
}
