#pragma once
// Grab passes: the current render target copied into a temporary render texture
// from the pool ("GrabPass Temp") and published as a texture property. The
// default name ("_GrabTexture") grabs again for every grab pass; a named grab is
// taken once until the textures are released after the camera has rendered.
#include <cstdint>
#include <map>

#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"

struct ShaderPassContext;
struct ShaderPass;

// What a grab needs of the camera that is rendering.
struct GrabCamera
{
    Rectf pixelRect;
    // The camera's default colour format for its HDR setting, and for HDR taken as
    // whether the device has a default HDR format.
    uint32_t defaultColorFormat = 8;
    uint32_t deviceDefaultColorFormat = 8;
    bool allowMSAA = false;
    // Rendering in stereo into eye textures: the grab covers the target texture.
    bool stereoEyeTextures = false;
    RenderTexture* targetTexture = nullptr;
};

// The camera rendering now (null: none); the render loop sets it around a camera's render.
void SetCurrentGrabCamera(const GrabCamera* camera);
const GrabCamera* GetCurrentGrabCamera();

// The texture description and grab rectangle for the camera and the active target.
RenderTextureDesc GetGrabTextureDesc(const GrabCamera& camera, int32_t rect[4]);
RenderTexture* GetGrabTexture(const GrabCamera& camera, int32_t name, bool defaultName, bool grabNow, bool& alreadyGrabbed);
// The on-demand path: grabs for the current camera into the context's sheet.
void GrabPassNow(int32_t grabName, ShaderPassContext& context);
// Returns every grab texture to the pool (after each camera has rendered).
void ReleaseGrabTextures();
// Forgets them without returning them (the pool discards its textures itself).
void ForgetGrabTextures();
int32_t GetDefaultGrabTextureName();
// The texture of the last default-name grab (null none), and the named grabs of this frame.
RenderTexture* GetDefaultGrabTexture();
RenderTexture* FindNamedGrabTexture(int32_t name);
size_t GetNamedGrabTextureCount();

// The grabs a render loop prepares for the objects it is about to draw.
class GrabPasses
{
public:
    explicit GrabPasses(MemLabelId label) : m_Label(label) {}
    ~GrabPasses();
    GrabPasses(const GrabPasses&) = delete;
    GrabPasses& operator=(const GrabPasses&) = delete;

    bool Prepare(const ShaderPass& pass, const GrabCamera& camera);
    void Apply(int32_t grabName, ShaderPassContext& context);
    size_t GetCount() const { return m_Records.size(); }

private:
    enum { kDefaultName = 1, kGrabbed = 2 };
    struct Record
    {
        explicit Record(MemLabelId label) : sheet(label) {}
        ShaderPropertySheet sheet;
        RenderTexture* texture = nullptr;
        RenderTextureDesc desc;
        int32_t rect[4] = {0, 0, 0, 0};
        uint32_t flags = 0;
    };
    MemLabelId m_Label;
    std::map<int32_t, Record*> m_Records;
};
