#pragma once
// Answers, per script class, what the object model asks of its attributes:
// the components a script requires, the class that forbids a second instance
// on one game object, and the execution order a script declares. Attributes
// are found by a scanner that honours the attribute classes' usage
// declarations; answers are cached per class until the scripting caches are
// told to clear.
#include <cstdint>
#include <map>

#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Scripting/ManagedObjectHandle.h"

namespace sr
{
struct Class;
struct Method;
struct Image;
}

// The class library's attribute targets that the scan flags look at.
enum AttributeTargetsMask : int32_t
{
    kAttributeTargetsTypeLevel = 0x41C, // class, struct, enum, interface
    kAttributeTargetsMethodLevel = 0x60, // constructor, method
    kAttributeTargetsAll = -1,
};

enum AttributeScanFlags : uint32_t
{
    kScanTypeAttributes = 1,
    kScanMethodAttributes = 2,
};

struct AttributeUsage
{
    uint8_t allowMultiple = 0;
    uint8_t inherited = 1;
    int32_t targets = 0; // 0 until read
};

// The usage declared for an attribute class (its own or a base's); classes
// without a declaration may target everything.
void ReadAttributeUsage(const sr::Class* attributeClass, AttributeUsage& usage);

// Up to 16 requested attribute classes with their usage.
struct AttributeScanFilter
{
    enum { kMaxClasses = 16 };
    sr::Class* classes[kMaxClasses] = {};
    AttributeUsage usage[kMaxClasses];
    int count = 0;

    // False when the filter is full or the class is null.
    bool Add(sr::Class* attributeClass);
    uint32_t ScanFlags() const;
};

// One requested attribute class found on a class (or a method of it). Its
// attribute instances are made once and held by a strong handle.
struct AttributeHit
{
    sr::Class* attributeClass = nullptr;
    sr::Class* targetClass = nullptr;
    sr::Method* targetMethod = nullptr;
    uint32_t instancesHandle = 0xFFFFFFFFu;

    // The instances whose class is the requested class or derives from it.
    int CountInstances() const;
    ScriptingObjectPtr GetInstance(int index) const;
};

class AttributeScanResult
{
public:
    AttributeScanResult();
    ~AttributeScanResult();
    AttributeScanResult(const AttributeScanResult&) = delete;
    AttributeScanResult& operator=(const AttributeScanResult&) = delete;

    const dynamic_array<AttributeHit>& Hits() const { return m_Hits; }
    void AddHit(sr::Class* attributeClass, sr::Class* targetClass, sr::Method* targetMethod);

private:
    dynamic_array<AttributeHit> m_Hits;
};

// Scans one class; `flags` masks the scan flags the filter allows.
void ScanClassAttributes(const AttributeScanFilter& filter, sr::Class* klass, uint32_t flags, AttributeScanResult& result);
// Every class of an image.
void ScanImageAttributes(const AttributeScanFilter& filter, const sr::Image* image, uint32_t flags, AttributeScanResult& result);

class ManagedAttributeManager
{
public:
    ManagedAttributeManager();
    ~ManagedAttributeManager();
    ManagedAttributeManager(const ManagedAttributeManager&) = delete;
    ManagedAttributeManager& operator=(const ManagedAttributeManager&) = delete;

    void GetRequiredComponentClasses(sr::Class* klass, dynamic_array<sr::Class*>& list);
    sr::Class* FindDisallowMultipleClass(sr::Class* klass);
    int32_t GetDefaultExecutionOrder(sr::Class* klass);

    void ClearCaches();
    // Scans done since start (cache misses that reached the scanner).
    int GetScanCount() const { return m_ScanCount; }

private:
    static void OnClearScriptingCaches();
    // Hits of `attributeClass` declared on `klass` itself.
    void ScanDeclared(sr::Class* klass, sr::Class* attributeClass, AttributeScanResult& result);

    std::map<const sr::Class*, dynamic_array<sr::Class*>> m_RequiredComponents;
    std::map<const sr::Class*, sr::Class*> m_DisallowMultiple;
    std::map<const sr::Class*, int32_t> m_ExecutionOrder;
    int m_ScanCount = 0;
};

// Null before process start-up created it.
ManagedAttributeManager* ManagedAttributeManagerInstance();
void CreateManagedAttributeManager();
void DestroyManagedAttributeManager();

// The attribute classes the manager reads ("SedgeEngine.RequireComponent",
// "SedgeEngine.DisallowMultipleComponent", "SedgeEngine.DefaultExecutionOrder").
sr::Class* RequireComponentAttributeClass();
sr::Class* DisallowMultipleComponentAttributeClass();
sr::Class* DefaultExecutionOrderAttributeClass();

// What the add-component rules call: the required component classes of a
// script class, with the manager made ready first.
void GetScriptRequiredComponentClasses(sr::Class* klass, dynamic_array<sr::Class*>& list);
