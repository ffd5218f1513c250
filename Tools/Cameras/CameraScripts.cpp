// The script components of sedge-cameras. They reach the engine through the
// script API, apart from switching renderers on and off, which it does not
// expose yet.
#include "Tools/Cameras/CameraScripts.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "Runtime/Graphics/Renderer.h"
#include "ScriptAPI/CoreModule/MonoBehaviour.h"

namespace CameraScripts
{
namespace
{
// Shared by all CameraLog components: OnPreRender zeroes it, SetVisibleCount fills it from
// outside, and OnPostRender prints it. The number is right only if one camera finishes before the
// next begins.
int32_t s_VisibleCount = 0;

std::string NameOf(SedgeEngine::Object* self)
{
    return sr::ToUtf8(self->get_name());
}

// IDs that no longer resolve, or that belong to something other than a Renderer, are skipped
// silently.
void SetRenderersEnabled(const std::vector<int32_t>& ids, bool enabled)
{
    for (int32_t id : ids)
        if (Object* object = Object::IDToPointer(id); object != nullptr && object->Is<Renderer>())
            static_cast<Renderer*>(object)->SetEnabled(enabled);
}
}

// One instance for the whole program, created on the first call and returned by reference, so a
// caller's changes are seen by the scripts.
ToggleGroups& GetToggleGroups()
{
    static ToggleGroups s_Groups;
    return s_Groups;
}

void SetVisibleCount(int32_t count) { s_VisibleCount = count; }

// Logs the camera messages of its game object's camera.
struct CameraLog : SedgeEngine::MonoBehaviour
{
    void OnPreCull() { std::printf("%s: OnPreCull\n", NameOf(this).c_str()); }
    void OnPreRender()
    {
        // The name decides which camera does the toggling, so it must match togglingCamera
        // exactly; other cameras only log and reset the count.
        const std::string name = NameOf(this);
        std::printf("%s: OnPreRender\n", name.c_str());
        s_VisibleCount = 0;
        ToggleGroups& groups = GetToggleGroups();
        if (name != groups.togglingCamera)
            return;
        if (groups.frame == groups.toggleFrame)
        {
            std::printf("%s: disables and re-enables %zu renderers, disables %zu\n", name.c_str(),
                groups.togglesAtOnce.size(), groups.staysDisabled.size());
            // Order matters: togglesAtOnce goes off and on again within this one callback and ends
            // enabled, while staysDisabled remains off until a call in which frame equals
            // reenableFrame.
            SetRenderersEnabled(groups.togglesAtOnce, false);
            SetRenderersEnabled(groups.staysDisabled, false);
            SetRenderersEnabled(groups.togglesAtOnce, true);
        }
        else if (groups.frame == groups.reenableFrame)
        {
            std::printf("%s: re-enables %zu renderers\n", name.c_str(), groups.staysDisabled.size());
            SetRenderersEnabled(groups.staysDisabled, true);
        }
    }
    void OnPostRender()
    {
        const std::string name = NameOf(this);
        std::printf("%s: visible %d\n%s: OnPostRender\n", name.c_str(), int(s_VisibleCount), name.c_str());
    }
};

// Logs its renderer's visibility changes.
struct Cell : SedgeEngine::MonoBehaviour
{
    void OnBecameVisible() { std::printf("  %s: OnBecameVisible\n", NameOf(this).c_str()); }
    void OnBecameInvisible() { std::printf("  %s: OnBecameInvisible\n", NameOf(this).c_str()); }
};

// Registers both classes with the script image under kNamespace. A callback added to either struct
// also needs a Method entry here to be known by name.
void RegisterCameraScripts(sr::Image* image)
{
    sr::DefineClass<CameraLog, SedgeEngine::MonoBehaviour>(image, kNamespace, "CameraLog")
        .Method<&CameraLog::OnPreCull>("OnPreCull")
        .Method<&CameraLog::OnPreRender>("OnPreRender")
        .Method<&CameraLog::OnPostRender>("OnPostRender");
    sr::DefineClass<Cell, SedgeEngine::MonoBehaviour>(image, kNamespace, "Cell")
        .Method<&Cell::OnBecameVisible>("OnBecameVisible")
        .Method<&Cell::OnBecameInvisible>("OnBecameInvisible");
}
}
