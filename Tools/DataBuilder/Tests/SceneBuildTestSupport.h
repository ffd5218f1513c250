#pragma once
// The record tests' scratch project: one scene source built into folder/out,
// with the written files closed again so a test can load what it needs.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Serialize/PersistentManager.h"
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

// Destroys the objects of a file that are loaded (assets a level's references
// pulled in), loading none of the others.
inline void DestroyLoadedObjectsOf(const std::string& path)
{
    PersistentManager& pm = GetPersistentManager();
    dynamic_array<int64_t> pathIDs(kMemTempAlloc);
    dynamic_array<const TypeRecord*> types(kMemTempAlloc);
    pm.CollectFileObjectsAndClasses(path.c_str(), pathIDs, types);
    for (int64_t pathID : pathIDs)
        if (Object* o = Object::IDToPointer(pm.InstanceIDFromPathAndLocalID(path.c_str(), pathID)))
            DestroyObjectImmediate(o, true);
}

template<class T>
T* LoadFirst(const std::string& path)
{
    const std::vector<T*> all = LoadAll<T>(path);
    return all.empty() ? nullptr : all.front();
}
}
