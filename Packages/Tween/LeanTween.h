#pragma once
// The tweening library of the game's presentation: a pool of tween descriptors
// advanced once per frame in scaled time. Tweens read their start from the
// target when they begin (after any delay), write the eased value every frame
// and land exactly on the target value. A tween whose target object is gone is
// dropped quietly.
//
//   LeanTween::init(800);
//   LeanTween::moveLocalX(panel, -6.5f, 1.5f)->setEase(LeanTweenEase::easeInOutBack)->setDelay(1.2f);
//   LeanTween::value(1.0f, 0.0f, 0.4f)->setOnUpdate(System::Action<float>::FromLambda(...));
//   LeanTween::delayedCall(2.5f, System::Action<>::FromLambda(...));
//
// Descriptors live in collector-scanned memory, so the targets and callbacks
// they hold stay alive while the tween runs.
#include <cstdint>

#include "Platform/ScriptRuntime/Delegate.h"
#include "Platform/ScriptRuntime/ScriptRuntime.h"
#include "ScriptAPI/CoreModule/Vector.h"

namespace SedgeEngine
{
struct Object;
struct GameObject;
struct Transform;
}

// What a tween animates: the channel reads and writes a Vector3 of its target
// (a single float travels in x).
struct TweenChannel
{
    // What is written, found once when the tween starts (the target's transform
    // or renderer); it may hand the tween a channel made for what it found. Null
    // keeps the target itself.
    System::Object* (*resolve)(struct LTDescr* tween);
    SedgeEngine::Vector3 (*read)(System::Object* subject);
    void (*write)(System::Object* subject, SedgeEngine::Vector3 value);
    // Whether the target still exists; a dead target ends the tween.
    bool (*alive)(System::Object* target);
    // Which components are written: a bit per axis (1 x, 2 y, 4 z).
    uint8_t axes;
};

// Descriptors sit on cache-line boundaries with what a running tween reads every
// frame in their first line.
struct alignas(64) LTDescr
{
    // Settings, chainable.
    LTDescr* setEase(int easeType);
    LTDescr* setDelay(float seconds);
    LTDescr* setOnStart(System::Action<>* action);
    LTDescr* setOnUpdate(System::Action<float>* action);
    LTDescr* setOnComplete(System::Action<>* action);
    LTDescr* setOnComplete(System::Action<System::Object*>* action, System::Object* param);
    LTDescr* setDestroyOnComplete(bool destroy);

    // State, for the library; read every frame.
    System::Object* target;
    System::Object* subject;
    SedgeEngine::Vector3 from;
    SedgeEngine::Vector3 to;
    float passed;
    float time;
    System::Action<float>* onUpdate;
    int ease;
    bool active;
    bool started;
    // How the step checks the target and writes the value, chosen when the tween
    // starts: the engine's own channels are written without going through the
    // channel's functions.
    uint8_t aliveKind;
    uint8_t writeKind;

    // Which tween this is while it runs; a finished descriptor is reused with a new id.
    uint32_t uniqueId;
    // The engine object behind the written component, taken when the tween starts
    // (null for other tweens): the step before this one fetches it ahead. Only a
    // hint, never read through.
    const void* fetchHint;
    // State read when the tween starts or ends.
    const TweenChannel* channel;
    System::Action<>* onStart;
    System::Action<>* onComplete;
    System::Action<System::Object*>* onCompleteObject;
    System::Object* onCompleteParam;
    float delay;
    bool hasFrom;
    bool destroyOnComplete;
};

// Tweens run one after another: each appended step starts when the ones before it end.
struct LTSeq
{
    LTSeq* append(float seconds);
    LTSeq* append(LTDescr* tween);
    LTSeq* append(System::Action<>* action);
    float totalTime;
};

class LeanTween
{
public:
    // Sets up the pool for `capacity` simultaneous tweens. Beyond it the pool grows
    // (warning once).
    static void init(int capacity = 800);
    // Stops every tween and empties the pool (the next tween sets it up again).
    static void reset();

    static LTDescr* move(SedgeEngine::GameObject* target, SedgeEngine::Vector3 to, float time);
    static LTDescr* moveX(SedgeEngine::GameObject* target, float to, float time);
    static LTDescr* moveY(SedgeEngine::GameObject* target, float to, float time);
    static LTDescr* moveZ(SedgeEngine::GameObject* target, float to, float time);
    static LTDescr* moveLocal(SedgeEngine::GameObject* target, SedgeEngine::Vector3 to, float time);
    static LTDescr* moveLocalX(SedgeEngine::GameObject* target, float to, float time);
    static LTDescr* moveLocalY(SedgeEngine::GameObject* target, float to, float time);
    static LTDescr* scale(SedgeEngine::GameObject* target, SedgeEngine::Vector3 to, float time);
    static LTDescr* scaleX(SedgeEngine::GameObject* target, float to, float time);
    static LTDescr* scaleY(SedgeEngine::GameObject* target, float to, float time);
    static LTDescr* rotate(SedgeEngine::GameObject* target, SedgeEngine::Vector3 toEuler, float time);
    // Alpha of the object's sprite renderer, else of its text mesh.
    static LTDescr* alpha(SedgeEngine::GameObject* target, float to, float time);
    // A plain value: the update callback receives it every frame.
    static LTDescr* value(float from, float to, float time);
    static LTDescr* value(SedgeEngine::GameObject* owner, float from, float to, float time);
    static LTDescr* delayedCall(float delay, System::Action<>* action);
    static LTSeq* sequence();

    // Any target through its own channel (the calls above use the engine's).
    static LTDescr* custom(System::Object* target, const TweenChannel* channel, SedgeEngine::Vector3 to, float time);

    static bool isTweening(uint32_t uniqueId);
    static void cancel(uint32_t uniqueId);
    static int tweensRunning();

    // Advances every running tween by `scaledDelta` seconds: once per frame, after
    // the scripts' Update. Tweens started during the step begin next frame.
    static void update(float scaledDelta);
    // The same, with the frame's scaled delta time from the engine.
    static void update();

    // Where the pool's growth warning goes; the engine's log unless set.
    static void (*warningSink)(const char* message);
};
