/*
 * Keeps queued records in a circular list whose links sit in the records themselves, so queuing
 * allocates nothing. Head() supplies the sentinel the functions share, and the list is empty when
 * it points to itself. Records enter and leave at the front, so the latest one linked is reported
 * first.
 */
#include "Modules/Physics/DeferredWarning.h"

#include <cstddef>

#include "Runtime/BaseClasses/Object.h"
#include "Runtime/Logging/LogAssert.h"

namespace
{
// The list's head: never reported, always linked to itself.
DeferredWarning& Head()
{
    static DeferredWarning head;
    if (head.next == nullptr)
        head.next = head.previous = &head;
    return head;
}
} // namespace

void DeferredWarning::Link()
{
    if (IsLinked())
        return;
    DeferredWarning& head = Head();
    next = head.next;
    previous = &head;
    // The old first record is reached through head.next, so that pointer changes last.
    head.next->previous = this;
    head.next = this;
}

void DeferredWarning::Unlink()
{
    // The head is exempt because its destructor also calls Unlink.
    if (!IsLinked() || this == &Head())
        return;
    previous->next = next;
    next->previous = previous;
    next = previous = nullptr;
}

void ReportDeferredWarnings()
{
    DeferredWarning& head = Head();
    while (head.next != &head)
    {
        DeferredWarning* w = head.next;
        const char* message = w->message != nullptr ? w->message : "";
        Object* context = w->context;
        const bool warning = (w->flags & 1) != 0;
        // Fields are read before this, and the log call no longer needs the record.
        w->Unlink();
        if (warning)
            WarningStringObject(message, context);
        else
            ErrorStringObject(message, context);
    }
}

void DiscardDeferredWarnings()
{
    DeferredWarning& head = Head();
    while (head.next != &head)
        head.next->Unlink();
}

size_t CountDeferredWarnings()
{
    size_t n = 0;
    DeferredWarning& head = Head();
    for (DeferredWarning* w = head.next; w != &head; w = w->next)
        ++n;
    return n;
}
