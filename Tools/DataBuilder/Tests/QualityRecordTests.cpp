// The project's quality record: the global managers file carries the six
// default quality levels with the chosen level in force; a level outside them
// fails with its line.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "Runtime/BaseClasses/Tests/GameObjectTestSupport.h"
#include "Runtime/Graphics/QualitySettings.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Player/Tests/PlayerTestSupport.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Tools/DataBuilder/DataBuilder.h"

namespace
{
bool BuildProject(const std::string& folder, const std::string& project, std::string& error)
{
    FILE* file = std::fopen((folder + "/project.txt").c_str(), "wb");
    if (file == nullptr)
        return false;
    std::fwrite(project.data(), 1, project.size(), file);
    std::fclose(file);
    std::filesystem::create_directories(folder + "/out");
    DataBuilder builder;
    const bool ok = builder.Build(folder, folder + "/out");
    error = builder.GetError();
    for (const char* name : {"globalgamemanagers", "globalgamemanagers.assets"})
        GetPersistentManager().CloseFile((folder + "/out/" + name).c_str(), true);
    return ok;
}
} // namespace

TEST(QualityRecord, GlobalManagersCarryTheLevelsWithTheChosenOneInForce)
{
    gameobject_test::EnsureEngine();
    const std::string folder = ScratchFolder();
    std::string error;
    ASSERT_TRUE(BuildProject(folder, "quality level=2\n", error)) << error;
    {
        const std::string managers = folder + "/out/globalgamemanagers";
        PersistentManager& pm = GetPersistentManager();
        Object* loaded = pm.LoadObject(pm.PathAndPathIDToInstanceID(managers.c_str(), kQualitySettings + 1));
        ASSERT_NE(loaded, nullptr);
        ASSERT_TRUE(loaded->Is(QualitySettings::GetTypeStatic()));
        const QualitySettings* quality = static_cast<QualitySettings*>(loaded);
        EXPECT_EQ(quality->GetLevels().size(), 6u);
        EXPECT_EQ(quality->GetCurrentIndex(), 2);
        EXPECT_STREQ(quality->GetCurrent().name.c_str(), "Medium");
        DestroyObjectImmediate(loaded);
        pm.CloseFile(managers.c_str(), true);
    }
    EXPECT_FALSE(BuildProject(folder, "\nquality level=6\n", error));
    EXPECT_NE(error.find("project.txt:2"), std::string::npos) << error;
    EXPECT_FALSE(BuildProject(folder, "quality preset=3\n", error));
}
