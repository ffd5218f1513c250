#pragma once
// The instance-ID map's storage: a table indexed by the ID itself, in pages
// allocated on first use. IDs come from counters stepping by 2 (positive from the
// remapper, negative at run time), so live IDs fill pages densely and lookups are
// a few loads without hashing. Even IDs of either sign are rotated to the low
// half of the index space, odd ones (handed out by callers) to the high half.
// The caller locks (the object-map lock).
#include <cstddef>
#include <cstdint>

class Object;

class InstanceIDTable
{
public:
    InstanceIDTable();
    ~InstanceIDTable();
    InstanceIDTable(const InstanceIDTable&) = delete;
    InstanceIDTable& operator=(const InstanceIDTable&) = delete;

    Object* Find(int32_t instanceID) const
    {
        const uint32_t k = Key(instanceID);
        const Middle* middle = m_Top[k >> kTopShift];
        if (middle == nullptr)
            return nullptr;
        const Page* page = middle->pages[(k >> kPageBits) & kMiddleMask];
        return page != nullptr ? page->slots[k & kPageMask] : nullptr;
    }
    // Stores object (not null) under its ID; returns the object it replaced, or null.
    Object* Set(int32_t instanceID, Object* object)
    {
        // A new ID most often lands in the page stored into last.
        const uint32_t k = Key(instanceID);
        if ((k >> kPageBits) != m_HotPage || m_HotPagePtr == nullptr)
            MakeHotPage(instanceID);
        Object*& slot = m_HotPagePtr->slots[k & kPageMask];
        Object* previous = slot;
        if (previous == nullptr)
        {
            ++m_HotPagePtr->live;
            ++m_Size;
        }
        slot = object;
        return previous;
    }
    // Set for each of a batch in its order, then `then(object)`; `idOf(object)`
    // is its ID. True when any took another object's place. The hot page and
    // the counts stay in registers between page changes.
    template<class IDOf, class Then>
    bool SetEach(Object* const* objects, size_t count, IDOf idOf, Then then)
    {
        // A large batch's objects are long out of the cache: fetched ahead.
        const size_t kObjectsAhead = 16;
        for (size_t i = 0; i < count && i < kObjectsAhead; ++i)
            __builtin_prefetch(objects[i]);
        bool replaced = false;
        uint32_t hotPage = m_HotPage;
        Page* hot = m_HotPagePtr;
        uint32_t added = 0; // new slots of the hot page not counted yet
        for (size_t i = 0; i < count; ++i)
        {
            if (i + kObjectsAhead < count)
                __builtin_prefetch(objects[i + kObjectsAhead]);
            Object* object = objects[i];
            const int32_t id = idOf(object);
            const uint32_t k = Key(id);
            if ((k >> kPageBits) != hotPage || hot == nullptr)
            {
                if (hot != nullptr)
                    hot->live += added;
                m_Size += added;
                added = 0;
                MakeHotPage(id);
                hotPage = m_HotPage;
                hot = m_HotPagePtr;
            }
            Object*& slot = hot->slots[k & kPageMask];
            Object* previous = slot;
            slot = object;
            if (previous == nullptr)
                ++added;
            else
                replaced |= previous != object;
            then(object);
        }
        if (hot != nullptr)
            hot->live += added;
        m_Size += added;
        return replaced;
    }
    // True when an object was stored under the ID.
    bool Erase(int32_t instanceID);
    size_t size() const { return m_Size; }

private:
    enum : uint32_t
    {
        kPageBits = 12,
        kPageMask = (1u << kPageBits) - 1,
        kMiddleBits = 10,
        kMiddleMask = (1u << kMiddleBits) - 1,
        kTopShift = kPageBits + kMiddleBits,
        kTopSize = 1u << (32 - kTopShift),
    };
    struct Page
    {
        Object* slots[1u << kPageBits];
        uint32_t live;
    };
    struct Middle
    {
        Page* pages[1u << kMiddleBits];
        uint32_t live; // pages in use
    };
    // The slot of an ID, its page made on first use.
    Object*& Slot(int32_t instanceID);
    // The page of the ID becomes the page stored into, made on first use.
    void MakeHotPage(int32_t instanceID);
    // Gives back the page of a page key when no ID in it is stored.
    void ReleasePageIfEmpty(uint32_t pageKey);
    static uint32_t Key(int32_t instanceID)
    {
        const uint32_t u = uint32_t(instanceID);
        return (u >> 1) | (u << 31);
    }

    Middle* m_Top[kTopSize];
    size_t m_Size;
    // The page stored into last: new IDs come from it, so it stays while empty
    // (objects made and destroyed in turns would otherwise make it again each time).
    uint32_t m_HotPage = ~0u;
    Page* m_HotPagePtr = nullptr; // made on the first store into it
    // The last page given back, kept for the next new page: a page is given back
    // only once every slot of it is empty again, so it needs no clearing (IDs are
    // never reused: each instantiate fills new pages while older ones empty).
    Page* m_SparePage = nullptr;
};
