/*
 * Implements a graphics device that turns the calls it receives into lines of text instead of GPU
 * work. Buffers are backed by plain memory, and each cleared surface is remembered as one packed
 * colour, so data and pixels can still be read back. A method typically builds its line with
 * Format, replaces pointers and ids by stable names through Name and TextureName, and passes it to
 * Log. The log, the name maps and the set of filled textures share m_LogMutex, which is not
 * recursive, so those helpers must not be called while it is held. Where a method also calls the
 * base class, the order of the two decides how nested lines appear.
 */
#include "Runtime/GfxDevice/recording/GfxDeviceRecording.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <xxhash.h>

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/GfxDevice/ComputeProgramResources.h"
#include "Runtime/GfxDevice/GPUFence.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureUpload.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Runtime/Shaders/ShaderImpl/FastPropertyName.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"

namespace
{
// The position of a string is the numeric value it prints for, so the order must follow the values
// stored in GfxBlendTarget: 5 prints SrcAlpha and 10 prints OneMinusSrcAlpha.
const char* const kBlendNames[] = {"Zero", "One", "DstColor", "SrcColor", "OneMinusDstColor", "SrcAlpha",
    "OneMinusSrcColor", "DstAlpha", "OneMinusDstAlpha", "SrcAlphaSaturate", "OneMinusSrcAlpha"};
const char* const kBlendOpNames[] = {"Add", "Subtract", "ReverseSubtract", "Min", "Max"};
// Entry 0 is Disabled, so the real comparisons start at 1: 4 prints LessEqual and 8 prints Always.
// Depth and stencil functions both use this table.
const char* const kCompareNames[] = {"Disabled", "Never", "Less", "Equal", "LessEqual", "Greater", "NotEqual",
    "GreaterEqual", "Always"};
const char* const kStencilOpNames[] = {"Keep", "Zero", "Replace", "IncrSat", "DecrSat", "Invert", "IncrWrap", "DecrWrap"};
// Shared by the range draws in LogDraw and by the DrawPrimitives family, so the same topology
// value reads the same in both kinds of line.
const char* const kTopologyNames[] = {"triangles", "strip", "quads", "lines", "linestrip", "points"};
// Sized by kShaderTypeCount because SetShadersThreadable indexes it directly with its loop
// counter. A new stage needs a string here, since an entry without one would be a null pointer.
const char* const kStageNames[kShaderTypeCount] = {"vs", "fs", "gs", "hs", "ds", "rt"};
// Load and store actions are printed as a pair such as Clear/Store, both for render targets and
// for the attachments of a native render pass.
const char* const kLoadNames[] = {"Load", "Clear", "DontCare"};
const char* const kStoreNames[] = {"Store", "Resolve", "StoreAndResolve", "DontCare"};

// Takes the table by reference to an array, so N is deduced and the bound follows the table when
// entries are added.
template<size_t N>
const char* NameOf(const char* const (&table)[N], int value)
{
    // The sign is tested before the cast to size_t. With the five entries of kBlendOpNames, 4
    // gives Max, while 5 and -1 both give "?" instead of reading outside the table.
    return value >= 0 && size_t(value) < N ? table[value] : "?";
}

// The attribute lets the compiler check the arguments against the format string. It has to sit on
// a separate declaration, and the numbers are the positions of the format and of the first
// variable argument.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...)
{
    // A result holds at most 511 characters plus the terminator, and vsnprintf cuts off the rest.
    // Lines with lists of open length are therefore put together from several short results, so
    // that the limit applies to a piece and not to the line.
    char buffer[512];
    va_list args;
    va_start(args, format);
    vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    // The conversion to std::string copies the characters out before the local array goes out of
    // scope.
    return buffer;
}

// Gives text such as "(1 0.5 0)", and "()" for a count of zero. %g keeps six significant digits,
// so two values that differ only beyond that look the same in the log.
std::string Floats(const float* values, int count)
{
    std::string out = "(";
    for (int i = 0; i < count; ++i)
        out += Format(i ? " %g" : "%g", values[i]);
    return out + ")";
}

// Stands in for the content of a block of data in the log: two lines with the same size and hash
// very likely had the same bytes.
uint32_t Hash(const void* data, size_t size)
{
    // Null or empty data gives 0 without calling the hash function, so such calls can be logged
    // without a check of their own. The seed has to stay 0 for new logs to remain comparable with
    // stored ones.
    return data && size ? XXH32(data, size, 0) : 0;
}

// Wraps DescriptorLess in a function whose address can be given to the state maps. Two descriptors
// of which neither is less than the other count as equal and share one state object.
template<class T>
bool Less(const T& a, const T& b) { return DescriptorLess(a, b); }

// A program without any code. CreateGpuProgram hands it out for accepted GL program types, and the
// only thing that varies is whether it reports itself as supported.
class RecordingGpuProgram : public GpuProgram
{
public:
    explicit RecordingGpuProgram(bool compiles)
    {
        implementationTag = kImplementationGLES;
        // A simulated compile error still yields an object. The failure is visible through this
        // flag, not through a null pointer.
        notSupported = !compiles;
    }
};
}

// The concrete type behind the buffers that CreateBuffer returns. GetBufferSheetHandle casts to it
// without a lookup, so a buffer made elsewhere must not be passed there.
struct GfxDeviceRecording::RecordedBuffer : GfxBuffer
{
    // Sized once in CreateBuffer. BeginBufferWrite, GetBufferData and GetNativeBufferPointer give
    // out pointers into this storage, so resizing it later would leave them dangling.
    dynamic_array<uint8_t> memory {MemLabelId(kMemGfxDevice)};
    // Start of the range opened by BeginBufferWrite, kept for EndBufferWrite. There is one range
    // per buffer, so a second Begin replaces the first.
    uint64_t mappedOffset = 0;
    // Length of the open range. Zero means that no write is open, and EndBufferWrite sets it back
    // to zero.
    uint64_t mappedSize = 0;
    // Stays 0 for a buffer without a compute target, which is also what GetBufferSheetHandle
    // returns for null.
    uint32_t sheetHandle = 0; // random-write buffers
};

// Supplies only the allocation for the vertex declaration cache; lookup and ownership stay in the
// base class. GetVertexDeclaration watches its count to notice new entries.
class GfxDeviceRecording::DeclarationCache : public VertexDeclarationCache
{
public:
    DeclarationCache() : VertexDeclarationCache(kMemGfxDevice) {}
    // The declarations have to be released here. Once the base destructor runs, a virtual call no
    // longer reaches the DestroyVertexDeclaration override below.
    ~DeclarationCache() override { DestroyAll(); }

protected:
    VertexDeclaration* CreateVertexDeclaration(const VertexChannelsInfo& key) override
    {
        return SEDGE_NEW(VertexDeclaration, kMemGfxDevice)(key);
    }
    void DestroyVertexDeclaration(VertexDeclaration* declaration) override
    {
        // Uses the same memory label as the allocation in CreateVertexDeclaration; the two must be
        // changed together.
        SEDGE_DELETE(declaration, kMemGfxDevice);
    }
};

// Writes fixed values instead of asking a driver, so the capabilities, and the code paths chosen
// from them, do not depend on the machine.
void FillRecordingDeviceCaps(GraphicsCaps& caps)
{
    // Has to come first: it would wipe the values set below, and the list of program types further
    // down is appended to the count that it leaves behind.
    caps.Reset();
    caps.rendererString = "llvmpipe (LLVM 15.0.6, 256 bits)";
    caps.vendorString = "Mesa";
    caps.versionString = "OpenGL ES 3.2 Mesa 22.3.6";
    caps.apiVersionString = "OpenGL ES 3.2 Mesa 22.3.6";
    caps.driverVersionString = "22.3.6";
    caps.shaderCaps = 0xFFFF;  // every feature bit up to compute (14) and beyond
    caps.graphicsMemorySize = 2048.0f;
    // Together with the next line this states a clip depth of -1 to 1 that is not reversed, which
    // DescribeGraphicsCaps prints as "depth -1..1 1, reversed Z 0".
    caps.openGLDepthRange = true;
    caps.usesReverseZ = false;
    caps.maxTexturesPerProgram = 32;
    caps.maxConstantBufferSize = 65536;
    caps.maxTextureSize = 16384;
    caps.maxRenderTextureSize = 16384;
    caps.maxRenderTargets = 8;
    caps.maxRandomWriteTargets = 8;
    caps.hasSeparateMRTBlend = true;
    caps.hasBlendAdvanced = true;
    caps.has32BitIndexBuffer = true;
    caps.hasIndirectDraw = true;
    caps.hasVertexStorageBuffers = true;
    // Gives each format the same eleven usage bits, 0 to 10, so a query for one of those bits has
    // the same answer whatever the format.
    for (uint32_t& usage : caps.formatUsage)
        usage = 0x7FF;
    caps.supports3DTextures = true;
    caps.supportsLinearRendering = true;
    caps.hasGPUFences = false;
    caps.hasConstantBuffers = true;
    caps.minConstantBufferOffsetAlignment = 16;
    caps.openGLESLevel = 5;
    caps.maxInstancesPerDraw = -1;
    // CreateGpuProgram asks the caps about these types. A type that is missing here is passed on
    // to the base class instead of getting a recorded program.
    const int32_t accepted[] = {kShaderGpuProgramGLES3, kShaderGpuProgramGLES31, kShaderGpuProgramGLES31AEP};
    for (int32_t type : accepted)
        caps.acceptedGLProgramTypes[caps.acceptedGLProgramTypeCount++] = type;
    caps.glMajorVersion = 3;
    caps.glMinorVersion = 2;
    // This value sends BeginRenderPassImpl, NextSubPassImpl and EndRenderPassImpl to the base
    // class. Setting it to true makes those three write native pass lines instead.
    caps.hasNativeRenderPass = false;
}

// Returns five lines of text, each ended by a newline. It reads nothing but its argument, so it
// works for the caps of other devices too.
std::string DescribeGraphicsCaps(const GraphicsCaps& caps)
{
    std::string out;
    out += Format("renderer: %s | vendor: %s\n", caps.rendererString.c_str(), caps.vendorString.c_str());
    out += Format("version: %s | driver: %s | GL %d.%d | ES level %d\n", caps.apiVersionString.c_str(),
        caps.driverVersionString.c_str(), caps.glMajorVersion, caps.glMinorVersion, caps.openGLESLevel);
    out += Format("limits: texture %d, render texture %d, targets %d, random-write %d, constant buffer %d, textures per program %d\n",
        caps.maxTextureSize, caps.maxRenderTextureSize, caps.maxRenderTargets, caps.maxRandomWriteTargets,
        caps.maxConstantBufferSize, caps.maxTexturesPerProgram);
    out += Format("features: instancing %d, compute %d, 32-bit indices %d, depth -1..1 %d, reversed Z %d, native passes %d\n",
        (caps.shaderCaps & kShaderCapsInstancing) != 0, caps.SupportsCompute(), caps.has32BitIndexBuffer,
        caps.openGLDepthRange, caps.usesReverseZ, caps.hasNativeRenderPass);
    out += "program types:";
    // Bounded by the stored count and by the capacity of the array, so a count that is too large
    // cannot read past the end.
    for (int i = 0; i < caps.acceptedGLProgramTypeCount && i < kMaxAcceptedGLProgramTypes; ++i)
        out += Format(" %d", caps.acceptedGLProgramTypes[i]);
    return out + "\n";
}

// Leaves a device that can be used at once: caps filled, back buffer bound and stereo connected.
// The state maps receive their ordering functions at construction, so lookups by descriptor work
// from the first Create call.
GfxDeviceRecording::GfxDeviceRecording()
    : GfxThreadableDevice(kMemGfxDevice),
      m_BlendStates(Less<GfxBlendState>), m_DepthStates(Less<GfxDepthState>), m_StencilStates(Less<GfxStencilState>),
      m_RasterStates(Less<GfxRasterState>)
{
    SetRenderer(kGfxRendererOpenGLES3x);
    FillRecordingDeviceCaps(GetGraphicsCaps());
    m_Declarations = SEDGE_NEW(DeclarationCache, kMemGfxDevice)();
    m_BackBufferColor = AllocRenderSurface(true);
    m_BackBufferDepth = AllocRenderSurface(false);
    for (RenderSurfaceBase* s : {m_BackBufferColor, m_BackBufferDepth})
    {
        // The scaled size equals the full size, so the back buffer starts without any resolution
        // scaling.
        s->width = s->scaledWidth = 1280;
        s->height = s->scaledHeight = 720;
        s->isBackBuffer = 1;
        s->dimension = 2;
    }
    // Entered by hand before Name can see these pointers. Otherwise they would be logged as surf#1
    // and surf#2 and shift the numbers of later surfaces.
    m_Names[m_BackBufferColor] = "backbuffer.color";
    m_Names[m_BackBufferDepth] = "backbuffer.depth";
    // Binds the back buffer from the start, so that Clear, CaptureScreenshot and ReadbackImage
    // have a surface to work on before the first SetRenderTargets.
    m_ActiveColors[0] = m_BackBufferColor;
    m_ActiveDepth = m_BackBufferDepth;
    m_ActiveColorCount = 1;
    // The device passes itself for both arguments. The methods that log with the "Stereo." prefix
    // are the side that receives stereo calls.
    InitStereo(this, this);
    // The log starts with the first call made on the finished device.
    ClearLog();
}

// Frees what is still registered, so callers may leave buffers behind. The back buffer surfaces
// and the base state go last.
GfxDeviceRecording::~GfxDeviceRecording()
{
    // The two base releases run while m_Buffers is still intact. If they delete buffers through
    // this device, DeleteBuffer finds and removes the entries, and the loop below frees only the
    // remainder.
    ReleaseDynamicVBO();
    ReleaseDefaultBuffers();
    for (auto& entry : m_Buffers)
        SEDGE_DELETE(entry.second, kMemGfxDevice);
    // Emptied right after the loop, so a lookup during the rest of the teardown finds nothing
    // instead of a freed buffer.
    m_Buffers.clear();
    // State objects are freed nowhere else in this code, so a pointer returned by one of the
    // Create...State methods stays valid as long as the device.
    for (auto& e : m_BlendStates) SEDGE_DELETE(e.second, kMemGfxDevice);
    for (auto& e : m_DepthStates) SEDGE_DELETE(e.second, kMemGfxDevice);
    for (auto& e : m_StencilStates) SEDGE_DELETE(e.second, kMemGfxDevice);
    for (auto& e : m_RasterStates) SEDGE_DELETE(e.second, kMemGfxDevice);
    SEDGE_DELETE(m_Declarations, kMemGfxDevice);
    // Frees the constant buffers for which DestroyComputeConstantBuffers was not called.
    for (auto& e : m_ComputeBuffers) SEDGE_DELETE(e.second, kMemGfxDevice);
    DeallocRenderSurface(m_BackBufferColor);
    DeallocRenderSurface(m_BackBufferDepth);
    m_BackBufferColor = m_BackBufferDepth = nullptr;
    DestroyBaseState();
}

// --- Log -------------------------------------------------------------------

void GfxDeviceRecording::CheckOwner()
{
    // A call from the wrong thread is counted, not stopped. The method carries on, so the
    // violations can be read after a run.
    if (!IsApiGfxDeviceOwnerThread())
        m_OwnerViolations.fetch_add(1);
}

// Lets frequent calls skip building their text. True means the call has already been checked and
// counted and must not reach Log, which would count it twice. False means nothing has been counted
// yet and Log has to follow. State changes belong outside this test, because they are needed in
// both modes.
bool GfxDeviceRecording::Quiet()
{
    // Relaxed order is enough, because the flag does not announce any other data to the reading
    // thread.
    if (m_FormatLog.load(std::memory_order_relaxed))
        return false;
    CheckOwner();
    m_LoggedCalls.fetch_add(1, std::memory_order_relaxed);
    return true;
}

// The common end of calls made on the device thread. The thread check and the count happen even
// when lines are not kept, so m_LoggedCalls is independent of m_KeepLog. By then the text has been
// built; only Quiet avoids that cost.
void GfxDeviceRecording::Log(std::string line)
{
    CheckOwner();
    m_LoggedCalls.fetch_add(1, std::memory_order_relaxed);
    if (!m_KeepLog.load(std::memory_order_relaxed))
        return;
    // The lock is needed although the device has an owner thread: LogAnyThread appends from other
    // threads, and GetLog may copy the vector at the same time.
    std::lock_guard<std::mutex> lock(m_LogMutex);
    m_Log.push_back(std::move(line));
}

// Returns a copy made under the lock, so the caller can walk through it while the device goes on
// logging.
std::vector<std::string> GfxDeviceRecording::GetLog() const
{
    std::lock_guard<std::mutex> lock(m_LogMutex);
    return m_Log;
}

std::string GfxDeviceRecording::GetLogText() const
{
    std::string text;
    // Takes no lock here because GetLog does so itself. The returned vector is a temporary that
    // lives until the loop ends. An empty log gives an empty string.
    for (const std::string& line : GetLog())
        text += line + "\n";
    return text;
}

// Removes only the lines. Names, their counters and m_LoggedCalls stay, so if buf#2 was the last
// new buffer, the next one is buf#3 in the cleared log as well.
void GfxDeviceRecording::ClearLog()
{
    std::lock_guard<std::mutex> lock(m_LogMutex);
    m_Log.clear();
}

// Gives an object the same short name on each use, so that logs of two runs can be compared
// although the addresses differ. The kind matters only at first sight: a pointer first seen as
// "surf" keeps that name when it is later asked for as "buf".
std::string GfxDeviceRecording::Name(const void* object, const char* kind)
{
    // Null is answered before the lock and uses up no number.
    if (object == nullptr)
        return "null";
    std::lock_guard<std::mutex> lock(m_LogMutex);
    auto it = m_Names.find(object);
    if (it != m_Names.end())
        return it->second;
    // The map creates a missing counter as 0 and it is raised before use, so the first buffer is
    // buf#1. Each kind counts on its own.
    const std::string name = Format("%s#%d", kind, ++m_KindCounters[kind]);
    m_Names[object] = name;
    return name;
}

// Names are keyed by address, and an allocator can give the same address to a new object, which
// would then appear under the old name. The counter is left alone, so a number is not handed out
// twice.
void GfxDeviceRecording::ForgetName(const void* object)
{
    std::lock_guard<std::mutex> lock(m_LogMutex);
    m_Names.erase(object);
}

// The counterpart of Name for textures, which are known by id and not by address. The name stays
// with the id after DeleteTexture, so a texture made again under the same id is logged as the same
// one.
std::string GfxDeviceRecording::TextureName(TextureID id)
{
    if (id == 0)
        return "none";
    std::lock_guard<std::mutex> lock(m_LogMutex);
    auto it = m_TextureNames.find(id);
    if (it != m_TextureNames.end())
        return it->second;
    const std::string name = Format("tex#%d", ++m_KindCounters["tex"]);
    m_TextureNames[id] = name;
    return name;
}

// Returns the live storage, not a copy: it shows later writes and is valid until the buffer is
// deleted. An unknown buffer gives null.
const uint8_t* GfxDeviceRecording::GetBufferData(const GfxBuffer* buffer) const
{
    auto it = m_Buffers.find(buffer);
    return it == m_Buffers.end() ? nullptr : it->second->memory.data();
}

// Counts what CreateBuffer added and DeleteBuffer has not yet removed, no matter who asked for the
// buffer.
size_t GfxDeviceRecording::GetLiveBufferCount() const
{
    return m_Buffers.size();
}

// --- State -----------------------------------------------------------------

void GfxDeviceRecording::InvalidateState()
{
    // The base runs first, so lines it causes by calling back into the device stand above the one
    // written here.
    GfxDevice::InvalidateState();
    Log("InvalidateState");
}

// Logs the call and remembers the colour for each bound colour surface. CaptureScreenshot and
// ReadbackImage later return that colour. Depth and stencil values appear in the log only.
void GfxDeviceRecording::Clear(uint32_t flags, const float color[4], float depth, int32_t stencil)
{
    std::string what;
    if (flags & kGfxClearColor) what += "color";
    // The separator depends on whether something precedes it: colour and stencil give
    // "color|stencil", depth alone gives "depth".
    if (flags & kGfxClearDepth) what += what.empty() ? "depth" : "|depth";
    if (flags & kGfxClearStencil) what += what.empty() ? "stencil" : "|stencil";
    Log(Format("Clear %s color=%s depth=%g stencil=%d", what.c_str(), Floats(color, 4).c_str(), depth, stencil));
    if (flags & kGfxClearColor)
    {
        uint32_t packed = 0;
        for (int c = 0; c < 4; ++c)
        {
            // Values outside 0 to 1 are clamped first, because a channel above 255 would spill
            // into the bits of its neighbour.
            float v = color[c] < 0 ? 0 : (color[c] > 1 ? 1 : color[c]);
            // The first channel goes into the lowest byte, and adding 0.5 rounds to nearest. The
            // colour (1, 0.5, 0, 1) becomes 255, 128, 0, 255 and packs to 0xFF0080FF, which lies
            // in memory as R, G, B, A on a little-endian machine.
            packed |= uint32_t(v * 255.0f + 0.5f) << (8 * c);
        }
        // One value stands for the whole surface. Viewport and scissor play no part, and each
        // bound colour target gets the same colour.
        for (int i = 0; i < m_ActiveColorCount; ++i)
            m_SurfaceClearColors[m_ActiveColors[i]] = packed;
    }
}

void GfxDeviceRecording::SetInvertProjectionMatrix(bool invert)
{
    // Compared before the base call, while the member still holds the old value. Setting the same
    // value again therefore leaves no line.
    if ((m_InvertProjection != 0) != invert)
        Log(Format("SetInvertProjectionMatrix %d", invert));
    GfxDevice::SetInvertProjectionMatrix(invert);
}

// Equal descriptors share one object, and the log line is written only when that object is made.
// Callers can ask again as often as they like and may compare states by pointer.
DeviceBlendState* GfxDeviceRecording::CreateBlendState(const GfxBlendState& state)
{
    auto it = m_BlendStates.find(state);
    if (it != m_BlendStates.end())
        return it->second;
    DeviceBlendState* object = SEDGE_NEW(DeviceBlendState, kMemGfxDevice)();
    object->sourceState = state;
    m_BlendStates.emplace(state, object);
    // Without separate blending only target 0 is printed. With it, eight are, which matches
    // maxRenderTargets in the caps.
    const int targets = state.separateBlend ? 8 : 1;
    std::string line = "CreateBlendState " + Name(object, "blend");
    for (int t = 0; t < targets; ++t)
    {
        const GfxBlendTarget& rt = state.renderTarget[t];
        // Reads as write mask, then source and destination factor for colour, source and
        // destination factor for alpha, then the colour and the alpha operation.
        line += Format(" rt%d=(mask %d, %s %s %s %s, %s %s)", t, rt.writeMask, NameOf(kBlendNames, rt.srcBlend),
            NameOf(kBlendNames, rt.dstBlend), NameOf(kBlendNames, rt.srcBlendAlpha), NameOf(kBlendNames, rt.dstBlendAlpha),
            NameOf(kBlendOpNames, rt.blendOp), NameOf(kBlendOpNames, rt.blendOpAlpha));
    }
    // The tail is added outside Format, since a line with eight targets can be longer than
    // Format's buffer.
    Log(line + Format(" separate=%d alphaToMask=%d", state.separateBlend, state.alphaToMask));
    return object;
}

// Works like CreateBlendState: a known descriptor returns its object without a line, a new one is
// stored and logged once.
DeviceDepthState* GfxDeviceRecording::CreateDepthState(const GfxDepthState& state)
{
    auto it = m_DepthStates.find(state);
    if (it != m_DepthStates.end())
        return it->second;
    DeviceDepthState* object = SEDGE_NEW(DeviceDepthState, kMemGfxDevice)();
    object->sourceState = state;
    m_DepthStates.emplace(state, object);
    Log(Format("CreateDepthState %s write=%d func=%s", Name(object, "depth").c_str(), state.depthWrite,
        NameOf(kCompareNames, state.depthFunc)));
    return object;
}

DeviceStencilState* GfxDeviceRecording::CreateStencilState(const GfxStencilState& state)
{
    auto it = m_StencilStates.find(state);
    if (it != m_StencilStates.end())
        return it->second;
    DeviceStencilState* object = SEDGE_NEW(DeviceStencilState, kMemGfxDevice)();
    object->sourceState = state;
    m_StencilStates.emplace(state, object);
    // Each face is printed as comparison, pass, fail and depth-fail operation, in that order.
    // Anything that parses the log depends on it.
    Log(Format("CreateStencilState %s enable=%d read=%d write=%d front=(%s %s %s %s) back=(%s %s %s %s)",
        Name(object, "stencil").c_str(), state.stencilEnable, state.readMask, state.writeMask,
        NameOf(kCompareNames, state.stencilFuncFront), NameOf(kStencilOpNames, state.stencilPassOpFront),
        NameOf(kStencilOpNames, state.stencilFailOpFront), NameOf(kStencilOpNames, state.stencilZFailOpFront),
        NameOf(kCompareNames, state.stencilFuncBack), NameOf(kStencilOpNames, state.stencilPassOpBack),
        NameOf(kStencilOpNames, state.stencilFailOpBack), NameOf(kStencilOpNames, state.stencilZFailOpBack)));
    return object;
}

DeviceRasterState* GfxDeviceRecording::CreateRasterState(const GfxRasterState& state)
{
    auto it = m_RasterStates.find(state);
    if (it != m_RasterStates.end())
        return it->second;
    DeviceRasterState* object = SEDGE_NEW(DeviceRasterState, kMemGfxDevice)();
    object->sourceState = state;
    m_RasterStates.emplace(state, object);
    // The index is the cull mode: 0 Off, 1 Front, 2 Back. Other values print "?".
    static const char* const kCull[] = {"Off", "Front", "Back"};
    Log(Format("CreateRasterState %s cull=%s bias=%d slope=%g clip=%d", Name(object, "raster").c_str(),
        NameOf(kCull, state.cullMode), state.depthBias, state.slopeScaledDepthBias, state.depthClip));
    return object;
}

// Quiet is asked first, so with formatting off neither the name lookup nor the string is made,
// while the call still counts. The two setters below work the same way.
void GfxDeviceRecording::SetBlendState(const DeviceBlendState* state) { if (!Quiet()) Log("SetBlendState " + Name(state, "blend")); }
void GfxDeviceRecording::SetRasterState(const DeviceRasterState* state) { if (!Quiet()) Log("SetRasterState " + Name(state, "raster")); }
void GfxDeviceRecording::SetDepthState(const DeviceDepthState* state) { if (!Quiet()) Log("SetDepthState " + Name(state, "depth")); }

void GfxDeviceRecording::SetStencilState(const DeviceStencilState* state, int32_t stencilRef)
{
    // Stored before Quiet is asked, so the reference value is right even when no line is built.
    m_StencilRef = stencilRef;
    if (!Quiet())
        Log(Format("SetStencilState %s ref=%d", Name(state, "stencil").c_str(), stencilRef));
}

void GfxDeviceRecording::SetSRGBWrite(bool enable)
{
    m_SRGBWrite = enable;
    Log(Format("SetSRGBWrite %d", enable));
}

void GfxDeviceRecording::SetInvertCulling(bool invert)
{
    // An unchanged value returns before the log and before m_StateDirty is set, so redundant calls
    // are neither counted nor treated as a change of state.
    if ((m_InvertCulling != 0) == invert)
        return;
    m_InvertCulling = invert ? 1 : 0;
    m_StateDirty = 1;
    Log(Format("SetInvertCulling %d", invert));
}

void GfxDeviceRecording::SetForceCullMode(int32_t cullMode)
{
    m_ForceCullMode = cullMode;
    Log(Format("SetForceCullMode %d", cullMode));
}

void GfxDeviceRecording::SetWorldMatrix(const Matrix4x4f& matrix)
{
    // The base gets the matrix in both modes; only the text with its sixteen numbers is skipped
    // when formatting is off.
    GfxDevice::SetWorldMatrix(matrix);
    if (!Quiet())
        Log("SetWorldMatrix " + Floats(matrix.m_Data, 16));
}

void GfxDeviceRecording::SetViewMatrix(const Matrix4x4f& matrix)
{
    // Goes straight to Log without asking Quiet, so unlike the world matrix its text is built in
    // both modes.
    GfxDevice::SetViewMatrix(matrix);
    Log("SetViewMatrix " + Floats(matrix.m_Data, 16));
}

void GfxDeviceRecording::SetProjectionMatrix(const Matrix4x4f& matrix)
{
    // Must run before the line is built: the gpu= part reads GetDeviceProjectionMatrix, which
    // should reflect the matrix just set. The log then shows the caller's matrix next to the
    // device's.
    GfxDevice::SetProjectionMatrix(matrix);
    Log("SetProjectionMatrix " + Floats(matrix.m_Data, 16) + " gpu=" + Floats(GetDeviceProjectionMatrix().m_Data, 16));
}

void GfxDeviceRecording::SetMirroredFaces(bool mirrored)
{
    // The front face depends on both flags together: equal flags give "cw", different ones "ccw".
    // Mirroring and inverted culling at once therefore cancel out.
    Log(Format("SetMirroredFaces %d frontFace=%s", mirrored, mirrored == (m_InvertCulling != 0) ? "cw" : "ccw"));
}

void GfxDeviceRecording::SetViewport(const RectInt& r)
{
    m_Viewport = r;
    Log(Format("SetViewport (%d %d %d %d)", r.x, r.y, r.width, r.height));
}

void GfxDeviceRecording::SetScissorRect(const RectInt& r)
{
    m_Scissor = r;
    m_ScissorEnabled = true;
    Log(Format("SetScissorRect (%d %d %d %d)", r.x, r.y, r.width, r.height));
}

void GfxDeviceRecording::DisableScissor()
{
    // Only the flag changes. The last rectangle stays in m_Scissor.
    m_ScissorEnabled = false;
    Log("DisableScissor");
}

// --- Textures and shaders --------------------------------------------------

void GfxDeviceRecording::SetTextures(ShaderType stage, int32_t count, const GfxTextureParam* textures)
{
    std::string line = Format("SetTextures %s", NameOf(kStageNames, stage));
    // Each entry reads [bind index]=texture, for example "[3]=tex#2". An id of 0 prints as none,
    // and a count of 0 leaves just the stage.
    for (int32_t i = 0; i < count; ++i)
        line += Format(" [%d]=%s", textures[i].bindIndex, TextureName(textures[i].textureID).c_str());
    Log(line);
}

void GfxDeviceRecording::SetTextureParams(TextureID texture, const GfxTextureSamplerParams& p)
{
    Log(Format("SetTextureParams %s dim=%d filter=%d wrap=%d,%d,%d aniso=%d bias=%g mips=%d space=%d shadow=%d",
        TextureName(texture).c_str(), p.dimension, p.filter, p.wrapU, p.wrapV, p.wrapW, p.anisotropy, p.mipBias,
        int(p.hasMipMaps), p.colorSpace, p.shadowSamplingMode));
}

void GfxDeviceRecording::ApplyPropertySheet(const ShaderPropertySheet& sheet)
{
    // Only the property names are logged, in the order of the sheet. A changed value alone does
    // not alter this line.
    std::string line = "SetShaderProperties";
    for (int i = 0; i < sheet.GetPropertyCount(); ++i)
        line += std::string(" ") + sheet.GetName(i).GetName();
    Log(line);
}

// Accepted GL program types get a RecordingGpuProgram; other types are left to the base class.
// Both ways write a line, but only the first shows the size and hash of the source, and the source
// itself is not kept.
GpuProgram* GfxDeviceRecording::CreateGpuProgram(int32_t type, const dynamic_array<uint8_t>& source, GpuProgramCreateParams& params)
{
    if (type >= 2 && type <= 8 && GetGraphicsCaps().IsGLProgramTypeAccepted(type))
    {
        // Read on each call, so simulated compile errors can be switched on and off between two
        // programs.
        const bool compiles = (m_Failures.load() & kFailProgramCompile) == 0;
        GpuProgram* program = SEDGE_NEW(RecordingGpuProgram, kMemShader)(compiles);
        Log(Format("CreateGpuProgram %s type=%d bytes=%u hash=%08x%s", Name(program, "prog").c_str(), type,
            unsigned(source.size()), Hash(source.data(), source.size()), compiles ? "" : " compile-failed"));
        return program;
    }
    GpuProgram* program = GfxThreadableDevice::CreateGpuProgram(type, source, params);
    // The base may return null. That is logged as "null" and passed on to the caller.
    Log(Format("CreateGpuProgram type=%d -> %s", type, program ? Name(program, "prog").c_str() : "null"));
    return program;
}

void GfxDeviceRecording::DestroyGpuProgram(GpuProgram* program)
{
    if (program == nullptr)
        return;
    // Logged before the base call, after which the pointer must not be used as a program any more.
    Log("DestroyGpuProgram " + Name(program, "prog"));
    GfxThreadableDevice::DestroyGpuProgram(program);
}

// Turns a parameter stream back into text. The reader only moves forward, so the order here has to
// match the order of writing: plain values, the members of each constant buffer, a texture count
// with its records, then pairs of buffer index and handle up to an end mark.
void GfxDeviceRecording::DecodeStream(std::string& line, const GpuProgramParameters& params, const uint8_t* stream)
{
    // No length comes with the stream, so the reader's end is worked out from the size bound that
    // the parameters report, plus a margin.
    ParameterStreamReader reader { stream, stream + (params.GetStreamSizeBound() + 4096) };
    // Captures the reader by reference, so each call continues where the one before stopped. It
    // returns false when ReadValues could not read the list.
    auto values = [&](const std::vector<ValueParameter>& list) {
        return reader.ReadValues(list, [&](uint32_t entry, uint32_t count, const uint8_t* data) {
            const ValueParameter& v = list[entry];
            // Element sizes are in bytes. One of 64 bytes gives 16 floats, which is the most that
            // f below can hold.
            const int floats = int(v.ElementSize() / 4);
            line += std::string(" ") + FastPropertyName::FromID(v.name).GetName() + "=";
            for (uint32_t e = 0; e < count; ++e)
            {
                float f[16];
                // Copied instead of cast, because the stream bytes need not be aligned for float.
                // With 4 floats per element, element 2 starts at byte 32.
                std::memcpy(f, data + size_t(e) * floats * 4, size_t(floats) * 4);
                line += Floats(f, floats);
            }
        });
    };
    // Once a value cannot be read, the start of what follows is unknown, so decoding ends here
    // with a marker in the line.
    if (!values(params.GetValues()))
    {
        line += " <stream damaged>";
        return;
    }
    for (const ConstantBufferParam& cb : params.GetConstantBuffers())
        if (!values(cb.members))
        {
            line += " <stream damaged>";
            return;
        }
    uint32_t textureCount = 0;
    if (!reader.ReadU32(textureCount))
        return;
    for (uint32_t i = 0; i < textureCount; ++i)
    {
        GfxTextureParam t;
        if (size_t(reader.end - reader.position) < sizeof(t))
            return;
        // The record is taken as raw bytes, so the writer must use the same layout of
        // GfxTextureParam. The check above makes sure that a whole record is left.
        std::memcpy(&t, reader.position, sizeof(t));
        reader.position += sizeof(t);
        // Names are matched by position in the parameter list. A record beyond the end of that
        // list is still printed, with "?" as its name.
        const char* name = i < params.GetTextures().size() ? FastPropertyName::FromID(params.GetTextures()[i].name).GetName() : "?";
        line += Format(" %s=%s@%d", name, TextureName(t.textureID).c_str(), t.bindIndex);
    }
    for (;;)
    {
        uint32_t index = 0;
        // The list of buffers has no count. It ends at the mark 0xFFFFFFFF or when no further
        // index can be read.
        if (!reader.ReadU32(index) || index == 0xFFFFFFFFu)
            break;
        uint32_t handle = 0;
        reader.ReadU32(handle);
        const char* name = index < params.GetBuffers().size() ? FastPropertyName::FromID(params.GetBuffers()[index].name).GetName() : "?";
        line += Format(" %s=buffer %u", name, handle);
    }
}

void GfxDeviceRecording::SetShadersThreadable(const GpuProgram* const programs[kShaderTypeCount],
    const GpuProgramParameters* const params[kShaderTypeCount], const uint8_t* const streams[kShaderTypeCount])
{
    std::string line = "SetShaders";
    for (int s = 0; s < kShaderTypeCount; ++s)
    {
        // Written for each stage, also with false, so a stage that was active in the previous call
        // does not stay marked.
        m_ActiveStages[s] = programs[s] != nullptr;
        if (programs[s] == nullptr)
            continue;
        line += Format(" %s=%s", kStageNames[s], Name(programs[s], "prog").c_str());
        // Parameters are decoded only when both the description and the bytes are there. Otherwise
        // the stage shows just its program.
        if (params[s] && streams[s])
        {
            line += " {";
            DecodeStream(line, *params[s], streams[s]);
            line += " }";
        }
    }
    Log(line);
}

void GfxDeviceRecording::SetConstantBufferData(uint64_t key, const void* data, uint32_t size)
{
    // Only the hash of the data is kept in the line, not the data. The cast to unsigned long long
    // fits the %llx format on platforms where uint64_t is another type.
    Log(Format("SetConstantBufferData key=%016llx size=%u hash=%08x", (unsigned long long)key, size, Hash(data, size)));
}

void GfxDeviceRecording::SetComputeBufferData(GfxBuffer* buffer, const void* data, uint32_t size, uint32_t offset)
{
    // Logged before the checks, so a write that is then ignored still shows up with its offset and
    // size.
    Log(Format("SetComputeBufferData %s offset=%u size=%u hash=%08x", Name(buffer, "buf").c_str(), offset, size, Hash(data, size)));
    auto it = m_Buffers.find(buffer);
    // The sum is made in 64 bits. In 32 bits an offset of 0xFFFFFFF0 plus a size of 0x20 would
    // wrap to 0x10 and pass the test.
    if (it == m_Buffers.end() || data == nullptr || uint64_t(offset) + size > it->second->memory.size())
        return;
    std::memcpy(it->second->memory.data() + offset, data, size);
}

// --- Buffers ---------------------------------------------------------------

GfxBuffer* GfxDeviceRecording::CreateBuffer(const GfxBufferDesc& desc)
{
    RecordedBuffer* buffer = SEDGE_NEW(RecordedBuffer, kMemGfxDevice)();
    buffer->desc = desc;
    // Zeroed, so a read before the first write gives the same result, and the same hash, in each
    // run.
    buffer->memory.resize_zeroed(size_t(desc.size));
    // The mask covers bits 4 to 8. A plain vertex (1) or index (2) target leaves the handle at 0.
    if (desc.target & 0x1F0u) // the compute targets
        buffer->sheetHandle = GenerateUniqueID();
    // The pointer is its own key. A lookup thus shows whether a buffer belongs to this device and
    // gives its concrete type without a cast.
    m_Buffers[buffer] = buffer;
    static const char* const kTargets[] = {"none", "vertex", "index"};
    // Target 1 prints vertex and 2 prints index. A larger value, such as 3 for both bits, prints
    // other.
    Log(Format("CreateBuffer %s size=%llu stride=%u target=%s mode=%u", Name(buffer, "buf").c_str(),
        (unsigned long long)desc.size, desc.stride, desc.target < 3 ? kTargets[desc.target] : "other", desc.mode));
    return buffer;
}

// Replaces the whole content, so data must hold at least as many bytes as the buffer. A buffer
// that this device does not know is ignored without a line.
void GfxDeviceRecording::UpdateBuffer(GfxBuffer* buffer, const void* data, uint32_t)
{
    auto it = m_Buffers.find(buffer);
    if (it == m_Buffers.end())
        return;
    // Null data leaves the content as it is. The call is still logged, with a hash of 0.
    if (data)
        std::memcpy(it->second->memory.data(), data, it->second->memory.size());
    Log(Format("UpdateBuffer %s bytes=%llu hash=%08x", Name(buffer, "buf").c_str(),
        (unsigned long long)buffer->GetSize(), Hash(data, size_t(buffer->GetSize()))));
}

// Opens a range for direct writing and returns a pointer into the buffer's own memory. The line is
// written by EndBufferWrite, once the bytes are there. Null means an unknown buffer, a simulated
// mapping failure or a range that does not fit.
void* GfxDeviceRecording::BeginBufferWrite(GfxBuffer* buffer, uint64_t offset, uint64_t size)
{
    // Called directly because no line is logged here that would do the thread check.
    CheckOwner();
    auto it = m_Buffers.find(buffer);
    if (it == m_Buffers.end() || (m_Failures.load() & kFailBufferMapping))
        return nullptr;
    RecordedBuffer* b = it->second;
    // Offset 0 with size 0 asks for the whole buffer. A size of 0 at another offset stays an empty
    // range.
    if (offset == 0 && size == 0)
        size = b->memory.size();
    // The first test keeps the subtraction in the second from going below zero, and subtracting
    // avoids an overflow of offset plus size. In a buffer of 256 bytes, offset 200 leaves 56, so a
    // size of 100 is refused.
    if (offset > b->memory.size() || size > b->memory.size() - offset)
        return nullptr;
    b->mappedOffset = offset;
    b->mappedSize = size;
    return b->memory.data() + offset;
}

// Ends the range and logs what was written. Nothing is copied, since the caller wrote straight
// into the memory.
void GfxDeviceRecording::EndBufferWrite(GfxBuffer* buffer, uint64_t bytesWritten)
{
    auto it = m_Buffers.find(buffer);
    if (it == m_Buffers.end())
        return;
    RecordedBuffer* b = it->second;
    // Limited to the opened size, so the hash below stays inside the range. Without an open range
    // the size is 0 and the line reports 0 bytes.
    const uint64_t bytes = bytesWritten < b->mappedSize ? bytesWritten : b->mappedSize;
    // Hashing the written bytes is the costly part of the line: skipped when no line is made.
    if (Quiet())
    {
        // The range is closed on this path too, so a later End without a Begin does not count the
        // old range again.
        b->mappedSize = 0;
        return;
    }
    Log(Format("WriteBuffer %s offset=%llu bytes=%llu hash=%08x", Name(buffer, "buf").c_str(),
        (unsigned long long)b->mappedOffset, (unsigned long long)bytes, Hash(b->memory.data() + b->mappedOffset, size_t(bytes))));
    b->mappedSize = 0;
}

void GfxDeviceRecording::DeleteBuffer(GfxBuffer* buffer)
{
    auto it = m_Buffers.find(buffer);
    if (it == m_Buffers.end())
        return;
    // Logged while the buffer and its name still exist. It also has to come before the lock below,
    // since Name and Log take the same mutex.
    Log("DeleteBuffer " + Name(buffer, "buf"));
    SEDGE_DELETE(it->second, kMemGfxDevice);
    m_Buffers.erase(it);
    std::lock_guard<std::mutex> lock(m_LogMutex);
    // The object is already gone; its address serves only as a key here. Dropping the name lets a
    // new buffer at this address get its own number.
    m_Names.erase(buffer);
}

// Finds or makes the declaration for a layout. Only a new one is logged, so repeated requests
// leave no trace in the log apart from the thread check.
VertexDeclaration* GfxDeviceRecording::GetVertexDeclaration(const VertexChannelsInfo& layout)
{
    CheckOwner();
    // The cache does not tell whether it found or made an entry, so a changed count is the sign of
    // a new one.
    const size_t before = m_Declarations->GetCount();
    VertexDeclaration* declaration = m_Declarations->GetVertexDeclaration(layout);
    if (m_Declarations->GetCount() != before)
    {
        std::string line = "CreateVertexDeclaration " + Name(declaration, "decl");
        for (int c = 0; c < kShaderChannelCount; ++c)
        {
            const ChannelInfo& ch = layout.channels[c];
            // Unused channels are left out. "ch0=s1+12 f0 x3" means channel 0 in stream 1 at
            // offset 12, with format 0 and dimension 3.
            if (ch.IsValid())
                line += Format(" ch%d=s%d+%d f%d x%d", c, ch.stream, ch.offset, ch.format, ch.dimension);
        }
        Log(line);
    }
    return declaration;
}

void GfxDeviceRecording::DrawBuffers(GfxBuffer* indexBuffer, GfxBuffer* const* vertexStreams, const uint32_t* strides,
    int32_t streamCount, const DrawBuffersRange* ranges, int32_t rangeCount, VertexDeclaration* declaration)
{
    // In single-pass stereo the draw takes the base class route, enclosed by the Before and After
    // calls, and returns before LogDraw. DrawBuffersStereo logs the draws that this route hands
    // back to the device.
    if (IsStereoActive() && GetSinglePassStereo() != kSinglePassStereoNone)
    {
        BeforeDrawCallStereo();
        DrawBuffersInStereo(indexBuffer, vertexStreams, strides, streamCount, ranges, rangeCount, declaration);
        AfterDrawCallStereo();
        return;
    }
    LogDraw("DrawBuffers", indexBuffer, vertexStreams, strides, streamCount, ranges, rangeCount, declaration);
}

// Shared by the plain, stereo, batched and indirect draws, which differ only in the text passed as
// what. It also keeps the draw call statistics.
void GfxDeviceRecording::LogDraw(const char* what, GfxBuffer* indexBuffer, GfxBuffer* const* vertexStreams,
    const uint32_t* strides, int32_t streamCount, const DrawBuffersRange* ranges, int32_t rangeCount, VertexDeclaration* declaration)
{
    if (Quiet())
    {
        // Adds the ranges in one step, while the loop below adds one per range. Three ranges count
        // as three draws either way, so the statistics do not depend on logging.
        m_FrameStats.drawCalls += rangeCount;
        return;
    }
    std::string line = std::string(what) + " ib=" + Name(indexBuffer, "buf") + " streams=[";
    // Each stream reads as buffer/stride. Strides may be null, which prints as 0.
    for (int32_t s = 0; s < streamCount; ++s)
        line += Format(s ? " %s/%u" : "%s/%u", Name(vertexStreams[s], "buf").c_str(), strides ? strides[s] : 0u);
    line += "] decl=" + Name(declaration, "decl") + " ranges=[";
    for (int32_t r = 0; r < rangeCount; ++r)
    {
        const DrawBuffersRange& d = ranges[r];
        // Two complete literals are used instead of a joined string, so the compiler can check
        // both. "first" is a byte offset into the index buffer, not an index number, and "inst" is
        // instance count/base instance.
        line += Format(r ? " {%s first=%u count=%u base=%d vfirst=%u vcount=%u inst=%u/%u}" : "{%s first=%u count=%u base=%d vfirst=%u vcount=%u inst=%u/%u}",
            NameOf(kTopologyNames, d.topology), d.firstIndexByte, d.indexCount, d.baseVertex, d.firstVertex,
            d.vertexCount, d.instanceCount, d.baseInstance);
        ++m_FrameStats.drawCalls;
    }
    Log(line + "]");
}

// --- Stereo receiver ---------------------------------------------------------

namespace
{
// Shortens a matrix to seven numbers: the four on the diagonal, then elements 12, 13 and 14. A
// change in another element does not show in the log.
std::string MatrixSummary(const Matrix4x4f& m)
{
    const float picked[7] = {m.m_Data[0], m.m_Data[5], m.m_Data[10], m.m_Data[15], m.m_Data[12], m.m_Data[13], m.m_Data[14]};
    return Floats(picked, 7);
}

std::string RectText(const RectInt& r)
{
    return Format("(%d %d %d %d)", r.x, r.y, r.width, r.height);
}
}

// The "Stereo." prefix marks calls that arrive through the stereo interface, so they can be told
// apart from a direct SetViewport or SetScissorRect.
void GfxDeviceRecording::ApplyStereoViewport(const RectInt& rect) { Log("Stereo.ApplyViewport " + RectText(rect)); }
void GfxDeviceRecording::SetStereoScissorRects(const RectInt rects[2])
{
    Log("Stereo.SetScissorRects " + RectText(rects[0]) + " " + RectText(rects[1]));
}
void GfxDeviceRecording::ApplyStereoScissorRect(const RectInt& rect) { Log("Stereo.ApplyScissor " + RectText(rect)); }
void GfxDeviceRecording::SetActiveEye(int32_t eye, bool switching)
{
    Log(Format("Stereo.SetActiveEye %d switching=%d", eye, switching));
}
void GfxDeviceRecording::CreateStereoConstantBuffer(int32_t image, int32_t nameId, uint32_t size, const void* data, float scale, float offset)
{
    Log(Format("Stereo.CreateConstantBuffer image=%d name=%d size=%u hash=%08x scale=%g offset=%g", image, nameId, size,
        Hash(data, size), scale, offset));
}
void GfxDeviceRecording::UploadStereoConstantBuffer(int32_t image, const void* data)
{
    // The size is not passed in, so the hash covers a fixed kImageSize bytes and data must point
    // to at least that many.
    Log(Format("Stereo.UploadConstantBuffer image=%d hash=%08x", image, Hash(data, StereoSupportExt::kImageSize)));
}
void GfxDeviceRecording::SetStereoConstantBufferMatrix(int32_t image, uint32_t offset, const Matrix4x4f& matrix)
{
    Log(Format("Stereo.Matrix image=%d offset=%u ", image, offset) + MatrixSummary(matrix));
}
void GfxDeviceRecording::SetStereoConstantBufferVector(int32_t image, uint32_t offset, const float vector[4])
{
    Log(Format("Stereo.Vector image=%d offset=%u ", image, offset) + Floats(vector, 4));
}
void GfxDeviceRecording::DrawBuffersStereo(GfxBuffer* indexBuffer, GfxBuffer* const* vertexStreams, const uint32_t* strides,
    int32_t streamCount, const DrawBuffersRange* ranges, int32_t rangeCount, VertexDeclaration* declaration, bool doubleInstances)
{
    // Doubling is shown only in the title. The instance counts of the ranges are printed as they
    // were passed.
    LogDraw(doubleInstances ? "DrawBuffersStereo doubled" : "DrawBuffersStereo", indexBuffer, vertexStreams, strides,
        streamCount, ranges, rangeCount, declaration);
}

// --- Render surfaces -------------------------------------------------------

void GfxDeviceRecording::ResolveColorSurface(RenderSurfaceBase* source, RenderSurfaceBase* destination)
{
    Log("ResolveColorSurface " + Name(source, "surf") + " -> " + Name(destination, "surf"));
}

void GfxDeviceRecording::DiscardSurface(RenderSurfaceHandle& handle)
{
    Log("DiscardSurface " + Name(handle.object, "surf"));
}

RenderSurfaceBase* GfxDeviceRecording::GetActiveRenderColorSurface(int32_t index) const
{
    // Null for an index outside the bound targets. The pixel readers pass that null to the map of
    // clear colours, where it is just another key.
    return index >= 0 && index < m_ActiveColorCount ? m_ActiveColors[index] : nullptr;
}

bool GfxDeviceRecording::CreateColorSurfacePlatform(RenderSurfaceBase* surface, int32_t format)
{
    // The flag simulates a failed creation. The line is written in both cases, with "failed" at
    // the end when the result is false.
    const bool ok = (m_Failures.load() & kFailSurfaceCreation) == 0;
    Log(Format("CreateColorSurface %s %s %dx%d samples=%d mips=%d format=%d%s", Name(surface, "surf").c_str(),
        TextureName(surface->textureID).c_str(), surface->width, surface->height, surface->samples, surface->mipCount,
        format, ok ? "" : " failed"));
    return ok;
}

bool GfxDeviceRecording::CreateDepthSurfacePlatform(RenderSurfaceBase* surface, int32_t format)
{
    // The same flag as for colour surfaces, so the two kinds fail together.
    const bool ok = (m_Failures.load() & kFailSurfaceCreation) == 0;
    Log(Format("CreateDepthSurface %s %dx%d samples=%d format=%d%s", Name(surface, "surf").c_str(), surface->width,
        surface->height, surface->samples, format, ok ? "" : " failed"));
    return ok;
}

void GfxDeviceRecording::DestroyRenderSurfacePlatform(RenderSurfaceBase* surface)
{
    Log("DestroyRenderSurface " + Name(surface, "surf"));
    // Bound targets that point to the dying surface fall back to the back buffer, so a later Clear
    // or readback does not use a freed pointer.
    for (int i = 0; i < m_ActiveColorCount; ++i)
        if (m_ActiveColors[i] == surface)
            m_ActiveColors[i] = m_BackBufferColor;
    if (m_ActiveDepth == surface)
        m_ActiveDepth = m_BackBufferDepth;
    // The map is keyed by address. Without this, a new surface at the same address would be read
    // back in the old colour.
    m_SurfaceClearColors.erase(surface);
    std::lock_guard<std::mutex> lock(m_LogMutex);
    m_Names.erase(surface);
}

void GfxDeviceRecording::SetRenderTargetsImpl(const RenderTargetSetup& requested)
{
    // Proxies bind the surface they stand for.
    RenderTargetSetup bound = requested;
    for (uint32_t i = 0; i < bound.colorCount && i < kMaxSupportedRenderTargets; ++i)
        bound.colorSurfaces[i] = GetRenderSurfaceForBinding(bound.colorSurfaces[i]);
    bound.depthSurface = GetRenderSurfaceForBinding(bound.depthSurface);
    // From here on only the resolved copy is read, so the log and the active surfaces show what is
    // really bound and not the proxies of the request.
    const RenderTargetSetup& setup = bound;
    std::string line = "SetRenderTargets colors=[";
    m_ActiveColorCount = int32_t(setup.colorCount);
    for (uint32_t i = 0; i < setup.colorCount; ++i)
    {
        m_ActiveColors[i] = setup.colorSurfaces[i];
        // Each colour target is followed by its load and store action, for example
        // "surf#1(Clear/Store)".
        line += Format(i ? " %s(%s/%s)" : "%s(%s/%s)", Name(setup.colorSurfaces[i], "surf").c_str(),
            NameOf(kLoadNames, setup.colorLoadActions[i]), NameOf(kStoreNames, setup.colorStoreActions[i]));
    }
    m_ActiveDepth = setup.depthSurface;
    line += "] depth=" + Name(setup.depthSurface, "surf");
    // Actions have no meaning without a depth surface, so in that case only "depth=null" is
    // printed.
    if (setup.depthSurface)
        line += Format("(%s/%s)", NameOf(kLoadNames, setup.depthLoadAction), NameOf(kStoreNames, setup.depthStoreAction));
    Log(line + Format(" mip=%d face=%d slice=%d flags=0x%x", setup.mipLevel, setup.cubemapFace, setup.depthSlice, setup.flags));
}

// --- Textures --------------------------------------------------------------

void GfxDeviceRecording::UploadTexture2D(TextureID id, int32_t dimension, const uint8_t* data, int32_t dataSize,
    int32_t width, int32_t height, int32_t format, int32_t mipCount, uint32_t uploadFlags)
{
    // A negative size is raised to 0 before the conversion to size_t, where it would turn into a
    // huge length for the hash.
    Log(Format("UploadTexture2D %s dim=%d %dx%d format=%d mips=%d flags=%u bytes=%d hash=%08x", TextureName(id).c_str(),
        dimension, width, height, format, mipCount, uploadFlags, dataSize, Hash(data, size_t(dataSize > 0 ? dataSize : 0))));
    std::lock_guard<std::mutex> lock(m_LogMutex);
    // Marks the texture as having content, which QueryAsyncTextureCreation reports later. The lock
    // is taken only after the line is logged, because TextureName and Log need it too.
    m_FilledTextureIDs.insert(id);
}

// Does the same as Log but without the owner check, for methods that may run outside the device
// thread. Using Log there would count false violations.
void GfxDeviceRecording::LogAnyThread(std::string line)
{
    m_LoggedCalls.fetch_add(1, std::memory_order_relaxed);
    if (!m_KeepLog.load(std::memory_order_relaxed))
        return;
    std::lock_guard<std::mutex> lock(m_LogMutex);
    m_Log.push_back(std::move(line));
}

namespace
{
// A resource of the recording device: the pixels it was made or uploaded with.
struct RecordedTextureResource : GfxTextureResource
{
    int32_t dimension = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t mipCount = 0;
    uint32_t format = 0;
    // Stays empty after creation when the data is uploaded separately, until
    // UploadTextureResourceData fills it.
    std::vector<uint8_t> pixels;
    // Lives inside the resource, and BeginTextureResourceUpload gives out its address. It must not
    // be used after the commit, which deletes the resource.
    JobFence uploadFence;
};

// Replaces the earlier content as a whole. The bytes are copied, so the record need not outlive
// the call.
void CopyPixels(RecordedTextureResource& resource, const TextureUploadData& record)
{
    resource.pixels.assign(record.data, record.data + record.dataSize);
}
} // namespace

// Tells the caller whether a texture may be created through the resource calls below. The flags
// are written only when the answer is true, and a refusal leaves no line.
bool GfxDeviceRecording::QueryAsyncTextureCreation(TextureID id, int32_t dimension, int32_t width, int32_t height,
    uint32_t graphicsFormat, uint8_t outFlags[2])
{
    if (!m_AsyncTextureCreation.load() || dimension != kTexDim2D)
        return false;
    bool filled = false;
    {
        // The inner block ends the lock before Log and TextureName take the same mutex.
        std::lock_guard<std::mutex> lock(m_LogMutex);
        filled = m_FilledTextureIDs.count(id) != 0;
    }
    // The first flag says whether the id already had content, the second whether the pixels should
    // come in a separate upload.
    outFlags[0] = filled ? 1 : 0;
    outFlags[1] = m_AsyncSeparateUpload.load() ? 1 : 0;
    Log(Format("QueryAsyncTextureCreation %s dim=%d %dx%d format=%u filled=%d", TextureName(id).c_str(), dimension,
        width, height, graphicsFormat, filled ? 1 : 0));
    return true;
}

// First step of the asynchronous path. The resource is held by the caller through an optional
// Begin, Upload and End sequence until CommitTextureResource takes it and deletes it.
GfxTextureResource* GfxDeviceRecording::CreateTextureResource(TextureID id, int32_t dimension,
    const TextureUploadData& record, uint32_t graphicsFormat, int32_t usageMode, uint32_t flags)
{
    if (!m_AsyncTextureCreation.load())
        return nullptr;
    // Made with plain new to match the plain delete in CommitTextureResource. Both have to change
    // together.
    RecordedTextureResource* resource = new RecordedTextureResource();
    resource->textureID = id;
    resource->dimension = dimension;
    resource->width = record.width;
    resource->height = record.height;
    // Only the levels that remain are counted: 10 levels with 2 skipped give 8.
    resource->mipCount = record.mipCount - record.skippedMips;
    resource->format = graphicsFormat;
    // With separate data nothing is read from the record's pixels here, and the resource keeps an
    // empty pixel list for now.
    const bool separate = (flags & kTextureUploadSeparateData) != 0;
    if (!separate)
        CopyPixels(*resource, record);
    LogAnyThread(Format("CreateTextureResource %s dim=%d %dx%d format=%u mips=%d usage=%d flags=%u", TextureName(id).c_str(),
        dimension, record.width, record.height, graphicsFormat, resource->mipCount, usageMode, flags));
    return resource;
}

bool GfxDeviceRecording::BeginTextureResourceUpload(GfxTextureResource* resource, JobFence*& fenceSlot)
{
    RecordedTextureResource* r = static_cast<RecordedTextureResource*>(resource);
    // Points the caller to the fence inside the resource, so no separate object has to be freed.
    fenceSlot = &r->uploadFence;
    Log("BeginTextureResourceUpload " + TextureName(r->textureID));
    return true;
}

void GfxDeviceRecording::UploadTextureResourceData(GfxTextureResource* resource, const TextureUploadData& record)
{
    RecordedTextureResource* r = static_cast<RecordedTextureResource*>(resource);
    CopyPixels(*r, record);
    // Logged without the thread check, like the creation, so the upload may run on a job thread.
    LogAnyThread(Format("UploadTextureResourceData %s bytes=%llu", TextureName(r->textureID).c_str(),
        static_cast<unsigned long long>(record.dataSize)));
}

void GfxDeviceRecording::EndTextureResourceUpload(JobFence*)
{
    Log("EndTextureResourceUpload");
}

// Last step: logs the pixels collected so far, marks the texture as filled and deletes the
// resource. The pointer must not be used afterwards, and a second commit would free it twice.
void GfxDeviceRecording::CommitTextureResource(GfxTextureResource* resource)
{
    RecordedTextureResource* r = static_cast<RecordedTextureResource*>(resource);
    Log(Format("CommitTextureResource %s dim=%d %dx%d format=%u mips=%d bytes=%d hash=%08x", TextureName(r->textureID).c_str(),
        r->dimension, r->width, r->height, r->format, r->mipCount, int(r->pixels.size()),
        Hash(r->pixels.data(), r->pixels.size())));
    {
        std::lock_guard<std::mutex> lock(m_LogMutex);
        m_FilledTextureIDs.insert(r->textureID);
    }
    delete r;
}

void GfxDeviceRecording::MoveTextureResource(int32_t dimension, TextureID destination, TextureID source)
{
    Log(Format("MoveTextureResource dim=%d %s <- %s", dimension, TextureName(destination).c_str(), TextureName(source).c_str()));
    // Runs after the line is written and before the lock is taken, so logged calls made by the
    // base can still use the mutex.
    GfxDevice::MoveTextureResource(dimension, destination, source);
    std::lock_guard<std::mutex> lock(m_LogMutex);
    m_FilledTextureIDs.insert(destination);
}

void GfxDeviceRecording::UploadTextureSubData2D(TextureID id, const uint8_t* data, int32_t dataSize, int32_t mip,
    int32_t x, int32_t y, int32_t width, int32_t height, int32_t format)
{
    // A partial update does not mark the texture as filled; only whole uploads, commits and moves
    // do that.
    Log(Format("UploadTextureSubData2D %s mip=%d (%d %d %d %d) format=%d bytes=%d hash=%08x", TextureName(id).c_str(), mip,
        x, y, width, height, format, dataSize, Hash(data, size_t(dataSize > 0 ? dataSize : 0))));
}

void GfxDeviceRecording::DeleteTexture(TextureID id)
{
    Log("DeleteTexture " + TextureName(id));
    std::lock_guard<std::mutex> lock(m_LogMutex);
    // A texture made later under the same id is reported as not filled again.
    m_FilledTextureIDs.erase(id);
}

// --- Frames ----------------------------------------------------------------

void GfxDeviceRecording::BeginFrame()
{
    AdvanceFrameId();
    Log("BeginFrame");
}
void GfxDeviceRecording::EndFrame() { Log("EndFrame"); }
void GfxDeviceRecording::PresentFrame() { Log("PresentFrame"); }
void GfxDeviceRecording::PresentFrameWithSyncInterval(int32_t mode) { Log(Format("PresentFrame interval=%d", mode)); }
void GfxDeviceRecording::FinishRendering() { Log("FinishRendering"); }
void GfxDeviceRecording::FinishRenderingAndWait() { Log("FinishRenderingAndWait"); }
void GfxDeviceRecording::SubmitFrameWithoutPresent() { Log("SubmitFrameWithoutPresent"); }

// Fills the block with the last clear colour of colour target 0, as nothing is drawn that could be
// read. The position is only logged. The caller's memory must hold width * height * 4 bytes.
bool GfxDeviceRecording::CaptureScreenshot(int32_t left, int32_t bottom, int32_t width, int32_t height, uint8_t* rgba32)
{
    Log(Format("CaptureScreenshot (%d %d %d %d)", left, bottom, width, height));
    if (rgba32 == nullptr || width <= 0 || height <= 0)
        return false;
    auto it = m_SurfaceClearColors.find(GetActiveRenderColorSurface(0));
    // A surface that was never cleared reads as 0, which is black with zero alpha.
    const uint32_t pixel = it == m_SurfaceClearColors.end() ? 0u : it->second;
    // Widened before multiplying: 50000 by 50000 is 2.5 billion and does not fit in 32 bits.
    for (int64_t i = 0; i < int64_t(width) * height; ++i)
        std::memcpy(rgba32 + i * 4, &pixel, 4);
    return true;
}

bool GfxDeviceRecording::ReadbackImage(ImageReference& image, int32_t left, int32_t bottom, int32_t width, int32_t height,
    int32_t destX, int32_t destY)
{
    Log(Format("ReadbackImage (%d %d %d %d) -> (%d %d)", left, bottom, width, height, destX, destY));
    // The target rectangle has to lie fully inside the image. It is refused as a whole, not
    // clipped, and the image is left untouched.
    if (image.data == nullptr || destX < 0 || destY < 0 || width <= 0 || height <= 0
        || destX + width > image.width || destY + height > image.height)
        return false;
    auto it = m_SurfaceClearColors.find(GetActiveRenderColorSurface(0));
    const uint32_t pixel = it == m_SurfaceClearColors.end() ? 0u : it->second;
    // Rows are found through rowBytes, which may be larger than width * 4, so padding stays as it
    // is. With rowBytes 1024, destY 2, y 1, destX 3 and x 0, the pixel goes to byte 3 * 1024 + 12
    // = 3084.
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            std::memcpy(image.data + size_t(destY + y) * image.rowBytes + size_t(destX + x) * 4, &pixel, 4);
    return true;
}

void GfxDeviceRecording::GrabIntoRenderTexture(RenderSurfaceHandle color, RenderSurfaceHandle depth, int32_t x, int32_t y,
    int32_t width, int32_t height)
{
    Log(Format("GrabIntoRenderTexture %s %s (%d %d %d %d)", Name(color.object, "surf").c_str(),
        Name(depth.object, "surf").c_str(), x, y, width, height));
}

// A null name becomes an empty one, since adding a null character pointer to a std::string is
// undefined.
void GfxDeviceRecording::BeginDebugGroup(const char* name) { Log(std::string("BeginDebugGroup ") + (name ? name : "")); }
void GfxDeviceRecording::EndDebugGroup(const char* name) { Log(std::string("EndDebugGroup ") + (name ? name : "")); }

void GfxDeviceRecording::IssuePluginEventAndData(PluginEventAndDataCallback callback, int32_t eventId, void* data, uint32_t flags)
{
    Log(Format("IssuePluginEventAndData event=%d", eventId));
    // Follows the log line, so device calls made by the plug-in's callback appear after the event
    // that caused them.
    GfxThreadableDevice::IssuePluginEventAndData(callback, eventId, data, flags);
}

// --- Textures beyond 2D, copies, names and native objects ---------------------

void GfxDeviceRecording::UploadTextureCube(TextureID id, const uint8_t* data, int32_t dataSize, int32_t faceDataSize,
    int32_t size, int32_t format, int32_t mipCount, uint32_t uploadFlags)
{
    // The faces are square, so the one size is printed twice. Only the hash of the pixels is kept.
    Log(Format("UploadTextureCube %s %dx%d format=%d mips=%d flags=%u bytes=%d face=%d hash=%08x", TextureName(id).c_str(),
        size, size, format, mipCount, uploadFlags, dataSize, faceDataSize, Hash(data, size_t(dataSize > 0 ? dataSize : 0))));
}

void GfxDeviceRecording::UploadTexture3D(TextureID id, const uint8_t* data, int32_t dataSize, int32_t width, int32_t height,
    int32_t depth, int32_t format, int32_t mipCount, uint32_t uploadFlags)
{
    Log(Format("UploadTexture3D %s %dx%dx%d format=%d mips=%d flags=%u bytes=%d hash=%08x", TextureName(id).c_str(), width,
        height, depth, format, mipCount, uploadFlags, dataSize, Hash(data, size_t(dataSize > 0 ? dataSize : 0))));
}

void GfxDeviceRecording::UploadTexture2DArray(TextureID id, const uint8_t* data, uint64_t dataSize, uint64_t sliceSize,
    int32_t width, int32_t height, int32_t slices, int32_t format, int32_t mipCount, uint32_t uploadFlags)
{
    // These sizes are 64-bit and unsigned, so the clamp used for the signed sizes of the other
    // uploads is not needed.
    Log(Format("UploadTexture2DArray %s %dx%d slices=%d format=%d mips=%d flags=%u bytes=%llu slice=%llu hash=%08x",
        TextureName(id).c_str(), width, height, slices, format, mipCount, uploadFlags, (unsigned long long)dataSize,
        (unsigned long long)sliceSize, Hash(data, size_t(dataSize))));
}

void GfxDeviceRecording::UploadTextureCubeArray(TextureID id, const uint8_t* data, uint64_t dataSize, uint64_t faceSize,
    int32_t size, int32_t cubeCount, int32_t format, int32_t mipCount, uint32_t uploadFlags)
{
    Log(Format("UploadTextureCubeArray %s %dx%d cubes=%d format=%d mips=%d flags=%u bytes=%llu face=%llu hash=%08x",
        TextureName(id).c_str(), size, size, cubeCount, format, mipCount, uploadFlags, (unsigned long long)dataSize,
        (unsigned long long)faceSize, Hash(data, size_t(dataSize))));
}

void GfxDeviceRecording::GenerateMips(TextureID id) { Log("GenerateMips " + TextureName(id)); }

void GfxDeviceRecording::CopyTexture(TextureID source, TextureID destination)
{
    // Only logged: no pixels move, and the destination is not marked as filled.
    Log("CopyTexture " + TextureName(source) + " -> " + TextureName(destination));
}

void GfxDeviceRecording::CopyTextureElement(TextureID source, int32_t sourceElement, int32_t sourceMip, TextureID destination,
    int32_t destinationElement, int32_t destinationMip)
{
    Log(Format("CopyTextureElement %s[%d mip %d] -> %s[%d mip %d]", TextureName(source).c_str(), sourceElement, sourceMip,
        TextureName(destination).c_str(), destinationElement, destinationMip));
}

void GfxDeviceRecording::CopyTextureRegion(TextureID source, int32_t sourceElement, int32_t sourceMip, int32_t x, int32_t y,
    int32_t width, int32_t height, TextureID destination, int32_t destinationElement, int32_t destinationMip, int32_t dx, int32_t dy)
{
    // The first bracket after the source is its rectangle as x, y, width and height; the one at
    // the end is the target position.
    Log(Format("CopyTextureRegion %s[%d mip %d] (%d %d %d %d) -> %s[%d mip %d] (%d %d)", TextureName(source).c_str(),
        sourceElement, sourceMip, x, y, width, height, TextureName(destination).c_str(), destinationElement, destinationMip, dx, dy));
}

void GfxDeviceRecording::SetTextureName(TextureID id, const char* name)
{
    // The given name appears in this line only. Later lines still use the tex# name, so a log can
    // be followed without knowing the names. The three methods below do the same for surfaces,
    // buffers and programs.
    Log("SetTextureName " + TextureName(id) + " " + (name ? name : ""));
}

void GfxDeviceRecording::SetRenderSurfaceName(RenderSurfaceBase* surface, const char* name)
{
    Log("SetRenderSurfaceName " + Name(surface, "surf") + " " + (name ? name : ""));
}

void GfxDeviceRecording::SetBufferName(GfxBuffer* buffer, const char* name)
{
    Log("SetBufferName " + Name(buffer, "buf") + " " + (name ? name : ""));
}

void GfxDeviceRecording::SetGpuProgramName(GpuProgram* program, const char* name)
{
    Log("SetGpuProgramName " + Name(program, "prog") + " " + (name ? name : ""));
}

void* GfxDeviceRecording::GetNativeTexturePointer(TextureID id)
{
    CheckOwner();
    // A made-up value that is not null and differs between ids: id 5 gives 0x10005. It points to
    // nothing and must not be read through.
    return id ? reinterpret_cast<void*>(uintptr_t(0x10000u + id)) : nullptr;
}

// Casts instead of searching m_Buffers, as a search from another thread could collide with a
// change of the map. The buffer must therefore come from CreateBuffer and still be alive.
uint32_t GfxDeviceRecording::GetBufferSheetHandle(const GfxBuffer* buffer) const
{
    // Set when the buffer was made, so any thread may read it.
    return buffer != nullptr ? static_cast<const RecordedBuffer*>(buffer)->sheetHandle : 0u;
}

void* GfxDeviceRecording::GetNativeBufferPointer(GfxBuffer* buffer)
{
    CheckOwner();
    auto it = m_Buffers.find(buffer);
    // Unlike the texture pointer this is real memory. Writes through it change the buffer without
    // a line in the log.
    return it == m_Buffers.end() ? nullptr : it->second->memory.data();
}

void GfxDeviceRecording::ReplaceConstantBufferBindings(const uint64_t* oldKeys, const uint64_t* newKeys, int32_t count, int32_t extra)
{
    std::string line = Format("ReplaceConstantBufferBindings count=%d extra=%d", count, extra);
    for (int32_t i = 0; i < count; ++i)
        line += Format(" %llx->%llx", (unsigned long long)oldKeys[i], (unsigned long long)newKeys[i]);
    Log(line);
}

// --- Compute -------------------------------------------------------------------

void GfxDeviceRecording::GetComputeBufferData(GfxBuffer* buffer, void* destination, uint32_t size, uint32_t offset)
{
    Log(Format("GetComputeBufferData %s offset=%u size=%u", Name(buffer, "buf").c_str(), offset, size));
    auto it = m_Buffers.find(buffer);
    // The same 64-bit range check as in SetComputeBufferData. When it fails, the destination keeps
    // its old bytes, and nothing but the sizes in the log tells the caller.
    if (it == m_Buffers.end() || destination == nullptr || uint64_t(offset) + size > it->second->memory.size())
        return;
    std::memcpy(destination, it->second->memory.data() + offset, size);
}

void GfxDeviceRecording::SetBufferCounterValue(GfxBuffer* buffer, uint32_t value)
{
    // No counter is stored, so CopyBufferCounterValue has nothing to copy and leaves the
    // destination's memory alone.
    Log(Format("SetBufferCounterValue %s %u", Name(buffer, "buf").c_str(), value));
}

void GfxDeviceRecording::CopyBufferCounterValue(GfxBuffer* source, GfxBuffer* destination, uint32_t offset)
{
    Log(Format("CopyBufferCounterValue %s -> %s offset=%u", Name(source, "buf").c_str(), Name(destination, "buf").c_str(), offset));
}

void GfxDeviceRecording::CopyBuffer(GfxBuffer* source, GfxBuffer* destination)
{
    Log("CopyBuffer " + Name(source, "buf") + " -> " + Name(destination, "buf"));
    auto from = m_Buffers.find(source);
    auto to = m_Buffers.find(destination);
    if (from == m_Buffers.end() || to == m_Buffers.end())
        return;
    // Copies the size of the smaller buffer. From 64 into 256 bytes, the first 64 change and the
    // other 192 stay.
    const size_t bytes = std::min(from->second->memory.size(), to->second->memory.size());
    std::memcpy(to->second->memory.data(), from->second->memory.data(), bytes);
}

void GfxDeviceRecording::SetRandomWriteTargetTexture(int32_t index, TextureID id)
{
    Log(Format("SetRandomWriteTargetTexture %d %s", index, TextureName(id).c_str()));
    GfxThreadableDevice::SetRandomWriteTargetTexture(index, id);
}

void GfxDeviceRecording::SetRandomWriteTargetBuffer(int32_t index, GfxBuffer* buffer)
{
    Log(Format("SetRandomWriteTargetBuffer %d %s", index, Name(buffer, "buf").c_str()));
    GfxThreadableDevice::SetRandomWriteTargetBuffer(index, buffer);
}

void GfxDeviceRecording::ClearRandomWriteTargets() { Log("ClearRandomWriteTargets"); }

namespace
{
// What the void pointer of a compute program really points to. CreateComputeProgram and
// DestroyComputeProgram must agree on this type; the code is reduced to its size and hash.
struct RecordedComputeProgram
{
    uint32_t size;
    uint32_t hash;
};
}

void* GfxDeviceRecording::CreateComputeProgram(const uint8_t* code, uint32_t size, const char* debugName)
{
    // The struct has no constructor, so the braces build a temporary from which the allocated
    // object is copied.
    RecordedComputeProgram* program = SEDGE_NEW(RecordedComputeProgram, kMemGfxDevice)(RecordedComputeProgram{size, Hash(code, size)});
    Log(Format("CreateComputeProgram %s bytes=%u hash=%08x", Name(program, "cs").c_str(), size, program->hash) +
        (debugName ? Format(" name=\"%s\"", debugName) : std::string()));
    return program;
}

// Takes the pointer by reference and sets it to null, so a second call with the same variable does
// nothing.
void GfxDeviceRecording::DestroyComputeProgram(void*& program)
{
    if (program == nullptr)
        return;
    // The line must come before ForgetName, or Name would invent a new cs# number for a program
    // that is about to vanish.
    Log("DestroyComputeProgram " + Name(program, "cs"));
    ForgetName(program);
    RecordedComputeProgram* record = static_cast<RecordedComputeProgram*>(program);
    SEDGE_DELETE(record, kMemGfxDevice);
    program = nullptr;
}

void GfxDeviceRecording::ResolveComputeProgramResources(void* program, void*, void*, void*, bool resolved)
{
    Log(Format("ResolveComputeProgramResources %s resolved=%d", Name(program, "cs").c_str(), resolved));
}

// Decides whether a handle is the address of an array made by CreateComputeConstantBuffers.
// Handles are plain numbers, so this has to be known before one is treated as an address.
bool GfxDeviceRecording::IsComputeBuffer(ComputeBufferHandle handle) const
{
    return m_ComputeBuffers.count(handle) != 0;
}

std::string GfxDeviceRecording::ComputeBufferName(ComputeBufferHandle handle)
{
    // A foreign handle is printed in hex and gets no cb# name, so it does not shift the numbers of
    // real buffers. Handle 0 prints as raw:0.
    if (!IsComputeBuffer(handle))
        return Format("raw:%llx", (unsigned long long)handle);
    return Name(reinterpret_cast<const void*>(uintptr_t(handle)), "cb");
}

void GfxDeviceRecording::CreateComputeConstantBuffers(int32_t count, const uint32_t* sizes, ComputeBufferHandle* handles)
{
    std::string line = Format("CreateComputeConstantBuffers count=%d", count);
    for (int32_t i = 0; i < count; ++i)
    {
        dynamic_array<uint8_t>* memory = SEDGE_NEW(dynamic_array<uint8_t>, kMemGfxDevice)(kMemGfxDevice);
        memory->resize_zeroed(sizes[i]);
        // The handle is the address of the array object, not of its bytes, so it stays the same if
        // the storage inside moves.
        handles[i] = ComputeBufferHandle(uintptr_t(memory));
        // Must be registered before the next line asks for the name; otherwise ComputeBufferName
        // would treat it as foreign and print a raw number.
        m_ComputeBuffers[handles[i]] = memory;
        line += Format(" %s=%u", ComputeBufferName(handles[i]).c_str(), sizes[i]);
    }
    Log(line);
}

void GfxDeviceRecording::DestroyComputeConstantBuffers(int32_t count, ComputeBufferHandle* handles)
{
    std::string line = Format("DestroyComputeConstantBuffers count=%d", count);
    for (int32_t i = 0; i < count; ++i)
    {
        line += ' ';
        // The name is fetched before the entry is removed. A handle that is unknown, or listed
        // twice, prints as raw on that occasion and is then skipped.
        line += ComputeBufferName(handles[i]);
        auto it = m_ComputeBuffers.find(handles[i]);
        if (it == m_ComputeBuffers.end())
            continue;
        ForgetName(reinterpret_cast<const void*>(uintptr_t(handles[i])));
        SEDGE_DELETE(it->second, kMemGfxDevice);
        m_ComputeBuffers.erase(it);
    }
    Log(line);
}

void GfxDeviceRecording::UpdateComputeConstantBuffers(int32_t count, const ComputeBufferHandle* handles, uint32_t dirtyMask,
    uint32_t, uint32_t dataSize, const void* data, const uint32_t* sizes, const uint32_t* offsets, const int32_t* bindPoints)
{
    std::string line = Format("UpdateComputeConstantBuffers count=%d dirty=0x%x", count, dirtyMask);
    for (int32_t i = 0; i < count; ++i)
    {
        // The sum is made in 64 bits so that it cannot wrap. Data that does not fit gives a null
        // pointer, a hash of 0 and no copy, but the buffer is still listed.
        const bool inRange = data && uint64_t(offsets[i]) + sizes[i] <= dataSize;
        const uint8_t* bytes = inRange ? static_cast<const uint8_t*>(data) + offsets[i] : nullptr;
        line += Format(" %s@%d(%u bytes hash=%08x)", ComputeBufferName(handles[i]).c_str(), bindPoints[i], sizes[i],
            Hash(bytes, inRange ? sizes[i] : 0));
        auto it = m_ComputeBuffers.find(handles[i]);
        // Bit i belongs to handle i: a mask of 0x5 updates handles 0 and 2. The shift is defined
        // only for i below 32, so count must not exceed that. A size beyond the buffer's own is
        // skipped.
        if (((dirtyMask >> i) & 1u) && bytes && it != m_ComputeBuffers.end() && sizes[i] <= it->second->size())
            std::memcpy(it->second->data(), bytes, sizes[i]);
    }
    Log(line);
}

void GfxDeviceRecording::UpdateComputeResources(const ComputeResourceBindings& b)
{
    std::string line = "UpdateComputeResources textures=[";
    // Each texture reads as name:dimension@bind point/sampler bind point.
    for (uint32_t i = 0; i < b.textureCount; ++i)
        line += Format(i ? " %s:%u@%u/%u" : "%s:%u@%u/%u", TextureName(b.textureIDs[i]).c_str(), b.textureDimensions[i],
            b.textureBindPoints[i], b.textureSamplerBindPoints[i]);
    line += "] samplers=[";
    for (uint32_t i = 0; i < b.samplerCount; ++i)
        line += Format(i ? " %u@%u" : "%u@%u", b.samplers[i], b.samplerBindPoints[i]);
    line += "] inputs=[";
    for (uint32_t i = 0; i < b.inputCount; ++i)
        line += Format(i ? " %s@%u/%u" : "%s@%u/%u", Name(reinterpret_cast<const void*>(uintptr_t(ComputeResourceBindings::Handle(b.inputHandles, i))), "buf").c_str(),
            b.inputBindPoints[i], b.inputResolved[i]);
    line += "] outputs=[";
    // An output shows a buffer and a texture side by side. The one that is not set prints as null
    // or none.
    for (uint32_t i = 0; i < b.outputCount; ++i)
        line += Format(i ? " %s/%s:%u mip%u@%u/%u" : "%s/%s:%u mip%u@%u/%u",
            Name(reinterpret_cast<const void*>(uintptr_t(ComputeResourceBindings::Handle(b.outputHandles, i))), "buf").c_str(),
            TextureName(b.outputTextureIDs[i]).c_str(), b.outputDimensions[i], b.outputMips[i], b.outputBindPoints[i],
            b.outputResolved[i]);
    Log(line + "]");
}

void GfxDeviceRecording::SetComputeProgram(void* program) { Log("SetComputeProgram " + Name(program, "cs")); }

void GfxDeviceRecording::SetComputeUniforms(void* program, const ComputeUniformParam& param, uint32_t byteSize, const void* data)
{
    std::string line = Format("SetComputeUniforms %s name=%d type=%d location=%d %dx%dx%d bytes=%u [", Name(program, "cs").c_str(),
        param.name, param.type, param.location, param.rowCount, param.colCount, param.arraySize, byteSize);
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    // Bytes are printed in memory order, so the float 1.0 shows as 0000803f on a little-endian
    // machine. Null data gives empty brackets.
    for (uint32_t i = 0; bytes && i < byteSize; ++i)
        line += Format("%02x", bytes[i]);
    Log(line + "]");
}

void GfxDeviceRecording::DispatchCompute(void* program, uint32_t x, uint32_t y, uint32_t z)
{
    // Nothing is computed, so buffers bound as outputs keep the content they had.
    Log(Format("DispatchCompute %s (%u %u %u)", Name(program, "cs").c_str(), x, y, z));
}

void GfxDeviceRecording::DispatchComputeIndirect(void* program, GfxBuffer* arguments, uint32_t offset)
{
    Log(Format("DispatchComputeIndirect %s %s offset=%u", Name(program, "cs").c_str(), Name(arguments, "buf").c_str(), offset));
}

void GfxDeviceRecording::DrawPrimitives(int32_t topology, uint32_t firstVertex, uint32_t vertexCount, uint32_t instanceCount)
{
    Log(Format("DrawPrimitives %s first=%u count=%u instances=%u", NameOf(kTopologyNames, topology), firstVertex, vertexCount,
        instanceCount));
}

void GfxDeviceRecording::DrawPrimitivesIndirect(int32_t topology, GfxBuffer* arguments, uint32_t offset)
{
    Log(Format("DrawPrimitivesIndirect %s %s offset=%u", NameOf(kTopologyNames, topology), Name(arguments, "buf").c_str(), offset));
}

void GfxDeviceRecording::DrawIndexedPrimitives(int32_t topology, GfxBuffer* indexBuffer, uint32_t indexCount,
    uint32_t instanceCount, uint32_t firstIndex)
{
    Log(Format("DrawIndexedPrimitives %s %s count=%u instances=%u first=%u", NameOf(kTopologyNames, topology),
        Name(indexBuffer, "buf").c_str(), indexCount, instanceCount, firstIndex));
}

void GfxDeviceRecording::DrawIndexedPrimitivesIndirect(int32_t topology, GfxBuffer* indexBuffer, GfxBuffer* arguments, uint32_t offset)
{
    Log(Format("DrawIndexedPrimitivesIndirect %s %s %s offset=%u", NameOf(kTopologyNames, topology),
        Name(indexBuffer, "buf").c_str(), Name(arguments, "buf").c_str(), offset));
}

// --- Async contexts, shared data, windows, plug-in events and surfaces ------------

void GfxDeviceRecording::ExecuteAsyncCommandContext(void* context)
{
    // Prints a fixed word instead of the address, which would change from run to run and spoil a
    // comparison of logs.
    Log(Format("ExecuteAsyncCommandContext %s", context ? "context" : "null"));
}

void GfxDeviceRecording::EndAsyncCommand(void* command) { Log(Format("EndAsyncCommand %s", command ? "command" : "null")); }

void GfxDeviceRecording::ReleaseSharedTextureData(const SharedTextureData* data)
{
    // The reference count is read before the base releases its share, because the data may be gone
    // afterwards.
    Log(Format("ReleaseSharedTextureData refs=%d", data ? data->GetRefCount() : 0));
    GfxThreadableDevice::ReleaseSharedTextureData(data);
}

void GfxDeviceRecording::InsertGPUFence(GPUFence* fence, int32_t stage, uint32_t value)
{
    // Each insertion gives the fence the next number, stored before the line is built so that the
    // line can show it. WaitOnGPUFence prints the same number, which ties the two lines together.
    if (fence)
        fence->deviceValue.store(++m_LastGPUFence);
    Log(Format("InsertGPUFence fence=%u stage=%d value=%u", fence ? uint32_t(fence->deviceValue.load()) : 0u, stage, value));
}

void GfxDeviceRecording::WaitOnGPUFence(GPUFence* fence, uint32_t stage)
{
    // Only records the wait and returns at once. A null fence prints as 0.
    Log(Format("WaitOnGPUFence fence=%u stage=%u", fence ? uint32_t(fence->deviceValue.load()) : 0u, stage));
}

void GfxDeviceRecording::SetActiveContext(void* window)
{
    Log(Format("SetActiveContext %s", window ? "window" : "null"));
}

bool GfxDeviceRecording::UpdateWindowSurfaces(int32_t value)
{
    Log(Format("UpdateWindowSurfaces %d", value));
    return true;
}

void GfxDeviceRecording::SetBackBufferColorDepthSurface(RenderSurfaceBase* color, RenderSurfaceBase* depth)
{
    // A missing surface is printed as 0x0.
    Log(Format("SetBackBufferColorDepthSurface %dx%d %dx%d", color ? color->width : 0, color ? color->height : 0,
        depth ? depth->width : 0, depth ? depth->height : 0));
    GfxThreadableDevice::SetBackBufferColorDepthSurface(color, depth);
}

void GfxDeviceRecording::IssuePluginEventWithParams(PluginEventWithParamsCallback callback, const PluginEventParams& params)
{
    Log(Format("IssuePluginEventWithParams event=%d flags=%u surface=%s value=%llu", params.eventId, params.flags,
        Name(params.surface, "surf").c_str(), (unsigned long long)params.value));
    GfxThreadableDevice::IssuePluginEventWithParams(callback, params);
}

void GfxDeviceRecording::IssuePluginCustomTextureUpdate(PluginTextureUpdateCallback callback, const PluginTextureUpdateParams& params)
{
    Log(Format("IssuePluginCustomTextureUpdate event=%u %s %ux%u format=%u", params.eventId, TextureName(params.texture).c_str(),
        params.width, params.height, params.format));
    // The callback gets a copy, since the parameters are const. What it writes into the struct is
    // dropped when the method returns; the pixels are not uploaded.
    PluginTextureUpdateParams copy = params;
    if (callback)
        callback(int32_t(params.eventId), &copy);
}

void GfxDeviceRecording::ExecutePluginCommandBufferEvents(int32_t eventId)
{
    Log(Format("ExecutePluginCommandBufferEvents event=%d", eventId));
    GfxThreadableDevice::ExecutePluginCommandBufferEvents(eventId);
}

void GfxDeviceRecording::ResolveDepthIntoTexture(RenderSurfaceBase* color, RenderSurfaceBase* depth)
{
    Log("ResolveDepthIntoTexture " + Name(color, "surf") + " " + Name(depth, "surf"));
}

void GfxDeviceRecording::DiscardContents(RenderSurfaceBase* surface) { Log("DiscardContents " + Name(surface, "surf")); }

void GfxDeviceRecording::AliasRenderSurfacePlatform(RenderSurfaceBase* surface, TextureID previous)
{
    // The surface carries its new texture id by now, so the earlier one has to be passed in to
    // appear in the line.
    Log(Format("AliasRenderSurface %s %s (was %s)", Name(surface, "surf").c_str(), TextureName(surface->textureID).c_str(),
        TextureName(previous).c_str()));
}

void GfxDeviceRecording::SetRenderSurfaceScale(RenderSurfaceBase* surface, float widthScale, float heightScale)
{
    // The text differs from the method's name, so look for this word when searching a log. The
    // size stored in the surface is not changed.
    Log(Format("ApplyDynamicResolutionToSurface %s %g %g", Name(surface, "surf").c_str(), widthScale, heightScale));
}

// Native passes are logged as such; without native support the base runs them as targets and clears.
void GfxDeviceRecording::BeginRenderPassImpl(const RenderPassSetup& setup)
{
    if (!GetGraphicsCaps().hasNativeRenderPass)
    {
        GfxThreadableDevice::BeginRenderPassImpl(setup);
        return;
    }
    std::string line = Format("BeginRenderPass subpasses=%d", int(setup.subPasses.size()));
    // A subpass reads like "(in 0 out 1 2 flag=0)", where the numbers are indices into the
    // attachments listed after it.
    for (const SubPass& sub : setup.subPasses)
    {
        line += " (in";
        for (int32_t i : sub.inputAttachments)
            line += Format(" %d", i);
        line += " out";
        for (int32_t i : sub.colorAttachments)
            line += Format(" %d", i);
        line += Format(" flag=%d)", sub.depthAttachmentFlag);
    }
    for (const RenderPassAttachment& a : setup.attachments)
        line += Format(" %s:%s/%s", Name(a.surface, "surf").c_str(), NameOf(kLoadNames, a.loadAction), NameOf(kStoreNames, a.storeAction));
    Log(line + Format(" depth=%d", setup.depthAttachment));
}

void GfxDeviceRecording::NextSubPassImpl()
{
    // Must test the same flag as the begin and end methods, or a pass started by the base class
    // would be continued here.
    if (!GetGraphicsCaps().hasNativeRenderPass)
    {
        GfxThreadableDevice::NextSubPassImpl();
        return;
    }
    Log(Format("NextSubPass %d", GetCurrentSubPass()));
}

void GfxDeviceRecording::EndRenderPassImpl()
{
    if (!GetGraphicsCaps().hasNativeRenderPass)
    {
        GfxThreadableDevice::EndRenderPassImpl();
        return;
    }
    Log("EndRenderPass");
}

// --- Batching, batched draws, constant uploads, surface options, frame control, stereo

void GfxDeviceRecording::BeginDynamicBatching(uint32_t shaderChannels, uint32_t channelMask, uint32_t stride,
    VertexDeclaration* declaration, uint32_t maxVertices, uint32_t maxIndices, int32_t topology)
{
    Log(Format("BeginDynamicBatching channels=0x%x mask=0x%x stride=%u decl=%s vertices=%u indices=%u %s", shaderChannels,
        channelMask, stride, Name(declaration, "decl").c_str(), maxVertices, maxIndices, NameOf(kTopologyNames, topology)));
    // Called after logging, so lines caused by the base class follow the start of the batch. The
    // same order is kept for each mesh and for the end.
    GfxDevice::BeginDynamicBatching(shaderChannels, channelMask, stride, declaration, maxVertices, maxIndices, topology);
}

void GfxDeviceRecording::DynamicBatchMesh(const Matrix4x4f& world, const uint8_t* vertices, uint32_t firstVertex,
    uint32_t vertexCount, const uint16_t* indices, uint32_t indexCount, uint32_t stream, uint32_t transformFlags)
{
    // Logs the counts and the world matrix but no hash of the vertices, so changed vertex data
    // alone does not show here.
    Log(Format("DynamicBatchMesh first=%u vertices=%u indices=%u stream=0x%x flags=%u world=%s", firstVertex, vertexCount,
        indexCount, stream, transformFlags, Floats(world.m_Data, 16).c_str()));
    GfxDevice::DynamicBatchMesh(world, vertices, firstVertex, vertexCount, indices, indexCount, stream, transformFlags);
}

void GfxDeviceRecording::EndDynamicBatching(uint32_t transformFlags)
{
    Log(Format("EndDynamicBatching flags=%u", transformFlags));
    GfxDevice::EndDynamicBatching(transformFlags);
}

void GfxDeviceRecording::AddBatchingStats() { Log("AddBatchingStats"); }

void GfxDeviceRecording::DrawBuffersBatched(GfxBuffer* indexBuffer, uint8_t flags, GfxBuffer* const* vertexStreams,
    const uint32_t* strides, int32_t streamCount, const DrawBuffersRange* draws, int32_t drawCount, VertexDeclaration* declaration)
{
    // Any flags other than 0 give the same word; the value itself is not printed.
    LogDraw(flags ? "DrawBuffersBatched flagged" : "DrawBuffersBatched", indexBuffer, vertexStreams, strides, streamCount,
        draws, drawCount, declaration);
}

void GfxDeviceRecording::DrawBuffersIndirect(GfxBuffer* indexBuffer, uint8_t flags, GfxBuffer* const* vertexStreams,
    const uint32_t* strides, int32_t streamCount, GfxBuffer* arguments, uint32_t argumentOffset, int32_t topology,
    VertexDeclaration* declaration)
{
    std::string line = Format("DrawBuffersIndirect flags=%u args=%s+%u %s ", flags, Name(arguments, "buf").c_str(),
        argumentOffset, NameOf(kTopologyNames, topology));
    // The prepared text is passed as the title. There are no ranges, as the real counts lie in the
    // argument buffer, so the loop is skipped and the draw adds nothing to the statistics.
    LogDraw(line.c_str(), indexBuffer, vertexStreams, strides, streamCount, nullptr, 0, declaration);
}

void GfxDeviceRecording::DrawNullGeometry(int32_t topology, VertexDeclaration* declaration, int32_t count)
{
    Log(Format("DrawNullGeometry %s decl=%s count=%d", NameOf(kTopologyNames, topology), Name(declaration, "decl").c_str(), count));
}

void GfxDeviceRecording::UpdateConstantBuffers(JobFence& fence, void* data[], const uint64_t keys[], const uint32_t sizes[], int32_t count)
{
    Log(Format("UpdateConstantBuffers count=%d", count));
    // Does the actual update after the count is logged, so lines from single buffers follow this
    // one.
    GfxDevice::UpdateConstantBuffers(fence, data, keys, sizes, count);
}

void GfxDeviceRecording::DestroyGpuProgramParameters(GpuProgramParameters* parameters)
{
    Log("DestroyGpuProgramParameters " + Name(parameters, "params"));
    GfxThreadableDevice::DestroyGpuProgramParameters(parameters);
}

void GfxDeviceRecording::SetColorSurfaceOption(RenderSurfaceBase* surface, uint8_t option)
{
    // This and the following surface settings are recorded only; the surface object keeps its
    // values.
    Log(Format("SetColorSurfaceOption %s %u", Name(surface, "surf").c_str(), option));
}

void GfxDeviceRecording::SetDepthSurfaceOption(RenderSurfaceBase* surface, uint8_t option)
{
    Log(Format("SetDepthSurfaceOption %s %u", Name(surface, "surf").c_str(), option));
}

void GfxDeviceRecording::SetColorSurfaceParams(RenderSurfaceBase* surface, int32_t a, int32_t b, bool flag, float value)
{
    Log(Format("SetColorSurfaceParams %s %d %d %d %g", Name(surface, "surf").c_str(), a, b, int(flag), value));
}

void GfxDeviceRecording::SetDepthSurfaceParams(RenderSurfaceBase* surface, bool first, int32_t a, int32_t b, bool flag, float value)
{
    Log(Format("SetDepthSurfaceParams %s %d %d %d %d %g", Name(surface, "surf").c_str(), int(first), a, b, int(flag), value));
}

void GfxDeviceRecording::SetRenderSurfaceUsage(RenderSurfaceBase* surface, uint32_t usage)
{
    Log(Format("SetRenderSurfaceUsage %s %u", Name(surface, "surf").c_str(), usage));
}

void GfxDeviceRecording::SetRenderSurfaceFlags(RenderSurfaceBase* surface, uint32_t flags)
{
    Log(Format("SetRenderSurfaceFlags %s %u", Name(surface, "surf").c_str(), flags));
}

void GfxDeviceRecording::SetRenderTargetSwitchHint(uint64_t hint)
{
    Log(Format("SetRenderTargetSwitchHint %llu", static_cast<unsigned long long>(hint)));
}

void GfxDeviceRecording::FlushFrameWork() { Log("FlushFrameWork"); }

void GfxDeviceRecording::NotifyExternalPresenter(uint32_t a, uint32_t b) { Log(Format("NotifyExternalPresenter %u %u", a, b)); }

void GfxDeviceRecording::ProcessAsyncResourceUploads(int32_t timeSliceMs, uint64_t value)
{
    Log(Format("ProcessAsyncResourceUploads %d %llu", timeSliceMs, static_cast<unsigned long long>(value)));
}

void GfxDeviceRecording::WaitForAsyncResourceUpload(uint64_t upload, void*, uint64_t value)
{
    Log(Format("WaitForAsyncResourceUpload %llu %llu", static_cast<unsigned long long>(upload), static_cast<unsigned long long>(value)));
}

void GfxDeviceRecording::SetStereoRenderingMode(int32_t mode)
{
    // The base is called first here, so lines it causes stand above this one, unlike in the
    // batching methods.
    GfxDevice::SetStereoRenderingMode(mode);
    Log(Format("SetStereoRenderingMode %d", mode));
}

void GfxDeviceRecording::SetStereoConstants(const Vector4f constants[2])
{
    GfxDevice::SetStereoConstants(constants);
    // Reads four floats starting at x, which relies on Vector4f storing its components one after
    // the other.
    Log("SetStereoConstants " + Floats(&constants[0].x, 4) + " " + Floats(&constants[1].x, 4));
}

void GfxDeviceRecording::SetStereoTarget(int32_t eye) { Log(Format("SetStereoTarget %d", eye)); }

void GfxDeviceRecording::BindStereoConstantBuffers(int32_t left, int32_t right, int32_t shared, int32_t size)
{
    Log(Format("BindStereoConstantBuffers %d %d %d size=%d", left, right, shared, size));
}

// --- Shared render data, async commands, native textures, frame pacing ---------------

void GfxDeviceRecording::ReleaseSharedRenderData(const SharedMeshData* data)
{
    Log(Format("ReleaseSharedRenderData refs=%d", data ? data->GetRefCount() : 0));
    GfxThreadableDevice::ReleaseSharedRenderData(data);
}

void GfxDeviceRecording::ReleaseAsyncCommandArg(GfxDeviceAsyncCommand::Arg* argument)
{
    Log(Format("ReleaseAsyncCommandArg refs=%d", argument ? argument->GetRefCount() : 0));
    GfxThreadableDevice::ReleaseAsyncCommandArg(argument);
}

void GfxDeviceRecording::ExecuteAsyncCommand(GfxDeviceAsyncCommand::Function command, GfxDeviceAsyncCommand::ArgScratch* scratch)
{
    Log(Format("ExecuteAsyncCommand %s %s", command ? "command" : "null", scratch ? "scratch" : "null"));
    GfxThreadableDevice::ExecuteAsyncCommand(command, scratch);
}

void GfxDeviceRecording::ExecuteAsyncBatch(GfxDeviceAsyncCommand::ArgScratch* const* scratches, uint32_t count,
    GfxDeviceAsyncCommand::Function function, const GfxDeviceAsyncCommand::Arg* argument, uint32_t firstItem,
    uint32_t itemCount, const JobFence* waitFence, uint32_t itemsPerJob)
{
    // Items are shown as first+count: "items=8+4" covers items 8 to 11. The argument and the fence
    // appear only as words when they are present.
    Log(Format("ExecuteAsyncBatch jobs=%u items=%u+%u per-job=%u%s%s", count, firstItem, itemCount, itemsPerJob,
        argument ? " argument" : "", waitFence ? " fence" : ""));
    GfxThreadableDevice::ExecuteAsyncBatch(scratches, count, function, argument, firstItem, itemCount, waitFence, itemsPerJob);
}

uint64_t GfxDeviceRecording::CreateNativeTexture2D(uint32_t width, uint32_t height, uint32_t format, uint32_t mipCount,
    uint32_t flags)
{
    // Handles come from a counter, so no texture stands behind them. The number after native# is
    // the one returned, which lets later uses be matched with this line.
    const uint64_t handle = ++m_NativeTextures;
    Log(Format("CreateNativeTexture2D %ux%u format=%u mips=%u flags=%u -> native#%llu", width, height, format, mipCount,
        flags, (unsigned long long)handle));
    return handle;
}

void GfxDeviceRecording::UpdateTextureRegion(TextureID id, int32_t x, int32_t y, int32_t width, const uint8_t* data,
    int32_t dataSize, int32_t height)
{
    // The inner Format result lives until the whole statement ends, so its c_str stays valid for
    // the outer call. Null data prints "null", which sets it apart from an empty block with a hash
    // of 0.
    Log(Format("UpdateTextureRegion %s (%d,%d %dx%d) size=%d %s", TextureName(id).c_str(), x, y, width, height, dataSize,
        data ? Format("hash=%08x", Hash(data, size_t(dataSize > 0 ? dataSize : 0))).c_str() : "null"));
}

void GfxDeviceRecording::SetFramebufferVariant(bool variant) { Log(Format("SetFramebufferVariant %d", variant ? 1 : 0)); }

// Returns at once, as no GPU work is pending behind this device.
void GfxDeviceRecording::WaitForGPU() { Log("WaitForGPU"); }

void GfxDeviceRecording::SetFramePacingTarget(const uint64_t& target)
{
    GfxThreadableDevice::SetFramePacingTarget(target);
    Log(Format("SetFramePacingTarget %llu", (unsigned long long)target));
}
