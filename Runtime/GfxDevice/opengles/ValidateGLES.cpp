/*
 * Puts a checking layer between the device and the OpenGL ES driver. Install saves the driver's
 * entry points in s_Real and fills the table with wrappers. A wrapper builds a Call guard, checks
 * its arguments where a hand-written version exists, and calls the driver through s_Real. The
 * guard holds s_Lock for the whole call, so buffer records, deleted names and pending errors are
 * handled by one thread at a time. Uploads are mirrored in s_Buffers, which lets draws be checked
 * without reading GPU memory. Problems go to Report, and PrintSummary prints the totals at exit.
 */
#include "Runtime/GfxDevice/opengles/ValidateGLES.h"

#include <EGL/egl.h>
#include <execinfo.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/opengles/ApiGLES.h"
#include "Runtime/Utilities/Argv.h"

namespace ValidateGLES
{
namespace
{
// Numbers the entry points in the order of SEDGE_GLES_ENTRY_POINTS. EntryName builds its strings
// from the same list, so a number indexes its own name, and the numbers also keep the generic
// wrappers apart as template arguments. kEntryCount stands for "no entry".
enum Entry : uint32_t
{
#define SEDGE_VALIDATE_ENTRY(type, name) k_##name,
    SEDGE_GLES_ENTRY_POINTS(SEDGE_VALIDATE_ENTRY)
#undef SEDGE_VALIDATE_ENTRY
    kEntryCount
};

// The "?" covers kEntryCount, which s_InsideEntry holds while nobody is inside the layer. Enter
// can read that value when the other thread leaves between the failed try_lock and the load.
const char* EntryName(uint32_t entry)
{
    static const char* const kNames[] = {
#define SEDGE_VALIDATE_NAME(type, name) #name,
        SEDGE_GLES_ENTRY_POINTS(SEDGE_VALIDATE_NAME)
#undef SEDGE_VALIDATE_NAME
    };
    return entry < kEntryCount ? kNames[entry] : "?";
}

// The driver's own entry points, as the table held them when the layer went in.
EntryPointsGLES s_Real;
// What the layer put into the table (a table installed again keeps its real entries).
EntryPointsGLES s_Ours;
// Not in the device's table: the layer asks for vertex array state itself.
PFNGLGETVERTEXATTRIBIVPROC s_GetVertexAttribiv = nullptr;
PFNGLGETVERTEXATTRIBPOINTERVPROC s_GetVertexAttribPointerv = nullptr;
// Lets BufferSize ask GL about a buffer whose size the layer has not recorded. It is tested for
// null before use.
PFNGLGETBUFFERPARAMETERI64VPROC s_GetBufferParameteri64v = nullptr;

std::atomic<bool> s_Installed{false};
// Counted on entry to a call, so it doubles as the sequence number printed in reports and stored
// with retired mappings.
std::atomic<uint64_t> s_Calls{0};
// Goes up for reports that are not printed as well, so the total at exit can be larger than the
// number of lines on stderr.
std::atomic<uint64_t> s_Reports{0};
std::atomic<void (*)(const char*)> s_Hook{nullptr};

// One call at a time goes through the layer; the thread inside and its context.
std::mutex s_Lock;
// This and the next two describe the thread that holds s_Lock. They are atomic because Enter reads
// them after try_lock has failed, when it does not own the lock. Zero, EGL_NO_CONTEXT and
// kEntryCount are their idle values.
std::atomic<uint64_t> s_InsideThread{0};
std::atomic<EGLContext> s_InsideContext{EGL_NO_CONTEXT};
std::atomic<uint32_t> s_InsideEntry{kEntryCount};

// Limits for stderr output: reports 1 to 12 carry a stack, 13 to 200 are the line alone, and from
// 201 on just the counter moves. Reports given to a hook are not limited.
constexpr int kPrintedReports = 200;
constexpr int kReportsWithStack = 12;

// Turns the pthread handle into an integer that can be stored in an atomic and printed. Zero is
// used elsewhere as "no thread".
uint64_t ThreadNumber()
{
    return uint64_t(pthread_self());
}

// The attribute lets the compiler check the arguments from the third on against the format string
// in the second.
void Report(uint32_t entry, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Formats the detail first, then wraps it with the entry name, call number and thread. Both
// buffers are on the stack and the printf calls are bounded, so an overlong message loses its
// tail. The callers hold s_Lock, which is not recursive: a hook that called GL through the table
// from here would try to take the lock its own thread already has.
void Report(uint32_t entry, const char* format, ...)
{
    char message[768];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof(message), format, args);
    va_end(args);
    char line[1024];
    std::snprintf(line, sizeof(line), "GL validation error: %s: %s (call %llu, thread %llx)", EntryName(entry), message,
        (unsigned long long)s_Calls.load(std::memory_order_relaxed), (unsigned long long)ThreadNumber());
    // fetch_add returns the old value, so adding one numbers the first report 1, which is what the
    // two limits below compare with.
    const uint64_t n = s_Reports.fetch_add(1) + 1;
    if (void (*hook)(const char*) = s_Hook.load())
    {
        hook(line);
        return;
    }
    if (n <= uint64_t(kPrintedReports))
    {
        std::fprintf(stderr, "%s\n", line);
        if (n <= uint64_t(kReportsWithStack))
        {
            void* frames[24];
            const int count = backtrace(frames, 24);
            // Descriptor 2 is stderr. The symbols are written straight to it, without the heap
            // allocation that backtrace_symbols makes.
            backtrace_symbols_fd(frames, count, 2);
        }
        std::fflush(stderr);
    }
}

std::atomic<uint8_t> s_TouchSink{0};

// Reads every byte of a range the driver is about to read, so that a sanitizer
// reports a short caller buffer here, with the caller's stack.
void Touch(const void* data, size_t bytes)
{
    // Null is a normal argument for calls such as glBufferData that just allocate. The test for
    // zero also keeps bytes - 1 below from wrapping round.
    if (data == nullptr || bytes == 0)
        return;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    uint8_t sum = 0;
    // The loop steps 64 bytes at a time and the last byte is read apart. For 130 bytes the reads
    // are at 0, 64, 128 and 129, so a block that ends early is met at its end even where the steps
    // pass over it.
    for (size_t i = 0; i < bytes; i += 64)
        sum ^= p[i];
    sum ^= p[bytes - 1];
    // Storing the sum gives the reads a visible result, so the compiler does not drop them as
    // unused.
    s_TouchSink.store(sum, std::memory_order_relaxed);
}

// Values past this magnitude are as good as infinite to the rasteriser.
constexpr float kHugeValue = 1e18f;

// NaN is the one value that differs from itself, which the first test uses. Infinities fail the
// magnitude tests, so no separate check is needed. Exactly 1e18 still passes.
bool IsBadFloat(float value)
{
    return !(value == value) || value > kHugeValue || value < -kHugeValue;
}

// A float input of a call (uniforms): a value that is not finite or is huge is reported.
void CheckFloats(uint32_t entry, const GLfloat* values, size_t count, GLint location)
{
    if (values == nullptr)
        return;
    // Stops at the first bad value, so a call gives one report however many of its values are bad.
    for (size_t i = 0; i < count; ++i)
        if (IsBadFloat(values[i]))
        {
            Report(entry, "value %zu of %zu for location %d is %g", i, count, location, double(values[i]));
            return;
        }
}

// --- Per-context state: errors raised and not yet read

std::unordered_map<EGLContext, GLenum> s_PendingErrors;
// The entry that raised the pending error. Enter reports the error during a later call, and
// without this it would be put down to that later call.
std::unordered_map<EGLContext, uint32_t> s_PendingErrorEntry;

const char* ErrorName(GLenum error)
{
    switch (error)
    {
        case GL_INVALID_ENUM: return "GL_INVALID_ENUM";
        case GL_INVALID_VALUE: return "GL_INVALID_VALUE";
        case GL_INVALID_OPERATION: return "GL_INVALID_OPERATION";
        case GL_OUT_OF_MEMORY: return "GL_OUT_OF_MEMORY";
        case GL_INVALID_FRAMEBUFFER_OPERATION: return "GL_INVALID_FRAMEBUFFER_OPERATION";
        default: return "an error";
    }
}

// --- Buffers: storage sizes, contents as uploaded, mappings

constexpr size_t kGuard = 1024;
constexpr uint8_t kGuardByte = 0xA5;
constexpr uint8_t kRetiredByte = 0xD7;
// Retired blocks stay allocated so that a late write through an old pointer lands in memory the
// layer still owns and can inspect. Beyond this many, the oldest is checked and freed.
constexpr size_t kRetiredKept = 64;

// One live mapping of a buffer range. The caller is given User(), an address inside the layer's
// own block, and CopyToDriver carries its bytes over to real. A non-null block is what the layer
// takes as "mapped". The record owns the block until Retire hands it on; copying a Mapping copies
// the pointers and not the bytes.
struct Mapping
{
    uint8_t* real = nullptr;   // the driver's pointer
    uint8_t* block = nullptr;  // guard, the caller's copy, guard
    int64_t offset = 0, length = 0;
    uint32_t access = 0;
    uint8_t* User() const { return block + kGuard; }
    // A range of 16 bytes takes 1024 + 16 + 1024 = 2064 bytes.
    size_t BlockBytes() const { return size_t(length) + 2 * kGuard; }
};

// The layer's record of one buffer object. When MapBufferRange learns a size from GL, contents
// stays empty while size is set, so code that reads contents must check its length as well as
// known. Once known is false, it takes new storage from glBufferData, or a fresh record from
// glGenBuffers, to make it true again.
struct Buffer
{
    int64_t size = -1;  // no storage yet
    std::vector<uint8_t> contents;
    bool known = true;  // contents as the layer saw them uploaded (the GPU never wrote them)
    Mapping map;
};

// A block whose mapping has ended, filled with kRetiredByte. It is a plain owner: the memory is
// released in Retire when the queue is full, or in PrintSummary. The buffer and call are kept for
// the report, since the buffer's own record may be gone by then.
struct Retired
{
    uint8_t* block;
    size_t bytes;
    uint32_t buffer;
    uint64_t call;
};

// Keyed by name alone, without the context, so a name is taken to mean the same buffer in every
// context.
std::unordered_map<uint32_t, Buffer> s_Buffers;
std::deque<Retired> s_Retired;
// Counts maps and unmaps together. Each 64th one triggers a scan of the retired blocks, which
// spreads the cost of reading them all.
uint64_t s_MapEvents = 0;

// Names deleted and not made again: binding one is a use after delete.
std::unordered_set<uint32_t> s_DeletedBuffers, s_DeletedTextures;

// Gives the glGet name that returns the buffer bound to a target. An unlisted target gives 0,
// which BoundBuffer turns into "no buffer" without asking GL.
uint32_t BindingOf(GLenum target)
{
    switch (target)
    {
        case GL_ARRAY_BUFFER: return GL_ARRAY_BUFFER_BINDING;
        case GL_ELEMENT_ARRAY_BUFFER: return GL_ELEMENT_ARRAY_BUFFER_BINDING;
        case GL_COPY_READ_BUFFER: return GL_COPY_READ_BUFFER_BINDING;
        case GL_COPY_WRITE_BUFFER: return GL_COPY_WRITE_BUFFER_BINDING;
        case GL_PIXEL_PACK_BUFFER: return GL_PIXEL_PACK_BUFFER_BINDING;
        case GL_PIXEL_UNPACK_BUFFER: return GL_PIXEL_UNPACK_BUFFER_BINDING;
        case GL_UNIFORM_BUFFER: return GL_UNIFORM_BUFFER_BINDING;
        case GL_TRANSFORM_FEEDBACK_BUFFER: return GL_TRANSFORM_FEEDBACK_BUFFER_BINDING;
        case GL_SHADER_STORAGE_BUFFER: return GL_SHADER_STORAGE_BUFFER_BINDING;
        case GL_DRAW_INDIRECT_BUFFER: return GL_DRAW_INDIRECT_BUFFER_BINDING;
        case GL_DISPATCH_INDIRECT_BUFFER: return GL_DISPATCH_INDIRECT_BUFFER_BINDING;
        case GL_ATOMIC_COUNTER_BUFFER: return GL_ATOMIC_COUNTER_BUFFER_BINDING;
        case GL_TEXTURE_BUFFER: return GL_TEXTURE_BUFFER_BINDING;
        default: return 0;
    }
}

// Goes straight to s_Real. The same query through the table would enter the guard again while this
// thread holds s_Lock.
GLint GetInteger(GLenum pname)
{
    GLint value = 0;
    s_Real.glGetIntegerv(pname, &value);
    return value;
}

// Asks GL for the binding and keeps no shadow of it, so bindings changed by a vertex array switch
// come out right: the element array binding belongs to the vertex array object.
uint32_t BoundBuffer(GLenum target)
{
    const uint32_t binding = BindingOf(target);
    return binding != 0 ? uint32_t(GetInteger(binding)) : 0;
}

// Looks a record up without creating one, unlike s_Buffers[name]. The pointer stays good while
// other buffers are added, as unordered_map does not move its elements, but not after this name is
// erased.
Buffer* Known(uint32_t name)
{
    auto it = s_Buffers.find(name);
    return it != s_Buffers.end() ? &it->second : nullptr;
}

// The storage size of a bound buffer: the layer's record, else GL's answer.
int64_t BufferSize(uint32_t name, GLenum target)
{
    // The record comes first. GL's answer is for whatever is bound to target, so callers must pass
    // a target that name is bound to. The result is -1 when neither source knows the size.
    if (Buffer* b = Known(name); b != nullptr && b->size >= 0)
        return b->size;
    GLint64 size = -1;
    if (s_GetBufferParameteri64v != nullptr)
        s_GetBufferParameteri64v(target, GL_BUFFER_SIZE, &size);
    return size;
}

// Mirrors an upload into the recorded contents. A range that does not fit entirely is ignored and
// not clipped; the callers report bad ranges themselves. Null data leaves the bytes as they were.
void WriteContents(Buffer& b, int64_t offset, const void* data, int64_t bytes)
{
    if (bytes <= 0 || offset < 0 || offset + bytes > int64_t(b.contents.size()))
        return;
    if (data != nullptr)
        std::memcpy(b.contents.data() + offset, data, size_t(bytes));
}

// Looks for bytes that no longer hold the retired fill, and reports the first and last of them
// relative to the mapped range. With a guard of 1024, a change at block index 1030 is printed as
// byte 6, and one at index 1020 as byte -4.
void CheckRetired(uint32_t entry, const Retired& r)
{
    for (size_t i = 0; i < r.bytes; ++i)
        if (r.block[i] != kRetiredByte)
        {
            size_t last = i;
            for (size_t j = r.bytes; j-- > i;)
                if (r.block[j] != kRetiredByte)
                {
                    last = j;
                    break;
                }
            Report(entry,
                "bytes [%lld, %lld] of a mapped range of buffer %u were written after its unmap at call %llu: a stale "
                "pointer into the driver's memory",
                (long long)i - (long long)kGuard, (long long)last - (long long)kGuard, r.buffer, (unsigned long long)r.call);
            // Filling the block again means one stale write is reported once, while a further
            // write to the same block is still noticed.
            std::memset(r.block, kRetiredByte, r.bytes);
            return;
        }
}

void CheckAllRetired(uint32_t entry)
{
    for (const Retired& r : s_Retired)
        CheckRetired(entry, r);
}

// Ends a mapping on the layer's side: the block is overwritten, queued, and dropped from the
// record. Callers must have checked the guards and copied out what they need first, as the fill
// destroys both. A record with no block is left alone.
void Retire(uint32_t entry, uint32_t name, Mapping& m)
{
    if (m.block == nullptr)
        return;
    std::memset(m.block, kRetiredByte, m.BlockBytes());
    s_Retired.push_back(Retired{m.block, m.BlockBytes(), name, s_Calls.load(std::memory_order_relaxed)});
    // The oldest block gets a last check before its memory is freed, because a stale write cannot
    // be seen in it afterwards.
    while (s_Retired.size() > kRetiredKept)
    {
        CheckRetired(entry, s_Retired.front());
        std::free(s_Retired.front().block);
        s_Retired.pop_front();
    }
    // The queue owns the block now. Clearing the record prevents a second release and marks the
    // buffer as unmapped.
    m = Mapping();
}

// Checks the fill on both sides of a live mapping. The front guard is scanned upwards to find the
// changed byte farthest from the range: a change first seen at index 1020 means the write began 4
// bytes before it.
void CheckGuards(uint32_t entry, uint32_t name, const Mapping& m)
{
    const uint8_t* front = m.block;
    for (size_t i = 0; i < kGuard; ++i)
        if (front[i] != kGuardByte)
        {
            Report(entry, "the caller wrote %zu bytes before the mapped range [%lld, +%lld) of buffer %u", kGuard - i,
                (long long)m.offset, (long long)m.length, name);
            break;
        }
    // The back guard is scanned from its far end, so the first change found is the farthest one.
    // Index 3 means the caller went 4 bytes past the end.
    const uint8_t* back = m.User() + m.length;
    for (size_t i = kGuard; i-- > 0;)
        if (back[i] != kGuardByte)
        {
            Report(entry, "the caller wrote %zu bytes past the end of the mapped range [%lld, +%lld) of buffer %u", i + 1,
                (long long)m.offset, (long long)m.length, name);
            break;
        }
}

// Copies [from, from + bytes) of the range (range-relative) into the driver's memory.
void CopyToDriver(uint32_t name, Buffer& b, int64_t from, int64_t bytes)
{
    if (bytes <= 0)
        return;
    // Source and destination use the same range-relative offset, while the recorded contents are
    // indexed from the start of the buffer, hence map.offset. A range at 256 with from = 16 goes
    // to byte 272 of the contents.
    std::memcpy(b.map.real + from, b.map.User() + from, size_t(bytes));
    if (b.known)
        WriteContents(b, b.map.offset + from, b.map.User() + from, bytes);
    (void)name;
}

// --- Pixel transfers

struct PixelStore
{
    int32_t alignment = 4, rowLength = 0, imageHeight = 0, skipPixels = 0, skipRows = 0, skipImages = 0;
};

// Reads the pixel-store state from GL at the time of the transfer, so the layer need not follow
// glPixelStorei. Packing has no image height or skipped images in OpenGL ES, and those fields keep
// their zero defaults.
PixelStore ReadPixelStore(bool pack)
{
    PixelStore s;
    if (pack)
    {
        s.alignment = GetInteger(GL_PACK_ALIGNMENT);
        s.rowLength = GetInteger(GL_PACK_ROW_LENGTH);
        s.skipPixels = GetInteger(GL_PACK_SKIP_PIXELS);
        s.skipRows = GetInteger(GL_PACK_SKIP_ROWS);
    }
    else
    {
        s.alignment = GetInteger(GL_UNPACK_ALIGNMENT);
        s.rowLength = GetInteger(GL_UNPACK_ROW_LENGTH);
        s.imageHeight = GetInteger(GL_UNPACK_IMAGE_HEIGHT);
        s.skipPixels = GetInteger(GL_UNPACK_SKIP_PIXELS);
        s.skipRows = GetInteger(GL_UNPACK_SKIP_ROWS);
        s.skipImages = GetInteger(GL_UNPACK_SKIP_IMAGES);
    }
    return s;
}

// Bytes a pixel takes for a format and type; 0 for a combination the layer does not know.
uint32_t PixelBytes(GLenum format, GLenum type)
{
    switch (type)
    {
        // Packed types hold a whole pixel in one value, so the type alone gives the size and the
        // format is not looked at.
        case GL_UNSIGNED_SHORT_5_6_5: case GL_UNSIGNED_SHORT_4_4_4_4: case GL_UNSIGNED_SHORT_5_5_5_1: return 2;
        case GL_UNSIGNED_INT_2_10_10_10_REV: case GL_UNSIGNED_INT_10F_11F_11F_REV: case GL_UNSIGNED_INT_5_9_9_9_REV:
        case GL_UNSIGNED_INT_24_8: return 4;
        case GL_FLOAT_32_UNSIGNED_INT_24_8_REV: return 8;
        default: break;
    }
    uint32_t component = 0;
    switch (type)
    {
        case GL_UNSIGNED_BYTE: case GL_BYTE: component = 1; break;
        case GL_UNSIGNED_SHORT: case GL_SHORT: case GL_HALF_FLOAT: case GL_HALF_FLOAT_OES: component = 2; break;
        case GL_UNSIGNED_INT: case GL_INT: case GL_FLOAT: component = 4; break;
        default: return 0;
    }
    // The size is that of one component times the number of components: GL_RGBA with GL_HALF_FLOAT
    // is 2 * 4 = 8 bytes.
    switch (format)
    {
        case GL_RED: case GL_RED_INTEGER: case GL_ALPHA: case GL_LUMINANCE: case GL_DEPTH_COMPONENT: case GL_STENCIL_INDEX:
            return component;
        case GL_RG: case GL_RG_INTEGER: case GL_LUMINANCE_ALPHA: case GL_DEPTH_STENCIL: return component * 2;
        case GL_RGB: case GL_RGB_INTEGER: return component * 3;
        case GL_RGBA: case GL_RGBA_INTEGER: case GL_BGRA_EXT: return component * 4;
        default: return 0;
    }
}

// The bytes from the start of the client block to the end of the last pixel GL reads or writes.
int64_t TransferBytes(const PixelStore& s, int64_t width, int64_t height, int64_t depth, uint32_t pixel)
{
    if (width <= 0 || height <= 0 || depth <= 0 || pixel == 0)
        return 0;
    // Rows start on a multiple of the alignment, but the last row counts just up to its last
    // pixel. For 3 x 2 pixels of 3 bytes at alignment 4, a row of 9 bytes has a stride of 12, and
    // the result is 12 + 9 = 21, not 24. A row length or image height of 0 means "use the size of
    // the transfer".
    const int64_t alignment = std::max(1, s.alignment);
    const int64_t rowPixels = s.rowLength > 0 ? s.rowLength : width;
    const int64_t rowStride = (rowPixels * pixel + alignment - 1) / alignment * alignment;
    const int64_t rows = s.imageHeight > 0 ? s.imageHeight : height;
    const int64_t imageStride = rowStride * rows;
    return (s.skipImages + depth - 1) * imageStride + (s.skipRows + height - 1) * rowStride + (s.skipPixels + width) * pixel;
}

// Checks the client bytes of an upload (or the unpack buffer range it reads).
void CheckUpload(uint32_t entry, int64_t width, int64_t height, int64_t depth, GLenum format, GLenum type, const void* pixels,
    int64_t compressedBytes = -1)
{
    // Compressed uploads state their own byte count, and then format and type are not used. The
    // default of -1 asks for the size to be worked out from the pixel-store state.
    int64_t bytes = compressedBytes;
    if (bytes < 0)
    {
        const uint32_t pixel = PixelBytes(format, type);
        if (pixel == 0)
        {
            Report(entry, "format 0x%x with type 0x%x is not a transfer the layer knows", format, type);
            return;
        }
        bytes = TransferBytes(ReadPixelStore(false), width, height, depth, pixel);
    }
    // With an unpack buffer bound, GL takes the pixels argument as a byte offset into that buffer.
    // It must not be read as an address, so the range is compared with the buffer's size instead.
    if (const uint32_t unpack = BoundBuffer(GL_PIXEL_UNPACK_BUFFER); unpack != 0)
    {
        const int64_t offset = int64_t(reinterpret_cast<uintptr_t>(pixels));
        const int64_t size = BufferSize(unpack, GL_PIXEL_UNPACK_BUFFER);
        if (offset < 0 || offset + bytes > size)
            Report(entry, "reads [%lld, +%lld) of unpack buffer %u of %lld bytes", (long long)offset, (long long)bytes, unpack,
                (long long)size);
        return;
    }
    Touch(pixels, size_t(bytes));
}

struct LevelSize
{
    GLint width = 0, height = 0, depth = 0;
};

// Asks GL for the size of a texture level on the texture bound to target. The entry point is
// tested because contexts below OpenGL ES 3.1 do not have it; the sizes are then left at zero.
LevelSize LevelOf(GLenum target, GLint level)
{
    LevelSize s;
    if (s_Real.glGetTexLevelParameteriv == nullptr)
        return s;
    s_Real.glGetTexLevelParameteriv(target, level, GL_TEXTURE_WIDTH, &s.width);
    s_Real.glGetTexLevelParameteriv(target, level, GL_TEXTURE_HEIGHT, &s.height);
    s_Real.glGetTexLevelParameteriv(target, level, GL_TEXTURE_DEPTH, &s.depth);
    return s;
}

// Compares a sub-image region with the level it writes to. The sums are made in 64 bits, so a
// large offset plus a size cannot wrap into range. A level depth of 0 counts as 1, which suits the
// 2D callers, who pass z = 0 and depth = 1. The driver is still called after a report.
void CheckRegion(uint32_t entry, GLenum target, GLint level, GLint x, GLint y, GLint z, GLsizei width, GLsizei height,
    GLsizei depth)
{
    const LevelSize s = LevelOf(target, level);
    if (x < 0 || y < 0 || z < 0 || width < 0 || height < 0 || depth < 0 || int64_t(x) + width > s.width ||
        int64_t(y) + height > s.height || int64_t(z) + depth > std::max(1, s.depth))
        Report(entry, "region (%d, %d, %d) + (%d x %d x %d) outside level %d of %d x %d x %d (target 0x%x)", x, y, z, width, height,
            depth, level, s.width, s.height, s.depth, target);
}

// --- The guard every call goes through

void Enter(uint32_t entry, EGLContext& context)
{
    s_Calls.fetch_add(1, std::memory_order_relaxed);
    context = eglGetCurrentContext();
    // A failed try_lock shows that another call is under way. The details of its thread are read
    // before waiting, because Leave clears them before it unlocks. Two threads on different
    // contexts just take turns; a report is made when both use the same context.
    if (!s_Lock.try_lock())
    {
        const uint64_t other = s_InsideThread.load();
        const EGLContext otherContext = s_InsideContext.load();
        const uint32_t otherEntry = s_InsideEntry.load();
        s_Lock.lock();
        if (otherContext == context && context != EGL_NO_CONTEXT && other != ThreadNumber())
            Report(entry, "called while thread %llx was inside %s on the same context", (unsigned long long)other,
                EntryName(otherEntry));
    }
    // Set while the lock is held, for a thread that fails try_lock during this call.
    s_InsideThread.store(ThreadNumber());
    s_InsideContext.store(context);
    s_InsideEntry.store(entry);
    if (context == EGL_NO_CONTEXT)
        Report(entry, "called with no context current on this thread: GL drops the call");
    else if (!IsApiGfxDeviceOwnerThread())
        Report(entry, "called on a thread that does not own the device");
    // An error still pending when another call begins was not read by the caller, so it is
    // reported here under the entry that raised it. The call number in that line is the one of the
    // present call. glGetError is left out, since it is the call that reads the error.
    if (entry != k_glGetError)
        if (auto it = s_PendingErrors.find(context); it != s_PendingErrors.end() && it->second != GL_NO_ERROR)
        {
            Report(s_PendingErrorEntry[context], "raised %s (0x%x), unread by the caller", ErrorName(it->second), it->second);
            it->second = GL_NO_ERROR;
        }
}

// Reads the driver's error flag straight after the call, so the error can be tied to this entry.
// That clears the flag in the driver, so the value is kept in s_PendingErrors for GetError to hand
// out. The entry is not polled when it is glGetError itself, nor without a context.
void Leave(uint32_t entry, EGLContext context)
{
    if (context != EGL_NO_CONTEXT && entry != k_glGetError && s_Real.glGetError != nullptr)
        if (const GLenum error = s_Real.glGetError(); error != GL_NO_ERROR)
        {
            GLenum& pending = s_PendingErrors[context];
            // The first unread error is kept and a later one does not replace it.
            if (pending == GL_NO_ERROR)
            {
                pending = error;
                s_PendingErrorEntry[context] = entry;
            }
        }
    // The idle values must be stored before the unlock; afterwards they could overwrite those of
    // the next thread to enter.
    s_InsideThread.store(0);
    s_InsideContext.store(EGL_NO_CONTEXT);
    s_InsideEntry.store(kEntryCount);
    s_Lock.unlock();
}

// Runs Enter and Leave around a wrapper's body, so early returns unlock too. The default value of
// context is set before the constructor body runs, so what Enter writes to it stays. Copying is
// disabled because a second destructor would unlock the mutex twice.
struct Call
{
    explicit Call(uint32_t e) : entry(e) { Enter(entry, context); }
    ~Call() { Leave(entry, context); }
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;
    uint32_t entry;
    EGLContext context = EGL_NO_CONTEXT;
};

// --- Every entry point: the guard around the driver's call

template <size_t I, class F>
struct Generic;

template <size_t I, class R, class... Args>
struct Generic<I, R (*)(Args...)>
{
    using Function = R (*)(Args...);
    static Function RealOf();
    static R GL_APIENTRY Call(Args... args)
    {
        // The qualified name is needed because the member function Call hides the guard type. The
        // guard is destroyed after the driver has returned, so Leave sees the errors of this call.
        ValidateGLES::Call guard(I);
        return RealOf()(args...);
    }
};

#define SEDGE_VALIDATE_REAL(type, name) \
    template <> \
    inline type Generic<k_##name, type>::RealOf() \
    { \
        return s_Real.name; \
    }
// Defines RealOf for each entry point. It reads s_Real at the time of the call, so entries taken
// by a later Install are used by wrappers already in the table.
SEDGE_GLES_ENTRY_POINTS(SEDGE_VALIDATE_REAL)
#undef SEDGE_VALIDATE_REAL

// An output of unknown count: the driver writes into the layer's block, and as
// many values as it wrote (seen against two fill patterns) go to the caller.
template <class T, class F, class... Args>
void GetThrough(F real, T* out, Args... args)
{
    // Room for 1024 values, the most this can pass back. The two blocks are per thread and per
    // instantiation, which keeps large arrays off the stack.
    constexpr size_t kMax = 1024;
    static thread_local T s_First[kMax], s_Second[kMax];
    std::memset(s_First, 0x7B, sizeof(s_First));
    std::memset(s_Second, 0x2C, sizeof(s_Second));
    // The query runs twice, so this suits calls that just read state. The two fills differ in each
    // byte, so a value left alone by the driver cannot match.
    real(args..., s_First);
    real(args..., s_Second);
    // A value the driver wrote is the same in both blocks; one it left differs.
    size_t count = 1;
    // The scan goes from the end down to index 1. A query that writes four integers, such as
    // GL_VIEWPORT, matches at 0 to 3 and differs from 4 on, so the scan stops at 3 and the count
    // is 4.
    for (size_t i = kMax; i-- > 1;)
        if (std::memcmp(&s_First[i], &s_Second[i], sizeof(T)) == 0)
        {
            count = i + 1;
            break;
        }
    if (out != nullptr)
        std::memcpy(out, s_First, count * sizeof(T));
}

// An output of a size the call gives: the caller's bytes are read first and the
// driver writes into a copy of them, so a short caller buffer is met here.
template <class F>
void WriteThrough(void* out, size_t bytes, F call)
{
    if (out == nullptr || bytes == 0)
    {
        call(out);
        return;
    }
    // The extra guard bytes give a driver that writes a little too much somewhere to do it without
    // touching the caller's memory. Starting from the caller's bytes means those the driver does
    // not write come back unchanged.
    std::vector<uint8_t> copy(bytes + kGuard, kGuardByte);
    std::memcpy(copy.data(), out, bytes);
    call(static_cast<void*>(copy.data()));
    std::memcpy(out, copy.data(), bytes);
}

// --- Buffers

void GL_APIENTRY BindBuffer(GLenum target, GLuint buffer)
{
    Call c(k_glBindBuffer);
    if (buffer != 0 && s_DeletedBuffers.count(buffer) != 0)
        Report(c.entry, "binds buffer %u after its deletion (target 0x%x)", buffer, target);
    s_Real.glBindBuffer(target, buffer);
    // Through these targets the GPU can write to the buffer, so the mirrored contents can no
    // longer be relied on. The flag is dropped at the bind, since the write itself is not seen by
    // the layer.
    if (target == GL_PIXEL_PACK_BUFFER || target == GL_TRANSFORM_FEEDBACK_BUFFER || target == GL_SHADER_STORAGE_BUFFER ||
        target == GL_ATOMIC_COUNTER_BUFFER)
        if (Buffer* b = Known(buffer))
            b->known = false;
}

// Shared by the two indexed binds. A negative size stands for "the whole buffer", as
// BindBufferBase passes, and skips the range check. Binding 0 is an unbind and needs no check.
void CheckBoundRange(uint32_t entry, GLenum target, GLuint buffer, GLintptr offset, GLsizeiptr size)
{
    if (buffer == 0)
        return;
    if (s_DeletedBuffers.count(buffer) != 0)
        Report(entry, "binds buffer %u after its deletion (target 0x%x)", buffer, target);
    if (target == GL_TRANSFORM_FEEDBACK_BUFFER || target == GL_SHADER_STORAGE_BUFFER || target == GL_ATOMIC_COUNTER_BUFFER)
        if (Buffer* b = Known(buffer))
            b->known = false;
    // The deletion check and the loss of known contents above apply to both kinds of bind; from
    // here on it is about the range.
    if (size < 0)
        return;
    if (Buffer* b = Known(buffer); b != nullptr && b->size >= 0 && (offset < 0 || int64_t(offset) + size > b->size))
        Report(entry, "binds [%lld, +%lld) of buffer %u of %lld bytes", (long long)offset, (long long)size, buffer,
            (long long)b->size);
}

void GL_APIENTRY BindBufferBase(GLenum target, GLuint index, GLuint buffer)
{
    Call c(k_glBindBufferBase);
    CheckBoundRange(c.entry, target, buffer, 0, -1);
    s_Real.glBindBufferBase(target, index, buffer);
}

void GL_APIENTRY BindBufferRange(GLenum target, GLuint index, GLuint buffer, GLintptr offset, GLsizeiptr size)
{
    Call c(k_glBindBufferRange);
    CheckBoundRange(c.entry, target, buffer, offset, size);
    s_Real.glBindBufferRange(target, index, buffer, offset, size);
}

void GL_APIENTRY GenBuffers(GLsizei n, GLuint* buffers)
{
    Call c(k_glGenBuffers);
    s_Real.glGenBuffers(n, buffers);
    for (GLsizei i = 0; i < n && buffers != nullptr; ++i)
    {
        // GL may give out a deleted name again, so it leaves the deleted set and starts with an
        // empty record.
        s_DeletedBuffers.erase(buffers[i]);
        s_Buffers[buffers[i]] = Buffer();
    }
}

void GL_APIENTRY DeleteBuffers(GLsizei n, const GLuint* buffers)
{
    Call c(k_glDeleteBuffers);
    Touch(buffers, size_t(std::max(n, 0)) * sizeof(GLuint));
    for (GLsizei i = 0; i < n && buffers != nullptr; ++i)
    {
        if (buffers[i] == 0)
            continue;
        // Deleting a mapped buffer also ends its mapping, so the guards are checked and the block
        // is retired while the record still exists. Zero has been skipped above, as GL ignores it.
        if (Buffer* b = Known(buffers[i]))
        {
            if (b->map.block != nullptr)
            {
                CheckGuards(c.entry, buffers[i], b->map);
                Retire(c.entry, buffers[i], b->map);
            }
            s_Buffers.erase(buffers[i]);
        }
        s_DeletedBuffers.insert(buffers[i]);
    }
    s_Real.glDeleteBuffers(n, buffers);
}

void GL_APIENTRY BufferData(GLenum target, GLsizeiptr size, const void* data, GLenum usage)
{
    Call c(k_glBufferData);
    const uint32_t name = BoundBuffer(target);
    if (name == 0)
        Report(c.entry, "no buffer bound to target 0x%x", target);
    if (size < 0)
        Report(c.entry, "negative size %lld", (long long)size);
    Touch(data, size_t(std::max<GLsizeiptr>(size, 0)));
    Buffer& b = s_Buffers[name];
    if (b.map.block != nullptr)
    {
        // New storage ends an existing mapping without an unmap. Bytes written through the old
        // pointer are not copied over, and the block is retired so that later writes through it
        // are noticed.
        Report(c.entry, "re-specifies buffer %u while [%lld, +%lld) of it is mapped: the mapping's pointer goes stale", name,
            (long long)b.map.offset, (long long)b.map.length);
        CheckGuards(c.entry, name, b.map);
        Retire(c.entry, name, b.map);
    }
    s_Real.glBufferData(target, size, data, usage);
    // The record follows the new storage. The contents are known again even if the GPU wrote to
    // the old storage, and start as zeros before any data is copied in.
    b.size = size;
    b.known = true;
    b.contents.assign(size_t(std::max<GLsizeiptr>(size, 0)), 0);
    WriteContents(b, 0, data, size);
}

void GL_APIENTRY BufferSubData(GLenum target, GLintptr offset, GLsizeiptr size, const void* data)
{
    Call c(k_glBufferSubData);
    const uint32_t name = BoundBuffer(target);
    // The size is looked up before the driver is called, so a write out of range is described even
    // when GL refuses it.
    const int64_t storage = BufferSize(name, target);
    if (offset < 0 || size < 0 || int64_t(offset) + size > storage)
        Report(c.entry, "writes [%lld, +%lld) of buffer %u of %lld bytes", (long long)offset, (long long)size, name,
            (long long)storage);
    Touch(data, size_t(std::max<GLsizeiptr>(size, 0)));
    s_Real.glBufferSubData(target, offset, size, data);
    if (Buffer* b = Known(name))
        WriteContents(*b, offset, data, size);
}

// Maps the range in the driver but gives the caller a guarded copy of it. Until a flush or unmap,
// what the caller writes exists just in that copy. If the driver's map fails, the buffer is
// already mapped or the copy cannot be allocated, the driver's result is returned as it is and no
// new mapping is recorded.
void* GL_APIENTRY MapBufferRange(GLenum target, GLintptr offset, GLsizeiptr length, GLbitfield access)
{
    Call c(k_glMapBufferRange);
    const uint32_t name = BoundBuffer(target);
    const int64_t storage = BufferSize(name, target);
    if (offset < 0 || length <= 0 || int64_t(offset) + length > storage)
        Report(c.entry, "maps [%lld, +%lld) of buffer %u of %lld bytes", (long long)offset, (long long)length, name,
            (long long)storage);
    // The mask 63 picks every 64th map or unmap for the scan of the retired blocks.
    if ((++s_MapEvents & 63) == 0)
        CheckAllRetired(c.entry);
    Buffer& b = s_Buffers[name];
    if (b.size < 0)
        b.size = storage;
    if (b.map.block != nullptr)
        Report(c.entry, "maps buffer %u, already mapped at [%lld, +%lld)", name, (long long)b.map.offset, (long long)b.map.length);
    void* real = s_Real.glMapBufferRange(target, offset, length, access);
    if (real == nullptr || b.map.block != nullptr || length <= 0)
        return real;
    Mapping m;
    m.real = static_cast<uint8_t*>(real);
    m.offset = offset;
    m.length = length;
    m.access = access;
    m.block = static_cast<uint8_t*>(std::malloc(m.BlockBytes()));
    if (m.block == nullptr)
        return real;
    std::memset(m.block, kGuardByte, kGuard);
    std::memset(m.User() + length, kGuardByte, kGuard);
    // Unmap copies the whole range back, so bytes the caller does not touch must already hold the
    // buffer's values. Reading the driver's memory is skipped when the caller has invalidated the
    // range and does not ask to read it; the copy then starts as zeros.
    if ((access & (GL_MAP_INVALIDATE_RANGE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT)) == 0 || (access & GL_MAP_READ_BIT) != 0)
        std::memcpy(m.User(), real, size_t(length));
    else
        std::memset(m.User(), 0, size_t(length));
    b.map = m;
    return m.User();
}

// Carries the flushed bytes into the driver's memory before the driver is told to flush them. The
// offset counts from the start of the mapped range, not of the buffer, so the limit is the length
// of the mapping.
void GL_APIENTRY FlushMappedBufferRange(GLenum target, GLintptr offset, GLsizeiptr length)
{
    Call c(k_glFlushMappedBufferRange);
    const uint32_t name = BoundBuffer(target);
    Buffer* b = Known(name);
    if (b == nullptr || b->map.block == nullptr)
        Report(c.entry, "flushes buffer %u, which is not mapped", name);
    else
    {
        CheckGuards(c.entry, name, b->map);
        if ((b->map.access & GL_MAP_FLUSH_EXPLICIT_BIT) == 0)
            Report(c.entry, "flushes buffer %u, mapped without explicit flushes", name);
        if (offset < 0 || length < 0 || int64_t(offset) + length > b->map.length)
            Report(c.entry, "flushes [%lld, +%lld) of a mapped range of %lld bytes of buffer %u", (long long)offset,
                (long long)length, (long long)b->map.length, name);
        else
            CopyToDriver(name, *b, offset, length);
    }
    s_Real.glFlushMappedBufferRange(target, offset, length);
}

// Finishes a mapping in a fixed order: check the guards, copy to the driver, retire the block,
// then unmap. The copy must come before Retire, which overwrites the block, and before the
// driver's unmap, after which its pointer is no longer valid.
GLboolean GL_APIENTRY UnmapBuffer(GLenum target)
{
    Call c(k_glUnmapBuffer);
    const uint32_t name = BoundBuffer(target);
    Buffer* b = Known(name);
    if ((++s_MapEvents & 63) == 0)
        CheckAllRetired(c.entry);
    if (b == nullptr || b->map.block == nullptr)
        Report(c.entry, "unmaps buffer %u, which is not mapped", name);
    else
    {
        CheckGuards(c.entry, name, b->map);
        // Read mappings have nothing to copy, and those with explicit flushes were copied piece by
        // piece in FlushMappedBufferRange.
        if ((b->map.access & GL_MAP_WRITE_BIT) != 0 && (b->map.access & GL_MAP_FLUSH_EXPLICIT_BIT) == 0)
            CopyToDriver(name, *b, 0, b->map.length);
        Retire(c.entry, name, b->map);
    }
    return s_Real.glUnmapBuffer(target);
}

void GL_APIENTRY CopyBufferSubData(GLenum readTarget, GLenum writeTarget, GLintptr readOffset, GLintptr writeOffset,
    GLsizeiptr size)
{
    Call c(k_glCopyBufferSubData);
    const uint32_t from = BoundBuffer(readTarget), to = BoundBuffer(writeTarget);
    const int64_t fromSize = BufferSize(from, readTarget), toSize = BufferSize(to, writeTarget);
    if (readOffset < 0 || size < 0 || int64_t(readOffset) + size > fromSize)
        Report(c.entry, "reads [%lld, +%lld) of buffer %u of %lld bytes", (long long)readOffset, (long long)size, from,
            (long long)fromSize);
    if (writeOffset < 0 || size < 0 || int64_t(writeOffset) + size > toSize)
        Report(c.entry, "writes [%lld, +%lld) of buffer %u of %lld bytes", (long long)writeOffset, (long long)size, to,
            (long long)toSize);
    s_Real.glCopyBufferSubData(readTarget, writeTarget, readOffset, writeOffset, size);
    Buffer* a = Known(from);
    Buffer* b = Known(to);
    if (b != nullptr)
    {
        // Replays the copy on the recorded contents. If the source is unknown or the range does
        // not fit it, the destination's contents become unknown as a whole.
        if (a != nullptr && a->known && readOffset >= 0 && size > 0 && int64_t(readOffset) + size <= int64_t(a->contents.size()))
        {
            // The bytes pass through a temporary because source and destination may be the same
            // buffer, and memcpy in WriteContents must not get overlapping ranges.
            const std::vector<uint8_t> bytes(a->contents.begin() + readOffset, a->contents.begin() + readOffset + size);
            WriteContents(*b, writeOffset, bytes.data(), size);
        }
        else
            b->known = false;
    }
}

// --- Draws

uint32_t AttributeElementBytes(GLint size, GLenum type)
{
    // The packed types hold four components in 4 bytes, whatever size says. Types not listed count
    // as 4 bytes a component, which covers floats and integers. Three half floats give 6.
    switch (type)
    {
        case GL_INT_2_10_10_10_REV: case GL_UNSIGNED_INT_2_10_10_10_REV: return 4;
        case GL_BYTE: case GL_UNSIGNED_BYTE: return uint32_t(size);
        case GL_SHORT: case GL_UNSIGNED_SHORT: case GL_HALF_FLOAT: case GL_HALF_FLOAT_OES: return uint32_t(size) * 2;
        default: return uint32_t(size) * 4;
    }
}

// Draws reaching more vertices than this have their float attributes left unscanned.
constexpr int64_t kScannedVertices = 1 << 16;

// The vertices [first, last] and instances [0, instances) against every enabled attribute's buffer.
void CheckVertices(uint32_t entry, int64_t first, int64_t last, int64_t instances)
{
    // An empty range and a context without the query both leave nothing to check.
    if (s_GetVertexAttribiv == nullptr || last < first)
        return;
    if (first < 0)
        Report(entry, "reaches vertex %lld", (long long)first);
    static GLint s_Attributes = 0;
    // Asked once and kept for later draws, with at most 32 attributes looked at. The static needs
    // no atomic, because this runs under s_Lock.
    if (s_Attributes == 0)
        s_Attributes = std::min<GLint>(GetInteger(GL_MAX_VERTEX_ATTRIBS), 32);
    const GLint previousArray = GetInteger(GL_ARRAY_BUFFER_BINDING);
    for (GLint i = 0; i < s_Attributes; ++i)
    {
        GLint enabled = 0;
        s_GetVertexAttribiv(GLuint(i), GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
        if (!enabled)
            continue;
        GLint buffer = 0, size = 0, type = 0, stride = 0, divisor = 0;
        s_GetVertexAttribiv(GLuint(i), GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING, &buffer);
        s_GetVertexAttribiv(GLuint(i), GL_VERTEX_ATTRIB_ARRAY_SIZE, &size);
        s_GetVertexAttribiv(GLuint(i), GL_VERTEX_ATTRIB_ARRAY_TYPE, &type);
        s_GetVertexAttribiv(GLuint(i), GL_VERTEX_ATTRIB_ARRAY_STRIDE, &stride);
        s_GetVertexAttribiv(GLuint(i), GL_VERTEX_ATTRIB_ARRAY_DIVISOR, &divisor);
        void* pointer = nullptr;
        s_GetVertexAttribPointerv(GLuint(i), GL_VERTEX_ATTRIB_ARRAY_POINTER, &pointer);
        if (buffer == 0)
        {
            Report(entry, "attribute %d reads client memory (no buffer)", i);
            continue;
        }
        const uint32_t element = AttributeElementBytes(size, GLenum(type));
        // A stride of 0 means tightly packed elements, so the element size is the step.
        const int64_t step = stride != 0 ? stride : element;
        // Attributes with a divisor advance by instance and not by vertex. Ten instances with a
        // divisor of 4 use elements 0 to 2, and (10 - 1) / 4 gives that last 2.
        const int64_t lastElement = divisor > 0 ? (instances - 1) / divisor : last;
        const int64_t offset = int64_t(reinterpret_cast<uintptr_t>(pointer));
        // The last element counts with its own size and not a whole stride. For offset 12, stride
        // 32, last vertex 9 and three floats, the end is 12 + 288 + 12 = 312.
        const int64_t end = offset + lastElement * step + element;
        int64_t storage = -1;
        if (Buffer* b = Known(uint32_t(buffer)); b != nullptr && b->size >= 0)
            storage = b->size;
        else if (s_GetBufferParameteri64v != nullptr)
        {
            // GL answers size queries for a bound target, so the buffer is bound for a moment and
            // the caller's binding is put back. Without that the check would change the state the
            // caller sees.
            s_Real.glBindBuffer(GL_ARRAY_BUFFER, GLuint(buffer));
            storage = BufferSize(uint32_t(buffer), GL_ARRAY_BUFFER);
            s_Real.glBindBuffer(GL_ARRAY_BUFFER, GLuint(previousArray));
        }
        if (end > storage)
        {
            Report(entry, "attribute %d reads [%lld, %lld) of buffer %d of %lld bytes (vertex %lld, stride %lld)", i,
                (long long)(offset + std::min<int64_t>(first, 0) * step), (long long)end, buffer, (long long)storage,
                (long long)lastElement, (long long)step);
            continue;
        }
        // Float attributes (positions first of all) reach the rasteriser as they are.
        const int64_t firstElement = divisor > 0 ? 0 : std::max<int64_t>(first, 0);
        // The values are scanned when the mirror is valid, the type is GL_FLOAT and the range is
        // within the limit. The test against contents.size() is separate from the storage check
        // above, as a size learned from GL comes without contents.
        if (Buffer* b = Known(uint32_t(buffer)); b != nullptr && b->known && type == GL_FLOAT &&
            lastElement - firstElement < kScannedVertices && end <= int64_t(b->contents.size()))
            for (int64_t vertex = firstElement; vertex <= lastElement; ++vertex)
            {
                float values[4] = {};
                // Copied out with memcpy because neither the offset nor the stride has to be a
                // multiple of four.
                std::memcpy(values, b->contents.data() + offset + vertex * step, size_t(std::min(size, 4)) * sizeof(float));
                for (int k = 0; k < std::min(size, 4); ++k)
                    if (IsBadFloat(values[k]))
                    {
                        Report(entry, "attribute %d of vertex %lld (buffer %d) holds %g", i, (long long)vertex, buffer,
                            double(values[k]));
                        // The break leaves just the loop over the components. Moving vertex to the
                        // last element ends the outer loop too, so an attribute gives one report a
                        // draw.
                        vertex = lastElement;
                        break;
                    }
            }
        if (Buffer* b = Known(uint32_t(buffer)); b != nullptr && b->map.block != nullptr)
            Report(entry, "attribute %d reads buffer %d while it is mapped", i, buffer);
    }
}

// Gives 0 for a type that is not an index type, which CheckIndexedDraw tests before it divides by
// the size.
uint32_t IndexBytes(GLenum type)
{
    return type == GL_UNSIGNED_BYTE ? 1 : type == GL_UNSIGNED_SHORT ? 2 : type == GL_UNSIGNED_INT ? 4 : 0;
}

// Finds the lowest and highest index a draw uses and passes that vertex range to CheckVertices.
// The scan needs the mirrored contents of the index buffer; when they are not known, just the
// index range and the mapping state have been checked. Draws with no indices or no instances are
// skipped.
void CheckIndexedDraw(uint32_t entry, GLsizei count, GLenum type, const void* indices, GLint baseVertex, GLsizei instances)
{
    if (count <= 0 || instances <= 0)
        return;
    const uint32_t size = IndexBytes(type);
    const uint32_t element = uint32_t(GetInteger(GL_ELEMENT_ARRAY_BUFFER_BINDING));
    if (element == 0)
    {
        Report(entry, "reads indices from client memory (no index buffer)");
        return;
    }
    const int64_t offset = int64_t(reinterpret_cast<uintptr_t>(indices));
    const int64_t bytes = int64_t(count) * size;
    const int64_t storage = BufferSize(element, GL_ELEMENT_ARRAY_BUFFER);
    // size == 0 has to be tested first, so that the remainder is not taken by zero. The offset
    // must be a multiple of the index size.
    if (size == 0 || offset < 0 || offset % size != 0 || offset + bytes > storage)
    {
        Report(entry, "reads indices [%lld, +%lld) of index buffer %u of %lld bytes", (long long)offset, (long long)bytes, element,
            (long long)storage);
        return;
    }
    Buffer* b = Known(element);
    if (b == nullptr)
        return;
    if (b->map.block != nullptr)
        Report(entry, "draws from index buffer %u while it is mapped", element);
    if (!b->known || offset + bytes > int64_t(b->contents.size()))
        return;
    const bool restart = s_Real.glIsEnabled != nullptr && s_Real.glIsEnabled(GL_PRIMITIVE_RESTART_FIXED_INDEX);
    // With fixed-index restart, the largest value of the index type ends a primitive and names no
    // vertex. It must stay out of the range, or a 16-bit draw would seem to reach vertex 65535.
    const uint32_t restartIndex = size == 1 ? 0xFFu : size == 2 ? 0xFFFFu : 0xFFFFFFFFu;
    // Starts as an empty range, lowest above highest. If the draw holds just restart indices it
    // stays that way, and the check after the loop returns.
    uint32_t lowest = 0xFFFFFFFFu, highest = 0;
    const uint8_t* at = b->contents.data() + offset;
    for (GLsizei i = 0; i < count; ++i)
    {
        uint32_t index = 0;
        if (size == 1)
            index = at[i];
        else if (size == 2)
        {
            uint16_t v;
            std::memcpy(&v, at + i * 2, 2);
            index = v;
        }
        else
            std::memcpy(&index, at + i * 4, 4);
        if (restart && index == restartIndex)
            continue;
        lowest = std::min(lowest, index);
        highest = std::max(highest, index);
    }
    if (lowest > highest)
        return;
    // The base vertex is added in 64 bits, after the scan. Indices 4 to 7 with a base of 100 give
    // vertices 104 to 107, and a negative base can lead to a negative first vertex, which is
    // reported.
    CheckVertices(entry, int64_t(lowest) + baseVertex, int64_t(highest) + baseVertex, instances);
}

void GL_APIENTRY DrawArrays(GLenum mode, GLint first, GLsizei count)
{
    Call c(k_glDrawArrays);
    // The last vertex is included in the range: first 6 and count 3 reach vertex 8. The sum is
    // made in 64 bits so it cannot overflow.
    if (count > 0)
        CheckVertices(c.entry, first, int64_t(first) + count - 1, 1);
    s_Real.glDrawArrays(mode, first, count);
}

void GL_APIENTRY DrawArraysInstanced(GLenum mode, GLint first, GLsizei count, GLsizei instances)
{
    Call c(k_glDrawArraysInstanced);
    if (count > 0 && instances > 0)
        CheckVertices(c.entry, first, int64_t(first) + count - 1, instances);
    s_Real.glDrawArraysInstanced(mode, first, count, instances);
}

void GL_APIENTRY DrawElements(GLenum mode, GLsizei count, GLenum type, const void* indices)
{
    Call c(k_glDrawElements);
    CheckIndexedDraw(c.entry, count, type, indices, 0, 1);
    s_Real.glDrawElements(mode, count, type, indices);
}

void GL_APIENTRY DrawElementsInstanced(GLenum mode, GLsizei count, GLenum type, const void* indices, GLsizei instances)
{
    Call c(k_glDrawElementsInstanced);
    CheckIndexedDraw(c.entry, count, type, indices, 0, instances);
    s_Real.glDrawElementsInstanced(mode, count, type, indices, instances);
}

void GL_APIENTRY DrawElementsBaseVertex(GLenum mode, GLsizei count, GLenum type, const void* indices, GLint baseVertex)
{
    Call c(k_glDrawElementsBaseVertex);
    CheckIndexedDraw(c.entry, count, type, indices, baseVertex, 1);
    s_Real.glDrawElementsBaseVertex(mode, count, type, indices, baseVertex);
}

void GL_APIENTRY DrawElementsInstancedBaseVertex(GLenum mode, GLsizei count, GLenum type, const void* indices,
    GLsizei instances, GLint baseVertex)
{
    Call c(k_glDrawElementsInstancedBaseVertex);
    CheckIndexedDraw(c.entry, count, type, indices, baseVertex, instances);
    s_Real.glDrawElementsInstancedBaseVertex(mode, count, type, indices, instances, baseVertex);
}

// The command an indirect draw reads, when the layer knows the buffer's contents.
bool IndirectCommand(uint32_t entry, const void* indirect, size_t words, uint32_t* command)
{
    // The indirect argument is a byte offset into the bound buffer and must be a multiple of four.
    const uint32_t buffer = BoundBuffer(GL_DRAW_INDIRECT_BUFFER);
    const int64_t offset = int64_t(reinterpret_cast<uintptr_t>(indirect));
    const int64_t storage = BufferSize(buffer, GL_DRAW_INDIRECT_BUFFER);
    if (buffer == 0 || offset < 0 || offset % 4 != 0 || offset + int64_t(words * 4) > storage)
    {
        Report(entry, "reads its command at [%lld, +%zu) of indirect buffer %u of %lld bytes", (long long)offset, words * 4, buffer,
            (long long)storage);
        return false;
    }
    // Contents that the GPU may have written are not known here. The result is then false without
    // a report, and the caller draws without looking at the command.
    Buffer* b = Known(buffer);
    if (b == nullptr || !b->known || offset + int64_t(words * 4) > int64_t(b->contents.size()))
        return false;
    std::memcpy(command, b->contents.data() + offset, words * 4);
    return true;
}

void GL_APIENTRY DrawArraysIndirect(GLenum mode, const void* indirect)
{
    Call c(k_glDrawArraysIndirect);
    uint32_t command[4];
    // The words are vertex count, instance count, first vertex and a last one that is not used
    // here. A command with no vertices or instances draws nothing and is not checked.
    if (IndirectCommand(c.entry, indirect, 4, command) && command[0] > 0 && command[1] > 0)
        CheckVertices(c.entry, command[2], int64_t(command[2]) + command[0] - 1, command[1]);
    s_Real.glDrawArraysIndirect(mode, indirect);
}

void GL_APIENTRY DrawElementsIndirect(GLenum mode, GLenum type, const void* indirect)
{
    Call c(k_glDrawElementsIndirect);
    uint32_t command[5];
    // The words used are index count, instance count, first index and base vertex. The first index
    // counts indices and not bytes, so it is scaled: 6 with 16-bit indices becomes byte offset 12.
    if (IndirectCommand(c.entry, indirect, 5, command))
        CheckIndexedDraw(c.entry, GLsizei(command[0]), type,
            reinterpret_cast<const void*>(uintptr_t(command[2]) * IndexBytes(type)), GLint(command[3]), GLsizei(command[1]));
    s_Real.glDrawElementsIndirect(mode, type, indirect);
}

void GL_APIENTRY DispatchComputeIndirect(GLintptr indirect)
{
    Call c(k_glDispatchComputeIndirect);
    const uint32_t buffer = BoundBuffer(GL_DISPATCH_INDIRECT_BUFFER);
    const int64_t storage = BufferSize(buffer, GL_DISPATCH_INDIRECT_BUFFER);
    // The command is three 32-bit group counts, which makes 12 bytes.
    if (buffer == 0 || indirect < 0 || int64_t(indirect) + 12 > storage)
        Report(c.entry, "reads its command at [%lld, +12) of indirect buffer %u of %lld bytes", (long long)indirect, buffer,
            (long long)storage);
    s_Real.glDispatchComputeIndirect(indirect);
}

// --- Textures and pixel transfers

void GL_APIENTRY BindTexture(GLenum target, GLuint texture)
{
    Call c(k_glBindTexture);
    if (texture != 0 && s_DeletedTextures.count(texture) != 0)
        Report(c.entry, "binds texture %u after its deletion (target 0x%x)", texture, target);
    s_Real.glBindTexture(target, texture);
}

void GL_APIENTRY GenTextures(GLsizei n, GLuint* textures)
{
    Call c(k_glGenTextures);
    s_Real.glGenTextures(n, textures);
    // The driver may reuse a deleted name, and binding it is then correct again.
    for (GLsizei i = 0; i < n && textures != nullptr; ++i)
        s_DeletedTextures.erase(textures[i]);
}

void GL_APIENTRY DeleteTextures(GLsizei n, const GLuint* textures)
{
    Call c(k_glDeleteTextures);
    Touch(textures, size_t(std::max(n, 0)) * sizeof(GLuint));
    for (GLsizei i = 0; i < n && textures != nullptr; ++i)
        if (textures[i] != 0)
            s_DeletedTextures.insert(textures[i]);
    s_Real.glDeleteTextures(n, textures);
}

void GL_APIENTRY TexImage2D(GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height, GLint border,
    GLenum format, GLenum type, const void* pixels)
{
    Call c(k_glTexImage2D);
    // Null pixels without an unpack buffer just allocate the level, and there is nothing to check.
    // With an unpack buffer, null is offset 0 and does read data.
    if (pixels != nullptr || BoundBuffer(GL_PIXEL_UNPACK_BUFFER) != 0)
        CheckUpload(c.entry, width, height, 1, format, type, pixels);
    s_Real.glTexImage2D(target, level, internalFormat, width, height, border, format, type, pixels);
}

void GL_APIENTRY TexSubImage2D(GLenum target, GLint level, GLint x, GLint y, GLsizei width, GLsizei height, GLenum format,
    GLenum type, const void* pixels)
{
    Call c(k_glTexSubImage2D);
    // The region is checked against the level being written and the upload against the memory
    // being read; either can be wrong alone.
    CheckRegion(c.entry, target, level, x, y, 0, width, height, 1);
    CheckUpload(c.entry, width, height, 1, format, type, pixels);
    s_Real.glTexSubImage2D(target, level, x, y, width, height, format, type, pixels);
}

void GL_APIENTRY TexImage3D(GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height, GLsizei depth,
    GLint border, GLenum format, GLenum type, const void* pixels)
{
    Call c(k_glTexImage3D);
    if (pixels != nullptr || BoundBuffer(GL_PIXEL_UNPACK_BUFFER) != 0)
        CheckUpload(c.entry, width, height, depth, format, type, pixels);
    s_Real.glTexImage3D(target, level, internalFormat, width, height, depth, border, format, type, pixels);
}

void GL_APIENTRY TexSubImage3D(GLenum target, GLint level, GLint x, GLint y, GLint z, GLsizei width, GLsizei height,
    GLsizei depth, GLenum format, GLenum type, const void* pixels)
{
    Call c(k_glTexSubImage3D);
    CheckRegion(c.entry, target, level, x, y, z, width, height, depth);
    CheckUpload(c.entry, width, height, depth, format, type, pixels);
    s_Real.glTexSubImage3D(target, level, x, y, z, width, height, depth, format, type, pixels);
}

void GL_APIENTRY CompressedTexImage2D(GLenum target, GLint level, GLenum internalFormat, GLsizei width, GLsizei height,
    GLint border, GLsizei imageSize, const void* data)
{
    Call c(k_glCompressedTexImage2D);
    // The zeros stand for format and type, which are not looked at when a byte count is given.
    CheckUpload(c.entry, width, height, 1, 0, 0, data, imageSize);
    s_Real.glCompressedTexImage2D(target, level, internalFormat, width, height, border, imageSize, data);
}

void GL_APIENTRY CompressedTexSubImage2D(GLenum target, GLint level, GLint x, GLint y, GLsizei width, GLsizei height,
    GLenum format, GLsizei imageSize, const void* data)
{
    Call c(k_glCompressedTexSubImage2D);
    CheckRegion(c.entry, target, level, x, y, 0, width, height, 1);
    CheckUpload(c.entry, width, height, 1, 0, 0, data, imageSize);
    s_Real.glCompressedTexSubImage2D(target, level, x, y, width, height, format, imageSize, data);
}

void GL_APIENTRY CompressedTexImage3D(GLenum target, GLint level, GLenum internalFormat, GLsizei width, GLsizei height,
    GLsizei depth, GLint border, GLsizei imageSize, const void* data)
{
    Call c(k_glCompressedTexImage3D);
    CheckUpload(c.entry, width, height, depth, 0, 0, data, imageSize);
    s_Real.glCompressedTexImage3D(target, level, internalFormat, width, height, depth, border, imageSize, data);
}

void GL_APIENTRY CompressedTexSubImage3D(GLenum target, GLint level, GLint x, GLint y, GLint z, GLsizei width,
    GLsizei height, GLsizei depth, GLenum format, GLsizei imageSize, const void* data)
{
    Call c(k_glCompressedTexSubImage3D);
    CheckRegion(c.entry, target, level, x, y, z, width, height, depth);
    CheckUpload(c.entry, width, height, depth, 0, 0, data, imageSize);
    s_Real.glCompressedTexSubImage3D(target, level, x, y, z, width, height, depth, format, imageSize, data);
}

void GL_APIENTRY CopyTexSubImage2D(GLenum target, GLint level, GLint x, GLint y, GLint sourceX, GLint sourceY, GLsizei width,
    GLsizei height)
{
    Call c(k_glCopyTexSubImage2D);
    // The pixels come from the framebuffer and not from client memory, so just the destination
    // region is checked.
    CheckRegion(c.entry, target, level, x, y, 0, width, height, 1);
    s_Real.glCopyTexSubImage2D(target, level, x, y, sourceX, sourceY, width, height);
}

void GL_APIENTRY ReadPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type, void* pixels)
{
    Call c(k_glReadPixels);
    const uint32_t pixel = PixelBytes(format, type);
    const int64_t bytes = TransferBytes(ReadPixelStore(true), width, height, 1, pixel);
    if (pixel == 0)
        Report(c.entry, "format 0x%x with type 0x%x is not a transfer the layer knows", format, type);
    // With a pack buffer bound, the pixels argument is an offset and the GPU writes to the buffer.
    // The mirrored contents are marked unknown, and the driver gets the arguments unchanged.
    if (const uint32_t pack = BoundBuffer(GL_PIXEL_PACK_BUFFER); pack != 0)
    {
        const int64_t offset = int64_t(reinterpret_cast<uintptr_t>(pixels));
        const int64_t size = BufferSize(pack, GL_PIXEL_PACK_BUFFER);
        if (offset < 0 || offset + bytes > size)
            Report(c.entry, "writes [%lld, +%lld) of pack buffer %u of %lld bytes", (long long)offset, (long long)bytes, pack,
                (long long)size);
        if (Buffer* b = Known(pack))
            b->known = false;
        s_Real.glReadPixels(x, y, width, height, format, type, pixels);
        return;
    }
    // Without a size to copy, as for a null pointer, an empty area or an unknown format, the call
    // goes straight through.
    if (pixels == nullptr || bytes <= 0)
    {
        s_Real.glReadPixels(x, y, width, height, format, type, pixels);
        return;
    }
    // The driver writes into a copy with a guard zone: more than the pixel-store
    // state gives would be met in the guard.
    std::vector<uint8_t> copy(size_t(bytes) + kGuard, kGuardByte);
    // Starting from the caller's bytes keeps row padding and skipped pixels as they were when the
    // whole block is copied back.
    std::memcpy(copy.data(), pixels, size_t(bytes));
    s_Real.glReadPixels(x, y, width, height, format, type, copy.data());
    for (size_t i = 0; i < kGuard; ++i)
        if (copy[size_t(bytes) + i] != kGuardByte)
        {
            // The first changed guard byte is enough for the report. Bytes past the expected size
            // stay in the copy and do not reach the caller.
            Report(c.entry, "GL wrote past the %lld bytes the pixel-store state gives (%d x %d, format 0x%x, type 0x%x)",
                (long long)bytes, width, height, format, type);
            break;
        }
    std::memcpy(pixels, copy.data(), size_t(bytes));
}

// --- Outputs and inputs of other calls

void GL_APIENTRY GetIntegerv(GLenum pname, GLint* data)
{
    Call c(k_glGetIntegerv);
    // The number of values depends on pname, so GetThrough finds it out from the driver and no
    // table of counts is needed.
    GetThrough(s_Real.glGetIntegerv, data, pname);
}

void GL_APIENTRY GetIntegeri_v(GLenum target, GLuint index, GLint* data)
{
    Call c(k_glGetIntegeri_v);
    GetThrough(s_Real.glGetIntegeri_v, data, target, index);
}

void GL_APIENTRY GetProgramiv(GLuint program, GLenum pname, GLint* params)
{
    Call c(k_glGetProgramiv);
    GetThrough(s_Real.glGetProgramiv, params, program, pname);
}

void GL_APIENTRY GetShaderiv(GLuint shader, GLenum pname, GLint* params)
{
    Call c(k_glGetShaderiv);
    GetThrough(s_Real.glGetShaderiv, params, shader, pname);
}

void GL_APIENTRY GetTexParameteriv(GLenum target, GLenum pname, GLint* params)
{
    Call c(k_glGetTexParameteriv);
    GetThrough(s_Real.glGetTexParameteriv, params, target, pname);
}

void GL_APIENTRY GetTexLevelParameteriv(GLenum target, GLint level, GLenum pname, GLint* params)
{
    Call c(k_glGetTexLevelParameteriv);
    GetThrough(s_Real.glGetTexLevelParameteriv, params, target, level, pname);
}

void GL_APIENTRY GetUniformiv(GLuint program, GLint location, GLint* params)
{
    Call c(k_glGetUniformiv);
    GetThrough(s_Real.glGetUniformiv, params, program, location);
}

GLenum GL_APIENTRY GetError()
{
    Call c(k_glGetError);
    // Leave has already taken the error out of the driver, so the kept one is returned first and
    // then cleared, as GL does. Just when nothing is pending is the driver asked.
    auto it = s_PendingErrors.find(c.context);
    if (it != s_PendingErrors.end() && it->second != GL_NO_ERROR)
    {
        const GLenum error = it->second;
        it->second = GL_NO_ERROR;
        return error;
    }
    return s_Real.glGetError();
}

void GL_APIENTRY GetShaderInfoLog(GLuint shader, GLsizei bufSize, GLsizei* length, GLchar* log)
{
    Call c(k_glGetShaderInfoLog);
    // The whole bufSize is treated as writable, not just the length of the log, so a caller that
    // states too large a size is met even when the text is short.
    WriteThrough(log, size_t(std::max(bufSize, 0)),
        [&](void* out) { s_Real.glGetShaderInfoLog(shader, bufSize, length, static_cast<GLchar*>(out)); });
}

void GL_APIENTRY GetProgramInfoLog(GLuint program, GLsizei bufSize, GLsizei* length, GLchar* log)
{
    Call c(k_glGetProgramInfoLog);
    WriteThrough(log, size_t(std::max(bufSize, 0)),
        [&](void* out) { s_Real.glGetProgramInfoLog(program, bufSize, length, static_cast<GLchar*>(out)); });
}

void GL_APIENTRY GetActiveUniform(GLuint program, GLuint index, GLsizei bufSize, GLsizei* length, GLint* size, GLenum* type,
    GLchar* name)
{
    Call c(k_glGetActiveUniform);
    WriteThrough(name, size_t(std::max(bufSize, 0)),
        [&](void* out) { s_Real.glGetActiveUniform(program, index, bufSize, length, size, type, static_cast<GLchar*>(out)); });
}

void GL_APIENTRY GetActiveUniformBlockName(GLuint program, GLuint index, GLsizei bufSize, GLsizei* length, GLchar* name)
{
    Call c(k_glGetActiveUniformBlockName);
    WriteThrough(name, size_t(std::max(bufSize, 0)),
        [&](void* out) { s_Real.glGetActiveUniformBlockName(program, index, bufSize, length, static_cast<GLchar*>(out)); });
}

void GL_APIENTRY GetProgramResourceName(GLuint program, GLenum interface, GLuint index, GLsizei bufSize, GLsizei* length,
    GLchar* name)
{
    Call c(k_glGetProgramResourceName);
    WriteThrough(name, size_t(std::max(bufSize, 0)), [&](void* out) {
        s_Real.glGetProgramResourceName(program, interface, index, bufSize, length, static_cast<GLchar*>(out));
    });
}

// Uniform arrays: the values the driver reads, count times the value's size.
#define SEDGE_VALIDATE_UNIFORM(name, T, perValue) \
    void GL_APIENTRY name##Checked(GLint location, GLsizei count, const T* value) \
    { \
        Call c(k_##name); \
        Touch(value, size_t(std::max(count, 0)) * (perValue) * sizeof(T)); \
        if constexpr (std::is_same_v<T, GLfloat>) \
            CheckFloats(c.entry, reinterpret_cast<const GLfloat*>(value), size_t(std::max(count, 0)) * (perValue), location); \
        s_Real.name(location, count, value); \
    }
// glUniform3fv with a count of 2 reads 2 * 3 * 4 = 24 bytes. The float check applies to the
// GLfloat versions alone. The cast in the macro is needed because these functions are not
// templates, so the branch skipped for integers must still compile.
SEDGE_VALIDATE_UNIFORM(glUniform1fv, GLfloat, 1)
SEDGE_VALIDATE_UNIFORM(glUniform2fv, GLfloat, 2)
SEDGE_VALIDATE_UNIFORM(glUniform3fv, GLfloat, 3)
SEDGE_VALIDATE_UNIFORM(glUniform4fv, GLfloat, 4)
SEDGE_VALIDATE_UNIFORM(glUniform1iv, GLint, 1)
SEDGE_VALIDATE_UNIFORM(glUniform2iv, GLint, 2)
SEDGE_VALIDATE_UNIFORM(glUniform3iv, GLint, 3)
SEDGE_VALIDATE_UNIFORM(glUniform4iv, GLint, 4)
SEDGE_VALIDATE_UNIFORM(glUniform1uiv, GLuint, 1)
SEDGE_VALIDATE_UNIFORM(glUniform2uiv, GLuint, 2)
SEDGE_VALIDATE_UNIFORM(glUniform3uiv, GLuint, 3)
SEDGE_VALIDATE_UNIFORM(glUniform4uiv, GLuint, 4)
#undef SEDGE_VALIDATE_UNIFORM

void GL_APIENTRY UniformMatrix3fv(GLint location, GLsizei count, GLboolean transpose, const GLfloat* value)
{
    Call c(k_glUniformMatrix3fv);
    // A 3 x 3 matrix is nine floats. The matrix calls are written out because the transpose
    // argument gives them a different signature from the macro's.
    Touch(value, size_t(std::max(count, 0)) * 9 * sizeof(GLfloat));
    CheckFloats(c.entry, value, size_t(std::max(count, 0)) * 9, location);
    s_Real.glUniformMatrix3fv(location, count, transpose, value);
}

void GL_APIENTRY UniformMatrix4fv(GLint location, GLsizei count, GLboolean transpose, const GLfloat* value)
{
    Call c(k_glUniformMatrix4fv);
    Touch(value, size_t(std::max(count, 0)) * 16 * sizeof(GLfloat));
    CheckFloats(c.entry, value, size_t(std::max(count, 0)) * 16, location);
    s_Real.glUniformMatrix4fv(location, count, transpose, value);
}

void GL_APIENTRY DrawBuffers(GLsizei n, const GLenum* buffers)
{
    Call c(k_glDrawBuffers);
    Touch(buffers, size_t(std::max(n, 0)) * sizeof(GLenum));
    s_Real.glDrawBuffers(n, buffers);
}

void GL_APIENTRY InvalidateFramebuffer(GLenum target, GLsizei count, const GLenum* attachments)
{
    Call c(k_glInvalidateFramebuffer);
    Touch(attachments, size_t(std::max(count, 0)) * sizeof(GLenum));
    s_Real.glInvalidateFramebuffer(target, count, attachments);
}

void GL_APIENTRY ShaderSource(GLuint shader, GLsizei count, const GLchar* const* strings, const GLint* lengths)
{
    Call c(k_glShaderSource);
    // A null lengths array or a negative length means the string ends with a zero byte. Its
    // terminator is then counted as read too, hence the + 1.
    for (GLsizei i = 0; i < count && strings != nullptr; ++i)
        Touch(strings[i], lengths != nullptr && lengths[i] >= 0 ? size_t(lengths[i]) : std::strlen(strings[i]) + 1);
    s_Real.glShaderSource(shader, count, strings, lengths);
}

// Runs at exit through atexit. It prints the totals, then frees the blocks the layer still owns:
// those in the retired queue and those of buffers still mapped. It makes no GL call, since a
// context may no longer exist by then.
void PrintSummary()
{
    if (!s_Installed.load())
        return;
    std::fprintf(stderr, "GL validation: %llu calls checked, %llu problems reported\n",
        (unsigned long long)s_Calls.load(), (unsigned long long)s_Reports.load());
    std::fflush(stderr);
    // The copies of ranges unmapped, and of ranges still mapped when their context went.
    std::lock_guard<std::mutex> lock(s_Lock);
    for (const Retired& r : s_Retired)
        std::free(r.block);
    s_Retired.clear();
    for (auto& entry : s_Buffers)
        if (entry.second.map.block != nullptr)
        {
            std::free(entry.second.map.block);
            entry.second.map = Mapping();
        }
}
} // namespace

bool IsRequested()
{
    // Decided once, on the first call, so later changes to the environment have no effect. The
    // argument turns the layer on whatever the variable holds; an empty variable or "0" counts as
    // not set.
    static const bool s_Requested = [] {
        const char* value = std::getenv("SEDGE_VALIDATE_GL");
        return HasArgument("validate-gl") || (value != nullptr && value[0] != '\0' && std::strcmp(value, "0") != 0);
    }();
    return s_Requested;
}

bool IsInstalled()
{
    return s_Installed.load();
}

uint64_t GetCheckedCallCount()
{
    return s_Calls.load();
}

uint64_t GetReportCount()
{
    return s_Reports.load();
}

void SetReportHook(void (*hook)(const char* text))
{
    // Null goes back to printing on stderr. The hook runs on the thread that made the GL call,
    // before that call returns.
    s_Hook.store(hook);
}

// Takes the driver's functions out of the table and puts the wrappers in. It may be called again
// after the table has been loaded anew. The order matters: real entries are saved first, then the
// generic wrappers go in, then the special ones replace some of them, and s_Ours is recorded last.
void Install(EntryPointsGLES& table)
{
    std::lock_guard<std::mutex> lock(s_Lock);
    // The driver's entry points: a slot that still holds the layer's keeps the real one it had.
#define SEDGE_VALIDATE_TAKE(type, name) \
    if (table.name != nullptr && table.name != s_Ours.name) \
        s_Real.name = table.name;
    // The comparison with s_Ours is for a second Install on a table that still holds wrappers.
    // Saving a wrapper as the real entry would make it call itself while holding s_Lock.
    SEDGE_GLES_ENTRY_POINTS(SEDGE_VALIDATE_TAKE)
#undef SEDGE_VALIDATE_TAKE
    s_GetVertexAttribiv = reinterpret_cast<PFNGLGETVERTEXATTRIBIVPROC>(GetGLProcAddress("glGetVertexAttribiv"));
    s_GetVertexAttribPointerv = reinterpret_cast<PFNGLGETVERTEXATTRIBPOINTERVPROC>(GetGLProcAddress("glGetVertexAttribPointerv"));
    s_GetBufferParameteri64v = reinterpret_cast<PFNGLGETBUFFERPARAMETERI64VPROC>(GetGLProcAddress("glGetBufferParameteri64v"));
#define SEDGE_VALIDATE_GENERIC(type, name) \
    if (table.name != nullptr) \
        table.name = &Generic<k_##name, type>::Call;
    // Empty slots stay empty, so code that tests a slot to see whether the context has the
    // function gets the same answer as without the layer.
    SEDGE_GLES_ENTRY_POINTS(SEDGE_VALIDATE_GENERIC)
#undef SEDGE_VALIDATE_GENERIC
#define SEDGE_VALIDATE_SPECIAL(name, function) \
    if (table.name != nullptr) \
        table.name = &function;
    SEDGE_VALIDATE_SPECIAL(glBindBuffer, BindBuffer)
    SEDGE_VALIDATE_SPECIAL(glBindBufferBase, BindBufferBase)
    SEDGE_VALIDATE_SPECIAL(glBindBufferRange, BindBufferRange)
    SEDGE_VALIDATE_SPECIAL(glGenBuffers, GenBuffers)
    SEDGE_VALIDATE_SPECIAL(glDeleteBuffers, DeleteBuffers)
    SEDGE_VALIDATE_SPECIAL(glBufferData, BufferData)
    SEDGE_VALIDATE_SPECIAL(glBufferSubData, BufferSubData)
    SEDGE_VALIDATE_SPECIAL(glMapBufferRange, MapBufferRange)
    SEDGE_VALIDATE_SPECIAL(glFlushMappedBufferRange, FlushMappedBufferRange)
    SEDGE_VALIDATE_SPECIAL(glUnmapBuffer, UnmapBuffer)
    SEDGE_VALIDATE_SPECIAL(glCopyBufferSubData, CopyBufferSubData)
    SEDGE_VALIDATE_SPECIAL(glDrawArrays, DrawArrays)
    SEDGE_VALIDATE_SPECIAL(glDrawArraysInstanced, DrawArraysInstanced)
    SEDGE_VALIDATE_SPECIAL(glDrawElements, DrawElements)
    SEDGE_VALIDATE_SPECIAL(glDrawElementsInstanced, DrawElementsInstanced)
    SEDGE_VALIDATE_SPECIAL(glDrawElementsBaseVertex, DrawElementsBaseVertex)
    SEDGE_VALIDATE_SPECIAL(glDrawElementsInstancedBaseVertex, DrawElementsInstancedBaseVertex)
    SEDGE_VALIDATE_SPECIAL(glDrawArraysIndirect, DrawArraysIndirect)
    SEDGE_VALIDATE_SPECIAL(glDrawElementsIndirect, DrawElementsIndirect)
    SEDGE_VALIDATE_SPECIAL(glDispatchComputeIndirect, DispatchComputeIndirect)
    SEDGE_VALIDATE_SPECIAL(glBindTexture, BindTexture)
    SEDGE_VALIDATE_SPECIAL(glGenTextures, GenTextures)
    SEDGE_VALIDATE_SPECIAL(glDeleteTextures, DeleteTextures)
    SEDGE_VALIDATE_SPECIAL(glTexImage2D, TexImage2D)
    SEDGE_VALIDATE_SPECIAL(glTexSubImage2D, TexSubImage2D)
    SEDGE_VALIDATE_SPECIAL(glTexImage3D, TexImage3D)
    SEDGE_VALIDATE_SPECIAL(glTexSubImage3D, TexSubImage3D)
    SEDGE_VALIDATE_SPECIAL(glCompressedTexImage2D, CompressedTexImage2D)
    SEDGE_VALIDATE_SPECIAL(glCompressedTexSubImage2D, CompressedTexSubImage2D)
    SEDGE_VALIDATE_SPECIAL(glCompressedTexImage3D, CompressedTexImage3D)
    SEDGE_VALIDATE_SPECIAL(glCompressedTexSubImage3D, CompressedTexSubImage3D)
    SEDGE_VALIDATE_SPECIAL(glCopyTexSubImage2D, CopyTexSubImage2D)
    SEDGE_VALIDATE_SPECIAL(glReadPixels, ReadPixels)
    SEDGE_VALIDATE_SPECIAL(glGetIntegerv, GetIntegerv)
    SEDGE_VALIDATE_SPECIAL(glGetIntegeri_v, GetIntegeri_v)
    SEDGE_VALIDATE_SPECIAL(glGetProgramiv, GetProgramiv)
    SEDGE_VALIDATE_SPECIAL(glGetShaderiv, GetShaderiv)
    SEDGE_VALIDATE_SPECIAL(glGetTexParameteriv, GetTexParameteriv)
    SEDGE_VALIDATE_SPECIAL(glGetTexLevelParameteriv, GetTexLevelParameteriv)
    SEDGE_VALIDATE_SPECIAL(glGetUniformiv, GetUniformiv)
    SEDGE_VALIDATE_SPECIAL(glGetError, GetError)
    SEDGE_VALIDATE_SPECIAL(glGetShaderInfoLog, GetShaderInfoLog)
    SEDGE_VALIDATE_SPECIAL(glGetProgramInfoLog, GetProgramInfoLog)
    SEDGE_VALIDATE_SPECIAL(glGetActiveUniform, GetActiveUniform)
    SEDGE_VALIDATE_SPECIAL(glGetActiveUniformBlockName, GetActiveUniformBlockName)
    SEDGE_VALIDATE_SPECIAL(glGetProgramResourceName, GetProgramResourceName)
    SEDGE_VALIDATE_SPECIAL(glUniform1fv, glUniform1fvChecked)
    SEDGE_VALIDATE_SPECIAL(glUniform2fv, glUniform2fvChecked)
    SEDGE_VALIDATE_SPECIAL(glUniform3fv, glUniform3fvChecked)
    SEDGE_VALIDATE_SPECIAL(glUniform4fv, glUniform4fvChecked)
    SEDGE_VALIDATE_SPECIAL(glUniform1iv, glUniform1ivChecked)
    SEDGE_VALIDATE_SPECIAL(glUniform2iv, glUniform2ivChecked)
    SEDGE_VALIDATE_SPECIAL(glUniform3iv, glUniform3ivChecked)
    SEDGE_VALIDATE_SPECIAL(glUniform4iv, glUniform4ivChecked)
    SEDGE_VALIDATE_SPECIAL(glUniform1uiv, glUniform1uivChecked)
    SEDGE_VALIDATE_SPECIAL(glUniform2uiv, glUniform2uivChecked)
    SEDGE_VALIDATE_SPECIAL(glUniform3uiv, glUniform3uivChecked)
    SEDGE_VALIDATE_SPECIAL(glUniform4uiv, glUniform4uivChecked)
    SEDGE_VALIDATE_SPECIAL(glUniformMatrix3fv, UniformMatrix3fv)
    SEDGE_VALIDATE_SPECIAL(glUniformMatrix4fv, UniformMatrix4fv)
    SEDGE_VALIDATE_SPECIAL(glDrawBuffers, DrawBuffers)
    SEDGE_VALIDATE_SPECIAL(glInvalidateFramebuffer, InvalidateFramebuffer)
    SEDGE_VALIDATE_SPECIAL(glShaderSource, ShaderSource)
#undef SEDGE_VALIDATE_SPECIAL
    s_Ours = table;
    // exchange returns the old value, so the exit handler is registered on the first Install and
    // not again.
    if (!s_Installed.exchange(true))
        std::atexit(&PrintSummary);
}
}
