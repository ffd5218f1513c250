#include "Runtime/Player/PlayerSettings.h"

#include <cmath>

#include "Bindings/ScriptingClasses/CoreScriptingClasses.h"
#include "Runtime/Graphics/Sprite.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Player/StoredForms.h"
#include "Runtime/Scripting/CommonScriptingClasses.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Serialize/FieldRename.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"

IMPLEMENT_OBJECT_CLASS(PlayerSettings, kClassPlayerSettings)
IMPLEMENT_OBJECT_SERIALIZE(PlayerSettings)
IMPLEMENT_OBJECT_CLASS_CALLBACKS(kClassPlayerSettings, &PlayerSettings::InitializeClass, &PlayerSettings::PostInitializeClass, nullptr)

namespace
{
template<class TransferFunction>
constexpr bool IsTolerantRead()
{
    return std::is_same_v<TransferFunction, SafeBinaryRead>;
}

struct RectField
{
    Rectf& r;
    static const char* GetTypeString() { return "Rectf"; }
    template<class T>
    void Transfer(T& t)
    {
        if constexpr (requires { t.DeclareVersion(2); })
            t.DeclareVersion(2);
        t.Transfer(r.x, "x");
        t.Transfer(r.y, "y");
        t.Transfer(r.width, "width");
        t.Transfer(r.height, "height");
    }
};

struct AspectRatiosField
{
    bool* flags;
    static const char* GetTypeString() { return "AspectRatios"; }
    template<class T>
    void Transfer(T& t)
    {
        static const char* const kNames[5] = {"4:3", "5:4", "16:10", "16:9", "Others"};
        for (int i = 0; i < 5; ++i)
            t.Transfer(flags[i], kNames[i]);
        t.Align();
    }
};

struct DeviceNoneField
{
    static const char* GetTypeString() { return "DeviceNone"; }
    template<class T>
    void Transfer(T&) {}
};

struct CardboardField
{
    VRSettings::Cardboard& v;
    static const char* GetTypeString() { return "Google"; }
    template<class T>
    void Transfer(T& t)
    {
        t.Transfer(v.depthFormat, "depthFormat");
        t.Align();
        t.Transfer(v.enableTransitionView, "enableTransitionView");
    }
};

struct DaydreamField
{
    VRSettings::Daydream& v;
    static const char* GetTypeString() { return "Google"; }
    template<class T>
    void Transfer(T& t)
    {
        t.Transfer(v.depthFormat, "depthFormat");
        t.Transfer(v.useSustainedPerformanceMode, "useSustainedPerformanceMode");
        t.Transfer(v.enableVideoLayer, "enableVideoLayer");
        t.Transfer(v.useProtectedVideoMemory, "useProtectedVideoMemory");
        t.Align();
        t.Transfer(v.minimumSupportedHeadTracking, "minimumSupportedHeadTracking");
        t.Transfer(v.maximumSupportedHeadTracking, "maximumSupportedHeadTracking");
    }
};

struct HoloLensField
{
    VRSettings::HoloLens& v;
    static const char* GetTypeString() { return "HoloLens"; }
    template<class T>
    void Transfer(T& t)
    {
        t.Transfer(v.depthFormat, "depthFormat");
        t.Transfer(v.depthBufferSharingEnabled, "depthBufferSharingEnabled");
    }
};

struct LuminField
{
    VRSettings::Lumin& v;
    static const char* GetTypeString() { return "Lumin"; }
    template<class T>
    void Transfer(T& t)
    {
        t.Transfer(v.depthFormat, "depthFormat");
        t.Transfer(v.frameTiming, "frameTiming");
        t.Transfer(v.enableGLCache, "enableGLCache");
        t.Align();
        t.Transfer(v.glCacheMaxBlobSize, "glCacheMaxBlobSize");
        t.Transfer(v.glCacheMaxFileSize, "glCacheMaxFileSize");
        t.Align();
    }
};

struct OculusField
{
    VRSettings::Oculus& v;
    static const char* GetTypeString() { return "Oculus"; }
    template<class T>
    void Transfer(T& t)
    {
        t.Transfer(v.sharedDepthBuffer, "sharedDepthBuffer");
        t.Transfer(v.dashSupport, "dashSupport");
        t.Transfer(v.lowOverheadMode, "lowOverheadMode");
        t.Transfer(v.protectedContext, "protectedContext");
        t.Transfer(v.v2Signing, "v2Signing");
        t.Align();
    }
};

struct VRSettingsField
{
    VRSettings& v;
    static const char* GetTypeString() { return "VRSettings"; }
    template<class T>
    void Transfer(T& t)
    {
        DeviceNoneField none;
        t.Transfer(none, "none");
        t.Align();
        CardboardField cardboard{v.cardboard};
        t.Transfer(cardboard, "cardboard");
        t.Align();
        DaydreamField daydream{v.daydream};
        t.Transfer(daydream, "daydream");
        t.Align();
        HoloLensField hololens{v.hololens};
        t.Transfer(hololens, "hololens");
        t.Align();
        LuminField lumin{v.lumin};
        t.Transfer(lumin, "lumin");
        t.Align();
        OculusField oculus{v.oculus};
        t.Transfer(oculus, "oculus");
        t.Align();
        t.Transfer(v.enable360StereoCapture, "enable360StereoCapture");
        t.Align();
    }
};

// A 32-bit enumeration stored like "int".
template<class TransferFunction>
void TransferEnum(TransferFunction& transfer, int32_t& value, const char* name)
{
    int32_t temporary = value;
    transfer.Transfer(temporary, name);
    value = temporary;
}

bool SameColor(const ColorRGBAf& a, float r, float g, float b, float alpha)
{
    return a.r == r && a.g == g && a.b == b && a.a == alpha;
}
}

template<>
struct SerializeTraits<SplashScreenLogo>
{
    template<class TransferFunction>
    static void Transfer(SplashScreenLogo& d, TransferFunction& t)
    {
        t.Transfer(d.logo, "logo");
        t.Transfer(d.duration, "duration");
        t.Align();
    }
    static const char* GetTypeString() { return "SplashScreenLogo"; }
};

void SplashScreenSettings::Reset()
{
    m_SplashScreenBackgroundColor = ColorRGBAf(35.0f / 255.0f, 31.0f / 255.0f, 32.0f / 255.0f, 1.0f);
    m_ShowSedgeSplashScreen = true;
    m_ShowSedgeSplashLogo = true;
    m_SplashScreenOverlayOpacity = 1.0f;
    m_SplashScreenAnimation = 1;
    m_SplashScreenLogoStyle = 1;
    m_SplashScreenDrawMode = 0;
    m_SplashScreenBackgroundAnimationZoom = 1.0f;
    m_SplashScreenLogoAnimationZoom = 1.0f;
    m_SplashScreenBackgroundLandscapeAspect = 1.0f;
    m_SplashScreenBackgroundPortraitAspect = 1.0f;
    m_SplashScreenBackgroundLandscapeUvs = Rectf(0.0f, 0.0f, 1.0f, 1.0f);
    m_SplashScreenBackgroundPortraitUvs = Rectf(0.0f, 0.0f, 1.0f, 1.0f);
    m_SplashScreenLogos.clear();
    m_SplashScreenBackgroundLandscape = PPtr<Texture2D>();
    m_SplashScreenBackgroundPortrait = PPtr<Texture2D>();
    m_VirtualRealitySplashScreen = PPtr<Texture2D>();
}

template<class TransferFunction>
void SplashScreenSettings::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(m_SplashScreenBackgroundColor, "m_SplashScreenBackgroundColor");
    if constexpr (IsTolerantRead<TransferFunction>())
    {
        // Data of version 12 or older kept the old default colour: it becomes the current default.
        if (transfer.StoredVersionAtMost(12) &&
            SameColor(m_SplashScreenBackgroundColor, 34.0f / 255.0f, 44.0f / 255.0f, 54.0f / 255.0f, 1.0f))
            m_SplashScreenBackgroundColor = ColorRGBAf(35.0f / 255.0f, 31.0f / 255.0f, 32.0f / 255.0f, 1.0f);
    }
    transfer.Transfer(m_ShowSedgeSplashScreen, "m_ShowSedgeSplashScreen");
    transfer.Transfer(m_ShowSedgeSplashLogo, "m_ShowSedgeSplashLogo");
    transfer.Align();
    transfer.Transfer(m_SplashScreenOverlayOpacity, "m_SplashScreenOverlayOpacity");
    TransferEnum(transfer, m_SplashScreenAnimation, "m_SplashScreenAnimation");
    TransferEnum(transfer, m_SplashScreenLogoStyle, "m_SplashScreenLogoStyle");
    TransferEnum(transfer, m_SplashScreenDrawMode, "m_SplashScreenDrawMode");
    transfer.Align();
    transfer.Transfer(m_SplashScreenBackgroundAnimationZoom, "m_SplashScreenBackgroundAnimationZoom");
    transfer.Transfer(m_SplashScreenLogoAnimationZoom, "m_SplashScreenLogoAnimationZoom");
    transfer.Transfer(m_SplashScreenBackgroundLandscapeAspect, "m_SplashScreenBackgroundLandscapeAspect");
    transfer.Transfer(m_SplashScreenBackgroundPortraitAspect, "m_SplashScreenBackgroundPortraitAspect");
    RectField landscape{m_SplashScreenBackgroundLandscapeUvs};
    transfer.Transfer(landscape, "m_SplashScreenBackgroundLandscapeUvs");
    RectField portrait{m_SplashScreenBackgroundPortraitUvs};
    transfer.Transfer(portrait, "m_SplashScreenBackgroundPortraitUvs");
    transfer.Transfer(m_SplashScreenLogos, "m_SplashScreenLogos");
    transfer.Transfer(m_SplashScreenBackgroundLandscape, "m_SplashScreenBackgroundLandscape");
    transfer.Transfer(m_SplashScreenBackgroundPortrait, "m_SplashScreenBackgroundPortrait");
    transfer.Transfer(m_VirtualRealitySplashScreen, "m_VirtualRealitySplashScreen");
}

PlayerSettings::PlayerSettings(MemLabelId label, ObjectCreationMode mode) : GlobalGameManager(label, mode)
{
}

void PlayerSettings::Reset()
{
    Super::Reset();
    const SedgeGUID guid = productGUID;
    const core::string keep[5] = {companyName, productName, cloudProjectId, projectName, organizationId};
    // Every default of the record: the member initialisers.
    static_cast<PlayerSettingsData&>(*this) = PlayerSettingsData();
    for (bool& f : aspectRatios)
        f = true;
    macAppStoreCategory = "public.app-category.games";
    bundleVersion = "1.0";
    m_StackTraceTypes.resize_initialized(6, 1);
    m_ColorGamuts.push_back(0);
    defaultCursor = PPtr<Texture2D>();
    m_HolographicTrackingLossScreen = PPtr<Texture2D>();
    m_SplashScreen.Reset();
    // The GUID and the identity strings keep their construction values.
    productGUID = guid;
    companyName = keep[0];
    productName = keep[1];
    cloudProjectId = keep[2];
    projectName = keep[3];
    organizationId = keep[4];
}

void PlayerSettings::CheckConsistency()
{
    Super::CheckConsistency();
    m_ActiveColorSpace = m_ActiveColorSpace > 0 ? 1 : 0;
    if (targetPixelDensity > 1000)
        targetPixelDensity = 1000;
    if (targetPixelDensity < 30)
        targetPixelDensity = 30;
    if (m_StackTraceTypes.size() != 6)
        m_StackTraceTypes.resize_initialized(6, 1);
    if (xboxOnePresentImmediateThreshold > 100)
        xboxOnePresentImmediateThreshold = 100;
}

void PlayerSettings::AwakeFromLoad(AwakeFromLoadMode mode)
{
    Super::AwakeFromLoad(mode);
    // The cursor is applied only once a graphics device exists, which this build does not have;
    // the stack-trace kinds apply always.
    for (size_t i = 0; i < m_StackTraceTypes.size() && i < 6; ++i)
        SetStackTraceLogType(LogType(i), StackTraceLogType(m_StackTraceTypes[i]));
}

void PlayerSettings::InitializeClass()
{
    static const char* const kRenames[][2] = {
        {"defaultWebScreenWidth", "defaultScreenWidthWeb"},
        {"defaultWebScreenHeight", "defaultScreenHeightWeb"},
        {"iPhoneBundleVersion", "bundleVersion"},
        {"enableHWStatistics", "submitAnalytics"},
        {"preloadShaders", "keepLoadedShadersAlive"},
        {"Override IPod Music", "muteOtherAudioSources"},
        {"singlePassStereoRendering", "m_StereoRenderingPath"},
    };
    for (const auto& r : kRenames)
        GetGlobalTransferNameConversions().Add("PlayerSettings", r[0], r[1]);
}

void PlayerSettings::PostInitializeClass()
{
    if (PlayerSettings* settings = GetPlayerSettingsPtr())
        SetDefaultCursor(settings->defaultCursor.GetInstanceID(), settings->cursorHotspot);
}

template<class TransferFunction>
void PlayerSettings::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    if constexpr (TransferFunction::IsRemapPPtrTransfer())
    {
        transfer.Transfer(defaultCursor, "defaultCursor");
        for (SplashScreenLogo& logo : m_SplashScreen.m_SplashScreenLogos)
            transfer.Transfer(logo.logo, "logo");
        transfer.Transfer(m_SplashScreen.m_SplashScreenBackgroundLandscape, "m_SplashScreenBackgroundLandscape");
        transfer.Transfer(m_SplashScreen.m_SplashScreenBackgroundPortrait, "m_SplashScreenBackgroundPortrait");
        transfer.Transfer(m_SplashScreen.m_VirtualRealitySplashScreen, "m_VirtualRealitySplashScreen");
        transfer.Transfer(m_HolographicTrackingLossScreen, "m_HolographicTrackingLossScreen");
        transfer.Transfer(preloadedAssets, "preloadedAssets");
    }
    else
    {
        if constexpr (requires { transfer.DeclareVersion(18); })
            transfer.DeclareVersion(18);
        transfer.Transfer(productGUID, "productGUID");
        transfer.Transfer(AndroidProfiler, "AndroidProfiler");
        transfer.Transfer(AndroidFilterTouchesWhenObscured, "AndroidFilterTouchesWhenObscured");
        transfer.Transfer(AndroidEnableSustainedPerformanceMode, "AndroidEnableSustainedPerformanceMode");
        transfer.Align();
        transfer.Transfer(defaultScreenOrientation, "defaultScreenOrientation");
        transfer.Transfer(targetDevice, "targetDevice");
        transfer.Transfer(useOnDemandResources, "useOnDemandResources");
        transfer.Align();
        transfer.Transfer(accelerometerFrequency, "accelerometerFrequency");
        transfer.Align();
        transfer.Transfer(companyName, "companyName");
        transfer.Transfer(productName, "productName");
        transfer.Transfer(defaultCursor, "defaultCursor");
        transfer.Transfer(cursorHotspot, "cursorHotspot");
        m_SplashScreen.Transfer(transfer);
        transfer.Transfer(m_HolographicTrackingLossScreen, "m_HolographicTrackingLossScreen");
        transfer.Transfer(defaultScreenWidth, "defaultScreenWidth");
        transfer.Transfer(defaultScreenHeight, "defaultScreenHeight");
        transfer.Transfer(defaultScreenWidthWeb, "defaultScreenWidthWeb");
        transfer.Transfer(defaultScreenHeightWeb, "defaultScreenHeightWeb");
        transfer.Transfer(m_StereoRenderingPath, "m_StereoRenderingPath");
        transfer.Transfer(m_ActiveColorSpace, "m_ActiveColorSpace");
        transfer.Transfer(m_MTRendering, "m_MTRendering");
        // Read, never written: a record this player wrote holds a pad byte there.
        if constexpr (TransferFunction::IsReading())
            transfer.Transfer(mobileMTRenderingBaked, "mobileMTRenderingBaked");
        transfer.Align();
        transfer.Transfer(m_StackTraceTypes, "m_StackTraceTypes");
        transfer.Transfer(iosShowActivityIndicatorOnLoading, "iosShowActivityIndicatorOnLoading");
        transfer.Transfer(androidShowActivityIndicatorOnLoading, "androidShowActivityIndicatorOnLoading");
        transfer.Transfer(displayResolutionDialog, "displayResolutionDialog");
        transfer.Transfer(iosUseCustomAppBackgroundBehavior, "iosUseCustomAppBackgroundBehavior");
        transfer.Transfer(iosAllowHTTPDownload, "iosAllowHTTPDownload");
        transfer.Transfer(allowedAutorotateToPortrait, "allowedAutorotateToPortrait");
        transfer.Transfer(allowedAutorotateToPortraitUpsideDown, "allowedAutorotateToPortraitUpsideDown");
        transfer.Transfer(allowedAutorotateToLandscapeRight, "allowedAutorotateToLandscapeRight");
        transfer.Transfer(allowedAutorotateToLandscapeLeft, "allowedAutorotateToLandscapeLeft");
        transfer.Transfer(useOSAutorotation, "useOSAutorotation");
        transfer.Transfer(use32BitDisplayBuffer, "use32BitDisplayBuffer");
        transfer.Transfer(preserveFramebufferAlpha, "preserveFramebufferAlpha");
        transfer.Transfer(disableDepthAndStencilBuffers, "disableDepthAndStencilBuffers");
        transfer.Transfer(androidStartInFullscreen, "androidStartInFullscreen");
        transfer.Transfer(androidRenderOutsideSafeArea, "androidRenderOutsideSafeArea");
        transfer.Transfer(androidUseSwappy, "androidUseSwappy");
        transfer.Align();
        transfer.Transfer(androidBlitType, "androidBlitType");
        transfer.Align();
        transfer.Transfer(defaultIsNativeResolution, "defaultIsNativeResolution");
        transfer.Transfer(macRetinaSupport, "macRetinaSupport");
        transfer.Transfer(runInBackground, "runInBackground");
        transfer.Transfer(captureSingleScreen, "captureSingleScreen");
        transfer.Transfer(muteOtherAudioSources, "muteOtherAudioSources");
        transfer.Transfer(prepareIOSForRecording, "Prepare IOS For Recording");
        transfer.Transfer(forceIOSSpeakersWhenRecording, "Force IOS Speakers When Recording");
        transfer.Align();
        transfer.Transfer(deferSystemGesturesMode, "deferSystemGesturesMode");
        transfer.Transfer(hideHomeButton, "hideHomeButton");
        transfer.Transfer(submitAnalytics, "submitAnalytics");
        transfer.Transfer(usePlayerLog, "usePlayerLog");
        transfer.Transfer(bakeCollisionMeshes, "bakeCollisionMeshes");
        transfer.Transfer(forceSingleInstance, "forceSingleInstance");
        transfer.Transfer(useFlipModelSwapchain, "useFlipModelSwapchain");
        transfer.Transfer(resizableWindow, "resizableWindow");
        transfer.Transfer(useMacAppStoreValidation, "useMacAppStoreValidation");
        transfer.Align();
        transfer.Transfer(macAppStoreCategory, "macAppStoreCategory");
        transfer.Transfer(gpuSkinning, "gpuSkinning");
        transfer.Transfer(graphicsJobs, "graphicsJobs");
        transfer.Transfer(xboxPIXTextureCapture, "xboxPIXTextureCapture");
        transfer.Transfer(xboxEnableAvatar, "xboxEnableAvatar");
        transfer.Transfer(xboxEnableKinect, "xboxEnableKinect");
        transfer.Transfer(xboxEnableKinectAutoTracking, "xboxEnableKinectAutoTracking");
        transfer.Transfer(xboxEnableFitness, "xboxEnableFitness");
        transfer.Transfer(visibleInBackground, "visibleInBackground");
        transfer.Transfer(allowFullscreenSwitch, "allowFullscreenSwitch");
        transfer.Align();
        TransferEnum(transfer, graphicsJobMode, "graphicsJobMode");
        TransferEnum(transfer, fullscreenMode, "fullscreenMode");
        transfer.Align();
        transfer.Transfer(xboxSpeechDB, "xboxSpeechDB");
        transfer.Transfer(xboxEnableHeadOrientation, "xboxEnableHeadOrientation");
        transfer.Align();
        transfer.Transfer(xboxEnableGuest, "xboxEnableGuest");
        transfer.Align();
        transfer.Transfer(xboxEnablePIXSampling, "xboxEnablePIXSampling");
        transfer.Align();
        transfer.Transfer(metalFramebufferOnly, "metalFramebufferOnly");
        transfer.Align();
        transfer.Transfer(xboxOneResolution, "xboxOneResolution");
        transfer.Transfer(xboxOneSResolution, "xboxOneSResolution");
        transfer.Transfer(xboxOneXResolution, "xboxOneXResolution");
        transfer.Transfer(xboxOneMonoLoggingLevel, "xboxOneMonoLoggingLevel");
        transfer.Transfer(xboxOneLoggingLevel, "xboxOneLoggingLevel");
        transfer.Transfer(xboxOneDisableEsram, "xboxOneDisableEsram");
        transfer.Align();
        transfer.Transfer(xboxOnePresentImmediateThreshold, "xboxOnePresentImmediateThreshold");
        transfer.Transfer(switchQueueCommandMemory, "switchQueueCommandMemory");
        transfer.Transfer(switchQueueControlMemory, "switchQueueControlMemory");
        transfer.Transfer(switchQueueComputeMemory, "switchQueueComputeMemory");
        transfer.Transfer(switchNVNShaderPoolsGranularity, "switchNVNShaderPoolsGranularity");
        transfer.Transfer(switchNVNDefaultPoolsGranularity, "switchNVNDefaultPoolsGranularity");
        transfer.Transfer(switchNVNOtherPoolsGranularity, "switchNVNOtherPoolsGranularity");
        transfer.Align();
        transfer.Transfer(vulkanEnableSetSRGBWrite, "vulkanEnableSetSRGBWrite");
        transfer.Align();
        AspectRatiosField ratios{aspectRatios};
        transfer.Transfer(ratios, "m_SupportedAspectRatios");
        transfer.Transfer(bundleVersion, "bundleVersion");
        transfer.Transfer(preloadedAssets, "preloadedAssets");
        transfer.Transfer(metroInputSource, "metroInputSource");
        transfer.Transfer(wsaTransparentSwapchain, "wsaTransparentSwapchain");
        transfer.Align();
        transfer.Transfer(m_HolographicPauseOnTrackingLoss, "m_HolographicPauseOnTrackingLoss");
        transfer.Transfer(xboxOneDisableKinectGpuReservation, "xboxOneDisableKinectGpuReservation");
        transfer.Transfer(xboxOneEnable7thCore, "xboxOneEnable7thCore");
        transfer.Align();
        VRSettingsField vr{vrSettings};
        transfer.Transfer(vr, "vrSettings");
        transfer.Align();
        transfer.Transfer(isWsaHolographicRemotingEnabled, "isWsaHolographicRemotingEnabled");
        transfer.Align();
        transfer.Transfer(protectGraphicsMemory, "protectGraphicsMemory");
        transfer.Transfer(enableFrameTimingStats, "enableFrameTimingStats");
        transfer.Align();
        transfer.Transfer(useHDRDisplay, "useHDRDisplay");
        transfer.Align();
        transfer.Transfer(m_ColorGamuts, "m_ColorGamuts");
        transfer.Transfer(targetPixelDensity, "targetPixelDensity");
        transfer.Transfer(resolutionScalingMode, "resolutionScalingMode");
        transfer.Transfer(androidSupportedAspectRatio, "androidSupportedAspectRatio");
        transfer.Transfer(androidMaxAspectRatio, "androidMaxAspectRatio");
        transfer.Align();
        transfer.Transfer(cloudProjectId, "cloudProjectId");
        TransferEnum(transfer, framebufferDepthMemorylessMode, "framebufferDepthMemorylessMode");
        transfer.Transfer(projectName, "projectName");
        transfer.Transfer(organizationId, "organizationId");
        transfer.Transfer(cloudEnabled, "cloudEnabled");
        transfer.Transfer(enableNativePlatformBackendsForNewInputSystem, "enableNativePlatformBackendsForNewInputSystem");
        transfer.Transfer(disableOldInputManagerSupport, "disableOldInputManagerSupport");
        transfer.Transfer(legacyClampBlendShapeWeights, "legacyClampBlendShapeWeights");
    }
}

void PlayerSettings::BuildTypeTree(TypeTreeBuilder& transfer) { BuildTypeTreeOfObject(*this, transfer); }
void PlayerSettings::ReadSafeBinary(SafeBinaryRead& transfer) { ReadSafeBinaryOfObject(*this, transfer); }

bool PlayerSettings::GetAutorotationAllowed(int32_t orientation) const
{
    switch (orientation)
    {
        case 0: return allowedAutorotateToPortrait;
        case 1: return allowedAutorotateToPortraitUpsideDown;
        case 2: return allowedAutorotateToLandscapeRight;
        case 3: return allowedAutorotateToLandscapeLeft;
        default:
            ErrorString("orientation out of range");
            return false;
    }
}

void PlayerSettings::SetDeepLinkURL(const core::string& url)
{
    m_DeepLinkURL = url;
    if (ManagerInstanceAt(kMonoManager) != nullptr)
        CoreScriptingClassesInvoker::Application_InvokeDeepLinkActivated(url.c_str());
}

PlayerSettings* GetPlayerSettingsPtr()
{
    Object* o = ManagerInstanceAt(kPlayerSettings);
    return o != nullptr && o->Is<PlayerSettings>() ? static_cast<PlayerSettings*>(o) : nullptr;
}

PlayerSettings& PlayerSettingsInstance()
{
    return *GetPlayerSettingsPtr();
}

int32_t GetActiveColorSpace()
{
    const PlayerSettings* settings = GetPlayerSettingsPtr();
    return settings != nullptr ? settings->GetColorSpace() : -1;
}

bool GetRunInBackground()
{
    const PlayerSettings* settings = GetPlayerSettingsPtr();
    return settings != nullptr && settings->runInBackground;
}
