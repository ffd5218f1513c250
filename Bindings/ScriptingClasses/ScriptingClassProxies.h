#pragma once
// The class proxies of the build's script assemblies, in batches of generated
// descriptions (one static initialiser each), and the few proxy values that
// native code reads.
#include <cstddef>
#include <iterator>

#include "Runtime/Scripting/ScriptingManagedProxySupport.h"

// Field accessors: "CachedPtr" of SedgeEngine.Object; "Text", "Image" and
// "Tooltip" of SedgeEngine.GUIContent.
extern ManagedFieldAccessor g_ObjectProxyFields[1];
extern ManagedFieldAccessor g_GUIContentProxyFields[3];

extern const ScriptingClassProxyBatch kCoreModuleProxyBatch;
extern const ScriptingClassProxyBatch kTerrainAndUIElementsProxyBatch;
extern const ScriptingClassProxyBatch kAudioTextCoreAndUIProxyBatch;
extern const ScriptingClassProxyBatch kIMGUIParticlesPhysicsAndTextProxyBatch;
extern const ScriptingClassProxyBatch kJavaGridWebRequestAndVFXProxyBatch;
extern const ScriptingClassProxyBatch kAnimationAndXRProxyBatch;
extern const ScriptingClassProxyBatch kAIAssetBundlesClothAndInputProxyBatch;
extern const ScriptingClassProxyBatch kARInputAnalyticsAndVideoProxyBatch;

// Every batch of the build.
const ScriptingClassProxyBatch* const* GetScriptingClassProxyBatches(size_t& count);

// The script class of GUI styles: the GUIStyle proxy's class, null while unresolved.
ScriptingClassPtr GetGUIStyleProxyClass();
