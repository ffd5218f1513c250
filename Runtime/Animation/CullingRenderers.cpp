/*
 * Keeps a flat list of the renderers below a root, with their event callbacks, and answers from it
 * whether one is in view.
 */
#include "Runtime/Animation/CullingRenderers.h"

#include <algorithm>
#include <vector>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Graphics/Renderer.h"
#include "Runtime/Transform/Transform.h"

void CullingRenderers::Watch(Transform& root, ObjectEventCallback callback, void* userData)
{
    std::vector<Transform*> stack{&root};
    while (!stack.empty())
    {
        Transform* t = stack.back();
        stack.pop_back();
        // Lists at most one renderer per GameObject.
        if (GameObject* owner = t->GetGameObjectPtr())
            if (Object* r = owner->FindComponentOfType(&Renderer::s_TypeRecord))
            {
                m_Renderers.push_back(static_cast<Renderer*>(r));
                AddEventCallback(r, callback, userData);
            }
        // Pushed last to first, so the first child is popped next.
        for (int c = t->GetChildrenCount() - 1; c >= 0; --c)
            stack.push_back(&t->GetChild(c));
    }
}

// Needs the callback and userData given to Watch.
void CullingRenderers::Release(ObjectEventCallback callback, void* userData)
{
    for (Renderer* r : m_Renderers)
        RemoveEventCallback(r, callback, userData);
    m_Renderers.clear();
}

// Leaves the callback registered; an unlisted pointer changes nothing.
void CullingRenderers::Forget(void* renderer)
{
    auto it = std::find(m_Renderers.begin(), m_Renderers.end(), static_cast<Renderer*>(renderer));
    if (it == m_Renderers.end())
        return;
    *it = m_Renderers.back();
    m_Renderers.pop_back();
}

// An empty list gives false.
bool CullingRenderers::AnyVisible() const
{
    for (const Renderer* r : m_Renderers)
        if (r->IsInScene() && r->IsVisibleInScene())
            return true;
    return false;
}
