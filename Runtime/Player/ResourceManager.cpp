/*
 * Resolves assets by name in two separate ways. The manager keeps a multimap from lowered paths to
 * asset references and a dependency list sorted by instance ID; lookups use binary search, and
 * preloading walks the list from one asset outward. The built-in registry is filled from a
 * constant table, sorted by name and class, and turns a name and class into an instance ID that is
 * loaded on request. Initialize has to run before the registry can find anything, and both sorted
 * lists must be sorted again after a change, or their searches miss entries.
 */
#include "Runtime/Player/ResourceManager.h"

#include <algorithm>
#include <cstring>

#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"

IMPLEMENT_OBJECT_CLASS(ResourceManager, kClassResourceManager)
IMPLEMENT_OBJECT_SERIALIZE(ResourceManager)

namespace
{
// Changes just the letters A to Z, so "UI/Icon" becomes "ui/icon" while digits, separators and the
// bytes of non-ASCII letters stay as they are. Adding and finding both go through here, which is
// what makes lookups ignore ASCII case.
core::string ToLowerAscii(const core::string& text)
{
    core::string lower = text;
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return lower;
}

// Stands in for one map entry during a transfer. The type string and the two field names are what
// the transfer sees, so they belong to the stored layout and should not be renamed along with the
// code.
struct ContainerPair
{
    core::string first;
    PPtr<Object> second;
    static const char* GetTypeString() { return "pair"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(first, "first");
        transfer.Transfer(second, "second");
    }
};

// The container's stored form: an array named like a map.
struct StoredContainer
{
    // Temporary memory is enough, because the array lives no longer than a single Transfer call.
    dynamic_array<ContainerPair> entries = dynamic_array<ContainerPair>(kMemTempAlloc);
    static const char* GetTypeString() { return "map"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer) { transfer.TransferSTLStyleArray(entries); }
};

struct BuiltinRow
{
    // This ID names the object within the built-in resources file. A changed number would make the
    // name refer to a different object there.
    int64_t id;
    const char* name;
    int32_t classID;
};

// A name alone is not a key: "Arial.ttf" appears as a material, a font and a texture, and
// "SedgeSplash-cube.png" as a texture and a sprite. Keep each pair of name and class unique. Row
// order does not matter to the registry, which sorts its own copy, and the names are literals, so
// entries can keep the bare pointers.
const BuiltinRow kBuiltinRows[] = {
    {17, "Internal-ErrorShader.shader", kClassShader},
    {68, "Internal-Clear.shader", kClassShader},
    {69, "Internal-Colored.shader", kClassShader},
    {300, "Internal-Skinning.compute", kClassComputeShader},
    {301, "Internal-BlendShape.compute", kClassComputeShader},
    {10001, "Soft.psd", kClassTexture2D},
    {10100, "Arial.ttf", kClassMaterial},
    {10101, "Font.shader", kClassShader},
    {10102, "Arial.ttf", kClassFont},
    {10103, "Arial.ttf", kClassTexture2D},
    {10202, "Cube.fbx", kClassMesh},
    {10206, "New-Cylinder.fbx", kClassMesh},
    {10207, "New-Sphere.fbx", kClassMesh},
    {10208, "New-Capsule.fbx", kClassMesh},
    {10209, "New-Plane.fbx", kClassMesh},
    {10210, "Quad.fbx", kClassMesh},
    {10211, "icosphere.fbx", kClassMesh},
    {10212, "icosahedron.fbx", kClassMesh},
    {10213, "pyramid.fbx", kClassMesh},
    {10200, "Sphere.fbx", kClassMesh},
    {10203, "Cylinder.fbx", kClassMesh},
    {10204, "Plane.fbx", kClassMesh},
    {10205, "Capsule.fbx", kClassMesh},
    {10401, "EscToExit_back.png", kClassTexture2D},
    {10402, "EscToExit_text.png", kClassTexture2D},
    {10411, "WarningSign.psd", kClassTexture2D},
    {10403, "SedgeSplash-cube.png", kClassTexture2D},
    {10404, "SedgeSplash-cube.png", kClassSprite},
    {11000, "GameSkin/GameSkin.guiskin", kClassMonoBehaviour},
    {11001, "GameSkin/box.png", kClassTexture2D},
    {11002, "GameSkin/button active.png", kClassTexture2D},
    {11003, "GameSkin/button hover.png", kClassTexture2D},
    {11004, "GameSkin/button on hover.png", kClassTexture2D},
    {11005, "GameSkin/button on.png", kClassTexture2D},
    {11006, "GameSkin/button.png", kClassTexture2D},
    {11007, "GameSkin/horizontal scrollbar thumb.png", kClassTexture2D},
    {11008, "GameSkin/horizontal scrollbar.png", kClassTexture2D},
    {11009, "GameSkin/horizontalslider.png", kClassTexture2D},
    {11010, "GameSkin/slider thumb active.png", kClassTexture2D},
    {11011, "GameSkin/slider thumb.png", kClassTexture2D},
    {11012, "GameSkin/slidert humb hover.png", kClassTexture2D},
    {11013, "GameSkin/toggle active.png", kClassTexture2D},
    {11014, "GameSkin/toggle hover.png", kClassTexture2D},
    {11015, "GameSkin/toggle on hover.png", kClassTexture2D},
    {11016, "GameSkin/toggle on.png", kClassTexture2D},
    {11017, "GameSkin/toggle on active.png", kClassTexture2D},
    {11018, "GameSkin/toggle.png", kClassTexture2D},
    {11019, "GameSkin/vertical scrollbar thumb.png", kClassTexture2D},
    {11020, "GameSkin/vertical scrollbar.png", kClassTexture2D},
    {11021, "GameSkin/verticalslider.png", kClassTexture2D},
    {11022, "GameSkin/window on.png", kClassTexture2D},
    {11023, "GameSkin/window.png", kClassTexture2D},
    {11024, "GameSkin/textfield.png", kClassTexture2D},
    {11025, "GameSkin/textfield on.png", kClassTexture2D},
    {11026, "GameSkin/textfield hover.png", kClassTexture2D},
    {11993, "TemplateAsset", kClassMonoScript},
    {11995, "VisualTreeAsset", kClassMonoScript},
    {11998, "StyleSheet", kClassMonoScript},
    {12001, "GUISkin", kClassMonoScript},
    {15000, "VR/SedgeSplash-HolographicTrackingLoss.png", kClassTexture2D},
    {13312, "Tile", kClassMonoScript},
    {13313, "TileBase", kClassMonoScript},
    {19000, "TextSettings", kClassMonoScript},
    {19001, "FontAsset", kClassMonoScript},
    {19002, "TextSpriteAsset", kClassMonoScript},
    {19003, "TextGradientPreset", kClassMonoScript},
    {19004, "TextStyleSheet", kClassMonoScript},
    {20001, "Internal-BlitCopy.shader", kClassShader},
    {20002, "Internal-StencilWrite.shader", kClassShader},
    {20003, "Sprites-Default.shader", kClassShader},
    {20004, "Standard.shader", kClassShader},
    {20005, "UI-Default.shader", kClassShader},
    {20006, "UI-DefaultFont.shader", kClassShader},
    {20007, "Internal-ConvertTexture.shader", kClassShader},
    {20008, "Internal-BlitTexArraySlice.shader", kClassShader},
    {20009, "Internal-GUITexture.shader", kClassShader},
    {20010, "Internal-GUITextureClip.shader", kClassShader},
    {20011, "Internal-GUITextureClipText.shader", kClassShader},
    {20012, "Internal-GUITextureBlit.shader", kClassShader},
    {20013, "Internal-GUIRoundedRect.shader", kClassShader},
    {20020, "Internal-Halo.shader", kClassShader},
    {20040, "Internal-CubeBlend.shader", kClassShader},
    {20041, "Internal-CubeCopy.shader", kClassShader},
    {20042, "Internal-CubeBlur.shader", kClassShader},
    {20043, "Internal-ScreenSpaceShadows.shader", kClassShader},
    {20050, "Skybox-6Sided.shader", kClassShader},
    {20051, "Skybox-Cubed.shader", kClassShader},
    {20052, "Skybox-Procedural.shader", kClassShader},
    {20060, "UI-DefaultETC1.shader", kClassShader},
    {20061, "Sprites-Mask.shader", kClassShader},
    {20070, "Internal-ODSWorldTexture.shader", kClassShader},
    {20071, "Internal-Flare.shader", kClassShader},
    {20072, "Internal-PrePassLighting.shader", kClassShader},
    {20073, "Internal-DeferredShading.shader", kClassShader},
    {20080, "Internal-BlitCopyDepth.shader", kClassShader},
    {20092, "Internal-MotionVectors.shader", kClassShader},
    {20093, "Internal-DepthNormalsTexture.shader", kClassShader},
    {20094, "Internal-CombineDepthNormals.shader", kClassShader},
    {20095, "Internal-DeferredReflections.shader", kClassShader},
    {20096, "Internal-VideoDecode.shader", kClassShader},
    {20097, "Internal-VideoComposite.shader", kClassShader},
    {20098, "Particles-Default.shader", kClassShader},
    {20099, "Unlit-Color.shader", kClassShader},
    {20100, "GIDebug-TextureUV.shader", kClassShader},
    {20101, "GIDebug-UV1sAsPositions.shader", kClassShader},
};

// By name (as strcmp), then by persistent class ID; an entry without class first.
bool EntryLess(const BuiltinResources::Entry& e, const char* name, const TypeRecord* type)
{
    // The sort and the binary search must share this order. It compares bytes, so capitals come
    // before small letters and "Tile" precedes "TileBase". Entries with one name, such as the
    // three "Arial.ttf" rows, end up side by side, ordered by class.
    const int c = std::strcmp(e.name, name);
    if (c != 0)
        return c < 0;
    // INT32_MIN stands for a missing class record, which avoids following a null pointer and still
    // gives such entries a fixed place.
    const int32_t a = e.type != nullptr ? e.type->classID : INT32_MIN;
    const int32_t b = type != nullptr ? type->classID : INT32_MIN;
    return a < b;
}
}

ResourceManager::ResourceManager(MemLabelId label, ObjectCreationMode mode)
    : GlobalGameManager(label, mode), m_DependentAssets(label)
{
}

// Has two forms chosen at compile time: reference remapping works on the live container, while
// reading and writing go through a flat copy of it.
template<class TransferFunction>
void ResourceManager::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    if constexpr (TransferFunction::IsRemapPPtrTransfer())
    {
        // Map keys are constant and hold no references, so just the values are visited, in place.
        // The container keeps its shape and order.
        for (auto& kv : m_Container)
            transfer.Transfer(kv.second, "second");
        transfer.Transfer(m_DependentAssets, "m_DependentAssets");
    }
    else
    {
        // The keys of a multimap cannot be read into directly, so entries pass through an array.
        // When writing, it is filled in container order, which keeps entries with equal keys in
        // the same sequence after a round trip.
        StoredContainer stored;
        if (!transfer.IsReading())
            for (const auto& kv : m_Container)
                stored.entries.push_back(ContainerPair{kv.first, kv.second});
        transfer.Transfer(stored, "m_Container");
        // Has to be asked before the next Transfer call, because the answer concerns the most
        // recent property.
        const bool readContainer = transfer.DidReadLastProperty();
        transfer.Transfer(m_DependentAssets, "m_DependentAssets");
        if (transfer.IsReading())
        {
            if (readContainer)
            {
                // Clearing first stops a second read into the same object from doubling the
                // entries. If the data had no container, this block is skipped and the present
                // entries stay. Keys are inserted as stored, without lowering, so a stored key
                // with capitals would not match a lookup.
                m_Container.clear();
                for (const ContainerPair& p : stored.entries)
                    m_Container.insert(Container::value_type(p.first, p.second));
            }
            // Stored order need not follow instance IDs, and FindDependency searches by them, so
            // the list is sorted after each read, even one without a container.
            SortDependencies();
        }
    }
}

void ResourceManager::BuildTypeTree(TypeTreeBuilder& transfer) { BuildTypeTreeOfObject(*this, transfer); }
void ResourceManager::ReadSafeBinary(SafeBinaryRead& transfer) { ReadSafeBinaryOfObject(*this, transfer); }

void ResourceManager::SortDependencies()
{
    // The sort is not stable: two records for the same asset may end up in either order.
    std::sort(m_DependentAssets.begin(), m_DependentAssets.end(),
        [](const ResourceManagerDependency& a, const ResourceManagerDependency& b) {
            return a.m_Object.GetInstanceID() < b.m_Object.GetInstanceID();
        });
}

ResourceManager::Range ResourceManager::FindResources(const core::string& path) const
{
    // Without a match both iterators are equal, giving an empty range. A later insert leaves the
    // range's iterators valid, but reading the manager again clears the container and invalidates
    // them.
    return m_Container.equal_range(ToLowerAscii(path));
}

void ResourceManager::AddResource(const core::string& path, Object& asset)
{
    // An existing key is not replaced. Adding "UI/Icon" and then "ui/icon" leaves two entries that
    // one lookup returns together.
    m_Container.insert(Container::value_type(ToLowerAscii(path), PPtr<Object>(&asset)));
}

void ResourceManager::AddDependencies(Object& asset, const dynamic_array<PPtr<Object>>& dependencies)
{
    // Records are not merged, so gather an asset's dependencies and add them in one call. The list
    // is sorted again at once, which lets a lookup follow directly but makes each call cost a full
    // sort.
    ResourceManagerDependency d;
    d.m_Object = PPtr<Object>(&asset);
    d.m_Dependencies = dependencies;
    m_DependentAssets.push_back(d);
    SortDependencies();
}

const ResourceManagerDependency* ResourceManager::FindDependency(int32_t instanceID) const
{
    // Finds the first record whose ID is not below the wanted one, then checks for equality. With
    // IDs 4, 9 and 12, asking for 9 gives its record, while asking for 10 stops at 12 and yields
    // null. The pointer holds until the list is changed or sorted.
    auto it = std::lower_bound(m_DependentAssets.begin(), m_DependentAssets.end(), instanceID,
        [](const ResourceManagerDependency& d, int32_t id) { return d.m_Object.GetInstanceID() < id; });
    return it != m_DependentAssets.end() && it->m_Object.GetInstanceID() == instanceID ? &*it : nullptr;
}

// Walks the dependency graph from one asset and loads what it meets. The starting asset is not
// loaded itself unless something in its closure refers back to it.
void ResourceManager::Visit(int32_t instanceID, bool scriptsOnly, dynamic_array<int32_t>& visited)
{
    // An explicit stack: dependency chains come from data and may be long or cyclic.
    dynamic_array<int32_t> pending(kMemTempAlloc);
    pending.push_back(instanceID);
    while (!pending.empty())
    {
        const int32_t id = pending.back();
        pending.pop_back();
        // The test is made when an ID is taken off, so an ID may wait on the stack twice but is
        // expanded once. This is also what ends a cycle: with A needing B and B needing A, the
        // second A is found here and dropped.
        if (std::find(visited.begin(), visited.end(), id) != visited.end())
            continue;
        const ResourceManagerDependency* d = FindDependency(id);
        // An asset without a record is a leaf; the record that named it has already dealt with
        // loading it.
        if (d == nullptr)
            continue;
        visited.push_back(id);
        // Going backwards leaves the first dependency on top of the stack. For a list of B, C the
        // loads run C then B, but B is expanded before C.
        for (size_t i = d->m_Dependencies.size(); i-- > 0;)
        {
            const int32_t dep = d->m_Dependencies[i].GetInstanceID();
            if (scriptsOnly)
            {
                // A live object gives its class directly. Otherwise the persistent manager is
                // asked for the stored class, so an asset need not be loaded just to learn that it
                // is no script.
                Object* live = Object::IDToPointer(dep);
                const TypeRecord* type = live != nullptr ? live->GetTypeRecord() : GetPersistentManager().GetStoredClassOfInstanceID(dep);
                if (type != nullptr && type->IsDerivedFromClassID(kClassMonoScript))
                    DereferencePPtr(dep);
            }
            else
                DereferencePPtr(dep);
            // Pushed whether or not it was loaded, so the script pass still reaches scripts that
            // sit behind other kinds of asset.
            pending.push_back(dep);
        }
    }
}

void ResourceManager::PreloadDependencies(int32_t instanceID)
{
    dynamic_array<int32_t> visited(kMemTempAlloc);
    Visit(instanceID, true, visited);
    // Without this the second pass would find the starting ID already visited and stop before
    // loading anything.
    visited.clear();
    Visit(instanceID, false, visited);
}

ResourceManager* GetResourceManagerPtr()
{
    // The class is checked before the cast, so an empty slot and a slot holding some other kind of
    // object both give null.
    Object* o = ManagerInstanceAt(kResourceManager);
    return o != nullptr && o->Is<ResourceManager>() ? static_cast<ResourceManager*>(o) : nullptr;
}

ResourceManager& ResourceManagerInstance()
{
    ResourceManager* manager = GetResourceManagerPtr();
    if (manager == nullptr)
    {
        // Created on first demand and put in the manager slot, so later calls find the same
        // object. Until data is read or added it is empty, and lookups return empty ranges.
        manager = Object::Produce<ResourceManager>(0, kMemBaseObject);
        SetManagerInstance(kResourceManager, manager);
    }
    return *manager;
}

// --- built-in resources

void BuiltinResources::Initialize()
{
    // Set before the loop, which builds instance IDs from this path.
    m_ResourceFilePath = "Library/sedge default resources";
    m_Ready = true;
    // Makes a repeated call rebuild the list instead of adding the rows a second time.
    m_Entries.clear();
    PersistentManager& persistent = GetPersistentManager();
    for (const BuiltinRow& row : kBuiltinRows)
    {
        Entry e;
        e.name = row.name;
        e.type = FindTypeRecordByClassID(row.classID);
        e.localFileID = row.id;
        // Ties the file path and local ID to an instance ID. The object itself is requested later,
        // in GetResource.
        e.instanceID = persistent.InstanceIDFromPathAndLocalID(m_ResourceFilePath.c_str(), row.id);
        m_Entries.push_back(e);
    }
    std::sort(m_Entries.begin(), m_Entries.end(), [](const Entry& a, const Entry& b) { return EntryLess(a, b.name, b.type); });
}

const BuiltinResources::Entry* BuiltinResources::Find(const TypeRecord* type, const char* name) const
{
    if (name == nullptr)
        return nullptr;
    // The 0 is a placeholder that lower_bound requires; the lambda ignores it and compares against
    // the captured name and type.
    auto it = std::lower_bound(m_Entries.begin(), m_Entries.end(), 0,
        [&](const Entry& e, int) { return EntryLess(e, name, type); });
    // The class record must be the very same one. Asking for "Arial.ttf" with the font record
    // finds the font entry, but asking with the record of a base class finds nothing.
    if (it == m_Entries.end() || std::strcmp(it->name, name) != 0 || it->type != type)
        return nullptr;
    return &*it;
}

int32_t BuiltinResources::GetResourceInstanceID(const TypeRecord* type, const char* name) const
{
    const Entry* e = Find(type, name);
    return e != nullptr ? e->instanceID : 0;
}

Object* BuiltinResources::GetResource(const TypeRecord* type, const char* name)
{
    if (name == nullptr)
        return nullptr;
    // The two exempt names go on to the lookup even before Initialize. The list is still empty
    // then, so they get ID 0 and end at the error message below, not at this silent null.
    if (!m_Ready && std::strcmp(name, "Soft.psd") != 0 && std::strcmp(name, "Default-Material.mat") != 0)
        return nullptr;
    const int32_t id = GetResourceInstanceID(type, name);
    Object* object = id != 0 ? DereferencePPtr(id) : nullptr;
    // A null type also ends in the error, even if an object was loaded, since there is no class to
    // check it against.
    if (object != nullptr && type != nullptr && object->Is(type))
        return object;
    ErrorString(core::string("The resource ") + name + " could not be loaded from the resource file!");
    return nullptr;
}

void BuiltinResources::DestroyResource(const TypeRecord* type, const char* name)
{
    // Acts on the loaded object alone. The registry entry stays, and an entry whose object is not
    // in memory is left as it is.
    const Entry* e = Find(type, name);
    if (e == nullptr)
        return;
    // Not under the map lock: the delete takes the persistent manager's lock first,
    // which a loading thread holds while it looks objects up in the map.
    if (Object* object = Object::IDToPointer(e->instanceID))
        DeleteObjectAndUnregister(object);
}

void BuiltinResources::UnloadAll()
{
    for (const Entry& e : m_Entries)
        if (Object* object = Object::IDToPointer(e.instanceID))
        {
            GetPersistentManager().MakeObjectUnpersistent(e.instanceID, kDontDestroyFromFile);
            ObjectMapWriteLock lock;
            DeleteObjectAndUnregister(object);
        }
    // Comes after the loop, which still needs the IDs. From here on Find returns null until
    // Initialize fills the list again.
    m_Entries.clear();
}

BuiltinResources& BuiltinResourcesInstance()
{
    // Built on the first call, and the language guarantees a single construction even if threads
    // race for it. The registry starts empty; filling it is a separate step.
    static BuiltinResources s_Instance;
    return s_Instance;
}

int64_t FindBuiltinResourceLocalID(const char* name, int32_t classID)
{
    // Reads the constant table rather than the registry, so it works before Initialize and after
    // UnloadAll. The class picks among equal names: "Arial.ttf" gives 10102 as a font and 10100 as
    // a material. A null name falls through to 0.
    for (const BuiltinRow& row : kBuiltinRows)
        if (row.classID == classID && name != nullptr && std::strcmp(row.name, name) == 0)
            return row.id;
    return 0;
}

void InitializeBuiltinResources()
{
    BuiltinResourcesInstance().Initialize();
}
