#include "Packages/Tween/LeanTween.h"

#include <gc/gc.h>

#include <cstddef>
#include <cstring>
#include <vector>

#include "Packages/Tween/Ease.h"
#include "Packages/Tween/LeanTweenDriver.h"
#include "ScriptAPI/CoreModule/Color.h"
#include "ScriptAPI/CoreModule/Debug.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/Resources.h"
#include "ScriptAPI/CoreModule/Sprite.h"
#include "ScriptAPI/CoreModule/Time.h"
#include "ScriptAPI/CoreModule/Transform.h"
#include "ScriptAPI/TextRenderingModule/TextRendering.h"

using SedgeEngine::Vector3;

namespace
{
// Blocks of descriptors in uncollectable, scanned memory: a descriptor never
// moves, so the pointers handed out stay valid when the pool grows.
struct Pool
{
    std::vector<void*> blocks; // as allocated; the descriptors start at the next cache line
    std::vector<LTDescr*> free;
    std::vector<LTDescr*> running; // in start order, which is also completion order within a frame
    int blockSize = 0;
    bool warned = false;
    bool updating = false;
    uint32_t nextId = 1;
};

// The hidden object whose driver advances the tweens (a static, so the collector sees it).
SedgeEngine::GameObject* s_DriverObject = nullptr;

Pool& ThePool()
{
    static Pool pool;
    return pool;
}

void AddBlock(Pool& pool, int size)
{
    const size_t bytes = sizeof(LTDescr) * static_cast<size_t>(size) + alignof(LTDescr);
    void* raw = GC_MALLOC_UNCOLLECTABLE(bytes);
    std::memset(raw, 0, bytes);
    pool.blocks.push_back(raw);
    const uintptr_t aligned = (reinterpret_cast<uintptr_t>(raw) + alignof(LTDescr) - 1) & ~uintptr_t(alignof(LTDescr) - 1);
    auto* block = reinterpret_cast<LTDescr*>(aligned);
    for (int i = size - 1; i >= 0; --i)
        pool.free.push_back(&block[i]);
}

void DefaultWarning(const char* message)
{
    SedgeEngine::Debug::LogWarning(sr::Str(message));
}

uint8_t AliveKindOf(const TweenChannel* ch);

LTDescr* Take(System::Object* target, const TweenChannel* channel, Vector3 to, float time)
{
    Pool& pool = ThePool();
    if (pool.blocks.empty())
        LeanTween::init(800);
    if (pool.free.empty())
    {
        if (!pool.warned)
        {
            pool.warned = true;
            LeanTween::warningSink("LeanTween: more tweens are running than the pool was set up for; the pool grows");
        }
        AddBlock(pool, pool.blockSize);
    }
    LTDescr* d = pool.free.back();
    pool.free.pop_back();
    std::memset(static_cast<void*>(d), 0, sizeof(LTDescr));
    d->uniqueId = pool.nextId++;
    if (pool.nextId == 0)
        pool.nextId = 1;
    d->target = target;
    d->channel = channel;
    d->to = to;
    d->time = time > 0.0f ? time : 0.0f;
    d->ease = LeanTweenEase::linear;
    d->aliveKind = AliveKindOf(channel);
    d->active = true;
    pool.running.push_back(d);
    return d;
}

void Release(Pool& pool, LTDescr* d)
{
    std::memset(static_cast<void*>(d), 0, sizeof(LTDescr));
    pool.free.push_back(d);
}

// Channels over the engine's script API. The transform and sprite channels call
// the engine's internal calls through slots of their own, so a frame's write is
// one call into the engine, as a script writing the property would make.
using Self = System::Object*;
#define SEDGE_TWEEN_CALL(cls, name, type) "SedgeEngine." cls "::" name "_Injected(SedgeEngine." type "&)"
sr::InternalCall<void (*)(Self, Vector3*)> s_GetPosition(SEDGE_TWEEN_CALL("Transform", "get_position", "Vector3"));
sr::InternalCall<void (*)(Self, Vector3*)> s_SetPosition(SEDGE_TWEEN_CALL("Transform", "set_position", "Vector3"));
sr::InternalCall<void (*)(Self, Vector3*)> s_GetLocalPosition(SEDGE_TWEEN_CALL("Transform", "get_localPosition", "Vector3"));
sr::InternalCall<void (*)(Self, Vector3*)> s_SetLocalPosition(SEDGE_TWEEN_CALL("Transform", "set_localPosition", "Vector3"));
sr::InternalCall<void (*)(Self, Vector3*)> s_GetLocalScale(SEDGE_TWEEN_CALL("Transform", "get_localScale", "Vector3"));
sr::InternalCall<void (*)(Self, Vector3*)> s_SetLocalScale(SEDGE_TWEEN_CALL("Transform", "set_localScale", "Vector3"));
sr::InternalCall<void (*)(Self, SedgeEngine::Color*)> s_GetSpriteColor(SEDGE_TWEEN_CALL("SpriteRenderer", "get_color", "Color"));
sr::InternalCall<void (*)(Self, const SedgeEngine::Color*)> s_SetSpriteColor(SEDGE_TWEEN_CALL("SpriteRenderer", "set_color", "Color"));
#undef SEDGE_TWEEN_CALL

// The frame loop's engine calls, taken once: each write is then the registered
// invoker called directly. Only when every one is a typed registration (with an
// invoker, of the wire type every call here shares); otherwise the tweens keep
// to their channel's functions.
struct EngineCall
{
    using Invoker = void (*)(const void*, void*, void*);
    const void* function = nullptr;
    Invoker invoker = nullptr;
    void operator()(System::Object* self, void* value) const { invoker(function, self, value); }
};
struct EngineCalls
{
    EngineCall getPosition, setPosition, getLocalPosition, setLocalPosition, getLocalScale, setLocalScale, getColor, setColor;
    bool taken = false;
    bool usable = false;
};
EngineCalls s_Calls;

EngineCall TakeCall(sr::InternalCallSlot& slot, bool& usable)
{
    // A call that is missing or of another type is left to the slot, which reports it when used.
    const sr::InternalCallBinding* binding = sr::ResolveInternalCallBinding(slot.GetSignature());
    if (binding == nullptr || binding->function == nullptr || binding->invoker == nullptr || binding->signature != slot.GetWireSignature())
    {
        usable = false;
        return {};
    }
    return {binding->function, reinterpret_cast<EngineCall::Invoker>(const_cast<void*>(binding->invoker))};
}

bool EngineCallsUsable()
{
    if (!s_Calls.taken)
    {
        bool usable = true;
        s_Calls.getPosition = TakeCall(s_GetPosition, usable);
        s_Calls.setPosition = TakeCall(s_SetPosition, usable);
        s_Calls.getLocalPosition = TakeCall(s_GetLocalPosition, usable);
        s_Calls.setLocalPosition = TakeCall(s_SetLocalPosition, usable);
        s_Calls.getLocalScale = TakeCall(s_GetLocalScale, usable);
        s_Calls.setLocalScale = TakeCall(s_SetLocalScale, usable);
        s_Calls.getColor = TakeCall(s_GetSpriteColor, usable);
        s_Calls.setColor = TakeCall(s_SetSpriteColor, usable);
        s_Calls.usable = usable;
        s_Calls.taken = usable; // asked again at the next start until the engine has them all
    }
    return s_Calls.usable;
}

// What an engine object's wrapper says without a call: its native object is gone
// once the engine has cleared the cached pointer.
inline bool NativeAlive(System::Object* o)
{
    return o != nullptr && static_cast<SedgeEngine::Object*>(o)->m_CachedPtr != nullptr;
}

bool EngineObjectAlive(System::Object* target)
{
    return NativeAlive(target);
}

System::Object* TransformOf(LTDescr* d)
{
    return static_cast<SedgeEngine::GameObject*>(d->target)->get_transform();
}

Vector3 ReadVia(sr::InternalCall<void (*)(Self, Vector3*)>& call, System::Object* subject)
{
    Vector3 v{};
    call()(subject, &v);
    return v;
}
Vector3 ReadPosition(System::Object* t) { return ReadVia(s_GetPosition, t); }
void WritePosition(System::Object* t, Vector3 v) { s_SetPosition()(t, &v); }
Vector3 ReadLocalPosition(System::Object* t) { return ReadVia(s_GetLocalPosition, t); }
void WriteLocalPosition(System::Object* t, Vector3 v) { s_SetLocalPosition()(t, &v); }
Vector3 ReadScale(System::Object* t) { return ReadVia(s_GetLocalScale, t); }
void WriteScale(System::Object* t, Vector3 v) { s_SetLocalScale()(t, &v); }
Vector3 ReadEuler(System::Object* t) { return static_cast<SedgeEngine::Transform*>(t)->get_eulerAngles(); }
void WriteEuler(System::Object* t, Vector3 v) { static_cast<SedgeEngine::Transform*>(t)->set_eulerAngles(v); }

Vector3 ReadSpriteAlpha(System::Object* subject)
{
    SedgeEngine::Color c{};
    s_GetSpriteColor()(subject, &c);
    return {c.a, 0.0f, 0.0f};
}
void WriteSpriteAlpha(System::Object* subject, Vector3 v)
{
    SedgeEngine::Color c{};
    s_GetSpriteColor()(subject, &c);
    c.a = v.x;
    s_SetSpriteColor()(subject, &c);
}
// A text mesh's colour cannot be read back: its fades are written as white with the alpha from 1.
Vector3 ReadTextAlpha(System::Object*)
{
    return {1.0f, 0.0f, 0.0f};
}
void WriteTextAlpha(System::Object* subject, Vector3 v)
{
    static_cast<SedgeEngine::TextMesh*>(subject)->set_color(SedgeEngine::Color{1.0f, 1.0f, 1.0f, v.x});
}
const TweenChannel kSpriteAlpha{nullptr, ReadSpriteAlpha, WriteSpriteAlpha, EngineObjectAlive, 1};
const TweenChannel kTextAlpha{nullptr, ReadTextAlpha, WriteTextAlpha, EngineObjectAlive, 1};
// Neither: the tween runs its time and callbacks without writing anything.
const TweenChannel kNoAlpha{nullptr, nullptr, nullptr, EngineObjectAlive, 0};

// The sprite renderer, else the text mesh, found once with the channel that writes it.
System::Object* AlphaSubject(LTDescr* d)
{
    auto* go = static_cast<SedgeEngine::GameObject*>(d->target);
    if (SedgeEngine::Component* sprite = go->GetComponent(SedgeEngine::Typed::TypeOf<SedgeEngine::SpriteRenderer>()))
    {
        d->channel = &kSpriteAlpha;
        return sprite;
    }
    if (SedgeEngine::Component* text = go->GetComponent(SedgeEngine::Typed::TypeOf<SedgeEngine::TextMesh>()))
    {
        d->channel = &kTextAlpha;
        return text;
    }
    d->channel = &kNoAlpha;
    return nullptr;
}

const TweenChannel kPosition{TransformOf, ReadPosition, WritePosition, EngineObjectAlive, 7};
const TweenChannel kPositionX{TransformOf, ReadPosition, WritePosition, EngineObjectAlive, 1};
const TweenChannel kPositionY{TransformOf, ReadPosition, WritePosition, EngineObjectAlive, 2};
const TweenChannel kPositionZ{TransformOf, ReadPosition, WritePosition, EngineObjectAlive, 4};
const TweenChannel kLocal{TransformOf, ReadLocalPosition, WriteLocalPosition, EngineObjectAlive, 7};
const TweenChannel kLocalX{TransformOf, ReadLocalPosition, WriteLocalPosition, EngineObjectAlive, 1};
const TweenChannel kLocalY{TransformOf, ReadLocalPosition, WriteLocalPosition, EngineObjectAlive, 2};
const TweenChannel kScale{TransformOf, ReadScale, WriteScale, EngineObjectAlive, 7};
const TweenChannel kScaleX{TransformOf, ReadScale, WriteScale, EngineObjectAlive, 1};
const TweenChannel kScaleY{TransformOf, ReadScale, WriteScale, EngineObjectAlive, 2};
const TweenChannel kEuler{TransformOf, ReadEuler, WriteEuler, EngineObjectAlive, 7};
const TweenChannel kAlpha{AlphaSubject, nullptr, nullptr, EngineObjectAlive, 1};

// A value tween has no target to read or write; its owner, when given, only decides whether it lives.
bool ValueOwnerAlive(System::Object* owner)
{
    return owner == nullptr || NativeAlive(owner);
}
const TweenChannel kValue{nullptr, nullptr, nullptr, ValueOwnerAlive, 1};
const TweenChannel kDelayedCall{nullptr, nullptr, nullptr, nullptr, 0};

// How a tween's liveness is checked each frame.
enum AliveKind : uint8_t
{
    kAlwaysAlive = 0,
    kEngineTarget,  // the target object and, once found, what is written
    kOptionalOwner, // no owner, or a live one
    kChannelAlive,  // the channel's own test
    kEngineSubject, // the component written: it goes with its object, and may go before it
};
// How a started tween writes its value each frame.
enum WriteKind : uint8_t
{
    kThroughChannel = 0, // the channel's read and write (or none)
    kWritePosition,
    kWriteLocalPosition,
    kWriteScale,
    kWriteSpriteAlpha,
};

uint8_t AliveKindOf(const TweenChannel* ch)
{
    if (ch->alive == nullptr)
        return kAlwaysAlive;
    if (ch->alive == EngineObjectAlive)
        return kEngineTarget;
    if (ch->alive == ValueOwnerAlive)
        return kOptionalOwner;
    return kChannelAlive;
}

uint8_t WriteKindOf(const TweenChannel* ch)
{
    if (ch->write == nullptr || !EngineCallsUsable())
        return kThroughChannel;
    if (ch->write == WritePosition)
        return kWritePosition;
    if (ch->write == WriteLocalPosition)
        return kWriteLocalPosition;
    if (ch->write == WriteScale)
        return kWriteScale;
    if (ch->write == WriteSpriteAlpha)
        return kWriteSpriteAlpha;
    return kThroughChannel;
}

// Every kind but the common one, out of the frame loop.
__attribute__((noinline)) bool AliveOther(const LTDescr* d)
{
    switch (d->aliveKind)
    {
    case kAlwaysAlive:
        return true;
    case kEngineTarget:
        return NativeAlive(d->target);
    case kEngineSubject:
        return NativeAlive(d->subject);
    case kOptionalOwner:
        return d->target == nullptr || NativeAlive(d->target);
    default:
        return d->channel->alive(d->target);
    }
}

inline bool Alive(const LTDescr* d)
{
    // A started engine tween checks the component it writes: a component removed
    // from a live object ends the tween too, instead of raising from the engine
    // call; and the wrapper is the one the call reads.
    if (d->aliveKind == kEngineSubject) [[likely]]
        return NativeAlive(d->subject);
    return AliveOther(d);
}

// At the end (k exactly 1) the target value is written as given, with no rounding on the way.
inline float Lerp(float a, float b, float k, bool end)
{
    return end ? b : a + (b - a) * k;
}

// What the update callback gets of a written vector: the one axis tweened, else x.
inline float CallbackValue(const Vector3& v, uint8_t axes)
{
    return axes == 2 ? v.y : (axes == 4 ? v.z : v.x);
}

// The write kind with the axes in its high bits.
constexpr uint8_t WriteKey(uint8_t kind, uint8_t axes)
{
    return static_cast<uint8_t>(kind | (axes << 4));
}

// Axes the tween leaves alone keep their current values.
Vector3 LerpAxes(Vector3 v, const LTDescr* d, uint8_t axes, float k)
{
    const bool end = k == 1.0f;
    if (axes & 1)
        v.x = Lerp(d->from.x, d->to.x, k, end);
    if (axes & 2)
        v.y = Lerp(d->from.y, d->to.y, k, end);
    if (axes & 4)
        v.z = Lerp(d->from.z, d->to.z, k, end);
    return v;
}

// Writes one tween's value at eased fraction k; returns what its update callback gets.
// Whole vectors and sprite alphas, the frame's common writes, are made inline by the
// caller; this takes the rest: one or two axes, the channel's own functions, no writer.
__attribute__((noinline)) float WriteOther(LTDescr* d, float k)
{
    const uint8_t axes = d->writeKind >> 4;
    const EngineCall* get = nullptr;
    const EngineCall* set = nullptr;
    switch (d->writeKind & 15)
    {
    case kWritePosition:
        get = &s_Calls.getPosition, set = &s_Calls.setPosition;
        break;
    case kWriteLocalPosition:
        get = &s_Calls.getLocalPosition, set = &s_Calls.setLocalPosition;
        break;
    case kWriteScale:
        get = &s_Calls.getLocalScale, set = &s_Calls.setLocalScale;
        break;
    default:
        break;
    }
    Vector3 v{};
    if (set != nullptr)
    {
        if (axes != 7)
            (*get)(d->subject, &v);
        v = LerpAxes(v, d, axes, k);
        (*set)(d->subject, &v);
        return CallbackValue(v, axes);
    }
    const TweenChannel* ch = d->channel;
    if (ch->write != nullptr && axes != 7)
        v = ch->read(d->subject);
    v = LerpAxes(v, d, axes, k);
    if (ch->write != nullptr)
        ch->write(d->subject, v);
    return CallbackValue(v, axes);
}

// The three axes at once: `from` is read with the four bytes after it, `to` with
// the four before it (both inside the descriptor), and the lanes are the same
// single-precision operations as one axis at a time. `to` is not read with the
// `passed` after it: that was just stored, and a wide load over a narrow store
// waits for the store to retire instead of taking its value.
using Float4 = float __attribute__((vector_size(16)));
static_assert(offsetof(LTDescr, to) == offsetof(LTDescr, from) + sizeof(Vector3));

inline float WriteWholeVector(const EngineCall& set, LTDescr* d, float k)
{
    Float4 from, before;
    std::memcpy(&from, reinterpret_cast<const char*>(d) + offsetof(LTDescr, from), sizeof from);
    std::memcpy(&before, reinterpret_cast<const char*>(d) + offsetof(LTDescr, to) - sizeof(float), sizeof before);
    const Float4 to = __builtin_shufflevector(before, before, 1, 2, 3, 0);
    // The value crosses as a Vector3 at the start of the block.
    alignas(16) Float4 v = k == 1.0f ? to : from + (to - from) * k;
    set(d->subject, &v);
    return v[0];
}

inline float WriteAlphaOfSprite(LTDescr* d, float k)
{
    // Only the alpha changes: the colour is read once and written back whole.
    // It travels as one vector, so the engine reads back a single store
    // instead of a colour patched by a narrower one.
    static_assert(sizeof(Float4) == sizeof(SedgeEngine::Color));
    SedgeEngine::Color c;
    s_Calls.getColor(d->subject, &c);
    Float4 rgba;
    std::memcpy(&rgba, &c, sizeof rgba);
    const float alpha = Lerp(d->from.x, d->to.x, k, k == 1.0f);
    rgba[3] = alpha;
    std::memcpy(&c, &rgba, sizeof rgba);
    s_Calls.setColor(d->subject, &c);
    return alpha;
}

enum class Begun : uint8_t
{
    Waiting,
    Started,
    Gone,
};

// Counts down the delay and starts the tween once it has run out: finds what is
// written and how, and reads the start value. `delta` becomes what is left of
// the frame after the delay. Once per tween, so out of the frame loop.
__attribute__((noinline)) Begun Begin(LTDescr* d, float& delta)
{
    d->delay -= delta;
    if (d->delay > 0.0f)
        return Begun::Waiting;
    delta = -d->delay;
    d->delay = 0.0f;
    d->started = true;
    d->subject = d->channel->resolve != nullptr ? d->channel->resolve(d) : d->target;
    const TweenChannel* ch = d->channel;
    // The axes ride in the high bits of the write kind, so the step need not read the channel.
    d->writeKind = WriteKey(WriteKindOf(ch), ch->axes);
    if (d->aliveKind == kEngineTarget && d->subject != nullptr)
    {
        d->aliveKind = kEngineSubject;
        d->fetchHint = static_cast<SedgeEngine::Object*>(d->subject)->m_CachedPtr;
    }
    if (!d->hasFrom && ch->read != nullptr && Alive(d))
        d->from = ch->read(d->subject);
    if (d->onStart != nullptr)
        d->onStart->Invoke();
    return Alive(d) ? Begun::Started : Begun::Gone;
}

// Advances a started tween whose target is alive; true when it has finished.
inline bool Advance(LTDescr* d, float delta)
{
    const float passed = d->passed + delta;
    d->passed = passed;
    const float fraction = d->time > 0.0f ? passed / d->time : 1.0f;
    const bool finished = fraction >= 1.0f;
    const float k = LeanTweenEase::Evaluate(d->ease, fraction);
    float value;
    switch (d->writeKind)
    {
    case WriteKey(kWritePosition, 7):
        value = WriteWholeVector(s_Calls.setPosition, d, k);
        break;
    case WriteKey(kWriteLocalPosition, 7):
        value = WriteWholeVector(s_Calls.setLocalPosition, d, k);
        break;
    case WriteKey(kWriteScale, 7):
        value = WriteWholeVector(s_Calls.setLocalScale, d, k);
        break;
    case WriteKey(kWriteSpriteAlpha, 1):
        value = WriteAlphaOfSprite(d, k);
        break;
    default:
        if ((d->writeKind >> 4) == 0)
            return finished; // nothing written, no update callback
        value = WriteOther(d, k);
        break;
    }
    if (d->onUpdate != nullptr) [[unlikely]]
        d->onUpdate->Invoke(value);
    return finished;
}

// Advances one tween; true when it has finished (completion is run by the caller).
__attribute__((noinline)) bool Step(LTDescr* d, float delta)
{
    if (!Alive(d))
        return true;
    if (!d->started)
    {
        const Begun begun = Begin(d, delta);
        if (begun != Begun::Started)
            return begun == Begun::Gone;
    }
    return Advance(d, delta);
}

// Most tweens of a frame are running engine tweens that check the component they
// write: active, started and of that liveness kind, three adjacent bytes tested at once.
static_assert(offsetof(LTDescr, started) == offsetof(LTDescr, active) + 1);
static_assert(offsetof(LTDescr, aliveKind) == offsetof(LTDescr, active) + 2);
static_assert(sizeof(bool) == 1);
constexpr uint32_t kRunningOnSubject = 1u | (1u << 8) | (uint32_t(kEngineSubject) << 16);

inline bool RunningOnSubject(const LTDescr* d)
{
    uint32_t state;
    std::memcpy(&state, reinterpret_cast<const char*>(d) + offsetof(LTDescr, active), sizeof state);
    return (state & 0xffffffu) == kRunningOnSubject;
}

// A running engine tween's step goes from its descriptor to the component's
// wrapper to the engine object behind it, each load waiting on the one before.
// Fetching the next tween's wrapper and engine object ahead lets those waits
// overlap this tween's step. Always inlined: as a call it would count as free of
// effects (a prefetch has none) and be dropped.
__attribute__((always_inline)) inline void FetchAhead(const std::vector<LTDescr*>& running, size_t i, size_t count)
{
    if (i + 1 < count)
    {
        const LTDescr* next = running[i + 1];
        if (const void* hint = next->fetchHint)
        {
            __builtin_prefetch(next->subject);
            __builtin_prefetch(hint);
        }
    }
}

__attribute__((noinline)) void Complete(LTDescr* d)
{
    // Copy out first: a callback may start tweens, which never reuse this one
    // until it is released.
    System::Action<>* onComplete = d->onComplete;
    System::Action<System::Object*>* onCompleteObject = d->onCompleteObject;
    System::Object* param = d->onCompleteParam;
    if (!Alive(d))
        return;
    if (onComplete != nullptr)
        onComplete->Invoke();
    if (onCompleteObject != nullptr)
        onCompleteObject->Invoke(param);
    if (d->destroyOnComplete && NativeAlive(d->target))
        SedgeEngine::Object::Destroy(static_cast<SedgeEngine::Object*>(d->target));
}
}

void (*LeanTween::warningSink)(const char* message) = DefaultWarning;

LTDescr* LTDescr::setEase(int easeType)
{
    ease = easeType;
    return this;
}
LTDescr* LTDescr::setDelay(float seconds)
{
    if (!started)
        delay = seconds > 0.0f ? seconds : 0.0f;
    return this;
}
LTDescr* LTDescr::setOnStart(System::Action<>* action)
{
    onStart = action;
    return this;
}
LTDescr* LTDescr::setOnUpdate(System::Action<float>* action)
{
    onUpdate = action;
    return this;
}
LTDescr* LTDescr::setOnComplete(System::Action<>* action)
{
    onComplete = action;
    return this;
}
LTDescr* LTDescr::setOnComplete(System::Action<System::Object*>* action, System::Object* param)
{
    onCompleteObject = action;
    onCompleteParam = param;
    return this;
}
LTDescr* LTDescr::setDestroyOnComplete(bool destroy)
{
    destroyOnComplete = destroy;
    return this;
}

LTSeq* LTSeq::append(float seconds)
{
    if (seconds > 0.0f)
        totalTime += seconds;
    return this;
}
LTSeq* LTSeq::append(LTDescr* tween)
{
    if (tween == nullptr)
        return this;
    tween->setDelay(totalTime + tween->delay);
    totalTime = tween->delay + tween->time;
    return this;
}
LTSeq* LTSeq::append(System::Action<>* action)
{
    LeanTween::delayedCall(totalTime, action);
    return this;
}

void LeanTween::init(int capacity)
{
    Pool& pool = ThePool();
    if (!pool.blocks.empty())
        return;
    pool.blockSize = capacity > 0 ? capacity : 800;
    pool.warned = false;
    AddBlock(pool, pool.blockSize);
    if (TweenDriverRegistered() && !SedgeEngine::Object::op_Implicit(s_DriverObject))
    {
        s_DriverObject = sr::New<SedgeEngine::GameObject>(sr::Str("~LeanTween"));
        s_DriverObject->AddComponent(SedgeEngine::Typed::TypeOf<LeanTweenDriver>());
        SedgeEngine::Object::DontDestroyOnLoad(s_DriverObject);
    }
}

void LeanTween::reset()
{
    Pool& pool = ThePool();
    if (pool.updating)
    {
        // Called from a callback: the step in progress still walks the pool, so
        // the tweens are only stopped here and released when the step ends.
        for (LTDescr* d : pool.running)
            d->active = false;
        return;
    }
    for (void* block : pool.blocks)
        GC_FREE(block);
    pool = Pool{};
}

LTDescr* LeanTween::custom(System::Object* target, const TweenChannel* channel, Vector3 to, float time)
{
    return Take(target, channel, to, time);
}

LTDescr* LeanTween::move(SedgeEngine::GameObject* t, Vector3 to, float time) { return Take(t, &kPosition, to, time); }
LTDescr* LeanTween::moveX(SedgeEngine::GameObject* t, float to, float time) { return Take(t, &kPositionX, {to, 0, 0}, time); }
LTDescr* LeanTween::moveY(SedgeEngine::GameObject* t, float to, float time) { return Take(t, &kPositionY, {0, to, 0}, time); }
LTDescr* LeanTween::moveZ(SedgeEngine::GameObject* t, float to, float time) { return Take(t, &kPositionZ, {0, 0, to}, time); }
LTDescr* LeanTween::moveLocal(SedgeEngine::GameObject* t, Vector3 to, float time) { return Take(t, &kLocal, to, time); }
LTDescr* LeanTween::moveLocalX(SedgeEngine::GameObject* t, float to, float time) { return Take(t, &kLocalX, {to, 0, 0}, time); }
LTDescr* LeanTween::moveLocalY(SedgeEngine::GameObject* t, float to, float time) { return Take(t, &kLocalY, {0, to, 0}, time); }
LTDescr* LeanTween::scale(SedgeEngine::GameObject* t, Vector3 to, float time) { return Take(t, &kScale, to, time); }
LTDescr* LeanTween::scaleX(SedgeEngine::GameObject* t, float to, float time) { return Take(t, &kScaleX, {to, 0, 0}, time); }
LTDescr* LeanTween::scaleY(SedgeEngine::GameObject* t, float to, float time) { return Take(t, &kScaleY, {0, to, 0}, time); }
LTDescr* LeanTween::rotate(SedgeEngine::GameObject* t, Vector3 toEuler, float time) { return Take(t, &kEuler, toEuler, time); }
LTDescr* LeanTween::alpha(SedgeEngine::GameObject* t, float to, float time) { return Take(t, &kAlpha, {to, 0, 0}, time); }

LTDescr* LeanTween::value(float from, float to, float time)
{
    return value(nullptr, from, to, time);
}
LTDescr* LeanTween::value(SedgeEngine::GameObject* owner, float from, float to, float time)
{
    LTDescr* d = Take(owner, &kValue, {to, 0, 0}, time);
    d->from = {from, 0, 0};
    d->hasFrom = true;
    return d;
}

LTDescr* LeanTween::delayedCall(float delay, System::Action<>* action)
{
    LTDescr* d = Take(nullptr, &kDelayedCall, {}, 0.0f);
    d->setDelay(delay);
    d->onComplete = action;
    return d;
}

LTSeq* LeanTween::sequence()
{
    auto* seq = static_cast<LTSeq*>(GC_MALLOC(sizeof(LTSeq)));
    seq->totalTime = 0.0f;
    return seq;
}

bool LeanTween::isTweening(uint32_t uniqueId)
{
    for (LTDescr* d : ThePool().running)
        if (d->active && d->uniqueId == uniqueId)
            return true;
    return false;
}

void LeanTween::cancel(uint32_t uniqueId)
{
    for (LTDescr* d : ThePool().running)
        if (d->active && d->uniqueId == uniqueId)
            d->active = false; // released by the next update
}

int LeanTween::tweensRunning()
{
    int count = 0;
    for (LTDescr* d : ThePool().running)
        count += d->active ? 1 : 0;
    return count;
}

void LeanTween::update(float scaledDelta)
{
    Pool& pool = ThePool();
    if (pool.updating)
        return; // a callback asking for another step inside this one
    pool.updating = true;
    const float delta = scaledDelta > 0.0f ? scaledDelta : 0.0f;
    // Tweens started by callbacks during this step are appended and wait for the next frame.
    const size_t count = pool.running.size();
    bool ended = false;
    for (size_t i = 0; i < count; ++i)
    {
        LTDescr* d = pool.running[i];
        FetchAhead(pool.running, i, count);
        bool finished;
        if (RunningOnSubject(d)) [[likely]]
            finished = !NativeAlive(d->subject) || Advance(d, delta);
        else if (!d->active)
        {
            ended = true; // cancelled
            continue;
        }
        else
            finished = Step(d, delta);
        if (finished)
        {
            ended = true;
            d->active = false;
            Complete(d);
        }
    }
    pool.updating = false;
    if (!ended)
        return;
    size_t kept = 0;
    for (size_t i = 0; i < pool.running.size(); ++i)
    {
        LTDescr* d = pool.running[i];
        if (d->active)
            pool.running[kept++] = d;
        else
            Release(pool, d);
    }
    pool.running.resize(kept);
}

void LeanTween::update()
{
    update(SedgeEngine::Time::get_deltaTime());
}
