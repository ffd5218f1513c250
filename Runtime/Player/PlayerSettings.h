/*
 * Splits the player settings into a plain data record with built-in defaults and a manager class
 * that inherits the record, so the stored fields are read directly as members of the manager. The
 * splash-screen record and the deep link URL sit beside that base, in the manager itself. Loading
 * runs through the manager's transfer and awake overrides, while engine code reads the result
 * through the inline getters, the instance accessors or the two free queries at the end. Defaults
 * come from the member initializers, so a field that nothing overwrites keeps the value written
 * here.
 */
#pragma once
// PlayerSettings (manager slot 0): the project's player settings as the build
// stored them: the product's identity, screen and orientation defaults, switches
// for the rendering surface, the audio session and the sensors, the splash-screen
// and VR records, and settings of other platforms that are read and written back
// unchanged. Loaded with the global managers; out-of-range values are repaired
// by the consistency check rather than refused.
#include <cstdint>

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Core/Containers/String.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Utilities/SedgeGUID.h"

// Both classes are named here just as PPtr arguments, so forward declarations are enough and their
// headers stay out of the files that include this one.
class Texture2D;
class Sprite;


struct SplashScreenLogo
{
    PPtr<Sprite> logo;
    float duration = 0.0f;
};

struct SplashScreenSettings
{
    // Written as 8-bit channel values over 255: 35, 31 and 32 become about 0.137, 0.122 and 0.125,
    // with alpha fully opaque.
    ColorRGBAf m_SplashScreenBackgroundColor = ColorRGBAf(35.0f / 255.0f, 31.0f / 255.0f, 32.0f / 255.0f, 1.0f);
    bool m_ShowSedgeSplashScreen = true;
    bool m_ShowSedgeSplashLogo = true;
    float m_SplashScreenOverlayOpacity = 1.0f;
    int32_t m_SplashScreenAnimation = 1;
    int32_t m_SplashScreenLogoStyle = 1;
    int32_t m_SplashScreenDrawMode = 0;
    float m_SplashScreenBackgroundAnimationZoom = 1.0f;
    float m_SplashScreenLogoAnimationZoom = 1.0f;
    float m_SplashScreenBackgroundLandscapeAspect = 1.0f;
    float m_SplashScreenBackgroundPortraitAspect = 1.0f;
    // Position 0,0 and size 1,1 cover the whole texture. Landscape and portrait keep separate
    // rectangles and aspects, so a change to one does not carry over to the other.
    Rectf m_SplashScreenBackgroundLandscapeUvs = Rectf(0.0f, 0.0f, 1.0f, 1.0f);
    Rectf m_SplashScreenBackgroundPortraitUvs = Rectf(0.0f, 0.0f, 1.0f, 1.0f);
    dynamic_array<SplashScreenLogo> m_SplashScreenLogos = dynamic_array<SplashScreenLogo>(kMemDefault);
    PPtr<Texture2D> m_SplashScreenBackgroundLandscape;
    PPtr<Texture2D> m_SplashScreenBackgroundPortrait;
    PPtr<Texture2D> m_VirtualRealitySplashScreen;

    void Reset();
    bool GetShowSplashScreen() const { return m_ShowSedgeSplashScreen; }
    bool GetShowLogo() const { return m_ShowSedgeSplashLogo; }
    // Negative values read as 0, but there is no upper limit: -0.5 gives 0 while 1.5 comes back as
    // 1.5. The stored field is left as it was, so writing the settings back keeps the original
    // number.
    float GetOverlayOpacity() const { return m_SplashScreenOverlayOpacity < 0.0f ? 0.0f : m_SplashScreenOverlayOpacity; }
    float GetBackgroundLandscapeAspect() const { return m_SplashScreenBackgroundLandscapeAspect; }
    float GetBackgroundPortraitAspect() const { return m_SplashScreenBackgroundPortraitAspect; }
    const Rectf& GetBackgroundLandscapeUvs() const { return m_SplashScreenBackgroundLandscapeUvs; }
    const Rectf& GetBackgroundPortraitUvs() const { return m_SplashScreenBackgroundPortraitUvs; }
    // Hands out the reference's instance ID rather than the texture, so the caller decides when to
    // resolve it.
    int32_t GetBackgroundLandscapeID() const { return m_SplashScreenBackgroundLandscape.GetInstanceID(); }
    int32_t GetBackgroundPortraitID() const { return m_SplashScreenBackgroundPortrait.GetInstanceID(); }

    // Fields stored inline in the player settings record.
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

// One nested record per device family, held by value. Several members share the name depthFormat
// but not the default (HoloLens starts at 1, the others at 0), so take the value from the right
// sub-record instead of treating them as one setting.
struct VRSettings
{
    struct Cardboard
    {
        int32_t depthFormat = 0;
        bool enableTransitionView = false;
    } cardboard;
    struct Daydream
    {
        int32_t depthFormat = 0;
        bool useSustainedPerformanceMode = false;
        bool enableVideoLayer = false;
        bool useProtectedVideoMemory = false;
        int32_t minimumSupportedHeadTracking = 0;
        int32_t maximumSupportedHeadTracking = 1;
    } daydream;
    struct HoloLens
    {
        int32_t depthFormat = 1;
        bool depthBufferSharingEnabled = true;
    } hololens;
    struct Lumin
    {
        int32_t depthFormat = 0;
        int32_t frameTiming = 2;
        bool enableGLCache = false;
        // 524288 is 512 x 1024 and the file limit below is 8 x 1024 x 1024, so at the defaults one
        // file limit equals sixteen blob limits.
        uint32_t glCacheMaxBlobSize = 524288;
        uint32_t glCacheMaxFileSize = 8388608;
    } lumin;
    struct Oculus
    {
        bool sharedDepthBuffer = true;
        bool dashSupport = true;
        bool lowOverheadMode = false;
        bool protectedContext = false;
        bool v2Signing = false;
    } oculus;
    bool enable360StereoCapture = false;
};

// The stored fields of the player settings, in the record's order, with their defaults.
struct PlayerSettingsData
{
    SedgeGUID productGUID;
    bool AndroidProfiler = false;
    bool AndroidFilterTouchesWhenObscured = false;
    bool AndroidEnableSustainedPerformanceMode = false;
    // The default of 4 lies just outside the 0-3 that GetAutorotationAllowed accepts, so do not
    // pass this field to that query without checking its range first.
    int32_t defaultScreenOrientation = 4;
    int32_t targetDevice = 2;
    bool useOnDemandResources = false;
    int32_t accelerometerFrequency = 60;
    core::string companyName;
    core::string productName;
    PPtr<Texture2D> defaultCursor;
    Vector2f cursorHotspot = Vector2f(0.0f, 0.0f);
    PPtr<Texture2D> m_HolographicTrackingLossScreen;
    // The web player has its own pair of sizes: 1024 x 768 is a 4:3 shape, while 960 x 600 below
    // is 16:10.
    int32_t defaultScreenWidth = 1024;
    int32_t defaultScreenHeight = 768;
    int32_t defaultScreenWidthWeb = 960;
    int32_t defaultScreenHeightWeb = 600;
    int32_t m_StereoRenderingPath = 0;
    // Zero is a real stored value here. The free function GetActiveColorSpace uses -1 for missing
    // settings, so the two cases stay distinct.
    int32_t m_ActiveColorSpace = 0;
    bool m_MTRendering = true;
    bool mobileMTRenderingBaked = false;
    dynamic_array<int32_t> m_StackTraceTypes;
    // The default is negative, so this field and the Android one below must stay signed.
    int32_t iosShowActivityIndicatorOnLoading = -1;
    int32_t androidShowActivityIndicatorOnLoading = -1;
    int32_t displayResolutionDialog = 0;
    bool iosUseCustomAppBackgroundBehavior = false;
    bool iosAllowHTTPDownload = true;
    // Four separate switches, declared with landscape right before landscape left. Keep that
    // order, since the declarations follow the stored record.
    bool allowedAutorotateToPortrait = true;
    bool allowedAutorotateToPortraitUpsideDown = true;
    bool allowedAutorotateToLandscapeRight = true;
    bool allowedAutorotateToLandscapeLeft = true;
    bool useOSAutorotation = true;
    bool use32BitDisplayBuffer = true;
    bool preserveFramebufferAlpha = false;
    bool disableDepthAndStencilBuffers = false;
    bool androidStartInFullscreen = true;
    bool androidRenderOutsideSafeArea = true;
    bool androidUseSwappy = false;
    int32_t androidBlitType = 0;
    bool defaultIsNativeResolution = true;
    bool macRetinaSupport = true;
    bool runInBackground = false;
    bool captureSingleScreen = false;
    bool muteOtherAudioSources = false;
    bool prepareIOSForRecording = false;
    bool forceIOSSpeakersWhenRecording = false;
    int32_t deferSystemGesturesMode = 0;
    bool hideHomeButton = false;
    bool submitAnalytics = true;
    bool usePlayerLog = true;
    bool bakeCollisionMeshes = false;
    bool forceSingleInstance = false;
    bool useFlipModelSwapchain = true;
    bool resizableWindow = false;
    bool useMacAppStoreValidation = false;
    core::string macAppStoreCategory;
    bool gpuSkinning = false;
    bool graphicsJobs = false;
    bool xboxPIXTextureCapture = false;
    bool xboxEnableAvatar = false;
    bool xboxEnableKinect = false;
    bool xboxEnableKinectAutoTracking = false;
    bool xboxEnableFitness = false;
    bool visibleInBackground = true;
    bool allowFullscreenSwitch = true;
    int32_t graphicsJobMode = 0;
    int32_t fullscreenMode = 1;
    uint32_t xboxSpeechDB = 0;
    bool xboxEnableHeadOrientation = false;
    bool xboxEnableGuest = false;
    bool xboxEnablePIXSampling = false;
    bool metalFramebufferOnly = false;
    int32_t xboxOneResolution = 0;
    int32_t xboxOneSResolution = 0;
    int32_t xboxOneXResolution = 3;
    int32_t xboxOneMonoLoggingLevel = 0;
    int32_t xboxOneLoggingLevel = 1;
    bool xboxOneDisableEsram = false;
    uint32_t xboxOnePresentImmediateThreshold = 0;
    // The defaults of this group are powers of two: 1024 x 1024 here, then 16 x 1024, 256 x 1024,
    // 32 x 1024 x 1024 and twice 16 x 1024 x 1024.
    int32_t switchQueueCommandMemory = 1048576;
    int32_t switchQueueControlMemory = 16384;
    int32_t switchQueueComputeMemory = 262144;
    int32_t switchNVNShaderPoolsGranularity = 33554432;
    int32_t switchNVNDefaultPoolsGranularity = 16777216;
    int32_t switchNVNOtherPoolsGranularity = 16777216;
    bool vulkanEnableSetSRGBWrite = false;
    // A fixed array inside the record, so the valid indices are 0 to 4. Changing its length
    // changes the layout of whatever is stored from it.
    bool aspectRatios[5] = {true, true, true, true, true};
    core::string bundleVersion;
    // Holds references rather than owned objects; destroying the array does not by itself destroy
    // the assets.
    dynamic_array<PPtr<Object>> preloadedAssets;
    int32_t metroInputSource = 0;
    bool wsaTransparentSwapchain = false;
    bool m_HolographicPauseOnTrackingLoss = true;
    bool xboxOneDisableKinectGpuReservation = true;
    bool xboxOneEnable7thCore = true;
    VRSettings vrSettings;
    bool isWsaHolographicRemotingEnabled = false;
    bool protectGraphicsMemory = false;
    bool enableFrameTimingStats = false;
    bool useHDRDisplay = false;
    dynamic_array<int32_t> m_ColorGamuts;
    int32_t targetPixelDensity = 0;
    int32_t resolutionScalingMode = 0;
    int32_t androidSupportedAspectRatio = 1;
    float androidMaxAspectRatio = 2.1f;
    core::string cloudProjectId;
    int32_t framebufferDepthMemorylessMode = 0;
    core::string projectName;
    core::string organizationId;
    bool cloudEnabled = false;
    bool enableNativePlatformBackendsForNewInputSystem = false;
    bool disableOldInputManagerSupport = false;
    bool legacyClampBlendShapeWeights = false;

};

// Code that copies or resets just the PlayerSettingsData part leaves m_SplashScreen and
// m_DeepLinkURL untouched, because both are members of this class and not of the base.
class PlayerSettings : public GlobalGameManager, public PlayerSettingsData
{
    DECLARE_OBJECT_CLASS(PlayerSettings, GlobalGameManager)
public:
    PlayerSettings(MemLabelId label, ObjectCreationMode mode);

    void AwakeFromLoad(AwakeFromLoadMode mode) override;
    void CheckConsistency() override;
    void Reset() override;
    // A member template cannot be virtual, so these two overrides give callers that know just the
    // base class a way to the type-specific Transfer below.
    void BuildTypeTree(TypeTreeBuilder& transfer) override;
    void ReadSafeBinary(SafeBinaryRead& transfer) override;

    static void InitializeClass();
    static void PostInitializeClass();

    int32_t GetColorSpace() const { return m_ActiveColorSpace; }
    // Orientation 0-3; any other index logs "orientation out of range" and gives false.
    bool GetAutorotationAllowed(int32_t orientation) const;
    // Stores the URL the application was opened with and tells the scripts.
    void SetDeepLinkURL(const core::string& url);
    // Refers to the live string. Copy it if the text must outlast a later SetDeepLinkURL call.
    const core::string& GetDeepLinkURL() const { return m_DeepLinkURL; }
    const SplashScreenSettings& GetSplashScreenSettings() const { return m_SplashScreen; }
    // Lets the caller edit the splash settings in place; the getter itself runs no consistency
    // check on what is written through it.
    SplashScreenSettings& GetSplashScreenSettings() { return m_SplashScreen; }

    // Declared without a body, so a source file that calls it needs the definition in view or an
    // explicit instantiation for its transfer type.
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

private:
    SplashScreenSettings m_SplashScreen;
    core::string m_DeepLinkURL; // not stored
};

// A reference cannot express absence. Use the pointer form below where the settings may not exist
// yet, and test it for null.
PlayerSettings& PlayerSettingsInstance();
PlayerSettings* GetPlayerSettingsPtr();

// Runtime queries that read the player settings when they exist.
int32_t GetActiveColorSpace(); // -1 without player settings
// A plain bool leaves no room for a "no settings" answer such as the -1 above.
bool GetRunInBackground();
