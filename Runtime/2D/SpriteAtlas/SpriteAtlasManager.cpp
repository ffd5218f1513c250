/*
 * Matches sprites to atlases by tag, using one table of registered atlases and one of waiting
 * sprites. FindAtlasForSprite returns a registered atlas or queues the sprite under its tags.
 * Update, run from the player loop, asks the script side for the queued tags, and Register lists
 * an atlas and binds the sprites waiting for its tag. Both tables hold instance IDs, not pointers,
 * so an object that has gone away shows up as an ID that no longer resolves.
 */
#include "Runtime/2D/SpriteAtlas/SpriteAtlasManager.h"

#include <algorithm>
#include <cstring>

#include "Runtime/2D/SpriteAtlas/SpriteAtlas.h"
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Graphics/Sprite.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Modules/PlayerLoopSystemTypes.h"
#include "Runtime/Utilities/RegisterRuntimeInitializeAndCleanup.h"

const char kSpriteAtlasRequestExceptionPrefix[] = "Sprite Atlas : Exception triggering SpriteAtlasManager.atlasRequested callback.";
const char kSpriteAtlasRegisteredExceptionPrefix[] =
    "Sprite Atlas : Exception triggering SpriteAtlasManager.onAtlasRegistered callback.";

namespace
{
SpriteAtlasManager* s_Manager = nullptr;
// Kept outside the manager, so the callbacks can be installed before it exists and outlast it.
SpriteAtlasScriptCallbacks s_Callbacks;

PlayerLoopUpdateFunction* SpriteAtlasManagerUpdateCell()
{
    for (int i = 0; i < kPlayerLoopSystemCount; ++i)
        if (std::strcmp(GetPlayerLoopSystemClassName(i), "EarlyUpdate/SpriteAtlasManagerUpdate") == 0)
            return &GetPlayerLoopSystemTable().updateFunctions[i];
    return nullptr;
}

void UpdateSpriteAtlasManager()
{
    // The constructor installs this function before s_Manager is assigned, so null has to be
    // handled.
    if (s_Manager != nullptr)
        s_Manager->Update();
}

void InitializeSpriteAtlasManager(void*)
{
    s_Manager = SEDGE_NEW_ALIGNED(SpriteAtlasManager, kMemSpriteAtlas, 16)();
}

void CleanupSpriteAtlasManager(void*)
{
    SEDGE_DELETE(s_Manager, kMemSpriteAtlas);
    s_Manager = nullptr;
}

RegisterRuntimeInitializeAndCleanup s_SpriteAtlasManagerInit(InitializeSpriteAtlasManager, CleanupSpriteAtlasManager);

void SortUnique(dynamic_array<int32_t>& ids)
{
    // Sorting also puts the lowest ID first, which is the one FindAtlasForSprite picks.
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
}

SpriteAtlas* ResolveAtlas(int32_t id)
{
    // Null both for an ID without a live object and for an object of another type.
    Object* o = Object::IDToPointer(id);
    return o != nullptr && o->Is<SpriteAtlas>() ? static_cast<SpriteAtlas*>(o) : nullptr;
}
} // namespace

SpriteAtlasManager* GetSpriteAtlasManager() { return s_Manager; }

uint32_t StringHash::operator()(const core::string& s) const
{
    uint32_t h = 2166136261u;
    for (char c : s)
        h = (h ^ uint8_t(c)) * 16777619u;
    return h;
}

SpriteAtlasManager::SpriteAtlasManager()
    : atlasesByTag(kMemSpriteAtlas), pendingSpritesByTag(kMemSpriteAtlas), requestedTags(kMemSpriteAtlas)
{
    if (PlayerLoopUpdateFunction* cell = SpriteAtlasManagerUpdateCell())
        *cell = &UpdateSpriteAtlasManager;
}

SpriteAtlasManager::~SpriteAtlasManager()
{
    if (PlayerLoopUpdateFunction* cell = SpriteAtlasManagerUpdateCell())
        if (*cell == &UpdateSpriteAtlasManager)
            *cell = nullptr;
}

void SpriteAtlasManager::SetScriptCallbacks(const SpriteAtlasScriptCallbacks& callbacks) { s_Callbacks = callbacks; }

const dynamic_array<int32_t>* SpriteAtlasManager::GetAtlasesForTag(const core::string& tag) const
{
    auto it = atlasesByTag.find(tag);
    return it != atlasesByTag.end() ? &it->second : nullptr;
}

const dynamic_array<int32_t>* SpriteAtlasManager::GetPendingSprites(const core::string& tag) const
{
    auto it = pendingSpritesByTag.find(tag);
    return it != pendingSpritesByTag.end() ? &it->second : nullptr;
}

SpriteAtlas* SpriteAtlasManager::FindAtlasForSprite(int32_t spriteInstanceID)
{
    Object* o = Object::IDToPointer(spriteInstanceID);
    Sprite* sprite = o != nullptr && o->Is<Sprite>() ? static_cast<Sprite*>(o) : nullptr;
    if (sprite == nullptr)
        return nullptr;
    dynamic_array<int32_t> candidates(kMemTempAlloc);
    for (const core::string& tag : sprite->GetAtlasTags())
    {
        auto it = atlasesByTag.find(tag);
        if (it == atlasesByTag.end())
            continue;
        for (int32_t id : it->second)
        {
            // A dead ID is only flagged, because erasing it would disturb the list being walked;
            // the next Update purges it.
            if (ResolveAtlas(id) != nullptr)
                candidates.push_back(id);
            else
                needsPurge = true;
        }
    }
    // One atlas can be listed under two tags if it was registered again after SetTag. Duplicates
    // must go before the size test below, or a single atlas would trigger the warning about
    // several.
    SortUnique(candidates);
    if (candidates.empty())
    {
        QueueSprite(spriteInstanceID, sprite->GetAtlasTags());
        return nullptr;
    }
    if (candidates.size() > 1)
    {
        core::string tags;
        for (int32_t id : candidates)
        {
            tags += ResolveAtlas(id)->GetTag();
            tags += ",";
        }
        WarningStringObject(FormatText("Sprite %s matches more than one atlases (%s). Default to first atlas.",
            sprite->GetName(), tags.c_str()), sprite);
    }
    return ResolveAtlas(candidates[0]);
}

void SpriteAtlasManager::QueueSprite(int32_t spriteInstanceID, const dynamic_array<core::string>& tags)
{
    // Only the first sprite waiting for a tag raises a request. Later ones join the existing list,
    // which lasts until Register takes it. Queueing sprites 7 and 9 for one tag gives the list {7,
    // 9} and one request.
    for (const core::string& tag : tags)
    {
        auto it = pendingSpritesByTag.find(tag);
        if (it != pendingSpritesByTag.end())
        {
            it->second.push_back(spriteInstanceID);
            continue;
        }
        dynamic_array<int32_t> waiting(kMemDynamicArray);
        waiting.push_back(spriteInstanceID);
        pendingSpritesByTag.insert(tag, waiting);
        if (std::find(requestedTags.begin(), requestedTags.end(), tag) == requestedTags.end())
            requestedTags.push_back(tag);
        requestsPending = true;
    }
}

void SpriteAtlasManager::Register(int32_t atlasInstanceID)
{
    SpriteAtlas* atlas = ResolveAtlas(atlasInstanceID);
    if (atlas == nullptr)
        return;
    const core::string tag = atlas->GetTag();
    // Finds the tag's list or creates an empty one. Registering the same atlas twice leaves a
    // single ID, since SortUnique drops the repeat.
    auto listed = atlasesByTag.try_emplace(tag, kMemDynamicArray);
    listed.first->second.push_back(atlasInstanceID);
    SortUnique(listed.first->second);

    auto pending = pendingSpritesByTag.find(tag);
    if (pending != pendingSpritesByTag.end())
    {
        // Binding tells the sprite's users, which may queue more sprites: work on a copy.
        dynamic_array<int32_t> waiting(pending->second);
        // Erased before the loop, so a sprite queued while binding starts a new list instead of
        // being lost with this one.
        pendingSpritesByTag.erase(pending);
        for (int32_t id : waiting)
        {
            // A sprite destroyed while it waited no longer resolves and is skipped.
            Object* o = Object::IDToPointer(id);
            if (o != nullptr && o->Is<Sprite>())
                static_cast<Sprite*>(o)->SetAtlas(atlasInstanceID);
        }
    }
    // Told last, when the waiting sprites are already bound.
    if (s_Callbacks.postRegisteredAtlas != nullptr)
        s_Callbacks.postRegisteredAtlas(*atlas);
}

void SpriteAtlasManager::Update()
{
    if (needsPurge)
    {
        Purge();
        needsPurge = false;
    }
    if (requestsPending)
        ProcessRequests();
}

void SpriteAtlasManager::Purge()
{
    // erase returns the next position, so the iterator is advanced only when the entry stays.
    for (auto it = atlasesByTag.begin(); it != atlasesByTag.end();)
    {
        dynamic_array<int32_t>& ids = it->second;
        ids.erase(std::remove_if(ids.begin(), ids.end(), [](int32_t id) { return ResolveAtlas(id) == nullptr; }), ids.end());
        if (ids.empty())
            it = atlasesByTag.erase(it);
        else
            ++it;
    }
}

void SpriteAtlasManager::ProcessRequests()
{
    if (requestedTags.empty())
        return;
    std::sort(requestedTags.begin(), requestedTags.end());
    requestedTags.erase(std::unique(requestedTags.begin(), requestedTags.end()), requestedTags.end());
    for (const core::string& tag : requestedTags)
    {
        // With no callback installed the request counts as unheard and gets the same warning.
        const SpriteAtlasScriptCallbacks::Result result = s_Callbacks.requestAtlas != nullptr
            ? s_Callbacks.requestAtlas(tag.c_str()) : SpriteAtlasScriptCallbacks::kFalse;
        if (result == SpriteAtlasScriptCallbacks::kFalse)
            WarningString(FormatText("SpriteAtlasManager.atlasRequested wasn't listened to while %s requested.", tag.c_str()));
        // A refusal or an exception ends the round but keeps the whole list, including tags
        // already answered. The list is sent again once QueueSprite raises requestsPending for
        // another tag. An exception gets no warning here because the callback logs it.
        if (result != SpriteAtlasScriptCallbacks::kTrue)
        {
            requestsPending = false;
            return;
        }
    }
    requestedTags.clear();
    requestsPending = false;
}
