#pragma once
// Batched deletion of objects: the batch unregisters all its objects under one
// object-map lock, then destroys and frees them. The destruction runs on the
// calling thread (synchronously) for now.
#include <cstddef>

class Object;

struct BatchDelete;
BatchDelete* BeginDeletionBatch(size_t count);
// A persistent object is first dropped from the persistent manager.
void AddToDeletionBatch(BatchDelete* batch, Object* object);
void EndDeletionBatch(BatchDelete* batch);
