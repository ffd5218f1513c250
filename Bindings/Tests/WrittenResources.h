#pragma once
// A resources store as the player reads it: assets written by the serialized-file
// writer into "resources.assets", the resource manager that lists them written
// into a file of its own and loaded back from it, then installed in its slot.
// The originals are destroyed before anything is read, so every asset a test gets
// was loaded from the file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Player/ResourceManager.h"
#include "Runtime/Scripting/TextAsset.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Serialize/SerializedFileWriter.h"
#include "Runtime/Transform/Transform.h"

class WrittenResources
{
public:
    struct Text
    {
        const char* path;
        const char* name;
        const char* text;
    };

    // Text assets, and one prefab (a game object with its transform) per prefab path.
    WrittenResources(const std::vector<Text>& texts, const std::vector<const char*>& prefabs)
    {
        const char* root = std::getenv("SEDGE_TEST_TMP");
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_Folder = std::string(root != nullptr && *root ? root : "/tmp/sedge-test") + "/" + info->test_suite_name() + "." +
            info->name();
        std::filesystem::remove_all(m_Folder);
        std::filesystem::create_directories(m_Folder);
        m_Assets = m_Folder + "/resources.assets";
        m_Managers = m_Folder + "/resourcemanager";

        std::vector<Object*> made;
        ResourceManager* manager = Object::Produce<ResourceManager>();
        made.push_back(manager);
        SerializedFileWriter assets(m_Assets.c_str());
        int64_t pathID = 1;
        for (const Text& t : texts)
        {
            TextAsset* asset = Object::Produce<TextAsset>();
            asset->SetName(t.name);
            asset->SetScriptText(t.text);
            assets.AddObject(*asset, pathID++);
            manager->AddResource(t.path, *asset);
            made.push_back(asset);
        }
        const char* transform[] = {"Transform"};
        for (const char* path : prefabs)
        {
            const char* slash = std::strrchr(path, '/');
            GameObject& go = CreateGameObject(slash != nullptr ? slash + 1 : path, transform, 1);
            assets.AddObject(go, pathID++);
            assets.AddObject(*go.QueryTransform(), pathID++);
            manager->AddResource(path, go);
            made.push_back(&go);
        }
        EXPECT_TRUE(assets.WriteToFile(m_Assets.c_str()));
        SerializedFileWriter managers(m_Managers.c_str());
        managers.AddObject(*manager, 1);
        EXPECT_TRUE(managers.WriteToFile(m_Managers.c_str()));
        for (Object* o : made)
        {
            if (o->Is<GameObject>())
                DestroyObjectImmediate(o, true);
            else
                DeleteObjectAndUnregister(o);
        }

        m_Saved = ManagerInstanceAt(kResourceManager);
        Object* loaded = ResolvePPtr(GetPersistentManager().InstanceIDFromPathAndLocalID(m_Managers.c_str(), 1));
        EXPECT_TRUE(loaded != nullptr && loaded->Is<ResourceManager>());
        SetManagerInstance(kResourceManager, loaded);
    }

    ~WrittenResources()
    {
        SetManagerInstance(kResourceManager, m_Saved);
        PersistentManager& pm = GetPersistentManager();
        pm.FinishLoading(); // nothing half-loaded keeps a file open
        std::vector<int32_t> fromFiles;
        for (const std::string& path : {m_Assets, m_Managers})
            for (int64_t pathID = 1; pathID < 64; ++pathID)
                fromFiles.push_back(pm.InstanceIDFromPathAndLocalID(path.c_str(), pathID));
        // Game objects first: they take their components along.
        for (int pass = 0; pass < 2; ++pass)
            for (int32_t id : fromFiles)
                if (Object* o = Object::IDToPointer(id))
                    if ((pass == 0) == o->Is<GameObject>())
                    {
                        if (pass == 0)
                            DestroyObjectImmediate(o, true);
                        else
                            DeleteObjectAndUnregister(o);
                    }
        pm.CloseFile(m_Assets.c_str(), true);
        pm.CloseFile(m_Managers.c_str(), true);
    }

    WrittenResources(const WrittenResources&) = delete;
    WrittenResources& operator=(const WrittenResources&) = delete;

private:
    std::string m_Folder, m_Assets, m_Managers;
    Object* m_Saved = nullptr;
};
