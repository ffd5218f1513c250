/*
 * Brings the object model up in two phases and takes it down again. The first phase registers
 * classes, builds types and aliases, starts the modules and only then runs the classes'
 * initialisation; the second runs post-initialisation and resolves message callbacks. Two
 * file-level flags record how far start-up has come, so a repeated call changes nothing and the
 * second phase refuses to run before the first. Clean-up clears both flags, after which start-up
 * can run again from the beginning.
 */
#include "Runtime/Misc/EngineInitialization.h"

#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/Object.h"
#include "Runtime/BaseClasses/TypeManager.h"
#include "Runtime/Misc/AdvertisingIdRequests.h"
#include "Runtime/Modules/ModuleRegistration.h"
#include "Runtime/Scripting/RegisterStaticModules.h"
#include "Runtime/Serialize/AwakeFromLoadQueue.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Serialize/SerializedFile.h"
#include "Runtime/Scripting/ScriptingInternalCalls.h"
#include "Runtime/Scripting/PluginMessageQueue.h"

namespace
{
bool s_NoGraphicsInitialized = false;
bool s_GraphicsInitialized = false;

int32_t Object_GetOffsetOfInstanceIDInCPlusPlusObject()
{
    return GetOffsetOfInstanceIDInCPlusPlusObject();
}

void RegisterObjectModelInternalCalls()
{
    AddInternalCall("SedgeEngine.Object::GetOffsetOfInstanceIDInCPlusPlusObject",
        &Object_GetOffsetOfInstanceIDInCPlusPlusObject);
    AddInternalCall("SedgeEngine.Application::RequestAdvertisingIdentifierAsync",
        &Application_RequestAdvertisingIdentifierAsync);
}
}

bool InitializeEngineNoGraphics()
{
    // The flag is set at the end of this function, so true means that the whole sequence below has
    // run.
    if (s_NoGraphicsInitialized)
        return true;
    Object::StaticInitialize();
    RegisterBuildClasses();
    InitializeAllTypes();
    BuildClassIDAliases();
    CreatePathNamePersistentManager();
    AwakeFromLoadQueue::RegisterAwakeBuckets();
    MessageHandler::Get().Initialize(Object::GetTypeStatic());
    InitializeManagerTypes();
    // Modules start before the classes' initialisation: classes register their
    // animation bindings there, through the animation module's interface.
    SetRegisterStaticModulesFunction(&RegisterStaticModules);
    ModuleCallbackTable& modules = GetModuleCallbackTable();
    RegisterModules(modules);
    modules.initializeModule.Invoke();
    CallInitializeClass();
    RegisterObjectModelInternalCalls();
    InstallPluginMessageQueue();
    s_NoGraphicsInitialized = true;
    return true;
}

bool InitializeEngineGraphics()
{
    // Post-initialisation needs the classes, modules and message handler set up by the first
    // phase, so without it the call reports false and does nothing.
    if (!s_NoGraphicsInitialized)
        return false;
    if (s_GraphicsInitialized)
        return true;
    CallPostInitializeClass();
    MessageHandler::Get().ResolveCallbacks();
    s_GraphicsInitialized = true;
    return true;
}

void CleanupEngine()
{
    // Only the first phase is required: an engine stopped before its graphics phase is cleaned up
    // in the same way.
    if (!s_NoGraphicsInitialized)
        return;
    CallCleanupClass();
    RemovePluginMessageQueue();
    MessageHandler::Get().Cleanup();
    ClearClassIDAliases();
    // Module clean-up after the classes' clean-up, which withdraws their bindings.
    ModuleCallbackTable& modules = GetModuleCallbackTable();
    RegisterModules(modules);
    modules.cleanupModule.Invoke();
    s_GraphicsInitialized = false;
    s_NoGraphicsInitialized = false;
}

bool IsEngineInitialized()
{
    // Still false between the two phases; only the end of the second one sets this flag.
    return s_GraphicsInitialized;
}
