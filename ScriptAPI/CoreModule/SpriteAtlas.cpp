/*
 * Connects script handlers with the engine's requests for sprite atlases. RequestAtlas passes a
 * tag and a callback to the atlasRequested handlers; a handler hands its loaded atlas to that
 * callback, which leads through Register to the engine. PostRegisteredAtlas then tells the
 * onAtlasRegistered handlers about an atlas.
 */
#include "ScriptAPI/CoreModule/SpriteAtlas.h"

namespace SedgeEngine
{
namespace S2D
{
namespace
{
sr::InternalCall<bool (*)(ScriptObjectPtr, ScriptObjectPtr)> s_CanBindTo(
    "SedgeEngine.S2D.SpriteAtlas::CanBindTo(SedgeEngine.Sprite)");
// Bound to a static script method, so the one parameter is the atlas and not a self object.
sr::InternalCall<void (*)(ScriptObjectPtr)> s_Register(
    "SedgeEngine.S2D.SpriteAtlasManager::Register(SedgeEngine.S2D.SpriteAtlas)");
}

bool SpriteAtlas::CanBindTo(Object* sprite) { return s_CanBindTo()(this, sprite); }

void SpriteAtlasManager::Register(SpriteAtlas* spriteAtlas) { s_Register()(spriteAtlas); }

bool SpriteAtlasManager::RequestAtlas(System::String* tag)
{
    auto* handler = atlasRequested;
    // Without a subscriber nobody can supply the atlas, and false says so.
    if (handler == nullptr)
        return false;
    // Built once and kept in the static field, so later requests reuse the same delegate.
    if (s_RegisterDelegate == nullptr)
        s_RegisterDelegate = System::Action<SpriteAtlas*>::New<&SpriteAtlasManager::Register>();
    handler->Invoke(tag, s_RegisterDelegate);
    // True means that handlers were called, not that an atlas has been registered.
    return true;
}

void SpriteAtlasManager::PostRegisteredAtlas(SpriteAtlas* spriteAtlas)
{
    if (System::Action<SpriteAtlas*>* handler = onAtlasRegistered)
        handler->Invoke(spriteAtlas);
}
}

void RegisterSpriteAtlas(sr::Image* image)
{
    using A = S2D::SpriteAtlas;
    sr::DefineClass<A, Object>(image, "SedgeEngine.S2D", "SpriteAtlas").Method<&A::CanBindTo>("CanBindTo", {"sprite"});
    using M = S2D::SpriteAtlasManager;
    // The event fields and the two engine hooks are registered as private, leaving scripts the add
    // and remove accessors and Register.
    sr::DefineClass<M, System::Object>(image, "SedgeEngine.S2D", "SpriteAtlasManager")
        .StaticField("atlasRequested", &M::atlasRequested, sr::kFieldPrivate)
        .StaticField("onAtlasRegistered", &M::onAtlasRegistered, sr::kFieldPrivate)
        .StaticField("s_RegisterDelegate", &M::s_RegisterDelegate, sr::kFieldPrivate)
        .Method<&M::add_atlasRequested>("add_atlasRequested", {"value"})
        .Method<&M::remove_atlasRequested>("remove_atlasRequested", {"value"})
        .Method<&M::add_onAtlasRegistered>("add_onAtlasRegistered", {"value"})
        .Method<&M::remove_onAtlasRegistered>("remove_onAtlasRegistered", {"value"})
        .Method<&M::Register>("Register", {"spriteAtlas"})
        .Method<&M::RequestAtlas>("RequestAtlas", {"tag"}, sr::kMethodPrivate)
        .Method<&M::PostRegisteredAtlas>("PostRegisteredAtlas", {"spriteAtlas"}, sr::kMethodPrivate);
}
}
