#pragma once
// Iterator methods written as C++20 coroutines. The coroutine frame is
// allocated by the collector and held by the iterator object, so locals and
// parameters that are script objects stay alive between steps.
//
//   SR_ITERATOR_METHOD sr::Iterator Countdown(Game::Board* board, int32_t n)
//   {
//       for (int32_t i = n; i > 0; --i)
//           co_yield i;              // values are boxed, objects yielded as is
//   }
//   System::Collections::IEnumerator* e = Countdown(board, 3);
//
// Locals must be trivially destructible or own nothing outside the collected
// heap: a frame that is never run to its end is reclaimed without destructors.
#include <coroutine>
#include <exception>

#include "Platform/ScriptRuntime/Declare.h"

// Marks an iterator method's definition. clang before 17 copies the function-type
// check's prologue into the parts it splits a coroutine into, where the prologue's
// offset back to the function cannot be written once every function has its own
// section (coverage builds). An iterator method is only ever called directly,
// never through a function pointer, so its entry goes without that prologue.
#if defined(__clang__) && __clang_major__ < 17
#define SR_ITERATOR_METHOD __attribute__((no_sanitize("function")))
#else
#define SR_ITERATOR_METHOD
#endif

namespace System::Collections
{
struct IEnumerator
{
    virtual bool MoveNext() = 0;
    virtual Object* get_Current() = 0;
    virtual void Reset() = 0;
};

struct IEnumerable
{
    virtual IEnumerator* GetEnumerator() = 0;
};
}

namespace sr
{
namespace detail
{
void* AllocateCoroutineFrame(size_t size);
void FreeCoroutineFrame(void* frame);
}

struct CoroutineIterator;

// The return type of an iterator method; converts to the iterator object.
class Iterator
{
public:
    struct promise_type
    {
        Object* current = nullptr;
        std::exception_ptr exception;
        CoroutineIterator* owner = nullptr;

        static void* operator new(size_t size) { return detail::AllocateCoroutineFrame(size); }
        static void operator delete(void* frame) { detail::FreeCoroutineFrame(frame); }

        Iterator get_return_object();
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception() { exception = std::current_exception(); }

        std::suspend_always yield_value(std::nullptr_t)
        {
            current = nullptr;
            return {};
        }
        template<class V>
        std::suspend_always yield_value(V&& value)
        {
            current = detail::ToResult(std::forward<V>(value));
            return {};
        }
    };

    explicit Iterator(CoroutineIterator* iterator) : m_Iterator(iterator) {}
    operator System::Collections::IEnumerator*() const;
    operator Object*() const;
    CoroutineIterator* Get() const { return m_Iterator; }

private:
    CoroutineIterator* m_Iterator;
};

// The script object of one running iterator method.
struct CoroutineIterator : System::Object, System::Collections::IEnumerator
{
    void* m_Frame; // the coroutine frame (collected memory)

    bool MoveNext() override;
    Object* get_Current() override;
    void Reset() override; // not supported, as for compiler-made iterators
};

inline Iterator Iterator::promise_type::get_return_object()
{
    owner = New<CoroutineIterator>();
    owner->m_Frame = std::coroutine_handle<promise_type>::from_promise(*this).address();
    return Iterator(owner);
}

inline Iterator::operator System::Collections::IEnumerator*() const
{
    return m_Iterator;
}

inline Iterator::operator Object*() const
{
    return m_Iterator;
}

// An IEnumerable whose GetEnumerator starts the iterator method again:
//   sr::MakeEnumerable([board] { return Countdown(board, 3); })
struct FunctionEnumerable : System::Object, System::Collections::IEnumerable
{
    void* m_Closure;
    Iterator (*m_Start)(void* closure);

    System::Collections::IEnumerator* GetEnumerator() override { return m_Start(m_Closure); }
};

namespace detail
{
void* AllocateClosure(size_t size);
}

template<class L>
FunctionEnumerable* MakeEnumerable(L start)
{
    static_assert(std::is_trivially_destructible_v<L>, "captures must be trivially destructible");
    auto* enumerable = New<FunctionEnumerable>();
    enumerable->m_Closure = ::new(detail::AllocateClosure(sizeof(L))) L(std::move(start));
    enumerable->m_Start = [](void* closure) { return (*static_cast<L*>(closure))(); };
    return enumerable;
}
}
