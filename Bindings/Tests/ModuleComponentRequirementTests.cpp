// The modules' component-requirement lists: their pairs in order, the classes
// this build registers resolved to their type records, the others left as
// unregistered records, and each module's registration in the module table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Bindings/ModuleComponentRequirements.h"
#include "Runtime/BaseClasses/TypeManager.h"
#include "Runtime/Misc/EngineInitialization.h"

namespace
{
// "?" for a class the build does not register.
std::vector<std::string> Pairs(const ModuleDescriptor& d)
{
    std::vector<std::string> out;
    for (size_t i = 0; i < d.pairCount; ++i)
    {
        // Both records are read without a null check, so a class that isn't registered still needs
        // a record of its own in the list.
        const TypeRecord* c = d.pairs[i].component;
        const TypeRecord* r = d.pairs[i].required;
        // The type index decides, not the name: a registered class gives its name, and one without
        // a valid index gives the question mark. A pair can thus read "?>Transform".
        const std::string component = c->HasValidRuntimeTypeIndex() ? c->className : "?";
        out.push_back(component + ">" + (r->HasValidRuntimeTypeIndex() ? r->className : "?"));
    }
    return out;
}

TEST(ModuleComponentRequirements, ListsNameTheirPairsInOrder)
{
    // The engine is initialised before the lists are read, because the names depend on valid
    // runtime type indices.
    InitializeEngineNoGraphics();
    using List = std::vector<std::string>;
    const std::string T = "Transform";
    EXPECT_EQ(Pairs(*GetAudioComponentRequirements()),
        (List{"AudioListener>" + T, "AudioSource>" + T, "?>" + T, "?>AudioBehaviour", "?>AudioBehaviour", "?>AudioBehaviour",
            "?>AudioBehaviour", "?>AudioBehaviour", "?>AudioBehaviour"}));
    // The renderer's pair occurs twice on purpose of the comparison: order and repeats both count,
    // so removing a duplicate from the list fails here.
    EXPECT_EQ(Pairs(*GetParticleSystemComponentRequirements()),
        (List{"ParticleSystem>" + T, "ParticleSystemRenderer>" + T, "ParticleSystemRenderer>" + T, "?>" + T}));
    EXPECT_EQ(Pairs(*GetPhysicsComponentRequirements()),
        (List{"Rigidbody>" + T, "Collider>" + T, "CharacterController>" + T, "?>" + T, "CapsuleCollider>" + T, "BoxCollider>" + T,
            "SphereCollider>" + T, "?>Rigidbody", "Joint>Rigidbody", "?>Rigidbody", "SpringJoint>Rigidbody", "?>Rigidbody",
            "?>Rigidbody", "?>Rigidbody"}));
    List physics2D = {"Rigidbody2D>" + T, "Collider2D>" + T, "CircleCollider2D>" + T, "?>" + T, "?>" + T, "BoxCollider2D>" + T,
        "PolygonCollider2D>" + T, "?>Rigidbody2D", "?>" + T};
    // Eleven rounds of two pairs, after the nine above and before the one below, make 9 + 22 + 1 =
    // 32 pairs.
    for (int i = 0; i < 11; ++i)
        physics2D.insert(physics2D.end(), {"?>" + T, "?>Rigidbody2D"});
    physics2D.push_back("?>Rigidbody2D");
    EXPECT_EQ(Pairs(*GetPhysics2DComponentRequirements()), physics2D);
    EXPECT_EQ(Pairs(*GetSpriteMaskComponentRequirements()), (List{"SpriteMask>" + T}));
    EXPECT_EQ(Pairs(*GetTextRenderingComponentRequirements()), (List{"GUIText>" + T, "TextMesh>" + T, "TextMesh>MeshRenderer"}));
    EXPECT_EQ(Pairs(*GetUIComponentRequirements()), (List{"Canvas>RectTransform"}));
    EXPECT_EQ(Pairs(*GetVideoComponentRequirements()), (List{"VideoPlayer>" + T}));
    // A module without requirements still has a descriptor. Its null list goes with a count of 0,
    // so a loop over the pairs, like the one in Pairs, does not touch the pointer.
    for (ModuleDescriptor* empty : {GetImageConversionComponentRequirements(), GetTLSComponentRequirements(),
             GetSedgeWebRequestComponentRequirements(), GetIMGUIComponentRequirements(), GetSedgeConnectComponentRequirements()})
    {
        EXPECT_EQ(empty->pairs, nullptr);
        EXPECT_EQ(empty->pairCount, 0u);
    }
    // Each call fills the same record.
    EXPECT_EQ(GetUIComponentRequirements(), GetUIComponentRequirements());
}

TEST(ModuleComponentRequirements, EachModuleRegistersItsListThenItsHooks)
{
    // A table local to the test starts empty, so the counts below come from this one registration
    // call.
    ModuleCallbackTable table;
    RegisterModuleComponentRequirements(table);
    ASSERT_EQ(table.moduleDescriptors.size(), 18u);
    // Descriptors are compared by address, which works because a getter hands out the same record
    // on every call. Positions 0 and 6 are pinned, so moving either module in the registration
    // order fails here.
    EXPECT_EQ(table.moduleDescriptors[0], GetAudioComponentRequirements());
    EXPECT_EQ(table.moduleDescriptors[6], GetUIComponentRequirements());
    // One initialise hook and one cleanup hook for each of the 18 descriptors.
    EXPECT_EQ(table.initializeModule.GetNumRegistered(), 18u);
    EXPECT_EQ(table.cleanupModule.GetNumRegistered(), 18u);
    // The hooks only have to run to the end, initialisation before cleanup; nothing is checked
    // afterwards.
    table.initializeModule.Invoke();
    table.cleanupModule.Invoke();
}
}
