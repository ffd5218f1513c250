#pragma once
// Moves on whenever any game object's active state in the hierarchy may have changed
// (an activation walk, a cleared cache after a load or a copy): an answer of
// GameObject::IsActiveInHierarchy kept by a caller holds while the stamp stays the same.
#include <atomic>
#include <cstdint>

inline std::atomic<uint32_t> g_GameObjectActiveStamp{0};

inline uint32_t GameObjectActiveStamp() { return g_GameObjectActiveStamp.load(std::memory_order_relaxed); }
inline void NoteGameObjectActiveChange() { g_GameObjectActiveStamp.fetch_add(1, std::memory_order_relaxed); }
