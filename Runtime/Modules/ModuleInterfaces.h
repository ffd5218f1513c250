#pragma once
// One global slot per module interface: the module sets it when it registers and
// clears it at clean-up; everyone else reads it and treats null as "module absent".
// Set during start-up on the main thread; not locked. The interfaces themselves are
// defined by the modules that implement them.

class IIMGUI;
class IPhysics;
namespace TextRendering { class ITextRendering; }
class IUISystem;
class IVideo;
class IAnimation;
class IWind;
class IParticleSystem;
class IPhysics2D;
class IRaycast;
class IXRPreInit;
class IAnalytics;
class IAnimationStateNetworkProvider;
class IAudio;
class IEnlighten;
class INetwork;
class IVRDeviceShim;
class IUmbra;
class ICullingResults;
class IRigidbodyExtension;
class IPhysicsExtension;
class IAudioExtension;
class IAssetGC;
class IBatchDelete;
class IPresentation;
class ILightmapExtension;

IIMGUI* GetIMGUIInterface();
void SetIMGUIInterface(IIMGUI* value);

IPhysics* GetPhysicsInterface();
void SetPhysicsInterface(IPhysics* value);

TextRendering::ITextRendering* GetTextRenderingInterface();
void SetTextRenderingInterface(TextRendering::ITextRendering* value);

IUISystem* GetUISystemInterface();
void SetUISystemInterface(IUISystem* value);

IVideo* GetVideoInterface();
void SetVideoInterface(IVideo* value);

IAnimation* GetAnimationInterface();
void SetAnimationInterface(IAnimation* value);

IWind* GetWindInterface();
void SetWindInterface(IWind* value);

IParticleSystem* GetParticleSystemInterface();
void SetParticleSystemInterface(IParticleSystem* value);

IPhysics2D* GetPhysics2DInterface();
void SetPhysics2DInterface(IPhysics2D* value);

IRaycast* GetRaycastInterface();
void SetRaycastInterface(IRaycast* value);

IXRPreInit* GetXRPreInitInterface();
void SetXRPreInitInterface(IXRPreInit* value);

IAnalytics* GetAnalyticsInterface();
void SetAnalyticsInterface(IAnalytics* value);

IAnimationStateNetworkProvider* GetAnimationStateNetworkInterface();
void SetAnimationStateNetworkInterface(IAnimationStateNetworkProvider* value);

IAudio* GetAudioInterface();
void SetAudioInterface(IAudio* value);

IEnlighten* GetEnlightenInterface();
void SetEnlightenInterface(IEnlighten* value);

INetwork* GetNetworkInterface();
void SetNetworkInterface(INetwork* value);

IVRDeviceShim* GetVRDeviceInterface();
void SetVRDeviceInterface(IVRDeviceShim* value);

// Slots read by their consumers; the modules that fill them own the setters' callers.
IUmbra* GetUmbraInterface();
void SetUmbraInterface(IUmbra* value);
ICullingResults* GetCullingResultsInterface();
void SetCullingResultsInterface(ICullingResults* value);
IRigidbodyExtension* GetRigidbodyExtensionInterface();
void SetRigidbodyExtensionInterface(IRigidbodyExtension* value);
IPhysicsExtension* GetPhysicsExtensionInterface();
void SetPhysicsExtensionInterface(IPhysicsExtension* value);
IAudioExtension* GetAudioExtensionInterface();
void SetAudioExtensionInterface(IAudioExtension* value);
IAssetGC* GetAssetGCInterface();
void SetAssetGCInterface(IAssetGC* value);
IBatchDelete* GetBatchDeleteInterface();
void SetBatchDeleteInterface(IBatchDelete* value);
IPresentation* GetPresentationInterface();
void SetPresentationInterface(IPresentation* value);
ILightmapExtension* GetLightmapExtensionInterface();
void SetLightmapExtensionInterface(ILightmapExtension* value);
