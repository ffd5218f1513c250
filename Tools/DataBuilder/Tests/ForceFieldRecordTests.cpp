// Particle force fields in scene sources: the level carries each field's settings
// and a system's external forces; bad values fail with their line and damaged
// lines either build or fail with their line.
#include <gtest/gtest.h>

#include "Modules/ParticleSystem/ParticleSystem.h"
#include "Modules/ParticleSystem/ParticleSystemForceField.h"
#include "Runtime/BaseClasses/Tests/GameObjectTestSupport.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Player/Tests/PlayerTestSupport.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Tools/DataBuilder/DataBuilder.h"
#include "Tools/DataBuilder/Tests/SceneBuildTestSupport.h"

using namespace databuilder_test;

// Builds one fully described field, one disabled field without settings and one particle system,
// then reads them back from the level. The disabled field shows what a record leaves at its
// defaults.
TEST(ForceFieldRecords, LevelCarriesTheFieldsAndTheSystemsExternalForces)
{
    gameobject_test::EnsureEngine();
    const std::string folder = ScratchFolder();
    std::string error;
    ASSERT_TRUE(BuildScene(folder,
        "object Field\n  Transform position=0,1,0\n"
        "  ParticleSystemForceField shape=cylinder inner=0.5 outer=3 length=6 pivot=0.25 direction=1,-2,0.5 gravity=2 "
        "orbit=1.5 orbitBlend=0.5 drag=0.1 orientation=0.25,0.5\n"
        "object Off\n  Transform\n  ParticleSystemForceField enabled=false\n"
        "object Pushed\n  Transform\n  ParticleSystem externalForces=2.5\n",
        error)) << error;
    const std::string level = folder + "/out/level0";
    std::vector<ParticleSystemForceField*> fields = LoadAll<ParticleSystemForceField>(level);
    ASSERT_EQ(fields.size(), 2u);
    // The order in which the two fields load is not assumed; the enabled flag tells them apart.
    // Were both enabled, the second would be taken as the disabled one and the check on it below
    // would fail.
    ParticleSystemForceField* on = fields[0]->GetEnabled() ? fields[0] : fields[1];
    ParticleSystemForceField* off = on == fields[0] ? fields[1] : fields[0];
    const ForceFieldParameters& p = on->GetParameters();
    EXPECT_EQ(p.fieldShape, ForceFieldParameters::kCylinder);
    EXPECT_EQ(p.innerDistance, 0.5f);
    EXPECT_EQ(p.outerDistance, 3.0f);
    EXPECT_EQ(p.cylinderLength, 6.0f);
    EXPECT_EQ(p.gravityPivot, 0.25f);
    // The record's single direction triple is spread over three separate curves, one per axis, and
    // each constant is read from its curve's scalar.
    EXPECT_EQ(p.directionX.scalar, 1.0f);
    EXPECT_EQ(p.directionY.scalar, -2.0f);
    EXPECT_EQ(p.directionZ.scalar, 0.5f);
    EXPECT_EQ(p.gravityStrength.scalar, 2.0f);
    EXPECT_EQ(p.orbitSpeed.scalar, 1.5f);
    EXPECT_EQ(p.orbitBlend.scalar, 0.5f);
    // 0.1 has no exact binary form, so this equality needs the text to be parsed to the very float
    // that the literal 0.1f gives.
    EXPECT_EQ(p.dragStrength.scalar, 0.1f);
    // The orientation's two numbers are turns about x and z, as the error message below puts it,
    // yet the second is stored in the vector's y.
    EXPECT_EQ(p.randomOrientation.x, 0.25f);
    EXPECT_EQ(p.randomOrientation.y, 0.5f);
    EXPECT_FALSE(off->GetEnabled());
    // A record that names no shape gets a sphere.
    EXPECT_EQ(off->GetParameters().fieldShape, ForceFieldParameters::kSphere);
    std::vector<ParticleSystem*> systems = LoadAll<ParticleSystem>(level);
    ASSERT_EQ(systems.size(), 1u);
    // One number in the record does two things: externalForces=2.5 switches the module on and
    // becomes its multiplier.
    EXPECT_TRUE(systems[0]->GetModules().externalForces.enabled);
    EXPECT_EQ(systems[0]->GetModules().externalForces.multiplierCurve.scalar, 2.5f);
    // The two fields are on different game objects, so no object is destroyed twice.
    for (ParticleSystemForceField* field : fields)
        if (GameObject* go = field->GetGameObjectPtr())
            DestroyObjectImmediate(go);
    if (GameObject* go = systems[0]->GetGameObjectPtr())
        DestroyObjectImmediate(go);
    GetPersistentManager().CloseFile(level.c_str(), true);
}

TEST(ForceFieldRecords, BadValuesFailWithTheirLine)
{
    gameobject_test::EnsureEngine();
    const std::string folder = ScratchFolder();
    const struct
    {
        const char* scene;
        const char* message;
    } cases[] = {
        {"object A\n  ParticleSystemForceField shape=cone\n", "shape is not sphere, hemisphere, cylinder or box"},
        {"object A\n  ParticleSystemForceField outer=-1\n", "outer is not a number from 0"},
        {"object A\n  ParticleSystemForceField inner=2 outer=1\n", "outer is less than inner"},
        {"object A\n  ParticleSystemForceField pivot=1.5\n", "pivot is not a number from 0"},
        {"object A\n  ParticleSystemForceField gravity=nan\n", "gravity is not a number"},
        {"object A\n  ParticleSystemForceField direction=1,2\n", "direction is not x,y,z"},
        {"object A\n  ParticleSystemForceField orientation=2,0\n", "orientation is not x,z turns"},
        {"object A\n  ParticleSystemForceField enabled=maybe\n", "enabled is not true or false"},
        {"object A\n  ParticleSystemForceField texture=Volume\n", "unknown field \"texture\""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.scene);
        // Declared inside the loop so that a message left by an earlier case cannot satisfy the
        // checks of a later one.
        std::string error;
        EXPECT_FALSE(BuildScene(folder, c.scene, error));
        EXPECT_NE(error.find("scene.txt:2"), std::string::npos) << error;
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
}

TEST(ForceFieldRecords, DamagedLinesBuildOrFailWithTheirLine)
{
    gameobject_test::EnsureEngine();
    const std::string folder = ScratchFolder();
    // The starting line is a complete record that names every numeric setting plus a shape, so
    // that damage can fall on a name, a separator, a single number or a list. Some of its values
    // lie on a limit, such as inner=0 and the first orientation turn of 0.
    const std::string good = "ParticleSystemForceField shape=box inner=0 outer=2 length=4 pivot=0.5 direction=1,0,0 "
                             "gravity=2 orbit=1 orbitBlend=0.5 drag=0.1 orientation=0,0.25";
    // The characters passed along include the record's own separators, signs, digits and exponent
    // letters, the letters of the words inf and nan, and a tab and a quote.
    ExpectDamagedLinesBuildOrFail(folder, good, "=,.-+0123456789eE xyzabcshpereboxinfnan\t\"", 121);
}
