/*
 * Publishes one stateless object that forwards each interface call to the text functions of this
 * namespace or to the font's implementation. Start-up creates the object and hooks the generator
 * cache into the player loop, scene loads and graphics device events; clean-up undoes this and
 * empties the cache. Both are guarded by one flag, so repeated calls do nothing.
 */
#include "Modules/TextRendering/TextRenderingModule.h"

#include "Modules/TextRendering/Public/Font.h"
#include "Runtime/Core/Callbacks/GlobalCallbacks.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Modules/ModuleRegistration.h"
#include "Runtime/Modules/PlayerLoopSystemTypes.h"

namespace TextRendering
{
namespace
{
// The interface has a protected, non-virtual destructor, so the object can be deleted only through
// this type. That is why s_Module is not an ITextRendering pointer.
class TextRenderingModule final : public ITextRendering
{
public:
    TextMeshGenerator& GetTextMeshGenerator(const uint16_t* text, size_t length, Font* font, int32_t anchor,
        int32_t alignment, bool richText, bool snapToPixels, ColorRGBA32 color, int32_t fontSize, float wrapWidth,
        float tabSize, float lineSpacing, float pixelsPerUnit, int32_t style, int32_t framesToLive) override
    {
        // A null font is passed on as a null implementation, not rejected here. The namespace
        // qualifier matters: without it the name finds this member first and the call recurses,
        // which holds for the other forwarders of the same name too.
        return TextRendering::GetTextMeshGenerator(text, length, font != nullptr ? font->GetImpl() : nullptr, anchor,
            alignment, richText, snapToPixels, color, fontSize, wrapWidth, tabSize, lineSpacing, pixelsPerUnit, style,
            framesToLive);
    }
    Vector2f GetCursorPosition(const TextMeshGenerator& generator, const Rectf& rect, int32_t index) override
    {
        return TextRendering::GetCursorPosition(generator, rect, index);
    }
    int32_t GetCursorIndexAtPosition(const TextMeshGenerator& generator, const Rectf& rect, Vector2f point) override
    {
        return TextRendering::GetCursorIndexAtPosition(generator, rect, point);
    }
    void FlushTextMeshGenerators() override { TextRendering::FlushTextMeshGenerators(); }
    int32_t CharacterIndexAtOffset(Font* font, const uint16_t* text, size_t length, int32_t fontSize, int32_t style,
        float offset) override
    {
        // -1 answers both a missing font and a font without an implementation; neither can be
        // measured.
        if (font == nullptr || font->GetImpl() == nullptr)
            return -1;
        return font->GetImpl()->CharacterIndexAtOffset(text, length, fontSize, style, offset);
    }
    core::string GetSelectedText(const TextMeshGenerator& generator, int32_t first, int32_t second) override
    {
        return TextRendering::GetSelectedText(generator, first, second);
    }
    dynamic_array<Rectf> GetLinkRects(const TextMeshGenerator& generator, const Rectf& rect) override
    {
        return TextRendering::GetLinkRects(generator, rect);
    }
};

TextRenderingModule* s_Module = nullptr;
bool s_Initialized = false;

// Fills the registration callback for which this module has no work.
void DoNothing() {}

void FlushOnSceneLoad()
{
    FlushTextMeshGenerators();
}

// A new device has none of the glyphs uploaded; a device going away takes the
// generators' static buffers with it.
void RebuildFontsForNewDevice()
{
    RebuildAllFontTextures();
}

void FlushForDeviceCleanup()
{
    FlushTextMeshGenerators();
}

const ModuleDescriptor s_Descriptor = {nullptr, 0};
} // namespace

// The pointer dangles after clean-up, so callers should fetch it again and test for null instead
// of storing it.
ITextRendering* GetTextRenderingInterface()
{
    return s_Module;
}

void InitializeTextRenderingModule()
{
    // A second start would otherwise replace s_Module and leak the first object.
    if (s_Initialized)
        return;
    s_Initialized = true;
    s_Module = new TextRenderingModule();
    // The player loop's cached-data clean-up evicts the generators nobody asked for lately.
    GetPlayerLoopSystemTable().hooks.CachedDataCleanupHook = &EvictUnusedTextMeshGenerators;
    // Each callback is looked up before it is added, so none is registered twice and one
    // Unregister at clean-up is enough.
    CallbackArray<>& sceneLoaded = GetGlobalCallbacks().didLoadScene;
    if (!sceneLoaded.IsRegistered(&FlushOnSceneLoad))
        sceneLoaded.Register(&FlushOnSceneLoad);
    if (!GfxDeviceInitializedCallbacks().IsRegistered(&RebuildFontsForNewDevice))
        GfxDeviceInitializedCallbacks().Register(&RebuildFontsForNewDevice);
    if (!GfxDeviceCleanupCallbacks().IsRegistered(&FlushForDeviceCleanup))
        GfxDeviceCleanupCallbacks().Register(&FlushForDeviceCleanup);
}

void CleanupTextRenderingModule()
{
    if (!s_Initialized)
        return;
    s_Initialized = false;
    GetGlobalCallbacks().didLoadScene.Unregister(&FlushOnSceneLoad);
    GfxDeviceInitializedCallbacks().Unregister(&RebuildFontsForNewDevice);
    GfxDeviceCleanupCallbacks().Unregister(&FlushForDeviceCleanup);
    // The hook is a single slot. It is cleared only while it still holds this module's function,
    // so that a function put there later by someone else survives.
    PlayerLoopHooks& hooks = GetPlayerLoopSystemTable().hooks;
    if (hooks.CachedDataCleanupHook == &EvictUnusedTextMeshGenerators)
        hooks.CachedDataCleanupHook = nullptr;
    // The flush below still works after the delete because the cache belongs to free functions,
    // not to this object.
    delete s_Module;
    s_Module = nullptr;
    FlushTextMeshGenerators();
}

void RegisterTextRenderingModule(ModuleCallbackTable& table)
{
    RegisterModule(table, s_Descriptor, &DoNothing, &InitializeTextRenderingModule, &CleanupTextRenderingModule);
}
} // namespace TextRendering
