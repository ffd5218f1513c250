#pragma once
// A table from sequence number to a pointer-like value, for numbers that mostly
// arrive in order and leave soon. A number lives in the ring slot its low bits pick;
// one whose slot is taken by another number (far ahead, or a long fragment run) goes
// to an ordered map beside it, so every number is kept whatever the distance, and a
// lookup costs one slot read while that map is empty. Values must test true.
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace Realtime
{
template <typename T>
class SequenceWindow
{
public:
    static constexpr uint32_t kSlots = 256;

    bool Empty() const { return m_Count == 0; }
    size_t Size() const { return m_Count; }
    bool Contains(int32_t seq) const { return Find(seq) != nullptr; }

    // The value stored under the number, or null.
    const T* Find(int32_t seq) const
    {
        if (!m_Slots.empty())
        {
            const Slot& slot = m_Slots[Index(seq)];
            if (slot.value && slot.seq == seq)
                return &slot.value;
        }
        if (!m_Overflow.empty())
        {
            auto it = m_Overflow.find(seq);
            if (it != m_Overflow.end())
                return &it->second;
        }
        return nullptr;
    }

    // False, and nothing changed, when the number is already stored.
    bool Insert(int32_t seq, T value)
    {
        if (Contains(seq))
            return false;
        if (m_Slots.empty())
            m_Slots.resize(kSlots);
        Slot& slot = m_Slots[Index(seq)];
        if (!slot.value)
        {
            slot.seq = seq;
            slot.value = std::move(value);
        }
        else
            m_Overflow.emplace(seq, std::move(value));
        ++m_Count;
        return true;
    }

    // The value stored under the number, moved out and erased; an empty value when none.
    T Take(int32_t seq)
    {
        if (!m_Slots.empty())
        {
            Slot& slot = m_Slots[Index(seq)];
            if (slot.value && slot.seq == seq)
            {
                --m_Count;
                return std::exchange(slot.value, T());
            }
        }
        if (!m_Overflow.empty())
        {
            auto it = m_Overflow.find(seq);
            if (it != m_Overflow.end())
            {
                T value = std::move(it->second);
                m_Overflow.erase(it);
                --m_Count;
                return value;
            }
        }
        return T();
    }

    bool Erase(int32_t seq)
    {
        if (!m_Slots.empty())
        {
            Slot& slot = m_Slots[Index(seq)];
            if (slot.value && slot.seq == seq)
            {
                slot.value = T();
                --m_Count;
                return true;
            }
        }
        if (!m_Overflow.empty() && m_Overflow.erase(seq) != 0)
        {
            --m_Count;
            return true;
        }
        return false;
    }

    void Clear()
    {
        for (Slot& slot : m_Slots)
            slot.value = T();
        m_Overflow.clear();
        m_Count = 0;
    }

private:
    struct Slot
    {
        int32_t seq = 0;
        T value{};
    };
    static uint32_t Index(int32_t seq) { return static_cast<uint32_t>(seq) & (kSlots - 1); }

    std::vector<Slot> m_Slots;
    std::map<int32_t, T> m_Overflow;
    size_t m_Count = 0;
};
}
