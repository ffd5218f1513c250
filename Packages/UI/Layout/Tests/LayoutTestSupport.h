/*
 * Builds small scenes for layout tests and runs the shared rebuild registry by hand, so a test
 * decides when layout happens. MakeRect creates the objects and remembers their ids, Add and its
 * wrappers attach script components, and a test then calls Flush before reading results through
 * PlacedRect. A derived fixture calls StartWith once per suite and chains to SetUp and TearDown,
 * which flush the registry at both ends of each test.
 */
#pragma once
// A fixture for layout tests: rect objects under one root, script components
// added to them, and the script faces of their rect transforms.
#include <gtest/gtest.h>

#include <vector>

#include "Packages/UI/Core/CanvasScriptAPI.h"
#include "Packages/UI/Layout/LayoutCore.h"
#include "Packages/UI/UIModule.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Scripting/BindingHelpers.h"
#include "Runtime/Scripting/Tests/ScriptingTestSupport.h"
#include "Runtime/Transform/RectTransform.h"
#include "ScriptAPI/TextRenderingModule/TextRendering.h"

namespace SE = SedgeEngine;
namespace SUI = SedgeEngine::UI;

class LayoutFixture : public ScriptComponentTest
{
protected:
    // Returns void because a fatal assertion such as ASSERT_TRUE can only be used in a function
    // that does.
    static void StartWith(const char* assembly, void (*registerOnce)(sr::Image* image))
    {
        ASSERT_TRUE(StartScriptingWithTestAssembly(assembly, registerOnce));
    }
    void SetUp() override
    {
        InstallDelayedCallManager();
        Flush();
    }
    void TearDown() override
    {
        // Goes backwards so that children are destroyed before their parents, which were made
        // earlier. An id whose object is already gone yields null and is skipped.
        for (auto it = made.rbegin(); it != made.rend(); ++it)
            if (Object* o = Object::IDToPointer(*it))
                DestroyObjectHighLevel(o);
        made.clear();
        Flush();
        RestoreDelayedCallManager();
    }
    // Runs the registry's pass, so queues start and end empty.
    static void Flush() { SUI::CanvasRebuildRegistry::get_Shared()->RunRebuilds(); }
    static int32_t QueuedLayoutTargets() { return SUI::CanvasRebuildRegistry::get_Shared()->m_LayoutQueue->get_Count(); }

    // A rect object of `w` x `h` under `parent` (none: a new root), anchored at
    // its parent's bottom-left corner with a centred pivot.
    SE::RectTransform* MakeRect(const char* name, SE::RectTransform* parent, float w, float h)
    {
        const char* components[] = {"RectTransform"};
        GameObject& go = CreateGameObject(name, components, 1);
        made.push_back(go.GetInstanceID());
        if (parent != nullptr)
            go.QueryTransform()->SetParent(Native(parent), Transform::kLocalPositionStays);
        SE::RectTransform* rect = Wrap(go);
        // With both anchors on one point, the size delta below is the size itself and not a
        // difference from the parent's size.
        rect->set_anchorMin(SE::Vector2 {0, 0});
        rect->set_anchorMax(SE::Vector2 {0, 0});
        rect->set_sizeDelta(SE::Vector2 {w, h});
        return rect;
    }
    static SE::RectTransform* Wrap(GameObject& go)
    {
        // The cast is unchecked: the object must have been created with a RectTransform, as
        // MakeRect does.
        return reinterpret_cast<SE::RectTransform*>(ScriptingWrapperFor(go.QueryTransform()));
    }
    static Transform* Native(SE::RectTransform* rect) { return static_cast<Transform*>(rect->GetCachedPtr()); }
    static GameObject& NativeObject(SE::RectTransform* rect) { return Native(rect)->GetGameObject(); }

    template<class T>
    static T* Add(SE::RectTransform* on, const char* image, const char* ns, const char* name)
    {
        MonoBehaviour* behaviour = Object::Produce<MonoBehaviour>();
        // The script class is bound before the component joins the object, so Reset and the awake
        // call already work on an instance of that class. The final cast is unchecked, so T must
        // be the named class or a base of it.
        behaviour->GetScriptReference().SetScriptByClass(*behaviour, sr::FindClass(sr::FindImage(image), ns, name), nullptr);
        NativeObject(on).AppendComponent(behaviour);
        behaviour->Reset();
        behaviour->AwakeFromLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
        return reinterpret_cast<T*>(behaviour->GetScriptInstance());
    }
    template<class T>
    static T* AddUI(SE::RectTransform* on, const char* name)
    {
        return Add<T>(on, SUI::kUIAssembly, "SedgeEngine.UI", name);
    }
    // Sets widths only and leaves the heights unset. Passing -1 leaves a width unset too.
    SUI::LayoutElement* AddElement(SE::RectTransform* on, float minW, float prefW, float flexW, int32_t priority = 1)
    {
        auto* e = AddUI<SUI::LayoutElement>(on, "LayoutElement");
        e->set_widthMinimum(minW);
        e->set_widthPreferred(prefW);
        e->set_widthFlexible(flexW);
        e->set_sizePriority(priority);
        return e;
    }
    // The rect's left and top edges in its parent's space measured from the
    // parent's top-left corner, and its size.
    static SE::Rect PlacedRect(SE::RectTransform* child)
    {
        const SE::Vector2 size = child->get_sizeDelta();
        const SE::Vector2 pivot = child->get_pivot();
        const SE::Vector2 at = child->get_anchoredPosition();
        return SE::Rect {at.x - size.x * pivot.x, -(at.y + size.y * (1 - pivot.y)), size.x, size.y};
    }

    // Ids, not pointers, so a test may destroy an object early without leaving TearDown a dangling
    // entry.
    std::vector<int32_t> made;
};
