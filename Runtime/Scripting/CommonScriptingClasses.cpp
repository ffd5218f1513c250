/*
 * Resolves managed classes and methods from their text names and decides whether a miss deserves
 * an error message. Lookups go either straight to the core library image or through the
 * MonoManager's assembly list, and a miss comes back as null. The finders that log first ask the
 * module tables whether the class was expected, so classes of modules outside the build fail
 * silently. The same finders fill a shared record reached through the MonoManager. Initialisation,
 * clean-up and refill depend on their step order, since the record is filled partly from the core
 * script-class table, and a generation counter marks each initialisation and clean-up.
 */
#include "Runtime/Scripting/CommonScriptingClasses.h"

#include <cstring>

#include "Platform/ScriptRuntime/ScriptRuntime.h"
#include "Bindings/ScriptingClasses/CoreScriptingClasses.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingClassesTable.h"
#include "Runtime/Scripting/ScriptingManagedProxySupport.h"

namespace
{
const char kLogFile[] = "Runtime/Scripting/CommonScriptingClasses";

// Defined in the last unnamed namespace block below. Reopened unnamed namespaces in one source
// file are the same namespace, so the callers in between reach that definition.
void FillCommonScriptingClasses(CommonScriptingClasses& common);

// Messages carry kLogFile as their file whichever finder failed. Logging does not stop the lookup:
// the finder still returns null, so its caller must test the result.
void LogLookupError(const core::string& message)
{
    DebugStringToFile(message.c_str(), kLogFile, -1, kError, 0);
}

// Compared with exact case and extension: "mscorlib" without ".dll" would be searched for in the
// manager's assembly list, not in the core image.
const char kCoreLibrary[] = "mscorlib.dll";

// The classes of each script module, by namespace (every class in it, nested
// namespaces not included) or by namespace and class. An assembly of null is
// any engine assembly.
struct ScriptModuleMember
{
    const char* module;
    // ScriptModuleOfClass tests only whether this is null, not its text. A non-null value ties the
    // row to core-library queries, so a row for some other named assembly would need a change
    // there too.
    const char* assemblyFile;
    const char* nameSpace;
    const char* className; // null: the whole namespace
};

// Scanned from the top, and the first matching row decides. A class without a row counts as
// present in the build, so leaving a row out makes its misses errors.
const ScriptModuleMember kScriptModuleMembers[] = {
    {"Camera", nullptr, "SedgeEngine", "Camera"},
    {"Mesh", nullptr, "SedgeEngine", "Mesh"},
    {"Mesh", nullptr, "SedgeEngine", "MeshFilter"},
    {"Mesh", nullptr, "SedgeEngine", "MeshRenderer"},
    {"Sprite", nullptr, "SedgeEngine.Experimental.S2D", nullptr},
    {"Playables", nullptr, "SedgeEngine.Playables", nullptr},
    {"Playables", nullptr, "SedgeEngine.Experimental.Playables", nullptr},
    {"Rendering", nullptr, "SedgeEngine.Rendering", nullptr},
    {"Rendering", nullptr, "SedgeEngine.Experimental.Rendering", nullptr},
    {"Rendering", nullptr, "SedgeEngine", "ReflectionProbe"},
    {"GlobalIllumination", nullptr, "SedgeEngine.Experimental.GlobalIllumination", nullptr},
    {"PlayerConnection", nullptr, "SedgeEngine.Networking.PlayerConnection", nullptr},
    {"MemoryProfiler", nullptr, "SedgeEngine.Profiling.Memory.Experimental", nullptr},
    {"AssetLoading", nullptr, "SedgeEngine", "PreloadData"},
    // The class library's non-generic collections, attribute metadata and disposal.
    {"ClassLibraryCollections", kCoreLibrary, "System.Collections", "Hashtable"},
    {"ClassLibraryCollections", kCoreLibrary, "System.Collections", "ArrayList"},
    {"ClassLibraryCollections", kCoreLibrary, "System.Collections", "IList"},
    {"ClassLibraryCollections", kCoreLibrary, "System.Collections", "IDictionary"},
    {"ClassLibraryMetadata", kCoreLibrary, "System", "AttributeUsageAttribute"},
    {"ClassLibraryMetadata", kCoreLibrary, "System.Runtime.CompilerServices", "FixedBufferAttribute"},
    {"ClassLibraryMetadata", kCoreLibrary, "System", "IDisposable"},
};

// The modules this build's script API has. A module appears here in the change
// that adds its script classes; from then on its misses are errors again.
const char* const kScriptModulesInBuild[] = {
    "Core",
    "Playables",
    "PlayerConnection",
    "Rendering",
    "Camera",
    "GlobalIllumination",
    "TextCore",
    "TextRendering",
    "Mesh",
    "MemoryProfiler",
    "IMGUI",
    "Audio",
    "UI",
};

// Null and the empty string compare equal, so a class in the global namespace can be asked for
// with either.
bool SameText(const char* a, const char* b)
{
    return std::strcmp(a != nullptr ? a : "", b != nullptr ? b : "") == 0;
}
}

const char* ScriptModuleOfClass(const char* assemblyFile, const char* nameSpace, const char* className)
{
    const bool coreLibrary = SameText(assemblyFile, kCoreLibrary);
    // A nested class belongs to its outermost class's module.
    const char* name = className != nullptr ? className : "";
    // For "Camera/Inner" the slash is at offset 6, so outerLength is 6 and only "Camera" is
    // compared with the rows.
    const char* slash = std::strchr(name, '/');
    const size_t outerLength = slash != nullptr ? size_t(slash - name) : std::strlen(name);
    for (const ScriptModuleMember& member : kScriptModuleMembers)
    {
        // Core-library queries see only rows that name an assembly, and other queries see only
        // rows that do not. Without this, a class of the same namespace and name in another
        // assembly would take the class library's module.
        if ((member.assemblyFile != nullptr) != coreLibrary)
            continue;
        if (!SameText(member.nameSpace, nameSpace))
            continue;
        // Both length and text must agree. A class called "Reflection" has outerLength 10 and
        // equals the first 10 characters of "ReflectionProbe", but the lengths 10 and 15 keep them
        // apart.
        if (member.className == nullptr ||
            (std::strlen(member.className) == outerLength && std::strncmp(member.className, name, outerLength) == 0))
            return member.module;
    }
    return nullptr;
}

// Spelling must match the module column of kScriptModuleMembers exactly. A row whose module is
// misspelt is not found here, and misses of its classes then go unreported.
bool IsScriptModuleInBuild(const char* module)
{
    if (module == nullptr)
        return true;
    for (const char* built : kScriptModulesInBuild)
        if (std::strcmp(built, module) == 0)
            return true;
    return false;
}

// System.Collections.Hashtable maps to "ClassLibraryCollections", which is not in the build list,
// so the result is false. System.String has no row, maps to null and gives true.
bool IsScriptClassExpected(const char* assemblyFile, const char* nameSpace, const char* className)
{
    return IsScriptModuleInBuild(ScriptModuleOfClass(assemblyFile, nameSpace, className));
}

sr::Class* FindManagedClassInAssembly(const char* assemblyFile, const char* nameSpace, const char* name)
{
    // The core image is asked directly, so core-library classes can be found even while there is
    // no MonoManager. This comparison needs a non-null assemblyFile, unlike ScriptModuleOfClass.
    if (std::strcmp(assemblyFile, kCoreLibrary) == 0)
        return sr::FindClass(sr::CoreImage(), nameSpace, name);
    const MonoManager* manager = MonoManagerInstanceOrNull();
    if (manager == nullptr)
        return nullptr;
    const int index = manager->FindAssemblyIndex(assemblyFile);
    // The engine assembly comes split into its modules: a data folder's list names
    // only those, and the engine's name still reaches them.
    const bool engineByName = index < 0 && std::strcmp(assemblyFile, "SedgeEngine.dll") == 0;
    if (index < 0 && !engineByName)
        return nullptr;
    if (index >= 0)
    {
        // The named assembly is tried first, so its own class wins over one of the same name in a
        // later image.
        if (sr::Class* klass = FindManagedClassInImage(manager->GetAssemblyImage(index), nameSpace, name))
            return klass;
        // The first assembly's name reaches the module assemblies.
        if (index != 0)
            return nullptr;
    }
    // Index 0 was already searched when the name was found there, so the scan starts at 1. When
    // the engine's name is not in the list, nothing has been searched yet and the scan starts at
    // 0. An index above 0 never gets here.
    for (int i = engineByName ? 0 : 1; i < manager->GetImageCount(); ++i)
    {
        const sr::Image* image = manager->GetAssemblyImage(i);
        // An image takes part if its type has bit 2 or bit 4 set: a type of 1 is skipped, while 2,
        // 4 and 6 pass. Empty image slots are skipped as well.
        if (image == nullptr || (manager->GetAssemblyType(i) & 6) == 0)
            continue;
        if (sr::Class* klass = FindManagedClassInImage(image, nameSpace, name))
            return klass;
    }
    return nullptr;
}

// Resolves the outermost name through the assembly lookup, then walks down nestedTypes one name at
// a time. For "A/B/C" it finds A, then B in A, then C in B. The name must not be null.
sr::Class* FindManagedClass(const char* assemblyFile, const char* nameSpace, const char* name)
{
    const char* slash = std::strchr(name, '/');
    if (slash == nullptr)
        return FindManagedClassInAssembly(assemblyFile, nameSpace, name);
    core::string outer(name, size_t(slash - name), kMemTempAlloc);
    sr::Class* klass = FindManagedClassInAssembly(assemblyFile, nameSpace, outer.c_str());
    const char* part = slash + 1;
    while (klass != nullptr)
    {
        const char* end = std::strchr(part, '/');
        // The part is not terminated at the next slash, so it is compared by length and bytes
        // rather than as a C string. A trailing slash leaves a part of length 0.
        const size_t length = end ? size_t(end - part) : std::strlen(part);
        sr::Class* inner = nullptr;
        for (sr::Class* nested : klass->nestedTypes)
        {
            if (nested->name.size() == length && std::memcmp(nested->name.data(), part, length) == 0)
            {
                inner = nested;
                break;
            }
        }
        // A missing level sets klass to null, which ends the loop and makes the whole lookup fail
        // instead of returning the enclosing class.
        klass = inner;
        if (end == nullptr)
            break;
        part = end + 1;
    }
    return klass;
}

sr::Class* FindManagedClassOrLogError(const char* assemblyFile, const char* nameSpace, const char* name)
{
    sr::Class* klass = FindManagedClass(assemblyFile, nameSpace, name);
    // The module tables are consulted only after a miss, so a class that does exist is returned
    // even if its module is not listed for the build.
    if (klass == nullptr && IsScriptClassExpected(assemblyFile, nameSpace, name))
        LogLookupError(FormatText("Unable to find type [%s]%s.%s", assemblyFile, nameSpace, name));
    return klass;
}

sr::Method* FindManagedMethodByName(const char* assemblyFile, const char* nameSpace, const char* className,
    const char* methodName)
{
    sr::Class* klass = FindManagedClass(assemblyFile, nameSpace, className);
    return klass ? FindManagedMethod(klass, methodName, -1) : nullptr;
}

sr::Method* FindManagedMethodOrLogError(const char* assemblyFile, const char* nameSpace, const char* className,
    const char* methodName)
{
    sr::Method* method = FindManagedMethodByName(assemblyFile, nameSpace, className, methodName);
    // A missing class and a missing method give the same message, since FindManagedMethodByName
    // returns null for both.
    if (method == nullptr && IsScriptClassExpected(assemblyFile, nameSpace, className))
        LogLookupError(FormatText("Unable to find method %s in [%s]%s.%s", methodName, assemblyFile, nameSpace, className));
    return method;
}

sr::Method* FindOptionalManagedMethod(const char* assemblyFile, const char* nameSpace, const char* className,
    const char* methodName)
{
    return FindManagedMethodByName(assemblyFile, nameSpace, className, methodName);
}

sr::Class* FindCoreLibraryClass(const char* nameSpace, const char* name)
{
    // The name goes to the core image whole. Names with a slash are not split here as
    // FindManagedClass does.
    sr::Class* klass = sr::FindClass(sr::CoreImage(), nameSpace, name);
    if (klass == nullptr && IsScriptClassExpected(kCoreLibrary, nameSpace, name))
        LogLookupError(FormatText("Unable to find corlib type %s.%s", nameSpace, name));
    return klass;
}

sr::Method* FindCoreLibraryMethod(const char* nameSpace, const char* className, const char* methodName)
{
    sr::Class* klass = sr::FindClass(sr::CoreImage(), nameSpace, className);
    sr::Method* method = klass ? FindManagedMethod(klass, methodName, -1) : nullptr;
    if (method == nullptr && IsScriptClassExpected(kCoreLibrary, nameSpace, className))
        LogLookupError(FormatText("Unable to find method %s in corlib %s.%s", methodName, nameSpace, className));
    return method;
}

CommonScriptingClasses* CommonScriptingClassesInstance()
{
    // The record is reached through the manager, so the pointer must not be kept beyond the
    // manager's life.
    MonoManager* manager = MonoManagerInstanceOrNull();
    return manager ? &manager->GetCommonClasses() : nullptr;
}

namespace
{
uint64_t s_CommonClassesGeneration = 0;
}

void InitializeCommonScriptingClasses()
{
    // Raised before the callbacks run, so code called from them already sees the new value. It
    // rises even when there is no manager: from 0, an initialisation gives 1, a clean-up 2 and the
    // next initialisation 3.
    ++s_CommonClassesGeneration;
    InvokeScriptingClassesCreateCallbacks();
    CommonScriptingClasses* c = CommonScriptingClassesInstance();
    // Must follow the create callbacks, because filling reads the Object class from the core
    // script-class table.
    if (c != nullptr)
        FillCommonScriptingClasses(*c);
    ManagedProxyRegistry::ResolveAll(GetManagedProxyRegistry());
}

void CleanupCommonScriptingClasses()
{
    ++s_CommonClassesGeneration;
    ManagedProxyRegistry::ClearAll(GetManagedProxyRegistry());
    InvokeScriptingClassesDestroyCallbacks();
    // Value initialisation sets each pointer to null. The record itself stays in place, so code
    // holding its address sees nulls rather than classes of the unloaded assemblies.
    if (CommonScriptingClasses* c = CommonScriptingClassesInstance())
        *c = CommonScriptingClasses();
}

void RefillCommonScriptingClasses()
{
    // The generation is left alone and the proxies are not resolved again, so this suits only a
    // case where the loaded classes are unchanged.
    if (CommonScriptingClasses* c = CommonScriptingClassesInstance())
    {
        *c = CommonScriptingClasses();
        FillCommonScriptingClasses(*c);
    }
}

uint64_t CommonScriptingClassesGeneration()
{
    return s_CommonClassesGeneration;
}

namespace
{
void FillCommonScriptingClasses(CommonScriptingClasses& common)
{
    CommonScriptingClasses* c = &common;
    // The core script-class table must exist by now, as its pointer is used unchecked. Only its
    // Object entry may be null, which leaves engineImage null.
    sr::Class* engineObject = GetCoreScriptingClasses()->Object;
    c->engineImage = engineObject ? engineObject->image : nullptr;
    c->iEnumerator = FindCoreLibraryClass("System.Collections", "IEnumerator");
    c->system_Object = FindCoreLibraryClass("System", "Object");
    c->system_Type = FindCoreLibraryClass("System", "Type");
    c->system_ValueType = FindCoreLibraryClass("System", "ValueType");
    c->system_Attribute = FindCoreLibraryClass("System", "Attribute");
    c->string = FindCoreLibraryClass("System", "String");
    c->int32 = FindCoreLibraryClass("System", "Int32");
    c->floatSingle = FindCoreLibraryClass("System", "Single");
    c->floatDouble = FindCoreLibraryClass("System", "Double");
    c->sByte = FindCoreLibraryClass("System", "SByte");
    c->byte = FindCoreLibraryClass("System", "Byte");
    c->character = FindCoreLibraryClass("System", "Char");
    c->intPtr = FindCoreLibraryClass("System", "IntPtr");
    c->uInt16 = FindCoreLibraryClass("System", "UInt16");
    c->uInt32 = FindCoreLibraryClass("System", "UInt32");
    c->uInt64 = FindCoreLibraryClass("System", "UInt64");
    c->int16 = FindCoreLibraryClass("System", "Int16");
    c->int64 = FindCoreLibraryClass("System", "Int64");
    c->boolean = FindCoreLibraryClass("System", "Boolean");
    c->multicastDelegate = FindCoreLibraryClass("System", "MulticastDelegate");
    c->attributeUsageAttribute = FindCoreLibraryClass("System", "AttributeUsageAttribute");
    // The collection classes, like the attribute usage, fixed buffer and disposal entries, belong
    // to modules not in the build list. They can be null without any message, so users must test
    // them.
    c->hashtable = FindCoreLibraryClass("System.Collections", "Hashtable");
    c->arrayList = FindCoreLibraryClass("System.Collections", "ArrayList");
    c->iList = FindCoreLibraryClass("System.Collections", "IList");
    c->iDictionary = FindCoreLibraryClass("System.Collections", "IDictionary");
    c->dateTime = FindCoreLibraryClass("System", "DateTime");
    c->fixedBufferAttribute = FindCoreLibraryClass("System.Runtime.CompilerServices", "FixedBufferAttribute");
    c->iEnumerator_MoveNext = FindCoreLibraryMethod("System.Collections", "IEnumerator", "MoveNext");
    // A property getter is looked up under its accessor name, "get_" and the property.
    c->iEnumerator_Current = FindCoreLibraryMethod("System.Collections", "IEnumerator", "get_Current");
    c->iDisposable_Dispose = FindCoreLibraryMethod("System", "IDisposable", "Dispose");
    c->system_Enum = FindCoreLibraryClass("System", "Enum");
    // Derived from floatSingle, so it must come after that assignment.
    c->floatSingleArray = c->floatSingle ? sr::ArrayClassOf(c->floatSingle, 1) : nullptr;
}
}
