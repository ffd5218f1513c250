#include "Bindings/ScriptingClasses/ScriptingClassProxies.h"

namespace
{
constexpr char kAIModule[] = "SedgeEngine.AIModule.dll";
constexpr char kAssetBundleModule[] = "SedgeEngine.AssetBundleModule.dll";
constexpr char kClothModule[] = "SedgeEngine.ClothModule.dll";
constexpr char kInputModule[] = "SedgeEngine.InputModule.dll";
constexpr char kARModule[] = "SedgeEngine.ARModule.dll";
constexpr char kInputLegacyModule[] = "SedgeEngine.InputLegacyModule.dll";
constexpr char kSedgeAnalyticsModule[] = "SedgeEngine.SedgeAnalyticsModule.dll";
constexpr char kVideoModule[] = "SedgeEngine.VideoModule.dll";

// The AI, asset-bundle, cloth and input-system modules.
constexpr ScriptingClassProxyDescription kAIAssetBundlesClothAndInputProxies[] = {
    {kAIModule, "SedgeEngine.AI", nullptr, "NavMesh", 8},
    {kAIModule, "SedgeEngine.AI", nullptr, "NavMeshBuildSource", 1},
    {kAIModule, "SedgeEngine.AI", nullptr, "NavMeshTriangulation", 1},
    {kAssetBundleModule, "SedgeEngine", nullptr, "AssetBundleCreateRequest", 8},
    {kAssetBundleModule, "SedgeEngine", nullptr, "AssetBundleRecompressOperation", 8},
    {kAssetBundleModule, "SedgeEngine", nullptr, "AssetBundleRequest", 8},
    {kAssetBundleModule, "SedgeEngine", nullptr, "BuildCompression", 1},
    {kClothModule, "SedgeEngine", nullptr, "ClothSkinningCoefficient", 1},
    {kClothModule, "SedgeEngine", nullptr, "ClothSphereColliderPair", 1},
    {kInputModule, "SedgeEngineInternal.Input", nullptr, "NativeInputSystem", 8},
};
ScriptingClassProxy s_AIAssetBundlesClothAndInputProxies[std::size(kAIAssetBundlesClothAndInputProxies)];

// The AR and legacy-input modules, then the analytics and video modules.
constexpr ScriptingClassProxyDescription kARInputAnalyticsAndVideoProxies[] = {
    {kARModule, "SedgeEngine.XR.Tango", nullptr, "PoseData", 1},
    {kInputLegacyModule, "SedgeEngine", nullptr, "SendMouseEvents", 8},
    {kSedgeAnalyticsModule, "SedgeEngine.Analytics", nullptr, "AnalyticsSessionInfo", 8},
    {kSedgeAnalyticsModule, "SedgeEngine.Analytics", nullptr, "AnalyticsSessionState", 1},
    {kSedgeAnalyticsModule, "SedgeEngine.Analytics", nullptr, "ContinuousEvent", 8},
    {kSedgeAnalyticsModule, "SedgeEngine", nullptr, "RemoteConfigSettings", 8},
    {kSedgeAnalyticsModule, "SedgeEngine", "RemoteConfigSettingsHelper", "Tag", 1},
    {kSedgeAnalyticsModule, "SedgeEngine", nullptr, "RemoteSettings", 8},
    {kVideoModule, "SedgeEngine.Experimental.Video", nullptr, "VideoClipPlayable", 1},
    {kVideoModule, "SedgeEngine.Video", nullptr, "Video3DLayout", 1},
    {kVideoModule, "SedgeEngine.Video", nullptr, "VideoAspectRatio", 1},
    {kVideoModule, "SedgeEngine.Video", nullptr, "VideoAudioOutputMode", 1},
    {kVideoModule, "SedgeEngine.Video", nullptr, "VideoClip", 8},
    {kVideoModule, "SedgeEngine.Video", nullptr, "VideoPlayer", 8},
    {kVideoModule, "SedgeEngine.Video", nullptr, "VideoRenderMode", 1},
    {kVideoModule, "SedgeEngine.Video", nullptr, "VideoSource", 1},
    {kVideoModule, "SedgeEngine.Video", nullptr, "VideoTimeReference", 1},
    {kVideoModule, "SedgeEngine.Video", nullptr, "VideoTimeSource", 1},
    {kVideoModule, "SedgeEngineInternal.Video", nullptr, "VideoError", 1},
    {kVideoModule, "SedgeEngineInternal.Video", nullptr, "VideoPixelFormat", 1},
    {kVideoModule, "SedgeEngineInternal.Video", nullptr, "VideoPlayback", 8},
    {kVideoModule, "SedgeEngineInternal.Video", nullptr, "VideoPlaybackMgr", 8},
};
ScriptingClassProxy s_ARInputAnalyticsAndVideoProxies[std::size(kARInputAnalyticsAndVideoProxies)];

}

extern const ScriptingClassProxyBatch kAIAssetBundlesClothAndInputProxyBatch = {kAIAssetBundlesClothAndInputProxies, s_AIAssetBundlesClothAndInputProxies, std::size(kAIAssetBundlesClothAndInputProxies)};
extern const ScriptingClassProxyBatch kARInputAnalyticsAndVideoProxyBatch = {kARInputAnalyticsAndVideoProxies, s_ARInputAnalyticsAndVideoProxies, std::size(kARInputAnalyticsAndVideoProxies)};

namespace
{
ScriptingClassProxyBatchInitializer<kAIAssetBundlesClothAndInputProxyBatch, std::size(kAIAssetBundlesClothAndInputProxies)> s_AIAssetBundlesClothAndInputInitializer;
ScriptingClassProxyBatchInitializer<kARInputAnalyticsAndVideoProxyBatch, std::size(kARInputAnalyticsAndVideoProxies)> s_ARInputAnalyticsAndVideoInitializer;
}
