#pragma once
// An object pool and the per-element-type pools of lists built on it. Pools are
// script objects reached from script statics, so the collector sees every
// pooled element.
#include "Packages/UI/UIModule.h"
#include "Platform/ScriptRuntime/Delegate.h"
#include "Platform/ScriptRuntime/System/Collections/Generic/List.h"
#include "Platform/ScriptRuntime/System/Collections/Generic/QueueStack.h"

namespace SedgeEngine::UI
{
// Logs the refused second release of one element.
void LogDoubleGiveBack(System::Object* element);

// A last-in-first-out pool of T (a script class with a constructor without
// arguments). Optional actions run on every take and give-back.
template<class T>
struct RecyclePool : System::Object
{
    System::Collections::Generic::Stack<T*>* m_Free;
    System::Action<T*>* m_OnTake;
    System::Action<T*>* m_OnGiveBack;
    int32_t m_Total;

    RecyclePool(System::Action<T*>* onTake, System::Action<T*>* onGiveBack)
    {
        m_Free = sr::New<System::Collections::Generic::Stack<T*>>();
        m_OnTake = onTake;
        m_OnGiveBack = onGiveBack;
    }

    int32_t get_total() const { return m_Total; }
    int32_t get_freeCount() const { return m_Free->get_Count(); }
    int32_t get_inUseCount() const { return m_Total - m_Free->get_Count(); }

    T* Take()
    {
        T* element;
        if (m_Free->get_Count() == 0)
        {
            element = sr::New<T>();
            ++m_Total;
        }
        else
            element = m_Free->Pop();
        if (m_OnTake != nullptr)
            m_OnTake->Invoke(element);
        return element;
    }

    // An element already free is logged and not pushed again, so it is never
    // handed out twice.
    void GiveBack(T* element)
    {
        if (IsFree(element))
        {
            LogDoubleGiveBack(element);
            return;
        }
        if (m_OnGiveBack != nullptr)
            m_OnGiveBack->Invoke(element);
        m_Free->Push(element);
    }

    static sr::Class* CreateScriptClass()
    {
        return sr::DefineGenericInstance<RecyclePool, System::Object>(sr::GetOrCreateImage(kUIAssembly), "SedgeEngine.UI",
            "RecyclePool`1", {sr::TypeClassOf<T*>()})
            .Field("m_Free", &RecyclePool::m_Free, sr::kFieldPrivate)
            .Field("m_OnTake", &RecyclePool::m_OnTake, sr::kFieldPrivate)
            .Field("m_OnGiveBack", &RecyclePool::m_OnGiveBack, sr::kFieldPrivate)
            .Field("total", &RecyclePool::m_Total, sr::kFieldPrivate)
            .template Method<&RecyclePool::get_total>("get_total")
            .template Method<&RecyclePool::get_freeCount>("get_freeCount")
            .template Method<&RecyclePool::get_inUseCount>("get_inUseCount")
            .template Method<&RecyclePool::Take>("Take")
            .template Method<&RecyclePool::GiveBack>("GiveBack", {"element"});
    }

private:
    // The top is the usual case; free stacks stay small, so the rest is a short scan.
    bool IsFree(T* element)
    {
        const int32_t count = m_Free->get_Count();
        T** data = m_Free->_array->data();
        for (int32_t i = count - 1; i >= 0; --i)
            if (data[i] == element)
                return true;
        return false;
    }
};

// One pool of lists per element type; lists come back empty.
template<class T>
struct ListRecycler
{
    using ListType = System::Collections::Generic::List<T>;

    static inline RecyclePool<ListType>* s_Pool;

    static RecyclePool<ListType>* Pool()
    {
        if (s_Pool == nullptr)
            s_Pool = sr::New<RecyclePool<ListType>>(nullptr,
                System::Action<ListType*>::FromLambda([](ListType* list) { list->Clear(); }));
        return s_Pool;
    }
    static ListType* Take() { return Pool()->Take(); }
    static void GiveBack(ListType* list) { Pool()->GiveBack(list); }
};
}  // namespace SedgeEngine::UI
