#pragma once
// The light pre-pass path: the opaque objects' "PREPASSBASE" passes write normals
// and specular power, every light accumulates into a light buffer, and the
// objects' "PREPASSFINAL" passes draw again reading it. Objects without a
// pre-pass subshader are handed back for the forward loop.
#include "Runtime/Containers/dynamic_array.h"

struct ActiveLights;
struct CameraRenderContext;
struct RenderObject;

enum { kPassPrePassBase = 6, kPassPrePassFinal = 7 };

// The deferred order; two objects equal in it draw in their nodes' batch order, higher first.
bool ComparePrePassObjects(const struct DeferredSortData& data, const RenderObject& a, const RenderObject& b);
// False when there is no lighting material or camera stack: nothing is drawn.
bool RunLightPrePass(CameraRenderContext& context, dynamic_array<RenderObject>& opaque,
    dynamic_array<RenderObject>& forward, const ActiveLights* lights);
// Destroys the cached lighting material (shutdown).
void ReleaseLightPrePassMaterial();
