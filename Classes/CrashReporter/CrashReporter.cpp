/*
 * Records fatal signals in a live report file and turns that file into a readable record on the
 * next start. While the program runs, log lines, metadata and secrets go into fixed storage that
 * the signal handler reads without locks or allocation. The handler writes the signal, stack and
 * images, then appends the engine's sections, as numbered fields in the protobuf wire format.
 * StartCrashReporter first saves the last run's live report, since a new crash truncates it, and
 * only then arms the handler. ReadPendingCrashReport later parses the saved copy and removes it.
 */
#include "Classes/CrashReporter/CrashReporter.h"

#define UNW_LOCAL_ONLY
#include <libunwind.h>

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cxxabi.h>
#include <exception>
#include <typeinfo>
#include <ctime>
#include <fstream>
#include <mutex>
#include <sstream>

#include "Runtime/Core/Callbacks/GlobalCallbacks.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Threads/Thread.h"

namespace
{
// ---------------------------------------------------------------------------
// Fixed storage the handler reads: no allocation at crash time.

constexpr size_t kRingEntries = 64;
// Counts the terminating zero, so a log line keeps at most 511 characters.
constexpr size_t kLineBytes = 512;
constexpr size_t kMetadataEntries = 32;
// A key that does not fit with its terminator is refused, while a value is cut to 255 characters.
constexpr size_t kKeyBytes = 64;
constexpr size_t kValueBytes = 256;
constexpr size_t kSecrets = 16;
constexpr size_t kSecretBytes = 128;
constexpr size_t kImages = 256;
constexpr size_t kImageNameBytes = 256;
// The frame addresses sit on the handler's stack: 128 of 8 bytes take 1024 bytes.
constexpr size_t kMaxFrames = 128;
constexpr size_t kPathBytes = 1024;
constexpr size_t kExceptionBytes = 4096;

// The handler may run while another thread writes an entry, and it cannot wait
// for a lock: writers mark an entry as being written (state 1) and complete
// (state 2), and the handler copies an entry before it writes it, keeping the
// copy only when the entry was complete and the same one before and after.
// Every field is read and written through atomics, so a torn copy is detected,
// never undefined.
struct RingEntry
{
    // 0 free, 1 being written, 2 complete.
    std::atomic<uint32_t> state {0};
    std::atomic<uint64_t> sequence {0};
    std::atomic<uint64_t> timestamp {0};
    std::atomic<int32_t> frame {0};
    std::atomic<int32_t> type {0};
    char text[kLineBytes] = {}; // through AtomicStoreText and AtomicLoadText only
};

// A validated copy of one ring entry, on the handler's stack.
struct RingCopy
{
    uint64_t timestamp;
    int32_t frame;
    int32_t type;
    char text[kLineBytes];
};

struct MetadataEntry
{
    char key[kKeyBytes] = {};
    char value[kValueBytes] = {};
};

struct Image
{
    uint64_t base = 0;
    uint64_t size = 0;
    char name[kImageNameBytes] = {};
    // Room for a 20-byte build id as 40 hex digits and the terminator; longer ids are cut there.
    char buildId[41] = {};
};

// The unwinder is loaded at run time, so its functions are called through these pointer types
// instead of being linked.
typedef int (*InitLocal2Fn)(unw_cursor_t*, unw_context_t*, int);
typedef int (*StepFn)(unw_cursor_t*);
typedef int (*GetRegFn)(unw_cursor_t*, unw_regnum_t, unw_word_t*);

// Everything the signal handler needs, prepared beforehand in fixed arrays and atomics. Ordinary
// threads fill it; the handler only reads it, apart from claiming the handling flag.
struct CrashState
{
    RingEntry ring[kRingEntries];
    // Number of lines logged so far, not a slot index: the slot is this value modulo kRingEntries.
    std::atomic<uint64_t> ringNext {0};
    MetadataEntry metadata[kMetadataEntries];
    // Entries below this count are filled and sorted by key; it is raised only after a new entry
    // is in place.
    std::atomic<uint32_t> metadataCount {0};
    // Odd while a writer changes the metadata: the handler's copies check it.
    std::atomic<uint32_t> metadataVersion {0};
    char secrets[kSecrets][kSecretBytes] = {};
    uint32_t secretCount = 0;
    std::mutex mutex; // writers of metadata and secrets; never taken by the handler
    // A plain array filled by ComputePaths, so the handler can open the file without touching a
    // std::string.
    char livePath[kPathBytes] = {};
    char exceptionType[kExceptionBytes] = {};
    char exceptionMessage[kExceptionBytes] = {};
    char exceptionStack[kExceptionBytes] = {};
    // Set after the three texts are copied, so a handler that sees true finds them complete.
    std::atomic<bool> exceptionSet {false};
    Image images[kImages];
    uint32_t imageCount = 0;
    // Makes a second StartCrashReporter a no-op until StopCrashReporter clears it.
    std::atomic<bool> callbackInstalled {false};
    std::atomic<bool> armed {false};
    // Claimed by the first crash and not released, so one process writes at most one live report.
    std::atomic<bool> handling {false};
    void* unwindLibrary = nullptr;
    InitLocal2Fn initLocal2 = nullptr;
    StepFn step = nullptr;
    GetRegFn getReg = nullptr;
    stack_t altStack {};
    // Indexed by signal number, so StopCrashReporter can put back the actions that were there; the
    // handled signals all lie below 32 on Linux.
    struct sigaction previous[32] {};
    std::string reportsPath;
};

// The first call allocates the state. ArmHandler calls this before it installs the handler, so no
// allocation is left for crash time.
CrashState& S()
{
    static CrashState* s = new CrashState(); // outlives every static destructor: a crash may come late
    return *s;
}

// Installing and restoring both walk this list, so a signal added here is handled in both places.
const int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP};

// Copies until the capacity is full, always ends with a zero, and treats null as empty. With a
// capacity of 4, "abcdef" becomes "abc". The capacity must be at least 1.
void CopyText(char* to, size_t capacity, const char* from)
{
    size_t i = 0;
    for (; from != nullptr && from[i] != 0 && i + 1 < capacity; ++i)
        to[i] = from[i];
    to[i] = 0;
}

// Byte-wise atomic copies: async-signal-safe, and a reader racing a writer sees
// some mix of bytes (which its validation throws away), never undefined behaviour.
// Release stores and acquire loads instead of fences: a reader that sees any byte
// of a write also sees the mark the writer set before it, so its check fails; the
// thread sanitizer follows this, where it cannot follow a fence.
void AtomicStoreText(char* to, size_t capacity, const char* from)
{
    size_t i = 0;
    for (; from != nullptr && from[i] != 0 && i + 1 < capacity; ++i)
        __atomic_store_n(&to[i], from[i], __ATOMIC_RELEASE);
    __atomic_store_n(&to[i], char(0), __ATOMIC_RELEASE);
}

// Reads at most capacity - 1 bytes and ends the copy itself, so text torn by a writer still gives
// a bounded string.
void AtomicLoadText(char* to, size_t capacity, const char* from)
{
    size_t i = 0;
    for (; i + 1 < capacity; ++i)
    {
        const char c = __atomic_load_n(&from[i], __ATOMIC_ACQUIRE);
        to[i] = c;
        if (c == 0)
            return;
    }
    to[i] = 0;
}

// The ring entry of `seq`, copied whole; false when it is not there complete.
bool CopyRingEntry(const RingEntry& e, uint64_t seq, RingCopy& out)
{
    // Both checks are needed: state 2 alone would also accept a newer line that has taken over the
    // slot.
    if (e.state.load(std::memory_order_acquire) != 2 || e.sequence.load(std::memory_order_acquire) != seq)
        return false;
    out.timestamp = e.timestamp.load(std::memory_order_acquire);
    out.frame = e.frame.load(std::memory_order_acquire);
    out.type = e.type.load(std::memory_order_acquire);
    AtomicLoadText(out.text, sizeof(out.text), e.text);
    // A writer that started in between has changed the state or the sequence.
    return e.state.load(std::memory_order_relaxed) == 2 && e.sequence.load(std::memory_order_relaxed) == seq;
}

size_t TextLength(const char* text)
{
    size_t n = 0;
    while (text[n] != 0)
        ++n;
    return n;
}

// ---------------------------------------------------------------------------
// Writing: async-signal-safe; with fd -1 it only counts the bytes.

struct Writer
{
    int fd = -1;
    size_t bytes = 0;
    uint8_t buffer[512];
    size_t used = 0;

    // A write may take only part of the buffer, so the loop goes on from what was accepted: after
    // 200 of 512 bytes the next call starts at byte 200. An interrupted call is tried again;
    // another error drops the rest. The buffer is empty afterwards in every case.
    void Flush()
    {
        size_t done = 0;
        while (fd >= 0 && done < used)
        {
            const ssize_t n = ::write(fd, buffer + done, used - done);
            if (n <= 0 && errno != EINTR)
                break;
            if (n > 0)
                done += size_t(n);
        }
        used = 0;
    }
    // Counts before looking at the descriptor, which is what makes a dry run work. Data is cut at
    // the buffer's edge: with 500 bytes waiting, 600 more go in as 12, 512 and 76, with a flush
    // between them. The last part stays buffered until the caller flushes.
    void Bytes(const void* data, size_t size)
    {
        bytes += size;
        if (fd < 0)
            return;
        const uint8_t* p = static_cast<const uint8_t*>(data);
        while (size > 0)
        {
            if (used == sizeof(buffer))
                Flush();
            const size_t n = size < sizeof(buffer) - used ? size : sizeof(buffer) - used;
            std::memcpy(buffer + used, p, n);
            used += n;
            p += n;
            size -= n;
        }
    }
    // Seven bits a byte, lowest first, with the top bit set while more follow: 300 becomes 0xAC
    // 0x02. A 64-bit value needs at most 10 bytes, the size of the array.
    void Varint(uint64_t value)
    {
        uint8_t out[10];
        size_t n = 0;
        do
        {
            uint8_t b = uint8_t(value & 0x7f);
            value >>= 7;
            out[n++] = uint8_t(b | (value ? 0x80 : 0));
        } while (value);
        Bytes(out, n);
    }
    // The key is the field number shifted by three with wire type 0, so field 3 is written as 24.
    void Number(uint32_t field, uint64_t value)
    {
        Varint(uint64_t(field) << 3);
        Varint(value);
    }
    // Wire type 2 means a length and then bytes: field 1 with "abc" becomes 0x0A 0x03 and the
    // three letters.
    void Text(uint32_t field, const char* text, size_t length)
    {
        Varint((uint64_t(field) << 3) | 2);
        Varint(length);
        Bytes(text, length);
    }
    void Text(uint32_t field, const char* text) { Text(field, text, TextLength(text)); }
};

// A section: its tag, the length of its nested message (counted by a dry run), the message.
template<class Body>
void Section(Writer& w, uint32_t field, const Body& body)
{
    // The body runs twice and must give the same bytes both times, or the length written ahead of
    // it is wrong. Bodies therefore read local copies or data that no longer changes. In exchange,
    // no buffer for the whole message is needed.
    Writer counter;
    body(counter);
    w.Varint((uint64_t(field) << 3) | 2);
    w.Varint(counter.bytes);
    body(w);
}

const char* SignalName(int signal)
{
    switch (signal)
    {
        case SIGSEGV: return "SIGSEGV";
        case SIGBUS: return "SIGBUS";
        case SIGILL: return "SIGILL";
        case SIGFPE: return "SIGFPE";
        case SIGABRT: return "SIGABRT";
        case SIGTRAP: return "SIGTRAP";
        default: return "SIGNAL";
    }
}

// The sender codes are tested first because they can come with any signal; the other codes have a
// meaning only together with their signal. An abort, for example, usually arrives as SIGABRT with
// SI_TKILL.
const char* SignalCode(int signal, int code)
{
    if (code == SI_USER)
        return "SI_USER";
    if (code == SI_TKILL)
        return "SI_TKILL";
    if (signal == SIGSEGV)
        return code == SEGV_MAPERR ? "SEGV_MAPERR" : code == SEGV_ACCERR ? "SEGV_ACCERR" : "SEGV_OTHER";
    if (signal == SIGBUS)
        return code == BUS_ADRALN ? "BUS_ADRALN" : code == BUS_ADRERR ? "BUS_ADRERR" : "BUS_OTHER";
    if (signal == SIGFPE)
        return code == FPE_INTDIV ? "FPE_INTDIV" : "FPE_OTHER";
    if (signal == SIGILL)
        return code == ILL_ILLOPC ? "ILL_ILLOPC" : "ILL_OTHER";
    if (signal == SIGTRAP)
        return code == TRAP_BRKPT ? "TRAP_BRKPT" : "TRAP_OTHER";
    return "0";
}

// The engine's sections: the script exception, the log ring (complete entries,
// oldest first), the metadata in key order.
void WriteEngineSections(Writer& w)
{
    CrashState& s = S();
    if (s.exceptionSet.load())
        Section(w, 10, [&s](Writer& o) {
            o.Text(1, s.exceptionType);
            o.Text(2, s.exceptionMessage);
            o.Text(3, s.exceptionStack);
        });
    // Lines older than the ring are gone: with 70 logged, first is 6 and sequences 6 to 69 are
    // tried.
    const uint64_t next = s.ringNext.load();
    const uint64_t first = next > kRingEntries ? next - kRingEntries : 0;
    for (uint64_t seq = first; seq < next; ++seq)
    {
        // The section is counted and then written: both from one stable copy.
        RingCopy e;
        // A line that is still being written, or has just been overwritten, is left out.
        if (!CopyRingEntry(s.ring[seq % kRingEntries], seq, e))
            continue;
        Section(w, 11, [&e](Writer& o) {
            o.Text(1, e.text);
            o.Number(2, e.timestamp);
            // Going through uint32_t keeps a negative value to five bytes: -1 is stored as
            // 4294967295, and the parser's cast to int32_t gives -1 back.
            o.Number(3, uint64_t(uint32_t(e.frame)));
            o.Number(4, uint64_t(uint32_t(e.type)));
        });
    }
    for (uint32_t i = 0; i < kMetadataEntries; ++i)
    {
        // A few tries while a writer is busy; an entry never seen stable is left out.
        MetadataEntry m;
        bool stable = false;
        for (int attempt = 0; attempt < 8 && !stable; ++attempt)
        {
            // An odd version means a writer is busy, and that uses up one attempt. The handler
            // cannot wait without limit, since the writer may be the very thread that crashed.
            const uint32_t version = s.metadataVersion.load(std::memory_order_acquire);
            if (version & 1u)
                continue;
            const bool present = i < s.metadataCount.load(std::memory_order_acquire);
            if (present)
            {
                AtomicLoadText(m.key, sizeof(m.key), s.metadata[i].key);
                AtomicLoadText(m.value, sizeof(m.value), s.metadata[i].value);
            }
            // The same even version before and after shows that no writer touched the entry in
            // between. A stable look past the count ends the whole function, as entries have no
            // gaps; the metadata must therefore stay the last section written.
            stable = s.metadataVersion.load(std::memory_order_relaxed) == version;
            if (stable && !present)
                return;
        }
        if (!stable)
            continue;
        Section(w, 12, [&m](Writer& o) {
            o.Text(1, m.key);
            o.Text(2, m.value);
        });
    }
}

// Appends the engine's sections to the live report.
void CrashCallback()
{
    CrashState& s = S();
    if (!s.callbackInstalled.load())
        return;
    // Opened without O_CREAT: the file has to exist already, made by WriteLiveReport, and O_APPEND
    // puts these sections after the stack and the images.
    const int fd = ::open(s.livePath, O_WRONLY | O_APPEND);
    if (fd < 0)
    {
        static const char kMessage[] = "Could not open the crashlog output file\n";
        (void)!::write(2, kMessage, sizeof(kMessage) - 1);
        return;
    }
    Writer w;
    w.fd = fd;
    WriteEngineSections(w);
    w.Flush();
    ::fsync(fd);
    ::close(fd);
}

void WriteLiveReport(int signal, siginfo_t* info, void* context)
{
    CrashState& s = S();
    // O_TRUNC discards any earlier live report, which is why start-up saves that one before
    // arming. The mode keeps the file to its owner.
    const int fd = ::open(s.livePath, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0)
        return;
    Writer w;
    w.fd = fd;
    // The format mark; ParseCrashReport rejects data without it.
    w.Text(15, "sedge-crash-1");
    Section(w, 1, [&](Writer& o) {
        o.Text(1, SignalName(signal));
        o.Text(2, SignalCode(signal, info ? info->si_code : 0));
        // A signal sent by a process carries its sender, not an address.
        o.Number(3, info && info->si_code > 0 ? uint64_t(reinterpret_cast<uintptr_t>(info->si_addr)) : 0);
    });
    // Addresses are gathered before their section is written, because the section body runs twice
    // and the unwinding should not.
    uint64_t frames[kMaxFrames];
    size_t frameCount = 0;
    ucontext_t* uc = static_cast<ucontext_t*>(context);
    if (s.initLocal2 && s.step && s.getReg && uc != nullptr)
    {
        unw_cursor_t cursor;
        // The flag tells libunwind that the context came from a signal, so the first address is
        // the faulting instruction itself and not a return address.
        if (s.initLocal2(&cursor, reinterpret_cast<unw_context_t*>(uc), UNW_INIT_SIGNAL_FRAME) == 0)
        {
            do
            {
                unw_word_t ip = 0;
                // A failed read or a zero address ends the stack; the frames found so far are
                // kept.
                if (s.getReg(&cursor, UNW_REG_IP, &ip) != 0 || ip == 0)
                    break;
                frames[frameCount++] = uint64_t(ip);
            } while (frameCount < kMaxFrames && s.step(&cursor) > 0);
        }
    }
    // With no unwinder, or one that found nothing, the instruction pointer saved by the signal
    // still gives one frame.
    if (frameCount == 0 && uc != nullptr)
        frames[frameCount++] = uint64_t(uc->uc_mcontext.gregs[REG_RIP]);
    // Only the thread that took the signal is recorded, as number 0 with the crashed field set to
    // 1.
    Section(w, 2, [&](Writer& o) {
        o.Number(1, 0);
        o.Number(2, 1);
        for (size_t i = 0; i < frameCount; ++i)
            o.Number(3, frames[i]);
    });
    for (uint32_t i = 0; i < s.imageCount; ++i)
    {
        const Image& image = s.images[i];
        Section(w, 3, [&image](Writer& o) {
            o.Number(1, image.base);
            o.Number(2, image.size);
            o.Text(3, image.name);
            o.Text(4, image.buildId);
        });
    }
    w.Flush();
    ::fsync(fd);
    ::close(fd);
}

void CrashSignalHandler(int signal, siginfo_t* info, void* context)
{
    CrashState& s = S();
    // The exchange lets the first crash alone write. A different signal raised by the writing
    // itself finds the flag set and goes straight to the default action instead of starting over.
    if (!s.handling.exchange(true) && s.armed.load())
    {
        WriteLiveReport(signal, info, context);
        CrashCallback();
    }
    // Die of the signal with its default action (SA_RESETHAND restored it); a
    // signal sent by kill would otherwise just return.
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

// The loaded images, collected at arming time (the handler cannot walk them safely).
int CollectImage(struct dl_phdr_info* info, size_t, void* data)
{
    // Called once for each loaded object; returning 1 when the table is full stops the walk.
    CrashState& s = *static_cast<CrashState*>(data);
    if (s.imageCount >= kImages)
        return 1;
    uint64_t low = ~uint64_t(0), high = 0;
    Image& image = s.images[s.imageCount];
    // Clears what an earlier arming, or an object that was not counted, may have left in the slot.
    image = Image();
    for (int i = 0; i < info->dlpi_phnum; ++i)
    {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type == PT_LOAD)
        {
            // The image spans its lowest to its highest loaded address: segments at 0 of 0x1000
            // bytes and at 0x2000 of 0x500 bytes give a size of 0x2500.
            low = std::min<uint64_t>(low, ph.p_vaddr);
            high = std::max<uint64_t>(high, ph.p_vaddr + ph.p_memsz);
        }
        else if (ph.p_type == PT_NOTE)
        {
            const uint8_t* p = reinterpret_cast<const uint8_t*>(info->dlpi_addr + ph.p_vaddr);
            const uint8_t* end = p + ph.p_memsz;
            while (p + sizeof(ElfW(Nhdr)) <= end)
            {
                const ElfW(Nhdr)* note = reinterpret_cast<const ElfW(Nhdr)*>(p);
                const uint8_t* name = p + sizeof(ElfW(Nhdr));
                // Name and description are each padded to four bytes, so a 5-byte name takes 8.
                // Without the rounding the walk would lose the start of the next note.
                const uint8_t* desc = name + ((note->n_namesz + 3) & ~3u);
                // A note that claims more than the segment holds ends the walk before its
                // description is read.
                if (desc + note->n_descsz > end)
                    break;
                if (note->n_type == NT_GNU_BUILD_ID && note->n_namesz == 4 && std::memcmp(name, "GNU", 4) == 0)
                {
                    static const char kHex[] = "0123456789abcdef";
                    size_t n = 0;
                    for (uint32_t b = 0; b < note->n_descsz && n + 2 < sizeof(image.buildId); ++b)
                    {
                        image.buildId[n++] = kHex[desc[b] >> 4];
                        image.buildId[n++] = kHex[desc[b] & 15];
                    }
                    image.buildId[n] = 0;
                }
                p = desc + ((note->n_descsz + 3) & ~3u);
            }
        }
    }
    // An object without a loaded segment is not counted, and the next one reuses its slot.
    if (high <= low)
        return 0;
    image.base = info->dlpi_addr + low;
    image.size = high - low;
    if (info->dlpi_name != nullptr && info->dlpi_name[0] != 0)
        CopyText(image.name, sizeof(image.name), info->dlpi_name);
    else
    {
        // The main program is reported with an empty name, so its path comes from the kernel's
        // link. readlink adds no terminator, hence the byte kept free and the zero set after it;
        // on failure the name is empty.
        const ssize_t n = ::readlink("/proc/self/exe", image.name, sizeof(image.name) - 1);
        image.name[n > 0 ? n : 0] = 0;
    }
    ++s.imageCount;
    return 0;
}

// libunwind also exports the unwinder C++ exceptions use: it is loaded with
// local binding so that libgcc_s keeps serving those.
void LoadUnwinder(CrashState& s)
{
    if (s.unwindLibrary != nullptr)
        return;
    s.unwindLibrary = dlopen("libunwind.so.8", RTLD_NOW | RTLD_LOCAL);
    if (s.unwindLibrary == nullptr)
        return;
    // Symbols that are not found leave null pointers. WriteLiveReport tests all three and
    // otherwise falls back to the saved instruction pointer.
    s.initLocal2 = reinterpret_cast<InitLocal2Fn>(dlsym(s.unwindLibrary, "_ULx86_64_init_local2"));
    s.step = reinterpret_cast<StepFn>(dlsym(s.unwindLibrary, "_ULx86_64_step"));
    s.getReg = reinterpret_cast<GetRegFn>(dlsym(s.unwindLibrary, "_ULx86_64_get_reg"));
}

// Gets everything the handler will read ready before it is installed: unwinder, image list and
// alternate stack. Objects loaded later are not in the list, and their frames come out as
// "Unknown".
void ArmHandler()
{
    CrashState& s = S();
    if (s.armed.load())
        return;
    LoadUnwinder(s);
    s.imageCount = 0;
    dl_iterate_phdr(&CollectImage, &s);
    // The stack is allocated once and kept for later arming. The handler needs it when the normal
    // stack has overflowed; sigaltstack works per thread, so this serves the thread that arms.
    if (s.altStack.ss_sp == nullptr)
    {
        s.altStack.ss_size = 256 * 1024;
        s.altStack.ss_sp = new char[s.altStack.ss_size];
    }
    sigaltstack(&s.altStack, nullptr);
    struct sigaction action = {};
    action.sa_sigaction = &CrashSignalHandler;
    // SA_SIGINFO passes the fault address and the context, SA_ONSTACK selects the alternate stack,
    // and SA_RESETHAND restores the default action as the handler starts.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (int signal : kSignals)
        sigaction(signal, &action, &s.previous[signal]);
    // Set last: a signal that arrives during the set-up dies normally without writing a report.
    s.armed.store(true);
}

// Feeds the engine's log into the ring; the frame number is recorded as 0.
void OnLogMessage(const LogEntryData& entry, LogType type, bool)
{
    AddCrashLogLine(entry.message, int32_t(type), 0);
}

bool ReadFile(const std::string& path, std::vector<uint8_t>& out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// Writes through a temporary file and a rename: a reader never sees half a report.
bool WriteFileAtomically(const std::string& path, const std::vector<uint8_t>& data)
{
    const std::string temporary = path + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out)
            return false;
        out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
        out.flush();
        if (!out)
        {
            std::remove(temporary.c_str());
            return false;
        }
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0)
    {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

bool MakeFolders(const std::string& path)
{
    // Creates each parent in turn: "a/b" makes "a" and then "a/b". Starting at 1 skips the leading
    // slash of an absolute path, and a folder that already exists counts as success.
    for (size_t i = 1; i <= path.size(); ++i)
    {
        if (i < path.size() && path[i] != '/')
            continue;
        const std::string part = path.substr(0, i);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

std::string s_Reports;
std::string s_Live;

// Slashes in the bundle identifier become underscores so that it stays a single folder name. The
// live path is also copied into the handler's fixed storage.
void ComputePaths(const CrashReporterPaths& paths)
{
    std::string identifier = paths.bundleIdentifier;
    for (char& c : identifier)
        if (c == '/')
            c = '_';
    s_Reports = paths.cachesFolder + "/CrashReports";
    s_Live = paths.cachesFolder + "/" + kCrashReporterFolder + "/" + identifier + "/live_report" + kCrashReportExtension;
    CopyText(S().livePath, sizeof(S().livePath), s_Live.c_str());
}

// ---------------------------------------------------------------------------
// Reading: every length checked against what is left.

struct Reader
{
    const uint8_t* p;
    const uint8_t* end;

    // Undoes Writer::Varint: 0xAC 0x02 gives 44 + (2 << 7) = 300. It fails when the data runs out
    // or when a tenth byte still asks for more.
    bool Varint(uint64_t& value)
    {
        value = 0;
        for (int shift = 0; shift < 64; shift += 7)
        {
            if (p >= end)
                return false;
            const uint8_t b = *p++;
            value |= uint64_t(b & 0x7f) << shift;
            if ((b & 0x80) == 0)
                return true;
        }
        return false;
    }
    // The next field: its number, wire type and (for length-delimited fields) its bytes.
    bool Field(uint32_t& field, uint32_t& wire, uint64_t& number, Reader& nested)
    {
        uint64_t key = 0;
        // Field numbers run from 1 to 2^29 - 1 in this format; anything else means damaged data.
        if (!Varint(key) || (key >> 3) == 0 || (key >> 3) > 0x1fffffff)
            return false;
        field = uint32_t(key >> 3);
        wire = uint32_t(key & 7);
        switch (wire)
        {
            case 0: return Varint(number);
            // Fixed 8-byte and 4-byte values are skipped, not returned, so a report holding such
            // fields still parses.
            case 1:
                if (end - p < 8)
                    return false;
                p += 8;
                return true;
            case 5:
                if (end - p < 4)
                    return false;
                p += 4;
                return true;
            case 2:
            {
                uint64_t length = 0;
                // The length is compared with what is left before a pointer is made from it, so a
                // huge value cannot wrap past the end.
                if (!Varint(length) || length > uint64_t(end - p))
                    return false;
                // The nested reader is a view into the same bytes, valid only while the caller's
                // data lives.
                nested = Reader {p, p + length};
                p += length;
                return true;
            }
            default: return false;
        }
    }
};

std::string Text(const Reader& r) { return std::string(reinterpret_cast<const char*>(r.p), size_t(r.end - r.p)); }

struct ParsedImage
{
    uint64_t base = 0, size = 0;
    std::string name, buildId;
};
}

void SavePendingCrashReport(const CrashReporterPaths& paths)
{
    // Comes first even when there is nothing to save: later calls such as ReadPendingCrashReport
    // rely on the paths it sets.
    ComputePaths(paths);
    std::vector<uint8_t> data;
    struct stat st {};
    if (::stat(s_Live.c_str(), &st) != 0 || st.st_size == 0)
        return;
    if (!MakeFolders(s_Reports))
    {
        PrintConsole("CrashReporter: could not create crash report directory: %s\n", std::strerror(errno));
        return;
    }
    if (!ReadFile(s_Live, data))
    {
        PrintConsole("CrashReporter: failed to load crash report data: %s\n", std::strerror(errno));
        return;
    }
    char name[64];
    // The report is stored twice: this copy, named by the time in seconds, stays in the folder,
    // while "crash-pending" is the one ReadPendingCrashReport uses up.
    std::snprintf(name, sizeof(name), "/crash-%llu%s", static_cast<unsigned long long>(std::time(nullptr)), kCrashReportExtension);
    if (WriteFileAtomically(s_Reports + name, data))
    {
        PrintConsole("CrashReporter: saved pending crash report.\n");
        // The live file goes only after the timed copy is stored; if that failed, it stays for the
        // next start.
        if (std::remove(s_Live.c_str()) != 0)
            PrintConsole("CrashReporter: couldn't remove pending report: %s\n", std::strerror(errno));
    }
    else
        PrintConsole("CrashReporter: couldn't save crash report.\n");
    if (WriteFileAtomically(s_Reports + "/crash-pending" + kCrashReportExtension, data))
        PrintConsole("CrashReporter: saved copy of pending crash report.\n");
    else
        PrintConsole("CrashReporter: couldn't save copy of pending crash report.\n");
    // Parsed here only to describe the crash on the console; the saved files are not affected by a
    // failure.
    CrashReportRecord record;
    std::string error;
    if (ParseCrashReport(data.data(), data.size(), record, &error))
        PrintConsole("%s", DescribeCrashReport(record).c_str());
    else
        PrintConsole("CrashReporter: Could not parse crash report: %s\n", error.c_str());
}

namespace
{
std::terminate_handler s_PreviousTerminate = nullptr;
}

void LogUncaughtException()
{
    // Only a terminate with an exception in flight has something to tell.
    if (std::exception_ptr current = std::current_exception())
    {
        int status = 0;
        const std::type_info* type = abi::__cxa_current_exception_type();
        char* name = type != nullptr ? abi::__cxa_demangle(type->name(), nullptr, nullptr, &status) : nullptr;
        std::string reason;
        // Rethrowing is the way to reach the exception object; one that does not derive from
        // std::exception leaves the reason empty.
        try
        {
            std::rethrow_exception(current);
        }
        catch (const std::exception& e)
        {
            reason = e.what();
        }
        catch (...)
        {
        }
        // The call stack is the crash report's: the abort below writes it.
        PrintConsole("Uncaught exception: %s: %s\n", name != nullptr ? name : (type ? type->name() : "unknown"), reason.c_str());
        // __cxa_demangle allocates with malloc, so free is the matching release; null is fine.
        std::free(name);
    }
    // The comparison with itself prevents endless recursion if this handler was also the previous
    // one.
    if (s_PreviousTerminate != nullptr && s_PreviousTerminate != &LogUncaughtException)
        s_PreviousTerminate();
    // Raises SIGABRT, which brings an armed CrashSignalHandler in to write the report.
    std::abort();
}

void StartCrashReporter(const CrashReporterPaths& paths)
{
    CrashState& s = S();
    if (s.callbackInstalled.exchange(true))
    {
        PrintConsole("Crash callback already added!\n");
        return;
    }
    // Has to precede ArmHandler: a crash after arming truncates the live file and would destroy
    // the last run's report.
    SavePendingCrashReport(paths);
    const std::string liveFolder = s_Live.substr(0, s_Live.rfind('/'));
    // Made now because the handler only opens the file and creates no folders.
    MakeFolders(liveFolder);
    GetGlobalCallbacks().logMessage.Register(&OnLogMessage);
    ArmHandler();
    PrintConsole("CrashReporter: initialized\n");
    s_PreviousTerminate = std::set_terminate(&LogUncaughtException);
}

void StopCrashReporter()
{
    CrashState& s = S();
    // The exchange makes a second stop harmless: the saved actions are put back only if the
    // handler was armed.
    if (s.armed.exchange(false))
    {
        for (int signal : kSignals)
            sigaction(signal, &s.previous[signal], nullptr);
        // The alternate stack is switched off but its memory is kept, and ArmHandler uses it
        // again.
        stack_t disable {};
        disable.ss_flags = SS_DISABLE;
        sigaltstack(&disable, nullptr);
    }
    if (s.callbackInstalled.exchange(false))
        GetGlobalCallbacks().logMessage.Unregister(&OnLogMessage);
}

bool IsCrashReporterArmed() { return S().armed.load(); }
std::string GetCrashReportsPath() { return s_Reports; }
std::string GetLiveCrashReportPath() { return s_Live; }

// Stores a script exception for the report and then crashes on purpose. Off the main thread it
// returns without doing anything, so a caller there must not count on the process ending.
void RecordManagedExceptionAndCrash(const char* type, const char* message, const char* stackTrace)
{
    if (!IsMainThread())
        return;
    CrashState& s = S();
    CopyText(s.exceptionType, sizeof(s.exceptionType), type);
    CopyText(s.exceptionMessage, sizeof(s.exceptionMessage), message);
    CopyText(s.exceptionStack, sizeof(s.exceptionStack), stackTrace);
    s.exceptionSet.store(true);
    // On x86-64 this raises SIGILL, so the normal handler writes the report, with the exception
    // stored above as one of its sections.
    __builtin_trap();
}

bool RegisterCrashReportSecret(const char* secret)
{
    CrashState& s = S();
    // A secret too long for its slot is refused rather than cut, and the caller learns of it from
    // the result.
    if (secret == nullptr || secret[0] == 0 || std::strlen(secret) >= kSecretBytes)
        return false;
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.secretCount >= kSecrets)
        return false;
    CopyText(s.secrets[s.secretCount++], kSecretBytes, secret);
    return true;
}

void AddCrashLogLine(const char* text, int32_t logType, int32_t frame)
{
    CrashState& s = S();
    char line[kLineBytes];
    // Cut to the ring's line size before masking, so the masking sees exactly the text that will
    // be stored.
    CopyText(line, sizeof(line), text ? text : "");
    {
        // Secrets are masked before the line enters the ring; a secret cut by the
        // line's end is masked as far as it goes.
        std::lock_guard<std::mutex> lock(s.mutex);
        const size_t length = std::strlen(line);
        for (uint32_t i = 0; i < s.secretCount; ++i)
        {
            const char* secret = s.secrets[i];
            const size_t n = std::strlen(secret);
            for (size_t at = 0; at < length; ++at)
            {
                size_t k = 0;
                while (k < n && at + k < length && line[at + k] == secret[k])
                    ++k;
                // A full match is always masked. A partial one counts only at the line's end and
                // from four characters: if the line stops after 6 characters of a 10-character
                // secret, those 6 are masked, while 3 would stay.
                if (k == n || (k > 0 && at + k == length && k >= 4))
                    std::memset(line + at, '*', k);
            }
        }
    }
    const uint64_t seq = s.ringNext.fetch_add(1);
    RingEntry& e = s.ring[seq % kRingEntries];
    // Wall-clock time stored in milliseconds: 5 s and 250,000,000 ns become 5250.
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    e.state.store(1, std::memory_order_relaxed);
    e.sequence.store(seq, std::memory_order_relaxed);
    // Marked before any field changes (the fields' release stores keep it first):
    // a reader that copies past here fails its check.
    e.timestamp.store(uint64_t(now.tv_sec) * 1000 + uint64_t(now.tv_nsec / 1000000), std::memory_order_release);
    e.frame.store(frame, std::memory_order_release);
    e.type.store(logType, std::memory_order_release);
    AtomicStoreText(e.text, sizeof(e.text), line);
    // The release store comes last, so a reader that sees state 2 also sees the fields written
    // before it.
    e.state.store(2, std::memory_order_release);
}

bool SetCrashReportMetadata(const char* key, const char* value)
{
    CrashState& s = S();
    if (key == nullptr || key[0] == 0 || std::strlen(key) >= kKeyBytes)
        return false;
    std::lock_guard<std::mutex> lock(s.mutex);
    uint32_t count = s.metadataCount.load();
    uint32_t at = 0;
    // Finds the sorted place: with keys "a" and "c", a new "b" gets index 1. An existing key has
    // its value replaced in place, which works even when the table is full.
    while (at < count && std::strcmp(s.metadata[at].key, key) < 0)
        ++at;
    const bool replace = at < count && std::strcmp(s.metadata[at].key, key) == 0;
    if (!replace && count >= kMetadataEntries)
        return false;
    // Odd while entries move: the handler's copies of this moment are thrown away.
    s.metadataVersion.fetch_add(1, std::memory_order_acq_rel);
    if (!replace)
    {
        // Moves from the end backwards so that no entry is overwritten before it has been copied.
        // The one buffer serves both texts because values are larger than keys.
        for (uint32_t i = count; i > at; --i)
        {
            char moved[kValueBytes];
            AtomicLoadText(moved, kKeyBytes, s.metadata[i - 1].key);
            AtomicStoreText(s.metadata[i].key, kKeyBytes, moved);
            AtomicLoadText(moved, kValueBytes, s.metadata[i - 1].value);
            AtomicStoreText(s.metadata[i].value, kValueBytes, moved);
        }
        AtomicStoreText(s.metadata[at].key, kKeyBytes, key);
    }
    AtomicStoreText(s.metadata[at].value, kValueBytes, value ? value : "");
    // The count grows only after the entry is filled, and still inside the odd phase.
    if (!replace)
        s.metadataCount.store(count + 1, std::memory_order_release);
    // Even again: copies the handler makes from here on can pass its check.
    s.metadataVersion.fetch_add(1, std::memory_order_release);
    return true;
}

// Writes the same sections the crash callback adds, to a descriptor that stays open and belongs to
// the caller.
void AppendCrashEngineSections(int fd)
{
    Writer w;
    w.fd = fd;
    WriteEngineSections(w);
    w.Flush();
}

void ClearCrashReportData()
{
    CrashState& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Numbering restarts at 0 below, so old lines would match new sequence numbers; state 0 keeps
    // readers from accepting them.
    for (RingEntry& e : s.ring)
        e.state.store(0);
    s.ringNext.store(0);
    s.metadataCount.store(0);
    s.secretCount = 0;
    s.exceptionSet.store(false);
}

// Works in two passes: it reads all the sections first and then matches frames to images, since
// the writer puts the stack ahead of the images. On failure the error text is set, if wanted, and
// the record may be partly filled.
bool ParseCrashReport(const uint8_t* data, size_t size, CrashReportRecord& out, std::string* error)
{
    out = CrashReportRecord();
    auto fail = [error](const char* why) {
        if (error)
            *error = why;
        return false;
    };
    if (data == nullptr || size == 0)
        return fail("empty report");
    Reader top {data, data + size};
    std::vector<ParsedImage> images;
    std::vector<std::vector<uint64_t>> threadFrames;
    bool formatSeen = false;
    while (top.p < top.end)
    {
        uint32_t field = 0, wire = 0;
        uint64_t number = 0;
        Reader nested {nullptr, nullptr};
        if (!top.Field(field, wire, number, nested))
            return fail("damaged field");
        // The writer puts only length-delimited fields at the top level; others are stepped over,
        // as are unknown section numbers.
        if (wire != 2)
            continue;
        if (field == 15)
            formatSeen = Text(nested) == "sedge-crash-1";
        else if (field == 1 || field == 2 || field == 3 || field == 10 || field == 11 || field == 12)
        {
            // Fresh for each section, so a field that is absent keeps its default instead of a
            // value from the section before.
            ParsedImage image;
            CrashReportThread thread;
            std::vector<uint64_t> frames;
            CrashReportLogEntry log;
            std::string key, value;
            while (nested.p < nested.end)
            {
                uint32_t f = 0, w = 0;
                uint64_t n = 0;
                Reader t {nullptr, nullptr};
                if (!nested.Field(f, w, n, t))
                    return fail("damaged section");
                const bool isText = w == 2;
                switch (field)
                {
                    case 1:
                        if (f == 1 && isText) out.signalName = Text(t);
                        if (f == 2 && isText) out.signalCode = Text(t);
                        if (f == 3 && w == 0) out.faultAddress = n;
                        break;
                    case 2:
                        if (f == 1 && w == 0) thread.number = int32_t(n);
                        if (f == 2 && w == 0) thread.crashed = n != 0;
                        if (f == 3 && w == 0) frames.push_back(n);
                        break;
                    case 3:
                        if (f == 1 && w == 0) image.base = n;
                        if (f == 2 && w == 0) image.size = n;
                        if (f == 3 && isText) image.name = Text(t);
                        if (f == 4 && isText) image.buildId = Text(t);
                        break;
                    case 10:
                        out.hasManagedException = true;
                        if (f == 1 && isText) out.exceptionType = Text(t);
                        if (f == 2 && isText) out.exceptionMessage = Text(t);
                        if (f == 3 && isText) out.exceptionStackTrace = Text(t);
                        break;
                    case 11:
                        if (f == 1 && isText) log.text = Text(t);
                        if (f == 2 && w == 0) log.timestamp = n;
                        if (f == 3 && w == 0) log.frame = int32_t(n);
                        if (f == 4 && w == 0) log.type = int32_t(n);
                        break;
                    default:
                        if (f == 1 && isText) key = Text(t);
                        if (f == 2 && isText) value = Text(t);
                        break;
                }
            }
            if (field == 2)
            {
                out.threads.push_back(thread);
                // Kept in step with out.threads, so index t means the same thread in both lists.
                threadFrames.push_back(frames);
            }
            else if (field == 3)
                images.push_back(image);
            else if (field == 10)
                out.hasManagedException = true;
            else if (field == 11)
                out.logs.push_back(log);
            else if (field == 12)
                out.metadata[key] = value;
        }
    }
    // Tested at the end, so the format mark may stand anywhere in the data.
    if (!formatSeen)
        return fail("not a crash report");
    for (size_t t = 0; t < out.threads.size(); ++t)
    {
        for (uint64_t ip : threadFrames[t])
        {
            CrashReportFrame frame;
            frame.instructionPointer = ip;
            // Address and image base are both compared by their low 36 bits: 0x7f1234567890 in an
            // image at 0x7f1234560000 compares as 0x234567890 against 0x234560000 and gives offset
            // 0x7890.
            const uint64_t address = ip & 0xFFFFFFFFFull;
            bool found = false;
            for (size_t i = 0; i < images.size() && !found; ++i)
            {
                const ParsedImage& image = images[i];
                const uint64_t base = image.base & 0xFFFFFFFFFull;
                // The first test keeps the subtraction from wrapping, and the first image that
                // fits wins.
                if (address >= base && address - base < image.size)
                {
                    found = true;
                    frame.imageUUID = image.buildId;
                    frame.imageName = image.name;
                    frame.imageBase = image.base;
                    // Relies on the order in which the images were stored: dl_iterate_phdr visits
                    // the main program first.
                    frame.isMainImage = i == 0;
                    frame.offset = address - base;
                }
            }
            if (!found)
                frame.imageName = "Unknown";
            out.threads[t].frames.push_back(frame);
        }
    }
    return true;
}

// Needs the paths set by SavePendingCrashReport. A file that cannot be read or parsed is left in
// place; a parsed one is removed, and the result is true even if the removal fails.
bool ReadPendingCrashReport(CrashReportRecord& out)
{
    const std::string path = s_Reports + "/crash-pending" + kCrashReportExtension;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
    {
        PrintConsole("CrashReporter: No pending report exists at %s\n", path.c_str());
        return false;
    }
    std::vector<uint8_t> data;
    if (!ReadFile(path, data))
    {
        PrintConsole("CrashReporter: failed to load crash report data: %s\n", std::strerror(errno));
        return false;
    }
    std::string error;
    if (!ParseCrashReport(data.data(), data.size(), out, &error))
    {
        PrintConsole("CrashReporter: Could not parse crash report: %s\n", error.c_str());
        return false;
    }
    if (std::remove(path.c_str()) == 0)
        PrintConsole("CrashReporter: Successfully deleted pending crash report after sending it: %s\n", path.c_str());
    else
        PrintConsole("CrashReporter: Failed to delete pending crash report after sending it: %s - Error: %s\n", path.c_str(),
            std::strerror(errno));
    return true;
}

std::string DescribeCrashReport(const CrashReportRecord& record)
{
    std::ostringstream text;
    char address[32];
    std::snprintf(address, sizeof(address), "0x%llx", static_cast<unsigned long long>(record.faultAddress));
    text << "CrashReporter: signal " << record.signalName << " (" << record.signalCode << ") at " << address << "\n";
    if (record.hasManagedException)
        text << "CrashReporter: script exception " << record.exceptionType << ": " << record.exceptionMessage << "\n";
    for (const CrashReportThread& thread : record.threads)
    {
        text << "CrashReporter: thread " << thread.number << (thread.crashed ? " crashed" : "") << "\n";
        int index = 0;
        for (const CrashReportFrame& frame : thread.frames)
        {
            char line[96];
            std::snprintf(line, sizeof(line), "  #%-2d 0x%016llx +0x%llx ", index++,
                static_cast<unsigned long long>(frame.instructionPointer), static_cast<unsigned long long>(frame.offset));
            // Only the last part of the image path is shown: "/usr/lib/libm.so" is printed as
            // "libm.so".
            const size_t slash = frame.imageName.rfind('/');
            text << line << (slash == std::string::npos ? frame.imageName : frame.imageName.substr(slash + 1)) << "\n";
        }
    }
    return text.str();
}
