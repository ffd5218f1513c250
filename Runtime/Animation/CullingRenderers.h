#pragma once
// The renderers under an animating component's transform that tell it whether
// it is seen: each one's object event callback is registered while it is
// listed, and a renderer that goes takes itself off the list through its
// destroy event first.
#include <cstddef>

#include "Runtime/BaseClasses/Object.h"
#include "Runtime/Containers/dynamic_array.h"

class Renderer;
class Transform;

class CullingRenderers
{
public:
    CullingRenderers() : m_Renderers(kMemAnimation) {}
    // Lists the renderer of every transform from `root` down, depth first in child
    // order, with `callback` registered on each.
    void Watch(Transform& root, ObjectEventCallback callback, void* userData);
    // Unregisters `callback` from every listed renderer and empties the list.
    void Release(ObjectEventCallback callback, void* userData);
    // Off the list (the last entry takes its place); for the renderer's destroy event.
    void Forget(void* renderer);
    // One listed renderer is in the renderer scene and was seen by its last culling.
    bool AnyVisible() const;
    size_t size() const { return m_Renderers.size(); }

private:
    dynamic_array<Renderer*> m_Renderers;
};
