/*
 * Holds an ordered table that ties script classes to the functions registering their internal
 * calls, and offers two ways to use it. RegisterBuildInternalCalls walks the table and runs the
 * registrars, each of which, like those for AsyncOperation and Camera, passes pairs of script name
 * and native function to AddInternalCall. GetBuildInternalCallRegistrars hands out the same table
 * with its length, so a caller can read it without registering anything. The table is constant and
 * private to this source, so both functions see the same entries in the same order. The includes
 * above it declare the registrars, so a row for a new binding file needs its header there too.
 */
#include "Runtime/Scripting/ScriptingInternalCalls.h"

#include "Bindings/AnalyticsBindings.h"
#include "Bindings/AnimationBindings.h"
#include "Bindings/AnimationCurveBindings.h"
#include "Bindings/ApplicationBindings.h"
#include "Bindings/AsyncGPUReadbackBindings.h"
#include "Bindings/AsyncOperationBindings.h"
#include "Bindings/CameraBindings.h"
#include "Bindings/ComponentBindings.h"
#include "Bindings/ComputeShaderBindings.h"
#include "Bindings/CoroutineBindings.h"
#include "Bindings/DebugBindings.h"
#include "Bindings/DisplayBindings.h"
#include "Bindings/GameObjectBindings.h"
#include "Bindings/GraphicsBindings.h"
#include "Bindings/ImageConversionBindings.h"
#include "Bindings/InputBindings.h"
#include "Bindings/GUILayerBindings.h"
#include "Bindings/LightBindings.h"
#include "Bindings/LowLevelBindings.h"
#include "Bindings/MathBindings.h"
#include "Bindings/MonoBehaviourBindings.h"
#include "Bindings/ObjectBindings.h"
#include "Bindings/PlayableBindings.h"
#include "Bindings/PlayerPrefsBindings.h"
#include "Bindings/RectOffsetBindings.h"
#include "Bindings/RectTransformBindings.h"
#include "Bindings/MeshBindings.h"
#include "Bindings/RendererBindings.h"
#include "Bindings/ResourcesBindings.h"
#include "Bindings/SceneManagerBindings.h"
#include "Bindings/ShaderBindings.h"
#include "Bindings/SpriteBindings.h"
#include "Bindings/ScreenBindings.h"
#include "Bindings/SystemInfoBindings.h"
#include "Bindings/TextureBindings.h"
#include "Bindings/TimeBindings.h"
#include "Bindings/TouchScreenKeyboardBindings.h"
#include "Bindings/TransformBindings.h"
#include "Modules/AndroidJNI/Public/AndroidJNIBindingsHelpers.h"
#include "Modules/Animation/ScriptBindings/AnimatorBindings.h"
#include "Modules/Audio/ScriptBindings/AudioBindings.h"
#include "Modules/IMGUI/ScriptBindings/IMGUIBindings.h"
#include "Modules/JSONSerialize/Public/JSONUtility.h"
#include "Modules/Physics/ScriptBindings/PhysicsBindings.h"
#include "Modules/ParticleSystem/ScriptBindings/ParticleSystemBindings.h"
#include "Modules/Physics2D/ScriptBindings/Physics2DBindings.h"
#include "Modules/SedgeWebRequest/SedgeWebRequestBindings.h"
#include "Modules/TextCore/Native/FontEngine/FontEngineBindings.h"
#include "Modules/TextRendering/ScriptBindings/TextRenderingBindings.h"
#include "Modules/VNET/ScriptBindings/VNETBindings.h"
#include "Modules/UI/ScriptBindings/UIBindings.h"
#include "Modules/Video/ScriptBindings/VideoBindings.h"

namespace
{
// The build's internal calls by script class, in the fixed registration order:
// legacy animation, the Java bridge, the animator, camera ray casts, input,
// JSON, particle system, canvas and UI, Game Center, immediate-mode GUI,
// analytics, audio, the core module, image conversion, 3D physics, 2D physics,
// text rendering and the font engine, web requests, video and the low-level
// network transport. A class stands twice where two modules contribute calls.
// Each entry names the class, how many calls the shipped scripts use and the
// registrar of its binding file; classes whose module is not built yet have none.
const BuildInternalCallRegistrar kBuildRegistrars[] = {
    {"SedgeEngine.Animation", 3, &RegisterBindings_SedgeEngine_Animation},
    {"SedgeEngine.AndroidJNIHelper", 1, &RegisterBindings_SedgeEngine_AndroidJNIHelper},
    {"SedgeEngine.AndroidJNI", 60, &RegisterBindings_SedgeEngine_AndroidJNI},
    {"SedgeEngine.Animator", 27, &RegisterBindings_SedgeEngine_Animator},
    {"SedgeEngine.CameraRaycastHelper", 2, &RegisterBindings_SedgeEngine_CameraRaycastHelper},
    {"SedgeEngine.Input", 24, &RegisterBindings_SedgeEngine_Input},
    {"SedgeEngine.JsonUtility", 1, &RegisterBindings_SedgeEngine_JsonUtility},
    {"SedgeEngine.ParticleSystem", 5, &RegisterBindings_SedgeEngine_ParticleSystem},
    {"SedgeEngine.ParticleCollisionEvent", 1, &RegisterBindings_SedgeEngine_ParticleCollisionEvent},
    {"SedgeEngine.ParticleSystemExtensionsImpl", 1, &RegisterBindings_SedgeEngine_ParticleSystemExtensionsImpl},
    {"SedgeEngine.ParticleSystem/MainModule", 8, &RegisterBindings_SedgeEngine_ParticleSystem_MainModule},
    {"SedgeEngine.ParticleSystem/EmissionModule", 1, &RegisterBindings_SedgeEngine_ParticleSystem_EmissionModule},
    {"SedgeEngine.ParticleSystemRenderer", 1, &RegisterBindings_SedgeEngine_ParticleSystemRenderer},
    {"SedgeEngine.CanvasGroup", 5, &RegisterBindings_SedgeEngine_CanvasGroup},
    {"SedgeEngine.CanvasRenderer", 22, &RegisterBindings_SedgeEngine_CanvasRenderer},
    {"SedgeEngine.RectTransformUtility", 3, &RegisterBindings_SedgeEngine_RectTransformUtility},
    {"SedgeEngine.Canvas", 21, &RegisterBindings_SedgeEngine_Canvas},
    {"SedgeEngine.UISystemProfilerApi", 3, &RegisterBindings_SedgeEngine_UISystemProfilerApi},
    {"SedgeEngine.SocialPlatforms.GameCenter.GameCenterPlatform", 18, nullptr},
    {"SedgeEngine.SocialPlatforms.GameCenter.GcLeaderboard", 3, nullptr},
    {"SedgeEngine.Event", 20, &RegisterBindings_SedgeEngine_Event},
    {"SedgeEngine.GUISettings", 1, &RegisterBindings_SedgeEngine_GUISettings},
    {"SedgeEngine.GUIStyleState", 5, &RegisterBindings_SedgeEngine_GUIStyleState},
    {"SedgeEngine.GUIStyle", 38, &RegisterBindings_SedgeEngine_GUIStyle},
    {"SedgeEngine.GUI", 19, &RegisterBindings_SedgeEngine_GUI},
    {"SedgeEngine.GUIClip", 6, &RegisterBindings_SedgeEngine_GUIClip},
    {"SedgeEngine.GUILayoutUtility", 2, &RegisterBindings_SedgeEngine_GUILayoutUtility},
    {"SedgeEngine.GUIUtility", 16, &RegisterBindings_SedgeEngine_GUIUtility},
    {"SedgeEngine.Analytics.CustomEventData", 9, &RegisterBindings_SedgeEngine_Analytics_CustomEventData},
    {"SedgeEngine.RemoteConfigSettings", 1, &RegisterBindings_SedgeEngine_RemoteConfigSettings},
    {"SedgeEngine.RemoteSettings", 1, &RegisterBindings_SedgeEngine_RemoteSettings},
    {"SedgeEngine.Analytics.Analytics", 3, &RegisterBindings_SedgeEngine_Analytics_Analytics},
    {"SedgeEngine.AudioClip", 8, &RegisterBindings_SedgeEngine_AudioClip},
    {"SedgeEngine.AudioSource", 9, &RegisterBindings_SedgeEngine_AudioSource},
    {"SedgeEngine.Experimental.Audio.AudioSampleProvider", 2, &RegisterBindings_SedgeEngine_Experimental_Audio_AudioSampleProvider},
    {"SedgeEngine.Application", 20, &RegisterBindings_SedgeEngine_Application},
    {"SedgeEngine.Experimental.Rendering.ScriptableRuntimeReflectionSystemSettings", 1,
        &RegisterBindings_SedgeEngine_Experimental_Rendering_ScriptableRuntimeReflectionSystemSettings},
    {"SedgeEngine.SpriteRenderer", 4, &RegisterBindings_SedgeEngine_SpriteRenderer},
    {"SedgeEngine.SedgeLogWriter", 1, &RegisterBindings_SedgeEngine_SedgeLogWriter},
    {"SedgeEngine.DebugLogHandler", 2, &RegisterBindings_SedgeEngine_DebugLogHandler},
    {"SedgeEngine.Debug", 2, &RegisterBindings_SedgeEngine_Debug},
    {"SedgeEngine.Gizmos", 7, &RegisterBindings_SedgeEngine_Gizmos},
    {"SedgeEngine.NoAllocHelpers", 1, &RegisterBindings_SedgeEngine_NoAllocHelpers},
    {"SedgeEngine.Profiling.Profiler", 2, &RegisterBindings_SedgeEngine_Profiling_Profiler},
    {"SedgeEngine.Random", 6, &RegisterBindings_SedgeEngine_Random},
    {"SedgeEngine.Cursor", 1, &RegisterBindings_SedgeEngine_Cursor},
    {"SedgeEngine.Display", 3, &RegisterBindings_SedgeEngine_Display},
    {"SedgeEngine.Gradient", 3, &RegisterBindings_SedgeEngine_Gradient},
    {"SedgeEngine.Experimental.Rendering.GraphicsFormatUtility", 5, &RegisterBindings_SedgeEngine_Experimental_Rendering_GraphicsFormatUtility},
    {"SedgeEngine.Rendering.GraphicsSettings", 1, &RegisterBindings_SedgeEngine_Rendering_GraphicsSettings},
    {"SedgeEngine.Light", 3, &RegisterBindings_SedgeEngine_Light_Lighting},
    {"SedgeEngine.Matrix4x4", 3, &RegisterBindings_SedgeEngine_Matrix4x4},
    {"SedgeEngine.Vector3", 1, &RegisterBindings_SedgeEngine_Vector3},
    // The list's 8 and transform synchronisation's Euler angles of chosen axes.
    {"SedgeEngine.Quaternion", 11, &RegisterBindings_SedgeEngine_Quaternion},
    {"SedgeEngine.Mathf", 3, &RegisterBindings_SedgeEngine_Mathf},
    {"SedgeEngine.MonoBehaviour", 15, &RegisterBindings_SedgeEngine_MonoBehaviour},
    {"SedgeEngine.RectTransform", 11, &RegisterBindings_SedgeEngine_RectTransform},
    {"SedgeEngine.SceneManagement.Scene", 2, &RegisterBindings_SedgeEngine_SceneManagement_Scene},
    {"SedgeEngine.AnimationCurve", 7, &RegisterBindings_SedgeEngine_AnimationCurve},
    {"SedgeEngine.GameObject", 17, &RegisterBindings_SedgeEngine_GameObject},
    {"SedgeEngine.SystemInfo", 28, &RegisterBindings_SedgeEngine_SystemInfo},
    {"SedgeEngine.TextAsset", 1, &RegisterBindings_SedgeEngine_TextAsset},
    {"SedgeEngine.Object", 13, &RegisterBindings_SedgeEngine_Object},
    {"SedgeEngine.AsyncOperation", 3, &RegisterBindings_SedgeEngine_AsyncOperation},
    {"SedgeEngine.Screen", 6, &RegisterBindings_SedgeEngine_Screen},
    {"SedgeEngine.Graphics", 12, &RegisterBindings_SedgeEngine_Graphics},
    {"SedgeEngine.GL", 15, &RegisterBindings_SedgeEngine_GL},
    {"SedgeEngine.QualitySettings", 3, &RegisterBindings_SedgeEngine_QualitySettings},
    {"SedgeEngine.RenderSettings", 4, &RegisterBindings_SedgeEngine_RenderSettings},
    {"SedgeEngine.Shader", 3, &RegisterBindings_SedgeEngine_Shader},
    {"SedgeEngine.Material", 22, &RegisterBindings_SedgeEngine_Material},
    {"SedgeEngine.ComputeShader", 1, &RegisterBindings_SedgeEngine_ComputeShader},
    {"SedgeEngine.iOS.NotificationHelper", 2, &RegisterBindings_SedgeEngine_iOS_NotificationHelper},
    {"SedgeEngine.Coroutine", 1, &RegisterBindings_SedgeEngine_Coroutine},
    {"SedgeEngine.ScriptableObject", 2, &RegisterBindings_SedgeEngine_ScriptableObject},
    {"SedgeEngine.SceneManagement.SceneManager", 5, &RegisterBindings_SedgeEngine_SceneManagement_SceneManager},
    {"SedgeEngine.Texture", 8, &RegisterBindings_SedgeEngine_Texture},
    {"SedgeEngine.Texture2D", 13, &RegisterBindings_SedgeEngine_Texture2D},
    {"SedgeEngine.Cubemap", 2, &RegisterBindings_SedgeEngine_Cubemap},
    {"SedgeEngine.Texture3D", 4, &RegisterBindings_SedgeEngine_Texture3D},
    {"SedgeEngine.Texture2DArray", 2, &RegisterBindings_SedgeEngine_Texture2DArray},
    {"SedgeEngine.CubemapArray", 2, &RegisterBindings_SedgeEngine_CubemapArray},
    {"SedgeEngine.RenderTexture", 18, &RegisterBindings_SedgeEngine_RenderTexture},
    {"SedgeEngine.Handheld", 1, &RegisterBindings_SedgeEngine_Handheld},
    {"SedgeEngine.S2D.SpriteAtlasManager", 1, &RegisterBindings_SedgeEngine_S2D_SpriteAtlasManager},
    {"SedgeEngine.S2D.SpriteAtlas", 1, &RegisterBindings_SedgeEngine_S2D_SpriteAtlas},
    {"SedgeEngine.Sprite", 16, &RegisterBindings_SedgeEngine_Sprite},
    {"SedgeEngine.TouchScreenKeyboard", 12, &RegisterBindings_SedgeEngine_TouchScreenKeyboard},
    {"Sedge.Collections.LowLevel.Unsafe.UnsafeUtility", 3, &RegisterBindings_Sedge_Collections_LowLevel_Unsafe_UnsafeUtility},
    {"SedgeEngine.Behaviour", 3, &RegisterBindings_SedgeEngine_Behaviour},
    {"SedgeEngine.Experimental.Rendering.BuiltinRuntimeReflectionSystem", 1,
        &RegisterBindings_SedgeEngine_Experimental_Rendering_BuiltinRuntimeReflectionSystem},
    {"SedgeEngine.Component", 6, &RegisterBindings_SedgeEngine_Component},
    {"SedgeEngine.RectOffset", 14, &RegisterBindings_SedgeEngine_RectOffset},
    {"SedgeEngine.GUILayer", 1, &RegisterBindings_SedgeEngine_GUILayer},
    {"SedgeEngine.Light", 9, &RegisterBindings_SedgeEngine_Light},
    {"SedgeEngine.MeshFilter", 3, &RegisterBindings_SedgeEngine_MeshFilter},
    {"SedgeEngine.Resources", 4, &RegisterBindings_SedgeEngine_Resources},
    {"SedgeEngine.Time", 9, &RegisterBindings_SedgeEngine_Time},
    {"SedgeEngine.Playables.PlayableHandle", 2, &RegisterBindings_SedgeEngine_Playables_PlayableHandle},
    {"SedgeEngine.Camera", 36, &RegisterBindings_SedgeEngine_Camera},
    {"SedgeEngine.Mesh", 14, &RegisterBindings_SedgeEngine_Mesh},
    {"SedgeEngine.PlayerPrefs", 6, &RegisterBindings_SedgeEngine_PlayerPrefs},
    {"SedgeEngine.SortingLayer", 1, &RegisterBindings_SedgeEngine_SortingLayer},
    {"SedgeEngine.ComputeBuffer", 4, &RegisterBindings_SedgeEngine_ComputeBuffer},
    {"SedgeEngine.PlayerConnectionInternal", 7, &RegisterBindings_SedgeEngine_PlayerConnectionInternal},
    // The list's 29 and transform synchronisation's three: the one-walk read of world
    // position and rotation, and the claim and read of its change watch.
    {"SedgeEngine.Transform", 33, &RegisterBindings_SedgeEngine_Transform},
    {"SedgeEngine.UnhandledExceptionHandler", 1, &RegisterBindings_SedgeEngine_UnhandledExceptionHandler},
    {"SedgeEngine.CullingGroup", 1, &RegisterBindings_SedgeEngine_CullingGroup},
    {"SedgeEngine.Renderer", 15, &RegisterBindings_SedgeEngine_Renderer},
    {"Sedge.Jobs.JobHandle", 1, &RegisterBindings_Sedge_Jobs_JobHandle},
    // The core module's asynchronous GPU readback, which the shipped scripts do not use.
    {"SedgeEngine.Rendering.AsyncGPUReadback", 1, &RegisterBindings_SedgeEngine_Rendering_AsyncGPUReadback},
    {"SedgeEngine.Rendering.AsyncGPUReadbackRequest", 4, &RegisterBindings_SedgeEngine_Rendering_AsyncGPUReadbackRequest},
    {"SedgeEngine.ImageConversion", 2, &RegisterBindings_SedgeEngine_ImageConversion},
    {"SedgeEngine.Rigidbody", 19, &RegisterBindings_SedgeEngine_Rigidbody},
    {"SedgeEngine.Collider", 3, &RegisterBindings_SedgeEngine_Collider},
    {"SedgeEngine.CharacterController", 2, &RegisterBindings_SedgeEngine_CharacterController},
    {"SedgeEngine.SphereCollider", 4, &RegisterBindings_SedgeEngine_SphereCollider},
    {"SedgeEngine.Joint", 3, &RegisterBindings_SedgeEngine_Joint},
    {"SedgeEngine.SpringJoint", 3, &RegisterBindings_SedgeEngine_SpringJoint},
    {"SedgeEngine.PhysicsScene", 3, &RegisterBindings_SedgeEngine_PhysicsScene},
    {"SedgeEngine.Physics", 3, &RegisterBindings_SedgeEngine_Physics},
    {"SedgeEngine.PhysicsScene2D", 4, &RegisterBindings_SedgeEngine_PhysicsScene2D},
    {"SedgeEngine.Physics2D", 3, &RegisterBindings_SedgeEngine_Physics2D},
    {"SedgeEngine.Rigidbody2D", 10, &RegisterBindings_SedgeEngine_Rigidbody2D},
    {"SedgeEngine.TextGenerator", 9, &RegisterBindings_SedgeEngine_TextGenerator},
    {"SedgeEngine.GUIText", 1, &RegisterBindings_SedgeEngine_GUIText},
    {"SedgeEngine.TextMesh", 3, &RegisterBindings_SedgeEngine_TextMesh},
    {"SedgeEngine.Font", 5, &RegisterBindings_SedgeEngine_Font},
    {"SedgeEngine.TextCore.LowLevel.FontEngine", 12, &RegisterBindings_SedgeEngine_TextCore_LowLevel_FontEngine},
    {"SedgeEngine.Networking.CertificateHandler", 1, &RegisterBindings_SedgeEngine_Networking_CertificateHandler},
    {"SedgeEngine.Networking.DownloadHandler", 3, &RegisterBindings_SedgeEngine_Networking_DownloadHandler},
    {"SedgeEngine.Networking.DownloadHandlerBuffer", 1, &RegisterBindings_SedgeEngine_Networking_DownloadHandlerBuffer},
    {"SedgeEngine.Networking.SedgeWebRequest", 23, &RegisterBindings_SedgeEngine_Networking_SedgeWebRequest},
    {"SedgeEngine.Networking.UploadHandler", 1, &RegisterBindings_SedgeEngine_Networking_UploadHandler},
    {"SedgeEngine.Networking.UploadHandlerRaw", 2, &RegisterBindings_SedgeEngine_Networking_UploadHandlerRaw},
    {"SedgeEngine.Video.VideoPlayer", 3, &RegisterBindings_SedgeEngine_Video_VideoPlayer},
    {"SedgeEngine.Networking.ConnectionConfigInternal", 30, &RegisterBindings_SedgeEngine_Networking_ConnectionConfigInternal},
    {"SedgeEngine.Networking.HostTopologyInternal", 6, &RegisterBindings_SedgeEngine_Networking_HostTopologyInternal},
    {"SedgeEngine.Networking.ConnectionSimulatorConfigInternal", 2, &RegisterBindings_SedgeEngine_Networking_ConnectionSimulatorConfigInternal},
    {"SedgeEngine.Networking.GlobalConfigInternal", 13, &RegisterBindings_SedgeEngine_Networking_GlobalConfigInternal},
    {"SedgeEngine.Networking.NetworkTransport", 30, &RegisterBindings_SedgeEngine_Networking_NetworkTransport},
    {"SedgeEngine.Video.VideoPlayer", 1, &RegisterBindings_SedgeEngine_Video_VideoPlayer_Audio},
};
}

// Gives read-only access to the table without running a registrar. The rows come back exactly as
// written, including those whose registrar is null, so a caller that wants to invoke one has to
// test it first, as RegisterBuildInternalCalls does. Class names are not unique keys:
// SedgeEngine.Light appears with 3 calls and again with 9, and SedgeEngine.Video.VideoPlayer with
// 3 and again with 1. A search that stops at the first matching name therefore sees only part of
// such a class, and a total for it has to add its rows, giving 12 for Light and 4 for VideoPlayer.
const BuildInternalCallRegistrar* GetBuildInternalCallRegistrars(size_t& count)
{
    // Dividing the size of the whole array by the size of one row gives the number of rows at
    // compile time, so adding or removing a row needs no second edit. With rows of 24 bytes, for
    // instance, three of them would take 72 bytes and give 3. This works only where the array
    // itself is visible: the same division on the returned pointer would use the size of a
    // pointer, which is why the length travels separately. Whatever the caller had in count is
    // overwritten.
    count = sizeof(kBuildRegistrars) / sizeof(kBuildRegistrars[0]);
    // The array has static storage, so the pointer stays valid for as long as the program runs and
    // the caller must not free it. Nothing marks the end of the table, neither a null row nor an
    // empty name, so a walk has to stop at count.
    return kBuildRegistrars;
}

// Runs the registrars one after another on the calling thread, in table order, so moving a row
// changes when its calls are registered relative to the others. A class split over two rows is
// registered in two steps: the lighting part of SedgeEngine.Light comes well before its main part,
// and the audio part of VideoPlayer is the last row. No record is kept of having run, so a second
// call goes through all the registrars again. Registrars return nothing, so this loop learns of no
// result from them.
void RegisterBuildInternalCalls()
{
    // Calling through a null function pointer is undefined behaviour, so rows without a registrar
    // are passed over and the walk goes on with the next one. At present these are the two Game
    // Center rows, whose 18 and 3 listed calls make 21 that this loop does not register. The
    // number in a row is not read here, nor compared with what its registrar adds; it has to be
    // kept in step by hand. For Camera the 36 matches the 36 AddInternalCall lines in its
    // registrar, and for AsyncOperation the 3 matches as well.
    for (const BuildInternalCallRegistrar& entry : kBuildRegistrars)
        if (entry.registrar != nullptr)
            entry.registrar();
}
