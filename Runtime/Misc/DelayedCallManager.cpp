/*
 * Keeps callbacks in a container ordered by due time and runs those that have come due when Update
 * is called with a matching mode. An entry ends by running, by being cancelled, by losing its
 * target object or through ClearAll. Callbacks may add and cancel entries during a pass;
 * m_NextIterator and the time stamp keep the walk valid and bounded. Removals that can happen
 * inside a pass must therefore go through Remove.
 */
#include "Runtime/Misc/DelayedCallManager.h"

#include <limits>

#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Scripting/ManagedTempMemScope.h"

#include "Runtime/Input/TimeManager.h"

IMPLEMENT_OBJECT_CLASS(DelayedCallManager, kClassDelayedCallManager)

namespace
{
bool s_HasClocksOverride = false;
DelayedCallClocks s_ClocksOverride;
}

void SetDelayedCallClocksOverride(const DelayedCallClocks* clocks)
{
    // The clocks are copied, so the caller's structure need not outlive the call; null returns to
    // the TimeManager.
    s_HasClocksOverride = clocks != nullptr;
    if (clocks != nullptr)
        s_ClocksOverride = *clocks;
}

DelayedCallClocks GetDelayedCallClocks()
{
    if (s_HasClocksOverride)
        return s_ClocksOverride;
    DelayedCallClocks clocks = {0.0, 0.0, 0.0, 0};
    const TimeManager& time = GetTimeManager();
    clocks.fixedTime = time.GetFixedTime();
    clocks.frameTime = time.GetFrameTime();
    clocks.scriptTime = time.GetCurTime();
    clocks.frameCount = time.GetFrameCount();
    return clocks;
}

DelayedCallManager* GetDelayedCallManagerPtr()
{
    return static_cast<DelayedCallManager*>(ManagerInstanceAt(kDelayedCallManager));
}

DelayedCallManager& GetDelayedCallManager()
{
    return *GetDelayedCallManagerPtr();
}

DelayedCallManager::DelayedCallManager(MemLabelId label, ObjectCreationMode mode)
    : Super(label, mode)
    , m_TimeStamp(0)
{
    // The end position means that no pass is under way.
    m_NextIterator = m_CallObjects.end();
}

DelayedCallManager::~DelayedCallManager()
{
    // Entries are freed without running them.
    m_CallObjects.clear();
}

void DelayedCallManager::CleanupBeforeDestroy()
{
    // Runs the callbacks flagged for it and the clean-ups while the manager is still whole; the
    // destructor alone would free entries without either.
    ClearAll();
    Super::CleanupBeforeDestroy();
}

bool DelayedCallManager::CallDelayed(DelayedCallback callback, int32_t objectInstanceID, void* userData,
    DelayedCallCleanup cleanup, uint32_t mode, float timeOffset, float repeatRate)
{
    // Written as a negated comparison so that NaN is refused along with negative rates. Zero means
    // a single call.
    if (repeatRate != 0.0f && !(repeatRate > 0.0f))
    {
        ErrorStringObject(FormatText("A repeating call needs a positive repeat rate (got %f).", double(repeatRate)),
            objectInstanceID);
        // The user data is released on refusal too, so the caller must not use or free it after a
        // false result.
        if (cleanup != nullptr)
            cleanup(userData);
        return false;
    }

    const DelayedCallClocks clocks = GetDelayedCallClocks();
    // The starting maximum lets min pick whichever requested clock is earlier. With both flags, a
    // fixed time of 2.00 and a frame time of 2.01 give 2.00, so an offset of 0.5 makes the call
    // due at 2.50.
    double base = std::numeric_limits<double>::max();
    if (mode & kRunFixedFrameRate)
        base = clocks.fixedTime;
    if (mode & kRunDynamicFrameRate)
        base = std::min(base, clocks.frameTime);
    if ((mode & (kRunFixedFrameRate | kRunDynamicFrameRate)) == 0)
        base = clocks.scriptTime;

    DelayedCall call;
    call.time = base + double(timeOffset);
    // A call made in frame 10 with the flag waits for frame 11; -1 is below any real frame count
    // and never holds a call back.
    call.frame = (mode & kWaitForNextFrame) ? clocks.frameCount + 1 : -1;
    call.repeatRate = repeatRate;
    call.repeat = repeatRate != 0.0f;
    call.userData = userData;
    call.callback = callback;
    call.cleanup = cleanup;
    call.objectInstanceID = objectInstanceID;
    call.mode = mode;
    // An entry added by a callback during Update carries that pass's stamp and so is not run
    // before the next pass.
    call.timeStamp = m_TimeStamp;
    m_CallObjects.insert(call); // after all entries of equal time
    return true;
}

DelayedCallManager::Container::iterator DelayedCallManager::Remove(Container::iterator it)
{
    // Moves the saved position off the entry about to be erased, so a callback may cancel the very
    // entry that Update would visit next.
    if (it == m_NextIterator)
        ++m_NextIterator;
    return m_CallObjects.erase(it);
}

void DelayedCallManager::Update(uint32_t modeMask)
{
    // Temporary memory that scripts take during the pass is freed when it ends.
    ManagedTempMemScope tempMemScope(true);
    const DelayedCallClocks clocks = GetDelayedCallClocks();
    const double now = clocks.scriptTime;
    const int32_t frame = clocks.frameCount;
    const int32_t stamp = ++m_TimeStamp;

    Container::iterator it = m_CallObjects.begin();
    // Entries are sorted by time, so the first one in the future ends the pass. Entries that are
    // not due for another reason are stepped over and stay.
    while (it != m_CallObjects.end() && it->time <= now)
    {
        m_NextIterator = std::next(it);
        const DelayedCall& call = *it;
        const bool due = (call.mode & modeMask) != 0 && call.timeStamp != stamp && frame >= call.frame;
        if (due)
        {
            Object* object = Object::IDToPointer(call.objectInstanceID);
            if (object == nullptr)
            {
                // Copied out first, because `call` refers into the entry that Remove frees.
                void* userData = call.userData;
                DelayedCallCleanup cleanup = call.cleanup;
                Remove(it);
                if (cleanup != nullptr)
                    cleanup(userData);
            }
            else if (call.repeat)
            {
                DelayedCall next = call;
                // Advances from the due time and not from now, so lateness does not add up: due at
                // 1.0 with a rate of 0.5 and run at 1.2, the next call is due at 1.5.
                next.time += double(next.repeatRate);
                // A rate too small to move a large time would bring the entry
                // back within this pass forever: let it wait for the next pass.
                if (!(next.time > call.time))
                    next.timeStamp = stamp;
                if (next.mode & kWaitForNextFrame)
                    next.frame = frame + 1;
                // Queued again before the callback runs, so the callback can find and cancel its
                // own repetition.
                m_CallObjects.insert(next);
                Remove(it);
                next.callback(object, next.userData);
            }
            else
            {
                const DelayedCall done = call;
                // Gone before the callback runs, so neither a cancel nor HasDelayedCall made
                // inside it sees this entry.
                Remove(it);
                // The clean-up follows only a result of 1; with any other result it is not run
                // here.
                if (done.callback(object, done.userData) == 1 && done.cleanup != nullptr)
                    done.cleanup(done.userData);
            }
        }
        // Read after the callbacks, since they may have erased the entry that followed; Remove has
        // kept this position valid.
        it = m_NextIterator;
    }
    m_NextIterator = m_CallObjects.end();
}

void DelayedCallManager::ClearAll()
{
    while (!m_CallObjects.empty())
    {
        Container::iterator first = m_CallObjects.begin();
        const DelayedCall call = *first;
        // Flagged entries run here regardless of their due time, provided their object still
        // exists.
        if (call.mode & kRunOnClearAll)
        {
            if (Object* object = Object::IDToPointer(call.objectInstanceID))
                call.callback(object, call.userData);
        }
        // The callback may have removed or added entries.
        Container::iterator again = m_CallObjects.begin();
        if (again != m_CallObjects.end() && again->callback == call.callback && again->userData == call.userData
            && again->objectInstanceID == call.objectInstanceID && again->time == call.time)
            Remove(again);
        if (call.cleanup != nullptr)
            call.cleanup(call.userData);
    }
    m_NextIterator = m_CallObjects.end();
}

void DelayedCallManager::CancelCallDelayed(int32_t objectInstanceID, DelayedCallback callback,
    DelayedCallPredicate predicate, void* predicateData)
{
    for (Container::iterator it = m_CallObjects.begin(); it != m_CallObjects.end();)
    {
        // Without a predicate, all entries of this object and callback match; with one, their user
        // data decides.
        if (it->objectInstanceID == objectInstanceID && it->callback == callback
            && (predicate == nullptr || predicate(it->userData, predicateData)))
        {
            const DelayedCall call = *it;
            it = Remove(it);
            if (call.cleanup != nullptr)
                call.cleanup(call.userData);
        }
        else
        {
            ++it;
        }
    }
}

void DelayedCallManager::CancelCallDelayed2(int32_t objectInstanceID, DelayedCallback callbackA, DelayedCallback callbackB)
{
    for (Container::iterator it = m_CallObjects.begin(); it != m_CallObjects.end();)
    {
        // Matches either callback in a single walk and takes no account of the user data.
        if (it->objectInstanceID == objectInstanceID && (it->callback == callbackA || it->callback == callbackB))
        {
            const DelayedCall call = *it;
            it = Remove(it);
            if (call.cleanup != nullptr)
                call.cleanup(call.userData);
        }
        else
        {
            ++it;
        }
    }
}

bool DelayedCallManager::HasDelayedCall(int32_t objectInstanceID, DelayedCallback callback,
    DelayedCallPredicate predicate, void* predicateData) const
{
    // Looks at neither due time nor mode, so a call that is still waiting for its frame counts as
    // well.
    for (const DelayedCall& call : m_CallObjects)
        if (call.objectInstanceID == objectInstanceID && call.callback == callback
            && (predicate == nullptr || predicate(call.userData, predicateData)))
            return true;
    return false;
}

// Pending calls are not part of the manager's stored data, so the transfer functions have nothing
// to do.
void DelayedCallManager::WriteBinary(SequentialBinaryWrite&) {}
void DelayedCallManager::ReadBinary(SequentialBinaryRead&) {}
void DelayedCallManager::RemapInstanceIDs(InstanceIDRemapTransfer&) {}
