#pragma once
// The displays as the engine asks about them, and the engine settings that
// decide how the main display's rendering surface is built: its rendering size
// (a script's requested resolution, else the screen's), multisampling from the
// quality level, sRGB from the colour space, and the player settings' depth,
// stencil and back-buffer switches. Main thread only.
#include <cstdint>

#include "Classes/DisplayManager.h"

int32_t SedgeGetMainDisplayIndex();
// The display refresh rate the shell was told (60 when none).
int32_t SedgeMaxFramesPerSecond();
void SedgeSetMaxFramesPerSecond(int32_t fps);
void SedgeSetScreenBrightness(float brightness);
float SedgeGetScreenBrightness();

// With the player settings' fixed-DPI scaling ("resolutionScalingMode" 1 and a
// "targetPixelDensity"), the pixels per point that bring a screen of this
// native scale down to the quality level's share of the target density; -1 when
// no scaling applies (another mode, no target, or a screen not denser than it).
float SedgeTargetDPIScale(float nativeScale);
// The pixels per point the main view renders at: the target scale, else native.
float SedgeDisplayScale(float nativeScale);

// The quality level's anti-aliasing (the fallback without quality settings), at
// most 4; 1 below 2.
int32_t SedgeSurfaceSampleCount(int32_t fallback);
int32_t SedgeSurfaceSRGB();
int32_t SedgeSurfaceExtendedRange();
int32_t SedgeWriteOnlyBackbuffer();
int32_t SedgeSurfaceTransientDepth();
int32_t SedgeNoDepthStencil();
int32_t SedgeTransparentLayer();
bool SedgeWideColorSupported();
bool SedgeColorGamutSupported(int32_t gamut);

// The main display's context (kNoGLContext without one); before the display
// has its record, the main context it will get. The video texture caches ask
// for it through the second entry point: both answer the same.
uint64_t SedgeMainDisplayContextGLES();
uint64_t GetMainDisplayGLESContext();

// A script's requested size when there is one, else the screen manager's.
void SedgeRenderingSize(int32_t* width, int32_t* height);
// The parameters the main display's surface is built with now.
RenderingSurfaceParams SedgeMainDisplaySurfaceParams();
// Whether the main display's surface differs from what the settings want.
bool SedgeMainDisplaySurfaceStale(const RenderingSurfaceParams& wanted, bool multisampleSupported);
// The main display's record names the context's display buffers as they are
// now; true when they changed.
bool SedgeFollowMainDisplayBuffersGLES(SedgeDisplaySurfaceGLES& surface);
// The screen manager's blit texture follows the Vulkan device's resolution target
// when the device named another since the last call (main thread).
void SedgeFollowMainRenderTargetMTL();
// Rebuilds the main display's surface with the wanted parameters (when stale
// or `force`) and has the engine render at its rendering size; true when rebuilt.
// The blit texture follows the Vulkan device's resolution target first.
bool SedgeRecreateMainDisplaySurface(bool force);
