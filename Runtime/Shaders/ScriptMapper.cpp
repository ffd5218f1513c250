/*
 * Keeps a map from shader instance ID to name, moves it through serialization, and answers lookups
 * by name. The map is keyed by ID, so finding a name means scanning the entries and resolving
 * those that match. A lookup tries the given name first and only then its translation from a fixed
 * table of old names. The mapper itself lives in a manager slot and is made on first request,
 * while the translated names are built once and shared by later lookups.
 */
#include "Runtime/Shaders/ScriptMapper.h"

#include <cstring>
#include <string>

#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Shaders/Shader.h"

namespace
{
// Stored only when the build asks for the shaders to be preloaded under this flag.
const uint32_t kSkipShadersUnlessPreloaded = 0x2000000;
// Hidden, neither saved nor unloaded: an internal shader that never replaces a user's.
const int kHiddenInternalFlags = 61;

// The serialized shape of the map: references paired with names instead of bare instance IDs, so
// the transfer handles each shader as an object reference. It exists only during a transfer, as a
// temporary beside the runtime map.
struct NameToObjectMap
{
    SerializedMap<PPtr<Shader>, core::string> m_ObjectToName;
    static const char* GetTypeString() { return "NameToObjectMap"; }
    template<class T>
    void Transfer(T& t) { t.Transfer(m_ObjectToName, "m_ObjectToName"); }
};
}

template<class TransferFunction>
void ScriptMapper::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    const bool preload = m_PreloadShaders;
    // The list is left out only when the flag is set and preloading is off. In that case the map
    // stays as it was, whichever way the transfer runs.
    if (!transfer.HasFlags(kSkipShadersUnlessPreloaded) || preload)
    {
        NameToObjectMap shaders;
        // Any transfer that does not read needs the current entries in the temporary first. A
        // reading one starts empty and is filled by the transfer.
        if constexpr (!TransferFunction::IsReading())
            for (const auto& entry : m_ObjectToName)
                shaders.m_ObjectToName.entries.push_back({PPtr<Shader>::FromInstanceID(entry.first), entry.second});
        transfer.Transfer(shaders, "m_Shaders");
        if constexpr (TransferFunction::IsReading())
        {
            // Without this check, data lacking the property would wipe the names already held.
            if (transfer.DidReadLastProperty())
            {
                m_ObjectToName.clear();
                for (const auto& entry : shaders.m_ObjectToName.entries)
                    m_ObjectToName.emplace(entry.first.GetInstanceID(), entry.second); // the first name read stays
            }
        }
        else if constexpr (TransferFunction::IsRemapPPtrTransfer())
        {
            // Remapping may have changed the IDs, which are the map's keys and cannot be edited in
            // place, so a new map is built and swapped in. If two entries end up with the same ID,
            // the first one stays.
            std::map<int32_t, core::string> remapped;
            for (const auto& entry : shaders.m_ObjectToName.entries)
                remapped.emplace(entry.first.GetInstanceID(), entry.second);
            m_ObjectToName.swap(remapped);
        }
    }
    // A remap pass deals only with object references, and a bool holds none.
    if constexpr (!TransferFunction::IsRemapPPtrTransfer())
        transfer.Transfer(m_PreloadShaders, "m_PreloadShaders");
}

IMPLEMENT_OBJECT_CLASS(ScriptMapper, kClassScriptMapper)
IMPLEMENT_OBJECT_SERIALIZE(ScriptMapper)

ScriptMapper::ScriptMapper(MemLabelId label, ObjectCreationMode mode)
    : GlobalGameManager(label, mode), m_PreloadShaders(false)
{
}

void ScriptMapper::AddShader(Shader* shader, const char* name)
{
    // A null shader or name is ignored. Since the key is the ID, different shaders may be listed
    // under the same name; FindExact chooses between them.
    if (shader != nullptr && name != nullptr)
        m_ObjectToName.emplace(shader->GetInstanceID(), core::string(name));
}

// Expects a non-null name, which FindShader has checked. Entries are visited in ascending instance
// ID, so "later" means a higher ID, not a later AddShader call.
Shader* ScriptMapper::FindExact(const char* name) const
{
    Shader* found = nullptr;
    for (const auto& entry : m_ObjectToName)
    {
        if (std::strcmp(entry.second.c_str(), name) != 0)
            continue;
        Shader* shader = dynamic_cast<Shader*>(ResolvePPtr(entry.first));
        // An ID that no longer resolves to a shader is passed over, so another entry of the same
        // name can still be found.
        if (shader == nullptr)
            continue;
        // The first match is taken whatever its flags. After that, a match replaces it unless all
        // bits of 61 are set: flags 61 leave the earlier shader in place, while flags 1 give 1 &
        // 61 = 1 and replace it.
        if (found == nullptr || (shader->GetHideFlags() & kHiddenInternalFlags) != kHiddenInternalFlags)
            found = shader;
    }
    return found;
}

Shader* ScriptMapper::FindShader(const char* name) const
{
    if (name == nullptr)
        return nullptr;
    // The exact name goes first, so a listed shader really called "Diffuse" wins over the
    // translation to "Legacy Shaders/Diffuse".
    if (Shader* shader = FindExact(name))
        return shader;
    const char* current = LookupLegacyShaderName(name);
    return current != nullptr ? FindExact(current) : nullptr;
}

ScriptMapper& GetScriptMapper()
{
    Object* o = ManagerInstanceAt(kScriptMapper);
    ScriptMapper* mapper = o != nullptr ? dynamic_cast<ScriptMapper*>(o) : nullptr;
    // Reached when the slot is empty or holds an object of another type. Storing the new mapper in
    // the slot lets later calls return the same one.
    if (mapper == nullptr)
    {
        mapper = Object::Produce<ScriptMapper>(0, kMemBaseObject);
        SetManagerInstance(kScriptMapper, mapper);
    }
    return *mapper;
}

namespace
{
struct LegacyName
{
    const char* from;
    const char* to; // null: "Legacy Shaders/" + from
};

// Names are matched whole, so the leading spaces count: "Specular" takes the prefix, while "
// Glossy" has a target of its own.
const LegacyName kLegacyNames[] = {
    {"Diffuse", nullptr}, {"Bumped Specular", nullptr}, {"Bumped Diffuse", nullptr}, {"VertexLit", nullptr},
    {"Parallax Specular", nullptr}, {"Parallax Diffuse", nullptr}, {"Specular", nullptr},
    {"Diffuse Detail", nullptr}, {"Decal", nullptr}, {"Reflective/Bumped Diffuse", nullptr},
    {"Reflective/VertexLit", nullptr}, {"Reflective/Parallax Specular", nullptr},
    {"Reflective/Parallax Diffuse", nullptr}, {"Reflective/Specular", nullptr}, {"Reflective/Diffuse", nullptr},
    {"Reflective/Bumped VertexLit", nullptr}, {"Reflective/Bumped Specular", nullptr},
    {"Reflective/Bumped Unlit", nullptr}, {"Self-Illumin/Bumped Diffuse", nullptr},
    {"Self-Illumin/Parallax Specular", nullptr}, {"Self-Illumin/Parallax Diffuse", nullptr},
    {"Self-Illumin/Specular", nullptr}, {"Self-Illumin/Diffuse", nullptr}, {"Self-Illumin/Bumped Specular", nullptr},
    {"Self-Illumin/VertexLit", nullptr}, {"Transparent/Bumped Diffuse", nullptr},
    {"Transparent/VertexLit", nullptr}, {"Transparent/Parallax Specular", nullptr},
    {"Transparent/Parallax Diffuse", nullptr}, {"Transparent/Specular", nullptr}, {"Transparent/Diffuse", nullptr},
    {"Transparent/Bumped Specular", nullptr}, {"Transparent/Cutout/VertexLit", nullptr},
    {"Transparent/Cutout/Soft Edge Unlit", nullptr}, {"Transparent/Cutout/Specular", nullptr},
    {"Transparent/Cutout/Diffuse", nullptr}, {"Transparent/Cutout/Bumped Specular", nullptr},
    {"Transparent/Cutout/Bumped Diffuse", nullptr},
    {"RenderFX/Skybox Cubed", "Skybox/Cubemap"}, {"RenderFX/Skybox", "Skybox/6 Sided"},
    {" VertexLit", "Legacy Shaders/VertexLit"}, {" Diffuse", "Legacy Shaders/Diffuse"},
    {" Glossy", "Legacy Shaders/Specular"}, {" Bumped", "Legacy Shaders/Bumped Diffuse"},
    {" BumpedSpecular", "Legacy Shaders/Bumped Specular"},
    {"ParallaxBump/Diffuse", "Legacy Shaders/Parallax Diffuse"},
    {"ParallaxBump/Specular", "Legacy Shaders/Parallax Specular"},
    {"Alpha/VertexLit", "Legacy Shaders/Transparent/VertexLit"},
    {"Alpha/Diffuse", "Legacy Shaders/Transparent/Diffuse"}, {"Alpha/Glossy", "Legacy Shaders/Transparent/Specular"},
    {"Alpha/Bumped", "Legacy Shaders/Transparent/Bumped Diffuse"},
    {"Alpha/BumpedSpecular", "Legacy Shaders/Transparent/Bumped Specular"},
    {"ParallaxBump/AlphaDiffuse", "Legacy Shaders/Transparent/Parallax Diffuse"},
    {"ParallaxBump/AlphaSpecular", "Legacy Shaders/Transparent/Parallax Specular"},
    {"Reflective/Glossy", "Legacy Shaders/Reflective/Specular"},
    {"Reflective/Bumped", "Legacy Shaders/Reflective/Bumped Diffuse"},
    {"Reflective/BumpedSpecular", "Legacy Shaders/Reflective/Bumped Specular"},
    {"ParallaxBump/ReflectDiffuse", "Legacy Shaders/Reflective/Parallax Diffuse"},
    {"ParallaxBump/ReflectSpecular", "Legacy Shaders/Reflective/Parallax Specular"},
    {"Lightmapped/Glossy", "Legacy Shaders/Lightmapped/Specular"},
    {"Lightmapped/Bumped", "Legacy Shaders/Lightmapped/Bumped Diffuse"},
    {"Lightmapped/BumpedSpecular", "Legacy Shaders/Lightmapped/Bumped Specular"},
    {"Lightmapped/VertexLit", nullptr}, {"Lightmapped/Diffuse", nullptr}, {"Lightmapped/Specular", nullptr},
    {"Lightmapped/Bumped Diffuse", nullptr}, {"Lightmapped/Bumped Specular", nullptr}, {"Diffuse Fast", nullptr},
    {"Self-Illumin/Glossy", "Legacy Shaders/Self-Illumin/Specular"},
    {"Self-Illumin/Bumped", "Legacy Shaders/Self-Illumin/Bumped Diffuse"},
    {"Self-Illumin/BumpedSpecular", "Legacy Shaders/Self-Illumin/Bumped Specular"},
    {"ParallaxBump/IlluminDiffuse", "Legacy Shaders/Self-Illumin/Parallax Diffuse"},
    {"ParallaxBump/IlluminSpecular", "Legacy Shaders/Self-Illumin/Parallax Specular"},
    {" DiffuseDetail", "Legacy Shaders/Diffuse Detail"}, {" Diffuse (fast)", "Legacy Shaders/Diffuse Fast"},
    {" Decal", "Legacy Shaders/Decal"},
    {"Hidden/TerrainEngine/Splatmap/Lightmap-FirstPass", "Nature/Terrain/Diffuse"},
    {"Hidden/TerrainEngine/Splatmap/Lightmap-AddPass", "Hidden/TerrainEngine/Splatmap/Diffuse-AddPass"},
};
// The same 78 sizes the array in PrefixedNames and bounds both loops over the table, so a new row
// means changing all of them together; a row past the loop bound would never be matched.
static_assert(sizeof(kLegacyNames) / sizeof(kLegacyNames[0]) == 78, "the legacy table has 78 names");

// The prefixed names, made once and kept.
const std::string* PrefixedNames()
{
    static std::string names[78];
    // The initializer of a local static runs once, even with several threads calling, so the
    // strings are filled before anyone reads them and do not change afterwards. Rows with a target
    // of their own keep an empty string, which leaves the indices in step with the table.
    static bool made = [] {
        for (size_t i = 0; i < 78; ++i)
            if (kLegacyNames[i].to == nullptr)
                names[i] = std::string("Legacy Shaders/") + kLegacyNames[i].from;
        return true;
    }();
    (void)made;
    return names;
}
}

// Translates one step by a case-sensitive scan: "Alpha/Glossy" gives "Legacy
// Shaders/Transparent/Specular", and "Decal" gives "Legacy Shaders/Decal" from the prefixed
// strings. The result points to a literal or a static string, so the caller must not free it.
const char* LookupLegacyShaderName(const char* name)
{
    if (name == nullptr)
        return nullptr;
    const std::string* prefixed = PrefixedNames();
    for (size_t i = 0; i < 78; ++i)
        if (std::strcmp(kLegacyNames[i].from, name) == 0)
            return kLegacyNames[i].to != nullptr ? kLegacyNames[i].to : prefixed[i].c_str();
    return nullptr;
}
