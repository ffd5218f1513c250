#pragma once
// One shared cache per script class in use: its kind, its execution order and
// the table of engine-called messages it implements, by fixed index. Script
// components read only the table. A second, process-wide cache maps
// (class, method name) to a method for calls by name.
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "Runtime/Containers/dynamic_array.h"

namespace sr
{
struct Class;
struct Method;
}
class Object;

enum ScriptCacheMessage
{
    kScriptMessageUpdate = 0,
    kScriptMessageLateUpdate,
    kScriptMessageFixedUpdate,
    kScriptMessageAwake,
    kScriptMessageInternalAwake,
    kScriptMessageStart,
    kScriptMessageMain,
    kScriptMessageRenderObject,
    kScriptMessageOnEnable,
    kScriptMessageOnEnableInternal,
    kScriptMessageOnDisable,
    kScriptMessageOnDisableInternal,
    kScriptMessageStartCoroutine,
    kScriptMessageMainCoroutine,
    kScriptMessageRenderImage,
    kScriptMessageDrawGizmos,
    kScriptMessageOnGUI,
    kScriptMessageValidate,
    kScriptMessageOnDestroy,
    kScriptMessageAudioFilterRead,
    kScriptMessageDidApplyAnimationProperties,
    kScriptMessageFirstRegistered = 21, // 21-27: filled by other modules
    kScriptMessageFixedCount = 28,      // engine messages follow: 28 + message id
};

enum ScriptCacheKind
{
    kScriptKindUnbuilt = -1,
    kScriptKindMonoBehaviour = 0,
    kScriptKindScriptableObject = 1,
    kScriptKindNotHostable = -2,
    kScriptKindAbstract = -4,
    kScriptKindGeneric = -6,
    kScriptKindNoClass = -7,
};

struct ScriptCache
{
    std::atomic<int32_t> referenceCount{1};
    sr::Class* klass = nullptr;
    dynamic_array<sr::Method*> methods;
    int32_t kind = kScriptKindUnbuilt;
    uintptr_t key = 0;
    uint8_t isStateMachineBehaviour = 0;
    uint8_t sharedBetweenAnimators = 0;
    uint8_t inCacheMap = 0; // the shared map holds this cache under its key
    int32_t executionOrder = 0;
    // The class's own constructor without parameters, run for each new instance; null when it has none.
    sr::Method* constructor = nullptr;
    // The engine-message mask of the class's instances, worked out on first use:
    // (registered message count + 1) << 32 | mask, 0 while not yet known.
    mutable std::atomic<uint64_t> supportedMessages{0};

    // Null when the class lacks the message (or the index is out of range).
    sr::Method* GetMethod(int index) const
    {
        return index >= 0 && size_t(index) < methods.size() ? methods[index] : nullptr;
    }
    bool CanBeInstantiated() const { return kind == kScriptKindMonoBehaviour || kind == kScriptKindScriptableObject; }
};

// The map key of a class: the complement of its pointer.
inline uintptr_t ScriptCacheKey(const sr::Class* klass) { return ~reinterpret_cast<uintptr_t>(klass); }

// Checks the method's signature and returns it, or reports and returns null.
typedef sr::Method* (*ScriptMessageValidator)(sr::Method* method, sr::Class* klass, Object* context);

void RegisterMessageMethod(int index, ScriptMessageValidator validator, const char* name);
const char* GetMessageMethodName(int index);

bool CheckMethodSignature(sr::Method* method, sr::Class* klass, sr::Class* const* expected, int count, Object* context);
bool CheckMethodSignature(sr::Method* method, sr::Class* klass, sr::Class* a, sr::Class* b, Object* context);
bool CheckMethodSignature(sr::Method* method, sr::Class* klass, sr::Class* a, sr::Class* b, sr::Class* c, Object* context);
bool CheckMethodSignature(sr::Method* method, sr::Class* klass, sr::Class* a, sr::Class* b, sr::Class* c, sr::Class* d,
    Object* context);

// A new cache with one reference: the shared map's once it is registered.
ScriptCache* BuildScriptCache(sr::Class* klass, Object* context, int32_t executionOrder);
// The shared cache of the class when there is one (a non-zero order overwrites
// its order; no reference is added), else a newly built one. Either way the
// caller then calls RetainScriptCache.
ScriptCache* GetOrCreateScriptCache(sr::Class* klass, Object* context, int32_t executionOrder);
// Adds a reference and shares the cache unless a live one has its key.
void RetainScriptCache(ScriptCache* cache);
void ReleaseScriptCache(ScriptCache* cache);

// The shared map of caches by key.
ScriptCache* FindScriptCache(uintptr_t key);
void RegisterScriptCache(ScriptCache* cache);
void DropScriptCache(uintptr_t key);

// The first method of that name, any parameter count, in the class or its bases;
// cached by class and name, misses included.
sr::Method* LazyFindMethod(sr::Class* klass, const char* name);
void ClearLazyMethodCache();
// Tests force hash collisions through this; null restores xxHash.
typedef uint32_t (*LazyMethodNameHash)(const char* name, size_t length);
void SetLazyMethodNameHashForTests(LazyMethodNameHash hash);
