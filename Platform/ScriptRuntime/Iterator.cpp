/*
 * Drives coroutine-based script iterators whose frames live in collector memory. MoveNext resumes
 * the frame until its next suspension, and get_Current reads the value left in the promise.
 * RegisterIteratorLibrary describes the iterator types and their methods to the script runtime.
 */
#include "Platform/ScriptRuntime/Iterator.h"

#include "Platform/ScriptRuntime/GCPrivate.h"

namespace sr
{
namespace detail
{
void* AllocateCoroutineFrame(size_t size)
{
    // GC_MALLOC memory is scanned, so objects held only by the coroutine's locals stay reachable
    // as long as the frame does.
    void* frame = GC_MALLOC(size);
    if (frame == nullptr)
        throw std::bad_alloc();
    return frame;
}

void FreeCoroutineFrame(void*)
{
    // The collector reclaims the frame once its iterator is unreachable.
}
}

static std::coroutine_handle<Iterator::promise_type> HandleOf(void* frame)
{
    return std::coroutine_handle<Iterator::promise_type>::from_address(frame);
}

bool CoroutineIterator::MoveNext()
{
    if (m_Frame == nullptr)
        return false;
    auto handle = HandleOf(m_Frame);
    // Resuming a coroutine that has finished is undefined, so calls after the end stop here and
    // keep returning false.
    if (handle.done())
        return false;
    handle.resume();
    // Tested before done(), because a body that ended by throwing can be done too, and the error
    // would pass for a normal end.
    if (handle.promise().exception)
    {
        // The local copy keeps the exception alive while the promise is cleared. With m_Frame
        // null, later MoveNext calls return false and get_Current returns null.
        std::exception_ptr exception = handle.promise().exception;
        handle.promise().exception = nullptr;
        handle.promise().current = nullptr;
        m_Frame = nullptr; // a failed iterator is finished
        std::rethrow_exception(exception);
    }
    if (handle.done())
    {
        handle.promise().current = nullptr;
        return false;
    }
    return true;
}

System::Object* CoroutineIterator::get_Current()
{
    return m_Frame == nullptr ? nullptr : HandleOf(m_Frame).promise().current;
}

void CoroutineIterator::Reset()
{
    Raise<System::NotSupportedException>("Specified method is not supported.");
}

void RegisterIteratorLibrary()
{
    using namespace System::Collections;
    DefineInterface<IEnumerator>(CoreImage(), "System.Collections", "IEnumerator")
        .Method<&IEnumerator::MoveNext>("MoveNext")
        .Method<&IEnumerator::get_Current>("get_Current")
        .Method<&IEnumerator::Reset>("Reset");
    DefineInterface<IEnumerable>(CoreImage(), "System.Collections", "IEnumerable")
        .Method<&IEnumerable::GetEnumerator>("GetEnumerator");
    DefineClass<CoroutineIterator, System::Object>(CoreImage(), "System.Runtime.CompilerServices", "Iterator")
        .Interface<IEnumerator>()
        .Method<&CoroutineIterator::MoveNext>("MoveNext")
        .Method<&CoroutineIterator::get_Current>("get_Current")
        .Method<&CoroutineIterator::Reset>("Reset");
    DefineClass<FunctionEnumerable, System::Object>(CoreImage(), "System.Runtime.CompilerServices", "Enumerable")
        .Interface<IEnumerable>()
        .Method<&FunctionEnumerable::GetEnumerator>("GetEnumerator");
}
}
