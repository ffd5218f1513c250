#pragma once
// SpriteAtlasManager: sprites find their atlas by tag at run time. Atlases are
// known once script code registers them; a sprite that finds none for its tags
// waits, the script side is asked once per frame for atlases of the waited-for
// tags, and registering such an atlas binds every waiting sprite to it.
#include <cstdint>

#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Containers/hash_map.h"
#include "Runtime/Core/Containers/String.h"

class SpriteAtlas;

extern const char kSpriteAtlasRequestExceptionPrefix[];
extern const char kSpriteAtlasRegisteredExceptionPrefix[];

// The script side's two entry points. The scripting layer installs them; without
// it nothing listens (a request answers false). A script exception is logged by
// the callback with LogManagedException and the prefix
// kSpriteAtlasRequestExceptionPrefix or kSpriteAtlasRegisteredExceptionPrefix.
struct SpriteAtlasScriptCallbacks
{
    enum Result { kFalse, kTrue, kException };
    // "RequestAtlas" (tag).
    Result (*requestAtlas)(const char* tag) = nullptr;
    // "PostRegisteredAtlas" (atlas).
    void (*postRegisteredAtlas)(SpriteAtlas& atlas) = nullptr;
};

struct StringHash
{
    uint32_t operator()(const core::string& s) const;
};

class SpriteAtlasManager
{
public:
    SpriteAtlasManager();
    virtual ~SpriteAtlasManager();

    // The native of the script call that registers an atlas (by instance ID).
    void Register(int32_t atlasInstanceID);
    // The registered atlas for one of the sprite's tags (the lowest instance ID
    // when several match); null after queueing the sprite when none does.
    SpriteAtlas* FindAtlasForSprite(int32_t spriteInstanceID);
    // Once per frame: forgets atlases that went away and sends the requests.
    void Update();

    static void SetScriptCallbacks(const SpriteAtlasScriptCallbacks& callbacks);

    // State for tests and tools.
    const dynamic_array<core::string>& GetRequestedTags() const { return requestedTags; }
    bool HasPendingSprites(const core::string& tag) const { return pendingSpritesByTag.find(tag) != pendingSpritesByTag.end(); }
    const dynamic_array<int32_t>* GetAtlasesForTag(const core::string& tag) const;
    // Sprites wait for an atlas of the tag; the requested tags go to the script side at the next update.
    const dynamic_array<int32_t>* GetPendingSprites(const core::string& tag) const;
    bool AreRequestsPending() const { return requestsPending; }
    bool NeedsPurge() const { return needsPurge; }

private:
    void QueueSprite(int32_t spriteInstanceID, const dynamic_array<core::string>& tags);
    void Purge();
    void ProcessRequests();

    core::hash_map<core::string, dynamic_array<int32_t>, StringHash> atlasesByTag;
    core::hash_map<core::string, dynamic_array<int32_t>, StringHash> pendingSpritesByTag;
    dynamic_array<core::string> requestedTags;
    bool requestsPending = false;
    bool needsPurge = false;
};

// The process's manager (null before start-up and after shutdown).
SpriteAtlasManager* GetSpriteAtlasManager();
