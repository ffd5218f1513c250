#pragma once
// The frame program's scenes ("indirect", "tessellated", "heaps", "stereo", "layers"), drawn
// into the display's target; `finish` runs once they are drawn, before their
// programs and buffers go.
#include <cstdint>
#include <functional>
#include <string>

class GfxDeviceMetal;

bool DrawFrameScene(GfxDeviceMetal& device, const char* scene, int32_t width, int32_t height, std::string& summary,
    const std::function<void()>& finish);
