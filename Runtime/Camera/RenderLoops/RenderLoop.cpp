#include "Runtime/Camera/RenderLoops/RenderLoop.h"

#include "Runtime/Camera/Camera.h"

void RunCameraRenderLoop(Camera& camera, int32_t renderingPath, RenderNodeQueue& queue)
{
    (void)renderingPath;
    (void)queue;
    // The forward opaque pass clears the target before it draws; the render
    // objects themselves are not drawn yet.
    camera.ClearCamera(false);
}
