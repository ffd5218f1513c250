#pragma once
// Batched deletion of objects: the batch unregisters all its objects under one
// object-map lock; the "BatchDeleteObjects" worker thread then runs their
// destructors and frees them, off the main thread. Without a running worker
// (before start-up, after clean-up) a batch is destroyed on the calling thread.
#include <cstddef>
#include <cstdint>

class Object;

struct BatchDelete;
BatchDelete* BeginDeletionBatch(size_t count);
// A persistent object is first dropped from the persistent manager.
void AddToDeletionBatch(BatchDelete* batch, Object* object);
void EndDeletionBatch(BatchDelete* batch);

// Engine start-up / clean-up. Stopping destroys what is still queued, then joins the thread.
void StartBatchDeleteThread();
void StopBatchDeleteThread();
bool IsBatchDeleteThreadRunning();
// Blocks until every batch ended so far has been destroyed.
void WaitForBatchDeletes();

// Deletes the objects of these instance IDs in batches of at most 256 (IDs with
// no live object are skipped). Persistent objects keep their place in their file,
// so a later reference loads them again.
void BatchDeleteObjects(const int32_t* instanceIDs, size_t count);

// Held by a caller that keeps pointers into objects its calls may destroy (a
// component's wake may destroy its own game object): batches ended on this
// thread meanwhile are unregistered at once and destroyed when its outermost
// hold ends.
class DeletionHold
{
public:
    DeletionHold();
    ~DeletionHold();
    DeletionHold(const DeletionHold&) = delete;
    DeletionHold& operator=(const DeletionHold&) = delete;
};
bool AreDeletionsHeld();
