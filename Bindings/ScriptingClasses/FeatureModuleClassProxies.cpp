#include "Bindings/ScriptingClasses/ScriptingClassProxies.h"

#include <string>

ManagedFieldAccessor g_GUIContentProxyFields[3] = {{-1, "Text", nullptr}, {-1, "Image", nullptr}, {-1, "Tooltip", nullptr}};

namespace
{
constexpr char kTerrainModule[] = "SedgeEngine.TerrainModule.dll";
constexpr char kUIElementsModule[] = "SedgeEngine.UIElementsModule.dll";
constexpr char kAccessibilityModule[] = "SedgeEngine.AccessibilityModule.dll";
constexpr char kAudioModule[] = "SedgeEngine.AudioModule.dll";
constexpr char kDirectorModule[] = "SedgeEngine.DirectorModule.dll";
constexpr char kTextCoreModule[] = "SedgeEngine.TextCoreModule.dll";
constexpr char kTilemapModule[] = "SedgeEngine.TilemapModule.dll";
constexpr char kUIModule[] = "SedgeEngine.UIModule.dll";
constexpr char kVRModule[] = "SedgeEngine.VRModule.dll";
constexpr char kIMGUIModule[] = "SedgeEngine.IMGUIModule.dll";
constexpr char kParticleSystemModule[] = "SedgeEngine.ParticleSystemModule.dll";
constexpr char kPhysicsModule[] = "SedgeEngine.PhysicsModule.dll";
constexpr char kTextRenderingModule[] = "SedgeEngine.TextRenderingModule.dll";
constexpr char kAndroidJNIModule[] = "SedgeEngine.AndroidJNIModule.dll";
constexpr char kGridModule[] = "SedgeEngine.GridModule.dll";
constexpr char kSedgeWebRequestModule[] = "SedgeEngine.SedgeWebRequestModule.dll";
constexpr char kVFXModule[] = "SedgeEngine.VFXModule.dll";

// The terrain and UI-elements modules.
constexpr ScriptingClassProxyDescription kTerrainAndUIElementsProxies[] = {
    {kTerrainModule, "SedgeEngine", nullptr, "DetailPrototype", 8},
    {kTerrainModule, "SedgeEngine", nullptr, "SplatPrototype", 8},
    {kTerrainModule, "SedgeEngine", nullptr, "Terrain", 8},
    {kTerrainModule, "SedgeEngine", nullptr, "TerrainData", 8},
    {kTerrainModule, "SedgeEngine", nullptr, "TerrainLayer", 8},
    {kTerrainModule, "SedgeEngine", nullptr, "TreePrototype", 8},
    {kTerrainModule, "SedgeEngine", nullptr, "PatchExtents", 1},
    {kTerrainModule, "SedgeEngine", nullptr, "TreeInstance", 1},
    {kTerrainModule, "SedgeEngine.Experimental.TerrainAPI", nullptr, "TerrainCallbacks", 8},
    {kTerrainModule, "SedgeEngine.Experimental.TerrainAPI", nullptr, "TerrainUtility", 8},
    {kUIElementsModule, "SedgeEngine.UIElements.UIR", nullptr, "Utility", 8},
    {kUIElementsModule, "SedgeEngine.Yoga", nullptr, "Native", 8},
};
ScriptingClassProxy s_TerrainAndUIElementsProxies[std::size(kTerrainAndUIElementsProxies)];

// The accessibility, audio, director, text-core, tilemap, UI and VR modules.
constexpr ScriptingClassProxyDescription kAudioTextCoreAndUIProxies[] = {
    {kAccessibilityModule, "SedgeEngine.Accessibility", nullptr, "VisionUtility", 8},
    {kAudioModule, "SedgeEngine.Audio", nullptr, "AudioClipPlayable", 1},
    {kAudioModule, "SedgeEngine.Audio", nullptr, "AudioMixerPlayable", 1},
    {kAudioModule, "SedgeEngine.Audio", nullptr, "AudioPlayableOutput", 1},
    {kAudioModule, "SedgeEngine", nullptr, "AudioClip", 8},
    {kAudioModule, "SedgeEngine", nullptr, "AudioSettings", 8},
    {kAudioModule, "SedgeEngine", nullptr, "WebCamDevice", 1},
    {kAudioModule, "SedgeEngine.Experimental.Audio", nullptr, "AudioSampleProvider", 8},
    {kDirectorModule, "SedgeEngine.Playables", nullptr, "PlayableDirector", 8},
    {kTextCoreModule, "SedgeEngine.TextCore", nullptr, "Glyph", 8},
    {kTextCoreModule, "SedgeEngine.TextCore", nullptr, "FaceInfo", 1},
    {kTextCoreModule, "SedgeEngine.TextCore", nullptr, "GlyphMetrics", 1},
    {kTextCoreModule, "SedgeEngine.TextCore", nullptr, "GlyphRect", 1},
    {kTextCoreModule, "SedgeEngine.TextCore.LowLevel", nullptr, "GlyphAdjustmentRecord", 1},
    {kTextCoreModule, "SedgeEngine.TextCore.LowLevel", nullptr, "GlyphLoadFlags", 1},
    {kTextCoreModule, "SedgeEngine.TextCore.LowLevel", nullptr, "GlyphMarshallingStruct", 1},
    {kTextCoreModule, "SedgeEngine.TextCore.LowLevel", nullptr, "GlyphPackingMode", 1},
    {kTextCoreModule, "SedgeEngine.TextCore.LowLevel", nullptr, "GlyphPairAdjustmentRecord", 1},
    {kTextCoreModule, "SedgeEngine.TextCore.LowLevel", nullptr, "GlyphRenderMode", 1},
    {kTextCoreModule, "SedgeEngine.TextCore.LowLevel", nullptr, "GlyphValueRecord", 1},
    {kTilemapModule, "SedgeEngine.Tilemaps", nullptr, "ITilemap", 8},
    {kTilemapModule, "SedgeEngine.Tilemaps", nullptr, "TileBase", 8},
    {kTilemapModule, "SedgeEngine.Tilemaps", nullptr, "Tile", 8},
    {kTilemapModule, "SedgeEngine.Tilemaps", nullptr, "TileAnimationData", 1},
    {kTilemapModule, "SedgeEngine.Tilemaps", nullptr, "TileData", 1},
    {kUIModule, "SedgeEngine", nullptr, "Canvas", 8},
    {kVRModule, "SedgeEngine.XR", nullptr, "XRDevice", 8},
};
ScriptingClassProxy s_AudioTextCoreAndUIProxies[std::size(kAudioTextCoreAndUIProxies)];

// The immediate-mode GUI, particle-system, physics and text-rendering modules.
constexpr ScriptingClassProxyDescription kIMGUIParticlesPhysicsAndTextProxies[] = {
    {kIMGUIModule, "SedgeEngine", nullptr, "Event", 8},
    {kIMGUIModule, "SedgeEngine", nullptr, "GUI", 8},
    {kIMGUIModule, "SedgeEngine", nullptr, "GUIContent", 8, g_GUIContentProxyFields, 3},
    {kIMGUIModule, "SedgeEngine", nullptr, "GUILayoutEntry", 8},
    {kIMGUIModule, "SedgeEngine", nullptr, "GUILayoutGroup", 8},
    {kIMGUIModule, "SedgeEngine", nullptr, "GUIScrollGroup", 8},
    {kIMGUIModule, "SedgeEngine", nullptr, "GUISkin", 8},
    {kIMGUIModule, "SedgeEngine", nullptr, "GUIStyle", 8},
    {kIMGUIModule, "SedgeEngine", nullptr, "GUITargetAttribute", 8},
    {kIMGUIModule, "SedgeEngine", nullptr, "GUIUtility", 8},
    {kIMGUIModule, "SedgeEngine", nullptr, "ScrollViewState", 8},
    {kIMGUIModule, "SedgeEngine", nullptr, "SliderState", 8},
    {kIMGUIModule, "SedgeEngine", nullptr, "TextEditor", 8},
    {kParticleSystemModule, "SedgeEngine", nullptr, "ParticleSystem", 8},
    {kParticleSystemModule, "SedgeEngine", nullptr, "ParticleSystemRenderer", 8},
    {kParticleSystemModule, "SedgeEngine", nullptr, "ParticleCollisionEvent", 1},
    {kParticleSystemModule, "SedgeEngine", nullptr, "ParticleSystemVertexStream", 1},
    {kParticleSystemModule, "SedgeEngine", "ParticleSystem", "Particle", 1},
    {kPhysicsModule, "SedgeEngine", nullptr, "Collider", 8},
    {kPhysicsModule, "SedgeEngine", nullptr, "BoxCollider", 8},
    {kPhysicsModule, "SedgeEngine", nullptr, "CapsuleCollider", 8},
    {kPhysicsModule, "SedgeEngine", nullptr, "Collision", 8},
    {kPhysicsModule, "SedgeEngine", nullptr, "ControllerColliderHit", 8},
    {kPhysicsModule, "SedgeEngine", nullptr, "MeshCollider", 8},
    {kPhysicsModule, "SedgeEngine", nullptr, "Physics", 8},
    {kPhysicsModule, "SedgeEngine", nullptr, "SphereCollider", 8},
    {kPhysicsModule, "SedgeEngine", nullptr, "ContactPoint", 1},
    {kPhysicsModule, "SedgeEngine", nullptr, "RaycastHit", 1},
    {kTextRenderingModule, "SedgeEngine", nullptr, "Font", 8},
    {kTextRenderingModule, "SedgeEngine", nullptr, "TextGenerator", 8},
    {kTextRenderingModule, "SedgeEngine", nullptr, "CharacterInfo", 1},
    {kTextRenderingModule, "SedgeEngine", nullptr, "UICharInfo", 1},
    {kTextRenderingModule, "SedgeEngine", nullptr, "UILineInfo", 1},
    {kTextRenderingModule, "SedgeEngine", nullptr, "UIVertex", 1},
};
ScriptingClassProxy s_IMGUIParticlesPhysicsAndTextProxies[std::size(kIMGUIParticlesPhysicsAndTextProxies)];

// The Java-bridge, grid, web-request and visual-effect modules.
constexpr ScriptingClassProxyDescription kJavaGridWebRequestAndVFXProxies[] = {
    {kAndroidJNIModule, "SedgeEngine", nullptr, "_AndroidJNIHelper", 8},
    {kAndroidJNIModule, "SedgeEngine", nullptr, "AndroidJNIHelper", 8},
    {kGridModule, "SedgeEngine", nullptr, "GridLayout", 8},
    {kSedgeWebRequestModule, "SedgeEngine.Networking", nullptr, "CertificateHandler", 8},
    {kSedgeWebRequestModule, "SedgeEngine.Networking", nullptr, "DownloadHandler", 8},
    {kSedgeWebRequestModule, "SedgeEngine.Networking", nullptr, "SedgeWebRequestAsyncOperation", 8},
    {kSedgeWebRequestModule, "SedgeEngineInternal", nullptr, "WebRequestUtils", 8},
    {kVFXModule, "SedgeEngine.Experimental.VFX", nullptr, "VFXEventAttribute", 8},
    {kVFXModule, "SedgeEngine.Experimental.VFX", nullptr, "VFXExpressionMesh", 8},
    {kVFXModule, "SedgeEngine.Experimental.VFX", nullptr, "VFXExpressionNoise", 8},
    {kVFXModule, "SedgeEngine.Experimental.VFX", nullptr, "VFXExpressionValues", 8},
    {kVFXModule, "SedgeEngine.Experimental.VFX", nullptr, "VFXManager", 8},
    {kVFXModule, "SedgeEngine.Experimental.VFX", nullptr, "VFXSpawnerCallbacks", 8},
    {kVFXModule, "SedgeEngine.Experimental.VFX", nullptr, "VFXSpawnerState", 8},
    {kVFXModule, "SedgeEngine.Experimental.VFX", nullptr, "VisualEffectObject", 8},
    {kVFXModule, "SedgeEngine.Experimental.VFX", nullptr, "VisualEffectAsset", 8},
};
ScriptingClassProxy s_JavaGridWebRequestAndVFXProxies[std::size(kJavaGridWebRequestAndVFXProxies)];

}

extern const ScriptingClassProxyBatch kTerrainAndUIElementsProxyBatch = {kTerrainAndUIElementsProxies, s_TerrainAndUIElementsProxies, std::size(kTerrainAndUIElementsProxies)};
extern const ScriptingClassProxyBatch kAudioTextCoreAndUIProxyBatch = {kAudioTextCoreAndUIProxies, s_AudioTextCoreAndUIProxies, std::size(kAudioTextCoreAndUIProxies)};
extern const ScriptingClassProxyBatch kIMGUIParticlesPhysicsAndTextProxyBatch = {kIMGUIParticlesPhysicsAndTextProxies, s_IMGUIParticlesPhysicsAndTextProxies, std::size(kIMGUIParticlesPhysicsAndTextProxies)};
extern const ScriptingClassProxyBatch kJavaGridWebRequestAndVFXProxyBatch = {kJavaGridWebRequestAndVFXProxies, s_JavaGridWebRequestAndVFXProxies, std::size(kJavaGridWebRequestAndVFXProxies)};

namespace
{
ScriptingClassProxyBatchInitializer<kTerrainAndUIElementsProxyBatch, std::size(kTerrainAndUIElementsProxies)> s_TerrainAndUIElementsInitializer;
ScriptingClassProxyBatchInitializer<kAudioTextCoreAndUIProxyBatch, std::size(kAudioTextCoreAndUIProxies)> s_AudioTextCoreAndUIInitializer;
ScriptingClassProxyBatchInitializer<kIMGUIParticlesPhysicsAndTextProxyBatch, std::size(kIMGUIParticlesPhysicsAndTextProxies)> s_IMGUIParticlesPhysicsAndTextInitializer;
ScriptingClassProxyBatchInitializer<kJavaGridWebRequestAndVFXProxyBatch, std::size(kJavaGridWebRequestAndVFXProxies)> s_JavaGridWebRequestAndVFXInitializer;
}

namespace
{
constexpr size_t IndexOfGUIStyle()
{
    for (size_t i = 0; i < std::size(kIMGUIParticlesPhysicsAndTextProxies); ++i)
        if (std::char_traits<char>::compare(kIMGUIParticlesPhysicsAndTextProxies[i].className, "GUIStyle", 9) == 0)
            return i;
    return std::size(kIMGUIParticlesPhysicsAndTextProxies);
}
static_assert(IndexOfGUIStyle() < std::size(kIMGUIParticlesPhysicsAndTextProxies), "the GUIStyle proxy is listed");
}

ScriptingClassPtr GetGUIStyleProxyClass()
{
    return s_IMGUIParticlesPhysicsAndTextProxies[IndexOfGUIStyle()].klass;
}
