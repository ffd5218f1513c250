#pragma once
// Start and stop of the whole job system (engine start-up and shutdown).

// The main queue ("Job", "Worker", processors - 1 workers), the background job
// queue, then the global batch.
void InitializeJobSystem();
// Hands over the global batch, stops the main workers at once and lets the
// background workers finish their queued work.
void StopJobWorkers();
// Destroys the global batch, the background queue and the main queue.
void CleanupJobSystem();
