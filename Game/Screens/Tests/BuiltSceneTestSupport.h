#pragma once
// Scenes the data builder writes from a data folder, built once per suite and
// loaded back as the player loads them, with the shipped language tables in the
// resources store. `Suite` keeps each suite's built folder its own.
#include "Game/Screens/Tests/ScreenTestSupport.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Player/Tests/PlayerTestSupport.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Tools/DataBuilder/DataBuilder.h"
#include "Tools/DataBuilder/Tests/SceneBuildTestSupport.h"

namespace ScreenTests
{
template<class Suite>
class BuiltSceneTest : public ScreenTest
{
protected:
    // Builds `dataFolder` the first time a test of the suite asks.
    void BuildOnce(const std::string& dataFolder)
    {
        if (!s_Folder.empty())
            return;
        s_Folder = ScratchFolder();
        std::filesystem::create_directories(s_Folder + "/out");
        // The texts refer to the built-in font, which the builder writes first.
        GetPersistentManager().SetPathRemap("library/sedge default resources", (s_Folder + "/out/sedge default resources").c_str());
        {
            DataBuilder builder;
            s_Built = builder.Build(dataFolder, s_Folder + "/out");
            s_Error = builder.GetError();
        }
        // What the builder made for the built-in skin lives until it is finalized.
        sr::CollectGarbage();
        sr::RunPendingFinalizers();
        for (const auto& entry : std::filesystem::directory_iterator(s_Folder + "/out"))
            GetPersistentManager().CloseFile(entry.path().string().c_str(), true);
    }
    void TearDown() override
    {
        databuilder_test::DestroyLoaded(m_Loaded);
        DestroyLoadedObjectsOfFile("globalgamemanagers.assets");
        ScreenTest::TearDown();
        databuilder_test::CloseBuiltFiles(s_Folder + "/out", m_Remapped);
    }
    // The built-in resources the texts loaded (the font and its texture) go with the suite.
    static void TearDownTestSuite()
    {
        PersistentManager& pm = GetPersistentManager();
        const char* builtins = "library/sedge default resources";
        dynamic_array<int64_t> pathIDs(kMemTempAlloc);
        dynamic_array<const TypeRecord*> types(kMemTempAlloc);
        pm.CollectFileObjectsAndClasses(builtins, pathIDs, types);
        for (int64_t pathID : pathIDs)
            if (Object* o = Object::IDToPointer(pm.InstanceIDFromPathAndLocalID(builtins, pathID)))
                DestroyObjectImmediate(o, true);
        pm.CloseFile(builtins, true);
        pm.SetPathRemap(builtins, "");
    }

    // The five shipped language tables in the resources store, and a live manager.
    LocalizationManager* UseShippedLanguages()
    {
        for (const char* code : {"en", "de", "fr", "es", "ja"})
        {
            std::ifstream in(std::string(SEDGE_SCREENS_DATA_DIR) + "/../Localization/" + code + ".json", std::ios::binary);
            std::ostringstream text;
            text << in.rdbuf();
            TextAsset* asset = Object::Produce<TextAsset>();
            asset->SetName(code);
            asset->SetScriptText(core::string(text.str().c_str()));
            m_Resources->AddResource(core::string((std::string("Localization/") + code).c_str()), *asset);
            m_ObjectIDs.push_back(asset->GetInstanceID());
        }
        return S::Typed::AddComponent<LocalizationManager>(Wrap(Make("BootLocalization")));
    }

    // As the player loads a scene: the scripts, then the whole level. The scene comes
    // alive as the player opens it: its objects leave the file, its active roots
    // switch on, and the components wake and start on the next frame.
    void LoadBuilt(int buildIndex)
    {
        ASSERT_TRUE(s_Built) << s_Error;
        ASSERT_TRUE(databuilder_test::LoadBuiltLevel(s_Folder + "/out", buildIndex, m_Loaded, m_Remapped));
        databuilder_test::WakeLoadedLevel(m_Loaded);
    }
    GameObject* Find(const char* name) { return databuilder_test::FindLoaded(m_Loaded, name); }
    // The script of type T on the loaded object of that name; null when there is none.
    template<class T>
    T* Script(const char* object)
    {
        GameObject* go = Find(object);
        for (int i = 0; go != nullptr && i < go->GetComponentCount(); ++i)
            if (auto* behaviour = dynamic_cast<MonoBehaviour*>(&go->GetComponentAtIndex(i)))
                if (auto* instance = sr::As<T>(reinterpret_cast<System::Object*>(behaviour->GetScriptInstance())))
                    return instance;
        return nullptr;
    }

    static inline std::string s_Folder;
    static inline std::string s_Error;
    static inline bool s_Built = false;
    std::vector<int32_t> m_Loaded;
    std::vector<std::string> m_Remapped;
};
} // namespace ScreenTests
