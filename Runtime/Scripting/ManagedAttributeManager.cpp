/*
 * Finds attributes on script classes and methods and turns them into cached answers per class. A
 * filter pairs each requested attribute class with its declared usage, a scan walks the class and
 * its parents and records hits, and each hit holds its attribute instances through a strong handle
 * until the scan result dies. The manager runs such scans on a cache miss, reads fields out of the
 * instances and stores the answer, including an empty one. A single manager is shared through a
 * file-level pointer, and its caches empty when the global clear callback fires.
 */
#include "Runtime/Scripting/ManagedAttributeManager.h"

#include <cstring>

#include "Platform/ScriptRuntime/ScriptRuntime.h"
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Core/Callbacks/GlobalCallbacks.h"
#include "Runtime/Scripting/CommonScriptingClasses.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Utilities/RegisterRuntimeInitializeAndCleanup.h"

namespace
{
sr::Class* UsageAttributeClass()
{
    // The shared class table may not exist yet or may lack this entry; the lookup by name covers
    // both cases.
    if (CommonScriptingClasses* common = CommonScriptingClassesInstance())
        if (common->attributeUsageAttribute != nullptr)
            return common->attributeUsageAttribute;
    return sr::FindClass("System", "AttributeUsageAttribute");
}

// The walk of inherited type-level attributes ends below these.
bool IsWalkEnd(const sr::Class* klass)
{
    return klass == nullptr || (klass->nameSpace == "System" && (klass->name == "Object" || klass->name == "ValueType"));
}

// Copies an instance field's raw bytes into `out`, so T must have the field's exact size and
// layout. On failure `out` is left untouched, which lets callers preset a default.
template<class T>
bool ReadField(ScriptingObjectPtr object, const char* name, T& out)
{
    const sr::Field* field = sr::FindField(ManagedObjectClass(object), name);
    if (field == nullptr || field->IsStatic())
        return false;
    std::memcpy(&out, field->Address(object), sizeof(T));
    return true;
}

ScriptingObjectPtr InstancesArray(uint32_t handle)
{
    return handle != sr::kInvalidHandle ? sr::HandleTarget(handle) : nullptr;
}

sr::Class* FindEngineAttributeClass(const char* name)
{
    // The engine class may live in either assembly; null comes back only when both lookups fail.
    if (sr::Class* klass = FindManagedClass("SedgeEngine.dll", "SedgeEngine", name))
        return klass;
    return FindManagedClass("SedgeEngine.CoreModule.dll", "SedgeEngine", name);
}

ManagedAttributeManager* s_Manager = nullptr;

void InitializeManagerAtStart(void*)
{
    CreateManagedAttributeManager();
}
void CleanupManagerAtExit(void*)
{
    DestroyManagedAttributeManager();
}
RegisterRuntimeInitializeAndCleanup s_ManagerInitializer(&InitializeManagerAtStart, &CleanupManagerAtExit);
}

// --- usage and filter

void ReadAttributeUsage(const sr::Class* attributeClass, AttributeUsage& usage)
{
    sr::Class* usageClass = UsageAttributeClass();
    // The usage attribute's own usage is fixed here rather than looked up on itself: classes only
    // (4), inherited, one per target.
    if (attributeClass != nullptr && attributeClass == usageClass)
    {
        usage.targets = 4;
        usage.inherited = 1;
        usage.allowMultiple = 0;
        return;
    }
    if (usageClass != nullptr)
    {
        // The class library comes with one of two sets of field names. One probe picks the whole
        // set, so names from the two are never mixed.
        const bool firstLayout = sr::FindField(usageClass, "m_attributeTarget") != nullptr;
        const char* targetsName = firstLayout ? "m_attributeTarget" : "valid_on";
        const char* inheritedName = firstLayout ? "m_inherited" : "inherited";
        const char* multipleName = firstLayout ? "m_allowMultiple" : "allow_multiple";
        // The nearest declaration wins: an attribute class without its own takes its base's, and
        // the walk stops once System.Attribute itself has been looked at.
        for (const sr::Class* c = attributeClass; c != nullptr; c = c->parent)
        {
            if (ScriptingObjectPtr declared = ::AttributeSetGet(ManagedClassAttributes(c), usageClass))
            {
                int32_t targets = 0;
                bool inherited = true;
                bool allowMultiple = false;
                if (ReadField(declared, targetsName, targets))
                    usage.targets = targets;
                if (ReadField(declared, inheritedName, inherited))
                    usage.inherited = inherited ? 1 : 0;
                if (ReadField(declared, multipleName, allowMultiple))
                    usage.allowMultiple = allowMultiple ? 1 : 0;
                return;
            }
            if (c->nameSpace == "System" && c->name == "Attribute")
                break;
        }
    }
    // Reached with no declaration found. Zero would match neither target mask and the class would
    // never be scanned for, so it becomes all targets.
    if (usage.targets == 0)
        usage.targets = kAttributeTargetsAll;
}

bool AttributeScanFilter::Add(sr::Class* attributeClass)
{
    // A caller must check the result: a rejected class leaves no slot behind, and the scan would
    // simply not look for it.
    if (attributeClass == nullptr || count >= kMaxClasses)
        return false;
    classes[count] = attributeClass;
    usage[count] = AttributeUsage();
    ReadAttributeUsage(attributeClass, usage[count]);
    ++count;
    return true;
}

uint32_t AttributeScanFilter::ScanFlags() const
{
    uint32_t flags = 0;
    for (int i = 0; i < count; ++i)
    {
        // Targets of 4 meet 0x41C but not 0x60, giving the type flag alone; targets of -1 meet
        // both and give 3.
        if (usage[i].targets & kAttributeTargetsTypeLevel)
            flags |= kScanTypeAttributes;
        if (usage[i].targets & kAttributeTargetsMethodLevel)
            flags |= kScanMethodAttributes;
    }
    return flags;
}

// --- hits

int AttributeHit::CountInstances() const
{
    auto* instances = static_cast<sr::Array<System::Object*>*>(InstancesArray(instancesHandle));
    if (instances == nullptr)
        return 0;
    int n = 0;
    // The array is built from the target's whole attribute set, so it can hold instances of
    // unrelated attribute classes; these are skipped.
    for (System::Object* o : *instances)
        if (o != nullptr && sr::HasParent(ManagedObjectClass(o), attributeClass))
            ++n;
    return n;
}

ScriptingObjectPtr AttributeHit::GetInstance(int index) const
{
    auto* instances = static_cast<sr::Array<System::Object*>*>(InstancesArray(instancesHandle));
    if (instances == nullptr)
        return nullptr;
    for (System::Object* o : *instances)
    {
        if (o == nullptr || !sr::HasParent(ManagedObjectClass(o), attributeClass))
            continue;
        // The index counts matching instances, not array slots. With matches in slots 0 and 2,
        // index 1 passes slot 0 and returns slot 2; an index past the last match gives null.
        if (index-- == 0)
            return o;
    }
    return nullptr;
}

AttributeScanResult::AttributeScanResult() : m_Hits(kMemScriptingNativeRuntime)
{
}

AttributeScanResult::~AttributeScanResult()
{
    // Each handle is freed once, here. Hits copied out of the result must not be used after it is
    // gone, since they carry the same handle number.
    for (AttributeHit& hit : m_Hits)
        if (hit.instancesHandle != sr::kInvalidHandle)
            sr::FreeHandle(hit.instancesHandle);
}

void AttributeScanResult::AddHit(sr::Class* attributeClass, sr::Class* targetClass, sr::Method* targetMethod)
{
    // A method hit reads the method's attributes; its target class only tells where the method was
    // found.
    const sr::AttributeList* set = targetMethod != nullptr ? ManagedMethodAttributes(targetMethod) : ManagedClassAttributes(targetClass);
    AttributeHit hit;
    hit.attributeClass = attributeClass;
    hit.targetClass = targetClass;
    hit.targetMethod = targetMethod;
    // When no array is made the handle stays invalid and the hit is still recorded, so a hit can
    // have zero instances.
    if (System::Array* instances = ::AttributeSetConstruct(set))
        hit.instancesHandle = sr::NewStrongHandle(instances);
    m_Hits.push_back(hit);
}

void ScanClassAttributes(const AttributeScanFilter& filter, sr::Class* klass, uint32_t flags, AttributeScanResult& result)
{
    if (klass == nullptr)
        return;
    // Callers can narrow the scan but not widen it: a pass that no filtered class can target is
    // dropped.
    flags &= filter.ScanFlags();
    if (flags & kScanTypeAttributes)
    {
        for (int i = 0; i < filter.count; ++i)
        {
            // The flag is the union over the filter, so each class must still be tested for its
            // own targets.
            if ((filter.usage[i].targets & kAttributeTargetsTypeLevel) == 0)
                continue;
            // An inherited attribute counts from the nearest class that declares it.
            for (sr::Class* c = klass; !IsWalkEnd(c); c = c->parent)
            {
                const sr::AttributeList* set = ManagedClassAttributes(c);
                if (set != nullptr && ::AttributeSetHas(set, filter.classes[i]))
                {
                    result.AddHit(filter.classes[i], c, nullptr);
                    // One hit per requested class at most: a nearer declaration hides those on the
                    // bases.
                    break;
                }
                // A non-inherited attribute counts only on the scanned class, so the walk ends
                // after its first step.
                if (!filter.usage[i].inherited)
                    break;
            }
        }
    }
    if (flags & kScanMethodAttributes)
    {
        // Methods are taken from this class's own list with no walk up the parents, so inheritance
        // of method attributes is not considered.
        for (sr::Method* method : klass->methods)
        {
            const sr::AttributeList* set = ManagedMethodAttributes(method);
            if (set == nullptr)
                continue;
            for (int i = 0; i < filter.count; ++i)
                if ((filter.usage[i].targets & kAttributeTargetsMethodLevel) != 0 && ::AttributeSetHas(set, filter.classes[i]))
                    result.AddHit(filter.classes[i], klass, method);
        }
    }
}

void ScanImageAttributes(const AttributeScanFilter& filter, const sr::Image* image, uint32_t flags, AttributeScanResult& result)
{
    const int count = image != nullptr ? ManagedImageClassCount(image) : 0;
    for (int i = 0; i < count; ++i)
        ScanClassAttributes(filter, ManagedImageClassAt(image, i), flags, result);
}

// --- the manager

ManagedAttributeManager::ManagedAttributeManager()
{
    GetGlobalCallbacks().clearScriptingCaches.Register(&OnClearScriptingCaches);
}

ManagedAttributeManager::~ManagedAttributeManager()
{
    GetGlobalCallbacks().clearScriptingCaches.Unregister(&OnClearScriptingCaches);
}

void ManagedAttributeManager::OnClearScriptingCaches()
{
    // The callback is registered in the constructor, before the pointer is assigned, so it can
    // find no manager here.
    if (s_Manager != nullptr)
        s_Manager->ClearCaches();
}

void ManagedAttributeManager::ClearCaches()
{
    // The maps are keyed by raw class pointers, so entries must not outlive the classes. The scan
    // count is left running.
    m_RequiredComponents.clear();
    m_DisallowMultiple.clear();
    m_ExecutionOrder.clear();
}

void ManagedAttributeManager::ScanDeclared(sr::Class* klass, sr::Class* attributeClass, AttributeScanResult& result)
{
    AttributeScanFilter filter;
    if (!filter.Add(attributeClass))
        return;
    AttributeScanResult scanned;
    ScanClassAttributes(filter, klass, kScanTypeAttributes, scanned);
    // The scan may report a hit on a base when the attribute is inherited; such hits are dropped
    // because the callers walk the parents themselves.
    for (const AttributeHit& hit : scanned.Hits())
        if (hit.targetClass == klass)
            result.AddHit(hit.attributeClass, hit.targetClass, nullptr);
}

void ManagedAttributeManager::GetRequiredComponentClasses(sr::Class* klass, dynamic_array<sr::Class*>& list)
{
    if (klass == nullptr)
        return;
    // Results are appended in both paths, so entries already in the caller's list stay.
    auto cached = m_RequiredComponents.find(klass);
    if (cached != m_RequiredComponents.end())
    {
        for (sr::Class* c : cached->second)
            list.push_back(c);
        return;
    }
    ++m_ScanCount;
    // Collected apart from `list`, which may already hold other entries that must not enter this
    // class's cache.
    dynamic_array<sr::Class*> found(kMemScriptingNativeRuntime);
    if (sr::Class* requireComponent = RequireComponentAttributeClass())
    {
        // Each class of the chain once, with what it declares itself: an
        // inherited attribute is not counted again at every subclass.
        static const char* const kTypeFields[] = {"m_Type0", "m_Type1", "m_Type2"};
        for (sr::Class* c = klass; !IsWalkEnd(c); c = c->parent)
        {
            AttributeScanResult result;
            ScanDeclared(c, requireComponent, result);
            for (const AttributeHit& hit : result.Hits())
            {
                const int n = hit.CountInstances();
                for (int i = 0; i < n; ++i)
                {
                    ScriptingObjectPtr attribute = hit.GetInstance(i);
                    for (const char* fieldName : kTypeFields)
                    {
                        System::Type* type = nullptr;
                        // Unused type slots are null and skipped. Duplicates are kept, and the
                        // class's own requirements come before those of its bases.
                        if (ReadField(attribute, fieldName, type) && type != nullptr)
                            if (sr::Class* required = ManagedClassFromSystemType(type))
                                found.push_back(required);
                    }
                }
            }
        }
    }
    for (sr::Class* c : found)
        list.push_back(c);
    m_RequiredComponents.emplace(klass, found);
}

sr::Class* ManagedAttributeManager::FindDisallowMultipleClass(sr::Class* klass)
{
    if (klass == nullptr)
        return nullptr;
    auto cached = m_DisallowMultiple.find(klass);
    if (cached != m_DisallowMultiple.end())
        return cached->second;
    ++m_ScanCount;
    sr::Class* result = nullptr;
    if (sr::Class* disallow = DisallowMultipleComponentAttributeClass())
    {
        // The walk goes on after a match. With C deriving from B and B from A, marks on C and A
        // give A, so all subclasses of A share one answer.
        for (sr::Class* c = klass; !IsWalkEnd(c); c = c->parent)
        {
            AttributeScanResult scan;
            ScanDeclared(c, disallow, scan);
            if (!scan.Hits().empty())
                result = c; // the most basic marked class wins
        }
    }
    // Null is cached too, so an unmarked class is not walked again until the caches clear.
    m_DisallowMultiple.emplace(klass, result);
    return result;
}

int32_t ManagedAttributeManager::GetDefaultExecutionOrder(sr::Class* klass)
{
    if (klass == nullptr)
        return 0;
    auto cached = m_ExecutionOrder.find(klass);
    if (cached != m_ExecutionOrder.end())
        return cached->second;
    ++m_ScanCount;
    int32_t order = 0;
    AttributeScanFilter filter;
    // Fails when the attribute class cannot be found; 0 is then cached as the order.
    if (filter.Add(DefaultExecutionOrderAttributeClass()))
    {
        AttributeScanResult scan;
        // Here the nearest declaration wins, unlike the disallow-multiple lookup. If the attribute
        // is inherited, a base declaring 100 gives 100 to a plain subclass, while a subclass
        // declaring -50 gets -50.
        ScanClassAttributes(filter, klass, kScanTypeAttributes, scan);
        for (const AttributeHit& hit : scan.Hits())
        {
            if (hit.CountInstances() > 0)
            {
                ReadField(hit.GetInstance(0), "m_Order", order);
                break;
            }
        }
    }
    m_ExecutionOrder.emplace(klass, order);
    return order;
}

ManagedAttributeManager* ManagedAttributeManagerInstance()
{
    return s_Manager;
}

void CreateManagedAttributeManager()
{
    // Repeated calls keep the existing manager and its caches, so start-up and on-demand callers
    // can both use this.
    if (s_Manager == nullptr)
        s_Manager = SEDGE_NEW(ManagedAttributeManager, kMemManagedAttributeManager)();
}

void DestroyManagedAttributeManager()
{
    if (s_Manager == nullptr)
        return;
    // The destructor unregisters the cache callback, so it must run before the pointer is dropped.
    SEDGE_DELETE(s_Manager, kMemManagedAttributeManager);
    s_Manager = nullptr;
}

sr::Class* RequireComponentAttributeClass()
{
    return FindEngineAttributeClass("RequireComponent");
}

sr::Class* DisallowMultipleComponentAttributeClass()
{
    return FindEngineAttributeClass("DisallowMultipleComponent");
}

sr::Class* DefaultExecutionOrderAttributeClass()
{
    return FindEngineAttributeClass("DefaultExecutionOrder");
}

void GetScriptRequiredComponentClasses(sr::Class* klass, dynamic_array<sr::Class*>& list)
{
    // The pointer is used unchecked on the next line, and this may be called before the start-up
    // hook has run.
    CreateManagedAttributeManager();
    s_Manager->GetRequiredComponentClasses(klass, list);
}
