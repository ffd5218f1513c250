#pragma once
// DelayedCallManager: runs callbacks bound to an engine object later, at chosen
// passes of the frame, ordered by due time; calls may repeat and are dropped
// (their clean-up still run) when their object has gone.
#include <set>

#include "Runtime/BaseClasses/ObjectDefines.h"

#include "Runtime/BaseClasses/GameManager.h"
typedef GlobalGameManager DelayedCallManagerBase;

// Mode bits: the passes a call may run in.
enum DelayedCallMode : uint32_t
{
    kRunFixedFrameRate = 1,
    kRunDynamicFrameRate = 2,
    kRunStartupFrame = 4,
    kWaitForNextFrame = 8,
    kAfterLoadingCompleted = 16,
    kEndOfFrame = 32,
    kRunOnClearAll = 64,
};

typedef int (*DelayedCallback)(Object* object, void* userData);
typedef void (*DelayedCallCleanup)(void* userData);
typedef bool (*DelayedCallPredicate)(void* userData, void* predicateData);

struct DelayedCall
{
    double time;
    int32_t frame;
    float repeatRate;
    bool repeat;
    void* userData;
    DelayedCallback callback;
    DelayedCallCleanup cleanup;
    int32_t objectInstanceID;
    uint32_t mode;
    int32_t timeStamp;

    friend bool operator<(const DelayedCall& a, const DelayedCall& b) { return a.time < b.time; }
};

class DelayedCallManager : public DelayedCallManagerBase
{
    DECLARE_OBJECT_CLASS(DelayedCallManager, DelayedCallManagerBase)
public:
    typedef std::multiset<DelayedCall> Container;

    DelayedCallManager(MemLabelId label, ObjectCreationMode mode);
    ~DelayedCallManager() override;
    void CleanupBeforeDestroy() override;

    // Returns false (and schedules nothing, running the clean-up) for a
    // repeating call whose rate is not positive: it would come due again and
    // again within one pass.
    bool CallDelayed(DelayedCallback callback, int32_t objectInstanceID, void* userData, DelayedCallCleanup cleanup,
        uint32_t mode, float timeOffset, float repeatRate);
    void CancelCallDelayed(int32_t objectInstanceID, DelayedCallback callback, DelayedCallPredicate predicate,
        void* predicateData);
    void CancelCallDelayed2(int32_t objectInstanceID, DelayedCallback callbackA, DelayedCallback callbackB);
    bool HasDelayedCall(int32_t objectInstanceID, DelayedCallback callback, DelayedCallPredicate predicate,
        void* predicateData) const;

    virtual void Update(uint32_t modeMask);
    void ClearAll();

    size_t GetCallCount() const { return m_CallObjects.size(); }

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer) { Super::Transfer(transfer); }

private:
    // Removes the entry, first moving the running pass past it.
    Container::iterator Remove(Container::iterator it);

    Container m_CallObjects;
    Container::iterator m_NextIterator;
    int32_t m_TimeStamp;
};

DelayedCallManager& GetDelayedCallManager();
DelayedCallManager* GetDelayedCallManagerPtr();

// The clocks read by scheduling and passes.
struct DelayedCallClocks
{
    double fixedTime;
    double frameTime;
    double scriptTime;
    int32_t frameCount;
};
DelayedCallClocks GetDelayedCallClocks();
// Replaces the time manager's clocks (null restores them); for tools and tests
// that drive frames without a player loop.
void SetDelayedCallClocksOverride(const DelayedCallClocks* clocks);
