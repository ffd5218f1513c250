/*
 * Turns script delegates into the collectors that sample values for continuous events. A table
 * keyed by script type name leads to a kind, the kind makes a factory for a delegate, and the
 * factory makes event data, each around a new collector that invokes the delegate when asked for a
 * value. The factory and its collectors hold separate strong handles on the delegate. The factory
 * also keeps a counted reference to the first collector of each name, which is how a later rebind
 * reaches event data already handed out.
 */
#include "Bindings/AnalyticsScriptCollectors.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "Platform/ScriptRuntime/ScriptRuntime.h"
#include "Runtime/Scripting/ManagedObjectHandle.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingInvocation.h"

namespace CE = SedgeEngine::Analytics::ContinuousEvent;

namespace
{
// Calls the delegate's "Invoke" (no arguments) and reads T from the boxed
// result: an int from a 64-bit value is its low half; a result smaller than T
// fills only its own bytes.
template<class T>
class DelegateCollector : public CE::Collector<T>
{
public:
    explicit DelegateCollector(ScriptingObjectPtr delegate) { Bind(delegate); }
    ~DelegateCollector() override { ManagedObjectHandle::Release(m_Delegate); }

    // Serves both construction and rebinding, so the old handle is released first. After a null
    // delegate the method stays null and Collect returns a zero value until the next bind.
    void Bind(ScriptingObjectPtr delegate)
    {
        ManagedObjectHandle::Release(m_Delegate);
        m_Invoke = nullptr;
        if (delegate == nullptr)
            return;
        ManagedObjectHandle::AcquireStrong(m_Delegate, delegate);
        m_Invoke = sr::FindMethod(ManagedObjectClass(delegate), "Invoke", 0);
    }

    T Collect() override
    {
        T value{};
        ScriptingObjectPtr delegate = m_Delegate.Resolve();
        if (delegate == nullptr || m_Invoke == nullptr)
            return value;
        ScriptingInvocation invocation(delegate, m_Invoke);
        ScriptingObjectPtr result = invocation.Invoke();
        if (result == nullptr)
            return value;
        // Taking the smaller size keeps the copy inside both the boxed value and the local: for T
        // = int, an Int64 result copies min(4, 8) = 4 bytes, and a one-byte result copies 1 and
        // leaves the other three zero.
        const size_t size = std::min<size_t>(sizeof(T), ManagedClassArrayElementSize(ManagedObjectClass(result)));
        std::memcpy(&value, UnboxManagedValue(result), size);
        return value;
    }

private:
    ManagedObjectHandle m_Delegate;
    // Looked up in the class of the bound delegate, so Bind must replace it together with the
    // handle.
    const sr::Method* m_Invoke = nullptr;
};

template<class T>
class DelegateFactoryT : public CE::DelegateFactory
{
public:
    explicit DelegateFactoryT(ScriptingObjectPtr delegate)
    {
        if (delegate != nullptr)
            ManagedObjectHandle::AcquireStrong(m_Delegate, delegate);
    }
    ~DelegateFactoryT() override
    {
        // Gives back the references that CreateEventData added for the map.
        for (auto& [name, collector] : m_Collectors)
            collector->Release();
        ManagedObjectHandle::Release(m_Delegate);
    }

    std::unique_ptr<CE::EventData> CreateEventData(const std::string& collectorName) override
    {
        DelegateCollector<T>* collector = new DelegateCollector<T>(m_Delegate.Resolve());
        // The first collector made for a name is the one a rebind reaches.
        if (m_Collectors.emplace(collectorName, collector).second)
            collector->AddRef();
        auto data = std::make_unique<CE::EventDataT<T>>(collector);
        // The reference from creation is dropped only after the event data was built. For a
        // repeated name the map takes no reference, so releasing earlier could destroy the
        // collector before the data uses it.
        collector->Release();
        return data;
    }

    void RebindDelegate(const std::string& collectorName, void* delegate) override
    {
        ScriptingObjectPtr object = static_cast<ScriptingObjectPtr>(delegate);
        // The factory's own delegate changes even when the name is unknown, so collectors made
        // later use the new one. Later collectors made under a repeated name are not in the map
        // and keep the delegate they were created with.
        ManagedObjectHandle::Release(m_Delegate);
        if (object != nullptr)
            ManagedObjectHandle::AcquireStrong(m_Delegate, object);
        const auto it = m_Collectors.find(collectorName);
        if (it != m_Collectors.end())
            it->second->Bind(object);
    }

private:
    ManagedObjectHandle m_Delegate;
    std::map<std::string, DelegateCollector<T>*> m_Collectors;
};

// Holds no state, so one instance can serve several type names, as the int kind does in the table
// below.
template<class T>
class DelegateKind : public CE::ScriptTypeFactory
{
public:
    std::shared_ptr<CE::DelegateFactory> CreateFactory(void* delegate) override
    {
        return std::make_shared<DelegateFactoryT<T>>(static_cast<ScriptingObjectPtr>(delegate));
    }

    // Only an array of elements of T's size, and no more elements than it holds.
    void SetHistogramThresholdsFromArray(CE::EventData& data, int32_t count, void* scriptArray) override
    {
        CE::EventDataT<T>* typed = dynamic_cast<CE::EventDataT<T>*>(&data);
        System::Array* array = static_cast<System::Array*>(scriptArray);
        if (typed == nullptr || array == nullptr || count < 0
            || ManagedArrayElementSizeOfArrayClass(ManagedObjectClass(array)) != sizeof(T))
            return;
        // With a count of 10 and an array of 4, n is 4. A zero count skips the copy but still
        // reaches the setter, with no values.
        const intptr_t n = std::min<intptr_t>(count, ManagedArrayLength(array));
        std::vector<T> values(static_cast<size_t>(n));
        if (n > 0)
            std::memcpy(values.data(), ManagedArrayElementAddress(array, 0, int(sizeof(T))), size_t(n) * sizeof(T));
        typed->SetHistogramThresholds(int32_t(n), values.data());
    }
};
}

CE::ScriptTypeFactories ScriptDelegateCollectorKinds()
{
    const auto ints = std::make_shared<DelegateKind<int>>();
    return {{"System.Single", std::make_shared<DelegateKind<float>>()}, {"System.Double", std::make_shared<DelegateKind<double>>()},
        {"System.Int32", ints}, {"System.Int64", ints}};
}
