#pragma once
// The multicast callback list behind the package's events: constant-time add
// and remove, callbacks called in the order they were added.
#include <cstddef>
#include <cstdint>
#include <list>
#include <unordered_map>

namespace RichText
{
// A callback as a target object and a function: two are the same subscriber
// when both match.
template<class... Args>
struct Weft_Callback
{
    void* target = nullptr;
    void (*function)(void*, Args...) = nullptr;

    bool operator==(const Weft_Callback& other) const { return target == other.target && function == other.function; }

    // A member function of an object.
    template<auto Member, class C>
    static Weft_Callback of(C* object)
    {
        return {object, [](void* self, Args... args) { (static_cast<C*>(self)->*Member)(args...); }};
    }
    // A free function (no target).
    static Weft_Callback of(void (*free)(void*, Args...)) { return {nullptr, free}; }
};

template<class... Args>
struct Weft_CallbackHash
{
    size_t operator()(const Weft_Callback<Args...>& c) const
    {
        return std::hash<void*>()(c.target) * 31u ^ std::hash<void*>()(reinterpret_cast<void*>(c.function));
    }
};

template<class... Args>
class Weft_HandlerList
{
public:
    using Callback = Weft_Callback<Args...>;

    void add(Callback h)
    {
        if (nodeOf.count(h) != 0)
            return;
        handlers.push_back({h, true});
        nodeOf.emplace(h, std::prev(handlers.end()));
    }

    // A callback removed while the list is being called is only marked, and
    // unlinked once the outermost call ends, so the walk goes on past it.
    void remove(Callback h)
    {
        auto found = nodeOf.find(h);
        if (found == nodeOf.end())
            return;
        if (calling > 0)
        {
            found->second->live = false;
            ++unlinkPending;
        }
        else
            handlers.erase(found->second);
        nodeOf.erase(found);
    }

    // Calls every callback; one added during the call is called by it too.
    void call(Args... args)
    {
        ++calling;
        for (auto node = handlers.begin(); node != handlers.end(); ++node)
            if (node->live)
                node->callback.function(node->callback.target, args...);
        if (--calling == 0 && unlinkPending > 0)
        {
            handlers.remove_if([](const Node& n) { return !n.live; });
            unlinkPending = 0;
        }
    }

    int32_t count() const { return static_cast<int32_t>(nodeOf.size()); }
    bool contains(Callback h) const { return nodeOf.count(h) != 0; }

private:
    struct Node
    {
        Callback callback;
        bool live;
    };
    std::list<Node> handlers;
    std::unordered_map<Callback, typename std::list<Node>::iterator, Weft_CallbackHash<Args...>> nodeOf;
    int32_t calling = 0;
    int32_t unlinkPending = 0;
};
}  // namespace RichText
