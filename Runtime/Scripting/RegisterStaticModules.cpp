/*
 * Fills the module callback table by calling the registration function of each linked module in
 * turn. The calls run strictly from top to bottom on the one table from GetModuleCallbackTable.
 */
#include "Runtime/Scripting/RegisterStaticModules.h"

#include "Bindings/ModuleComponentRequirements.h"
#include "Modules/IMGUI/IMGUIModule.h"
#include "Modules/InputLegacy/LegacyInputModule.h"
#include "Modules/JSONSerialize/Public/JSONScriptObject.h"
#include "Modules/ParticleSystem/ParticleSystemModuleRegistration.h"
#include "Modules/TextRendering/TextRenderingModule.h"
#include "Modules/UI/UIModule.h"
#include "Runtime/Animation/AnimationModule.h"
#include "Runtime/GI/Enlighten/EnlightenRuntimeManager.h"
#include "Runtime/Modules/ModuleRegistration.h"
#include "Runtime/Mono/SerializationBackend_DirectMemoryAccess/TransferScriptObject.h"

void RegisterStaticModules()
{
    ModuleCallbackTable& table = GetModuleCallbackTable();
    // The order of these calls is part of the contract. A registration can count only on modules
    // listed above it, so a new one belongs below those it needs.
    RegisterModule_Core(table);
    RegisterAnimationModule(table);
    RegisterParticleSystemModule(table);
    RegisterModuleComponentRequirements(table);
    RegisterModule_ScriptSerialization(table);
    RegisterJSONSerializeModule(table);
    RegisterLegacyInputModule(table);
    TextRendering::RegisterTextRenderingModule(table);
    UI::RegisterUIModule(table);
    RegisterIMGUIModule(table);
    RegisterEnlightenModule(table);
}
