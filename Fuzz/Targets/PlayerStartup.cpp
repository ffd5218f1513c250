// The player's start-up on a data folder, the input being the folder packed as
// "data.sedge3d": the archive mounted in front of the folder, the global
// managers loaded, the first scene loaded (its objects repaired, integrated and
// woken), one frame run, then the quit: scenes unloaded, everything the data
// brought destroyed and the engine's own managers put back, so the next input
// starts from the same engine.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>
#include <unistd.h>

#include "Data/Player/Scripts/SceneRun.h"
#include "Fuzz/FuzzTarget.h"
#include "Game/GameModule.h"
#include "Game/ScriptApiServices.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Player/BuildSettings.h"
#include "Runtime/Player/GarbageCollectSharedAssets.h"
#include "Runtime/Player/PlayerLoop.h"
#include "Runtime/PreloadManager/PreloadManager.h"
#include "Runtime/SceneManager/SceneManager.h"
#include "Runtime/Scripting/Tests/ScriptRuntimeTestStart.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Serialize/SerializedFile.h"
#include "Runtime/Transform/Transform.h"
#include "Runtime/VirtualFileSystem/ArchiveFileSystem/ArchiveFileSystem.h"
#include "Runtime/VirtualFileSystem/VirtualFileSystem.h"
#include "ScriptAPI/CoreModule/CoreModule.h"
#include "ScriptAPI/InputLegacyModule/Input.h"
#include "ScriptAPI/JSONSerializeModule/JsonUtility.h"
#include "ScriptAPI/TextCoreModule/FaceInfo.h"
#include "Tools/ArchiveWriter/ArchiveWriter.h"
#include "Tools/DataBuilder/DataBuilder.h"

namespace
{
void RegisterPlayerScripts()
{
    SedgeEngine::RegisterCoreModule(sr::GetOrCreateImage(SedgeEngine::kCoreModuleAssembly));
    SedgeEngine::RegisterTextCoreModule(sr::GetOrCreateImage(SedgeEngine::kTextCoreModuleAssembly));
    SedgeEngine::RegisterJSONSerializeModule(sr::GetOrCreateImage(SedgeEngine::kJSONSerializeModuleAssembly));
    SedgeEngine::RegisterInputLegacyModule(sr::GetOrCreateImage(SedgeEngine::kInputLegacyModuleAssembly));
    SceneRun::RegisterSceneRunScripts(sr::GetOrCreateImage(SceneRun::kAssembly));
    Game::RegisterGame(sr::GetOrCreateImage(Game::kGameAssembly));
    static Game::ScriptApiServices s_GameServices;
    Game::SetEngineServices(&s_GameServices);
}

void StartPlayerEngine()
{
    static bool s_Started = false;
    if (s_Started)
        return;
    s_Started = true;
    StartScriptRuntimeForTests(&RegisterPlayerScripts);
    RegisterPlayerLoopCallbacks();
    // Every input loads a scene and stops the loading thread: the player's sleeps
    // of 10 ms while it waits for that thread would make up most of an input's time.
    // A yield keeps the wait's order of steps and hands the processor over as well.
    SetPreloadPauseForTests([](int) { std::this_thread::yield(); });
    // The loading thread outlives the inputs (see Quit) and stops first at the
    // engine's clean-up, while the script runtime it is attached to still runs.
    RunFirstAtFuzzEngineCleanup([](void*) { DestroyPreloadManager(); });
}

// In the first scene's bytes, the Runner's transform made to name the Arm game
// object as its own (a component's stored data starts with its game object's
// reference: file index, then path ID). False when the scene is not as expected.
bool ClaimArmForRunnersTransform(const std::string& path, std::vector<uint8_t>& bytes)
{
    SerializedFile file;
    if (file.Open(path.c_str(), 0) != kSerializedFileOpenSuccess)
        return false;
    auto holds = [&](const ObjectTableEntry& o, const char* text) {
        const size_t length = std::strlen(text);
        if (size_t(o.byteStart) + o.byteSize > bytes.size() || o.byteSize < length)
            return false;
        return std::search(bytes.begin() + o.byteStart, bytes.begin() + o.byteStart + o.byteSize, text, text + length)
            != bytes.begin() + o.byteStart + o.byteSize;
    };
    int64_t runner = 0, arm = 0;
    for (const ObjectTableEntry& o : file.GetObjects())
        if (file.FindObjectType(o.pathID) == GameObject::GetTypeStatic())
        {
            if (holds(o, "Runner"))
                runner = o.pathID;
            else if (holds(o, "Arm"))
                arm = o.pathID;
        }
    for (const ObjectTableEntry& o : file.GetObjects())
    {
        int64_t owner = 0;
        if (file.FindObjectType(o.pathID) != Transform::GetTypeStatic() || o.byteSize < 12 ||
            size_t(o.byteStart) + 12 > bytes.size())
            continue;
        std::memcpy(&owner, &bytes[o.byteStart + 4], 8);
        if (runner != 0 && arm != 0 && owner == runner)
        {
            std::memcpy(&bytes[o.byteStart + 4], &arm, 8);
            return true;
        }
    }
    return false;
}

// An object that came from the input's files. The published script manager is
// unpublished first: destroyed published, it would clear the script-class tables
// and proxies its wake looked up, and every next input's wake would look them all
// up again; unpublished, that wake looks them up again only when the assemblies
// or classes it finds differ, as a later wake of the player's does.
void DestroyFromFile(Object* object)
{
    if (object == ManagerInstanceAt(kMonoManager))
        SetManagerInstance(kMonoManager, nullptr);
    DestroyObjectHighLevel(object);
}

// The quit: loading stopped, scenes and their objects gone, then every object
// still kept for a file (managers, assets), and the files closed.
void Quit()
{
    // The player keeps its loading thread for all its loads: an idle one stays for
    // the next input (starting and joining a thread per input took a sixth of its
    // time on a busy machine); one with work left is stopped as the player's quit does.
    if (PreloadManager* preload = GetPreloadManagerPtr(); preload != nullptr && preload->HasWork())
        DestroyPreloadManager();
    RuntimeSceneManager& scenes = GetSceneManager();
    scenes.AbandonLoadingScenes();
    scenes.UnloadAllScenes();
    scenes.DestroyWorld();

    dynamic_array<int32_t> ids(kMemTempAlloc);
    Object::CollectInstanceIDsOfType(GameObject::GetTypeStatic(), ids);
    for (int32_t id : ids)
    {
        GameObject* go = static_cast<GameObject*>(Object::IDToPointer(id));
        if (go == nullptr)
            continue;
        Transform* t = go->QueryTransform();
        if (t == nullptr || t->GetParent() == nullptr)
            DestroyObjectHighLevel(go);
    }
    // What a damaged scene brought besides its hierarchy (a manager of a global
    // class, a second level manager, preload data) belongs to no file and no
    // scene any more: the player's own collection after a load finds it.
    UnloadUnusedAssets(true, false);
    DestroyFuzzObjectsFromFiles(&DestroyFromFile);
    sr::RunPendingFinalizers();
}
}

SEDGE_FUZZ_INIT(PlayerStartup)
{
    StartPlayerEngine();
}

SEDGE_FUZZ_TARGET(PlayerStartup)
{
    StartPlayerEngine();
    const char* path = WriteFuzzScratchFile("data.sedge3d", data, size);
    const std::string folder = std::string(path).substr(0, std::string(path).rfind('/'));
    ArchiveFileSystem archive(kMemFile, folder.c_str());
    if (!archive.MountArchive(path, nullptr))
        return 0;
    VirtualFileSystem& files = *VirtualFileSystemInstance();
    files.Mount(&archive);
    const core::string savedDirectory = VirtualFileSystem::SetCurrentDirectory(folder.c_str());
    Object* saved[kManagerCount];
    for (int slot = 0; slot < kManagerCount; ++slot)
        saved[slot] = ManagerInstanceAt(slot);

    if (FileExistsAtPath("globalgamemanagers") && LoadEarlyGlobalManagers("globalgamemanagers").empty() &&
        LoadGlobalManagers("globalgamemanagers", "globalgamemanagers.assets", 0xFFFFFFFFu).empty())
    {
        RuntimeSceneManager& scenes = GetSceneManager();
        ResolvedScene first;
        if (const BuildSettings* build = GetBuildSettings())
            first.scenePath = build->GetScenePathAtIndex(0);
        first.levelFileName = "level0";
        first.sharedAssetsPath = "sharedassets0.assets";
        first.buildIndex = 0;
        LoadSceneParameters parameters;
        parameters.mode = kLoadSceneFirst;
        if (scenes.LoadSceneAndWait(first, parameters) != nullptr)
            PlayerLoop();
    }

    // Managers the input's data brought go with its files; one made on first use
    // because the data had none (the time manager) comes from no file and goes here.
    dynamic_array<int32_t> madeManagers(kMemTempAlloc);
    for (int slot = 0; slot < kManagerCount; ++slot)
        if (Object* manager = ManagerInstanceAt(slot); manager != nullptr && manager != saved[slot])
            madeManagers.push_back(manager->GetInstanceID());
    Quit();
    for (int slot = 0; slot < kManagerCount; ++slot)
        if (ManagerInstanceAt(slot) != saved[slot])
            SetManagerInstance(slot, saved[slot]);
    for (int32_t id : madeManagers)
        if (Object* manager = Object::IDToPointer(id))
            DestroyObjectHighLevel(manager);
    VirtualFileSystem::SetCurrentDirectory(savedDirectory.c_str());
    files.Unmount(&archive);
    return 0;
}

// The player's own data folder as the data builder writes it, packed with raw
// blocks (the fuzzer changes the files' bytes directly), without the built-in
// shaders (graphics are not started here); and the one changed reference in the
// first scene that made the player hang at start-up (Runner's transform claims Arm).
SEDGE_FUZZ_SEEDS(PlayerStartup)
{
    StartPlayerEngine();
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / ("sedge-fuzz-player-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    DataBuilder builder;
    if (!builder.Build(SEDGE_SOURCE_DIR "/Data/Player", folder.string()))
    {
        std::fprintf(stderr, "data builder: %s\n", builder.GetError().c_str());
        return;
    }
    std::vector<archive_writer::ArchiveEntry> entries;
    if (!archive_writer::CollectFolder(folder.string(), entries, nullptr, (folder / "sedge default resources").string()))
        return;
    archive_writer::ArchiveWriteOptions options;
    options.blockCompression = archive_writer::kBlockRaw;
    options.indexCompression = archive_writer::kBlockRaw;
    std::vector<uint8_t> bytes;
    if (archive_writer::WriteArchive(entries, options, bytes))
        write("intact.sedge3d", bytes.data(), bytes.size());
    for (archive_writer::ArchiveEntry& entry : entries)
        if (entry.path == "level0" && ClaimArmForRunnersTransform((folder / "level0").string(), entry.data))
        {
            if (archive_writer::WriteArchive(entries, options, bytes))
                write("level0-runner-transform-claims-arm.sedge3d", bytes.data(), bytes.size());
        }
    fs::remove_all(folder);
}
