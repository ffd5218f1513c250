#pragma once
// Every thread's stack, written by a process about to end because something in
// it hangs (the render thread's stall limit, the quit watchdog), so a freeze seen
// once leaves the frames it was caught in.
//
// The process's own view first: each thread is signalled in turn and records its
// frames in the handler (glibc's backtrace, warmed up before the first signal,
// so the handler takes no lock and allocates nothing); the caller then writes
// each thread's name, kernel state and wait channel, the note it left (see
// SetThreadWaitNote) and its frames as image+offset, which addr2line names.
// Then, when gdb is installed, a batch gdb attached to the process writes every
// thread's frames with functions and source lines (bounded in time).
// Nothing here allocates on the heap: a thread stuck inside the allocator must
// not stop the report.
#include <cstddef>

// What the calling thread is about to wait for ("the driver fence guard's wait
// ..."), shown beside its stack; a static string, nullptr once the wait is over.
// A few dozen threads can hold a note at a time; beyond that it is left out.
void SetThreadWaitNote(const char* note);
// The note thread `tid` left, or nullptr.
const char* GetThreadWaitNote(int tid);

// The process's own view: every thread's header line and frames, to `fd`.
// A thread that does not answer its signal within a moment (it blocks the
// signal, or its handler cannot run) is written as such, without frames.
void WriteProcessThreadStacks(int fd);
// gdb's view: false when gdb is not installed, cannot attach, or names no
// thread within `timeoutSeconds` (it is then stopped).
bool WriteDebuggerThreadStacks(int fd, int timeoutSeconds);
// Both, the report a hang ends with.
void WriteAllThreadStacks(int fd);
