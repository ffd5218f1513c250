#pragma once
// SedgeEngine.S2D.SpriteAtlas and SpriteAtlasManager: atlases that script code
// loads and registers, and the two hooks the engine calls when sprites wait for
// an atlas by tag and when an atlas was registered.
#include "ScriptAPI/CoreModule/Object.h"

namespace SedgeEngine
{
namespace S2D
{
struct SpriteAtlas : Object
{
    // Whether the atlas holds the sprite's data; false for null.
    bool CanBindTo(Object* sprite);
};

struct SpriteAtlasManager : System::Object
{
    // Asked for an atlas by tag, with the callback that registers what it loads.
    static inline System::Action<System::String*, System::Action<SpriteAtlas*>*>* atlasRequested;
    static inline System::Action<SpriteAtlas*>* onAtlasRegistered;
    // Forwards to Register; made on the first request.
    static inline System::Action<SpriteAtlas*>* s_RegisterDelegate;

    static void add_atlasRequested(System::Action<System::String*, System::Action<SpriteAtlas*>*>* handler)
    {
        CombineIntoEvent(atlasRequested, handler);
    }
    static void remove_atlasRequested(System::Action<System::String*, System::Action<SpriteAtlas*>*>* handler)
    {
        RemoveFromEvent(atlasRequested, handler);
    }
    static void add_onAtlasRegistered(System::Action<SpriteAtlas*>* handler) { CombineIntoEvent(onAtlasRegistered, handler); }
    static void remove_onAtlasRegistered(System::Action<SpriteAtlas*>* handler) { RemoveFromEvent(onAtlasRegistered, handler); }

    static void Register(SpriteAtlas* spriteAtlas);
    // Engine-called.
    static bool RequestAtlas(System::String* tag);
    static void PostRegisteredAtlas(SpriteAtlas* spriteAtlas);
};
}

void RegisterSpriteAtlas(sr::Image* image);
}
