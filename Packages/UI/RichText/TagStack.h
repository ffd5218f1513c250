#pragma once
// The value in effect for one kind of markup tag while a text is parsed and
// laid out: opening tags add, closing tags remove the top, and element 0 holds
// the owner's base value, which no stray closing tag removes. A copy shares the
// elements and keeps only the depth, so saving a layout state allocates nothing.
#include <cstdint>

#include "Platform/ScriptRuntime/ScriptRuntime.h"

namespace RichText
{
template<class T>
struct Weft_TagStack
{
    sr::Array<T>* items = nullptr;
    int32_t index = 0;
    int32_t capacity = 0;
    T emptyValue{};

    static constexpr bool kPointerFree = false;

    Weft_TagStack() = default;
    explicit Weft_TagStack(sr::Array<T>* array) : items(array), capacity(array == nullptr ? 0 : array->get_Length())
    {
        if (array == nullptr)
            sr::RaiseNullReference();
    }
    explicit Weft_TagStack(int32_t n) : items(sr::Array<T>::New(n)), capacity(n) {}

    void clear() { index = 0; }

    void setBase(T item)
    {
        baseSlot() = item;
        index = 1;
    }

    // Never grows: past the end the value is dropped and the top stays in effect.
    void addIfRoom(T item)
    {
        if (index < lengthOfItems())
            items->data()[index++] = item;
    }

    T removeTop()
    {
        --index;
        if (index <= 0)
        {
            index = 1;
            return baseSlot();
        }
        return items->data()[index - 1];
    }

    void push(T item)
    {
        if (index == capacity)
        {
            capacity = index * 2 == 0 ? 4 : index * 2;
            grow();
        }
        items->data()[index++] = item;
    }

    T pop()
    {
        if (index == 0)
            return T{};
        --index;
        T item = items->data()[index];
        items->data()[index] = emptyValue;
        return item;
    }

    T peek() const { return index == 0 ? emptyValue : items->data()[index - 1]; }
    T currentValue() { return index > 0 ? items->data()[index - 1] : baseSlot(); }
    T previousValue() { return index > 1 ? items->data()[index - 2] : baseSlot(); }

private:
    int32_t lengthOfItems() const
    {
        if (items == nullptr)
            sr::RaiseNullReference();
        return items->get_Length();
    }
    T& baseSlot()
    {
        if (lengthOfItems() == 0)
            sr::RaiseIndexOutOfRange();
        return items->data()[0];
    }
    void grow()
    {
        auto* grown = sr::Array<T>::New(capacity);
        const int32_t kept = lengthOfItems() < capacity ? lengthOfItems() : capacity;
        for (int32_t i = 0; i < kept; ++i)
            grown->data()[i] = items->data()[i];
        items = grown;
    }
};
}  // namespace RichText
