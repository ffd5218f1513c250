#pragma once
// Cameras and the render manager as script components see them: image filters
// (OnRenderImage) on a camera of the game object, and the list of behaviours
// called for OnRenderObject. The module sets itself here when it is present; a
// null module means it is stripped.
class Object;
class GameObject;
struct BehaviourListNode;
namespace Sedge
{
class Component;
}

typedef void (*RenderImageFilterFunction)(Object* behaviour, Object* source, Object* destination);

enum ImageFilterKind
{
    kImageFilterOpaque = 0,
    kImageFilterDefault = 1,
    kImageFilterAfterScale = 2,
};

struct ImageFilter
{
    Object* behaviour = nullptr;
    RenderImageFilterFunction function = nullptr;
    bool transformsToLDR = false;
    bool usesCommandBuffer = false;
    int kind = kImageFilterDefault;
};

class IRenderingModule
{
public:
    virtual ~IRenderingModule() = default;
    // The camera component of the game object, or null.
    virtual Sedge::Component* FindCamera(GameObject& gameObject) = 0;
    virtual void AddImageFilter(Sedge::Component& camera, const ImageFilter& filter) = 0;
    virtual void RemoveImageFilter(Sedge::Component& camera, Object* behaviour) = 0;
    // The head of the render manager's circular list of OnRenderObject behaviours.
    virtual BehaviourListNode& GetRenderObjectList() = 0;
};

inline IRenderingModule*& RenderingModuleSlot()
{
    static IRenderingModule* s_Module = nullptr;
    return s_Module;
}
inline IRenderingModule* GetRenderingModule() { return RenderingModuleSlot(); }
inline void SetRenderingModule(IRenderingModule* module) { RenderingModuleSlot() = module; }
