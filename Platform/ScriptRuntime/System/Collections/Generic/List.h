/*
 * Implements a growable array: the length of _items is the capacity, and its first _size elements
 * are the contents. Additions that do not fit go through Grow and set_Capacity, which swap in a
 * new array, so a reference or data pointer taken earlier still points into the old one. Removals
 * close the gap in place and reset the vacated slots to T(). Methods that change the contents end
 * with Changed, and iterators compare that version to notice edits during a loop.
 */
#pragma once
// System.Collections.Generic.List<T>: the item array is the first field
// (offset 16), as serialization expects.
#include <algorithm>

#include "Platform/ScriptRuntime/Delegate.h"
#include "Platform/ScriptRuntime/System/Collections/Generic/Comparers.h"

namespace sr::detail
{
[[noreturn]] void RaiseCollectionModified();
[[noreturn]] void RaiseArgumentOutOfRange(const char* paramName);
[[noreturn]] void RaiseBadStoredCollection(const char* what);
}

namespace System
{
// A negative result puts the first argument before the second; List::Sort treats zero and positive
// results alike.
template<class T>
struct Comparison : sr::TypedDelegate<Comparison<T>, int32_t, T, T>
{
    static sr::Class* CreateScriptClass() { return sr::detail::DeclareDelegateClass<Comparison, T>("Comparison"); }
};

template<class T>
struct Predicate : sr::TypedDelegate<Predicate<T>, bool, T>
{
    static sr::Class* CreateScriptClass() { return sr::detail::DeclareDelegateClass<Predicate, T>("Predicate"); }
};
}

namespace System::Collections::Generic
{
template<class T>
struct List : Object
{
    sr::Array<T>* _items;
    int32_t _size;
    int32_t _version;

    List() { _items = sr::Array<T>::New(0); }
    explicit List(int32_t capacity)
    {
        if (capacity < 0)
            sr::detail::RaiseArgumentOutOfRange("capacity");
        _items = sr::Array<T>::New(capacity);
    }

    int32_t get_Count() const { return _size; }
    int32_t get_Capacity() const { return _items->get_Length(); }
    // A capacity below _size is refused, so no item is dropped. The version stays as it is:
    // contents and indices do not change, and iterators read _items anew at each access.
    void set_Capacity(int32_t capacity)
    {
        if (capacity < _size)
            sr::detail::RaiseArgumentOutOfRange("value");
        if (capacity == _items->get_Length())
            return;
        auto* items = sr::Array<T>::New(capacity);
        std::copy(_items->data(), _items->data() + _size, items->data());
        _items = items;
    }

    // Returns a reference so that C++ code can write in place; unlike set_Item, such a write does
    // not advance the version.
    T& get_Item(int32_t index)
    {
        // The unsigned cast covers both ends with one test: -1 becomes 4294967295 and fails it.
        if (static_cast<uint32_t>(index) >= static_cast<uint32_t>(_size))
            sr::detail::RaiseArgumentOutOfRange("index");
        return _items->data()[index];
    }
    // By-value form, registered under the script name get_Item.
    T get_ItemValue(int32_t index) { return get_Item(index); }
    void set_Item(int32_t index, T value)
    {
        get_Item(index) = value;
        Changed();
    }
    T& operator[](int32_t index) { return get_Item(index); }

    void Add(T item)
    {
        if (_size == _items->get_Length())
            Grow(_size + 1);
        _items->data()[_size++] = item;
        Changed();
    }
    void AddRange(List* other)
    {
        if (other == nullptr)
            sr::Raise<ArgumentNullException>("collection");
        // Read before _size changes, so a list can be appended to itself: the source then ends
        // where the destination begins.
        int32_t count = other->_size;
        if (_size + count > _items->get_Length())
            Grow(_size + count);
        std::copy(other->_items->data(), other->_items->data() + count, _items->data() + _size);
        _size += count;
        Changed();
    }
    void Insert(int32_t index, T item)
    {
        // An index equal to _size is allowed and appends.
        if (static_cast<uint32_t>(index) > static_cast<uint32_t>(_size))
            sr::detail::RaiseArgumentOutOfRange("index");
        if (_size == _items->get_Length())
            Grow(_size + 1);
        T* data = _items->data();
        // Moves from the back, since the ranges overlap and a forward pass would overwrite items
        // not yet moved.
        std::move_backward(data + index, data + _size, data + _size + 1);
        data[index] = item;
        ++_size;
        Changed();
    }
    void RemoveAt(int32_t index)
    {
        if (static_cast<uint32_t>(index) >= static_cast<uint32_t>(_size))
            sr::detail::RaiseArgumentOutOfRange("index");
        T* data = _items->data();
        std::move(data + index + 1, data + _size, data + index);
        // The shift leaves the last item in two slots, and the reset clears the spare one:
        // removing b from [a, b, c] passes through [a, c, c].
        data[--_size] = T();
        Changed();
    }
    void RemoveRange(int32_t index, int32_t count)
    {
        // Subtracting avoids the overflow that index + count could cause. With five items, index 3
        // and count 3 raise, because only 2 remain.
        if (index < 0 || count < 0 || _size - index < count)
            sr::detail::RaiseArgumentOutOfRange(index < 0 ? "index" : "count");
        T* data = _items->data();
        std::move(data + index + count, data + _size, data + index);
        std::fill(data + _size - count, data + _size, T());
        _size -= count;
        Changed();
    }
    // Takes out the first equal item only; later duplicates stay.
    bool Remove(T item)
    {
        int32_t index = IndexOf(item);
        if (index < 0)
            return false;
        RemoveAt(index);
        return true;
    }
    int32_t RemoveAll(Predicate<T>* match)
    {
        if (match == nullptr)
            sr::Raise<ArgumentNullException>("match");
        T* data = _items->data();
        // Kept items move forward in their old order: dropping the even numbers from [1, 2, 3, 4]
        // gives [1, 3, 3, 4] with kept at 2, and the fill then resets the last two slots.
        int32_t kept = 0;
        for (int32_t i = 0; i < _size; ++i)
            if (!match->Invoke(data[i]))
                data[kept++] = data[i];
        int32_t removed = _size - kept;
        std::fill(data + kept, data + _size, T());
        _size = kept;
        Changed();
        return removed;
    }
    void Clear()
    {
        std::fill(_items->data(), _items->data() + _size, T());
        _size = 0;
        Changed();
    }
    int32_t IndexOf(T item) const
    {
        const T* data = _items->data();
        for (int32_t i = 0; i < _size; ++i)
            if (sr::DefaultEquals(data[i], item))
                return i;
        return -1;
    }
    bool Contains(T item) const { return IndexOf(item) >= 0; }
    T Find(Predicate<T>* match)
    {
        if (match == nullptr)
            sr::Raise<ArgumentNullException>("match");
        for (int32_t i = 0; i < _size; ++i)
            if (match->Invoke(_items->data()[i]))
                return _items->data()[i];
        // T() can also be a stored value; FindIndex tells the two cases apart by returning -1.
        return T();
    }
    int32_t FindIndex(Predicate<T>* match)
    {
        if (match == nullptr)
            sr::Raise<ArgumentNullException>("match");
        for (int32_t i = 0; i < _size; ++i)
            if (match->Invoke(_items->data()[i]))
                return i;
        return -1;
    }
    sr::Array<T>* ToArray() const
    {
        // Sized by the contents, not by the capacity.
        auto* array = sr::Array<T>::New(_size);
        std::copy(_items->data(), _items->data() + _size, array->data());
        return array;
    }
    void Reverse()
    {
        std::reverse(_items->data(), _items->data() + _size);
        Changed();
    }
    // Sort is not stable, as in the class library.
    void Sort()
    {
        // std::sort wants a less-than test, so only a negative three-way result counts as true.
        std::sort(_items->data(), _items->data() + _size, [](const T& a, const T& b) { return sr::DefaultCompare(a, b) < 0; });
        Changed();
    }
    void Sort(Comparison<T>* comparison)
    {
        if (comparison == nullptr)
            sr::Raise<ArgumentNullException>("comparison");
        std::sort(_items->data(), _items->data() + _size, [comparison](const T& a, const T& b) { return comparison->Invoke(a, b) < 0; });
        Changed();
    }

    // Stored lists come from outside data: the count must fit the item array.
    void OnDeserialization(Object*)
    {
        // Indexing tests against _size alone, so a stored count of 5 with an array of 4 has to be
        // refused here, before any element is read through it.
        if (_items == nullptr || _size < 0 || _size > _items->get_Length())
            sr::detail::RaiseBadStoredCollection("List`1");
    }

    // Range-for; changing the list while iterating raises InvalidOperationException.
    struct Iterator
    {
        List* list;
        int32_t index;
        int32_t version;
        T& operator*() const
        {
            if (version != list->_version)
                sr::detail::RaiseCollectionModified();
            return list->_items->data()[index];
        }
        Iterator& operator++()
        {
            if (version != list->_version)
                sr::detail::RaiseCollectionModified();
            ++index;
            return *this;
        }
        bool operator!=(const Iterator& other) const
        {
            if (version != list->_version)
                sr::detail::RaiseCollectionModified();
            return index != other.index;
        }
    };
    Iterator begin() { return Iterator{this, 0, _version}; }
    // The end is fixed when the loop starts; an item added by the loop body raises instead of
    // being visited.
    Iterator end() { return Iterator{this, _size, _version}; }

    static sr::Class* CreateScriptClass()
    {
        return sr::DefineGenericInstance<List, Object>(sr::CoreImage(), "System.Collections.Generic", "List`1", {sr::TypeClassOf<T>()})
            .Field("_items", &List::_items, sr::kFieldPrivate)
            .Field("_size", &List::_size, sr::kFieldPrivate)
            .Field("_version", &List::_version, sr::kFieldPrivate)
            .template Method<&List::get_Count>("get_Count")
            .template Method<&List::get_ItemValue>("get_Item", {"index"})
            .template Method<&List::set_Item>("set_Item", {"index", "value"})
            .template Method<&List::Add>("Add", {"item"})
            .template Method<&List::Insert>("Insert", {"index", "item"})
            .template Method<&List::RemoveAt>("RemoveAt", {"index"})
            .template Method<&List::Remove>("Remove", {"item"})
            .template Method<&List::Clear>("Clear")
            .template Method<&List::Contains>("Contains", {"item"})
            .template Method<&List::IndexOf>("IndexOf", {"item"})
            .template Method<&List::ToArray>("ToArray")
            .template Method<&List::OnDeserialization>("OnDeserialization", {"sender"})
            .Flags(sr::kClassSerializable);
    }

private:
    // The version wraps around (a stored list may hold any version).
    void Changed() { _version = static_cast<int32_t>(static_cast<uint32_t>(_version) + 1u); }
    void Grow(int32_t needed)
    {
        // Doubling keeps repeated Add calls from copying the array each time: the capacity runs 0,
        // 4, 8, 16. A larger need wins, so adding ten items at once to an empty list without
        // capacity gives exactly 10.
        int32_t capacity = _items->get_Length() == 0 ? 4 : _items->get_Length() * 2;
        if (capacity < needed)
            capacity = needed;
        set_Capacity(capacity);
    }
};
}
