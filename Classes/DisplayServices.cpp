/*
 * Turns the player, quality, colour space and screen settings into the parameters of the main
 * display's surface, and answers the engine's smaller questions about that display.
 * SedgeRecreateMainDisplaySurface ties the parts together: it lets the blit texture and the
 * surface record follow what the Vulkan device and the OpenGL ES context rebuilt, gathers the
 * wanted parameters, compares them with the record and rebuilds when they differ or when forced.
 * Two generation numbers, kept in function statics, tell whether there is anything new to follow.
 * Where the player settings, quality settings or screen manager are null, the getters fall back to
 * defaults.
 */
#include "Classes/DisplayServices.h"

#include <algorithm>

#include "Classes/ScreenState.h"
#include "Platform/EGL/GLContextEGL.h"
#include "Platform/Vulkan/VulkanDisplay.h"
#include "Runtime/Graphics/LowerResBlitTexture.h"
#include "Runtime/Graphics/QualitySettings.h"
#include "Runtime/Graphics/ScreenManager.h"
#include "Runtime/Player/PlayerSettings.h"

namespace
{
int32_t s_MaxFramesPerSecond = 60;
}

int32_t SedgeGetMainDisplayIndex() { return 0; }
int32_t SedgeMaxFramesPerSecond() { return s_MaxFramesPerSecond; }
// Zero or a negative rate puts the default of 60 back, so the stored rate stays above 0.
void SedgeSetMaxFramesPerSecond(int32_t fps) { s_MaxFramesPerSecond = fps > 0 ? fps : 60; }

void SedgeSetScreenBrightness(float brightness)
{
    // Values outside the range are clamped, so 1.5 sets full brightness. Without a screen manager
    // the request is dropped, not kept for later.
    if (ScreenManager* screen = GetScreenManagerPtr())
        screen->SetBrightness(std::clamp(brightness, 0.0f, 1.0f));
}

float SedgeGetScreenBrightness()
{
    ScreenManager* screen = GetScreenManagerPtr();
    return screen != nullptr ? screen->GetBrightness() : 1.0f;
}

// The native scale shrinks by the target density over the actual one. A factor of 0.5 and a target
// density of 400 give 200, so a 300 dpi screen of native scale 3 gets 3 * 200 / 300 = 2; at 200
// dpi or less the answer is -1.
float SedgeTargetDPIScale(float nativeScale)
{
    const PlayerSettings* settings = GetPlayerSettingsPtr();
    if (settings == nullptr || settings->resolutionScalingMode != 1 || settings->targetPixelDensity <= 0)
        return -1.0f;
    const QualitySettings* quality = GetQualitySettingsIfLoaded();
    const float factor = quality != nullptr ? quality->GetCurrent().resolutionScalingFixedDPIFactor : 1.0f;
    const float target = factor * float(settings->targetPixelDensity);
    ScreenManager* screen = GetScreenManagerPtr();
    // Without a screen manager the density counts as 0, which is not above a positive target, so
    // no scaling applies.
    const float dpi = screen != nullptr ? screen->GetDPI() : 0.0f;
    return dpi > target ? nativeScale * target / dpi : -1.0f;
}

float SedgeDisplayScale(float nativeScale)
{
    const float target = SedgeTargetDPIScale(nativeScale);
    // The test is for a positive scale, not for -1: a quality factor of 0 makes the target scale
    // 0, and the native scale is used then too.
    return target > 0.0f ? target : nativeScale;
}

int32_t SedgeSurfaceSampleCount(int32_t fallback)
{
    const QualitySettings* quality = GetQualitySettingsIfLoaded();
    const int32_t value = quality != nullptr ? quality->GetCurrent().antiAliasing : fallback;
    // 8 becomes 4, while 2 and 3 stay as they are; 1, 0 and negative values end as 1 in the next
    // line.
    const int32_t m = std::min(value, 4);
    return m >= 2 ? m : 1;
}

int32_t SedgeSurfaceSRGB() { return GetActiveColorSpace() == 1 ? 1 : 0; }

// No display here shows Display P3.
int32_t SedgeSurfaceExtendedRange() { return 0; }
bool SedgeWideColorSupported() { return false; }
// Gamut 0 is accepted without a check, 3 is accepted only if wide colour is, and other values are
// refused.
bool SedgeColorGamutSupported(int32_t gamut) { return gamut == 0 || (gamut == 3 && SedgeWideColorSupported()); }

int32_t SedgeWriteOnlyBackbuffer()
{
    const PlayerSettings* settings = GetPlayerSettingsPtr();
    return settings != nullptr && settings->metalFramebufferOnly ? 1 : 0;
}

// OpenGL ES on this machine has no memoryless textures.
int32_t SedgeSurfaceTransientDepth() { return 0; }

int32_t SedgeNoDepthStencil()
{
    const PlayerSettings* settings = GetPlayerSettingsPtr();
    return settings != nullptr && settings->disableDepthAndStencilBuffers ? 1 : 0;
}

int32_t SedgeTransparentLayer()
{
    const PlayerSettings* settings = GetPlayerSettingsPtr();
    return settings != nullptr && settings->preserveFramebufferAlpha ? 1 : 0;
}

// Width and height are resolved apart: a request of 800 by 0 on a 1920 by 1080 screen gives 800 by
// 1080. Each falls back from the request to the display resolution, then to the screen manager's
// size, then to 0, which the surface parameters take as the display's own size. Both pointers are
// written without a null check.
void SedgeRenderingSize(int32_t* width, int32_t* height)
{
    int32_t requestedWidth = 0, requestedHeight = 0;
    SedgeGetRequestedScreenSize(&requestedWidth, &requestedHeight);
    ScreenManager* screen = GetScreenManagerPtr();
    // The cast gives null both for a missing manager and for one of another type; the choices
    // below then move on to the next source.
    ScreenManagerIPhone* phone = dynamic_cast<ScreenManagerIPhone*>(screen);
    // Without a request the screen's own size: the physical one once the shell reported it.
    const int32_t screenWidth = phone != nullptr && phone->GetDisplayResolution().width > 0 ? phone->GetDisplayResolution().width
        : screen != nullptr                                                               ? screen->GetWidth()
                                                                                          : 0;
    const int32_t screenHeight = phone != nullptr && phone->GetDisplayResolution().height > 0 ? phone->GetDisplayResolution().height
        : screen != nullptr                                                                 ? screen->GetHeight()
                                                                                            : 0;
    *width = requestedWidth > 0 ? requestedWidth : screenWidth;
    *height = requestedHeight > 0 ? requestedHeight : screenHeight;
}

RenderingSurfaceParams SedgeMainDisplaySurfaceParams()
{
    RenderingSurfaceParams params;
    params.sampleCount = SedgeSurfaceSampleCount(1);
    SedgeRenderingSize(&params.renderWidth, &params.renderHeight);
    params.srgbEncoding = SedgeSurfaceSRGB();
    params.extendedRange = SedgeSurfaceExtendedRange();
    params.layerFramebufferOnly = SedgeWriteOnlyBackbuffer();
    params.transientDepth = SedgeSurfaceTransientDepth();
    params.noDepthStencil = SedgeNoDepthStencil();
    params.useTextureCache = 0;
    return params;
}

// Without a main display there is nothing to rebuild, so the answer is false; a display without a
// record is stale whatever the parameters are.
bool SedgeMainDisplaySurfaceStale(const RenderingSurfaceParams& wanted, bool multisampleSupported)
{
    DisplayConnection* main = DisplayManager::Instance().mainDisplay();
    if (main == nullptr)
        return false;
    if (!main->hasSurface())
        return true;
    const SedgeDisplaySurfaceBase& surface = main->surface();
    // The sample count matters only where multisampling is supported. With 1 in the record and 4
    // wanted, a device without it does not become stale for that difference alone, which would
    // otherwise ask for a rebuild at every check.
    return int32_t(surface.renderWidth) != wanted.renderWidth || int32_t(surface.renderHeight) != wanted.renderHeight ||
        surface.noDepthStencil != wanted.noDepthStencil || (multisampleSupported && surface.sampleCount != wanted.sampleCount) ||
        surface.srgbEncoding != wanted.srgbEncoding || surface.extendedRange != wanted.extendedRange ||
        surface.transientDepth != wanted.transientDepth;
}

uint64_t SedgeMainDisplayContextGLES()
{
    DisplayConnection* main = DisplayManager::Instance().mainDisplay();
    // An eaglContext of 0 means the record has no context yet, so the master context answers.
    if (main != nullptr && main->hasSurface() && main->surface().eaglContext != 0)
        return main->surface().eaglContext;
    return GetMasterGraphicsContext();
}

uint64_t GetMainDisplayGLESContext() { return SedgeMainDisplayContextGLES(); }

namespace
{
// The resolution target lends its texture to the screen manager's blit texture,
// so materials and blits sample it like any texture; without one the ID maps to
// no texture (a deleted name may come back as another texture's). Only a bound
// target asks for (makes) the blit texture; an unbind leaves a missing one missing.
void BindLowerResTarget(void* target, int32_t width, int32_t height)
{
    ScreenManager* screen = GetScreenManagerPtr();
    if (screen == nullptr)
        return;
    if (target != nullptr)
    {
        screen->GetLowerResBlitTexture()->BindPlatformTexture(target, width, height, false);
        return;
    }
    LowerResBlitTexture* blit = screen->FindLowerResBlitTexture();
    // A blit texture of 0 by 0 counts as unbound already, which spares repeated unbinds.
    if (blit != nullptr && (blit->width != 0 || blit->height != 0))
        blit->BindPlatformTexture(nullptr, 0, 0, false);
}
}

bool SedgeFollowMainDisplayBuffersGLES(SedgeDisplaySurfaceGLES& surface)
{
    // The record names the context's display buffers: with multisampling the
    // engine draws into the multisampled ones, resolved into the display's.
    const DisplayFramebufferGLES& framebuffer = GetDisplayFramebufferGLES();
    // With 4 samples, framebuffer 5 and resolve framebuffer 7, the record gets msaaFramebuffer 5
    // and displayFramebuffer 7. With 1 sample, displayFramebuffer is 5 and the multisampled fields
    // are 0.
    const bool multisampled = framebuffer.sampleCount > 1 && framebuffer.resolveFramebuffer != 0;
    const uint64_t mainContext = SedgeMainContextGLES();
    // The record marks a missing context with 0, so kNoGLContext is translated before it is
    // compared or stored.
    const uint64_t context = mainContext != kNoGLContext ? mainContext : 0;
    const uint32_t shown = multisampled ? framebuffer.resolveFramebuffer : framebuffer.framebuffer;
    SedgeDisplaySurfaceGLES wanted = surface;
    wanted.msaaFramebuffer = multisampled ? framebuffer.framebuffer : 0;
    wanted.msaaColorRenderbuffer = multisampled ? framebuffer.colorRenderbuffer : 0;
    wanted.displayFramebuffer = shown;
    wanted.displayColorRenderbuffer = multisampled ? framebuffer.resolveColorRenderbuffer : framebuffer.colorRenderbuffer;
    wanted.depthRenderbuffer = framebuffer.depthRenderbuffer;
    // A resolution target already set moves along with the shown framebuffer. A record without one
    // keeps 0, since only SedgeRecreateMainDisplaySurface starts one.
    wanted.renderFramebuffer = surface.renderFramebuffer != 0 ? shown : 0;
    wanted.renderColorTexture = framebuffer.renderColorTexture;
    wanted.eaglContext = context;
    wanted.colorInternalFormat = framebuffer.framebuffer != 0 ? 0x8058u : 0u; // RGBA8
    wanted.depthInternalFormat = framebuffer.depthRenderbuffer != 0 ? 0x88F0u : 0u; // DEPTH24_STENCIL8
    bool changed = false;
    auto follow = [&changed](auto& field, auto value) {
        if (field != value)
        {
            field = value;
            changed = true;
        }
    };
    follow(surface.msaaFramebuffer, wanted.msaaFramebuffer);
    follow(surface.msaaColorRenderbuffer, wanted.msaaColorRenderbuffer);
    follow(surface.displayFramebuffer, wanted.displayFramebuffer);
    follow(surface.displayColorRenderbuffer, wanted.displayColorRenderbuffer);
    follow(surface.depthRenderbuffer, wanted.depthRenderbuffer);
    follow(surface.renderFramebuffer, wanted.renderFramebuffer);
    follow(surface.renderColorTexture, wanted.renderColorTexture);
    follow(surface.eaglContext, wanted.eaglContext);
    follow(surface.colorInternalFormat, wanted.colorInternalFormat);
    follow(surface.depthInternalFormat, wanted.depthInternalFormat);
    // On Metal the blit texture follows the Vulkan target instead, and binding here would replace
    // it. A texture name of 0 becomes a null pointer, which means unbind. This runs even when no
    // field changed, because the framebuffer's width and height are not among the fields compared.
    if (surface.api != apiMetal)
        BindLowerResTarget(reinterpret_cast<void*>(uintptr_t(framebuffer.renderColorTexture)), framebuffer.width,
            framebuffer.height);
    return changed;
}

void SedgeFollowMainRenderTargetMTL()
{
    // The Vulkan device's rows run as the OpenGL ES device's (row 0 the bottom), so the
    // texel size stays positive.
    static uint32_t s_FollowedGeneration = 0;
    // The static starts at 0, so nothing is bound or unbound while the device still reports
    // generation 0.
    if (SedgeMainRenderTargetGenerationMTL() == s_FollowedGeneration)
        return;
    const SedgeRenderTargetMTL target = SedgeMainRenderTargetMTL();
    // The number stored is the one that came with the target, not the one compared above, so it
    // matches the target bound next.
    s_FollowedGeneration = target.generation;
    BindLowerResTarget(reinterpret_cast<void*>(target.renderTargetTexture), target.width, target.height);
}

bool SedgeRecreateMainDisplaySurface(bool force)
{
    // Done ahead of the early returns, so the blit texture follows even when the surface itself
    // needs no rebuild.
    SedgeFollowMainRenderTargetMTL();
    DisplayConnection* main = DisplayManager::Instance().mainDisplay();
    if (main == nullptr)
        return false;
    // The context's thread rebuilt the display's buffers (a new sample count
    // takes effect at a present): the record follows on this thread.
    static uint32_t s_FollowedGeneration = 0;
    const uint32_t generation = GetDisplayFramebufferGenerationGLES();
    // A generation seen while there is no record is not marked as followed, so it is picked up
    // once the record exists.
    if (main->hasSurface() && main->surface().api != apiMetal && generation != s_FollowedGeneration)
    {
        s_FollowedGeneration = generation;
        if (SedgeFollowMainDisplayBuffersGLES(*main->surfaceGLES()))
            CreateEngineSurfacesGLES(*main->surfaceGLES());
    }
    const RenderingSurfaceParams params = SedgeMainDisplaySurfaceParams();
    if (!force && !SedgeMainDisplaySurfaceStale(params, GetShellGLESExtensionFlags().multisampleSupported))
        return false;
    main->recreateSurface(params);
    // The stale test lets a display without a record through, so this dereference relies on
    // recreateSurface having made one.
    SedgeDisplaySurfaceGLES& surface = *main->surfaceGLES();
    // The context's thread rebuilds its buffers with the samples at its next
    // present; the record follows at the next check after it.
    if (surface.api != apiMetal)
        SetDisplaySampleCountGLES(surface.sampleCount);
    // The result is not needed, as the engine surfaces are remade below either way. This must
    // precede the renderFramebuffer assignment, which copies the displayFramebuffer stored here.
    SedgeFollowMainDisplayBuffersGLES(surface);
    // A script's resolution: the engine renders at it, present scales it to the window.
    int32_t requestedWidth = 0, requestedHeight = 0;
    SedgeGetRequestedScreenSize(&requestedWidth, &requestedHeight);
    const bool requested = requestedWidth > 0 && requestedHeight > 0;
    // A full request of 1280 by 720 is passed on as it is; without one, 0 by 0 clears an earlier
    // size.
    SetRenderingSizeGLES(requested ? params.renderWidth : 0, requested ? params.renderHeight : 0);
    // At another size than the window's, the drawn framebuffer is the resolution target.
    surface.renderFramebuffer = requested && surface.api != apiMetal ? surface.displayFramebuffer : 0;
    // Comes after the framebuffers and the resolution target are settled, because the engine
    // surfaces are made from the record.
    CreateEngineSurfacesGLES(surface);
    SedgeSetMainRenderingSizeMTL(requested ? params.renderWidth : 0, requested ? params.renderHeight : 0);
    SedgeSetMainDisplaySampleCountMTL(params.sampleCount);
    if (requested)
        if (ScreenManagerIPhone* screen = dynamic_cast<ScreenManagerIPhone*>(GetScreenManagerPtr()))
            screen->SetRenderingSize(params.renderWidth, params.renderHeight);
    return true;
}
