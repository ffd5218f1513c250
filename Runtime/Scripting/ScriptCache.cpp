/*
 * Works out what a script class can do for the engine and shares the result between its users.
 * BuildScriptCache sorts the class into a kind and, for kinds that can be instantiated, has
 * PopulateMethods match its methods against the fixed and the registered engine messages. A cache
 * from GetOrCreateScriptCache enters the shared map through RetainScriptCache, and
 * ReleaseScriptCache lets the map's own reference go once no user is left. Message names have to
 * be registered before a class is built, since a finished table is not filled again. A separate
 * map answers lookups by method name.
 */
#include "Runtime/Scripting/ScriptCache.h"
#include "Runtime/Scripting/ManagedAttributeManager.h"

#include <cstring>
#include <xxhash.h>

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/BaseClasses/Object.h"
#include "Runtime/BaseClasses/TypeManager.h"
#include "Runtime/Containers/hash_map.h"
#include "Runtime/Core/Callbacks/GlobalCallbacks.h"
#include "Runtime/Core/Containers/String.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Profiler/ProfilerMarker.h"
#include "Runtime/Scripting/CommonScriptingClasses.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Utilities/RegisterRuntimeInitializeAndCleanup.h"

namespace
{
// A length of 0 marks a free slot, which PopulateMethods skips. A validator replaces the default
// rule that a message takes no parameters and is not a coroutine.
struct MessageEntry
{
    const char* name;
    size_t length;
    ScriptMessageValidator validator;
};

// Compares names instead of class pointers, so the wanted class needn't be looked up first. A null
// class matches nothing.
bool ClassIs(const sr::Class* klass, const char* nameSpace, const char* name)
{
    return klass != nullptr && std::strcmp(ManagedClassNamespace(klass), nameSpace) == 0 &&
           std::strcmp(ManagedClassName(klass), name) == 0;
}

// The class itself counts as a match, not just its bases.
bool DerivesFromNamed(const sr::Class* klass, const char* nameSpace, const char* name)
{
    for (const sr::Class* c = klass; c != nullptr; c = ManagedClassParent(c))
        if (ClassIs(c, nameSpace, name))
            return true;
    return false;
}

// Gives "System.Single" for a class in a namespace and the bare name for one without. Null has its
// own text because an expected class that wasn't found also ends up in the error message.
core::string FullClassName(const sr::Class* klass)
{
    if (klass == nullptr)
        return core::string("<null>");
    core::string result(ManagedClassNamespace(klass));
    if (!result.empty())
        result += ".";
    result += ManagedClassName(klass);
    return result;
}

sr::Class* ParameterClass(const sr::Method* method, int index)
{
    return ManagedClassFromType(ManagedMethodParameterType(method, index));
}

sr::Method* ValidateRenderImage(sr::Method* method, sr::Class* klass, Object* context)
{
    // If this lookup gives null, CheckMethodSignature accepts just System.Object for the two
    // parameters.
    sr::Class* texture = FindManagedClass("SedgeEngine.CoreModule.dll", "SedgeEngine", "RenderTexture");
    return CheckMethodSignature(method, klass, texture, texture, context) ? method : nullptr;
}

sr::Method* ValidateAudioFilterRead(sr::Method* method, sr::Class* klass, Object* context)
{
    // The expected signature is an array of Single followed by an Int32.
    sr::Class* samples = ManagedArrayClassOf(FindCoreLibraryClass("System", "Single"), 1);
    sr::Class* channels = FindCoreLibraryClass("System", "Int32");
    return CheckMethodSignature(method, klass, samples, channels, context) ? method : nullptr;
}

// The position in this table is the ScriptCacheMessage value, so the rows must keep the order of
// that enum. Start and Main appear twice: rows 5 and 6 are the plain forms, rows 12 and 13 the
// ones that may be coroutines. Rows 21 to 27 stay free until RegisterMessageMethod fills them.
MessageEntry s_Messages[kScriptMessageFixedCount] = {
    {"Update", 6, nullptr},
    {"LateUpdate", 10, nullptr},
    {"FixedUpdate", 11, nullptr},
    {"Awake", 5, nullptr},
    {"__internalAwake", 15, nullptr},
    {"Start", 5, nullptr},
    {"Main", 4, nullptr},
    {"OnRenderObject", 14, nullptr},
    {"OnEnable", 8, nullptr},
    {"OnEnableINTERNAL", 16, nullptr},
    {"OnDisable", 9, nullptr},
    {"OnDisableINTERNAL", 17, nullptr},
    {"Start", 5, nullptr},
    {"Main", 4, nullptr},
    {"OnRenderImage", 13, &ValidateRenderImage},
    {"OnDrawGizmos", 12, nullptr},
    {"OnGUI", 5, nullptr},
    {"OnValidate", 10, nullptr},
    {"OnDestroy", 9, nullptr},
    {"OnAudioFilterRead", 17, &ValidateAudioFilterRead},
    {"OnDidApplyAnimationProperties", 29, nullptr},
    {"", 0, nullptr},
    {"", 0, nullptr},
    {"", 0, nullptr},
    {"", 0, nullptr},
    {"", 0, nullptr},
    {"", 0, nullptr},
    {"", 0, nullptr},
};

NativeProfilerMarker s_PopulateMethodsMarker(15, "MonoScript.PopulateMethods", 0);

// --- shared caches by key
core::hash_map<uintptr_t, ScriptCache*>& CacheMap()
{
    static core::hash_map<uintptr_t, ScriptCache*> s_Map(kMemScriptManager);
    return s_Map;
}

void FreeCache(ScriptCache* cache)
{
    // The label has to match the one BuildScriptCache allocates with.
    SEDGE_DELETE(cache, kMemScriptManager);
}

// --- lazy method cache: keyed by class and name, so names whose hashes
// collide keep their own entries.
struct LazyKey
{
    const sr::Class* klass;
    uint32_t hash;
    core::string name;
    bool operator==(const LazyKey& other) const
    {
        // The class and the hash are compared first, so the name is compared only when both agree.
        return klass == other.klass && hash == other.hash && name == other.name;
    }
};
struct LazyKeyHasher
{
    uint32_t operator()(const LazyKey& key) const
    {
        uintptr_t p = reinterpret_cast<uintptr_t>(key.klass);
        // Only the upper half of the pointer is multiplied, as * binds tighter than ^. For pointer
        // 0x100000020 and name hash 0 the parts are 0x10000002 and 0x9E3779B1, giving 0x8E3779B3.
        // Widening to 64 bits first keeps the shift by 32 valid where pointers have 32 bits; that
        // part is then 0.
        return key.hash ^ uint32_t(p >> 4) ^ uint32_t(uint64_t(p) >> 32) * 0x9E3779B1u;
    }
};
typedef core::hash_map<LazyKey, sr::Method*, LazyKeyHasher> LazyMap;
LazyMap* s_LazyMap = nullptr;
LazyMethodNameHash s_LazyHash = nullptr;

uint32_t LazyNameHash(const char* name, size_t length)
{
    return s_LazyHash != nullptr ? s_LazyHash(name, length) : XXH32(name, length, 0x8f37154b);
}

void InitializeLazyMethodCache(void*)
{
    // LazyFindMethod may have made the map already; the test keeps its entries.
    if (s_LazyMap == nullptr)
        s_LazyMap = SEDGE_NEW(LazyMap, kMemLazyScriptCache)(kMemLazyScriptCache);
    // The map holds raw class and method pointers, so it has to be emptied together with the other
    // scripting caches.
    GetGlobalCallbacks().clearScriptingCaches.Register(&ClearLazyMethodCache);
}

void CleanupLazyMethodCache(void*)
{
    GetGlobalCallbacks().clearScriptingCaches.Unregister(&ClearLazyMethodCache);
    if (s_LazyMap != nullptr)
        SEDGE_DELETE(s_LazyMap, kMemLazyScriptCache);
    // The null pointer tells ClearLazyMethodCache that there is nothing to clear, and
    // LazyFindMethod that it must build a new map.
    s_LazyMap = nullptr;
}

// The order a class declares through DefaultExecutionOrder; 0 without one.
int32_t ScriptClassDefaultExecutionOrder(const sr::Class* klass)
{
    // The attribute manager honours inherited declarations and caches per class.
    if (ManagedAttributeManager* attributes = ManagedAttributeManagerInstance())
        return attributes->GetDefaultExecutionOrder(const_cast<sr::Class*>(klass));
    // Without the attribute manager, the order is read straight from the class's attribute object.
    // A missing attribute class, instance or field counts as order 0.
    sr::Class* attribute = FindManagedClass("SedgeEngine.CoreModule.dll", "SedgeEngine", "DefaultExecutionOrder");
    if (attribute == nullptr)
        return 0;
    ScriptingObjectPtr instance = ::AttributeSetGet(ManagedClassAttributes(klass), attribute);
    sr::Field* field = ManagedClassFieldByName(attribute, "m_Order");
    if (instance == nullptr || field == nullptr)
        return 0;
    int32_t order = 0;
    // The offset is added to the address of the object itself, so it has to include the object's
    // header.
    std::memcpy(&order, reinterpret_cast<const char*>(instance) + ManagedFieldOffset(field), sizeof(order));
    return order;
}

RegisterRuntimeInitializeAndCleanup s_LazyCacheInit(&InitializeLazyMethodCache, &CleanupLazyMethodCache);

// Step 6: one engine message against the method found for its name.
sr::Method* CheckEngineMessage(const MessageIdentifier& message, sr::Method* method, Object* context, const sr::Class* klass)
{
    // This is just a warning: the method still goes through the checks below and can be used.
    if (std::strcmp(message.messageName, "OnLevelWasLoaded") == 0)
        WarningStringObject(FormatText("%s was found on %s\n%s", message.messageName, ManagedClassName(klass),
            "This message has been deprecated and will be removed in a later version of Sedge.\nAdd a delegate to "
            "SceneManager.sceneLoaded instead to get notifications after scene loading has completed"), context);
    core::string prefix = core::string("Script error: ") + message.messageName + "\n";
    const char* suffix = "The message will be ignored.";
    int count = ManagedMethodParameterCount(method);
    if (count > 1)
    {
        ErrorStringObject(prefix + "The message must have 0 or 1 parameters.\n" + suffix, context);
        return nullptr;
    }
    // A method without parameters fits any message, whether or not the message carries a value.
    if (count == 0)
        return method;
    const TypeRecord* native = message.parameterClass;
    // The message carries nothing, so a method that wants a parameter can't be served.
    if (native == nullptr)
    {
        ErrorStringObject(prefix + "The message may not have any parameters.\n" + suffix, context);
        return nullptr;
    }
    const sr::TypeDesc* type = ManagedMethodParameterType(method, 0);
    sr::Class* parameter = ManagedClassFromType(type);
    if (message.scriptParameterClassName != nullptr &&
        FindManagedClassInAssembly("SedgeEngine.dll", "SedgeEngine", message.scriptParameterClassName) == parameter)
        return method;
    // A plain System.Object parameter can take any value, so the native type doesn't matter. A
    // by-reference one falls through to the error below.
    if (ClassIs(parameter, "System", "Object") && !ManagedTypeIsByRef(type))
        return method;
    if (ManagedTypeIsByRef(type))
    {
        ErrorStringObject(prefix + (ManagedTypeIsOut(type) ? "out" : "ref") + " keyword is not allowed in " +
                              native->className + " parameter.\n" + suffix, context);
        return nullptr;
    }
    // Stays null when there is no manager, and the method is then rejected with the type error at
    // the end.
    const TypeRecord* mapped = nullptr;
    if (MonoManager* manager = MonoManagerInstanceOrNull())
        mapped = manager->NativeTypeOfScriptClass(parameter);
    const TypeRecord* objectType = Object::GetTypeStatic();
    // Types outside the Object hierarchy must match exactly. Within it, the parameter may also be
    // a type derived from the one the message names: if D derives from B and the message carries
    // B, a parameter of type D passes, while one of a base of B does not.
    bool nativeIsObject = native->IsDerivedFrom(objectType);
    if (!nativeIsObject && mapped == native)
        return method;
    if (nativeIsObject && mapped != nullptr && (mapped == native || mapped->IsDerivedFrom(native)))
        return method;
    ErrorStringObject(prefix + "This message parameter has to be of type: " + native->className + "\n" + suffix, context);
    return nullptr;
}

// Fills the table in three steps: collect the methods of the class and its bases, reduce them to
// one per name, then look up each message name. A slot whose method is missing or refused stays
// null, which callers read as a message the class doesn't have.
void PopulateMethods(ScriptCache& cache, Object* context)
{
    sr::Class* klass = cache.klass;
    size_t messageCount = 0;
    MessageIdentifier** messages = GetMessageIdentifiers(messageCount);
    // The fixed messages take slots 0 to 27 and engine message i takes slot 28 + i, so message 3
    // is in slot 31. All slots start as null.
    cache.methods.resize_initialized(kScriptMessageFixedCount + messageCount, nullptr);

    // Most derived instance method of each name; within one class the first overload.
    dynamic_array<sr::Method*> collected(kMemTempAlloc);
    for (const sr::Class* c = klass; c != nullptr; c = ManagedClassParent(c))
    {
        dynamic_array<sr::Method*> declared(kMemTempAlloc);
        ManagedClassMethods(c, declared);
        for (sr::Method* m : declared)
            collected.push_back(m);
        // The walk ends after this class's own methods have been collected, so for engine objects
        // the methods of System.Object are left out.
        if (ClassIs(c, "SedgeEngine", "Object"))
            break;
    }
    core::hash_map<core::string, sr::Method*> byName(kMemTempAlloc);
    // Walking backwards makes the earliest entry the last one written, and so the winner. With
    // Derived.Update(), Derived.Update(int) and Base.Update() collected in that order,
    // Derived.Update() remains. Static methods are skipped, so they can't hide an instance method
    // of a base. The i-- > 0 form also copes with an empty list, where size() - 1 would wrap.
    for (size_t i = collected.size(); i-- > 0;)
        if (ManagedMethodIsInstance(collected[i]))
            byName[core::string(ManagedMethodName(collected[i]))] = collected[i];

    core::string className(ManagedClassName(klass));
    for (int index = 0; index < kScriptMessageFixedCount; ++index)
    {
        const MessageEntry& entry = s_Messages[index];
        if (entry.length == 0)
            continue;
        auto found = byName.find(core::string(entry.name, entry.length));
        if (found == byName.end())
            continue;
        sr::Method* method = found->second;
        if (entry.validator != nullptr)
        {
            // The validator reports its own errors and may return null. The parameter and
            // coroutine checks below don't apply to these messages.
            cache.methods[index] = entry.validator(method, klass, context);
            continue;
        }
        if (ManagedMethodParameterCount(method) != 0)
        {
            ErrorStringObject("Script error (" + className + "): " + entry.name + "() can not take parameters.", context);
            continue;
        }
        if (ClassIs(ManagedTypeClassOrElementClass(ManagedMethodReturnType(method)), "System.Collections", "IEnumerator"))
        {
            // A coroutine Start is passed over silently in slot 5 and stored in slot 12; Main does
            // the same with 6 and 13. For other messages without a validator a coroutine is an
            // error.
            if (index == kScriptMessageStartCoroutine || index == kScriptMessageMainCoroutine)
                cache.methods[index] = method;
            else if (index != kScriptMessageStart && index != kScriptMessageMain)
                ErrorStringObject("Script error (" + className + "): " + entry.name + "() can not be a coroutine.", context);
            continue;
        }
        // A plain Start lands in both slot 5 and slot 12, so a filled slot 12 alone doesn't show a
        // coroutine; slot 5 has to be null as well.
        cache.methods[index] = method;
    }

    for (size_t i = 0; i < messageCount; ++i)
    {
        const MessageIdentifier* message = messages[i];
        // A message not meant for scripts keeps its slot, as null, so that the later ones stay at
        // 28 plus their index.
        if (message == nullptr || (message->options & MessageIdentifier::kSendToScripts) == 0)
            continue;
        auto found = byName.find(core::string(message->messageName));
        if (found != byName.end())
            cache.methods[kScriptMessageFixedCount + i] = CheckEngineMessage(*message, found->second, context, klass);
    }
}
}

// Accepts slots 21 to 27 and replaces what the slot held. An empty name makes the slot free again,
// because its length is 0.
void RegisterMessageMethod(int index, ScriptMessageValidator validator, const char* name)
{
    if (index < kScriptMessageFirstRegistered || index >= kScriptMessageFixedCount || name == nullptr)
    {
        ErrorStringMsg("Message method index %d can not be registered", index);
        return;
    }
    // The table keeps the name pointer without copying the text, so the string has to live as long
    // as the table is used.
    s_Messages[index] = {name, std::strlen(name), validator};
}

const char* GetMessageMethodName(int index)
{
    // An index out of range gives an empty string, never null, just like a free slot.
    return index >= 0 && index < kScriptMessageFixedCount ? s_Messages[index].name : "";
}

// Needs exactly count parameters, and expected must hold that many classes. It reports the first
// thing that fails and stops, so one method causes at most one error here.
bool CheckMethodSignature(sr::Method* method, sr::Class* klass, sr::Class* const* expected, int count, Object* context)
{
    const char* className = ManagedClassName(klass);
    const char* methodName = ManagedMethodName(method);
    if (ManagedMethodParameterCount(method) != count)
    {
        core::string head = FormatText("Script error (%s): %s.\n", className, methodName);
        ErrorStringObject(FormatText("%sThe function must have exactly %i parameters.\n%s", head.c_str(), count,
            "The function will be ignored."), context);
        return false;
    }
    for (int i = 0; i < count; ++i)
    {
        sr::Class* parameter = ParameterClass(method, i);
        if (ClassIs(parameter, "System", "Object"))
            continue;
        // A parameter may be the expected class or a base of it, since a base can hold the value
        // passed; a class derived from the expected one is refused. A null expected class never
        // matches here, which leaves System.Object as the only type that passes.
        if (expected[i] != nullptr && parameter != nullptr &&
            (expected[i] == parameter || ManagedClassIsSubclassOf(expected[i], parameter)))
            continue;
        core::string text = FormatText("Script error(%s): %s.\n", className, methodName);
        text += "The function parameters have to be of type: ";
        // The message lists the whole expected signature, not just the parameter that failed.
        for (int j = 0; j < count; ++j)
        {
            if (j != 0)
                text += " and ";
            text += FullClassName(expected[j]);
        }
        text += ".\nThe function will be ignored.";
        ErrorStringObject(text, context);
        return false;
    }
    return true;
}

// This and the next two overloads put their classes into a local array in parameter order. The
// array is needed only during the call.
bool CheckMethodSignature(sr::Method* method, sr::Class* klass, sr::Class* a, sr::Class* b, Object* context)
{
    sr::Class* expected[] = {a, b};
    return CheckMethodSignature(method, klass, expected, 2, context);
}

bool CheckMethodSignature(sr::Method* method, sr::Class* klass, sr::Class* a, sr::Class* b, sr::Class* c, Object* context)
{
    sr::Class* expected[] = {a, b, c};
    return CheckMethodSignature(method, klass, expected, 3, context);
}

bool CheckMethodSignature(sr::Method* method, sr::Class* klass, sr::Class* a, sr::Class* b, sr::Class* c, sr::Class* d,
    Object* context)
{
    sr::Class* expected[] = {a, b, c, d};
    return CheckMethodSignature(method, klass, expected, 4, context);
}

ScriptCache* BuildScriptCache(sr::Class* klass, Object* context, int32_t executionOrder)
{
    ScriptCache* cache = SEDGE_NEW(ScriptCache, kMemScriptManager)();
    cache->methods.set_memory_label(kMemDynamicArray);
    cache->klass = klass;
    cache->key = ScriptCacheKey(klass);
    cache->executionOrder = executionOrder;

    // The order of these tests decides the kind. An abstract or generic class that derives from
    // MonoBehaviour is caught by the earlier tests, so it doesn't count as one that can be
    // instantiated.
    if (klass == nullptr)
        cache->kind = kScriptKindNoClass;
    else if (ManagedClassIsAbstract(klass) || ManagedClassIsInterface(klass))
        cache->kind = kScriptKindAbstract;
    else if (ManagedClassIsGeneric(klass) || ManagedClassIsInflated(klass))
        cache->kind = kScriptKindGeneric;
    else if (DerivesFromNamed(klass, "SedgeEngine", "MonoBehaviour"))
        cache->kind = kScriptKindMonoBehaviour;
    else if (DerivesFromNamed(klass, "SedgeEngine", "ScriptableObject"))
        cache->kind = kScriptKindScriptableObject;
    else
        cache->kind = kScriptKindNotHostable;
    // The search is limited to the class itself, so a base class's constructor is not taken for
    // its own. This runs for abstract and other unhostable classes too.
    if (klass != nullptr)
        cache->constructor = FindManagedMethod(klass, ".ctor", 0, kSearchDeclaredOnly);
    // Such a cache keeps an empty table, so GetMethod returns null for any index. Its creation is
    // not announced to the callback below.
    if (!cache->CanBeInstantiated())
        return cache;

    {
        ProfilerMarkerScope scope(s_PopulateMethodsMarker);
        PopulateMethods(*cache, context);
    }
    // An order passed in by the caller wins over the class's attribute. Zero stands for none
    // given, so an explicit 0 also falls back to the attribute.
    if (cache->executionOrder == 0)
        cache->executionOrder = ScriptClassDefaultExecutionOrder(klass);
    // Comes last, so that listeners find the table and the order already filled in.
    GetGlobalCallbacks().scriptCacheCreated.Invoke(cache);
    return cache;
}

ScriptCache* GetOrCreateScriptCache(sr::Class* klass, Object* context, int32_t executionOrder)
{
    if (ScriptCache* existing = FindScriptCache(ScriptCacheKey(klass)))
    {
        if (executionOrder != 0)
            existing->executionOrder = executionOrder;
        return existing;
    }
    // The new cache is not in the map yet. Until it is retained, a second call for the same class
    // would build another one and report the same script errors again.
    return BuildScriptCache(klass, context, executionOrder);
}

void RetainScriptCache(ScriptCache* cache)
{
    if (cache == nullptr)
        return;
    // With a new cache the count goes from 1 to 2: one reference for the map, one for the caller.
    // A second user makes it 3. Relaxed order is enough, as the caller already has a valid pointer
    // and only the count changes.
    cache->referenceCount.fetch_add(1, std::memory_order_relaxed);
    // Every instance of a class retains its cache: the map is searched only
    // while it does not hold this one.
    if (cache->inCacheMap == 0)
        RegisterScriptCache(cache);
}

void ReleaseScriptCache(ScriptCache* cache)
{
    if (cache == nullptr)
        return;
    // Acquire-release order makes the writes of other threads that gave up their references
    // visible before the cache is freed.
    if (cache->referenceCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
    {
        FreeCache(cache);
        return;
    }
    // For a shared cache with one user, the count has just gone from 2 to 1, and this call removes
    // the map's reference and frees it. With more users left it changes nothing.
    DropScriptCache(cache->key);
}

ScriptCache* FindScriptCache(uintptr_t key)
{
    auto& map = CacheMap();
    auto found = map.find(key);
    return found != map.end() ? found->second : nullptr;
}

void RegisterScriptCache(ScriptCache* cache)
{
    auto& map = CacheMap();
    auto found = map.find(cache->key);
    // A live cache under the same key keeps its place, and the new one is not shared.
    if (found != map.end() && found->second->referenceCount.load(std::memory_order_acquire) > 0)
        return;
    // The reference a cache is built with becomes the map's own.
    map[cache->key] = cache;
    cache->inCacheMap = 1;
}

void DropScriptCache(uintptr_t key)
{
    auto& map = CacheMap();
    auto found = map.find(key);
    if (found == map.end())
        return;
    ScriptCache* cache = found->second;
    // Only the map's own reference is left: nothing uses the class any more.
    if (cache->referenceCount.load(std::memory_order_acquire) == 1)
    {
        // The entry leaves the map before the cache is freed, so a lookup can't return a dead
        // pointer.
        map.erase(found);
        cache->inCacheMap = 0;
        if (cache->referenceCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
            FreeCache(cache);
    }
}

sr::Method* LazyFindMethod(sr::Class* klass, const char* name)
{
    if (klass == nullptr || name == nullptr)
        return nullptr;
    // A lookup may come before the runtime initialization or after the clean-up, when there is no
    // map.
    if (s_LazyMap == nullptr)
        InitializeLazyMethodCache(nullptr);
    size_t length = std::strlen(name);
    // The key owns a copy of the name, so the caller's buffer needn't outlive the call.
    LazyKey key{klass, LazyNameHash(name, length), core::string(name, length)};
    auto found = s_LazyMap->find(key);
    if (found != s_LazyMap->end())
        return found->second;
    sr::Method* method = FindManagedMethod(klass, name, -1, kSearchInstanceOnly);
    // A null result is stored too, which spares repeated calls for a missing method the search
    // through the class.
    s_LazyMap->insert(key, method);
    return method;
}

void ClearLazyMethodCache()
{
    // Empties the map but keeps it, so later lookups go on using the same one.
    if (s_LazyMap != nullptr)
        s_LazyMap->clear();
}

void SetLazyMethodNameHashForTests(LazyMethodNameHash hash)
{
    s_LazyHash = hash;
    // The hash is part of each key, so entries made with the previous function would no longer
    // match and have to go.
    ClearLazyMethodCache();
}
