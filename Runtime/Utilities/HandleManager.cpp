/*
 * Issues 0, 1, 2 and so on as handles, each an index into bit and data columns that the owner
 * registers. Allocate takes a freed handle or the next unused number, calling Grow when the
 * columns are full, and writes the starting values; Free writes the freed values and queues the
 * handle. Columns belong before the first Allocate, because registering one allocates nothing and
 * only Grow gives it storage.
 */
#include "Runtime/Utilities/HandleManager.h"

#include <cstring>

#include "Runtime/Allocator/MemoryMacros.h"

namespace
{
const char* const kSourceFile = "./Runtime/Utilities/HandleManager";
// Bits are packed 32 to a word, so 32 handles need one word and 33 need two.
inline size_t WordCount(int capacity) { return capacity <= 0 ? 0 : ((size_t)capacity + 31) / 32; }
}

HandleManager::HandleManager(uint32_t reuseDelay)
    : m_ReuseDelay(reuseDelay)
    , m_FreeQueue(kMemDefault)
{
}

bool HandleManager::AddBitColumn(uint32_t*& words, int& setCount, bool defaultFlag)
{
    if (m_BitColumnCount >= kMaxColumns)
        return false;
    m_BitColumns[m_BitColumnCount++] = BitColumn { &words, &setCount, defaultFlag };
    return true;
}

bool HandleManager::AddDataColumn(uint32_t elementSize, void*& data, const void* newValue, const void* freedValue)
{
    if (m_DataColumnCount >= kMaxColumns)
        return false;
    m_DataColumns[m_DataColumnCount++] = DataColumn { elementSize, &data, newValue, freedValue };
    return true;
}

void HandleManager::Grow()
{
    const int32_t capacity = m_Capacity <= 0 ? 1 : m_Capacity * 2;
    const size_t oldWords = WordCount(m_Capacity);
    const size_t newWords = WordCount(capacity);
    for (int i = 0; i < m_BitColumnCount; ++i)
    {
        // Capacities from 1 to 32 share one word, so bit columns are reallocated only when the
        // word count changes.
        if (newWords == oldWords)
            continue;
        uint32_t*& words = *m_BitColumns[i].words;
        words = (uint32_t*)ReallocateWithLabel(words, newWords * sizeof(uint32_t), 16, kMemDefault, 0, kSourceFile, 248);
        if (words != nullptr)
            std::memset(words + oldWords, 0, (newWords - oldWords) * sizeof(uint32_t));
    }
    for (int i = 0; i < m_DataColumnCount; ++i)
    {
        DataColumn& column = m_DataColumns[i];
        *column.data = ReallocateWithLabel(*column.data, (size_t)capacity * column.elementSize, 16, kMemDefault, 0, kSourceFile, 253);
    }
    m_Capacity = capacity;
}

uint32_t HandleManager::Allocate()
{
    uint32_t handle;
    const size_t waiting = m_FreeQueue.size() - m_FreeHead;
    // With a delay of 2, two freed handles are held back, and a third Free makes the oldest
    // available. With a delay of 0 the newest one is taken.
    if (waiting > m_ReuseDelay)
    {
        if (m_ReuseDelay != 0)
        {
            handle = m_FreeQueue[m_FreeHead++];
            const size_t left = m_FreeQueue.size() - m_FreeHead;
            // Drops the used front part once it is at least as long as both the rest and the
            // delay, which keeps the moves rare. With a delay of 2 and the queue 5, 6, 7, 8,
            // taking 6 sets the head to 2 and moves 7 and 8 to the front.
            if (m_FreeHead >= (left > m_ReuseDelay ? left : m_ReuseDelay))
            {
                std::memmove(m_FreeQueue.data(), m_FreeQueue.data() + m_FreeHead, left * sizeof(uint32_t));
                m_FreeQueue.resize_uninitialized(left);
                m_FreeHead = 0;
            }
        }
        else
        {
            handle = m_FreeQueue.back();
            m_FreeQueue.pop_back();
        }
    }
    else
    {
        handle = (uint32_t)m_Count;
        if (m_Count >= m_Capacity)
            Grow();
        ++m_Count;
    }

    for (int i = 0; i < m_BitColumnCount; ++i)
    {
        BitColumn& column = m_BitColumns[i];
        uint32_t& word = (*column.words)[handle / 32];
        const uint32_t bit = 1u << (handle % 32);
        if (column.defaultFlag)
        {
            word |= bit;
            ++*column.setCount;
        }
        else
            word &= ~bit;
    }
    for (int i = 0; i < m_DataColumnCount; ++i)
    {
        DataColumn& column = m_DataColumns[i];
        std::memcpy((char*)*column.data + (size_t)handle * column.elementSize, column.newValue, column.elementSize);
    }
    return handle;
}

void HandleManager::Free(uint32_t handle)
{
    // The handle must be live: queued twice, it would be issued twice.
    for (int i = 0; i < m_BitColumnCount; ++i)
    {
        BitColumn& column = m_BitColumns[i];
        uint32_t& word = (*column.words)[handle / 32];
        const uint32_t bit = 1u << (handle % 32);
        // The counter covers set bits, so a bit that is already clear must not lower it.
        if (word & bit)
            --*column.setCount;
        word &= ~bit;
    }
    for (int i = 0; i < m_DataColumnCount; ++i)
    {
        DataColumn& column = m_DataColumns[i];
        std::memcpy((char*)*column.data + (size_t)handle * column.elementSize, column.freedValue, column.elementSize);
    }
    m_FreeQueue.push_back(handle);
}

void HandleManager::Reset()
{
    m_FreeQueue.clear_dealloc();
    m_Count = 0;
    m_FreeHead = 0;
}
