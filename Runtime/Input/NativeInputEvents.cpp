/*
 * Takes in device registrations and binary input events and holds the events until a drain hands
 * them to a visitor. All state sits in one registry object. QueueInputEvent checks an event,
 * splits an oversized state, and passes the result to QueueBounded, which stamps an id and picks
 * the buffer by the calling thread. Registering the first device that needs polling starts the
 * poll thread, which calls the devices under the shared device lock. NativeInputSystemShutdown has
 * to stop that thread before the registry goes away.
 */
#include "Runtime/Input/NativeInputEvents.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <vector>

#include "PlatformDependent/iPhonePlayer/PlatformServices.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Threads/Thread.h"

namespace
{
enum
{
    kCrossThreadBufferSize = 8192,
    kMainThreadInitialSize = 8192,
    kMaxRegistrations = 65535,
};

struct Registration
{
    // Ids start at 1 and end at 65,535, so that they fit the 16-bit device field of the event
    // header.
    int32_t id;
    std::string description;
    InputDeviceCallbacks* callbacks;
};

struct PollEntry
{
    int32_t id;
    InputDeviceCallbacks* callbacks;
    // NeedsPolling's answer at registration; it is not asked again later.
    bool needsPolling;
};

// ringLock guards the ring and its two counters; deviceLock guards deviceCounter, registrations
// and polling. The main buffer has no lock, because QueueBounded writes to it only on the main
// thread, so it must be drained there too.
struct Registry
{
    // Cross-thread events: a circular buffer of [size][bytes] records.
    std::mutex ringLock;
    uint8_t ring[kCrossThreadBufferSize];
    size_t ringHead = 0; // read position
    size_t ringUsed = 0;
    // A running total of the events accepted into the ring; draining does not lower it.
    std::atomic<uint64_t> crossThreadEvents{0};

    std::atomic<bool> shutdown{false};
    std::atomic<uint64_t> nextEventID{1};

    std::vector<uint8_t> mainBuffer = std::vector<uint8_t>(kMainThreadInitialSize);
    uint32_t mainBytesUsed = 0;
    uint32_t mainEvents = 0;

    std::shared_mutex deviceLock;
    int32_t deviceCounter = 0;
    std::vector<Registration> registrations;
    std::vector<PollEntry> polling;

    // Must be joined before the registry is destroyed: destroying a std::thread that is still
    // joinable terminates the process.
    std::thread pollThread;
    std::atomic<bool> pollQuit{false};
    std::atomic<bool> pollStarted{false};
};

Registry& GetRegistry()
{
    static Registry s_Registry;
    return s_Registry;
}

// Copies the bytes rather than casting the pointer, as an event in a caller's buffer need not be
// aligned.
uint16_t ReadU16(const uint8_t* p)
{
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

uint32_t ReadU32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Header layout: type at 0, size at 4, device at 6, time at 8, event id at 16. The id stays 0 here
// and is filled in by QueueBounded.
void WriteHeader(uint8_t* e, uint32_t type, uint16_t size, uint16_t device, double time)
{
    std::memcpy(e, &type, 4);
    std::memcpy(e + 4, &size, 2);
    std::memcpy(e + 6, &device, 2);
    std::memcpy(e + 8, &time, 8);
    std::memset(e + 16, 0, 4);
}

void PollLoop()
{
    Registry& r = GetRegistry();
    while (!r.pollQuit.load())
    {
        const auto start = std::chrono::steady_clock::now();
        {
            // Held while the devices are polled, so RemoveInputDevice cannot return in the middle
            // of a Poll. For the same reason a Poll must not register or remove a device: that
            // would wait for the exclusive lock while this thread holds the shared one.
            std::shared_lock<std::shared_mutex> lock(r.deviceLock);
            for (const PollEntry& p : r.polling)
                if (p.needsPolling && p.callbacks != nullptr)
                    p.callbacks->Poll();
        }
        const auto elapsed = std::chrono::steady_clock::now() - start;
        // 16,666 microseconds: a round that took 5,000 sleeps for 11,666, and one that took longer
        // than a frame is followed by the next at once.
        const auto frame = std::chrono::microseconds(1000000 / 60);
        if (elapsed < frame)
            std::this_thread::sleep_for(frame - elapsed);
    }
    r.pollStarted.store(false);
}

void StartInputPollingThread()
{
    Registry& r = GetRegistry();
    bool expected = false;
    // Only the caller that turns pollStarted from false to true goes on, so two registrations at
    // once start one thread.
    if (!r.pollStarted.compare_exchange_strong(expected, true))
        return;
    // A thread whose loop has ended stays joinable, and assigning over a joinable std::thread
    // terminates the process.
    if (r.pollThread.joinable())
        r.pollThread.join();
    // Cleared before the thread starts; a flag left set by an earlier shutdown would end the new
    // loop at once.
    r.pollQuit.store(false);
    r.pollThread = std::thread(&PollLoop);
}

std::string Escaped(const char* text)
{
    std::string out;
    for (const char* p = text != nullptr ? text : ""; *p != '\0'; ++p)
    {
        // Unsigned, so that UTF-8 bytes of 0x80 and above are not taken for control characters
        // where char is signed; they pass through unchanged.
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c == '"' || c == '\\')
        {
            out += '\\';
            out += char(c);
        }
        else if (c < 0x20)
        {
            char buffer[8];
            std::snprintf(buffer, sizeof(buffer), "\\u%04x", c);
            out += buffer;
        }
        else
            out += char(c);
    }
    return out;
}

// Expects a size from the header's 20 bytes to kInputEventMaxSize, already checked by the caller.
// Returns false only when the ring is full; the main buffer grows instead.
bool QueueBounded(const uint8_t* event, uint16_t size)
{
    Registry& r = GetRegistry();
    uint8_t copy[kInputEventMaxSize];
    std::memcpy(copy, event, size);
    // Taken before the room check and outside ringLock: a dropped event leaves a gap in the ids,
    // and events of different threads may lie in the ring in another order than their ids.
    const uint32_t id = uint32_t(r.nextEventID.fetch_add(1));
    std::memcpy(copy + 16, &id, 4);
    if (IsCurrentThread(GetMainThreadID()))
    {
        // Rounds up to a multiple of 4. With 8,190 bytes used, an event of 22 goes to 8,192 and
        // would end at 8,214, so the buffer grows to 9,216. The buffer's size stays a multiple of
        // 4, so one growth is always enough.
        const uint32_t at = (r.mainBytesUsed + 3u) & ~3u;
        if (at + size > r.mainBuffer.size())
            r.mainBuffer.resize(r.mainBuffer.size() + std::max<size_t>(1024, (size_t(size) + 3u) & ~size_t(3)));
        std::memcpy(r.mainBuffer.data() + at, copy, size);
        r.mainBytesUsed = at + size;
        ++r.mainEvents;
        return true;
    }
    std::lock_guard<std::mutex> lock(r.ringLock);
    // Two bytes of size come before the event: a 20-byte event takes 22, so an empty ring holds
    // 372 of them.
    const size_t needed = 2 + size_t(size);
    if (r.ringUsed + needed > kCrossThreadBufferSize)
        return false; // dropped: no room
    size_t at = (r.ringHead + r.ringUsed) % kCrossThreadBufferSize;
    // Low byte first, as DrainCrossThreadInputEvents puts it together: 1,024 is stored as 0, 4.
    const uint8_t sizeBytes[2] = {uint8_t(size & 0xFF), uint8_t(size >> 8)};
    for (uint8_t b : sizeBytes)
    {
        r.ring[at] = b;
        at = (at + 1) % kCrossThreadBufferSize;
    }
    for (uint16_t i = 0; i < size; ++i)
    {
        r.ring[at] = copy[i];
        at = (at + 1) % kCrossThreadBufferSize;
    }
    r.ringUsed += needed;
    r.crossThreadEvents.fetch_add(1);
    return true;
}
}

std::string InputDeviceDescriptionJSON(const char* interfaceName, const char* type, const char* product,
    const char* manufacturer, const char* serial, const char* version)
{
    return "{\"interface\":\"" + Escaped(interfaceName) + "\",\"type\":\"" + Escaped(type) + "\",\"product\":\"" +
        Escaped(product) + "\",\"manufacturer\":\"" + Escaped(manufacturer) + "\",\"serial\":\"" + Escaped(serial) +
        "\",\"version\":\"" + Escaped(version) + "\"}";
}

int32_t RegisterInputDeviceWithDescription(const char* interfaceName, const char* type, const char* product,
    const char* manufacturer, const char* serial, const char* version, InputDeviceCallbacks* callbacks)
{
    const std::string json = InputDeviceDescriptionJSON(interfaceName, type, product, manufacturer, serial, version);
    return RegisterInputDevice(json.c_str(), callbacks);
}

int32_t RegisterInputDevice(const char* description, InputDeviceCallbacks* callbacks)
{
    Registry& r = GetRegistry();
    bool startPolling = false;
    int32_t id = 0;
    {
        std::unique_lock<std::shared_mutex> lock(r.deviceLock);
        const int32_t before = r.deviceCounter;
        // Stops one past the limit, so repeated failed registrations cannot overflow the counter.
        if (r.deviceCounter < kMaxRegistrations + 1)
            ++r.deviceCounter;
        if (before >= kMaxRegistrations)
        {
            PrintConsole("Couldn't register input device (%s); exceeded maximum number of device registrations (65535)\n",
                description != nullptr ? description : "");
            return 0;
        }
        id = r.deviceCounter;
        r.registrations.push_back(Registration{id, description != nullptr ? description : "", callbacks});
        if (callbacks != nullptr)
        {
            const bool needs = callbacks->NeedsPolling();
            // Devices that need no polling are listed too, because SendInputDeviceCommand finds
            // the callbacks here.
            r.polling.push_back(PollEntry{id, callbacks, needs});
            startPolling = needs;
        }
    }
    if (startPolling)
        StartInputPollingThread();
    return id;
}

void RemoveInputDevice(int32_t deviceID, double time)
{
    // Queued before the exclusive lock is taken, since QueueDeviceEvent takes the same lock itself
    // and it is not recursive.
    QueueDeviceEvent(kInputEventDeviceRemoved, deviceID, time);
    Registry& r = GetRegistry();
    std::unique_lock<std::shared_mutex> lock(r.deviceLock);
    for (size_t i = 0; i < r.polling.size(); ++i)
        if (r.polling[i].id == deviceID)
        {
            // Only the callbacks are forgotten. The registration and the counter stay, so the id
            // is not handed out again.
            r.polling.erase(r.polling.begin() + std::ptrdiff_t(i));
            break;
        }
}

int64_t SendInputDeviceCommand(int32_t deviceID, uint32_t code, void* buffer, int32_t size)
{
    Registry& r = GetRegistry();
    InputDeviceCallbacks* callbacks = nullptr;
    {
        std::shared_lock<std::shared_mutex> lock(r.deviceLock);
        for (const PollEntry& p : r.polling)
            if (p.id == deviceID)
                callbacks = p.callbacks;
    }
    // Outside the lock: a command may queue events or register devices.
    return callbacks != nullptr ? callbacks->DeviceCommand(code, buffer, size) : -1;
}

bool QueueDeviceEvent(uint32_t type, int32_t deviceID, double time)
{
    Registry& r = GetRegistry();
    {
        std::shared_lock<std::shared_mutex> lock(r.deviceLock);
        if (deviceID < 1 || deviceID > r.deviceCounter)
            return false;
    }
    uint8_t event[kInputEventHeaderSize];
    WriteHeader(event, type, kInputEventHeaderSize, uint16_t(deviceID), time < 0.0 ? SecondsSinceClockStart() : time);
    return QueueInputEvent(event, sizeof(event));
}

bool QueueDeviceValueEvent(uint32_t type, int32_t deviceID, uint32_t value, double time)
{
    uint8_t event[24];
    WriteHeader(event, type, 24, uint16_t(deviceID), time < 0.0 ? SecondsSinceClockStart() : time);
    std::memcpy(event + 20, &value, 4);
    return QueueInputEvent(event, sizeof(event));
}

bool QueueInputEvent(const void* eventBytes, size_t bufferSize)
{
    if (eventBytes == nullptr || bufferSize < kInputEventHeaderSize)
        return false;
    const uint8_t* event = static_cast<const uint8_t*>(eventBytes);
    const uint16_t size = ReadU16(event + 4);
    // The id goes at offset 16: nothing shorter than the header is an event, and the
    // size field is trusted only as far as the caller's buffer really reaches.
    if (size < kInputEventHeaderSize || size > bufferSize)
        return false;
    if (size <= kInputEventMaxSize)
        return QueueBounded(event, size);
    if (ReadU32(event) != kInputEventState || size < 24)
        return false;
    // A large state goes as deltas of at most 996 bytes each.
    const uint32_t format = ReadU32(event + 20);
    const uint16_t device = ReadU16(event + 6);
    double time;
    std::memcpy(&time, event + 8, 8);
    // The size field has 16 bits, so this is at most 65,511 and the offsets below cannot overflow.
    const uint32_t stateSize = uint32_t(size) - 24u;
    bool all = true;
    for (uint32_t offset = 0; offset < stateSize; offset += kInputStatePartMax)
    {
        // A state of 2,000 bytes gives parts of 996, 996 and 8 at offsets 0, 996 and 1,992, sent
        // as events of 1,024, 1,024 and 36 bytes.
        const uint32_t part = std::min<uint32_t>(kInputStatePartMax, stateSize - offset);
        uint8_t delta[kInputEventMaxSize];
        WriteHeader(delta, kInputEventDelta, uint16_t(28 + part), device, time);
        std::memcpy(delta + 20, &format, 4);
        std::memcpy(delta + 24, &offset, 4);
        std::memcpy(delta + 28, event + 24 + offset, part);
        // QueueBounded stands first, so the remaining parts are still tried after one was dropped;
        // the result is true only if every part was queued.
        all = QueueBounded(delta, uint16_t(28 + part)) && all;
    }
    return all;
}

void NativeInputSystemStarted()
{
    PrintConsole("New input system (experimental) initialized\n");
    GetRegistry().shutdown.store(false);
}

void NativeInputSystemShutdown()
{
    Registry& r = GetRegistry();
    r.shutdown.store(true);
    r.pollQuit.store(true);
    // Waits for the current round and its sleep to end. The caller must not hold deviceLock, which
    // the loop needs to finish its round, nor be the poll thread itself.
    if (r.pollThread.joinable())
        r.pollThread.join();
}

void DrainMainThreadInputEvents(InputEventVisitor visit, void* userData)
{
    Registry& r = GetRegistry();
    uint32_t at = 0;
    // The count is read anew each turn, so an event that visit queues on the main thread is
    // visited in this same drain.
    for (uint32_t i = 0; i < r.mainEvents; ++i)
    {
        // Must round just as QueueBounded does, or the next header would be read from the wrong
        // place.
        at = (at + 3u) & ~3u;
        const uint16_t size = ReadU16(r.mainBuffer.data() + at + 4);
        if (visit != nullptr)
            visit(r.mainBuffer.data() + at, size, userData);
        at += size;
    }
    r.mainBytesUsed = 0;
    r.mainEvents = 0;
}

void DrainCrossThreadInputEvents(InputEventVisitor visit, void* userData)
{
    Registry& r = GetRegistry();
    // Held during the visits as well: other threads that queue events wait until the drain is
    // over.
    std::lock_guard<std::mutex> lock(r.ringLock);
    while (r.ringUsed >= 2)
    {
        const uint16_t size = uint16_t(r.ring[r.ringHead] | (r.ring[(r.ringHead + 1) % kCrossThreadBufferSize] << 8));
        uint8_t event[kInputEventMaxSize];
        // Copied out byte by byte because a record may wrap around the end of the ring; visit gets
        // it in one piece, valid only during the call.
        for (uint16_t i = 0; i < size; ++i)
            event[i] = r.ring[(r.ringHead + 2 + i) % kCrossThreadBufferSize];
        r.ringHead = (r.ringHead + 2 + size) % kCrossThreadBufferSize;
        r.ringUsed -= 2 + size_t(size);
        if (visit != nullptr)
            visit(event, size, userData);
    }
}

void ResetNativeInputEventRegistry()
{
    // Comes before deviceLock is taken: joining the poll thread while holding that lock could wait
    // forever.
    NativeInputSystemShutdown();
    Registry& r = GetRegistry();
    std::unique_lock<std::shared_mutex> lock(r.deviceLock);
    r.registrations.clear();
    r.polling.clear();
    // Device ids start at 1 again after this, while the event ids run on.
    r.deviceCounter = 0;
    r.mainBytesUsed = 0;
    r.mainEvents = 0;
    // Taken after deviceLock, the same order as when a device queues an event from within Poll.
    std::lock_guard<std::mutex> ringLock(r.ringLock);
    r.ringHead = 0;
    r.ringUsed = 0;
}
