#pragma once
// The ordered values an observed component writes its state into and reads back
// from, and a queue that records values every frame, sends them at a lower
// sample rate and replays them frame by frame on the receiving side.
#include "Network/RoomLayer/RoomValueTypes.h"
#include "Network/Realtime/Records/Value.h"

#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace RoomLayer
{
// A read value of another kind than the variable it is read into.
struct StreamTypeError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};
// A null read into a variable that cannot hold null.
struct StreamNullError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

class SerializationStream
{
public:
    // With an incoming array the stream reads it from position 0; without one it
    // gets an empty write list. The flag decides the mode either way.
    explicit SerializationStream(bool write, std::shared_ptr<Realtime::ArrayValue> incoming = nullptr);

    void AttachForReading(std::shared_ptr<Realtime::ArrayValue> array, uint8_t start);
    void ResetForWriting();

    bool IsWriteMode() const { return m_Write; }
    bool IsReadMode() const { return !m_Write; }
    int32_t Count() const;
    std::shared_ptr<Realtime::ArrayValue> ToArray() const;
    // Write mode: the written values moved to the end of `items`; the stream is empty after.
    void MoveWrittenInto(Realtime::ArrayValue::Items& items);
    uint8_t ReadPosition() const { return m_ReadPosition; }

    void AppendValue(Realtime::Value value);
    // std::out_of_range past the end of the read array.
    Realtime::Value NextValue();
    Realtime::Value PeekValue() const;

    void Transfer(bool& variable);
    void Transfer(int32_t& variable);
    void Transfer(int16_t& variable);
    void Transfer(float& variable);
    void Transfer(std::optional<std::string>& variable);
    void Transfer(PlayerRef& variable);
    void Transfer(NetVector3& variable);
    void Transfer(NetVector2& variable);
    void Transfer(NetRotation& variable);

private:
    // The value under the read position when one is there (position not moved).
    const Realtime::Value* Pending() const;
    template<class T>
    void TransferScalar(T& variable, const char* kindName);
    template<class T>
    void TransferCustom(T& variable, const T* (*unbox)(const Realtime::Value&), Realtime::Value (*box)(T), const char* kindName);

    bool m_Write;
    std::deque<Realtime::Value> m_WriteList;
    std::shared_ptr<Realtime::ArrayValue> m_ReadArray;
    // One byte: a stream reads at most 256 values of one array.
    uint8_t m_ReadPosition = 0;
};

// Where the queue reads the time and the frame; the defaults are the process's
// real time and the layer's frame counter.
struct SampleClock
{
    std::function<double()> realTime;
    std::function<int32_t()> frame;
};
double RealTimeSinceStartup();
int32_t CurrentFrame();
// The layer's update loop moves the frame counter on once per frame.
void AdvanceFrame();

class StreamSampleQueue
{
public:
    explicit StreamSampleQueue(int32_t sampleRate, SampleClock clock = {});

    void AppendValue(Realtime::Value value);
    void BeginSample();
    bool HasValues() const { return m_NextReadIndex != -1; }
    Realtime::Value NextValue();
    void Reset();
    void WriteTo(SerializationStream& stream);
    void ReadFrom(SerializationStream& stream);

    int32_t SampleCount() const { return m_SampleCount; }
    int32_t ValuesPerSample() const { return m_ValuesPerSample; }
    size_t ValueCount() const { return m_Values.size(); }

private:
    double Now() const;
    int32_t Frame() const;

    int32_t m_SampleRate;
    int32_t m_SampleCount = 0;
    int32_t m_ValuesPerSample = -1;
    double m_LastSampleTime = -std::numeric_limits<double>::infinity();
    int32_t m_LastFrame = -1;
    int32_t m_NextReadIndex = -1;
    std::vector<Realtime::Value> m_Values;
    bool m_SamplingNow = false;
    SampleClock m_Clock;
};
}
