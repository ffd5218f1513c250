#pragma once
// The script components of sedge-cameras, in the image "Cameras.dll": a logger
// on each camera and a cell on each renderer of the grid. Both print what they
// hear on standard output, one line per message.
#include <cstdint>
#include <vector>

#include "Platform/ScriptRuntime/ScriptRuntime.h"

namespace CameraScripts
{
inline constexpr char kAssembly[] = "Cameras.dll";
inline constexpr char kNamespace[] = "Cameras";
void RegisterCameraScripts(sr::Image* image);

// What the camera loggers do besides logging: the frame being rendered, and
// the renderers that the first camera's "OnPreRender" (the renderer scene is
// locked then) disables and re-enables at once, disables, and re-enables.
struct ToggleGroups
{
    int32_t frame = 0;
    int32_t toggleFrame = 2;
    int32_t reenableFrame = 4;
    const char* togglingCamera = "";
    std::vector<int32_t> togglesAtOnce;
    std::vector<int32_t> staysDisabled;
};
ToggleGroups& GetToggleGroups();
// The camera culling callback hands the number of visible mesh renderers here;
// the camera's logger prints it after its render.
void SetVisibleCount(int32_t count);
}
