#pragma once
// System.Collections.Generic.Queue<T> and Stack<T>.
#include "Platform/ScriptRuntime/System/Collections/Generic/List.h"

namespace sr::detail
{
[[noreturn]] void RaiseEmptyCollection(const char* what);
}

namespace System::Collections::Generic
{
template<class T>
struct Queue : Object
{
    sr::Array<T>* _array;
    int32_t _head;
    int32_t _tail;
    int32_t _size;
    int32_t _version;

    Queue() { _array = sr::Array<T>::New(0); }
    int32_t get_Count() const { return _size; }
    void Enqueue(T item)
    {
        if (_size == _array->get_Length())
        {
            int32_t capacity = _size == 0 ? 4 : _size * 2;
            auto* array = sr::Array<T>::New(capacity);
            for (int32_t i = 0; i < _size; ++i)
                array->data()[i] = _array->data()[(_head + i) % _array->get_Length()];
            _array = array;
            _head = 0;
            _tail = _size;
        }
        _array->data()[_tail] = item;
        _tail = (_tail + 1) % _array->get_Length();
        ++_size;
        ++_version;
    }
    T Dequeue()
    {
        if (_size == 0)
            sr::detail::RaiseEmptyCollection("Queue empty.");
        T item = _array->data()[_head];
        _array->data()[_head] = T();
        _head = (_head + 1) % _array->get_Length();
        --_size;
        ++_version;
        return item;
    }
    T Peek()
    {
        if (_size == 0)
            sr::detail::RaiseEmptyCollection("Queue empty.");
        return _array->data()[_head];
    }
    bool Contains(T item)
    {
        for (int32_t i = 0; i < _size; ++i)
            if (sr::DefaultEquals(_array->data()[(_head + i) % _array->get_Length()], item))
                return true;
        return false;
    }
    void Clear()
    {
        std::fill(_array->data(), _array->data() + _array->get_Length(), T());
        _head = _tail = _size = 0;
        ++_version;
    }

    static sr::Class* CreateScriptClass()
    {
        return sr::DefineGenericInstance<Queue, Object>(sr::CoreImage(), "System.Collections.Generic", "Queue`1", {sr::TypeClassOf<T>()})
            .Field("_array", &Queue::_array, sr::kFieldPrivate)
            .Field("_head", &Queue::_head, sr::kFieldPrivate)
            .Field("_tail", &Queue::_tail, sr::kFieldPrivate)
            .Field("_size", &Queue::_size, sr::kFieldPrivate)
            .template Method<&Queue::get_Count>("get_Count")
            .template Method<&Queue::Enqueue>("Enqueue", {"item"})
            .template Method<&Queue::Dequeue>("Dequeue")
            .template Method<&Queue::Peek>("Peek")
            .template Method<&Queue::Clear>("Clear");
    }
};

template<class T>
struct Stack : Object
{
    sr::Array<T>* _array;
    int32_t _size;
    int32_t _version;

    Stack() { _array = sr::Array<T>::New(0); }
    int32_t get_Count() const { return _size; }
    void Push(T item)
    {
        if (_size == _array->get_Length())
        {
            auto* array = sr::Array<T>::New(_size == 0 ? 4 : _size * 2);
            std::copy(_array->data(), _array->data() + _size, array->data());
            _array = array;
        }
        _array->data()[_size++] = item;
        ++_version;
    }
    T Pop()
    {
        if (_size == 0)
            sr::detail::RaiseEmptyCollection("Stack empty.");
        T item = _array->data()[--_size];
        _array->data()[_size] = T();
        ++_version;
        return item;
    }
    T Peek()
    {
        if (_size == 0)
            sr::detail::RaiseEmptyCollection("Stack empty.");
        return _array->data()[_size - 1];
    }
    bool Contains(T item)
    {
        for (int32_t i = 0; i < _size; ++i)
            if (sr::DefaultEquals(_array->data()[i], item))
                return true;
        return false;
    }
    void Clear()
    {
        std::fill(_array->data(), _array->data() + _size, T());
        _size = 0;
        ++_version;
    }

    static sr::Class* CreateScriptClass()
    {
        return sr::DefineGenericInstance<Stack, Object>(sr::CoreImage(), "System.Collections.Generic", "Stack`1", {sr::TypeClassOf<T>()})
            .Field("_array", &Stack::_array, sr::kFieldPrivate)
            .Field("_size", &Stack::_size, sr::kFieldPrivate)
            .template Method<&Stack::get_Count>("get_Count")
            .template Method<&Stack::Push>("Push", {"item"})
            .template Method<&Stack::Pop>("Pop")
            .template Method<&Stack::Peek>("Peek")
            .template Method<&Stack::Clear>("Clear");
    }
};
}
