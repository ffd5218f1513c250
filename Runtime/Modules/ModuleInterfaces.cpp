/*
 * Stores one pointer per module interface and gives access to it through a getter and setter pair.
 * A setter overwrites its slot and a getter returns whatever was stored last, so the slots are the
 * only state and none depends on another. A module must have called its setter before a consumer
 * can see anything but null. Nothing here creates, calls or deletes an interface object; its
 * lifetime stays with the code that set it.
 */
#include "Runtime/Modules/ModuleInterfaces.h"

namespace
{
// The null initialisers are constants, so every slot is already null before any dynamic
// initialiser runs. A setter called from another file's static constructor is therefore not
// overwritten later.
IIMGUI* s_IMGUIInterface = nullptr;
IPhysics* s_PhysicsInterface = nullptr;
TextRendering::ITextRendering* s_TextRenderingInterface = nullptr;
IUISystem* s_UISystemInterface = nullptr;
IVideo* s_VideoInterface = nullptr;
IAnimation* s_AnimationInterface = nullptr;
IWind* s_WindInterface = nullptr;
IParticleSystem* s_ParticleSystemInterface = nullptr;
IPhysics2D* s_Physics2DInterface = nullptr;
IRaycast* s_RaycastInterface = nullptr;
IXRPreInit* s_XRPreInitInterface = nullptr;
IAnalytics* s_AnalyticsInterface = nullptr;
IAnimationStateNetworkProvider* s_AnimationStateNetworkInterface = nullptr;
IAudio* s_AudioInterface = nullptr;
IEnlighten* s_EnlightenInterface = nullptr;
INetwork* s_NetworkInterface = nullptr;
IVRDeviceShim* s_VRDeviceInterface = nullptr;
IUmbra* s_UmbraInterface = nullptr;
ICullingResults* s_CullingResultsInterface = nullptr;
IRigidbodyExtension* s_RigidbodyExtensionInterface = nullptr;
IPhysicsExtension* s_PhysicsExtensionInterface = nullptr;
IAudioExtension* s_AudioExtensionInterface = nullptr;
IAssetGC* s_AssetGCInterface = nullptr;
IBatchDelete* s_BatchDeleteInterface = nullptr;
IPresentation* s_PresentationInterface = nullptr;
ILightmapExtension* s_LightmapExtensionInterface = nullptr;
}

// Returns the bare pointer without a check, so a caller must test it for null before use. A caller
// that keeps the pointer does not notice a later change of the slot; fetching it again does.
IIMGUI* GetIMGUIInterface() { return s_IMGUIInterface; }
// Replaces the pointer without deleting or notifying the old object, so the last call wins.
// Passing null empties the slot, which has to happen before the object goes away, or the getter
// would keep returning a dangling pointer.
void SetIMGUIInterface(IIMGUI* value) { s_IMGUIInterface = value; }
// The interface type is only forward-declared here, so the pointer can be stored and returned but
// not dereferenced.
IPhysics* GetPhysicsInterface() { return s_PhysicsInterface; }
void SetPhysicsInterface(IPhysics* value) { s_PhysicsInterface = value; }
TextRendering::ITextRendering* GetTextRenderingInterface() { return s_TextRenderingInterface; }
void SetTextRenderingInterface(TextRendering::ITextRendering* value) { s_TextRenderingInterface = value; }
IUISystem* GetUISystemInterface() { return s_UISystemInterface; }
void SetUISystemInterface(IUISystem* value) { s_UISystemInterface = value; }
IVideo* GetVideoInterface() { return s_VideoInterface; }
void SetVideoInterface(IVideo* value) { s_VideoInterface = value; }
IAnimation* GetAnimationInterface() { return s_AnimationInterface; }
void SetAnimationInterface(IAnimation* value) { s_AnimationInterface = value; }
IWind* GetWindInterface() { return s_WindInterface; }
void SetWindInterface(IWind* value) { s_WindInterface = value; }
IParticleSystem* GetParticleSystemInterface() { return s_ParticleSystemInterface; }
void SetParticleSystemInterface(IParticleSystem* value) { s_ParticleSystemInterface = value; }
// Separate from the IPhysics slot: setting or clearing one leaves the other as it is, so each
// needs its own null test.
IPhysics2D* GetPhysics2DInterface() { return s_Physics2DInterface; }
void SetPhysics2DInterface(IPhysics2D* value) { s_Physics2DInterface = value; }
IRaycast* GetRaycastInterface() { return s_RaycastInterface; }
void SetRaycastInterface(IRaycast* value) { s_RaycastInterface = value; }
IXRPreInit* GetXRPreInitInterface() { return s_XRPreInitInterface; }
void SetXRPreInitInterface(IXRPreInit* value) { s_XRPreInitInterface = value; }
IAnalytics* GetAnalyticsInterface() { return s_AnalyticsInterface; }
void SetAnalyticsInterface(IAnalytics* value) { s_AnalyticsInterface = value; }
IAnimationStateNetworkProvider* GetAnimationStateNetworkInterface() { return s_AnimationStateNetworkInterface; }
void SetAnimationStateNetworkInterface(IAnimationStateNetworkProvider* value) { s_AnimationStateNetworkInterface = value; }
IAudio* GetAudioInterface() { return s_AudioInterface; }
void SetAudioInterface(IAudio* value) { s_AudioInterface = value; }
IEnlighten* GetEnlightenInterface() { return s_EnlightenInterface; }
void SetEnlightenInterface(IEnlighten* value) { s_EnlightenInterface = value; }
INetwork* GetNetworkInterface() { return s_NetworkInterface; }
void SetNetworkInterface(INetwork* value) { s_NetworkInterface = value; }
IVRDeviceShim* GetVRDeviceInterface() { return s_VRDeviceInterface; }
void SetVRDeviceInterface(IVRDeviceShim* value) { s_VRDeviceInterface = value; }
IUmbra* GetUmbraInterface() { return s_UmbraInterface; }
void SetUmbraInterface(IUmbra* value) { s_UmbraInterface = value; }
ICullingResults* GetCullingResultsInterface() { return s_CullingResultsInterface; }
void SetCullingResultsInterface(ICullingResults* value) { s_CullingResultsInterface = value; }
IRigidbodyExtension* GetRigidbodyExtensionInterface() { return s_RigidbodyExtensionInterface; }
void SetRigidbodyExtensionInterface(IRigidbodyExtension* value) { s_RigidbodyExtensionInterface = value; }
IPhysicsExtension* GetPhysicsExtensionInterface() { return s_PhysicsExtensionInterface; }
void SetPhysicsExtensionInterface(IPhysicsExtension* value) { s_PhysicsExtensionInterface = value; }
IAudioExtension* GetAudioExtensionInterface() { return s_AudioExtensionInterface; }
void SetAudioExtensionInterface(IAudioExtension* value) { s_AudioExtensionInterface = value; }
IAssetGC* GetAssetGCInterface() { return s_AssetGCInterface; }
void SetAssetGCInterface(IAssetGC* value) { s_AssetGCInterface = value; }
IBatchDelete* GetBatchDeleteInterface() { return s_BatchDeleteInterface; }
void SetBatchDeleteInterface(IBatchDelete* value) { s_BatchDeleteInterface = value; }
IPresentation* GetPresentationInterface() { return s_PresentationInterface; }
void SetPresentationInterface(IPresentation* value) { s_PresentationInterface = value; }
// A new interface needs a forward declaration in the header, a slot above and a pair like this
// one. Both accessors must name the same slot, or a value that was set would never be read back.
ILightmapExtension* GetLightmapExtensionInterface() { return s_LightmapExtensionInterface; }
void SetLightmapExtensionInterface(ILightmapExtension* value) { s_LightmapExtensionInterface = value; }
