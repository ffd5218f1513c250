#include "Network/RoomLayer/SerializationStream.h"

#include "Network/RoomLayer/RoomLog.h"

#include <atomic>
#include <chrono>

namespace RoomLayer
{
using Realtime::ArrayValue;
using Realtime::Value;
using Realtime::ValueKind;

SerializationStream::SerializationStream(bool write, std::shared_ptr<ArrayValue> incoming) : m_Write(write)
{
    if (incoming)
        m_ReadArray = std::move(incoming);
}

void SerializationStream::AttachForReading(std::shared_ptr<ArrayValue> array, uint8_t start)
{
    m_Write = false;
    m_ReadArray = std::move(array);
    m_ReadPosition = start;
}

void SerializationStream::ResetForWriting() { m_WriteList.clear(); }

int32_t SerializationStream::Count() const
{
    if (m_Write)
        return static_cast<int32_t>(m_WriteList.size());
    return m_ReadArray ? static_cast<int32_t>(m_ReadArray->items.size()) : 0;
}

std::shared_ptr<ArrayValue> SerializationStream::ToArray() const
{
    if (!m_Write)
        return m_ReadArray;
    return ArrayValue::Of(0, std::vector<Value>(m_WriteList.begin(), m_WriteList.end()));
}

void SerializationStream::MoveWrittenInto(ArrayValue::Items& items)
{
    if (!m_Write)
        return;
    items.insert(items.end(), std::make_move_iterator(m_WriteList.begin()), std::make_move_iterator(m_WriteList.end()));
    m_WriteList.clear();
}

void SerializationStream::AppendValue(Value value)
{
    if (!m_Write)
    {
        LogError("a value appended to a stream in read mode");
        return;
    }
    m_WriteList.push_back(std::move(value));
}

Value SerializationStream::PeekValue() const
{
    if (m_Write)
    {
        LogError("a value read from a stream in write mode");
        return Value();
    }
    if (!m_ReadArray || m_ReadPosition >= m_ReadArray->items.size())
        throw std::out_of_range("read past the end of the stream (position " + std::to_string(m_ReadPosition) + ")");
    return m_ReadArray->items[m_ReadPosition];
}

Value SerializationStream::NextValue()
{
    if (m_Write)
    {
        LogError("a value read from a stream in write mode");
        return Value();
    }
    Value value = PeekValue();
    ++m_ReadPosition;
    return value;
}

const Value* SerializationStream::Pending() const
{
    if (!m_ReadArray || m_ReadPosition >= m_ReadArray->items.size())
        return nullptr;
    return &m_ReadArray->items[m_ReadPosition];
}

template<class T>
void SerializationStream::TransferScalar(T& variable, const char* kindName)
{
    if (m_Write)
    {
        m_WriteList.push_back(Value(variable));
        return;
    }
    const Value* value = Pending();
    if (!value)
        return;
    if (value->IsNull())
        throw StreamNullError(std::string("null read into a ") + kindName);
    const T* typed = value->TryGet<T>();
    if (!typed)
        throw StreamTypeError(std::string("a ") + Realtime::ValueKindName(value->Kind()) + " read into a " + kindName);
    variable = *typed;
    ++m_ReadPosition;
}

template<class T>
void SerializationStream::TransferCustom(T& variable, const T* (*unbox)(const Value&), Value (*box)(T), const char* kindName)
{
    if (m_Write)
    {
        m_WriteList.push_back(box(variable));
        return;
    }
    const Value* value = Pending();
    if (!value)
        return;
    if (value->IsNull())
        throw StreamNullError(std::string("null read into a ") + kindName);
    const T* typed = unbox(*value);
    if (!typed)
        throw StreamTypeError(std::string("a ") + Realtime::ValueKindName(value->Kind()) + " read into a " + kindName);
    variable = *typed;
    ++m_ReadPosition;
}

void SerializationStream::Transfer(bool& variable) { TransferScalar(variable, "bool"); }
void SerializationStream::Transfer(int32_t& variable) { TransferScalar(variable, "32-bit integer"); }
void SerializationStream::Transfer(int16_t& variable) { TransferScalar(variable, "16-bit integer"); }
void SerializationStream::Transfer(float& variable) { TransferScalar(variable, "float"); }
void SerializationStream::Transfer(NetVector3& variable) { TransferCustom(variable, &AsVector3, &BoxVector3, "3D vector"); }
void SerializationStream::Transfer(NetVector2& variable) { TransferCustom(variable, &AsVector2, &BoxVector2, "2D vector"); }
void SerializationStream::Transfer(NetRotation& variable) { TransferCustom(variable, &AsRotation, &BoxRotation, "rotation"); }

void SerializationStream::Transfer(std::optional<std::string>& variable)
{
    if (m_Write)
    {
        m_WriteList.push_back(variable ? Value(*variable) : Value());
        return;
    }
    const Value* value = Pending();
    if (!value)
        return;
    if (value->IsNull())
        variable.reset();
    else if (const auto* text = value->TryGet<std::string>())
        variable = *text;
    else
        throw StreamTypeError(std::string("a ") + Realtime::ValueKindName(value->Kind()) + " read into a text");
    ++m_ReadPosition;
}

void SerializationStream::Transfer(PlayerRef& variable)
{
    if (m_Write)
    {
        m_WriteList.push_back(BoxPlayer(variable));
        return;
    }
    const Value* value = Pending();
    if (!value)
        return;
    PlayerRef player;
    if (!AsPlayer(*value, &player))
        throw StreamTypeError(std::string("a ") + Realtime::ValueKindName(value->Kind()) + " read into a player");
    variable = std::move(player);
    ++m_ReadPosition;
}

namespace
{
const auto g_StartTime = std::chrono::steady_clock::now();
std::atomic<int32_t> g_Frame{0};
}

double RealTimeSinceStartup()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - g_StartTime).count();
}

int32_t CurrentFrame() { return g_Frame.load(); }
void AdvanceFrame() { g_Frame.fetch_add(1); }

StreamSampleQueue::StreamSampleQueue(int32_t sampleRate, SampleClock clock) : m_SampleRate(sampleRate), m_Clock(std::move(clock)) {}

double StreamSampleQueue::Now() const { return m_Clock.realTime ? m_Clock.realTime() : RealTimeSinceStartup(); }
int32_t StreamSampleQueue::Frame() const { return m_Clock.frame ? m_Clock.frame() : CurrentFrame(); }

void StreamSampleQueue::AppendValue(Value value)
{
    const int32_t frame = Frame();
    if (frame != m_LastFrame)
        BeginSample();
    m_LastFrame = frame;
    if (m_SamplingNow)
        m_Values.push_back(std::move(value));
}

void StreamSampleQueue::BeginSample()
{
    const double now = Now();
    // A rate of 0 or less would divide by zero: such a queue samples every frame.
    const double interval = m_SampleRate > 0 ? 1.0 / m_SampleRate : 0.0;
    if (now < m_LastSampleTime + interval)
    {
        m_SamplingNow = false;
        return;
    }
    const int32_t count = static_cast<int32_t>(m_Values.size());
    if (m_SampleCount == 1)
        m_ValuesPerSample = count;
    else if (m_SampleCount >= 2 && count / m_SampleCount != m_ValuesPerSample)
    {
        LogWarning("a sample queue got a different number of values per sample");
        LogWarning("values " + std::to_string(count) + ", samples " + std::to_string(m_SampleCount) + ", quotient " +
                   std::to_string(count / m_SampleCount) + ", values per sample " + std::to_string(m_ValuesPerSample));
    }
    m_SamplingNow = true;
    ++m_SampleCount;
    m_LastSampleTime = now;
}

Value StreamSampleQueue::NextValue()
{
    if (m_NextReadIndex == -1 || m_Values.empty())
        return Value();
    if (m_NextReadIndex >= static_cast<int32_t>(m_Values.size()))
        m_NextReadIndex -= m_ValuesPerSample;
    // A values-per-sample that does not fit the list (bad input) restarts the replay.
    if (m_NextReadIndex < 0 || m_NextReadIndex >= static_cast<int32_t>(m_Values.size()))
        m_NextReadIndex = 0;
    return m_Values[static_cast<size_t>(m_NextReadIndex++)];
}

void StreamSampleQueue::Reset()
{
    m_SampleCount = 0;
    m_ValuesPerSample = -1;
    m_LastSampleTime = -std::numeric_limits<double>::infinity();
    m_LastFrame = -1;
    m_Values.clear();
}

void StreamSampleQueue::WriteTo(SerializationStream& stream)
{
    if (!m_Values.empty() && m_ValuesPerSample < 0)
        m_ValuesPerSample = static_cast<int32_t>(m_Values.size());
    stream.AppendValue(Value(m_SampleCount));
    stream.AppendValue(Value(m_ValuesPerSample));
    for (Value& value : m_Values)
        stream.AppendValue(std::move(value));
    m_Values.clear();
    m_SampleCount = 0;
}

void StreamSampleQueue::ReadFrom(SerializationStream& stream)
{
    m_Values.clear();
    m_NextReadIndex = -1;
    const Value count = stream.NextValue();
    const Value perSample = stream.NextValue();
    const int32_t* samples = count.TryGet<int32_t>();
    const int32_t* values = perSample.TryGet<int32_t>();
    if (!samples || !values)
        throw StreamTypeError("sample header is not two 32-bit integers");
    // The header comes from a peer: a negative or larger-than-sent total is refused. An empty
    // queue that never sampled sends -1 values a sample (not yet known), which is no error.
    const int64_t total = int64_t(*samples) * int64_t(*values);
    const int64_t available = int64_t(stream.Count()) - stream.ReadPosition();
    const bool emptyUnknown = *samples == 0 && *values == -1;
    if (*samples < 0 || (*values < 0 && !emptyUnknown) || total > available)
        throw std::out_of_range("sample header announces " + std::to_string(total) + " values, " +
                                std::to_string(available) + " follow");
    m_SampleCount = *samples;
    m_ValuesPerSample = *values;
    for (int64_t i = 0; i < total; ++i)
        m_Values.push_back(stream.NextValue());
    m_NextReadIndex = m_Values.empty() ? -1 : 0;
}
}
