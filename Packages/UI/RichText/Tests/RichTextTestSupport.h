#pragma once
// The rich-text tests' script start: the UI module and the rich-text package in
// the UI assembly, as the player registers them.
#include "Packages/UI/RichText/RichTextComponent.h"
#include "Packages/UI/UIModule.h"
#include "Platform/ScriptRuntime/ScriptRuntime.h"

inline void RegisterRichTextForTests(sr::Image*)
{
    sr::Image* ui = sr::GetOrCreateImage(SedgeEngine::UI::kUIAssembly);
    SedgeEngine::UI::RegisterUIModule(ui);
    RichText::RegisterRichText(ui);
}
