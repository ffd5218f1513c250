#pragma once
// Records the OpenGL ES calls the device makes through its entry-point table and
// replays them straight to GL: each call's arguments by value, with the client
// memory its pointers read (uniform values, buffer and texture data, the bytes
// written into mapped buffer ranges) copied beside them. Pointers that are
// offsets into bound buffers stay values; outputs point at scratch memory on
// replay. A call the recorder cannot replay faithfully (one that creates GL
// objects, or reads client memory of unknown size) is counted as unsupported, so
// that a comparison built on a recording can refuse it.
//
// Install, record and replay on the thread that makes the device's GL calls, with
// its context current.
#include <pthread.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "Runtime/GfxDevice/opengles/ApiGLES.h"

namespace GLCallRecorder
{
enum Entry : uint16_t
{
#define SEDGE_RECORDER_ENTRY(type, name) k_##name,
    SEDGE_GLES_ENTRY_POINTS(SEDGE_RECORDER_ENTRY)
#undef SEDGE_RECORDER_ENTRY
    kEntryCount,
    // Not a GL call: bytes the caller wrote into a mapped buffer range, put there on replay.
    kMappedBytes = kEntryCount,
    // Not a GL call: the frame's present, whose own calls (the display's resolve)
    // go straight to GL; the replay presents there too.
    kPresent,
};

inline const char* EntryName(uint32_t entry)
{
    static const char* const kNames[] = {
#define SEDGE_RECORDER_NAME(type, name) #name,
        SEDGE_GLES_ENTRY_POINTS(SEDGE_RECORDER_NAME)
#undef SEDGE_RECORDER_NAME
    };
    return entry < kEntryCount ? kNames[entry] : entry == kPresent ? "present" : "mapped bytes";
}

struct Recording
{
    std::vector<uint8_t> bytes;
    uint64_t calls = 0;
    uint64_t presents = 0;
    uint64_t callsPerEntry[kEntryCount] = {};
    uint64_t unsupportedPerEntry[kEntryCount] = {};
    uint64_t callsFromOtherThreads = 0;
    uint64_t otherThreadPerEntry[kEntryCount] = {};

    // Calls from another thread (the main thread while it holds the device) are
    // in order with the others: the device is handed over and back synchronously.
    uint64_t Unsupported() const
    {
        uint64_t n = 0;
        for (uint64_t u : unsupportedPerEntry)
            n += u;
        return n;
    }
};

// --- What each entry point's pointers mean

// How a call's pointer arguments are treated.
enum class PointerUse
{
    kNone,     // no pointer arguments
    kOffsets,  // offsets into bound buffers: kept as values
    kOutputs,  // written by GL: scratch memory on replay
    kInput,    // one argument read by GL, of a size the call's other arguments give
    kMapRange, // glMapBufferRange: the pointer returned is written by the caller
    kSync,     // sync objects: those made in the recording stand for those its replay makes
    kUnknown,  // not replayable from a recording
};

template <size_t I>
struct Use
{
    static constexpr PointerUse kUse = PointerUse::kUnknown;
};

#define SEDGE_RECORDER_USE(name, use) \
    template <> \
    struct Use<k_##name> \
    { \
        static constexpr PointerUse kUse = PointerUse::use; \
    };
SEDGE_RECORDER_USE(glDrawElements, kOffsets)
SEDGE_RECORDER_USE(glDrawElementsInstanced, kOffsets)
SEDGE_RECORDER_USE(glDrawElementsBaseVertex, kOffsets)
SEDGE_RECORDER_USE(glDrawElementsInstancedBaseVertex, kOffsets)
SEDGE_RECORDER_USE(glDrawArraysIndirect, kOffsets)
SEDGE_RECORDER_USE(glDrawElementsIndirect, kOffsets)
SEDGE_RECORDER_USE(glVertexAttribPointer, kOffsets)
SEDGE_RECORDER_USE(glVertexAttribIPointer, kOffsets)
SEDGE_RECORDER_USE(glGetIntegerv, kOutputs)
SEDGE_RECORDER_USE(glGetIntegeri_v, kOutputs)
SEDGE_RECORDER_USE(glGetProgramiv, kOutputs)
SEDGE_RECORDER_USE(glGetShaderiv, kOutputs)
SEDGE_RECORDER_USE(glGetUniformiv, kOutputs)
SEDGE_RECORDER_USE(glGetTexParameteriv, kOutputs)
SEDGE_RECORDER_USE(glGetTexLevelParameteriv, kOutputs)
SEDGE_RECORDER_USE(glGetQueryObjectui64v, kOutputs)
SEDGE_RECORDER_USE(glGetInternalformativ, kOutputs)
SEDGE_RECORDER_USE(glMapBufferRange, kMapRange)
SEDGE_RECORDER_USE(glClientWaitSync, kSync)
SEDGE_RECORDER_USE(glDeleteSync, kSync)
// Names made in the recording are the device's own, still alive on replay (GL ES
// binds a name it has not made, too): a replay's new names go to scratch memory.
SEDGE_RECORDER_USE(glGenBuffers, kOutputs)
SEDGE_RECORDER_USE(glGenTextures, kOutputs)
SEDGE_RECORDER_USE(glGenVertexArrays, kOutputs)
SEDGE_RECORDER_USE(glGenFramebuffers, kOutputs)
SEDGE_RECORDER_USE(glGenRenderbuffers, kOutputs)
SEDGE_RECORDER_USE(glGenSamplers, kOutputs)
SEDGE_RECORDER_USE(glGenQueries, kOutputs)
#undef SEDGE_RECORDER_USE

// A text argument with its end.
inline size_t TextBytes(const char* text)
{
    return text != nullptr ? std::strlen(text) + 1 : 0;
}

// The unpack alignment the recorded calls have set (the context's at the start).
inline int32_t& UnpackAlignment()
{
    static int32_t s_Alignment = 4;
    return s_Alignment;
}

// The bytes a texture upload reads for the formats the device sends (rows padded
// to the unpack alignment; no unpack row length, no unpack buffer).
inline size_t ImageBytes(int32_t width, int32_t height, uint32_t format, uint32_t type)
{
    size_t channels = 4;
    switch (format)
    {
        case GL_ALPHA: case GL_LUMINANCE: case GL_RED: case GL_RED_INTEGER: case GL_DEPTH_COMPONENT: channels = 1; break;
        case GL_LUMINANCE_ALPHA: case GL_RG: case GL_RG_INTEGER: case GL_DEPTH_STENCIL: channels = 2; break;
        case GL_RGB: case GL_RGB_INTEGER: channels = 3; break;
        default: channels = 4; break;
    }
    size_t pixel = channels;
    switch (type)
    {
        case GL_UNSIGNED_SHORT_5_6_5: case GL_UNSIGNED_SHORT_4_4_4_4: case GL_UNSIGNED_SHORT_5_5_5_1: pixel = 2; break;
        case GL_UNSIGNED_INT_2_10_10_10_REV: case GL_UNSIGNED_INT_24_8: case GL_UNSIGNED_INT_10F_11F_11F_REV:
        case GL_UNSIGNED_INT_5_9_9_9_REV: pixel = 4; break;
        case GL_FLOAT_32_UNSIGNED_INT_24_8_REV: pixel = 8; break;
        case GL_UNSIGNED_SHORT: case GL_SHORT: case GL_HALF_FLOAT: pixel = channels * 2; break;
        case GL_UNSIGNED_INT: case GL_INT: case GL_FLOAT: pixel = channels * 4; break;
        default: pixel = channels; break;
    }
    if (width <= 0 || height <= 0)
        return 0;
    const size_t alignment = size_t(std::max(1, UnpackAlignment()));
    const size_t row = (size_t(width) * pixel + alignment - 1) / alignment * alignment;
    return row * size_t(height - 1) + size_t(width) * pixel;
}

// The read argument's index and its size in bytes, from the call's arguments.
template <size_t I>
struct Input;
#define SEDGE_RECORDER_INPUT(name, index, bytes) \
    template <> \
    struct Use<k_##name> \
    { \
        static constexpr PointerUse kUse = PointerUse::kInput; \
    }; \
    template <> \
    struct Input<k_##name> \
    { \
        static constexpr size_t kIndex = index; \
        template <class Args> \
        static size_t Bytes([[maybe_unused]] const Args& a) \
        { \
            return size_t(bytes); \
        } \
    };
#define A(n) std::get<n>(a)
SEDGE_RECORDER_INPUT(glUniform1fv, 2, A(1) * 4)
SEDGE_RECORDER_INPUT(glUniform2fv, 2, A(1) * 8)
SEDGE_RECORDER_INPUT(glUniform3fv, 2, A(1) * 12)
SEDGE_RECORDER_INPUT(glUniform4fv, 2, A(1) * 16)
SEDGE_RECORDER_INPUT(glUniform1iv, 2, A(1) * 4)
SEDGE_RECORDER_INPUT(glUniform2iv, 2, A(1) * 8)
SEDGE_RECORDER_INPUT(glUniform3iv, 2, A(1) * 12)
SEDGE_RECORDER_INPUT(glUniform4iv, 2, A(1) * 16)
SEDGE_RECORDER_INPUT(glUniform1uiv, 2, A(1) * 4)
SEDGE_RECORDER_INPUT(glUniform2uiv, 2, A(1) * 8)
SEDGE_RECORDER_INPUT(glUniform3uiv, 2, A(1) * 12)
SEDGE_RECORDER_INPUT(glUniform4uiv, 2, A(1) * 16)
SEDGE_RECORDER_INPUT(glUniformMatrix3fv, 3, A(1) * 36)
SEDGE_RECORDER_INPUT(glUniformMatrix4fv, 3, A(1) * 64)
SEDGE_RECORDER_INPUT(glProgramUniform1fv, 3, A(2) * 4)
SEDGE_RECORDER_INPUT(glProgramUniform2fv, 3, A(2) * 8)
SEDGE_RECORDER_INPUT(glProgramUniform3fv, 3, A(2) * 12)
SEDGE_RECORDER_INPUT(glProgramUniform4fv, 3, A(2) * 16)
SEDGE_RECORDER_INPUT(glProgramUniform1iv, 3, A(2) * 4)
SEDGE_RECORDER_INPUT(glProgramUniform2iv, 3, A(2) * 8)
SEDGE_RECORDER_INPUT(glProgramUniform3iv, 3, A(2) * 12)
SEDGE_RECORDER_INPUT(glProgramUniform4iv, 3, A(2) * 16)
SEDGE_RECORDER_INPUT(glProgramUniformMatrix3fv, 4, A(2) * 36)
SEDGE_RECORDER_INPUT(glProgramUniformMatrix4fv, 4, A(2) * 64)
SEDGE_RECORDER_INPUT(glBufferData, 2, A(1))
SEDGE_RECORDER_INPUT(glBufferSubData, 3, A(2))
SEDGE_RECORDER_INPUT(glDrawBuffers, 1, A(0) * 4)
SEDGE_RECORDER_INPUT(glInvalidateFramebuffer, 2, A(1) * 4)
SEDGE_RECORDER_INPUT(glVertexAttrib4fv, 1, 16)
SEDGE_RECORDER_INPUT(glCompressedTexSubImage2D, 8, A(7))
SEDGE_RECORDER_INPUT(glCompressedTexImage2D, 7, A(6))
SEDGE_RECORDER_INPUT(glTexSubImage2D, 8, ImageBytes(A(4), A(5), A(6), A(7)))
SEDGE_RECORDER_INPUT(glTexImage2D, 8, ImageBytes(A(3), A(4), A(6), A(7)))
SEDGE_RECORDER_INPUT(glDeleteBuffers, 1, A(0) * 4)
SEDGE_RECORDER_INPUT(glDeleteTextures, 1, A(0) * 4)
SEDGE_RECORDER_INPUT(glDeleteVertexArrays, 1, A(0) * 4)
SEDGE_RECORDER_INPUT(glDeleteFramebuffers, 1, A(0) * 4)
SEDGE_RECORDER_INPUT(glDeleteRenderbuffers, 1, A(0) * 4)
SEDGE_RECORDER_INPUT(glDeleteSamplers, 1, A(0) * 4)
SEDGE_RECORDER_INPUT(glDeleteQueries, 1, A(0) * 4)
SEDGE_RECORDER_INPUT(glLabelObjectEXT, 3, A(2) > 0 ? size_t(A(2)) : TextBytes(A(3)))
SEDGE_RECORDER_INPUT(glObjectLabel, 3, A(2) >= 0 ? size_t(A(2)) : TextBytes(A(3)))
SEDGE_RECORDER_INPUT(glPushDebugGroup, 3, A(2) >= 0 ? size_t(A(2)) : TextBytes(A(3)))
SEDGE_RECORDER_INPUT(glPushGroupMarkerEXT, 1, A(0) > 0 ? size_t(A(0)) : TextBytes(A(1)))
#undef A
#undef SEDGE_RECORDER_INPUT

// The buffer bound to a target: mappings are the buffer's, and the device keeps
// several buffers of one target mapped at once.
inline uint32_t BoundBuffer(const EntryPointsGLES& gl, uint32_t target)
{
    GLenum binding = 0;
    switch (target)
    {
        case GL_ARRAY_BUFFER: binding = GL_ARRAY_BUFFER_BINDING; break;
        case GL_ELEMENT_ARRAY_BUFFER: binding = GL_ELEMENT_ARRAY_BUFFER_BINDING; break;
        case GL_COPY_READ_BUFFER: binding = GL_COPY_READ_BUFFER_BINDING; break;
        case GL_COPY_WRITE_BUFFER: binding = GL_COPY_WRITE_BUFFER_BINDING; break;
        case GL_PIXEL_PACK_BUFFER: binding = GL_PIXEL_PACK_BUFFER_BINDING; break;
        case GL_PIXEL_UNPACK_BUFFER: binding = GL_PIXEL_UNPACK_BUFFER_BINDING; break;
        case GL_UNIFORM_BUFFER: binding = GL_UNIFORM_BUFFER_BINDING; break;
        case GL_TRANSFORM_FEEDBACK_BUFFER: binding = GL_TRANSFORM_FEEDBACK_BUFFER_BINDING; break;
        case GL_SHADER_STORAGE_BUFFER: binding = GL_SHADER_STORAGE_BUFFER_BINDING; break;
        case GL_DRAW_INDIRECT_BUFFER: binding = GL_DRAW_INDIRECT_BUFFER_BINDING; break;
        case GL_DISPATCH_INDIRECT_BUFFER: binding = GL_DISPATCH_INDIRECT_BUFFER_BINDING; break;
        default: return 0;
    }
    GLint name = 0;
    gl.glGetIntegerv(binding, &name);
    return uint32_t(name);
}

// --- Recording

class Recorder
{
public:
    static Recorder& Instance()
    {
        static Recorder s_Recorder;
        return s_Recorder;
    }

    // Swaps the table's entry points for recording ones; calls go to GL as before.
    void Install(EntryPointsGLES& table);
    // Puts the real entry points back; the calls made in between are in Take().
    void Uninstall(EntryPointsGLES& table) { table = m_Real; }
    Recording Take()
    {
        Recording out = std::move(m_Recording);
        m_Recording = Recording();
        return out;
    }
    const EntryPointsGLES& Real() const { return m_Real; }

    // The thunks' side.
    void Begin(uint32_t entry)
    {
        if (!pthread_equal(pthread_self(), m_Thread))
        {
            ++m_Recording.callsFromOtherThreads;
            ++m_Recording.otherThreadPerEntry[entry];
        }
        ++m_Recording.calls;
        ++m_Recording.callsPerEntry[entry];
        Put(uint16_t(entry));
    }
    template <class T>
    void Put(const T& value)
    {
        const size_t at = m_Recording.bytes.size();
        m_Recording.bytes.resize(at + sizeof(T));
        std::memcpy(m_Recording.bytes.data() + at, &value, sizeof(T));
    }
    void PutBytes(const void* data, size_t size)
    {
        Put(uint64_t(data != nullptr ? size : ~uint64_t(0)));
        if (data == nullptr)
            return;
        const size_t at = m_Recording.bytes.size();
        m_Recording.bytes.resize(at + size);
        std::memcpy(m_Recording.bytes.data() + at, data, size);
    }
    void Unsupported(uint32_t entry) { ++m_Recording.unsupportedPerEntry[entry]; }
    // On the recording thread, between Install and Uninstall.
    void Present()
    {
        ++m_Recording.presents;
        Put(uint16_t(kPresent));
    }

    // Mapped ranges: the caller's writes are copied out at their flush or unmap.
    void Mapped(uint32_t buffer, int64_t offset, int64_t length, uint32_t access, void* pointer)
    {
        for (Mapping& m : m_Mappings)
            if (m.buffer == buffer)
            {
                m = Mapping{buffer, offset, length, access, static_cast<uint8_t*>(pointer)};
                return;
            }
        m_Mappings.push_back(Mapping{buffer, offset, length, access, static_cast<uint8_t*>(pointer)});
    }
    // Before a flush of [offset, offset + length) of the range, or before its unmap (length -1: the whole range).
    void WrittenBytes(uint32_t target, int64_t offset, int64_t length, bool unmapping)
    {
        const uint32_t buffer = BoundBuffer(m_Real, target);
        for (size_t i = 0; i < m_Mappings.size(); ++i)
            if (Mapping& m = m_Mappings[i]; m.buffer == buffer && m.pointer != nullptr)
            {
                const bool explicitFlush = (m.access & GL_MAP_FLUSH_EXPLICIT_BIT) != 0;
                if ((m.access & GL_MAP_WRITE_BIT) != 0 && (!unmapping || !explicitFlush))
                {
                    if (length < 0)
                        offset = 0, length = m.length;
                    Put(uint16_t(kMappedBytes));
                    Put(buffer);
                    Put(offset);
                    PutBytes(m.pointer + offset, size_t(length));
                }
                if (unmapping)
                {
                    m_Mappings[i] = m_Mappings.back();
                    m_Mappings.pop_back();
                }
                return;
            }
    }

private:
    struct Mapping
    {
        uint32_t buffer;
        int64_t offset, length;
        uint32_t access;
        uint8_t* pointer;
    };
    EntryPointsGLES m_Real;
    Recording m_Recording;
    std::vector<Mapping> m_Mappings;
    pthread_t m_Thread = pthread_self();
};

template <class T>
constexpr bool IsPointer = std::is_pointer_v<T>;

template <size_t I, class F>
struct Thunk;

template <size_t I, class R, class... Args>
struct Thunk<I, R (*)(Args...)>
{
    using Function = R (*)(Args...);
    static constexpr bool kHasPointers = (IsPointer<Args> || ...);
    static constexpr PointerUse kUse = kHasPointers ? Use<I>::kUse : PointerUse::kNone;

    static Function RealOf(const EntryPointsGLES& table);

    static R GL_APIENTRY Record(Args... args)
    {
        Recorder& r = Recorder::Instance();
        const Function real = RealOf(r.Real());
        if constexpr (I == k_glFlushMappedBufferRange)
            r.WrittenBytes(uint32_t(std::get<0>(std::tie(args...))), int64_t(std::get<1>(std::tie(args...))),
                int64_t(std::get<2>(std::tie(args...))), false);
        if constexpr (I == k_glUnmapBuffer)
            r.WrittenBytes(uint32_t(std::get<0>(std::tie(args...))), 0, -1, true);
        if constexpr (I == k_glPixelStorei)
            if (uint32_t(std::get<0>(std::tie(args...))) == GL_UNPACK_ALIGNMENT)
                UnpackAlignment() = int32_t(std::get<1>(std::tie(args...)));
        r.Begin(I);
        (r.Put(args), ...);
        // Mappings go by buffer: the replay reads the name from the recording instead of asking GL.
        [[maybe_unused]] uint32_t buffer = 0;
        if constexpr (I == k_glMapBufferRange || I == k_glUnmapBuffer)
        {
            buffer = BoundBuffer(r.Real(), uint32_t(std::get<0>(std::tie(args...))));
            r.Put(buffer);
        }
        if constexpr (kUse == PointerUse::kInput)
        {
            const std::tuple<Args...> a(args...);
            r.PutBytes(std::get<Input<I>::kIndex>(a), Input<I>::Bytes(a));
        }
        else if constexpr (kUse == PointerUse::kUnknown)
            r.Unsupported(I);
        if constexpr (std::is_void_v<R>)
            real(args...);
        else if constexpr (I == k_glFenceSync)
        {
            R result = real(args...);
            r.Put(result);
            return result;
        }
        else
        {
            R result = real(args...);
            if constexpr (I == k_glMapBufferRange)
            {
                const std::tuple<Args...> a(args...);
                r.Mapped(buffer, int64_t(std::get<1>(a)), int64_t(std::get<2>(a)), uint32_t(std::get<3>(a)), result);
            }
            // A program or shader made in the recording would need its name mapped on replay.
            if constexpr (I == k_glCreateProgram || I == k_glCreateShader)
                r.Unsupported(I);
            return result;
        }
    }
};

#define SEDGE_RECORDER_REAL(type, name) \
    template <> \
    inline type Thunk<k_##name, type>::RealOf(const EntryPointsGLES& table) \
    { \
        return table.name; \
    }
SEDGE_GLES_ENTRY_POINTS(SEDGE_RECORDER_REAL)
#undef SEDGE_RECORDER_REAL

inline void Recorder::Install(EntryPointsGLES& table)
{
    m_Real = table;
    m_Thread = pthread_self();
    GLint alignment = 4;
    table.glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    UnpackAlignment() = alignment;
    m_Mappings.clear();
    m_Recording = Recording();
#define SEDGE_RECORDER_INSTALL(type, name) \
    if (table.name != nullptr) \
        table.name = &Thunk<k_##name, type>::Record;
    SEDGE_GLES_ENTRY_POINTS(SEDGE_RECORDER_INSTALL)
#undef SEDGE_RECORDER_INSTALL
}

// --- Replay

class Replayer
{
public:
    // `present` runs at each present of the recording (none: presents are skipped).
    explicit Replayer(const EntryPointsGLES& real, void (*present)() = nullptr) : m_Real(real), m_Present(present) {}

    // Every call of the recording, in order, straight to the real entry points.
    void Replay(const Recording& recording);

    // The replay functions' side.
    template <class T>
    T Get()
    {
        T value;
        std::memcpy(&value, m_At, sizeof(T));
        m_At += sizeof(T);
        return value;
    }
    const void* GetBytes()
    {
        const uint64_t size = Get<uint64_t>();
        if (size == ~uint64_t(0))
            return nullptr;
        const void* data = m_At;
        m_At += size;
        return data;
    }
    void* Scratch() { return m_Scratch; }
    const EntryPointsGLES& Real() const { return m_Real; }
    // The replay binds the recording's own buffer names, so its mappings go by them too.
    void Mapped(uint32_t buffer, void* pointer)
    {
        for (auto& m : m_Mappings)
            if (m.first == buffer)
            {
                m.second = static_cast<uint8_t*>(pointer);
                return;
            }
        m_Mappings.emplace_back(buffer, static_cast<uint8_t*>(pointer));
    }
    // An unmapped range's pointer is stale: bytes recorded after it go nowhere.
    void Unmapping(uint32_t buffer)
    {
        for (size_t i = 0; i < m_Mappings.size(); ++i)
            if (m_Mappings[i].first == buffer)
            {
                m_Mappings[i] = m_Mappings.back();
                m_Mappings.pop_back();
                return;
            }
    }
    void MadeSync(GLsync recorded, GLsync made) { m_Syncs.emplace_back(recorded, made); }
    GLsync SyncFor(GLsync recorded) const
    {
        for (const auto& s : m_Syncs)
            if (s.first == recorded)
                return s.second;
        return nullptr;
    }
    void PutMappedBytes()
    {
        const uint32_t buffer = Get<uint32_t>();
        const int64_t offset = Get<int64_t>();
        const uint64_t size = Get<uint64_t>();
        for (auto& m : m_Mappings)
            if (m.first == buffer && m.second != nullptr && size != ~uint64_t(0))
                std::memcpy(m.second + offset, m_At, size);
        m_At += size;
    }

private:
    const EntryPointsGLES& m_Real;
    void (*m_Present)() = nullptr;
    const uint8_t* m_At = nullptr;
    alignas(16) uint8_t m_Scratch[4096] = {};
    std::vector<std::pair<uint32_t, uint8_t*>> m_Mappings;
    std::vector<std::pair<GLsync, GLsync>> m_Syncs;
};

template <size_t I, class F>
struct Replay;

template <size_t I, class R, class... Args>
struct Replay<I, R (*)(Args...)>
{
    static void Call(Replayer& rp)
    {
        std::tuple<Args...> a{rp.Get<Args>()...};
        using T = Thunk<I, R (*)(Args...)>;
        if constexpr (T::kUse == PointerUse::kInput)
            std::get<Input<I>::kIndex>(a) =
                static_cast<std::tuple_element_t<Input<I>::kIndex, std::tuple<Args...>>>(rp.GetBytes());
        else if constexpr (T::kUse == PointerUse::kOutputs)
            std::apply([&](auto&... each) { ((each = ScratchFor<decltype(each)>(rp, each)), ...); }, a);
        else if constexpr (T::kUse == PointerUse::kSync)
            std::get<0>(a) = rp.SyncFor(std::get<0>(a));
        const auto real = T::RealOf(rp.Real());
        [[maybe_unused]] uint32_t buffer = 0;
        if constexpr (I == k_glMapBufferRange || I == k_glUnmapBuffer)
            buffer = rp.Get<uint32_t>();
        if constexpr (I == k_glUnmapBuffer)
            rp.Unmapping(buffer);
        if constexpr (I == k_glFenceSync)
        {
            const GLsync recorded = rp.Get<GLsync>();
            rp.MadeSync(recorded, std::apply(real, a));
        }
        else if constexpr (std::is_void_v<R>)
            std::apply(real, a);
        else
        {
            R result = std::apply(real, a);
            if constexpr (I == k_glMapBufferRange)
                rp.Mapped(buffer, result);
        }
    }

    template <class T>
    static std::remove_reference_t<T> ScratchFor(Replayer& rp, T value)
    {
        using V = std::remove_reference_t<T>;
        if constexpr (std::is_pointer_v<V>)
            return static_cast<V>(rp.Scratch());
        else
            return value;
    }
};

inline void Replayer::Replay(const Recording& recording)
{
    using Call = void (*)(Replayer&);
    static const Call kCalls[] = {
#define SEDGE_RECORDER_REPLAY(type, name) &GLCallRecorder::Replay<k_##name, type>::Call,
        SEDGE_GLES_ENTRY_POINTS(SEDGE_RECORDER_REPLAY)
#undef SEDGE_RECORDER_REPLAY
    };
    m_At = recording.bytes.data();
    const uint8_t* end = m_At + recording.bytes.size();
    m_Mappings.clear();
    m_Syncs.clear();
    while (m_At < end)
    {
        const uint16_t entry = Get<uint16_t>();
        if (entry == kMappedBytes)
            PutMappedBytes();
        else if (entry == kPresent)
        {
            if (m_Present != nullptr)
                m_Present();
        }
        else
            kCalls[entry](*this);
    }
}

// The calls of a recording by entry point, most frequent first ("glDrawElements 1200, ...").
inline std::string Histogram(const Recording& recording, size_t top)
{
    std::vector<std::pair<uint64_t, uint32_t>> counts;
    for (uint32_t e = 0; e < kEntryCount; ++e)
        if (recording.callsPerEntry[e] != 0)
            counts.emplace_back(recording.callsPerEntry[e], e);
    std::sort(counts.begin(), counts.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::string out;
    for (size_t i = 0; i < counts.size() && i < top; ++i)
        out += (i ? ", " : "") + std::string(EntryName(counts[i].second)) + " " + std::to_string(counts[i].first);
    return out;
}
}
