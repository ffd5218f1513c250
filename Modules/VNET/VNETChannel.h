#pragma once
// The receiving side of a connection's channels: each message that arrived on a
// channel is delivered, held until the messages before it came, reassembled
// from its fragments or dropped, as its quality-of-service type says. Messages
// come out of a sequenced channel in id order, each once; a state-update channel
// only ever hands out the newest state. A message whose channel header is cut
// short or contradicts what the window holds is dropped, never read past.
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "Modules/VNET/VNETConfiguration.h"
#include "Runtime/Allocator/BaseAllocator.h"

namespace VNET
{
struct ReceivedMessage
{
    uint16_t connectionId = 0;
    uint8_t channel = 0;
    // Travelled inside a combined message: a fragment header of one byte.
    bool combinedPart = false;
    uint8_t fragmentIndex = 0;
    // The channel header and payload as received; `cursor` is where the unread part starts.
    std::vector<uint8_t> bytes;
    size_t cursor = 0;
    // A message reassembled from its fragments has its bytes here instead, in
    // the library's allocator for them, until it is read or dropped.
    BaseAllocator* assembledIn = nullptr;
    uint8_t* assembled = nullptr;
    size_t assembledSize = 0;

    ReceivedMessage() = default;
    ReceivedMessage(const ReceivedMessage&) = delete;
    ReceivedMessage& operator=(const ReceivedMessage&) = delete;
    ~ReceivedMessage() { ReleaseAssembled(); }
    void ReleaseAssembled()
    {
        if (assembled)
            assembledIn->Deallocate(assembled);
        assembledIn = nullptr;
        assembled = nullptr;
        assembledSize = 0;
    }
    const uint8_t* Payload() const { return (assembled ? assembled : bytes.data()) + cursor; }
    size_t PayloadSize() const { return (assembled ? assembledSize : bytes.size()) - cursor; }
};
typedef std::unique_ptr<ReceivedMessage> MessagePtr;

// Where accepted messages go: the host's received queue and its event callback.
class ChannelSink
{
public:
    virtual ~ChannelSink() {}
    virtual void Deliver(MessagePtr message) = 0;
    // A new state waits in the channel's newest-state slot.
    virtual void StateAvailable(uint16_t connectionId, uint8_t channel) = 0;
    // A complete message found no memory to be reassembled in: it is gone.
    virtual void AssemblyFailed(uint16_t connectionId, uint8_t channel) = 0;
};

class SequenceWindow
{
public:
    explicit SequenceWindow(int size = 128) : m_Slots(size_t(size)) {}
    // Holds the message under `id`, then hands out every message now in order.
    bool Accept(uint8_t id, MessagePtr message, std::vector<MessagePtr>& ready);
    void Reset();
    uint8_t ExpectedId() const { return m_ExpectedId; }

private:
    std::vector<MessagePtr> m_Slots;
    uint8_t m_Index = 0;
    uint8_t m_ExpectedId = 1;
};

class FragmentWindow
{
public:
    // Messages of several fragments are reassembled in `assembly` when given
    // (a request it refuses loses the message), else on the heap.
    explicit FragmentWindow(int size = 128, BaseAllocator* assembly = nullptr) : m_Slots(size_t(size)), m_Assembly(assembly) {}
    // Complete messages, assembled, in the order the channel type delivers them;
    // `failed` counts those that found no memory.
    bool Accept(bool sequenced, bool reliable, uint8_t id, uint8_t index, uint8_t total, MessagePtr fragment,
        std::vector<MessagePtr>& ready, int& failed);
    void Reset();
    uint8_t BaseId() const { return m_BaseId; }
    void SetAssembly(BaseAllocator* assembly) { m_Assembly = assembly; }

private:
    struct Slot
    {
        std::vector<MessagePtr> fragments;
        uint8_t received = 0;
        uint8_t total = 0;
        bool done = false;
    };
    // Null when the memory for it was refused.
    MessagePtr Assemble(Slot& slot);
    void ClearSlot(Slot& slot);
    void AdvanceBase();

    std::vector<Slot> m_Slots;
    BaseAllocator* m_Assembly;
    uint8_t m_Index = 0;
    uint8_t m_BaseId = 1;
};

// The common order of a group of channels on one connection.
struct OrderWindow
{
    uint8_t expectedOrderId = 0;
    uint16_t lastSequence = 0;
    SequenceWindow window{128};
    void Reset();
};

class Channel
{
public:
    // A fragmenting channel reassembles in `assembly` (null: on the heap).
    void Setup(uint8_t number, uint8_t qos, int windowSize, OrderWindow* group, BaseAllocator* assembly = nullptr);
    // Takes the message (cursor at the channel header); true when delivered or held.
    bool Accept(MessagePtr message, ChannelSink& sink);
    // The newest state, when one waits; from the thread that pops events.
    MessagePtr TakeState();
    void Reset();
    void SetAssembly(BaseAllocator* assembly)
    {
        if (m_Fragments)
            m_Fragments->SetAssembly(assembly);
    }
    uint8_t Number() const { return m_Number; }
    uint8_t Flags() const { return m_Flags; }

    ~Channel() { delete m_NewestState.exchange(nullptr); }

private:
    uint8_t m_Number = 0;
    uint8_t m_Flags = 0;
    OrderWindow* m_Group = nullptr;
    std::unique_ptr<SequenceWindow> m_Sequence;
    std::unique_ptr<FragmentWindow> m_Fragments;
    std::atomic<ReceivedMessage*> m_NewestState{nullptr};
    uint8_t m_LastSequence = 0;
    // What one Accept hands on, kept so that it allocates once.
    std::vector<MessagePtr> m_Ready;
};
}
