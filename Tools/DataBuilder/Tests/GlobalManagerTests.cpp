// The global managers a built data folder holds: the 2D physics settings with
// their defaults, so that the player's 2D worlds have the default gravity (a
// folder without them got worlds without gravity, where no body falls).
#include <gtest/gtest.h>

#include <string>

#include "Modules/Physics2D/Public/Physics2DSettings.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/Tests/GameObjectTestSupport.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Player/Tests/PlayerTestSupport.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Tools/DataBuilder/Tests/SceneBuildTestSupport.h"

TEST(GlobalManagers, HoldThe2DPhysicsSettingsWithTheirDefaults)
{
    gameobject_test::EnsureEngine();
    const std::string folder = ScratchFolder();
    std::string error;
    ASSERT_TRUE(databuilder_test::BuildScene(folder, "object A\n  Transform\n", error)) << error;
    const std::string managers = folder + "/out/globalgamemanagers";
    PersistentManager& pm = GetPersistentManager();
    Object* loaded = pm.LoadObject(pm.PathAndPathIDToInstanceID(managers.c_str(), kPhysics2DSettings + 1));
    ASSERT_NE(loaded, nullptr);
    ASSERT_TRUE(loaded->Is(Physics2DSettings::GetTypeStatic()));
    const auto* settings = static_cast<Physics2DSettings*>(loaded);
    EXPECT_EQ(settings->GetGravity().x, 0.0f);
    EXPECT_EQ(settings->GetGravity().y, -9.81f);
    DestroyObjectImmediate(loaded);
    pm.CloseFile(managers.c_str(), true);
}
