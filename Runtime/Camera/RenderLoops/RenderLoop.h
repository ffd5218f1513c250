#pragma once
// The render-loop entry a camera's default render function calls once its scene
// is culled: it turns the visible nodes into render objects and runs the
// camera's rendering path (3 deferred shading, 2 legacy deferred lighting,
// anything else forward). The forward path clears the camera's target first.
#include <cstdint>

class Camera;
class RenderNodeQueue;

// `queue` holds the camera's prepared visible nodes.
void RunCameraRenderLoop(Camera& camera, int32_t renderingPath, RenderNodeQueue& queue);
