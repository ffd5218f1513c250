#pragma once
// The steps the scene-load benchmarks share: a script asset written to a file of
// its own (a scene names its scripts from another file, as from the global
// managers' assets) and a scene file loaded as a scene loads it through the
// persistent manager: read with fresh IDs (the objects are the scene's, not the
// file's), moved from the integration table to a wake-up queue, registered,
// repaired and woken in bucket order.
#include <string>

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Serialize/AwakeFromLoadQueue.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Serialize/SerializedFileWriter.h"

namespace scene_load_steps
{
// The script asset of the class, written alone at path ID 1 and loaded back from
// the file (it stays loaded while scenes name it); null when the file cannot be written.
inline MonoScript* WriteScriptFile(const std::string& path, const char* className, const char* nameSpace, const char* assembly)
{
    MonoScript* script = Object::Produce<MonoScript>();
    script->SetName(className);
    script->SetClassIdentity(className, nameSpace, assembly);
    SerializedFileWriter writer(path.c_str());
    writer.AddObject(*script, 1);
    const bool written = writer.WriteToFile(path.c_str());
    DestroyObjectImmediate(script, true);
    if (!written)
        return nullptr;
    PersistentManager& pm = GetPersistentManager();
    return static_cast<MonoScript*>(ResolvePPtr(pm.InstanceIDFromPathAndLocalID(path.c_str(), 1)));
}

// Loads the whole file as a scene; `ids` receives every object it made.
inline void LoadAsScene(const std::string& path, dynamic_array<int32_t>& ids)
{
    PersistentManager& pm = GetPersistentManager();
    LoadProgress progress;
    ids.clear();
    pm.LoadWholeFile(path.c_str(), PersistentManager::kLoadWithReservedIDs, &progress);
    // Objects read because others pointed at them are waiting too.
    pm.CollectReadyInstanceIDs(ids, true);
    AwakeFromLoadQueue queue(kMemTempAlloc);
    pm.MoveObjectsToQueue(ids.data(), ids.size(), queue, true);
    queue.SortEachBucketByInstanceID();
    queue.AwakeFromLoad(kDidLoadThreaded);
}
}
