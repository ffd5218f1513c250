#pragma once
// Bounds of renderers for code that sizes things after what is drawn (default
// collider shapes and the like).
#include "Runtime/Geometry/AABB.h"

class Renderer;
class GameObject;

// The renderer's world-space bounds, brought up to date; the zero box for null.
void GetRendererWorldBounds(Renderer* renderer, AABB& out);
// The renderer's local bounds in the space of the Transform it is drawn with.
// False, with the zero box, for null, for local bounds of zero extent and for a
// renderer drawn without a Transform.
bool CalculateRendererLocalBounds(Renderer* renderer, AABB& out);
// CalculateRendererLocalBounds of the first renderer (of any renderer class) on go.
bool GetLocalBoundsFromRenderer(const GameObject& go, AABB& out);
