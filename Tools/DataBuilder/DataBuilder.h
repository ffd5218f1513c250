#pragma once
// The data builder: writes a player data folder from the sources in Data/, the
// way an editor would: objects of the engine's own classes, filled from the text
// sources, written through their transfer functions by the serialized-file
// writer, so every file is exactly what the readers read.
//
// The project file lists, one record per line:
//   product company=<text> name=<text> version=<text>
//   time fixedTimestep=<s> maximumAllowedTimestep=<s> timeScale=<x>
//   stacktraces [Error=<kind>] [Assert=] [Warning=] [Log=] [Exception=] [Debug=]
//                                                the stack trace each log type's console lines get: None,
//                                                ScriptOnly (the script's frames; every type's default) or Full
//   assembly <file name>                         script assemblies, in load order
//   script <Namespace.Class> assembly=<file name> [order=<n>]
//   scene <asset path> source=<scene file>       build index = order of the lines
//   bootconfig source=<file>
//   shaders folder=<folder>                      packs every .shader and .compute there into the built-in resources
//   prefabs [folder=<folder>] source=<scene file> [prefix=<path>]
//                                                the scene file's top objects (with their children) and named
//                                                assets go to the resources store at <prefix>/<name>; the file
//                                                and its sources are found in the folder
//   resources folder=<folder> prefix=<path> [extension=<.ext>]
//                                                each file becomes a text asset of the resources store at <path>/<name>
//   project folder=<folder>                      the assemblies, scripts and scenes of that folder's project, after
//                                                this one's; each of its scenes is built from its own folder
//   audio [volume=0-1] [rolloffScale=] [dopplerFactor=] [speakerMode=] [sampleRate=] [dspBufferSize=]
//         [virtualVoices=] [realVoices=] [disable=false] [virtualizeEffects=true]
//                                                the audio settings; out-of-range values are clamped
// A scene file lists its game objects with their components indented below:
//   object <name> [parent=<name>] [active=false] [layer=<n>] [tag=<n>]
//     Transform [position=x,y,z] [rotation=x,y,z,w] [scale=x,y,z]
//     MonoBehaviour script=<Namespace.Class> [enabled=false] [<field>=<value> ...]
//                                                fields: the class's serialized m_ fields by name
//                                                (m_ContentRect as contentRect); numbers, true/false,
//                                                enums as numbers, nested values as a,b,... (colours,
//                                                vectors, rects), texts, references by object or asset
//                                                name ("none": no object; "builtin:<name>": a built-in
//                                                resource such as builtin:Arial.ttf), lists separated by ";"
//     RectTransform [anchorMin=x,y] [anchorMax=x,y] [anchoredPosition=x,y] [sizeDelta=x,y] [pivot=x,y]
//             [rotation=x,y,z,w] [scale=x,y,z] [siblingIndex=n]   (in place of the Transform)
//     Canvas [renderMode=overlay|camera|world] [camera=<object>] [planeDistance=] [pixelPerfect=]
//             [receivesEvents=] [overrideSorting=] [overridePixelPerfect=] [sortingBucketNormalizedSize=]
//             [additionalShaderChannels=] [sortingLayerID=] [sortingOrder=] [targetDisplay=] [enabled=]
//     CanvasGroup [alpha=0-1] [interactable=] [blocksRaycasts=] [ignoreParentGroups=] [enabled=]
//     CanvasRenderer [cullTransparentMesh=]
//     <any other component class>
//   asset TextAsset <name> [text=<text>]         kept in the scene's shared assets
//   asset Texture2D <name> source=<PNG or JPEG file> [mipmaps=false] [readable=false]
//                                                the pixels stored inline (the file
//                                                relative to the source folder)
//   asset ShaderVariantCollection <name> variants="<shader file>:<pass type>:<keywords>;..."
//                                                built-in shaders by file name, keywords
//                                                separated by blanks
//   asset Mesh <name> vertices=<x,y,z,...> indices=<i,...> [uv=<u,v,...>] [topology=<name>]
//             [compression=0-3] [readable=false] [streamed=true]
//                                                streamed: the vertex bytes go to
//                                                "sharedassets<index>.assets.resS"
//             [normals=<x,y,z,...>]                one per vertex
//             [boneIndices=<b,b,b,b,...> boneWeights=<w,w,w,w,...> bindposes=<16 numbers a bone, row by row,...>]
//                                                a skinned mesh: four influences a vertex (unused ones weigh
//                                                0, each vertex's weights add up to 1), each naming a bone by
//                                                its bind pose; a bone's bind pose takes the mesh into its space
//     <list field> <more numbers>                 an indented line goes on with a list field above
//                                                (vertices, normals, uv, indices and the skin's lists) past one
//                                                line's length
//   asset Material <name> shader=<built-in shader file> [color=r,g,b,a] [texture=<Texture2D name>]
//                                                colour and texture: "_Color" and "_MainTex"
// and on objects:
//     MeshFilter mesh=<Mesh name>
//     MeshRenderer materials=<Material name>,... [castShadows=0-3] [receiveShadows=false]
//             [realtimeGI=true]                   lit by real-time GI: the scene's such renderers become
//                                                one GI system (Tools/DataBuilder/GIRecords.h); the mesh's
//                                                first UV set must unwrap it inside [0, 1]
//     SkinnedMeshRenderer mesh=<Mesh name> bones=<object above>,... [rootBone=<object above>]
//             [materials=<Material name>,...] [castShadows=0-3] [receiveShadows=false]
//                                                one bone a bind pose of the mesh, in its order; the root
//                                                bone's space is the one the skinned mesh is drawn in
//     SpriteRenderer [sprite=<Sprite name>] [color=r,g,b,a] [sortingOrder=-32768-32767]
//   asset AudioClip <name> source=<WAV, Ogg Vorbis or .sound recipe (Tools/Sounds)> [compression=pcm|vorbis] [quality=0-1]
//             [loadType=0-2] [preload=false] [background=true]
//                                                the sound bank goes to "sharedassets<index>.resource"
//   asset AnimatorController <name> source=<controller file>   its clips beside it (Tools/DataBuilder/AnimationRecords.h)
//     Animator [controller=<AnimatorController name>] [enabled=false]
//   asset AnimationClip <name> [wrap=...]      a legacy clip, its curves and events as children
//     Animation clips=<AnimationClip name>,... [clip=] [wrap=] [playAutomatically=] [animatePhysics=]
//             [culling=always|renderers] [enabled=]   (Tools/DataBuilder/AnimationRecords.h)
//     AudioSource [clip=<AudioClip name>] [volume=] [pitch=] [loop=] [mute=] [playOnAwake=] [priority=]
//             [dopplerLevel=] [minDistance=] [maxDistance=] [pan=] [rolloff=0-2] [spatialBlend=0-1]
//             [bypassEffects=] [enabled=]
//   asset VideoClip <name> source=<WebM file with a VP8 track>
//                                                packed into "sharedassets<index>.resource"; the
//                                                first frame is kept as the clip's still picture
//   asset ScriptObject <name> script=<Namespace.Class> [<field>=<value> ...]
//                                                a script asset of a ScriptableObject class the
//                                                project lists, its fields as a script component's
// Needs the engine's classes registered (InitializeEngineNoGraphics).
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Tools/DataBuilder/DataText.h"

namespace TextRenderingPrivate
{
class GUIText;
class TextMesh;
}
namespace UI
{
class Canvas;
class CanvasGroup;
class CanvasRenderer;
class RectTransform;
}
namespace sr
{
struct Class;
}
class GameObject;
class MonoBehaviour;
class TypeTreeCursor;

// Destroys the objects of a file that are loaded (assets that loads and
// references pulled in), loading none of the others.
void DestroyLoadedObjectsOfFile(const std::string& path);

class DataBuilder
{
public:
    // The file beside the data's managers that holds the video clips' bytes of the resources store.
    static constexpr const char* kResourceBankName = "resources.resource";

    DataBuilder() = default;
    // The scripts stay alive while scenes refer to them; the builder destroys them.
    ~DataBuilder();
    DataBuilder(const DataBuilder&) = delete;
    DataBuilder& operator=(const DataBuilder&) = delete;

    // Reads <sourceFolder>/project.txt and writes the data folder.
    bool Build(const std::string& sourceFolder, const std::string& outputFolder);
    const std::string& GetError() const { return m_Error; }
    const std::vector<std::string>& GetWrittenFiles() const { return m_Written; }

    // --- building blocks (tests build single files with them)
    // "globalgamemanagers" and "globalgamemanagers.assets" from the project records.
    bool WriteGlobalManagers(const std::vector<TextRecord>& project, const std::string& outputFolder);
    // Appends the assembly, script and scene records of the projects that `project` lists, each record's
    // source folder in `folders` (kept beside `project`, one entry per record).
    bool AddListedProjects(std::vector<TextRecord>& project, std::vector<std::string>& folders, const std::string& sourceFolder);
    // "level<index>" and "sharedassets<index>.assets" from a scene's records.
    bool WriteScene(const std::vector<TextRecord>& scene, int buildIndex, const std::string& outputFolder);
    // "sedge default resources": the shaders described in the folder and its compute shaders, packed.
    bool WriteBuiltinResources(const std::string& shaderFolder, const std::string& outputFolder);

private:
    struct BuiltScene;
    // The objects and assets of a scene's records; `shared` and `bankName` name the files streamed bytes and banks go to.
    bool BuildSceneObjects(const std::vector<TextRecord>& scene, const std::string& shared, const std::string& bankName, BuiltScene& built);
    bool Fail(int line, const std::string& what);
    bool CheckFields(const TextRecord& record, std::initializer_list<const char*> known);
    int32_t ScriptInstanceID(const std::string& fullName) const;
    bool LoadTextureSource(const TextRecord& record, class Texture2D& texture);
    bool LoadMeshSource(const TextRecord& record, class Mesh& mesh);
    // The skin of a mesh record, when it has one (SkinnedMeshRecords.cpp).
    bool LoadMeshSkin(const TextRecord& record, class Mesh& mesh);
    bool LoadCameraFields(const TextRecord& record, class Camera& camera);
    // A light's record: fields given by name (the rest keep the light's defaults).
    bool LoadLightFields(const TextRecord& record, class Light& light);
    bool LoadLightShadowFields(const TextRecord& record, class Light& light);
    // A reflection probe's record: fields given by name (the rest keep the defaults).
    bool LoadReflectionProbeFields(const TextRecord& record, class ReflectionProbe& probe);
    bool LoadWindZoneFields(const TextRecord& record, class WindZone& zone);
    bool LoadForceFieldFields(const TextRecord& record, class ParticleSystemForceField& field);
    // A projector with a material named by an earlier record.
    bool LoadProjectorFields(const TextRecord& record, class Projector& projector,
        const std::map<std::string, class Object*>& assets);
    bool LoadRenderSettingsFields(const TextRecord& record, class RenderSettings& settings);
    // Material, mesh filter and mesh renderer records; named assets come from earlier records.
    bool LoadMaterialSource(const TextRecord& record, class Material& material, const std::map<std::string, class Object*>& assets);
    bool LoadMeshFilterFields(const TextRecord& record, class MeshFilter& filter, const std::map<std::string, class Object*>& assets);
    bool LoadRendererFields(const TextRecord& record, class MeshRenderer& renderer, const std::map<std::string, class Object*>& assets);
    // Any renderer's materials, castShadows and receiveShadows, the fields checked by the caller.
    bool LoadRendererMaterials(const TextRecord& record, class Renderer& renderer, const std::map<std::string, class Object*>& assets);
    // Bones are objects above the renderer's record.
    bool LoadSkinnedMeshRendererFields(const TextRecord& record, class SkinnedMeshRenderer& renderer,
        const std::map<std::string, class GameObject*>& objects, const std::map<std::string, class Object*>& assets);
    // The record's castShadows (0-3), when it has one.
    bool LoadCastShadows(const TextRecord& record, class Renderer& renderer);
    // Legacy GUI elements: a text drawn with the default font, a texture named by an earlier record.
    bool LoadGUITextFields(const TextRecord& record, TextRenderingPrivate::GUIText& text);
    bool LoadTextMeshFields(const TextRecord& record, TextRenderingPrivate::TextMesh& text);
    bool LoadGUITextureFields(const TextRecord& record, class GUITexture& texture,
        const std::map<std::string, class Object*>& assets);
    bool LoadVariantCollectionSource(const TextRecord& record, class ShaderVariantCollection& collection);
    // A sprite or atlas from its record (textures and sprites named by earlier records); null after Fail.
    class Object* LoadSpriteSource(const TextRecord& record, const std::map<std::string, class Object*>& assets);
    // The atlas, and its page texture (packed from the sprites' pixels) in page.
    class Object* LoadAtlasSource(const TextRecord& record, const std::map<std::string, class Object*>& assets,
        class Object*& page);

    // An audio clip from its WAV or Ogg Vorbis source: its sound bank is appended
    // to `bank`, the file named `bankName` beside the shared assets.
    bool LoadAudioClipSource(const TextRecord& record, class AudioClip& clip, std::vector<uint8_t>& bank, const std::string& bankName);
    // An audio source's record; its clip is named by an earlier record.
    bool LoadAudioSourceFields(const TextRecord& record, class AudioSource& source, const std::map<std::string, class Object*>& assets);
    // The project's audio settings record, clamped as the engine clamps them.
    bool LoadAudioSettingsFields(const TextRecord& record, class AudioManager& audio);
    // The project's connect record: the cloud services' endpoints and switches.
    bool LoadConnectSettingsFields(const TextRecord& record, class SedgeConnectSettings& connect);
    // A physic material asset's values (PhysicsRecords.cpp).
    bool LoadPhysicMaterialSource(const TextRecord& record, class PhysicMaterial& material);
    // A box or sphere collider's fields; its material is an asset named by an earlier record.
    bool LoadColliderFields(const TextRecord& record, class Collider& collider, const std::map<std::string, class Object*>& assets);
    // A 3D or 2D collider's isTrigger field, when given.
    bool TriggerField(const TextRecord& record, bool& trigger);
    // A 2D collider's offset and trigger switch, and a 2D box's size.
    bool LoadCollider2DFields(const TextRecord& record, class Collider2D& collider);
    // A video clip from its WebM/VP8 source (VideoRecords.cpp): the bytes are
    // appended to `bank`, the first frame becomes the clip's still picture.
    bool LoadVideoClipSource(const TextRecord& record, class VideoClip& clip, std::vector<uint8_t>& bank, const std::string& bankName);

    // The text assets and video clips of the "resources" records, added to the
    // resources store (TextResources.cpp); the clips' bytes go to kResourceBankName.
    bool AddTextResources(const std::vector<TextRecord>& project, class ResourceManager& resources, class SerializedFileWriter& assets,
                          int64_t& pathID, std::vector<class Object*>& made, const std::string& outputFolder);

    // The game objects and assets of the "prefabs" records' scene files, added to the resources store: each
    // top object (a prefab root, its children below it) and each named asset at <prefix>/<name>.
    bool AddPrefabResources(const std::vector<TextRecord>& project, class ResourceManager& resources, class SerializedFileWriter& assets,
                            int64_t& pathID, std::vector<std::unique_ptr<BuiltScene>>& built);

    // The rich-text package's asset records (RichTextRecords.cpp): the asset, its
    // script instance filled; the objects it refers to are appended to `written`.
    static bool IsRichTextAssetRecord(const TextRecord& record);
    class Object* LoadRichTextAsset(const TextRecord& record, const std::map<std::string, class Object*>& assets,
        std::vector<class Object*>& written);
    class Object* NewRichTextAsset(const TextRecord& record, const char* className);
    // A script-object asset (ScriptObjectRecords.cpp): a script asset of a class the project lists,
    // derived from ScriptableObject, its fields given as a script component's are.
    class Object* LoadScriptObjectAsset(const TextRecord& record, const std::map<std::string, class GameObject*>& objects,
        const std::map<std::string, class Object*>& assets);
    class Shader* PackRichTextShader(const TextRecord& record, const char* name, std::vector<class Object*>& written);
    std::map<std::pair<const void*, std::string>, int32_t> m_RichTextShaders;

    // UI records and script components' fields (UIRecords.cpp).
    struct SceneNames
    {
        const std::map<std::string, GameObject*>* objects = nullptr;
        const std::map<std::string, class Object*>* assets = nullptr;
        // Receives the script components the fields refer to.
        std::vector<int32_t>* scriptReferences = nullptr;
    };
    // Script components that others refer to are written before them; false on a ring of references.
    bool OrderScriptComponents(std::vector<class Object*>& ordered,
        const std::map<int32_t, std::pair<int, std::vector<int32_t>>>& references);
    bool LoadRectTransformFields(const TextRecord& record, UI::RectTransform& rect);
    bool LoadCanvasFields(const TextRecord& record, UI::Canvas& canvas, const std::map<std::string, GameObject*>& objects);
    bool LoadCanvasGroupFields(const TextRecord& record, UI::CanvasGroup& group);
    // A particle system's main settings, start values, shape, rate and bursts (ParticleRecords.cpp).
    bool LoadParticleSystemFields(const TextRecord& record, class ParticleSystem& system,
        const std::map<std::string, GameObject*>& objects,
        const std::map<std::string, class Object*>& assets);
    // A particle system's collision module (planes or the physics world) and trigger module.
    bool LoadParticleCollisionFields(const TextRecord& record, struct ParticleSystemModules& modules,
        const std::map<std::string, GameObject*>& objects);
    bool LoadParticleRendererFields(const TextRecord& record, class ParticleSystemRenderer& renderer,
        const std::map<std::string, class Object*>& assets);
    // The animation constraints (ConstraintRecords.cpp): null for a kind that is none of them.
    static class ConstraintBase* NewConstraint(const std::string& kind);
    bool LoadConstraintFields(const TextRecord& record, class ConstraintBase& constraint,
        const std::map<std::string, GameObject*>& objects);
    bool LoadCanvasRendererFields(const TextRecord& record, UI::CanvasRenderer& renderer);
    // The `name=value` pairs of a script component, matched against its class's serialized fields;
    // references name objects of the scene (their component of the field's class) or its assets.
    bool LoadScriptFields(const TextRecord& record, MonoBehaviour& behaviour, const SceneNames& names);
    bool ScriptFieldJSON(const TextRecord& record, const std::string& key, const std::string& text, const TypeTreeCursor& node,
        const SceneNames& names, std::string& json);
    bool NestedFieldJSON(const TextRecord& record, const std::string& key, const TypeTreeCursor& node,
        const std::vector<std::string>& parts, size_t& next, const SceneNames& names, std::string& json);
    bool FindReferenced(const std::string& className, const std::string& name, const SceneNames& names, int32_t& id);
    // The script runtime with the engine's own script assemblies, started on first need.
    bool StartScriptFields();
    void StopScriptFields();
    // A class of a script assembly the engine brings (the UI framework); null for others.
    sr::Class* FindEngineScriptClass(const std::string& assembly, const std::string& nameSpace, const std::string& className);
    bool m_ScriptFieldsStarted = false;
    int32_t m_OwnMonoManager = 0;

    struct Script
    {
        std::string nameSpace;
        std::string className;
        std::string assembly;
        int order = 0;
        int32_t instanceID = 0;
    };
    std::vector<Script> m_Scripts;
    std::vector<std::string> m_Written;
    std::string m_Error;
    std::string m_SourceName;
    std::string m_SourceFolder = ".";
    // The asset path of the scene being written (its GI folder is named after it).
    std::string m_ScenePath;
};
