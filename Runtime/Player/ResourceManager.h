#pragma once
// Finding assets by name instead of by reference.
// ResourceManager (manager slot 12) maps the lower-case paths of the project's
// resources folders (without extension) to the assets stored in the resources
// files and records, per asset, the assets it depends on.
// BuiltinResources lists the engine's built-in assets by name and class.
#include <cstdint>
#include <map>

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Core/Containers/String.h"

struct ResourceManagerDependency
{
    PPtr<Object> m_Object;
    dynamic_array<PPtr<Object>> m_Dependencies = dynamic_array<PPtr<Object>>(kMemResource);

    static const char* GetTypeString() { return "ResourceManager_Dependency"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_Object, "m_Object");
        transfer.Transfer(m_Dependencies, "m_Dependencies");
    }
};

class ResourceManager : public GlobalGameManager
{
    DECLARE_OBJECT_CLASS(ResourceManager, GlobalGameManager)
public:
    // Equal keys keep the order in which they were added.
    typedef std::multimap<core::string, PPtr<Object>> Container;
    typedef std::pair<Container::const_iterator, Container::const_iterator> Range;

    ResourceManager(MemLabelId label, ObjectCreationMode mode);

    // Its references are not followed by the unused-asset collection.
    bool ClassQueryA() const override { return true; }
    void BuildTypeTree(TypeTreeBuilder& transfer) override;
    void ReadSafeBinary(SafeBinaryRead& transfer) override;

    // The entries whose key equals the path with ASCII letters lowered, in container order.
    Range FindResources(const core::string& path) const;
    Range GetAllResources() const { return Range(m_Container.begin(), m_Container.end()); }
    // Loads the dependency closure of an asset: its scripts first, then everything.
    void PreloadDependencies(int32_t instanceID);

    // For the data builder: adds an entry (the key is lowered) and an asset's dependencies.
    void AddResource(const core::string& path, Object& asset);
    void AddDependencies(Object& asset, const dynamic_array<PPtr<Object>>& dependencies);

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

private:
    const ResourceManagerDependency* FindDependency(int32_t instanceID) const;
    void Visit(int32_t instanceID, bool scriptsOnly, dynamic_array<int32_t>& visited);
    void SortDependencies();

    dynamic_array<ResourceManagerDependency> m_DependentAssets;
    Container m_Container;
};

ResourceManager& ResourceManagerInstance();
ResourceManager* GetResourceManagerPtr();

class BuiltinResources
{
public:
    struct Entry
    {
        const char* name;
        const TypeRecord* type;
        int64_t localFileID;
        int32_t instanceID;
    };

    // Fills and sorts the registry (graphics start-up, before any built-in shader is fetched).
    void Initialize();
    // Null, without a message, for names other than "Soft.psd" and "Default-Material.mat"
    // before the registry is ready; an error when the entry's object is missing or of another class.
    Object* GetResource(const TypeRecord* type, const char* name);
    int32_t GetResourceInstanceID(const TypeRecord* type, const char* name) const;
    void DestroyResource(const TypeRecord* type, const char* name);
    void UnloadAll();
    bool IsReady() const { return m_Ready; }
    const char* GetResourceFilePath() const { return m_ResourceFilePath.c_str(); }
    const dynamic_array<Entry>& GetEntries() const { return m_Entries; }

private:
    const Entry* Find(const TypeRecord* type, const char* name) const;

    dynamic_array<Entry> m_Entries = dynamic_array<Entry>(kMemResource);
    core::string m_ResourceFilePath;
    bool m_Ready = false;
};

BuiltinResources& BuiltinResourcesInstance();
// The local ID the built-in resources file keeps a resource under, or 0 when the table lists none.
int64_t FindBuiltinResourceLocalID(const char* name, int32_t classID);
void InitializeBuiltinResources();
