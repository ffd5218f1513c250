#pragma once
// Pieces every part of the game uses: the game's exception type, static events,
// the random source of shuffles and the diagnostic log.
#include <atomic>
#include <string>

#include "Platform/ScriptRuntime/Delegate.h"
#include "Platform/ScriptRuntime/System/BaseTypes.h"

namespace Game
{
// The game code's own exception (an unknown mode code, a refused tutorial step).
struct GameModeError : System::Exception
{
    GameModeError() {}
    explicit GameModeError(System::String* message, System::Exception* inner = nullptr) : System::Exception(message, inner) {}
};

// A static multicast event. Subscribing and unsubscribing swap the handler list
// with a compare-and-swap loop, so a list is never torn; raising calls the
// handlers when there are any. Lives in static storage (a collector root).
template<class D>
class StaticEvent
{
public:
    void Add(D* handler)
    {
        D* old = m_Handlers.load();
        while (!m_Handlers.compare_exchange_weak(old, sr::Combine(old, handler)))
        {
        }
    }
    void Remove(D* handler)
    {
        D* old = m_Handlers.load();
        while (!m_Handlers.compare_exchange_weak(old, sr::Remove(old, handler)))
        {
        }
    }
    bool HasHandlers() const { return m_Handlers.load() != nullptr; }
    template<class... A>
    void Raise(A... args)
    {
        if (D* handlers = m_Handlers.load())
            handlers->Invoke(args...);
    }

private:
    std::atomic<D*> m_Handlers{nullptr};
};

using TurnSignalEvent = StaticEvent<System::Action<int32_t>>;

// The random source of each shuffle: seeded from the clock, unless a seed was
// given (the headless driver, tests), in which case every new source takes the
// next number of one generator started from that seed.
struct GameRandom
{
    static System::Random* NewSource();
    static void Seed(int32_t seed);
    static void UseClock();

private:
    static inline System::Random* s_Seeds = nullptr;
};

// Diagnostic lines through the engine's log.
void LogInfo(const std::string& message);
void LogError(const std::string& message);

// Refuses a stored object that breaks its class's invariants (SerializationException).
[[noreturn]] void RefuseStored(const std::string& what);
}
