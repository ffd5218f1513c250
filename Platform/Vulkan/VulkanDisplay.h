#pragma once
// The shell's side of the explicit-API device: it opens Vulkan, makes the instance,
// picks the physical device and makes the logical device and its render queue
// before the engine's device is created, and owns the main display's size.
// Validation layers are on when SEDGE_VULKAN_VALIDATION is set (the tests set it);
// every validation error is printed and counted.
#include <cstdint>

#include "Runtime/GfxDevice/vulkan/MetalGlobals.h"

// Selects the device (the shell's "Metal" choice); false when Vulkan cannot be had.
bool SedgeSelectMetalDevice();
// The device made by the selection, or null.
VkDevice SedgeGetMetalDevice();
VkQueue SedgeMainDisplayRenderQueue();
// Readable names of the selected device.
const char* SedgeMetalDeviceName();
const char* SedgeMetalDriverName();
// Tears the instance and device down again (after the engine's device is gone).
void SedgeReleaseMetalDevice();

// The main display's size in pixels (headless: the off-screen back buffer).
void SedgeSetMainDisplaySize(int32_t width, int32_t height);
void SedgeGetMainDisplaySize(int32_t& width, int32_t& height);

// Headless present: when a path is set, every presented frame of the main display
// is written there as a PNG (pixels RGBA8, bottom row first).
void SedgeSetPresentImagePathMTL(const char* path);
bool SedgeWantsPresentImageMTL();
bool SedgePresentImageMTL(const uint8_t* pixels, int32_t width, int32_t height);
int32_t SedgePresentedFrameCountMTL();

// Validation messages of severity error seen since start-up.
int32_t SedgeMetalValidationErrorCount();
