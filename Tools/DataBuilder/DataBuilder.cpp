/*
 * Builds a player's data folder from text sources: it parses project.txt, produces engine objects
 * for the records and serializes them into the built-in resources, the global managers and, for
 * each scene, a shared assets file and a level file. Build runs these steps in a fixed order,
 * because the managers step creates the script objects whose instance IDs the scenes refer to.
 * BuildSceneObjects does the work that scenes and prefabs have in common, handing records to load
 * functions that copy values over an object's defaults. Failures travel up as false or null with
 * the text in m_Error, prefixed by m_SourceName, so that member is switched whenever another file
 * is read.
 */
#include "Tools/DataBuilder/DataBuilder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <map>

#include "Bindings/SedgeConnectSettings.h"
#include "Modules/SedgeAnalytics/AnalyticsConfig.h"
#include "Runtime/BaseClasses/Behaviour.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/DelayedCallManager.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Misc/PreloadData.h"
#include "Runtime/Misc/TagManager.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Modules/UI/Canvas.h"
#include "Modules/UI/CanvasGroup.h"
#include "Modules/UI/CanvasRenderer.h"
#include "Runtime/Transform/RectTransform.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoScript.h"
#include "Modules/Audio/Public/AudioClip.h"
#include "Modules/Audio/Public/AudioManager.h"
#include "Modules/Audio/Public/AudioSource.h"
#include "Modules/Physics/PhysicMaterial.h"
#include "Modules/Physics/Public/Collider.h"
#include "Modules/Physics2D/Public/Collider2D.h"
#include "Modules/Physics2D/Public/Physics2DSettings.h"
#include "Modules/Video/Public/VideoClip.h"
#include "Modules/Video/Public/VideoPlayer.h"
#include "Modules/Wind/WindZone.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Graphics/Mesh/SpriteRenderer.h"
#include "Runtime/Camera/GUITexture.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/Projector.h"
#include "Runtime/Camera/ReflectionProbe.h"
#include "Modules/TextRendering/Public/GUIText.h"
#include "Modules/TextRendering/Public/TextMesh.h"
#include "Runtime/Graphics/GraphicsSettings.h"
#include "Runtime/Camera/LightProbes.h"
#include "Runtime/Graphics/LightmapSettings.h"
#include "Runtime/Graphics/QualitySettings.h"
#include "Runtime/Graphics/RenderSettings.h"
#include "Runtime/Player/BuildSettings.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Player/PlayerSettings.h"
#include "Runtime/Player/ResourceManager.h"
#include "Runtime/Player/RuntimeInitializeOnLoadManager.h"
#include "Runtime/Graphics/Image/ImageConversion.h"
#include "Runtime/2D/SpriteAtlas/SpriteAtlas.h"
#include "Tools/DataBuilder/RectanglePacker.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Graphics/Mesh/MeshFilter.h"
#include "Runtime/Graphics/Mesh/MeshRenderer.h"
#include "Runtime/Graphics/Mesh/SkinnedMeshRenderer.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Scripting/TextAsset.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Serialize/SerializedFileWriter.h"
#include "Runtime/Shaders/ComputeShader.h"
#include "Runtime/Shaders/GpuPrograms/ShaderVariantCollection.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Transform/Transform.h"
#include "Runtime/Utilities/SedgeVersion.h"
#include "Modules/Animation/Animator.h"
#include "Runtime/Animation/Animation.h"
#include "Modules/Animation/Constraints/ConstraintComponents.h"
#include "Modules/ParticleSystem/ParticleSystem.h"
#include "Modules/ParticleSystem/ParticleSystemForceField.h"
#include "Modules/ParticleSystem/ParticleSystemRenderer.h"
#include "Modules/Animation/AnimatorController.h"
#include "Modules/Animation/AnimatorOverrideController.h"
#include "Modules/Animation/Avatar.h"
#include "Tools/DataBuilder/AnimationRecords.h"
#include "Tools/DataBuilder/AvatarRecords.h"
#include "Tools/DataBuilder/DefaultFontResource.h"
#include "Tools/DataBuilder/DefaultSkinResource.h"
#include "Tools/DataBuilder/GIRecords.h"
#include "Tools/DataBuilder/LightVolumeMeshes.h"
#include "Tools/DataBuilder/SkinnedMeshRecords.h"
#include "Tools/DataBuilder/SplashLogoResource.h"
#include "Tools/ShaderPacker/ShaderPacker.h"

namespace databuilder_detail
{
// Objects made for one file, destroyed once it is written (by ID: destroying a
// game object takes its components along).
class MadeObjects
{
public:
    // Walks the IDs in the order they were kept and looks each one up afresh. An ID that no longer
    // resolves is skipped, so something that went along with an earlier object is not destroyed a
    // second time.
    ~MadeObjects()
    {
        for (int32_t id : m_IDs)
            if (Object* o = Object::IDToPointer(id))
                DestroyObjectImmediate(o, true);
    }
    // The object is on the list before the caller sees it, so any early return after this call
    // still gets it destroyed. Reset is left to the caller.
    template<class T>
    T* Produce()
    {
        T* o = Object::Produce<T>();
        Keep(o);
        return o;
    }
    // Takes over an object made elsewhere, such as one returned by a loader. The pointer is
    // dereferenced at once, so a loader's null result has to be tested before this call.
    void Keep(Object* o) { m_IDs.push_back(o->GetInstanceID()); }

private:
    std::vector<int32_t> m_IDs;
};
}
using databuilder_detail::MadeObjects;

namespace
{
// A comma-separated list of numbers of any length.
bool ParseNumbers(const std::string& text, std::vector<float>& out)
{
    // The commas fix how many numbers to expect: "1,2,3" has two, so three slots are made and
    // ParseFloatList is asked for exactly three. Empty text has no comma and would still get one
    // slot, which is why it is refused separately below.
    out.assign(size_t(std::count(text.begin(), text.end(), ',')) + 1, 0.0f);
    return !text.empty() && ParseFloatList(text, out.data(), out.size());
}

// Follows the rules of std::filesystem::path, so an absolute name replaces the folder instead of
// being appended to it.
std::string Join(const std::string& folder, const std::string& name)
{
    return (std::filesystem::path(folder) / name).string();
}

// Divides at the last dot: "A.B.C" gives the namespace "A.B" and the class "C". A name without a
// dot gets an empty namespace.
void SplitFullName(const std::string& full, std::string& nameSpace, std::string& name)
{
    const size_t dot = full.rfind('.');
    nameSpace = dot == std::string::npos ? std::string() : full.substr(0, dot);
    name = dot == std::string::npos ? full : full.substr(dot + 1);
}
}

// Sets m_Error to "source:line: what", or to "source: what" when the line is 0, which is used
// where no single record is to blame. The source is whatever m_SourceName holds at that moment, so
// it must be set before a file's records are handled. The result is false so that callers can
// return it directly; functions that return pointers write `Fail(...), nullptr` instead.
bool DataBuilder::Fail(int line, const std::string& what)
{
    m_Error = m_SourceName + (line > 0 ? ":" + std::to_string(line) : std::string()) + ": " + what;
    return false;
}

// Fails on the first field whose name is not in the list, so a misspelt key stops the build
// instead of being passed over. Missing fields and bad values are not its concern; the caller
// tests those.
bool DataBuilder::CheckFields(const TextRecord& record, std::initializer_list<const char*> known)
{
    for (const auto& f : record.fields)
    {
        bool found = false;
        for (const char* k : known)
            found = found || f.first == k;
        if (!found)
            return Fail(record.line, "unknown field \"" + f.first + "\" of " + record.kind);
    }
    return true;
}

// Finds a script by namespace and class name and returns 0 when there is none, which callers treat
// as a failure. The assembly plays no part, so the first script of that full name wins. The IDs
// are filled in by WriteGlobalManagers, which therefore has to run before any scene is built.
int32_t DataBuilder::ScriptInstanceID(const std::string& fullName) const
{
    std::string nameSpace, name;
    SplitFullName(fullName, nameSpace, name);
    for (const Script& s : m_Scripts)
        if (s.nameSpace == nameSpace && s.className == name)
            return s.instanceID;
    return 0;
}

// Works in three phases: the managers are produced with their defaults, the project's records
// overwrite parts of them, and two files are written. The assets file, with scripts, text
// resources and prefabs, is filled first, since MonoManager and ResourceManager collect references
// to its objects on the way and are themselves serialized into the second file.
bool DataBuilder::WriteGlobalManagers(const std::vector<TextRecord>& project, const std::string& outputFolder)
{
    m_SourceName = "project.txt";
    MadeObjects made;
    PlayerSettings* player = made.Produce<PlayerSettings>();
    player->Reset();
    // The game has no start-up splash: its launch screen covers the first load.
    player->GetSplashScreenSettings().m_ShowSedgeSplashScreen = false;
    TimeManager* time = made.Produce<TimeManager>();
    time->Reset();
    InputManager* input = made.Produce<InputManager>();
    input->Reset();
    TagManager* tags = made.Produce<TagManager>();
    tags->Reset();
    BuildSettings* build = made.Produce<BuildSettings>();
    build->m_Version = GetSedgeVersion();
    // The player draws with OpenGL ES 3.
    build->m_GraphicsAPIs.push_back(kGfxRendererOpenGLES3x);
    MonoManager* mono = made.Produce<MonoManager>();
    DelayedCallManager* calls = made.Produce<DelayedCallManager>();
    ResourceManager* resources = made.Produce<ResourceManager>();
    RuntimeInitializeOnLoadManager* onLoad = made.Produce<RuntimeInitializeOnLoadManager>();
    QualitySettings* quality = made.Produce<QualitySettings>();
    quality->Reset();
    AudioManager* audio = made.Produce<AudioManager>();
    audio->Reset();
    // The 2D worlds take their gravity and solver settings from here.
    Physics2DSettings* physics2D = made.Produce<Physics2DSettings>();
    physics2D->Reset();
    // Every built-in feature on; no feature shader of ours is assigned yet.
    GraphicsSettings* graphics = made.Produce<GraphicsSettings>();
    graphics->Reset();
    // The cloud services' settings, when the project gives them.
    SedgeConnectSettings* connect = nullptr;
    graphics->ResetFromContext();
    // The deferred paths' lighting shaders are built-in resources.
    const std::pair<int, const char*> lightingShaders[] = {{kBuiltinShaderDeferred, "Internal-DeferredShading.shader"},
        {kBuiltinShaderLegacyDeferred, "Internal-PrePassLighting.shader"},
        {kBuiltinShaderScreenSpaceShadows, "Internal-ScreenSpaceShadows.shader"},
        {kBuiltinShaderDepthNormals, "Internal-DepthNormalsTexture.shader"}};
    // Each reference is made from the resource file's path and the shader's local ID, without the
    // shader being loaded here. WriteBuiltinResources stores its shaders under the IDs given by
    // the same table lookup, and that is what makes the two meet.
    for (const auto& [kind, file] : lightingShaders)
        graphics->GetBuiltinShaderSettings(kind).m_Shader = PPtr<Shader>::FromInstanceID(
            GetPersistentManager().InstanceIDFromPathAndLocalID("Library/sedge default resources",
                FindBuiltinResourceLocalID(file, kClassShader)));
    // Desktop tiers draw directional shadows in cascades, collected per screen pixel.
    for (int tier = 0; tier < 3; ++tier)
        graphics->GetTierSettings(tier).useCascadedShadowMaps = true;

    // The two arrays run in parallel: entry k of assemblyTypes belongs to entry k of assemblies,
    // so every push to one needs a push to the other. The engine's modules get type 2, the
    // project's own assemblies, added further down, get type 1.
    dynamic_array<core::string> assemblies(kMemTempAlloc);
    dynamic_array<int32_t> assemblyTypes(kMemTempAlloc);
    for (const char* module : {"SedgeEngine.CoreModule.dll", "SedgeEngine.InputLegacyModule.dll", "SedgeEngine.IMGUIModule.dll",
             "SedgeEngine.UIModule.dll", "SedgeEngine.UI.dll", "SedgeEngine.TextRenderingModule.dll", "SedgeEngine.AudioModule.dll",
             "SedgeEngine.VideoModule.dll", "SedgeEngine.TextCoreModule.dll", "SedgeEngine.XRModule.dll",
             "SedgeEngine.SedgeAnalyticsModule.dll"})
    {
        assemblies.push_back(module);
        assemblyTypes.push_back(2);
    }
    // m_Scripts outlives this call, so a second build starts with the scripts of the first. Their
    // objects are destroyed before the list is cleared, because the list holds the IDs by which
    // they can be found.
    for (const Script& s : m_Scripts)
        if (Object* o = Object::IDToPointer(s.instanceID))
            DestroyObjectImmediate(o, true);
    m_Scripts.clear();
    // Records are applied in the order they stand, so of two product, time or quality records that
    // set the same field the later one wins. The connect record is the exception: a second one is
    // an error.
    for (const TextRecord& r : project)
    {
        if (r.kind == "product")
        {
            if (!CheckFields(r, {"company", "name", "version", "runInBackground"}))
                return false;
            // A desktop window that loses the focus runs on (Classes/ShellInput.h).
            if (const std::string* v = r.Find("runInBackground"); v != nullptr && !ParseBool(*v, player->runInBackground))
                return Fail(r.line, "runInBackground is not true or false");
            if (const std::string* v = r.Find("company"))
                player->companyName = v->c_str();
            if (const std::string* v = r.Find("name"))
                player->productName = v->c_str();
            if (const std::string* v = r.Find("version"))
                player->bundleVersion = v->c_str();
        }
        else if (r.kind == "stacktraces")
        {
            // The stack-trace kind the console lines of each log type get.
            static const char* const kLogTypes[] = {"Error", "Assert", "Warning", "Log", "Exception", "Debug"};
            if (!CheckFields(r, {"Error", "Assert", "Warning", "Log", "Exception", "Debug"}))
                return false;
            // The place of a name in kLogTypes is the index into m_StackTraceTypes, so
            // "Warning=ScriptOnly" writes 1 into entry 2. The names must keep the order the player
            // uses for its log types. Types the record leaves out keep their default.
            for (size_t type = 0; type < sizeof(kLogTypes) / sizeof(kLogTypes[0]); ++type)
            {
                const std::string* v = r.Find(kLogTypes[type]);
                if (v == nullptr)
                    continue;
                // The -1 stands for a word that is none of the three, so that a typing error is
                // told apart from None, which is 0.
                const int kind = *v == "None" ? 0 : *v == "ScriptOnly" ? 1 : *v == "Full" ? 2 : -1;
                if (kind < 0)
                    return Fail(r.line, std::string(kLogTypes[type]) + " is not None, ScriptOnly or Full");
                player->m_StackTraceTypes[type] = kind;
            }
        }
        else if (r.kind == "time")
        {
            if (!CheckFields(r, {"fixedTimestep", "maximumAllowedTimestep", "timeScale"}))
                return false;
            float value = 0.0f;
            if (const std::string* v = r.Find("fixedTimestep"))
            {
                if (!ParseFloatList(*v, &value, 1))
                    return Fail(r.line, "fixedTimestep is not a number");
                time->SetFixedDeltaTime(value);
            }
            if (const std::string* v = r.Find("maximumAllowedTimestep"))
            {
                if (!ParseFloatList(*v, &value, 1))
                    return Fail(r.line, "maximumAllowedTimestep is not a number");
                time->SetMaximumDeltaTime(value);
            }
            if (const std::string* v = r.Find("timeScale"))
            {
                if (!ParseFloatList(*v, &value, 1))
                    return Fail(r.line, "timeScale is not a number");
                time->SetTimeScale(value);
            }
        }
        else if (r.kind == "quality")
        {
            // The level in force at start: an index into the six default levels;
            // anisotropicTextures overrides that level's (0 off, 1 as each texture
            // asks, 2 forced on every texture).
            if (!CheckFields(r, {"level", "anisotropicTextures"}))
                return false;
            int level = 0;
            if (const std::string* v = r.Find("level"))
            {
                if (!ParseInt(*v, level) || level < 0 || level >= int(quality->GetLevels().size()))
                    return Fail(r.line, "level is not a quality level index (0-5)");
                quality->SetCurrentIndexNoApply(level);
            }
            // Comes after the level field because it changes the level that is current by now:
            // level=3 anisotropicTextures=2 alters level 3 and leaves the others alone. Without a
            // level field it alters the level that Reset made current.
            if (const std::string* v = r.Find("anisotropicTextures"))
            {
                int mode = 0;
                if (!ParseInt(*v, mode) || mode < 0 || mode > 2)
                    return Fail(r.line, "anisotropicTextures is not 0-2 (off, per texture, forced on)");
                quality->GetLevelsForWriting()[size_t(quality->GetCurrentIndex())].anisotropicTextures = mode;
            }
        }
        else if (r.kind == "assembly")
        {
            if (r.arguments.size() != 1)
                return Fail(r.line, "assembly takes one file name");
            assemblies.push_back(r.arguments[0].c_str());
            assemblyTypes.push_back(1);
        }
        else if (r.kind == "script")
        {
            // Two failures share this branch. A wrong number of arguments has no message yet, so
            // Fail writes one; an unknown field has had its message set by CheckFields, and a
            // second Fail would replace it.
            if (r.arguments.size() != 1 || !CheckFields(r, {"assembly", "order"}))
                return r.arguments.size() != 1 ? Fail(r.line, "script takes one class name") : false;
            Script s;
            SplitFullName(r.arguments[0], s.nameSpace, s.className);
            const std::string* assembly = r.Find("assembly");
            // A script that names no assembly is taken to be in the default game assembly, which
            // is then stored in its class identity below.
            s.assembly = assembly != nullptr ? *assembly : "Assembly-CSharp.dll";
            if (const std::string* v = r.Find("order"); v != nullptr && !ParseInt(*v, s.order))
                return Fail(r.line, "order is not a whole number");
            // Only a description is stored at this point. The MonoScript objects are made after
            // the loop, once every record has been read, and their instance IDs are then written
            // back into these entries.
            m_Scripts.push_back(s);
        }
        else if (r.kind == "scene")
        {
            if (r.arguments.size() != 1)
                return Fail(r.line, "scene takes one asset path");
            // The order of the scene records decides the build index. Build walks the same list
            // and counts up once per scene record, so the path at place 1 here belongs to the file
            // level1.
            build->scenes.push_back(r.arguments[0].c_str());
        }
        else if (r.kind == "audio")
        {
            if (!LoadAudioSettingsFields(r, *audio))
                return false;
        }
        else if (r.kind == "connect")
        {
            // The pointer doubles as the mark that a connect record has been seen. While it is
            // null, no connect settings are written to the managers file at the end.
            if (connect != nullptr)
                return Fail(r.line, "a project has one connect record");
            connect = made.Produce<SedgeConnectSettings>();
            connect->Reset();
            if (!LoadConnectSettingsFields(r, *connect))
                return false;
        }
        else if (r.kind != "bootconfig" && r.kind != "shaders" && r.kind != "resources" && r.kind != "project" && r.kind != "prefabs")
            return Fail(r.line, "unknown record \"" + r.kind + "\"");
    }
    // Waits until the loop is done, since any record of the project may still add an assembly.
    mono->SetAssemblies(assemblies, assemblyTypes);

    // The scripts and the preload list live in "globalgamemanagers.assets".
    SerializedFileWriter assets("globalgamemanagers.assets");
    PreloadData* preload = made.Produce<PreloadData>();
    assets.AddObject(*preload, 1);
    // Path ID 1 is taken by the preload list, so the scripts start at 2. The text and prefab
    // resources count on with the same variable, which keeps the IDs within this file unique.
    int64_t pathID = 2;
    for (Script& s : m_Scripts)
    {
        // Produced directly and not through `made`, so that it outlives this function: scenes look
        // scripts up by instance ID much later. The objects are destroyed by the next build or by
        // the DataBuilder's destructor.
        MonoScript* script = Object::Produce<MonoScript>();
        script->SetName(s.className.c_str());
        script->SetClassIdentity(s.className.c_str(), s.nameSpace.c_str(), s.assembly.c_str());
        script->SetExecutionOrder(s.order);
        // Scripts of the engine's own assemblies get their class, so scenes can give their fields.
        if (sr::Class* klass = FindEngineScriptClass(s.assembly, s.nameSpace, s.className))
            script->SetScriptClass(klass);
        else if (!m_Error.empty())
            return false;
        // `s` is a reference into m_Scripts, so this stores the ID for good; ScriptInstanceID
        // hands it out when a MonoBehaviour record names the script.
        s.instanceID = script->GetInstanceID();
        preload->m_Assets.push_back(PPtr<Object>(script));
        // The manager keeps them loaded: a scene loaded later finds them still there.
        mono->AddScript(PPtr<Object>(script));
        assets.AddObject(*script, pathID++);
    }
    std::vector<Object*> texts;
    if (!AddTextResources(project, *resources, assets, pathID, texts, outputFolder))
        return false;
    for (Object* text : texts)
        made.Keep(text);
    // Keeps the prefabs' objects alive to the end of the function. `resources` refers to them and
    // is serialized into the second file, so releasing them after the first file was written would
    // be too early.
    std::vector<std::unique_ptr<BuiltScene>> prefabs;
    if (!AddPrefabResources(project, *resources, assets, pathID, prefabs))
        return false;
    const std::string assetsPath = Join(outputFolder, "globalgamemanagers.assets");
    if (!assets.WriteToFile(assetsPath.c_str()))
        return Fail(0, "cannot write " + assetsPath);
    // A path joins m_Written only after its file has been written in full, so after a failure the
    // list names the files that were finished.
    m_Written.push_back(assetsPath);

    SerializedFileWriter managers("globalgamemanagers");
    // The managers sit at fixed path IDs, each its own constant plus one, and not at the next free
    // number. Leaving out the optional connect settings therefore shifts none of the others.
    managers.AddObject(*player, kPlayerSettings + 1);
    managers.AddObject(*input, kInputManager + 1);
    managers.AddObject(*tags, kTagManager + 1);
    managers.AddObject(*mono, kMonoManager + 1);
    managers.AddObject(*graphics, kGraphicsSettings + 1);
    managers.AddObject(*time, kTimeManager + 1);
    managers.AddObject(*calls, kDelayedCallManager + 1);
    managers.AddObject(*build, kBuildSettings + 1);
    managers.AddObject(*resources, kResourceManager + 1);
    managers.AddObject(*onLoad, kRuntimeInitializeOnLoadManager + 1);
    managers.AddObject(*quality, kQualitySettings + 1);
    managers.AddObject(*audio, kAudioManager + 1);
    managers.AddObject(*physics2D, kPhysics2DSettings + 1);
    if (connect != nullptr)
        managers.AddObject(*connect, kSedgeConnectSettings + 1);
    const std::string managersPath = Join(outputFolder, "globalgamemanagers");
    if (!managers.WriteToFile(managersPath.c_str()))
        return Fail(0, "cannot write " + managersPath);
    m_Written.push_back(managersPath);
    return true;
}

// The objects and assets of one file of the text scene form, made and kept alive until written.
struct DataBuilder::BuiltScene
{
    // Owns the game objects and assets that the raw pointers in the other members refer to;
    // components go with their game object. Those pointers are good for as long as this struct
    // lives, so it must stay in scope until the files are written.
    MadeObjects made;
    // Holds the objects that have a record of their own, under the record's name. Bones made by a
    // Rig record are not entered, so no other record can name one.
    std::map<std::string, GameObject*> byName;
    // The game objects and their components, in writing order.
    std::vector<Object*> ordered;
    // Kept in the order in which they are to be numbered. An asset that refers to others made with
    // it, such as an atlas and its page, comes after them.
    std::vector<Object*> assetsToWrite;
    std::map<std::string, Object*> assetsByName;
    // Vertex bytes of streamed meshes and sound banks, written beside the shared assets.
    std::vector<uint8_t> streamBytes;
    std::vector<uint8_t> bankBytes;
    RenderSettings* renderSettings = nullptr;
    // Renderers lit by real-time GI, in record order.
    std::vector<MeshRenderer*> giRenderers;
    // Light probes the real-time GI lights, from the scene's lightProbes record.
    std::vector<Vector3f> probes;
    int32_t probesLine = 0;
};

// Walks the records once and dispatches on kind, class and, for objects, the component records
// indented below them. Names are looked up in the maps filled so far, so a record can refer only
// to what stands above it; script fields are the exception and are read after the walk. `shared`
// and `bankName` are file names to be stored inside streamed data. Nothing is written here: the
// bytes for side files gather in `built`, and on failure its destructor cleans up.
bool DataBuilder::BuildSceneObjects(const std::vector<TextRecord>& scene, const std::string& shared, const std::string& bankName, BuiltScene& built)
{
    MadeObjects& made = built.made;
    std::map<std::string, GameObject*>& byName = built.byName;
    std::vector<Object*>& ordered = built.ordered;
    std::vector<Object*>& assetsToWrite = built.assetsToWrite;
    std::map<std::string, Object*>& assetsByName = built.assetsByName;
    std::vector<uint8_t>& streamBytes = built.streamBytes;
    std::vector<uint8_t>& bankBytes = built.bankBytes;
    const char* transform[] = {"Transform"};
    // Each scene carries its render settings; a "renderSettings" record changes them.
    RenderSettings* renderSettings = made.Produce<RenderSettings>();
    renderSettings->Reset();
    built.renderSettings = renderSettings;
    bool renderSettingsSeen = false;
    // Pairs each behaviour with the record that holds its fields. The pointers lead into `scene`,
    // which stays unchanged for the whole call.
    std::vector<std::pair<const TextRecord*, MonoBehaviour*>> scriptFields;
    for (const TextRecord& r : scene)
    {
        if (r.kind == "renderSettings")
        {
            if (renderSettingsSeen)
                return Fail(r.line, "a scene has one renderSettings record");
            renderSettingsSeen = true;
            if (!LoadRenderSettingsFields(r, *renderSettings))
                return false;
            continue;
        }
        if (r.kind == "lightProbes")
        {
            // The positions are one flat list with three numbers to a probe, so six numbers give
            // two probes and seven are refused. probesLine marks that the record has been seen,
            // and WriteScene names that line if the probes turn out to have no renderer to light
            // them.
            std::vector<float> values;
            const std::string* p = r.Find("positions");
            if (built.probesLine != 0)
                return Fail(r.line, "a scene has one lightProbes record");
            if (!CheckFields(r, {"positions"}))
                return false;
            if (p == nullptr || !ParseNumbers(*p, values) || values.empty() || values.size() % 3 != 0)
                return Fail(r.line, "lightProbes needs positions=<x,y,z,...>");
            for (size_t k = 0; k < values.size(); k += 3)
                built.probes.push_back(Vector3f(values[k], values[k + 1], values[k + 2]));
            built.probesLine = r.line;
            continue;
        }
        if (r.kind == "asset" && r.arguments.size() == 2 && (r.arguments[0] == "Sprite" || r.arguments[0] == "SpriteAtlas"))
        {
            // Only the atlas loader sets the page, and it stays null for an atlas without sprites.
            // The page is listed ahead of the atlas that refers to it, and both have to be kept
            // here because the loaders hand over ownership.
            Object* page = nullptr;
            Object* asset = r.arguments[0] == "Sprite" ? LoadSpriteSource(r, assetsByName) : LoadAtlasSource(r, assetsByName, page);
            if (asset == nullptr)
                return false;
            if (page != nullptr)
            {
                made.Keep(page);
                assetsToWrite.push_back(page);
            }
            made.Keep(asset);
            assetsByName[r.arguments[1]] = asset;
            assetsToWrite.push_back(asset);
            continue;
        }
        if (IsRichTextAssetRecord(r))
        {
            // The objects made along the way are kept before the result is tested, so they are
            // destroyed even when the asset itself could not be made. They also come before the
            // asset in the file.
            std::vector<Object*> referred;
            Object* asset = LoadRichTextAsset(r, assetsByName, referred);
            for (Object* o : referred)
            {
                made.Keep(o);
                assetsToWrite.push_back(o);
            }
            if (asset == nullptr)
                return false;
            made.Keep(asset);
            assetsByName[r.arguments[1]] = asset;
            assetsToWrite.push_back(asset);
            continue;
        }
        if (r.kind == "asset" && r.arguments.size() == 2 && r.arguments[0] == "Texture2D")
        {
            if (!CheckFields(r, {"source", "mipmaps", "readable"}))
                return false;
            Texture2D* texture = made.Produce<Texture2D>();
            texture->Reset();
            texture->SetName(r.arguments[1].c_str());
            if (!LoadTextureSource(r, *texture))
                return false;
            assetsByName[r.arguments[1]] = texture;
            assetsToWrite.push_back(texture);
            continue;
        }
        if (r.kind == "asset" && r.arguments.size() == 2 && r.arguments[0] == "RenderTexture")
        {
            if (!CheckFields(r, {"width", "height"}))
                return false;
            int width = 0, height = 0;
            const std::string* w = r.Find("width");
            const std::string* h = r.Find("height");
            // Both sizes are required, so there is no default to fall back on. The limits are
            // tested before anything is produced.
            if (w == nullptr || h == nullptr || !ParseInt(*w, width) || !ParseInt(*h, height) || width < 1 || height < 1 ||
                width > 16384 || height > 16384)
                return Fail(r.line, "RenderTexture needs width= and height= of 1-16384");
            RenderTexture* target = made.Produce<RenderTexture>();
            target->Reset();
            target->SetName(r.arguments[1].c_str());
            target->SetWidth(width);
            target->SetHeight(height);
            assetsByName[r.arguments[1]] = target;
            assetsToWrite.push_back(target);
            continue;
        }
        if (r.kind == "asset" && r.arguments.size() == 2 && r.arguments[0] == "PhysicMaterial")
        {
            PhysicMaterial* material = made.Produce<PhysicMaterial>();
            material->SetName(r.arguments[1].c_str());
            if (!LoadPhysicMaterialSource(r, *material))
                return false;
            assetsByName[r.arguments[1]] = material;
            assetsToWrite.push_back(material);
            continue;
        }
        if (r.kind == "asset" && r.arguments.size() == 2 && r.arguments[0] == "ShaderVariantCollection")
        {
            ShaderVariantCollection* collection = made.Produce<ShaderVariantCollection>();
            collection->Reset();
            collection->SetName(r.arguments[1].c_str());
            if (!LoadVariantCollectionSource(r, *collection))
                return false;
            // The collection is written with the shared assets but gets no entry in assetsByName,
            // so no other record of the scene can refer to it.
            assetsToWrite.push_back(collection);
            continue;
        }
        if (r.kind == "asset" && r.arguments.size() == 2 && r.arguments[0] == "Mesh")
        {
            // The field names are checked here because LoadMeshSource looks only at the indented
            // lines and at the values. A new mesh field has to be added to this list as well as to
            // that function.
            if (!CheckFields(r, {"vertices", "normals", "uv", "indices", "boneIndices", "boneWeights", "bindposes", "topology",
                                    "compression", "readable", "streamed"}))
                return false;
            Mesh* mesh = made.Produce<Mesh>();
            mesh->SetName(r.arguments[1].c_str());
            if (!LoadMeshSource(r, *mesh))
                return false;
            assetsByName[r.arguments[1]] = mesh;
            bool streamed = false;
            if (const std::string* v = r.Find("streamed"))
                if (!ParseBool(*v, streamed))
                    return Fail(r.line, "streamed is not true or false");
            if (streamed)
            {
                // A streamed mesh's vertex bytes go to the side file as they are, so a mesh with a
                // compression level is turned away. LoadMeshSource has set the level by now.
                if (mesh->GetMeshCompression() != 0)
                    return Fail(r.line, "a streamed mesh is not compressed");
                const VertexData& vd = mesh->GetVertexData();
                StreamingInfo info;
                // Rounds the offset up to a multiple of 16. With 20 bytes collected, (20 + 15) /
                // 16 * 16 gives 32, and the resize below fills bytes 20 to 31 with zeros. With 32
                // bytes it stays at 32 and nothing is filled.
                info.offset = uint32_t((streamBytes.size() + 15) / 16 * 16);
                info.size = uint32_t(vd.GetDataSize());
                // Must be the name under which WriteScene saves streamBytes: for build index 0
                // that is "sharedassets0.assets.resS". The name has no folder, since the file lies
                // beside the shared assets.
                info.path = (shared + ".resS").c_str();
                streamBytes.resize(info.offset);
                streamBytes.insert(streamBytes.end(), vd.GetDataPtr(), vd.GetDataPtr() + vd.GetDataSize());
                // `vd` is the mesh's own vertex data, so the copy into streamBytes has to be
                // finished before this call moves the data out of the mesh.
                mesh->MoveVertexDataToStream(info);
            }
            assetsToWrite.push_back(mesh);
            continue;
        }
        if (r.kind == "asset" && r.arguments.size() == 2 && r.arguments[0] == "AudioClip")
        {
            AudioClip* clip = made.Produce<AudioClip>();
            clip->Reset();
            clip->SetName(r.arguments[1].c_str());
            // Audio and video clips are given the same byte buffer and bank name, so a scene ends
            // up with at most one bank file for both kinds.
            if (!LoadAudioClipSource(r, *clip, bankBytes, bankName))
                return false;
            assetsByName[r.arguments[1]] = clip;
            assetsToWrite.push_back(clip);
            continue;
        }
        if (r.kind == "asset" && r.arguments.size() == 2 && r.arguments[0] == "VideoClip")
        {
            VideoClip* clip = made.Produce<VideoClip>();
            clip->SetName(r.arguments[1].c_str());
            if (!LoadVideoClipSource(r, *clip, bankBytes, bankName))
                return false;
            assetsByName[r.arguments[1]] = clip;
            assetsToWrite.push_back(clip);
            continue;
        }
        if (r.kind == "asset" && r.arguments.size() == 2 && r.arguments[0] == "Material")
        {
            Material* material = made.Produce<Material>();
            material->Reset();
            material->SetName(r.arguments[1].c_str());
            if (!LoadMaterialSource(r, *material, assetsByName))
                return false;
            assetsByName[r.arguments[1]] = material;
            assetsToWrite.push_back(material);
            continue;
        }
        if (r.kind == "asset" && r.arguments.size() == 2 && r.arguments[0] == "AnimatorController")
        {
            // The controller and its clips come from a source file of their own.
            const std::string* source = r.Find("source");
            if (!CheckFields(r, {"source"}))
                return false;
            if (source == nullptr)
                return Fail(r.line, "AnimatorController needs source=<controller file>");
            std::vector<Object*> objects;
            AnimatorController* controller = nullptr;
            std::string error;
            const bool loaded = LoadAnimatorControllerFile(Join(m_SourceFolder, *source), r.arguments[1], objects, controller, error);
            // Everything made is kept before `loaded` is tested, so a controller file that fails
            // half way leaves nothing behind. The controller is not kept separately below, which
            // relies on its being among these objects.
            for (Object* o : objects)
            {
                made.Keep(o);
                assetsToWrite.push_back(o);
            }
            if (!loaded)
                return Fail(r.line, error);
            assetsByName[r.arguments[1]] = controller;
            continue;
        }
        if (r.kind == "asset" && r.arguments.size() == 2 && r.arguments[0] == "AnimatorOverrideController")
        {
            std::string error;
            AnimatorOverrideController* controller = LoadAnimatorOverrideControllerAsset(r, r.arguments[1], assetsByName, error);
            if (controller == nullptr)
                return Fail(0, error);
            made.Keep(controller);
            assetsByName[r.arguments[1]] = controller;
            assetsToWrite.push_back(controller);
            continue;
        }
        if (r.kind == "asset" && r.arguments.size() == 2 && r.arguments[0] == "AnimationClip")
        {
            AnimationClip* clip = made.Produce<AnimationClip>();
            std::string error;
            if (!LoadLegacyClipAsset(r, *clip, error))
                return Fail(0, error);
            assetsByName[r.arguments[1]] = clip;
            assetsToWrite.push_back(clip);
            continue;
        }
        if (r.kind == "asset" && r.arguments.size() == 2 && r.arguments[0] == "Avatar")
        {
            std::string error;
            Avatar* avatar = LoadAvatarAsset(r, error);
            if (avatar == nullptr)
                return Fail(r.line, error);
            made.Keep(avatar);
            assetsByName[r.arguments[1]] = avatar;
            assetsToWrite.push_back(avatar);
            continue;
        }
        if (r.kind == "asset" && r.arguments.size() == 2 && r.arguments[0] == "ScriptObject")
        {
            // Unlike the fields of a MonoBehaviour, these are read at once, so they can name only
            // the objects and assets above this record.
            Object* asset = LoadScriptObjectAsset(r, byName, assetsByName);
            if (asset == nullptr)
                return false;
            made.Keep(asset);
            assetsByName[r.arguments[1]] = asset;
            assetsToWrite.push_back(asset);
            continue;
        }
        if (r.kind == "asset")
        {
            // Every other asset class has ended in a continue above, so what arrives here is a
            // TextAsset or a mistake. The nested test merely picks the message: an unknown field
            // already has one from CheckFields, while a wrong class or argument count still needs
            // its own.
            if (r.arguments.size() != 2 || r.arguments[0] != "TextAsset" || !CheckFields(r, {"text"}))
                return r.arguments.size() != 2 || r.arguments[0] != "TextAsset"
                    ? Fail(r.line, "asset takes the class TextAsset, Texture2D, RenderTexture, Mesh, Material, PhysicMaterial, Sprite, SpriteAtlas, ShaderVariantCollection, AudioClip, AnimatorController, AnimatorOverrideController, AnimationClip, VideoClip, ScriptObject or Avatar and a name")
                    : false;
            TextAsset* text = made.Produce<TextAsset>();
            text->SetName(r.arguments[1].c_str());
            if (const std::string* v = r.Find("text"))
                text->SetScriptText(v->c_str());
            assetsToWrite.push_back(text);
            continue;
        }
        if (r.kind != "object")
            return Fail(r.line, "unknown record \"" + r.kind + "\"");
        if (r.arguments.size() != 1 || !CheckFields(r, {"parent", "active", "layer", "tag"}))
            return r.arguments.size() != 1 ? Fail(r.line, "object takes one name") : false;
        const std::string& name = r.arguments[0];
        if (byName.count(name) != 0)
            return Fail(r.line, "two objects named \"" + name + "\"");
        // The kind of transform is fixed when the object is created, so the component records are
        // searched ahead for a RectTransform instead of waiting for the loop below to reach it.
        // The cast in the RectTransform branch depends on this.
        bool rectObject = false;
        for (const TextRecord& c : r.children)
            rectObject = rectObject || c.kind == "RectTransform";
        const char* rectTransform[] = {"RectTransform"};
        GameObject& go = CreateGameObject(name.c_str(), rectObject ? rectTransform : transform, 1);
        made.Keep(&go);
        byName[name] = &go;
        // The object comes first, then its transform, then its components as their records are
        // met. WriteScene and AddPrefabResources hand out path IDs in this order, after
        // OrderScriptComponents has had its turn.
        ordered.push_back(&go);
        ordered.push_back(go.QueryTransform());
        if (const std::string* parent = r.Find("parent"))
        {
            // The object itself is already in the map, so naming itself as parent would be found;
            // the second test catches that. Since a parent must stand earlier, and an object is
            // given its parent once, the records cannot form a loop.
            auto it = byName.find(*parent);
            if (it == byName.end() || it->second == &go)
                return Fail(r.line, "parent \"" + *parent + "\" is not an object above");
            // The scene gives places relative to the parent: they stay as written.
            go.QueryTransform()->SetParent(it->second->QueryTransform(), Transform::kLocalPositionStays);
        }
        int number = 0;
        if (const std::string* v = r.Find("layer"))
        {
            // The layer limits leave 32 values, one for each bit of a 32-bit mask such as a
            // camera's cullingMask.
            if (!ParseInt(*v, number) || number < 0 || number > 31)
                return Fail(r.line, "layer is not 0-31");
            go.SetLayer(number);
        }
        if (const std::string* v = r.Find("tag"))
        {
            // The upper limit is the largest value a uint16_t holds, so the cast below loses
            // nothing.
            if (!ParseInt(*v, number) || number < 0 || number > 65535)
                return Fail(r.line, "tag is not a tag number");
            go.SetTag(uint16_t(number));
        }
        // A component belongs to nobody until it is attached: `made` does not know it, and only an
        // attached one is destroyed along with its object. That is why the branches that produce a
        // component before reading its fields destroy it themselves when a field is bad. After
        // attaching, it is added to `ordered` so that it gets written.
        for (const TextRecord& c : r.children)
        {
            if (c.kind == "Transform")
            {
                if (!CheckFields(c, {"position", "rotation", "scale"}))
                    return false;
                Transform& t = *go.QueryTransform();
                float v[4];
                if (const std::string* p = c.Find("position"))
                {
                    if (!ParseFloatList(*p, v, 3))
                        return Fail(c.line, "position is not x,y,z");
                    t.SetLocalPosition(Vector3f(v[0], v[1], v[2]));
                }
                if (const std::string* p = c.Find("rotation"))
                {
                    // The rotation is a quaternion given by its four parts and is passed on as
                    // written; no angles are converted here.
                    if (!ParseFloatList(*p, v, 4))
                        return Fail(c.line, "rotation is not x,y,z,w");
                    t.SetLocalRotation(Quaternionf(v[0], v[1], v[2], v[3]));
                }
                if (const std::string* p = c.Find("scale"))
                {
                    if (!ParseFloatList(*p, v, 3))
                        return Fail(c.line, "scale is not x,y,z");
                    t.SetLocalScale(Vector3f(v[0], v[1], v[2]));
                }
                continue;
            }
            if (c.kind == "RectTransform")
            {
                // The cast holds because the search before the object's creation found this record
                // and chose the RectTransform class.
                if (!LoadRectTransformFields(c, static_cast<UI::RectTransform&>(*go.QueryTransform())))
                    return false;
                continue;
            }
            if (c.kind == "Canvas" || c.kind == "CanvasGroup" || c.kind == "CanvasRenderer")
            {
                // Each of the three cases sets `component` before its load result is looked at, so
                // the failure path below can destroy whichever one was made.
                Sedge::Component* component = nullptr;
                bool loaded = false;
                if (c.kind == "Canvas")
                {
                    auto* canvas = Object::Produce<UI::Canvas>();
                    canvas->Reset();
                    component = canvas;
                    loaded = LoadCanvasFields(c, *canvas, byName);
                }
                else if (c.kind == "CanvasGroup")
                {
                    auto* group = Object::Produce<UI::CanvasGroup>();
                    group->Reset();
                    component = group;
                    loaded = LoadCanvasGroupFields(c, *group);
                }
                else
                {
                    auto* renderer = Object::Produce<UI::CanvasRenderer>();
                    renderer->Reset();
                    component = renderer;
                    loaded = LoadCanvasRendererFields(c, *renderer);
                }
                if (!loaded)
                {
                    DestroyObjectImmediate(component, true);
                    return false;
                }
                go.AttachComponentNoAwake(component);
                ordered.push_back(component);
                continue;
            }
            if (c.kind == "MonoBehaviour")
            {
                const std::string* script = c.Find("script");
                // The value 0 covers both a missing script field and a name that is not in the
                // project, so one test and one message serve for the two.
                const int32_t scriptID = script != nullptr ? ScriptInstanceID(*script) : 0;
                if (scriptID == 0)
                    return Fail(c.line, "MonoBehaviour needs script=<a script of the project>");
                MonoBehaviour* behaviour = Object::Produce<MonoBehaviour>();
                behaviour->Reset();
                bool enabled = true;
                // An absent field means enabled. The behaviour already exists at this point and is
                // not attached yet, so a bad value has to destroy it.
                if (const std::string* e = c.Find("enabled"); e != nullptr && !ParseBool(*e, enabled))
                {
                    DestroyObjectImmediate(behaviour, true);
                    return Fail(c.line, "enabled is not true or false");
                }
                // A script whose class the builder knows gets its instance, which carries the fields.
                const MonoScript* scriptObject = dynamic_cast<MonoScript*>(Object::IDToPointer(scriptID));
                // WriteGlobalManagers gives a MonoScript its class only when FindEngineScriptClass
                // knows it. For all other scripts the behaviour merely stores the script's ID.
                if (scriptObject != nullptr && scriptObject->GetScriptClass() != nullptr)
                {
                    int32_t id = scriptID;
                    behaviour->GetScriptReference().SetScript(*behaviour, id, nullptr);
                }
                else
                    behaviour->GetScriptReference().SetScriptInstanceID(scriptID);
                behaviour->SetEnabled(enabled);
                go.AttachComponentNoAwake(behaviour);
                ordered.push_back(behaviour);
                // Fields may name objects further down: they are read once every object exists.
                if (c.fields.size() > (c.Find("enabled") != nullptr ? 2u : 1u))
                    scriptFields.push_back({&c, behaviour});
                continue;
            }
            if (c.kind == "VideoPlayer")
            {
                if (!CheckFields(c, {"renderMode", "targetTexture"}))
                    return false;
                // The check below treats kVideoRenderCameraFarPlane as the lowest mode and
                // kVideoRenderNone as the highest, so it depends on the order of those constants.
                // An absent field means no rendering.
                int mode = kVideoRenderNone;
                if (const std::string* v = c.Find("renderMode");
                    v != nullptr && (!ParseInt(*v, mode) || mode < kVideoRenderCameraFarPlane || mode > kVideoRenderNone))
                    return Fail(c.line, "renderMode is not 0-5 (far plane, near plane, render texture, material, API only, none)");
                RenderTexture* target = nullptr;
                if (const std::string* v = c.Find("targetTexture"))
                {
                    auto found = assetsByName.find(*v);
                    target = found != assetsByName.end() ? dynamic_cast<RenderTexture*>(found->second) : nullptr;
                    if (target == nullptr)
                        return Fail(c.line, "targetTexture names no RenderTexture asset");
                }
                // Produced after all the checks have passed, so the failure paths above have
                // nothing to destroy.
                auto* player = Object::Produce<VideoPlayer>();
                player->Reset();
                player->m_RenderMode = mode;
                player->m_TargetTexture = target;
                go.AttachComponentNoAwake(player);
                ordered.push_back(player);
                continue;
            }
            if (c.kind == "Camera")
            {
                Camera* camera = Object::Produce<Camera>();
                camera->Reset();
                if (!LoadCameraFields(c, *camera))
                {
                    DestroyObjectImmediate(camera, true);
                    return false;
                }
                go.AttachComponentNoAwake(camera);
                ordered.push_back(camera);
                continue;
            }
            if (c.kind == "Light")
            {
                Light* light = Object::Produce<Light>();
                light->Reset();
                if (!LoadLightFields(c, *light))
                {
                    DestroyObjectImmediate(light, true);
                    return false;
                }
                go.AttachComponentNoAwake(light);
                ordered.push_back(light);
                continue;
            }
            if (c.kind == "MeshFilter" || c.kind == "MeshRenderer")
            {
                Object* component = c.kind == "MeshFilter" ? static_cast<Object*>(Object::Produce<MeshFilter>())
                                                           : static_cast<Object*>(Object::Produce<MeshRenderer>());
                component->Reset();
                const bool loaded = c.kind == "MeshFilter"
                                        ? LoadMeshFilterFields(c, *static_cast<MeshFilter*>(component), assetsByName)
                                        : LoadRendererFields(c, *static_cast<MeshRenderer*>(component), assetsByName);
                // Only a MeshRenderer may carry this switch, and it is parsed only when the loader
                // has succeeded, so that the loader's own message in m_Error is not replaced.
                // Either failure destroys the component, which is not attached yet.
                // LoadRendererFields accepts the field name but leaves its value to this code.
                bool realtimeGI = false;
                if (const std::string* v = c.kind == "MeshRenderer" ? c.Find("realtimeGI") : nullptr)
                    if (loaded && !ParseBool(*v, realtimeGI))
                    {
                        DestroyObjectImmediate(component, true);
                        return Fail(c.line, "realtimeGI is not true or false");
                    }
                if (!loaded)
                {
                    DestroyObjectImmediate(component, true);
                    return false;
                }
                if (realtimeGI)
                    built.giRenderers.push_back(static_cast<MeshRenderer*>(component));
                go.AttachComponentNoAwake(static_cast<Sedge::Component*>(component));
                ordered.push_back(component);
                continue;
            }
            if (c.kind == "SkinnedMeshRenderer")
            {
                auto* renderer = Object::Produce<SkinnedMeshRenderer>();
                renderer->Reset();
                if (!LoadSkinnedMeshRendererFields(c, *renderer, byName, assetsByName))
                {
                    DestroyObjectImmediate(renderer, true);
                    return false;
                }
                go.AttachComponentNoAwake(renderer);
                ordered.push_back(renderer);
                continue;
            }
            if (c.kind == "ReflectionProbe")
            {
                ReflectionProbe* probe = Object::Produce<ReflectionProbe>();
                probe->Reset();
                if (!LoadReflectionProbeFields(c, *probe))
                {
                    DestroyObjectImmediate(probe, true);
                    return false;
                }
                go.AttachComponentNoAwake(probe);
                ordered.push_back(probe);
                continue;
            }
            if (c.kind == "ParticleSystemForceField")
            {
                ParticleSystemForceField* field = Object::Produce<ParticleSystemForceField>();
                if (!LoadForceFieldFields(c, *field))
                {
                    DestroyObjectImmediate(field, true);
                    return false;
                }
                go.AttachComponentNoAwake(field);
                ordered.push_back(field);
                continue;
            }
            if (c.kind == "WindZone")
            {
                WindZone* zone = Object::Produce<WindZone>();
                if (!LoadWindZoneFields(c, *zone))
                {
                    DestroyObjectImmediate(zone, true);
                    return false;
                }
                go.AttachComponentNoAwake(zone);
                ordered.push_back(zone);
                continue;
            }
            if (c.kind == "Projector")
            {
                Projector* projector = Object::Produce<Projector>();
                projector->Reset();
                if (!LoadProjectorFields(c, *projector, assetsByName))
                {
                    DestroyObjectImmediate(projector, true);
                    return false;
                }
                go.AttachComponentNoAwake(projector);
                ordered.push_back(projector);
                continue;
            }
            if (c.kind == "ParticleSystem")
            {
                auto* system = Object::Produce<ParticleSystem>();
                system->Reset();
                if (!LoadParticleSystemFields(c, *system, byName, assetsByName))
                {
                    DestroyObjectImmediate(system, true);
                    return false;
                }
                go.AttachComponentNoAwake(system);
                ordered.push_back(system);
                continue;
            }
            if (c.kind == "ParticleSystemRenderer")
            {
                auto* renderer = Object::Produce<ParticleSystemRenderer>();
                renderer->Reset();
                if (!LoadParticleRendererFields(c, *renderer, assetsByName))
                {
                    DestroyObjectImmediate(renderer, true);
                    return false;
                }
                go.AttachComponentNoAwake(renderer);
                ordered.push_back(renderer);
                continue;
            }
            // NewConstraint is the test and the factory in one: a null result means that the kind
            // is no constraint, and the search goes on below.
            if (ConstraintBase* constraint = NewConstraint(c.kind))
            {
                constraint->Reset();
                if (!LoadConstraintFields(c, *constraint, byName))
                {
                    DestroyObjectImmediate(constraint, true);
                    return false;
                }
                go.AttachComponentNoAwake(constraint);
                ordered.push_back(constraint);
                continue;
            }
            if (c.kind == "Animation")
            {
                Animation* animation = Object::Produce<Animation>();
                animation->Reset();
                std::string error;
                if (!LoadAnimationFields(c, *animation, assetsByName, error))
                {
                    DestroyObjectImmediate(animation, true);
                    return Fail(0, error);
                }
                go.AttachComponentNoAwake(animation);
                ordered.push_back(animation);
                continue;
            }
            if (c.kind == "Rig")
            {
                std::vector<GameObject*> bones;
                std::string error;
                // The bones made so far are kept and listed before `added` is tested, so that none
                // is lost on failure. Each bone is followed by its transform, as with objects that
                // have their own record. AddRigBones returns parents before their children.
                const bool added = AddRigBones(c, go, bones, error);
                for (GameObject* bone : bones)
                {
                    made.Keep(bone);
                    ordered.push_back(bone);
                    ordered.push_back(bone->QueryTransform());
                }
                if (!added)
                    return Fail(c.line, error);
                continue;
            }
            if (c.kind == "Animator")
            {
                Animator* animator = Object::Produce<Animator>();
                animator->Reset();
                std::string error;
                if (!LoadAnimatorFields(c, *animator, assetsByName, error))
                {
                    DestroyObjectImmediate(animator, true);
                    return Fail(0, error);
                }
                go.AttachComponentNoAwake(animator);
                ordered.push_back(animator);
                continue;
            }
            if (c.kind == "AudioSource")
            {
                AudioSource* source = Object::Produce<AudioSource>();
                source->Reset();
                if (!LoadAudioSourceFields(c, *source, assetsByName))
                {
                    DestroyObjectImmediate(source, true);
                    return false;
                }
                go.AttachComponentNoAwake(source);
                ordered.push_back(source);
                continue;
            }
            if (c.kind == "GUIText" || c.kind == "GUITexture")
            {
                Sedge::Component* element = nullptr;
                bool loaded = false;
                if (c.kind == "GUIText")
                {
                    auto* text = Object::Produce<TextRenderingPrivate::GUIText>();
                    text->Reset();
                    element = text;
                    loaded = LoadGUITextFields(c, *text);
                }
                else
                {
                    GUITexture* texture = Object::Produce<GUITexture>();
                    texture->Reset();
                    element = texture;
                    loaded = LoadGUITextureFields(c, *texture, assetsByName);
                }
                if (!loaded)
                {
                    DestroyObjectImmediate(element, true);
                    return false;
                }
                go.AttachComponentNoAwake(element);
                ordered.push_back(element);
                continue;
            }
            if (c.kind == "TextMesh")
            {
                // The renderer is looked up among the components attached so far, so the
                // MeshRenderer record has to stand above the TextMesh record for its empty slot to
                // be added.
                auto* text = Object::Produce<TextRenderingPrivate::TextMesh>();
                text->Reset();
                if (!LoadTextMeshFields(c, *text))
                {
                    DestroyObjectImmediate(text, true);
                    return false;
                }
                // A text draws with its font's material, which fills an empty slot of its renderer when it loads.
                if (MeshRenderer* renderer = go.QueryComponent<MeshRenderer>(); renderer != nullptr && renderer->GetMaterialCount() == 0)
                    renderer->SetMaterialCount(1);
                go.AttachComponentNoAwake(text);
                ordered.push_back(text);
                continue;
            }
            if (c.kind == "SpriteRenderer")
            {
                // A sprite named by an earlier record, a tint, a sorting order and
                // the material it draws with (a Material above).
                if (!CheckFields(c, {"sprite", "color", "sortingOrder", "material"}))
                    return false;
                Material* material = nullptr;
                if (const std::string* v = c.Find("material"))
                {
                    auto it = assetsByName.find(*v);
                    material = it != assetsByName.end() ? dynamic_cast<Material*>(it->second) : nullptr;
                    if (material == nullptr)
                        return Fail(c.line, "material \"" + *v + "\" is not a Material above");
                }
                Sprite* sprite = nullptr;
                if (const std::string* v = c.Find("sprite"))
                {
                    auto it = assetsByName.find(*v);
                    if (it == assetsByName.end() || !it->second->Is<Sprite>())
                        return Fail(c.line, "\"" + *v + "\" is not a Sprite above");
                    sprite = static_cast<Sprite*>(it->second);
                }
                // Opaque white, so a sprite without a color field is drawn in its own colours.
                float tint[4] = {1.0f, 1.0f, 1.0f, 1.0f};
                if (const std::string* v = c.Find("color"); v != nullptr && !ParseFloatList(*v, tint, 4))
                    return Fail(c.line, "color is not r,g,b,a");
                // The limits in the check below are those of int16_t, the type in which the order
                // is set.
                int order = 0;
                if (const std::string* v = c.Find("sortingOrder"); v != nullptr && (!ParseInt(*v, order) || order < -32768 || order > 32767))
                    return Fail(c.line, "sortingOrder is not a whole number from -32768 to 32767");
                SpriteRenderer* renderer = Object::Produce<SpriteRenderer>();
                renderer->Reset();
                // Both references are optional. Without a sprite or a material, the renderer keeps
                // what Reset gave it.
                if (sprite != nullptr)
                    renderer->SetSprite(sprite->GetInstanceID());
                renderer->SetColor(ColorRGBAf(tint[0], tint[1], tint[2], tint[3]));
                renderer->SetSortingOrder(int16_t(order));
                if (material != nullptr)
                {
                    renderer->SetMaterialCount(1);
                    renderer->SetMaterial(material->GetInstanceID(), 0);
                }
                go.AttachComponentNoAwake(renderer);
                ordered.push_back(renderer);
                continue;
            }
            if (c.kind == "TextMesh")
            {
                auto* text = Object::Produce<TextRenderingPrivate::TextMesh>();
                text->Reset();
                if (!LoadTextMeshFields(c, *text))
                {
                    DestroyObjectImmediate(text, true);
                    return false;
                }
                // An empty material slot on the object's renderer takes the font's
                // material when the text loads; a renderer with no slot draws nothing.
                if (MeshRenderer* renderer = go.QueryComponent<MeshRenderer>(); renderer != nullptr && renderer->GetMaterialCount() == 0)
                    renderer->SetMaterialCount(1);
                go.AttachComponentNoAwake(text);
                ordered.push_back(text);
                continue;
            }
            // A kind without a branch of its own is looked up in the engine's type table. It must
            // be a concrete component class; an abstract one, or a class that is no component, is
            // refused. This is how simple components can be used in a scene without any loader.
            const TypeRecord* type = FindTypeRecordByName(c.kind.c_str());
            if (type == nullptr || !type->IsDerivedFromClassID(kClassComponent) || type->isAbstract)
                return Fail(c.line, "\"" + c.kind + "\" is not a component class");
            // Of the kinds that reach this point, only the 3D and 2D colliders may have fields.
            // CharacterController is held out of the collider path, so it is accepted without
            // fields, as are all the others, and then keeps the defaults from Reset.
            const bool collider = type->IsDerivedFrom(Collider::GetTypeStatic()) && c.kind != "CharacterController";
            const bool collider2D = type->IsDerivedFrom(Collider2D::GetTypeStatic());
            if (!c.fields.empty() && !collider && !collider2D)
                return Fail(c.line, "fields of " + c.kind + " are not supported");
            Object* component = Object::Produce(type, type, 0, kMemBaseObject, kCreateObjectDefault);
            if (component == nullptr)
                return Fail(c.line, "this build cannot create " + c.kind);
            component->Reset();
            // At most the loader that fits the class runs, because each is guarded by its flag.
            // With both flags false the component passes through untouched.
            if ((collider && !LoadColliderFields(c, *static_cast<Collider*>(component), assetsByName)) ||
                (collider2D && !LoadCollider2DFields(c, *static_cast<Collider2D*>(component))))
            {
                DestroyObjectImmediate(component, true);
                return false;
            }
            go.AttachComponentNoAwake(static_cast<Sedge::Component*>(component));
            ordered.push_back(component);
        }
        // Applied when all of the object's components are attached. Objects parented to this one
        // come in later records and carry their own flag.
        if (const std::string* v = r.Find("active"))
        {
            bool active = true;
            if (!ParseBool(*v, active))
                return Fail(r.line, "active is not true or false");
            go.SetActive(active);
        }
    }

    // For each behaviour, by instance ID: the line of its record, for messages, and a list that
    // LoadScriptFields is given through SceneNames. OrderScriptComponents receives all of it
    // together with `ordered`, and its verdict is the verdict of the whole function.
    std::map<int32_t, std::pair<int, std::vector<int32_t>>> scriptReferences;
    // Holds only behaviours whose record has a field besides script and enabled. By now both maps
    // are complete, so a script may name an object that stands below it in the source.
    for (const auto& [record, behaviour] : scriptFields)
    {
        auto& entry = scriptReferences[behaviour->GetInstanceID()];
        entry.first = record->line;
        const SceneNames names {&byName, &assetsByName, &entry.second};
        if (!LoadScriptFields(*record, *behaviour, names))
            return false;
    }
    return OrderScriptComponents(ordered, scriptReferences);
}

// Builds the file of each prefabs record just as a scene is built, but adds the result to the
// global assets file and registers it with the resource manager. pathID goes on from the scripts
// and texts. The built scenes are handed back through `built`, because the caller still has to
// serialize managers that refer to their objects.
bool DataBuilder::AddPrefabResources(const std::vector<TextRecord>& project, ResourceManager& resources, SerializedFileWriter& assets,
                                     int64_t& pathID, std::vector<std::unique_ptr<BuiltScene>>& built)
{
    // m_SourceFolder and m_SourceName are switched while a prefab file is read, so these copies
    // bring back the project's values for the records that follow.
    const std::string projectFolder = m_SourceFolder;
    const std::string projectName = m_SourceName;
    for (const TextRecord& r : project)
    {
        if (r.kind != "prefabs")
            continue;
        if (!CheckFields(r, {"folder", "source", "prefix"}))
            return false;
        const std::string* source = r.Find("source");
        if (source == nullptr || source->empty())
            return Fail(r.line, "prefabs needs source=<scene file>");
        const std::string* prefix = r.Find("prefix");
        // With prefix=UI an object named Button is registered as "UI/Button"; without a prefix, or
        // with an empty one, it is plain "Button".
        const std::string start = prefix != nullptr && !prefix->empty() ? *prefix + "/" : std::string();
        const std::string* folder = r.Find("folder");
        // Without a folder field, the project's own folder is used.
        const std::filesystem::path sources = std::filesystem::path(projectFolder) / (folder != nullptr ? *folder : std::string("."));
        const std::filesystem::path file = sources / *source;
        std::vector<TextRecord> records;
        std::string error;
        if (!ParseDataTextFile(file.string().c_str(), records, error))
            return Fail(r.line, error);
        // Looked for before anything is built. BuildSceneObjects still produces a RenderSettings
        // object with default values for a prefab file, but this function does not write it.
        for (const TextRecord& record : records)
            if (record.kind == "renderSettings")
            {
                m_SourceName = file.string();
                return Fail(record.line, "prefabs carry no renderSettings");
            }
        // The file's sources are found in the folder; its errors name it.
        m_SourceName = file.string();
        m_SourceFolder = sources.lexically_normal().string();
        // Held by pointer so that a growing vector moves pointers and not the structs. MadeObjects
        // declares a destructor and so has no implicit move; relocating a BuiltScene by value
        // would copy its ID list, and the destructor of the old copy would destroy the objects
        // still in use.
        built.push_back(std::make_unique<BuiltScene>());
        BuiltScene& scene = *built.back();
        const bool made = BuildSceneObjects(records, "globalgamemanagers.assets", kResourceBankName, scene);
        // The folder is put back before the result is tested, so a failed prefab does not leave it
        // switched.
        m_SourceFolder = projectFolder;
        if (!made)
            return false;
        // The function writes no side files, so the bytes gathered for a streamed mesh or a clip
        // would be lost; such a prefab is refused.
        if (!scene.streamBytes.empty() || !scene.bankBytes.empty())
            return Fail(r.line, "prefabs keep no streamed mesh or sound bank: " + *source);
        m_SourceName = projectName;
        // Assets are numbered before objects, and the count runs on across all prefab files. Three
        // assets and four objects starting at 10 take 10 to 12 and 13 to 16, and the next file
        // starts at 17.
        for (Object* asset : scene.assetsToWrite)
            assets.AddObject(*asset, pathID++);
        for (Object* o : scene.ordered)
            assets.AddObject(*o, pathID++);
        // Each top object is a prefab root, each named asset a resource of its own.
        for (const auto& [name, go] : scene.byName)
            if (go->QueryTransform()->GetParent() == nullptr)
                resources.AddResource((start + name).c_str(), *go);
        // All named assets become resources, while of the objects only those without a parent do.
        // The maps are sorted by name, so the resources are registered in name order whatever the
        // order of the records.
        for (const auto& [name, asset] : scene.assetsByName)
            resources.AddResource((start + name).c_str(), *asset);
    }
    return true;
}

// Writes one scene as two to four files: the shared assets, the streamed vertex bytes if any, the
// sound bank if any, and the level itself. `built` lives to the end of the function because the
// level's objects refer to the shared assets. A failure part way leaves the files finished before
// it on disk.
bool DataBuilder::WriteScene(const std::vector<TextRecord>& scene, int buildIndex, const std::string& outputFolder)
{
    BuiltScene built;
    // With build index 2 the files are sharedassets2.assets, sharedassets2.resource and level2.
    // The first two names also go into BuildSceneObjects, which stores them in streamed meshes and
    // clips, so they must match the files written here.
    const std::string shared = "sharedassets" + std::to_string(buildIndex) + ".assets";
    const std::string bankName = "sharedassets" + std::to_string(buildIndex) + ".resource";
    if (!BuildSceneObjects(scene, shared, bankName, built))
        return false;
    const std::vector<Object*>& ordered = built.ordered;
    const std::vector<uint8_t>& streamBytes = built.streamBytes;
    const std::vector<uint8_t>& bankBytes = built.bankBytes;
    MadeObjects& made = built.made;
    SerializedFileWriter sharedWriter(shared.c_str());
    PreloadData* preload = made.Produce<PreloadData>();
    sharedWriter.AddObject(*preload, 1);
    // The preload list has ID 1, as in the global assets file, so the assets are numbered from 2.
    int64_t pathID = 2;
    for (Object* asset : built.assetsToWrite)
        sharedWriter.AddObject(*asset, pathID++);
    const std::string sharedPath = Join(outputFolder, shared);
    if (!sharedWriter.WriteToFile(sharedPath.c_str()))
        return Fail(0, "cannot write " + sharedPath);
    m_Written.push_back(sharedPath);
    if (!streamBytes.empty())
    {
        const std::string streamPath = sharedPath + ".resS";
        FILE* file = std::fopen(streamPath.c_str(), "wb");
        // A file that could not be opened and a short write both leave `written` false. The file
        // is closed before that is tested, and the result of fclose counts as well, since buffered
        // bytes may fail to reach the disk only then.
        const bool written = file != nullptr && std::fwrite(streamBytes.data(), 1, streamBytes.size(), file) == streamBytes.size();
        if (file != nullptr && std::fclose(file) != 0)
            return Fail(0, "cannot write " + streamPath);
        if (!written)
            return Fail(0, "cannot write " + streamPath);
        m_Written.push_back(streamPath);
    }

    if (!bankBytes.empty())
    {
        const std::string bankPath = Join(outputFolder, bankName);
        FILE* file = std::fopen(bankPath.c_str(), "wb");
        const bool written = file != nullptr && std::fwrite(bankBytes.data(), 1, bankBytes.size(), file) == bankBytes.size();
        // fclose stands first in the condition, so the file is closed even when the write has
        // failed.
        if ((file != nullptr && std::fclose(file) != 0) || !written)
            return Fail(0, "cannot write " + bankPath);
        m_Written.push_back(bankPath);
    }

    const std::string level = "level" + std::to_string(buildIndex);
    SerializedFileWriter levelWriter(level.c_str());
    // Path IDs are local to a file, so the level starts again at 1. The objects come first, then
    // the render settings, then the probes and lightmap settings if the scene has them.
    pathID = 1;
    for (Object* o : ordered)
        levelWriter.AddObject(*o, pathID++);
    levelWriter.AddObject(*built.renderSettings, pathID++);
    // Probes take their light from the real-time GI built below, which runs only for a scene with
    // at least one realtimeGI renderer. The message points at the line of the lightProbes record.
    if (!built.probes.empty() && built.giRenderers.empty())
        return Fail(built.probesLine, "light probes need renderers with realtimeGI=true to light them");
    if (!built.giRenderers.empty())
    {
        // The transforms' world matrices need the hierarchy the scene records made.
        LightmapSettings* lightmaps = made.Produce<LightmapSettings>();
        lightmaps->Reset();
        // Stays null when the scene has no lightProbes record. BuildSceneGI is then called without
        // a target for them, and only the lightmap settings are added to the level.
        LightProbes* probes = nullptr;
        if (!built.probes.empty())
        {
            probes = made.Produce<LightProbes>();
            probes->Reset();
            probes->SetName("LightProbes");
        }
        std::string error;
        // Receives the lightmap settings and probes empty and fills them, so both are added to the
        // level file only after it has succeeded.
        if (!BuildSceneGI(built.giRenderers, built.probes, m_ScenePath, outputFolder, *lightmaps, probes, error))
            return Fail(0, error);
        if (probes != nullptr)
            levelWriter.AddObject(*probes, pathID++);
        levelWriter.AddObject(*lightmaps, pathID++);
    }
    const std::string levelPath = Join(outputFolder, level);
    if (!levelWriter.WriteToFile(levelPath.c_str()))
        return Fail(0, "cannot write " + levelPath);
    m_Written.push_back(levelPath);
    return true;
}

// WriteGlobalManagers leaves the script objects of the last build alive for its scenes, and no
// MadeObjects lists them, so they end here. An ID that no longer resolves is skipped.
DataBuilder::~DataBuilder()
{
    for (const Script& s : m_Scripts)
        if (Object* o = Object::IDToPointer(s.instanceID))
            DestroyObjectImmediate(o, true);
    StopScriptFields();
}

// Reads the camera's fields one by one: a field that is present is parsed, checked against its
// range and set, and an absent one leaves the value from Reset. The three scratch variables are
// shared by all the fields and are read only after a successful parse. Most of the component
// loaders below follow the same pattern.
bool DataBuilder::LoadCameraFields(const TextRecord& c, Camera& camera)
{
    if (!CheckFields(c, {"clearFlags", "background", "viewport", "depth", "orthographic", "size", "fieldOfView",
            "near", "far", "cullingMask", "renderingPath", "enabled"}))
        return false;
    float v[4];
    int number = 0;
    bool flag = false;
    if (const std::string* p = c.Find("clearFlags"))
    {
        if (!ParseInt(*p, number) || number < 1 || number > 4)
            return Fail(c.line, "clearFlags is not 1-4 (skybox, colour, depth, nothing)");
        camera.SetClearFlags(uint32_t(number));
    }
    if (const std::string* p = c.Find("background"))
    {
        if (!ParseFloatList(*p, v, 4))
            return Fail(c.line, "background is not r,g,b,a");
        camera.SetBackgroundColor(ColorRGBAf(v[0], v[1], v[2], v[3]));
    }
    if (const std::string* p = c.Find("viewport"))
    {
        if (!ParseFloatList(*p, v, 4))
            return Fail(c.line, "viewport is not x,y,width,height");
        camera.SetNormalizedViewportRect(Rectf(v[0], v[1], v[2], v[3]));
    }
    if (const std::string* p = c.Find("depth"))
    {
        if (!ParseFloatList(*p, v, 1))
            return Fail(c.line, "depth is not a number");
        camera.SetDepth(v[0]);
    }
    if (const std::string* p = c.Find("orthographic"))
    {
        if (!ParseBool(*p, flag))
            return Fail(c.line, "orthographic is not true or false");
        camera.SetOrthographic(flag);
    }
    if (const std::string* p = c.Find("size"))
    {
        // Written as !(x > 0) and not as x <= 0, because every comparison with NaN is false and
        // NaN is thus refused as well. The range checks on other numbers below use the same form.
        if (!ParseFloatList(*p, v, 1) || !(v[0] > 0.0f))
            return Fail(c.line, "size is not a positive number");
        camera.SetOrthographicSize(v[0]);
    }
    if (const std::string* p = c.Find("fieldOfView"))
    {
        if (!ParseFloatList(*p, v, 1) || !(v[0] > 0.0f && v[0] < 180.0f))
            return Fail(c.line, "fieldOfView is not between 0 and 180");
        camera.SetFieldOfView(v[0]);
    }
    // Starts from the camera's present planes, so a record that gives just one of them is checked
    // against the default of the other. The setters are called only when the pair fits; near=5
    // far=5 is refused.
    float nearPlane = camera.GetNear(), farPlane = camera.GetFar();
    if (const std::string* p = c.Find("near"))
    {
        if (!ParseFloatList(*p, v, 1))
            return Fail(c.line, "near is not a number");
        nearPlane = v[0];
    }
    if (const std::string* p = c.Find("far"))
    {
        if (!ParseFloatList(*p, v, 1))
            return Fail(c.line, "far is not a number");
        farPlane = v[0];
    }
    if (!(farPlane > nearPlane))
        return Fail(c.line, "far is not beyond near");
    camera.SetNear(nearPlane);
    camera.SetFar(farPlane);
    if (const std::string* p = c.Find("cullingMask"))
    {
        if (!ParseInt(*p, number))
            return Fail(c.line, "cullingMask is not a whole number");
        // The mask is read as a signed number, so -1 is the short way to write all 32 bits: the
        // conversion turns it into 4294967295. A single layer 3 would be 8.
        camera.SetCullingMask(uint32_t(number));
    }
    if (const std::string* p = c.Find("renderingPath"))
    {
        if (!ParseInt(*p, number) || number < -1 || number > 3)
            return Fail(c.line, "renderingPath is not -1-3 (the project's, vertex lit, forward, deferred lighting, deferred)");
        camera.SetRenderingPath(number);
    }
    if (const std::string* p = c.Find("enabled"))
    {
        if (!ParseBool(*p, flag))
            return Fail(c.line, "enabled is not true or false");
        camera.SetEnabled(flag);
    }
    return true;
}

// Fills a screen text from its record, writing most values straight into its members. Fields that
// are left out keep the defaults from Reset. The text itself is optional too and is taken as it
// stands, without any check.
bool DataBuilder::LoadGUITextFields(const TextRecord& c, TextRenderingPrivate::GUIText& text)
{
    if (!CheckFields(c, {"text", "anchor", "alignment", "pixelOffset", "lineSpacing", "tabSize", "fontSize", "fontStyle",
            "color", "pixelCorrect", "richText", "enabled"}))
        return false;
    float v[4];
    int number = 0;
    bool flag = false;
    if (const std::string* p = c.Find("text"))
        text.SetText(core::string(p->c_str()));
    if (const std::string* p = c.Find("anchor"))
    {
        if (!ParseInt(*p, number) || number < 0 || number > 8)
            return Fail(c.line, "anchor is not 0-8");
        text.m_Anchor = int16_t(number);
    }
    if (const std::string* p = c.Find("alignment"))
    {
        if (!ParseInt(*p, number) || number < 0 || number > 2)
            return Fail(c.line, "alignment is not 0-2 (left, centre, right)");
        text.m_Alignment = int16_t(number);
    }
    if (const std::string* p = c.Find("pixelOffset"))
    {
        if (!ParseFloatList(*p, v, 2))
            return Fail(c.line, "pixelOffset is not x,y");
        text.m_PixelOffset = Vector2f(v[0], v[1]);
    }
    if (const std::string* p = c.Find("lineSpacing"))
    {
        if (!ParseFloatList(*p, v, 1))
            return Fail(c.line, "lineSpacing is not a number");
        text.m_LineSpacing = v[0];
    }
    if (const std::string* p = c.Find("tabSize"))
    {
        // Zero is allowed here, unlike a camera's size, and NaN is refused.
        if (!ParseFloatList(*p, v, 1) || !(v[0] >= 0.0f))
            return Fail(c.line, "tabSize is not a number of at least 0");
        text.m_TabSize = v[0];
    }
    if (const std::string* p = c.Find("fontSize"))
    {
        if (!ParseInt(*p, number) || number < 0 || number > 500)
            return Fail(c.line, "fontSize is not 0-500 (0: the font's own)");
        text.m_FontSize = number;
    }
    if (const std::string* p = c.Find("fontStyle"))
    {
        if (!ParseInt(*p, number) || number < 0 || number > 3)
            return Fail(c.line, "fontStyle is not 0-3 (normal, bold, italic, both)");
        text.m_FontStyle = number;
    }
    if (const std::string* p = c.Find("color"))
    {
        if (!ParseFloatList(*p, v, 4))
            return Fail(c.line, "color is not r,g,b,a");
        // The record gives the colour as four floats, as for other components; it is narrowed to
        // the compact ColorRGBA32 form in which the text keeps it.
        text.m_Color = ColorRGBA32(ColorRGBAf(v[0], v[1], v[2], v[3]));
    }
    // Pairs field names with the members they set. A further switch needs one entry here and its
    // name in the CheckFields call above, without which the record would be refused.
    const struct
    {
        const char* name;
        bool* field;
    } flags[] = {{"pixelCorrect", &text.m_PixelCorrect}, {"richText", &text.m_RichText}};
    for (const auto& f : flags)
        if (const std::string* p = c.Find(f.name))
        {
            if (!ParseBool(*p, flag))
                return Fail(c.line, std::string(f.name) + " is not true or false");
            *f.field = flag;
        }
    if (const std::string* p = c.Find("enabled"))
    {
        if (!ParseBool(*p, flag))
            return Fail(c.line, "enabled is not true or false");
        text.SetEnabled(flag);
    }
    return true;
}

// The counterpart of LoadGUITextFields for a text in the world. It accepts a font and a character
// size, but no enabled, richText or pixel fields; CheckFields turns those away.
bool DataBuilder::LoadTextMeshFields(const TextRecord& c, TextRenderingPrivate::TextMesh& text)
{
    if (!CheckFields(c, {"text", "font", "anchor", "alignment", "characterSize", "fontSize", "fontStyle", "color"}))
        return false;
    float v[4];
    int number = 0;
    if (const std::string* p = c.Find("text"))
        text.m_Text = core::string(p->c_str());
    // A built-in font by its file; without one the text takes the default font when it loads.
    if (const std::string* p = c.Find("font"))
    {
        // rfind with position 0 tests whether the text begins with "builtin:", which is 8
        // characters long, so the rest after those 8 is the file name to look up. The 0 stands for
        // a missing prefix as well as for a font that the table does not list.
        const int64_t localID = p->rfind("builtin:", 0) == 0 ? FindBuiltinResourceLocalID(p->c_str() + 8, kClassFont) : 0;
        if (localID == 0)
            return Fail(c.line, "font \"" + *p + "\" is not builtin:<a built-in font file>");
        // The font is referred to by file and local ID, so it need not be loaded while the scene
        // is built.
        text.m_Font = PPtr<TextRendering::Font>::FromInstanceID(
            GetPersistentManager().InstanceIDFromPathAndLocalID("Library/sedge default resources", localID));
    }
    if (const std::string* p = c.Find("anchor"))
    {
        if (!ParseInt(*p, number) || number < 0 || number > 8)
            return Fail(c.line, "anchor is not 0-8");
        text.m_Anchor = int16_t(number);
    }
    if (const std::string* p = c.Find("alignment"))
    {
        if (!ParseInt(*p, number) || number < 0 || number > 2)
            return Fail(c.line, "alignment is not 0-2 (left, centre, right)");
        text.m_Alignment = int16_t(number);
    }
    if (const std::string* p = c.Find("characterSize"))
    {
        // The upper limit is inclusive: 100 is accepted, while 0 and anything above 100 are not.
        if (!ParseFloatList(*p, v, 1) || !(v[0] > 0.0f && v[0] <= 100.0f))
            return Fail(c.line, "characterSize is not a number above 0 and at most 100");
        text.m_CharacterSize = v[0];
    }
    if (const std::string* p = c.Find("fontSize"))
    {
        if (!ParseInt(*p, number) || number < 0 || number > 500)
            return Fail(c.line, "fontSize is not 0-500 (0: the font's own)");
        text.m_FontSize = number;
    }
    if (const std::string* p = c.Find("fontStyle"))
    {
        if (!ParseInt(*p, number) || number < 0 || number > 3)
            return Fail(c.line, "fontStyle is not 0-3 (normal, bold, italic, both)");
        text.m_FontStyle = number;
    }
    if (const std::string* p = c.Find("color"))
    {
        if (!ParseFloatList(*p, v, 4))
            return Fail(c.line, "color is not r,g,b,a");
        text.m_Color = ColorRGBA32(ColorRGBAf(v[0], v[1], v[2], v[3]));
    }
    return true;
}

// Fills a screen picture. The texture must be a Texture2D from a record above; colour, inset and
// border are optional and otherwise keep their defaults.
bool DataBuilder::LoadGUITextureFields(const TextRecord& c, GUITexture& texture, const std::map<std::string, Object*>& assets)
{
    if (!CheckFields(c, {"texture", "color", "pixelInset", "border", "enabled"}))
        return false;
    float v[4];
    int borders[4] = {0, 0, 0, 0};
    bool flag = false;
    if (const std::string* p = c.Find("texture"))
    {
        auto it = assets.find(*p);
        // An asset of that name but of another class, such as a Material, comes out of the
        // dynamic_cast as null and is reported like a name that does not exist.
        Texture2D* found = it != assets.end() ? dynamic_cast<Texture2D*>(it->second) : nullptr;
        if (found == nullptr)
            return Fail(c.line, "texture \"" + *p + "\" is not a texture named above");
        texture.SetTexture(found);
    }
    if (const std::string* p = c.Find("color"))
    {
        if (!ParseFloatList(*p, v, 4))
            return Fail(c.line, "color is not r,g,b,a");
        texture.m_Color = ColorRGBAf(v[0], v[1], v[2], v[3]);
    }
    if (const std::string* p = c.Find("pixelInset"))
    {
        if (!ParseFloatList(*p, v, 4))
            return Fail(c.line, "pixelInset is not x,y,width,height");
        texture.m_PixelInset = Rectf(v[0], v[1], v[2], v[3]);
    }
    if (const std::string* p = c.Find("border"))
    {
        if (!ParseFloatList(*p, v, 4))
            return Fail(c.line, "border is not left,right,top,bottom");
        for (int i = 0; i < 4; ++i)
        {
            // The borders are parsed as floats and then held to whole numbers, so "4,4,4,2.5"
            // fails at the last one. The range test stands first, which keeps NaN and huge values
            // away from the conversion to int. The members are set after all four have passed.
            if (!(v[i] >= 0.0f && v[i] <= 4096.0f) || v[i] != std::floor(v[i]))
                return Fail(c.line, "border is not four whole numbers 0-4096");
            borders[i] = int(v[i]);
        }
        texture.m_LeftBorder = borders[0];
        texture.m_RightBorder = borders[1];
        texture.m_TopBorder = borders[2];
        texture.m_BottomBorder = borders[3];
    }
    if (const std::string* p = c.Find("enabled"))
    {
        if (!ParseBool(*p, flag))
            return Fail(c.line, "enabled is not true or false");
        texture.SetEnabled(flag);
    }
    return true;
}

// Writes straight into the light's shared data and leaves the shadow fields to
// LoadLightShadowFields at the end. The names of those fields are nevertheless part of the check
// here, because the record is one.
bool DataBuilder::LoadLightFields(const TextRecord& c, Light& light)
{
    if (!CheckFields(c, {"type", "color", "intensity", "range", "spotAngle", "innerSpotAngle", "cookieSize", "areaSize",
            "renderMode", "cullingMask", "renderingLayerMask", "lightmapping", "bounceIntensity", "colorTemperature",
            "useColorTemperature", "drawHalo", "enabled", "shadows", "shadowStrength", "shadowBias", "shadowNormalBias",
            "shadowNearPlane", "shadowResolution"}))
        return false;
    SharedLightData& d = light.GetWritableLightData();
    float v[4];
    int number = 0;
    bool flag = false;
    if (const std::string* p = c.Find("type"))
    {
        if (!ParseInt(*p, number) || number < 0 || number > 4)
            return Fail(c.line, "type is not 0-4 (spot, directional, point, rectangle, disc)");
        d.m_Type = number;
    }
    if (const std::string* p = c.Find("color"))
    {
        if (!ParseFloatList(*p, v, 4))
            return Fail(c.line, "color is not r,g,b,a");
        d.m_Color = ColorRGBAf(v[0], v[1], v[2], v[3]);
    }
    // Non-negative amounts.
    const struct
    {
        const char* name;
        float* field;
    } amounts[] = {{"intensity", &d.m_Intensity}, {"range", &d.m_Range}, {"cookieSize", &d.m_CookieSize},
        {"bounceIntensity", &d.m_BounceIntensity}, {"colorTemperature", &d.m_ColorTemperature}};
    for (const auto& a : amounts)
        if (const std::string* p = c.Find(a.name))
        {
            if (!ParseFloatList(*p, v, 1) || !(v[0] >= 0.0f))
                return Fail(c.line, std::string(a.name) + " is not a number of at least 0");
            *a.field = v[0];
        }
    // Setting the outer angle also derives a matching inner one. This has to come before
    // innerSpotAngle: that field is limited by the spot angle just stored, and its value must
    // replace the derived one, not the other way round.
    if (const std::string* p = c.Find("spotAngle"))
    {
        if (!ParseFloatList(*p, v, 1) || !(v[0] >= 1.0f && v[0] <= 179.0f))
            return Fail(c.line, "spotAngle is not between 1 and 179");
        d.m_SpotAngle = v[0];
        d.m_InnerSpotAngle = SharedLightData::DefaultInnerSpotAngle(v[0]);
    }
    if (const std::string* p = c.Find("innerSpotAngle"))
    {
        if (!ParseFloatList(*p, v, 1) || !(v[0] >= 0.0f && v[0] <= d.m_SpotAngle))
            return Fail(c.line, "innerSpotAngle is not between 0 and the spot angle");
        d.m_InnerSpotAngle = v[0];
    }
    if (const std::string* p = c.Find("areaSize"))
    {
        if (!ParseFloatList(*p, v, 2) || !(v[0] >= 0.0f && v[1] >= 0.0f))
            return Fail(c.line, "areaSize is not width,height of at least 0");
        d.m_AreaSize = Vector2f(v[0], v[1]);
    }
    if (const std::string* p = c.Find("renderMode"))
    {
        if (!ParseInt(*p, number) || number < 0 || number > 2)
            return Fail(c.line, "renderMode is not 0-2 (automatic, pixel, vertex)");
        d.m_RenderMode = number;
    }
    if (const std::string* p = c.Find("cullingMask"))
    {
        // A signed number, so -1 sets all bits of the mask.
        if (!ParseInt(*p, number))
            return Fail(c.line, "cullingMask is not a whole number");
        d.m_CullingMask = number;
    }
    if (const std::string* p = c.Find("renderingLayerMask"))
    {
        if (!ParseInt(*p, number))
            return Fail(c.line, "renderingLayerMask is not a whole number");
        d.m_RenderingLayerMask = uint32_t(number);
    }
    if (const std::string* p = c.Find("lightmapping"))
    {
        // The accepted values are single bits and not a running count, so 3 is refused along with
        // 0.
        if (!ParseInt(*p, number) || (number != 1 && number != 2 && number != 4))
            return Fail(c.line, "lightmapping is not 1, 2 or 4 (mixed, baked, realtime)");
        d.m_Lightmapping = number;
    }
    const struct
    {
        const char* name;
        bool* field;
    } flags[] = {{"useColorTemperature", &d.m_UseColorTemperature}, {"drawHalo", &d.m_DrawHalo}};
    for (const auto& f : flags)
        if (const std::string* p = c.Find(f.name))
        {
            // Parsed straight into the light's data. On failure the whole light is destroyed by
            // the caller, so a member touched half way does no harm.
            if (!ParseBool(*p, *f.field))
                return Fail(c.line, std::string(f.name) + " is not true or false");
        }
    if (const std::string* p = c.Find("enabled"))
    {
        if (!ParseBool(*p, flag))
            return Fail(c.line, "enabled is not true or false");
        light.SetEnabled(flag);
    }
    return LoadLightShadowFields(c, light);
}

// Relies on LoadLightFields having checked the field names and does not check them again. It works
// on the shadow part of the same light data and is the last step of loading a light.
bool DataBuilder::LoadLightShadowFields(const TextRecord& c, Light& light)
{
    ShadowSettings& s = light.GetWritableLightData().m_Shadows;
    float v[1];
    int number = 0;
    if (const std::string* p = c.Find("shadows"))
    {
        if (!ParseInt(*p, number) || number < 0 || number > 2)
            return Fail(c.line, "shadows is not 0-2 (none, hard, soft)");
        s.m_Type = number;
    }
    if (const std::string* p = c.Find("shadowResolution"))
    {
        // The -1 hands the choice to the quality settings; 0 to 3 fix a resolution for this light.
        if (!ParseInt(*p, number) || number < -1 || number > 3)
            return Fail(c.line, "shadowResolution is not -1-3 (quality setting, low, medium, high, very high)");
        s.m_Resolution = number;
    }
    const struct
    {
        const char* name;
        float* field;
        float low, high;
        const char* between;
    } ranges[] = {{"shadowStrength", &s.m_Strength, 0.0f, 1.0f, "0 and 1"}, {"shadowBias", &s.m_Bias, 0.0f, 10.0f, "0 and 10"},
        {"shadowNormalBias", &s.m_NormalBias, 0.0f, 3.0f, "0 and 3"},
        {"shadowNearPlane", &s.m_NearPlane, 0.0f, 10.0f, "0 and 10"}};
    // Each row carries its limits and the wording for the message. Both ends are allowed:
    // shadowBias=10 passes, and 10.5 gives "shadowBias is not between 0 and 10".
    for (const auto& r : ranges)
        if (const std::string* p = c.Find(r.name))
        {
            if (!ParseFloatList(*p, v, 1) || !(v[0] >= r.low && v[0] <= r.high))
                return Fail(c.line, std::string(r.name) + " is not between " + r.between);
            *r.field = v[0];
        }
    return true;
}

// Works mostly through tables that pair a field name with a member and its limits, one table for
// each type of value. Absent fields keep the defaults from Reset, and the one check that spans two
// fields, near against far, comes after both were read.
bool DataBuilder::LoadReflectionProbeFields(const TextRecord& c, ReflectionProbe& probe)
{
    if (!CheckFields(c, {"type", "mode", "refreshMode", "timeSlicingMode", "resolution", "importance", "boxSize",
            "boxOffset", "nearClip", "farClip", "shadowDistance", "cullingMask", "clearFlags", "backgroundColor",
            "intensity", "blendDistance", "hdr", "boxProjection", "renderDynamicObjects", "useOcclusionCulling",
            "enabled"}))
        return false;
    int number = 0;
    float v[4];
    const struct
    {
        const char* name;
        int32_t* field;
        int low, high;
        const char* what;
    } choices[] = {{"type", &probe.m_Type, 0, 1, "type is not 0-1 (cube, card)"},
        {"mode", &probe.m_Mode, 0, 2, "mode is not 0-2 (baked, realtime, custom)"},
        {"refreshMode", &probe.m_RefreshMode, 0, 2, "refreshMode is not 0-2 (on awake, every frame, via scripting)"},
        {"timeSlicingMode", &probe.m_TimeSlicingMode, 0, 2,
            "timeSlicingMode is not 0-2 (all faces at once, individual faces, no time slicing)"},
        {"resolution", &probe.m_Resolution, 16, 2048, "resolution is not between 16 and 2048"}};
    // Each row holds its whole message, since the meaning of the numbers differs from field to
    // field. The limits are inclusive, so resolution accepts 16 and 2048, and everything between
    // them as well.
    for (const auto& ch : choices)
        if (const std::string* p = c.Find(ch.name))
        {
            if (!ParseInt(*p, number) || number < ch.low || number > ch.high)
                return Fail(c.line, ch.what);
            *ch.field = number;
        }
    if (const std::string* p = c.Find("importance"))
    {
        // The upper limit is the largest int16_t, the type to which the value is cast.
        if (!ParseInt(*p, number) || number < 0 || number > 32767)
            return Fail(c.line, "importance is not between 0 and 32767");
        probe.m_Importance = int16_t(number);
    }
    if (const std::string* p = c.Find("cullingMask"))
    {
        if (!ParseInt(*p, number))
            return Fail(c.line, "cullingMask is not a whole number");
        probe.m_CullingMask = uint32_t(number);
    }
    if (const std::string* p = c.Find("clearFlags"))
    {
        if (!ParseInt(*p, number) || number < 1 || number > 4)
            return Fail(c.line, "clearFlags is not 1-4 (skybox, solid colour, depth, nothing)");
        probe.m_ClearFlags = uint32_t(number);
    }
    const struct
    {
        const char* name;
        Vector3f* field;
    } vectors[] = {{"boxSize", &probe.m_BoxSize}, {"boxOffset", &probe.m_BoxOffset}};
    for (const auto& vec : vectors)
        if (const std::string* p = c.Find(vec.name))
        {
            // The isfinite tests keep infinity and NaN out of the box, whatever the number parser
            // lets through. Negative parts are allowed for the size as well as for the offset.
            if (!ParseFloatList(*p, v, 3) || !std::isfinite(v[0]) || !std::isfinite(v[1]) || !std::isfinite(v[2]))
                return Fail(c.line, std::string(vec.name) + " is not x,y,z");
            *vec.field = Vector3f(v[0], v[1], v[2]);
        }
    if (const std::string* p = c.Find("backgroundColor"))
    {
        if (!ParseFloatList(*p, v, 4))
            return Fail(c.line, "backgroundColor is not r,g,b,a");
        probe.m_BackGroundColor = ColorRGBAf(v[0], v[1], v[2], v[3]);
    }
    const struct
    {
        const char* name;
        float* field;
    } amounts[] = {{"nearClip", &probe.m_NearClip}, {"farClip", &probe.m_FarClip},
        {"shadowDistance", &probe.m_ShadowDistance}, {"intensity", &probe.m_IntensityMultiplier},
        {"blendDistance", &probe.m_BlendDistance}};
    for (const auto& a : amounts)
        if (const std::string* p = c.Find(a.name))
        {
            // The comparison turns NaN away but would let infinity pass, so isfinite is needed
            // beside it.
            if (!ParseFloatList(*p, v, 1) || !(v[0] >= 0.0f) || !std::isfinite(v[0]))
                return Fail(c.line, std::string(a.name) + " is not a number of at least 0");
            *a.field = v[0];
        }
    // Compares the final values, whether they came from the record or from the defaults. Giving
    // only one of the two can therefore fail against the default of the other.
    if (!(probe.m_FarClip > probe.m_NearClip))
        return Fail(c.line, "farClip is not beyond nearClip");
    const struct
    {
        const char* name;
        bool* field;
    } flags[] = {{"hdr", &probe.m_HDR}, {"boxProjection", &probe.m_BoxProjection},
        {"renderDynamicObjects", &probe.m_RenderDynamicObjects}, {"useOcclusionCulling", &probe.m_UseOcclusionCulling}};
    for (const auto& f : flags)
        if (const std::string* p = c.Find(f.name))
        {
            if (!ParseBool(*p, *f.field))
                return Fail(c.line, std::string(f.name) + " is not true or false");
        }
    if (const std::string* p = c.Find("enabled"))
    {
        bool enabled = true;
        if (!ParseBool(*p, enabled))
            return Fail(c.line, "enabled is not true or false");
        probe.SetEnabled(enabled);
    }
    return true;
}

// Fills a projector from its record. The material is optional, but if it is given it must be a
// Material from a record above. The five amounts must be above 0, and the checks that span fields
// or add an upper limit come after the table has been worked through.
bool DataBuilder::LoadProjectorFields(const TextRecord& c, Projector& projector, const std::map<std::string, Object*>& assets)
{
    if (!CheckFields(c, {"material", "nearClip", "farClip", "fieldOfView", "aspectRatio", "orthographic",
            "orthographicSize", "ignoreLayers", "enabled"}))
        return false;
    if (const std::string* p = c.Find("material"))
    {
        auto it = assets.find(*p);
        Material* material = it != assets.end() ? dynamic_cast<Material*>(it->second) : nullptr;
        if (material == nullptr)
            return Fail(c.line, "material \"" + *p + "\" is not a Material above");
        projector.SetMaterial(material);
    }
    float v[4];
    const struct
    {
        const char* name;
        float* field;
    } amounts[] = {{"nearClip", &projector.m_NearClipPlane}, {"farClip", &projector.m_FarClipPlane},
        {"fieldOfView", &projector.m_FieldOfView}, {"aspectRatio", &projector.m_AspectRatio},
        {"orthographicSize", &projector.m_OrthographicSize}};
    for (const auto& a : amounts)
        if (const std::string* p = c.Find(a.name))
        {
            if (!ParseFloatList(*p, v, 1) || !(v[0] > 0.0f) || !std::isfinite(v[0]))
                return Fail(c.line, std::string(a.name) + " is not a number above 0");
            *a.field = v[0];
        }
    // Runs on the final values, defaults included, so changing only one plane is checked against
    // the other as well.
    if (!(projector.m_FarClipPlane > projector.m_NearClipPlane))
        return Fail(c.line, "farClip is not beyond nearClip");
    // The lower limit was enforced by the table, where the value must be above 0; the upper one is
    // tested here because it applies to the angle alone.
    if (!(projector.m_FieldOfView <= 179.0f))
        return Fail(c.line, "fieldOfView is above 179");
    bool flag = false;
    if (const std::string* p = c.Find("orthographic"))
    {
        if (!ParseBool(*p, flag))
            return Fail(c.line, "orthographic is not true or false");
        // The projector keeps this switch as a number, hence the explicit 1 and 0.
        projector.m_Orthographic = flag ? 1 : 0;
    }
    int number = 0;
    if (const std::string* p = c.Find("ignoreLayers"))
    {
        if (!ParseInt(*p, number))
            return Fail(c.line, "ignoreLayers is not a whole number");
        projector.m_IgnoreLayers = uint32_t(number);
    }
    if (const std::string* p = c.Find("enabled"))
    {
        if (!ParseBool(*p, flag))
            return Fail(c.line, "enabled is not true or false");
        projector.SetEnabled(flag);
    }
    return true;
}

// Applies the scene's single renderSettings record over the defaults of the object that
// BuildSceneObjects made. A scene without the record keeps those defaults, and its level file
// still contains the object.
bool DataBuilder::LoadRenderSettingsFields(const TextRecord& r, RenderSettings& settings)
{
    if (!CheckFields(r, {"fog", "fogColor", "fogMode", "fogDensity", "fogStart", "fogEnd", "ambientMode", "ambientSky",
            "ambientEquator", "ambientGround", "ambientIntensity"}))
        return false;
    float v[4];
    int number = 0;
    if (const std::string* p = r.Find("fog"); p != nullptr && !ParseBool(*p, settings.m_Fog))
        return Fail(r.line, "fog is not true or false");
    if (const std::string* p = r.Find("fogColor"))
    {
        if (!ParseFloatList(*p, v, 4))
            return Fail(r.line, "fogColor is not r,g,b,a");
        settings.m_FogColor = ColorRGBAf(v[0], v[1], v[2], v[3]);
    }
    if (const std::string* p = r.Find("fogMode"))
    {
        if (!ParseInt(*p, number) || number < 1 || number > 3)
            return Fail(r.line, "fogMode is not 1-3 (linear, exponential, exponential squared)");
        settings.m_FogMode = number;
    }
    const struct
    {
        const char* name;
        float* value;
    } floats[] = {{"fogDensity", &settings.m_FogDensity}, {"fogStart", &settings.m_LinearFogStart},
        {"fogEnd", &settings.m_LinearFogEnd}, {"ambientIntensity", &settings.m_AmbientIntensity}};
    // These four take any number the parser accepts. Limits are left to CheckConsistency at the
    // end.
    for (const auto& f : floats)
    {
        if (const std::string* p = r.Find(f.name))
        {
            if (!ParseFloatList(*p, v, 1))
                return Fail(r.line, std::string(f.name) + " is not a number");
            *f.value = v[0];
        }
    }
    if (const std::string* p = r.Find("ambientMode"))
    {
        // The modes are not consecutive: 2 is refused between two values that are accepted, so a
        // simple range test would not do.
        if (!ParseInt(*p, number) || (number != 0 && number != 1 && number != 3 && number != 4))
            return Fail(r.line, "ambientMode is not 0, 1, 3 or 4 (skybox, trilight, flat, custom)");
        settings.m_AmbientMode = number;
    }
    const struct
    {
        const char* name;
        ColorRGBAf* value;
    } colors[] = {{"ambientSky", &settings.m_AmbientSkyColor}, {"ambientEquator", &settings.m_AmbientEquatorColor},
        {"ambientGround", &settings.m_AmbientGroundColor}};
    for (const auto& c : colors)
    {
        if (const std::string* p = r.Find(c.name))
        {
            if (!ParseFloatList(*p, v, 4))
                return Fail(r.line, std::string(c.name) + " is not r,g,b,a");
            *c.value = ColorRGBAf(v[0], v[1], v[2], v[3]);
        }
    }
    // Called once all the fields are in, so that it sees the final combination and not a passing
    // state in between.
    settings.CheckConsistency();
    return true;
}

// Builds a mesh from lists of numbers, which may be fields of the record or indented lines below
// it; FindMeshList reads both. The vertices come first because all the other lists are measured
// against their count, then normals, uv and indices, then the skin, and the bounds and flags last.
// The caller has already checked the names of the record's fields.
bool DataBuilder::LoadMeshSource(const TextRecord& r, Mesh& mesh)
{
    // An indented line must be one known list name with one argument, and nothing else. Anything
    // extra is an error, as it would otherwise be passed over without notice.
    for (const TextRecord& c : r.children)
        if (!IsMeshListField(c.kind) || c.arguments.size() != 1 || !c.fields.empty() || !c.children.empty())
            return Fail(c.line, "a mesh's indented line is <list field> <numbers>, the field one of vertices, normals, uv, "
                                "indices, boneIndices, boneWeights or bindposes");
    std::vector<float> positions, uv, indices;
    std::string v, i;
    if (!FindMeshList(r, "vertices", v) || !FindMeshList(r, "indices", i) || !ParseNumbers(v, positions) ||
        positions.size() % 3 != 0 || !ParseNumbers(i, indices))
        return Fail(r.line, "Mesh needs vertices=<x,y,z,...> and indices=<i,...>");
    // Three numbers make a vertex, so nine numbers give a count of 3. Such a mesh then needs nine
    // numbers for its normals and six for its uv.
    const size_t count = positions.size() / 3;
    std::vector<Vector3f> points(count);
    for (size_t k = 0; k < count; ++k)
        points[k] = Vector3f(positions[k * 3], positions[k * 3 + 1], positions[k * 3 + 2]);
    mesh.SetVertices(points.data(), count);
    if (std::string n; FindMeshList(r, "normals", n))
    {
        std::vector<float> values;
        if (!ParseNumbers(n, values) || values.size() != count * 3)
            return Fail(r.line, "normals needs three numbers per vertex");
        std::vector<Vector3f> normals(count);
        for (size_t k = 0; k < count; ++k)
            normals[k] = Vector3f(values[k * 3], values[k * 3 + 1], values[k * 3 + 2]);
        mesh.SetNormals(normals.data(), count);
    }
    if (std::string u; FindMeshList(r, "uv", u))
    {
        if (!ParseNumbers(u, uv) || uv.size() != count * 2)
            return Fail(r.line, "uv needs two numbers per vertex");
        // The uv numbers are handed over as one flat array; the 2 tells the mesh how many belong
        // to a vertex, the 0 picks the first set.
        mesh.SetUv(0, uv.data(), 2, count);
    }
    int32_t topology = kPrimitiveTriangles;
    if (const std::string* t = r.Find("topology"))
    {
        const char* names[] = {"triangles", "strip", "quads", "lines", "linestrip", "points"};
        // The place of the word in `names` becomes the topology value, so "lines" gives 3. The
        // order must therefore agree with the engine's primitive constants. The -1 marks a word
        // that was not found.
        topology = -1;
        for (int k = 0; k < 6; ++k)
            if (*t == names[k])
                topology = k;
        if (topology < 0)
            return Fail(r.line, "topology is one of triangles, strip, quads, lines, linestrip, points");
    }
    std::vector<uint32_t> list(indices.size());
    for (size_t k = 0; k < indices.size(); ++k)
    {
        // The indices were parsed as floats, so they are first held to whole numbers that are at
        // least 0 and below the vertex count. In a mesh of three vertices 0, 1 and 2 pass, while
        // 3, -1 and 1.5 fail. Only then is the conversion to uint32_t exact.
        if (indices[k] < 0.0f || indices[k] != std::floor(indices[k]) || indices[k] >= float(count))
            return Fail(r.line, "indices must name vertices of the mesh");
        list[k] = uint32_t(indices[k]);
    }
    if (!mesh.SetIndices(list.data(), uint32_t(list.size()), 0, topology, true, 0))
        return Fail(r.line, "the indices do not fit the topology");
    if (!LoadMeshSkin(r, mesh))
        return false;
    // Needs the final vertex positions, so it stands after everything that sets them.
    mesh.RecalculateBounds();
    int level = 0;
    if (const std::string* c = r.Find("compression"))
        if (!ParseInt(*c, level) || level < 0 || level > 3)
            return Fail(r.line, "compression is 0-3");
    mesh.SetMeshCompression(uint8_t(level));
    const std::string* readable = r.Find("readable");
    // A mesh is readable unless the field says exactly "false"; an absent field counts as true.
    mesh.SetIsReadable(readable == nullptr || *readable != "false");
    return true;
}

namespace
{
// Where the player finds its built-in resources; references to them are stored against this path.
const char kBuiltinResourcesPath[] = "Library/sedge default resources";
} // namespace

// Splits the variants field into items and each item into shader file, pass type and keywords,
// then adds one variant for each. An unknown shader or a malformed item fails the whole record.
bool DataBuilder::LoadVariantCollectionSource(const TextRecord& r, ShaderVariantCollection& collection)
{
    if (!CheckFields(r, {"variants"}))
        return false;
    const std::string* list = r.Find("variants");
    if (list == nullptr)
        return Fail(r.line, "ShaderVariantCollection needs variants=\"<shader file>:<pass type>:<keywords>;...\"");
    size_t start = 0;
    while (start <= list->size())
    {
        // Past the last separator, find returns npos and min brings it back to the end of the
        // text. `start` then lies one beyond the size, which ends the loop. "a;b" gives "a" and
        // "b"; a trailing semicolon gives one empty item, which is skipped.
        const size_t end = std::min(list->find(';', start), list->size());
        const std::string item = list->substr(start, end - start);
        start = end + 1;
        if (item.empty())
            continue;
        // The first two colons divide the item: "X.shader:0:A B" gives the file "X.shader", pass
        // type 0 and the keywords "A B". The keywords may be empty, but the second colon must be
        // there. If the first is missing, `second` is npos too, so one test covers both cases.
        const size_t first = item.find(':');
        const size_t second = first == std::string::npos ? first : item.find(':', first + 1);
        int passType = -1;
        if (second == std::string::npos || !ParseInt(item.substr(first + 1, second - first - 1), passType) ||
            passType < 0 || passType >= ShaderVariantCollection::kPassTypeCount)
            return Fail(r.line, "variant \"" + item + "\" is not <shader file>:<pass type 0-14>:<keywords>");
        // Shaders are built-in resources: the reference names their file and entry.
        const std::string file = item.substr(0, first);
        const int64_t localID = FindBuiltinResourceLocalID(file.c_str(), kClassShader);
        if (localID == 0)
            return Fail(r.line, "\"" + file + "\" is not a built-in shader");
        const int32_t shaderID = GetPersistentManager().InstanceIDFromPathAndLocalID(kBuiltinResourcesPath, localID);
        collection.AddVariant(PPtr<Shader>::FromInstanceID(shaderID), passType, item.substr(second + 1).c_str());
    }
    return true;
}

// Points the material at a built-in shader and stores an optional colour and texture among its
// saved properties. The shader is the only field that must be given.
bool DataBuilder::LoadMaterialSource(const TextRecord& r, Material& material, const std::map<std::string, Object*>& assets)
{
    if (!CheckFields(r, {"shader", "color", "texture"}))
        return false;
    const std::string* file = r.Find("shader");
    // The 0 stands for an absent field as well as for a file that the table does not list, so one
    // message covers both.
    const int64_t localID = file != nullptr ? FindBuiltinResourceLocalID(file->c_str(), kClassShader) : 0;
    if (localID == 0)
        return Fail(r.line, "Material needs shader=<a built-in shader file>");
    material.SetShaderReference(
        PPtr<Shader>::FromInstanceID(GetPersistentManager().InstanceIDFromPathAndLocalID(kBuiltinResourcesPath, localID)));
    SedgePropertySheet& saved = material.GetWritableSavedProperties();
    if (const std::string* c = r.Find("color"))
    {
        float v[4];
        if (!ParseFloatList(*c, v, 4))
            return Fail(r.line, "color is not r,g,b,a");
        // The value is stored under the shader property name "_Color", and the texture below under
        // "_MainTex". Only the number of parts is checked, not their range.
        saved.m_Colors[FastPropertyName::PropertyToID("_Color")] = ColorRGBAf(v[0], v[1], v[2], v[3]);
    }
    if (const std::string* t = r.Find("texture"))
    {
        auto it = assets.find(*t);
        Texture2D* texture = it != assets.end() ? dynamic_cast<Texture2D*>(it->second) : nullptr;
        if (texture == nullptr)
            return Fail(r.line, "texture \"" + *t + "\" is not a Texture2D above");
        saved.m_TexEnvs[FastPropertyName::PropertyToID("_MainTex")].m_Texture = PPtr<Texture>(texture);
    }
    return true;
}

// A missing field, an unknown name and an asset that is not a Mesh all end as a null mesh and
// share one message. The order of the conditions matters: the iterator is compared with the end
// before it is dereferenced.
bool DataBuilder::LoadMeshFilterFields(const TextRecord& c, MeshFilter& filter, const std::map<std::string, Object*>& assets)
{
    if (!CheckFields(c, {"mesh"}))
        return false;
    const std::string* name = c.Find("mesh");
    auto it = name != nullptr ? assets.find(*name) : assets.end();
    Mesh* mesh = it != assets.end() ? dynamic_cast<Mesh*>(it->second) : nullptr;
    if (mesh == nullptr)
        return Fail(c.line, "MeshFilter needs mesh=<a Mesh above>");
    filter.SetSharedMesh(mesh->GetInstanceID());
    return true;
}

// Takes the base class, so it serves any kind of renderer. It does not check field names; the
// caller has to allow castShadows in its own list.
bool DataBuilder::LoadCastShadows(const TextRecord& c, Renderer& renderer)
{
    int number = 0;
    if (const std::string* v = c.Find("castShadows"))
    {
        if (!ParseInt(*v, number) || number < 0 || number > 3)
            return Fail(c.line, "castShadows is not 0-3 (off, on, two-sided, shadows only)");
        renderer.SetCastShadows(number);
    }
    return true;
}

// The name realtimeGI is accepted here but its value is read in BuildSceneObjects, which also
// collects the renderers for the GI step.
bool DataBuilder::LoadRendererFields(const TextRecord& c, MeshRenderer& renderer, const std::map<std::string, Object*>& assets)
{
    return CheckFields(c, {"materials", "castShadows", "receiveShadows", "realtimeGI"}) && LoadRendererMaterials(c, renderer, assets);
}

// Fills the material slots and the shadow switches of any renderer. It leaves the check of the
// field names to its caller, because different renderers allow different fields.
bool DataBuilder::LoadRendererMaterials(const TextRecord& c, Renderer& renderer, const std::map<std::string, Object*>& assets)
{
    std::vector<Material*> materials;
    if (const std::string* list = c.Find("materials"))
    {
        size_t start = 0;
        while (start <= list->size())
        {
            const size_t end = std::min(list->find(',', start), list->size());
            // An empty entry, as in "A,,B", is looked up like any other name and not skipped,
            // because the place in the list is the slot number and leaving one out would shift
            // those after it.
            const std::string name = list->substr(start, end - start);
            start = end + 1;
            auto it = assets.find(name);
            Material* material = it != assets.end() ? dynamic_cast<Material*>(it->second) : nullptr;
            if (material == nullptr)
                return Fail(c.line, "material \"" + name + "\" is not a Material above");
            materials.push_back(material);
        }
    }
    // Done after all names have been resolved. Without a materials field the count becomes 0, and
    // that is the state in which the TextMesh branch of BuildSceneObjects adds a slot for the
    // font's material.
    renderer.SetMaterialCount(int(materials.size()));
    for (size_t i = 0; i < materials.size(); ++i)
        renderer.SetMaterial(materials[i]->GetInstanceID(), int(i));
    if (!LoadCastShadows(c, renderer))
        return false;
    if (const std::string* v = c.Find("receiveShadows"))
    {
        bool receive = true;
        if (!ParseBool(*v, receive))
            return Fail(c.line, "receiveShadows is not true or false");
        renderer.SetReceiveShadows(receive);
    }
    return true;
}

// Reads a picture file into memory and has the engine decode it into the texture. The caller has
// produced, reset and named the texture, and has checked the field names.
bool DataBuilder::LoadTextureSource(const TextRecord& r, Texture2D& texture)
{
    const std::string* source = r.Find("source");
    if (source == nullptr)
        return Fail(r.line, "Texture2D needs source=<PNG or JPEG file>");
    // The picture must lie inside the source folder.
    const std::filesystem::path relative(*source);
    // The path is normalized before the test, so "a/../../b.png" becomes "../b.png" and is
    // refused, though it does not start with dots as written. The test looks at the first two
    // characters, so a file name that itself begins with two dots is refused too.
    if (relative.empty() || relative.is_absolute() || relative.lexically_normal().string().rfind("..", 0) == 0)
        return Fail(r.line, "texture source \"" + *source + "\" is not a path inside the source folder");
    const std::string path = Join(m_SourceFolder, *source);
    std::error_code ec;
    // The overload with an error code reports a missing file without throwing. The limit of 256u
    // << 20 is 268435456 bytes, and the size is checked before a buffer of that size is allocated.
    const uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec || size == 0 || size > (256u << 20))
        return Fail(r.line, "cannot read texture source " + *source);
    std::vector<uint8_t> bytes(size);
    FILE* file = std::fopen(path.c_str(), "rb");
    // Anything less than the full size counts as failure, so a file that shrank after its size was
    // taken is not decoded in part.
    const bool read = file != nullptr && std::fread(bytes.data(), 1, bytes.size(), file) == bytes.size();
    if (file != nullptr)
        std::fclose(file);
    if (!read)
        return Fail(r.line, "cannot read texture source " + *source);
    // The chain is made unless the field says exactly "false". The storage has to exist before the
    // picture is decoded, because the loader takes its cue from it.
    const std::string* mipmaps = r.Find("mipmaps");
    // A placeholder chain tells the loader to build the picture's whole chain.
    if ((mipmaps == nullptr || *mipmaps != "false") &&
        !texture.CreatePixelStorage(2, 2, kTexFormatRGBA32, Texture2D::kMipChain, 1, 0))
        return Fail(r.line, "cannot create texture storage");
    if (!LoadImageIntoTexture(texture, bytes.data(), bytes.size(), false))
        return Fail(r.line, "texture source " + *source + " is not a PNG or JPEG file the engine can read");
    const std::string* readable = r.Find("readable");
    // Set after the picture is in place. An absent field leaves the texture readable.
    texture.SetIsReadable(readable == nullptr || *readable != "false");
    return true;
}

// Runs the whole build: the project and the projects it lists, the built-in resources, the global
// managers, and then the boot configuration and scenes in the order of their records. It stops at
// the first failure with the reason in m_Error, and m_Written then lists the files finished so
// far.
bool DataBuilder::Build(const std::string& sourceFolder, const std::string& outputFolder)
{
    // The list starts afresh with every build, so it does not carry over paths from an earlier
    // one.
    m_Written.clear();
    std::error_code ec;
    std::filesystem::create_directories(outputFolder, ec);
    std::vector<TextRecord> project;
    std::string error;
    if (!ParseDataTextFile(Join(sourceFolder, "project.txt").c_str(), project, error))
        return Fail(0, error);
    m_SourceFolder = sourceFolder;
    // Runs in parallel with `project`: folders[i] is the folder in which the sources of record i
    // are found. AddListedProjects extends the two together, and the scene loop below depends on
    // their having the same length.
    std::vector<std::string> folders(project.size(), sourceFolder);
    m_SourceName = "project.txt";
    if (!AddListedProjects(project, folders, sourceFolder))
        return false;
    // The built-in resources come first: texts of prefabs and scenes refer to the built-in font.
    for (const TextRecord& r : project)
        if (r.kind == "shaders")
        {
            const std::string* folder = r.Find("folder");
            if (folder == nullptr)
                return Fail(r.line, "shaders needs folder=<folder of .shader descriptions>");
            if (!WriteBuiltinResources(Join(sourceFolder, *folder), outputFolder))
                return false;
        }
    // Must come before the scenes: it creates the script objects whose instance IDs the
    // MonoBehaviour records look up. It also sees the records of listed projects, which were added
    // above.
    if (!WriteGlobalManagers(project, outputFolder))
        return false;
    int buildIndex = 0;
    for (size_t i = 0; i < project.size(); ++i)
    {
        const TextRecord& r = project[i];
        if (r.kind == "bootconfig")
        {
            const std::string* source = r.Find("source");
            if (source == nullptr)
                return Fail(r.line, "bootconfig needs source=<file>");
            // An existing boot.config from an earlier build is replaced. With the error code a
            // failed copy is reported as a build error and not thrown.
            std::filesystem::copy_file(Join(sourceFolder, *source), Join(outputFolder, "boot.config"),
                std::filesystem::copy_options::overwrite_existing, ec);
            if (ec)
                return Fail(r.line, "cannot copy " + *source + ": " + ec.message());
            m_Written.push_back(Join(outputFolder, "boot.config"));
            continue;
        }
        // The other kinds have been dealt with by now: WriteGlobalManagers handled them or refused
        // them as unknown.
        if (r.kind != "scene")
            continue;
        const std::string* source = r.Find("source");
        if (source == nullptr)
            return Fail(r.line, "scene needs source=<scene file>");
        // A listed project's scene names its sources inside its own folder.
        std::vector<TextRecord> scene;
        if (!ParseDataTextFile(Join(folders[i], *source).c_str(), scene, error))
            return Fail(0, error);
        // For the project's own scenes, messages show the path as project.txt gives it; for those
        // of a listed project the folder is put in front, so that equal names can be told apart.
        m_SourceName = folders[i] == sourceFolder ? *source : Join(folders[i], *source);
        // Set anew for every scene, since textures and controllers are looked up relative to it
        // and the scene before may have come from another folder.
        m_SourceFolder = folders[i];
        // The asset path is the record's argument, not its source file; WriteScene passes it on to
        // the GI step.
        m_ScenePath = r.arguments.empty() ? std::string() : r.arguments[0];
        // The index goes up only for scene records, so the first scene writes level0 and the
        // second level1, whatever stands between them. That matches the list of scenes in the
        // build settings.
        if (!WriteScene(scene, buildIndex++, outputFolder))
            return false;
    }
    return true;
}

// Adds the assembly, script and scene records of every listed project to the end of the main list,
// each with its folder. Other kinds, such as product or quality, are passed over, so those
// settings come from the main project alone. Listing goes one level deep: a listed project that
// lists others is an error.
bool DataBuilder::AddListedProjects(std::vector<TextRecord>& project, std::vector<std::string>& folders, const std::string& sourceFolder)
{
    // The list grows inside the loop, so its first length is kept. The loop then visits only the
    // project's own records and not those it has just appended.
    const size_t own = project.size();
    for (size_t i = 0; i < own; ++i)
    {
        if (project[i].kind != "project")
            continue;
        // A copy and not a reference: the push_back below may move the vector's storage, and
        // `listing` and the `folder` pointer into it are used afterwards.
        const TextRecord listing = project[i];
        if (!CheckFields(listing, {"folder"}))
            return false;
        const std::string* folder = listing.Find("folder");
        if (folder == nullptr || folder->empty())
            return Fail(listing.line, "project needs folder=<folder of a project.txt>");
        const std::string listedFolder = Join(sourceFolder, *folder);
        std::vector<TextRecord> listed;
        std::string error;
        if (!ParseDataTextFile(Join(listedFolder, "project.txt").c_str(), listed, error))
            return Fail(listing.line, error);
        for (const TextRecord& r : listed)
        {
            if (r.kind == "project")
                return Fail(listing.line, "the project in " + *folder + " lists projects itself");
            if (r.kind != "assembly" && r.kind != "script" && r.kind != "scene")
                continue;
            // A script or assembly both projects list is listed once.
            bool known = false;
            // The search covers the records appended so far too, so a script shared by two listed
            // projects is added once. Scenes are left out of the comparison, so they are added
            // each time they are listed.
            for (const TextRecord& mine : project)
                if (mine.kind == r.kind && r.kind != "scene" && mine.arguments == r.arguments)
                {
                    const std::string* a = mine.Find("assembly");
                    const std::string* b = r.Find("assembly");
                    // The field must be absent in both records or have the same value in both.
                    // Spelling it out in one and leaving it out in the other counts as a
                    // difference, even if the value is the default.
                    if ((a == nullptr) != (b == nullptr) || (a != nullptr && *a != *b))
                        return Fail(listing.line, "the project in " + *folder + " gives script " + r.arguments.front() + " another assembly");
                    known = true;
                }
            if (known)
                continue;
            // The two lists must grow in step, as Build uses one index for both.
            project.push_back(r);
            folders.push_back(listedFolder);
        }
    }
    return true;
}

// Packs all shader files of a folder, then adds the default font, the skin if there is one, the
// light meshes and the splash logo, all to one file. The helpers return the instance IDs of what
// they made; these are kept before the helper's success is tested, so the objects are destroyed on
// every way out.
bool DataBuilder::WriteBuiltinResources(const std::string& shaderFolder, const std::string& outputFolder)
{
    std::vector<std::string> files;
    std::error_code ec;
    // If the folder cannot be opened, the iterator compares equal to the end, so the loop does not
    // run and the error is reported after it.
    for (const auto& entry : std::filesystem::directory_iterator(shaderFolder, ec))
        if (entry.path().extension() == ".shader" || entry.path().extension() == ".compute")
            files.push_back(entry.path().filename().string());
    if (ec)
        return Fail(0, "cannot list " + shaderFolder + ": " + ec.message());
    // The order in which a directory is listed is unspecified. Sorting makes the objects go into
    // the file in the same order on every machine.
    std::sort(files.begin(), files.end());
    std::filesystem::create_directories(outputFolder, ec);
    MadeObjects made;
    SerializedFileWriter writer("sedge default resources");
    Shader* textShader = nullptr;
    for (const std::string& file : files)
    {
        // The player finds built-in resources by name through its table: a shader it does not list is unreachable.
        const bool compute = file.size() > 8 && file.compare(file.size() - 8, 8, ".compute") == 0;
        // The table is asked for a name together with a class, and the file's ending decides the
        // class. The ending ".compute" has 8 characters, and the size must exceed that, so a file
        // with nothing before the ending is not taken for a compute shader.
        const int64_t localID = FindBuiltinResourceLocalID(file.c_str(), compute ? kClassComputeShader : kClassShader);
        if (localID == 0)
            return Fail(0, file + " has no entry in the built-in resources table");
        std::string error;
        Object* packed = nullptr;
        if (compute)
        {
            ComputeShader* shader = made.Produce<ComputeShader>();
            if (!PackComputeShaderFile(Join(shaderFolder, file).c_str(), *shader, error))
                return Fail(0, error);
            packed = shader;
        }
        else
        {
            Shader* shader = made.Produce<Shader>();
            if (!PackShaderFile(Join(shaderFolder, file).c_str(), *shader, error))
                return Fail(0, error);
            packed = shader;
            // Remembers the shader for the default font, which is added after the loop. If the
            // folder has no such file, AddDefaultFontResource is called with null.
            if (localID == FindBuiltinResourceLocalID("Font.shader", kClassShader))
                textShader = shader;
        }
        writer.AddObject(*packed, localID);
    }
    std::vector<int32_t> fontObjects;
    std::string fontError;
    const bool fontAdded = AddDefaultFontResource(writer, textShader, fontObjects, fontError);
    for (int32_t id : fontObjects)
        made.Keep(Object::IDToPointer(id));
    if (!fontAdded)
        return Fail(0, fontError);
    // The default GUI skin, from its source folder beside the shaders when there is one.
    const std::string skinFolder = Join(shaderFolder, "../GameSkin");
    if (std::filesystem::exists(Join(skinFolder, "GameSkin.txt")))
    {
        std::vector<int32_t> skinObjects;
        std::string skinError;
        const bool skinAdded = AddDefaultSkinResource(writer, skinFolder, skinObjects, skinError);
        for (int32_t id : skinObjects)
            made.Keep(Object::IDToPointer(id));
        if (!skinAdded)
            return Fail(0, skinError);
    }
    std::vector<int32_t> meshObjects;
    const bool meshesAdded = AddLightVolumeMeshes(writer, meshObjects, fontError);
    for (int32_t id : meshObjects)
        made.Keep(Object::IDToPointer(id));
    if (!meshesAdded)
        return Fail(0, fontError);
    std::vector<int32_t> logoObjects;
    const bool logoAdded = AddSplashLogoResource(writer, logoObjects, fontError);
    for (int32_t id : logoObjects)
        made.Keep(Object::IDToPointer(id));
    if (!logoAdded)
        return Fail(0, fontError);
    const std::string path = Join(outputFolder, "sedge default resources");
    if (!writer.WriteToFile(path.c_str()))
        return Fail(0, "cannot write " + path);
    m_Written.push_back(path);
    return true;
}

namespace
{
constexpr int32_t kMaxAtlasPageSize = 4096;

struct PixelRect
{
    int32_t x, y, width, height;
};

// The sprite's pixels at its place on the page, their edge pixels repeated
// into the padding around it so that filtering near the edge samples the sprite.
void CopyIntoPage(const Texture2D& texture, const PixelRect& source, const PackedRectangle& place, int32_t padding,
    int32_t pageWidth, int32_t pageHeight, std::vector<ColorRGBA32>& page)
{
    // Holds just the sprite's pixels, row after row without gaps, so its row length is
    // source.width and not that of the texture. If the texture cannot deliver them, the page keeps
    // its transparent pixels there.
    std::vector<ColorRGBA32> block(size_t(source.width) * source.height);
    if (!texture.GetPixels32Rect(source.x, source.y, source.width, source.height, 0, block.data()))
        return;
    // With padding 2 and a width of 10, x runs from -2 to 11. The clamp below takes -2 and -1 to
    // column 0, and 10 and 11 to column 9, so the padding repeats the nearest edge pixel; the
    // corners repeat the corner pixels.
    for (int32_t y = -padding; y < source.height + padding; ++y)
        for (int32_t x = -padding; x < source.width + padding; ++x)
        {
            // Padding around a sprite at the rim of the page may reach beyond it. Those pixels are
            // skipped, which keeps the index into `page` within its size.
            const int32_t px = place.x + x, py = place.y + y;
            if (px < 0 || py < 0 || px >= pageWidth || py >= pageHeight)
                continue;
            const int32_t sx = std::clamp(x, 0, source.width - 1), sy = std::clamp(y, 0, source.height - 1);
            page[size_t(py) * pageWidth + px] = block[size_t(sy) * source.width + sx];
        }
}

// Sprites are filed in atlases under a key made from their name.
SpriteRenderDataKey SpriteKey(const std::string& name)
{
    SpriteRenderDataKey key;
    // This is the FNV-1a hash with its usual start value and prime, and the product wraps at 32
    // bits as the hash intends. `h` is not started again between words, so each word hashes the
    // name once more on top of the last. The same name gives the same key in every build.
    uint32_t h = 2166136261u;
    for (int word = 0; word < 4; ++word)
    {
        for (char c : name)
            h = (h ^ uint8_t(c)) * 16777619u;
        key.guid.data[word] = h;
    }
    key.localID = 21300000;
    return key;
}

template<class T>
T* FindAsset(const std::map<std::string, Object*>& assets, const std::string* name)
{
    // Accepting null lets callers pass the result of Find directly, so a missing field and an
    // unknown name both give null.
    if (name == nullptr)
        return nullptr;
    auto it = assets.find(*name);
    return it != assets.end() && it->second->Is<T>() ? static_cast<T*>(it->second) : nullptr;
}
} // namespace

// Reads and checks every field but the tags before it makes the sprite, so the failure paths have
// nothing to destroy. The new sprite is returned for the caller to keep.
Object* DataBuilder::LoadSpriteSource(const TextRecord& r, const std::map<std::string, Object*>& assets)
{
    if (!CheckFields(r, {"texture", "rect", "pivot", "ppu", "border", "tags"}))
        return nullptr;
    Texture2D* texture = FindAsset<Texture2D>(assets, r.Find("texture"));
    // Without further fields the pivot is the middle of the rectangle, there is no border, and 100
    // pixels make one unit.
    float rect[4], pivot[2] = {0.5f, 0.5f}, border[4] = {0, 0, 0, 0}, ppu = 100.0f;
    const std::string* rectText = r.Find("rect");
    if (texture == nullptr || rectText == nullptr || !ParseFloatList(*rectText, rect, 4) || !(rect[2] > 0.0f) ||
        !(rect[3] > 0.0f))
        return Fail(r.line, "Sprite needs texture=<a Texture2D above> and rect=<x,y,width,height>"), nullptr;
    if (const std::string* v = r.Find("pivot"); v != nullptr && !ParseFloatList(*v, pivot, 2))
        return Fail(r.line, "pivot is x,y"), nullptr;
    if (const std::string* v = r.Find("border"); v != nullptr && !ParseFloatList(*v, border, 4))
        return Fail(r.line, "border is left,bottom,right,top"), nullptr;
    if (const std::string* v = r.Find("ppu"); v != nullptr && (!ParseFloatList(*v, &ppu, 1) || !(ppu > 0.0f)))
        return Fail(r.line, "ppu is a number above 0"), nullptr;
    Sprite* sprite = Object::Produce<Sprite>();
    sprite->SetName(r.arguments[1].c_str());
    sprite->SetRect(Rectf(rect[0], rect[1], rect[2], rect[3]));
    sprite->SetPivot(Vector2f(pivot[0], pivot[1]));
    sprite->SetBorder(Vector4f(border[0], border[1], border[2], border[3]));
    sprite->SetPixelsToUnits(ppu);
    // The key comes from the record's name, so two sprites of the same name would share one key.
    sprite->SetRenderDataKey(SpriteKey(r.arguments[1]));
    if (const std::string* tags = r.Find("tags"))
    {
        size_t start = 0;
        while (start <= tags->size())
        {
            const size_t end = std::min(tags->find(';', start), tags->size());
            // Empty entries are skipped, so a trailing semicolon adds no tag.
            if (end > start)
                sprite->GetAtlasTags().emplace_back(tags->substr(start, end - start).c_str());
            start = end + 1;
        }
    }
    // The texture, rectangle, pivot and scale all have to be set before PrepareRenderData, which
    // makes the mesh from them.
    sprite->GetRenderData().texture = PPtr<Texture2D>(texture);
    // The stored sprite carries its mesh with texture coordinates already made.
    sprite->PrepareRenderData(false);
    return sprite;
}

// Resolves the sprite names, takes each sprite's rectangle in whole pixels, packs these onto one
// page, copies the pixels and then records for each sprite where it lies. `sprites`, `sources` and
// `places` share one index throughout. The page goes back through pageOut, set only on success,
// and the caller has to keep both objects.
Object* DataBuilder::LoadAtlasSource(const TextRecord& r, const std::map<std::string, Object*>& assets, Object*& pageOut)
{
    if (!CheckFields(r, {"tag", "sprites", "padding"}))
        return nullptr;
    const std::string* tag = r.Find("tag");
    const std::string* list = r.Find("sprites");
    if (tag == nullptr || list == nullptr)
        return Fail(r.line, "SpriteAtlas needs tag=<tag> and sprites=<a;b;...>"), nullptr;
    // Read as a float and then held to whole numbers. In the test the range comes before the
    // conversion to int, so the conversion gets only values from 0 to 64.
    float padding = 2.0f;
    if (const std::string* v = r.Find("padding");
        v != nullptr && (!ParseFloatList(*v, &padding, 1) || !(padding >= 0.0f && padding <= 64.0f) || padding != float(int(padding))))
        return Fail(r.line, "padding is a whole number of pixels from 0 to 64"), nullptr;
    std::vector<Sprite*> sprites;
    size_t start = 0;
    while (start <= list->size())
    {
        const size_t end = std::min(list->find(';', start), list->size());
        const std::string name = list->substr(start, end - start);
        start = end + 1;
        if (name.empty())
            continue;
        Sprite* sprite = FindAsset<Sprite>(assets, &name);
        if (sprite == nullptr)
            return Fail(r.line, "\"" + name + "\" is not a Sprite above"), nullptr;
        sprites.push_back(sprite);
    }
    // Each sprite's rectangle of its texture, in whole pixels, packed onto one page.
    std::vector<std::pair<int32_t, int32_t>> sizes;
    std::vector<PixelRect> sources;
    for (Sprite* sprite : sprites)
    {
        const Texture2D* texture = sprite->GetRenderData().texture.Get();
        const Rectf& rect = sprite->GetRect();
        // The corner is rounded down and the size up, so a sprite at x 3 with a width of 7.5 takes
        // the 8 pixel columns 3 to 10.
        const PixelRect source{int32_t(std::floor(rect.x)), int32_t(std::floor(rect.y)), int32_t(std::ceil(rect.width)),
            int32_t(std::ceil(rect.height))};
        // The pixels are copied below, so the texture must still hold them in memory as well as
        // enclose the rectangle.
        if (texture == nullptr || !texture->HasPixelData() || source.x < 0 || source.y < 0 ||
            source.x + source.width > texture->GetDataWidth() || source.y + source.height > texture->GetDataHeight())
            return Fail(r.line, std::string("sprite \"") + sprite->GetName() + "\" does not lie inside its texture"), nullptr;
        sizes.emplace_back(source.width, source.height);
        sources.push_back(source);
    }
    int32_t pageWidth = 0, pageHeight = 0;
    std::vector<PackedRectangle> places;
    // An atlas without sprites is allowed. Packing is skipped, no page is made, and the atlas has
    // its tag but no entries.
    if (!sprites.empty() && !PackRectangles(sizes, int32_t(padding), kMaxAtlasPageSize, pageWidth, pageHeight, places))
        return Fail(r.line, "the sprites do not fit one atlas page of " + std::to_string(kMaxAtlasPageSize) + " pixels"), nullptr;

    Texture2D* page = nullptr;
    if (!sprites.empty())
    {
        page = Object::Produce<Texture2D>();
        page->Reset();
        page->SetName((r.arguments[1] + " page").c_str());
        // Starts as fully transparent black, which is what remains between and beyond the sprites.
        std::vector<ColorRGBA32> pixels(size_t(pageWidth) * pageHeight, ColorRGBA32(0, 0, 0, 0));
        for (size_t i = 0; i < sprites.size(); ++i)
            CopyIntoPage(*sprites[i]->GetRenderData().texture.Get(), sources[i], places[i], int32_t(padding), pageWidth,
                pageHeight, pixels);
        if (!page->CreatePixelStorage(pageWidth, pageHeight, kTexFormatRGBA32, 0, 1, 1))
        {
            // Nobody else knows the page yet, since pageOut is set at the end, so it is destroyed
            // here before leaving.
            DestroyObjectImmediate(page);
            return Fail(r.line, "cannot create the atlas page"), nullptr;
        }
        page->SetPixels32(0, pixels.data(), pixels.size());
        // Comes after the pixels have been set, as the page is closed to reading from then on.
        page->SetIsReadable(false);
    }
    SpriteAtlas* atlas = Object::Produce<SpriteAtlas>();
    atlas->SetName(r.arguments[1].c_str());
    atlas->SetTag(tag->c_str());
    for (size_t i = 0; i < sprites.size(); ++i)
    {
        // The sprite's rectangle now starts at its place on the page; texture
        // coordinates follow from positions through the transform, as for the sprite itself.
        const Sprite& sprite = *sprites[i];
        const SpriteRenderData& rd = sprite.GetRenderData();
        // Adds the part that was lost by rounding down: a sprite at x 3.25 has its source at 3, so
        // when placed at 10 its rectangle starts at 10.25. Width and height stay those of the
        // sprite, not the rounded ones.
        const Rectf placed(float(places[i].x) + (sprite.GetRect().x - float(sources[i].x)),
            float(places[i].y) + (sprite.GetRect().y - float(sources[i].y)), sprite.GetRect().width, sprite.GetRect().height);
        const float ppu = sprite.GetPixelsToUnits();
        SpriteAtlasData data;
        data.texture = PPtr<Texture2D>(page);
        data.textureRect = placed;
        data.textureRectOffset = rd.textureRectOffset;
        data.atlasRectOffset = Vector2f(placed.x, placed.y);
        // Holds scale and offset for x, then for y, and takes a position in units to a pixel of
        // the page. With 100 pixels per unit, a rectangle at 10 with width 64 and the pivot in the
        // middle, the offset is 10 + 0.5 * 64 = 42, so position 0.1 lands on pixel 52.
        data.uvTransform = Vector4f(ppu, placed.x + sprite.GetPivot().x * placed.width, ppu,
            placed.y + sprite.GetPivot().y * placed.height);
        data.downscaleMultiplier = 1.0f;
        // Starts from the sprite's own settings, clears the one flag and sets the two packing
        // bits. The other bits carry over, and the sprite itself is not changed.
        data.settingsRaw = (rd.settingsRaw & ~SpriteRenderData::kKeepStoredUVs) | SpriteRenderData::kPacked |
            SpriteRenderData::kPackingModeBit;
        atlas->AddPackedSprite(sprite, data);
    }
    pageOut = page;
    return atlas;
}

// Asks the persistent manager which objects the file contains and destroys those that are loaded
// at present. The list is complete before the first one is destroyed, and each is looked up again
// when its turn comes, so an object that has gone along with an earlier one is skipped.
void DestroyLoadedObjectsOfFile(const std::string& path)
{
    PersistentManager& pm = GetPersistentManager();
    dynamic_array<int64_t> pathIDs(kMemTempAlloc);
    dynamic_array<const TypeRecord*> types(kMemTempAlloc);
    pm.CollectFileObjectsAndClasses(path.c_str(), pathIDs, types);
    for (int64_t pathID : pathIDs)
        if (Object* o = Object::IDToPointer(pm.InstanceIDFromPathAndLocalID(path.c_str(), pathID)))
            DestroyObjectImmediate(o, true);
}

// Fills the records behind the connect settings through two tables, one for addresses and one for
// switches, plus the size of the log buffer. Fields left out keep the defaults that the caller set
// with Reset.
bool DataBuilder::LoadConnectSettingsFields(const TextRecord& r, SedgeConnectSettings& connect)
{
    if (!CheckFields(r, {"enabled", "testMode", "configUrl", "eventUrl", "eventOldUrl", "analytics", "crashReporting",
                            "crashReportUrl", "logBufferSize", "performanceReporting"}))
        return false;
    SedgeEngine::Analytics::ConnectSettingsRecords& records = connect.Records();
    const std::pair<const char*, std::string*> texts[] = {{"configUrl", &records.m_ConfigUrl}, {"eventUrl", &records.m_EventUrl},
        {"eventOldUrl", &records.m_EventOldUrl}, {"crashReportUrl", &records.m_CrashReportingSettings.m_EventUrl}};
    for (const auto& [key, value] : texts)
        if (const std::string* v = r.Find(key))
        {
            // The player takes nothing else: a value it would refuse fails the build.
            if (!SedgeEngine::Analytics::IsAllowedEndpoint(*v, std::string()))
                return Fail(r.line, std::string(key) + " is not an https address (or http on this machine)");
            *value = *v;
        }
    const std::pair<const char*, bool*> switches[] = {{"enabled", &records.m_Enabled}, {"testMode", &records.m_TestMode},
        {"analytics", &records.m_SedgeAnalyticsSettings.m_Enabled}, {"crashReporting", &records.m_CrashReportingSettings.m_Enabled},
        {"performanceReporting", &records.m_PerformanceReportingSettings.m_Enabled}};
    // The switches belong to different groups of the settings, but all are parsed straight into
    // their members. A bad value fails the build, so a partly filled record is not written.
    for (const auto& [key, value] : switches)
        if (const std::string* v = r.Find(key); v != nullptr && !ParseBool(*v, *value))
            return Fail(r.line, std::string(key) + " is not true or false");
    if (const std::string* v = r.Find("logBufferSize"))
    {
        int size = 0;
        // Negative sizes are refused before the cast below, which would turn -1 into 4294967295
        // lines. Zero is accepted.
        if (!ParseInt(*v, size) || size < 0)
            return Fail(r.line, "logBufferSize is not a whole number of lines");
        records.m_CrashReportingSettings.m_LogBufferSize = uint32_t(size);
    }
    return true;
}
