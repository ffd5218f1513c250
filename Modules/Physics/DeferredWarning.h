#pragma once
// A warning a component queues for the next simulation step, which reports every
// queued one once and empties the list. The component owns the record.
#include <cstddef>
#include <cstdint>

class Object;

struct DeferredWarning
{
    DeferredWarning* next = nullptr;
    DeferredWarning* previous = nullptr;
    const char* message = nullptr;
    Object* context = nullptr;
    uint8_t flags = 1; // 1: a warning

    bool IsLinked() const { return previous != nullptr; }
    // At the front of the list; nothing when linked already.
    void Link();
    void Unlink();
    ~DeferredWarning() { Unlink(); }
};

// Reports and unlinks every queued warning.
void ReportDeferredWarnings();
size_t CountDeferredWarnings();
// Unlinks every queued warning without reporting it.
void DiscardDeferredWarnings();
