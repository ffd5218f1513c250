#pragma once
// The rich-text tests' script start: the UI module and the rich-text package in
// the UI assembly, as the player registers them; and the clean-up of the engine
// objects a test made through the script API.
#include <set>

#include <gtest/gtest.h>

#include "Packages/UI/RichText/RichTextComponent.h"
#include "Packages/UI/UIModule.h"
#include "Platform/ScriptRuntime/ScriptRuntime.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Shaders/Material.h"

inline void RegisterRichTextForTests(sr::Image*)
{
    sr::Image* ui = sr::GetOrCreateImage(SedgeEngine::UI::kUIAssembly);
    SedgeEngine::UI::RegisterUIModule(ui);
    RichText::RegisterRichText(ui);
}

// Assets, meshes, materials and textures are engine objects the script side
// makes and only destroys on request: each test's are destroyed when it ends
// (what the suites made before it is kept).
class RichTextMadeObjects : public ::testing::EmptyTestEventListener
{
    static inline std::set<int32_t> m_Before;

    template<class F>
    static void ForEachMade(F f)
    {
        dynamic_array<Object*> all(kMemTempAlloc);
        for (const TypeRecord* type : {Mesh::GetTypeStatic(), Material::GetTypeStatic(), Texture2D::GetTypeStatic(), MonoBehaviour::GetTypeStatic()})
            Object::CollectObjectsOfType(type, all);
        for (Object* o : all)
        {
            // Components go with their game objects.
            if (auto* behaviour = dynamic_cast<MonoBehaviour*>(o); behaviour != nullptr && behaviour->GetGameObjectPtr() != nullptr)
                continue;
            f(o);
        }
    }

public:
    void OnTestStart(const ::testing::TestInfo&) override
    {
        m_Before.clear();
        ForEachMade([&](Object* o) { m_Before.insert(o->GetInstanceID()); });
    }
    void OnTestEnd(const ::testing::TestInfo&) override { destroyMade(); }
    // A test that drew on a device of its own calls this before the device goes.
    static void destroyMade()
    {
        std::vector<int32_t> made;
        ForEachMade([&](Object* o) {
            if (m_Before.count(o->GetInstanceID()) == 0)
                made.push_back(o->GetInstanceID());
        });
        for (int32_t id : made)
            if (Object* o = Object::IDToPointer(id))
                DestroyObjectImmediate(o, true);
    }
};

inline const bool kRichTextMadeObjectsListened = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new RichTextMadeObjects);
    return true;
}();
