#pragma once
// The record tests' scratch project: one scene source built into folder/out,
// with the written files closed again so a test can load what it needs.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Transform/Transform.h"
#include "Tools/DataBuilder/DataBuilder.h"

namespace databuilder_test
{
inline void WriteText(const std::string& path, const std::string& text)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
}

inline bool BuildScene(const std::string& folder, const std::string& scene, std::string& error)
{
    WriteText(folder + "/project.txt", "scene Assets/Scenes/T.sedge source=scene.txt\n");
    WriteText(folder + "/scene.txt", scene);
    std::filesystem::create_directories(folder + "/out");
    DataBuilder builder;
    const bool ok = builder.Build(folder, folder + "/out");
    error = builder.GetError();
    for (const char* file : {"globalgamemanagers", "globalgamemanagers.assets", "level0", "sharedassets0.assets"})
        GetPersistentManager().CloseFile((folder + "/out/" + file).c_str(), true);
    return ok;
}

// A project of its project.txt alone (no scene), built into folder/out.
inline bool BuildProject(const std::string& folder, const std::string& project, std::string& error)
{
    WriteText(folder + "/project.txt", project);
    std::filesystem::create_directories(folder + "/out");
    DataBuilder builder;
    const bool ok = builder.Build(folder, folder + "/out");
    error = builder.GetError();
    for (const char* name : {"globalgamemanagers", "globalgamemanagers.assets"})
        GetPersistentManager().CloseFile((folder + "/out/" + name).c_str(), true);
    return ok;
}

// Random edits of one component line (characters changed, cut or added from
// the alphabet): each damaged scene builds or fails naming its line. `above` is
// scene text before the damaged object (objects the line may name).
inline void ExpectDamagedLinesBuildOrFail(const std::string& folder, const std::string& good, const char* alphabet,
    uint32_t seed, int rounds = 200, const std::string& above = "")
{
    const size_t letters = std::strlen(alphabet);
    std::mt19937 random(seed);
    for (int round = 0; round < rounds; ++round)
    {
        std::string line = good;
        for (int edits = 1 + int(random() % 4); edits > 0; --edits)
        {
            const size_t at = random() % line.size();
            switch (random() % 3)
            {
                case 0: line[at] = alphabet[random() % letters]; break;
                case 1: line.erase(at, 1 + random() % 6); break;
                default: line.insert(at, 1, alphabet[random() % letters]); break;
            }
            if (line.empty())
                line = good.substr(0, 1);
        }
        std::string error;
        const bool built = BuildScene(folder, above + "object A\n  Transform\n  " + line + "\n", error);
        EXPECT_TRUE(built || error.find("scene.txt:") != std::string::npos) << line << ": " << error;
    }
}

// Every object of the class in the file, loaded, in the file's order.
template<class T>
std::vector<T*> LoadAll(const std::string& path)
{
    PersistentManager& pm = GetPersistentManager();
    dynamic_array<int64_t> pathIDs(kMemTempAlloc);
    dynamic_array<const TypeRecord*> types(kMemTempAlloc);
    pm.CollectFileObjectsAndClasses(path.c_str(), pathIDs, types);
    std::vector<T*> out;
    for (size_t i = 0; i < pathIDs.size(); ++i)
        if (types[i] == T::GetTypeStatic())
            out.push_back(static_cast<T*>(pm.LoadObject(pm.PathAndPathIDToInstanceID(path.c_str(), pathIDs[i]))));
    return out;
}

// Loads level `buildIndex` of a data folder the builder wrote into `out`, as the
// player loads a scene: the scripts of the global managers' assets, then the whole
// level. What it loaded and the file names it remapped are appended to the lists.
inline bool LoadBuiltLevel(const std::string& out, int buildIndex, std::vector<int32_t>& loaded, std::vector<std::string>& remapped)
{
    PersistentManager& pm = GetPersistentManager();
    const std::string shared = "sharedassets" + std::to_string(buildIndex) + ".assets";
    for (const std::string& file : {std::string("globalgamemanagers.assets"), shared})
    {
        pm.SetPathRemap(file.c_str(), (out + "/" + file).c_str());
        remapped.push_back(file);
    }
    dynamic_array<int64_t> pathIDs(kMemTempAlloc);
    dynamic_array<const TypeRecord*> types(kMemTempAlloc);
    pm.CollectFileObjectsAndClasses("globalgamemanagers.assets", pathIDs, types);
    for (size_t i = 0; i < pathIDs.size(); ++i)
        if (types[i] == MonoScript::GetTypeStatic())
        {
            const int32_t id = pm.InstanceIDFromPathAndLocalID("globalgamemanagers.assets", pathIDs[i]);
            loaded.push_back(id);
            if (ResolvePPtr(id) == nullptr)
                return false;
        }
    const std::string level = out + "/level" + std::to_string(buildIndex);
    if (!pm.LoadFileCompletely(level.c_str()))
        return false;
    pathIDs.clear();
    types.clear();
    pm.CollectFileObjectsAndClasses(level.c_str(), pathIDs, types);
    for (int64_t pathID : pathIDs)
        loaded.push_back(pm.InstanceIDFromPathAndLocalID(level.c_str(), pathID));
    return true;
}

// The loaded level comes alive as the player opens it: its objects leave the file,
// its active roots switch on, and their components wake.
inline void WakeLoadedLevel(const std::vector<int32_t>& loaded)
{
    PersistentManager& pm = GetPersistentManager();
    for (int32_t id : loaded)
        if (Object* o = Object::IDToPointer(id); o != nullptr && o->GetTypeRecord() != MonoScript::GetTypeStatic())
        {
            pm.MakeObjectUnpersistent(id, kDontDestroyFromFile);
            if (o->Is<GameObject>())
                static_cast<GameObject*>(o)->MarkActiveStateUnknown();
        }
    for (int32_t id : loaded)
        if (Object* o = Object::IDToPointer(id); o != nullptr && o->Is<GameObject>())
        {
            auto* go = static_cast<GameObject*>(o);
            if (go->QueryComponent<Transform>()->GetParent() == nullptr && go->IsActive())
            {
                go->Deactivate(kNormalDeactivate);
                go->Activate();
            }
        }
}

// Destroys the loaded objects of the list: game objects first, which take their
// components with them, then whatever is left.
inline void DestroyLoaded(const std::vector<int32_t>& loaded)
{
    GetPersistentManager().FinishLoading();
    for (int32_t id : loaded)
        if (Object* o = Object::IDToPointer(id); o != nullptr && o->Is<GameObject>())
            DestroyObjectImmediate(o, true);
    for (int32_t id : loaded)
        if (Object* o = Object::IDToPointer(id))
            DestroyObjectImmediate(o, true);
}

// Closes every file of `out` and the remapped ones, and drops the remaps. The
// objects still loaded from them (assets the level's references loaded) go first.
inline void CloseBuiltFiles(const std::string& out, const std::vector<std::string>& remapped)
{
    PersistentManager& pm = GetPersistentManager();
    for (const auto& entry : std::filesystem::directory_iterator(out))
    {
        DestroyLoadedObjectsOfFile(entry.path().string());
        pm.CloseFile(entry.path().string().c_str(), true);
    }
    for (const std::string& file : remapped)
    {
        DestroyLoadedObjectsOfFile(file);
        pm.CloseFile(file.c_str(), true);
        pm.SetPathRemap(file.c_str(), "");
    }
}

// The first loaded game object of that name.
inline GameObject* FindLoaded(const std::vector<int32_t>& loaded, const char* name)
{
    for (int32_t id : loaded)
        if (Object* o = Object::IDToPointer(id); o != nullptr && o->Is<GameObject>() && std::strcmp(o->GetName(), name) == 0)
            return static_cast<GameObject*>(o);
    return nullptr;
}

template<class T>
T* LoadFirst(const std::string& path)
{
    const std::vector<T*> all = LoadAll<T>(path);
    return all.empty() ? nullptr : all.front();
}
}
