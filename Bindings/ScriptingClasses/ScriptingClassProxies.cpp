#include "Bindings/ScriptingClasses/ScriptingClassProxies.h"

namespace
{
const ScriptingClassProxyBatch* const kBatches[] = {
    &kCoreModuleProxyBatch,
    &kTerrainAndUIElementsProxyBatch,
    &kAudioTextCoreAndUIProxyBatch,
    &kIMGUIParticlesPhysicsAndTextProxyBatch,
    &kJavaGridWebRequestAndVFXProxyBatch,
    &kAnimationAndXRProxyBatch,
    &kAIAssetBundlesClothAndInputProxyBatch,
    &kARInputAnalyticsAndVideoProxyBatch,
};
}

const ScriptingClassProxyBatch* const* GetScriptingClassProxyBatches(size_t& count)
{
    count = std::size(kBatches);
    return kBatches;
}
