#pragma once
// A fresh set of display states for each test, with the script calls the native
// GUI makes recorded instead of sent to scripts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Modules/IMGUI/GUIState.h"
#include "Modules/TextRendering/Public/Font.h"
#include "Runtime/BaseClasses/Tests/GameObjectTestSupport.h"

using gameobject_test::LogCapture;

// Gives a test font the characters of `text`, each 8 by 16 with an advance of 9.
inline void AddTestCharacters(TextRendering::Font& font, const std::u16string& text)
{
    for (char16_t c : text)
    {
        TextRendering::CharacterInfo info;
        info.index = c;
        info.uv = Rectf(0, 0, 0.1f, 0.1f);
        info.vert = Rectf(0, 0, 8, -16);
        info.advance = 9;
        font.GetImpl()->m_CharacterRects.push_back(info);
    }
}

struct GUITestCalls
{
    static inline std::vector<std::string>* log = nullptr;
    static void Record(const char* what)
    {
        if (log != nullptr)
            log->push_back(what);
    }
};

class GUIStateTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        DestroyGUIStates();
        DestroyGUISharedState();
        CreateGUIStates();
        GUITestCalls::log = &calls;
        GUIScriptCallbacks& c = GetGUIScriptCallbacks();
        m_SavedCallbacks = c;
        c = GUIScriptCallbacks();
        c.markGUIChanged = [] { GUITestCalls::Record("MarkGUIChanged"); };
        c.takeCapture = [] { GUITestCalls::Record("TakeCapture"); };
        c.removeCapture = [] { GUITestCalls::Record("RemoveCapture"); };
    }
    void TearDown() override
    {
        GetGUIScriptCallbacks() = m_SavedCallbacks;
        GUITestCalls::log = nullptr;
        DestroyGUIStates();
        DestroyGUISharedState();
    }

    GUIState& State(int32_t display = 0) { return GetGUIStateForDisplay(display); }

    // Starts an OnGUI call on display 0 for an event of the given type.
    void Begin(ControlIDList& list, int32_t type)
    {
        GUIState& s = State();
        s.Event().type = type;
        s.Clip().BeginEvent(s.Event());
        s.BeginOnGUI(list);
    }

    std::vector<std::string> calls;

private:
    GUIScriptCallbacks m_SavedCallbacks;
};
