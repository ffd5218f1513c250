// Draws of the Vulkan device: the pipeline and state a draw needs, its buffers, and
// direct, indexed, indirect, stereo and tessellated draws with their statistics.
#include "Runtime/GfxDevice/vulkan/GfxDeviceMetal.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "Runtime/GfxDevice/vulkan/GpuProgramMetal.h"
#include "Runtime/GfxDevice/vulkan/ImageHelpersMetal.h"
#include "Runtime/GfxDevice/vulkan/MetalPixelFormats.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Shaders/GraphicsCaps.h"

using namespace imagesmetal;

namespace
{
// Whether `size` bytes of arguments at `offset` lie inside the buffer (offsets are 4-aligned).
bool IndirectArgumentsFit(const BufferMetal* buffer, uint32_t offset, uint32_t size)
{
    // Refusing here spares the callers a null check of their own. The alignment test is there
    // because Vulkan takes only multiples of 4 as the offset of indirect arguments.
    if (buffer == nullptr || buffer->GetVkBuffer() == VK_NULL_HANDLE || (offset & 3) != 0)
        return false;
    // The room is counted from where the buffer's data begins, since the draws add `dataOffset` to
    // the caller's offset.
    const uint64_t available = buffer->pageSize - buffer->dataOffset;
    // The offset is compared first so that the subtraction can't wrap, and the sum of offset and
    // size, which could overflow 32 bits, is never formed. With 192 bytes available, 16 bytes at
    // 176 fit exactly; at 180 just 12 are left and the draw is refused.
    return offset <= available && size <= available - offset;
}

// Multiview stereo into layered targets: a program reading the view index, where the
// device routes views to layers, draws the active eyes at once in a view-mask pass;
// else each active eye is drawn into its own layer with its constants (the eye
// index), the other eye's constants switched to between them.
template <class Draw>
void DrawEyesIntoLayers(GfxDeviceMetal& device, Draw&& draw)
{
    // Bit n of the mask stands for eye n, as the loop below tests it with `1 << eye`.
    const int32_t mask = device.GetStereoActiveEye();
    if (device.DrawsStereoInOneViewMaskPass())
    {
        // A view mask of zero means an ordinary pass to Vulkan, so with no eye active nothing may
        // be drawn here.
        if ((mask & 0x3) == 0)
            return;
        // Set before the draw because BeginDraw compares this mask with that of the open pass and
        // ends the pass when they differ. Putting it back to 0 afterwards makes the next ordinary
        // draw open a pass of its own in the same way.
        device.SetStereoViewMask(uint8_t(mask & 0x3));
        draw();
        device.SetStereoViewMask(0);
        return;
    }
    for (int32_t eye : {int32_t(kStereoEyeLeft), int32_t(kStereoEyeRight)})
    {
        if ((mask & (1 << eye)) == 0)
            continue;
        // The switch toggles between the eyes, so it must be skipped when the wanted eye is
        // already current. Starting on the right eye with both active, it switches to left, draws,
        // switches to right and draws.
        if (device.GetStereoSupport().currentEye != eye)
            device.SwitchStereoEye();
        // The constants belong to the eye, the layer to the pass: both have to be in place before
        // `draw`, whose BeginDraw picks the target layer and closes a pass opened on another one.
        device.SetStereoLayer(eye);
        draw();
    }
    // A negative layer means no eye layer is chosen. Left at 0 or 1, it would make
    // SetupDrawPipeline refuse later programs that read the view index.
    device.SetStereoLayer(-1);
}

// The eye passes of a draw the stereo support does not split itself: one, or in
// side-by-side stereo (and instanced, with `twoInstancedPasses`) one per enabled eye,
// the eye switched before the second (each pass's draw binds the eye's constants and
// viewport again).
template <class Draw>
void ForEachEyePass(GfxDeviceMetal& device, bool twoInstancedPasses, Draw&& draw)
{
    // The mode is read once, so all the branches below judge the same value. Without stereo the
    // draw runs straight away, and the before and after calls are left out together.
    const int32_t mode = device.GetSinglePassStereo();
    if (mode == kSinglePassStereoNone)
    {
        draw();
        return;
    }
    // Paired with AfterDrawCallStereo at the end. `draw` may return early when its setup fails,
    // but that leaves just the lambda, so the closing call is still reached.
    device.BeforeDrawCallStereo();
    if (mode == kSinglePassStereoMultiview && device.LayeredStereoTargets())
        DrawEyesIntoLayers(device, draw);
    else if (mode != kSinglePassStereoSideBySide && !(twoInstancedPasses && mode == kSinglePassStereoInstancing))
        draw();
    else
    {
        // Both values are taken before any switch, because the two questions below are asked
        // relative to the eye that was current on entry. Reading the current eye again after
        // SwitchStereoEye would turn the second answer round.
        const int32_t mask = device.GetStereoActiveEye(), eye = device.GetStereoSupport().currentEye;
        if (device.ShouldDrawStereoEye(eye, mask, false))
            draw();
        if (device.ShouldDrawStereoEye(eye, mask, true))
        {
            // The switch happens only if the second pass is drawn; otherwise the current eye stays
            // as it was.
            device.SwitchStereoEye();
            draw();
        }
    }
    device.AfterDrawCallStereo();
}

// Instanced stereo draws both eyes by twice the instances.
uint32_t StereoInstances(const GfxDeviceMetal& device, uint32_t instances)
{
    // A count of 0 is taken as one instance, so non-instanced callers may pass either. 0 gives 1,
    // or 2 in instanced stereo; 3 gives 3 or 6.
    return std::max(1u, instances) * (device.GetSinglePassStereo() == kSinglePassStereoInstancing ? 2u : 1u);
}

// Keys are compared as their bytes, word by word (a call of memcmp costs more than the words).
bool SamePipeKey(const PipeKey& a, const PipeKey& b)
{
    // Without this the last step of the loop would read past the end of a key. As whole bytes are
    // compared, padding counts too: keys with equal fields but different padding are taken as
    // different, which costs a lookup but never yields a wrong pipeline.
    static_assert(sizeof(PipeKey) % 8 == 0, "pipeline keys are whole words");
    uint64_t differ = 0;
    for (size_t i = 0; i < sizeof(PipeKey); i += 8)
    {
        uint64_t x, y;
        // Copying through memcpy reads the words without breaking the language's aliasing rules.
        std::memcpy(&x, reinterpret_cast<const uint8_t*>(&a) + i, 8);
        std::memcpy(&y, reinterpret_cast<const uint8_t*>(&b) + i, 8);
        // Differences are gathered with OR and tested once at the end, so the loop has no branch
        // for each word.
        differ |= x ^ y;
    }
    return differ == 0;
}

// The first index of `count` indices from `firstIndexByte` into the buffer; false when
// they run past its end (they are not drawn).
bool IndexRangeFits(const BufferMetal& index, uint64_t firstIndexByte, uint64_t count, uint64_t& first)
{
    // Any stride other than 4 is treated as 16-bit indices, the same choice the code makes when it
    // binds an index buffer.
    const uint64_t indexSize = index.desc.stride == 4 ? 4 : 2;
    const uint64_t total = index.desc.size / indexSize;
    first = firstIndexByte / indexSize;
    // Written as a subtraction so that a huge count can't wrap round. A buffer of 600 bytes with
    // 2-byte indices holds 300: from byte 120 the first index is 60, so a count of 240 fits and
    // 241 does not. A byte offset inside an index is rounded down to that index.
    return first <= total && count <= total - first;
}
}

// Finds or makes the pipeline for the current programs and state, binds it, then applies whatever
// resources and dynamic state have changed. Null means that the draw must not be recorded. It is
// called with the render pass open, as the pass's formats are part of the key.
VkPipeline GfxDeviceMetal::SetupDrawPipeline(VkCommandBuffer cmd, const VertexDeclarationMetal* declaration, const uint32_t* strides,
    int32_t streamCount, int32_t topology)
{
    const GpuProgram* vp = m_Programs[kShaderVertex];
    const GpuProgram* fp = m_Programs[kShaderFragment];
    // The tag is checked before the casts below: a program of another implementation has a
    // different type behind the same base pointer.
    if (vp == nullptr || fp == nullptr || vp->implementationTag != 16 || fp->implementationTag != 16)
        return VK_NULL_HANDLE;
    GpuProgramMetal* vertex = const_cast<GpuProgramMetal*>(static_cast<const GpuProgramMetal*>(vp));
    GpuProgramMetal* fragment = const_cast<GpuProgramMetal*>(static_cast<const GpuProgramMetal*>(fp));
    // A program pair sits in both slots; its vertex program holds the fragment one.
    if (fragment == vertex && vertex->pairedFragment != nullptr)
        fragment = vertex->pairedFragment;
    // Tested after the pair has been resolved, so it is the fragment program really used that is
    // checked.
    if (!vertex->IsSupported() || !fragment->IsSupported())
        return VK_NULL_HANDLE;
    // A program with a layout of its own uses it; the others share the device's draw layout.
    const VkPipelineLayout layout = vertex->pipelineLayout != VK_NULL_HANDLE ? vertex->pipelineLayout : m_DrawLayout;
    const RenderPassFormats* formats = m_RenderPassFormats.Get(m_RenderPassFormatIndex);
    if (formats == nullptr)
        return VK_NULL_HANDLE;
    // Outside a view-mask pass the view index is 0 for both eyes: such a program would draw the left eye twice.
    if (m_StereoLayer >= 0 && vertex->readsViewIndex)
    {
        ++m_PassStats.skippedDraws;
        return VK_NULL_HANDLE;
    }
    // The key has to name everything that shapes the pipeline. A piece of state left out would let
    // a draw pick up a recent pipeline built for other state.
    PipeKey key = MakePipeKey();
    key.vertexProgram = vertex->identity;
    key.fragmentProgram = fragment->identity;
    key.declaration = declaration;
    key.blend = m_CurrentBlend;
    key.renderPassFormat = m_RenderPassFormatIndex;
    for (int32_t i = 0; i < streamCount && i < 8; ++i)
        key.strides[i] = uint8_t(strides != nullptr ? strides[i] : 0);
    // Programs with a patch type draw patches of their control points.
    if (vertex->patchType != 0)
        key.flags = kPipeTessellation;
    // For patches the caller's topology is overruled, since a pipeline with tessellation stages
    // accepts patch lists only.
    SetPipeKeyTopology(key, vertex->patchType != 0 ? VK_PRIMITIVE_TOPOLOGY_PATCH_LIST : TranslateTopologyMetal(topology));
    // Without line fill on the device, wireframe draws filled rather than failing.
    if (GetMetalCaps().wireframe && m_FillMode != 0)
        key.flags |= kPipeLineFill;
    // Stays false when the pipeline comes from the recent list or from an earlier creation, so
    // that the statistics below count real creations.
    bool created = false;
    VkPipeline pipeline = VK_NULL_HANDLE;
    // The blend state tells most recent keys apart: the whole key is compared only when it matches.
    for (const RecentPipeline& recent : m_RecentPipelines)
        if (recent.pipeline != VK_NULL_HANDLE && recent.key.blend == key.blend && SamePipeKey(recent.key, key))
        {
            pipeline = recent.pipeline;
            break;
        }
    // Reached when none of the recent keys matched. The result replaces the oldest entry, as the
    // running counter modulo the list's size walks round it. A failed creation is not remembered,
    // so a later draw with the same key asks again.
    if (pipeline == VK_NULL_HANDLE)
    {
        pipeline = vertex->GetPipelineState(key, *fragment, *formats, layout, m_PipelineCache, &created);
        if (pipeline != VK_NULL_HANDLE)
            m_RecentPipelines[m_NextRecentPipeline++ % std::size(m_RecentPipelines)] = {key, pipeline};
    }
    // Lookups are counted whether they hit the recent list, went to the program's own store or
    // failed.
    ++m_PassStats.pipelineLookups;
    m_PassStats.pipelinesMade += created ? 1 : 0;
    if (pipeline == VK_NULL_HANDLE)
        return VK_NULL_HANDLE;
    // Draws that follow each other with the same pipeline skip the bind.
    if (pipeline != m_BoundPipeline)
    {
        vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
        m_BoundPipeline = pipeline;
    }
    // Must come before the flag is set below: its negation is passed on here to tell that earlier
    // bindings no longer hold. If binding fails, the flag stays false and the next draw starts
    // from the full state again.
    if (vertex->setLayout != VK_NULL_HANDLE && !BindDrawResources(cmd, *vertex, !m_DrawStateValid))
        return VK_NULL_HANDLE;
    // Nothing set by earlier draws can be relied on at this point, so all that is normally skipped
    // as unchanged is marked as changed. A stream count of -1 matches no real draw, which makes
    // BindDrawBuffers bind its streams anew.
    if (!m_DrawStateValid)
    {
        m_BoundStreams.count = -1;
        m_RasterDirty = 1;
        m_DepthStencilDirty = 1;
        m_ViewportDirty = true;
        m_DrawStateValid = true;
    }
    // A draw may come before any state has been set. Default raster and depth states are then made
    // current, so that the call after them has both to work from.
    if (m_CurrentRaster == nullptr)
        SetRasterState(CreateRasterState(GfxRasterState()));
    if (m_CurrentDepth == nullptr)
        SetDepthState(CreateDepthState(GfxDepthState()));
    ApplyDepthStencilAndRasterState(cmd);
    if (m_ViewportDirty)
    {
        m_ViewportDirty = false;
        // Engine rectangles count from the bottom; a negative height keeps clip-space Y up.
        const RenderSurfaceBase* first = m_Targets.colorCount > 0 ? m_Targets.colorSurfaces[0] : m_Targets.depthSurface;
        // The height of the mip level drawn into, not of the whole surface: 1024 at level 3 gives
        // 128. The level is capped at 15 to keep the shift in a sensible range.
        const int32_t height = first != nullptr ? int32_t(SurfaceHeight(first)) >> std::min<int32_t>(m_Targets.mipLevel, 15) : 0;
        // In side-by-side stereo the current eye's part of the target replaces the engine's
        // viewport, once such a part has been set.
        const RectInt& v = m_SinglePassStereo == kSinglePassStereoSideBySide && m_StereoViewportSet ? m_StereoViewport : m_ViewportAsPassed;
        // Targets keep the OpenGL ES device's row order (row 0 the bottom of the picture,
        // as the display's present and the texture reads expect): the engine's rectangles,
        // counted from the bottom, are the framebuffer's rows as they stand.
        const VkViewport viewport {float(v.x), float(v.y), float(v.width), float(v.height), 0.0f, 1.0f};
        vkCmdSetViewport(cmd, 0, 1, &viewport);
        // Vulkan has no switch for the scissor test, so with scissoring off a rectangle over the
        // target takes its place.
        const RectInt s = m_ScissorEnabled ? m_ScissorAsPassed : RectInt(0, 0, first != nullptr ? int32_t(SurfaceWidth(first)) : 0, height);
        const int32_t top = std::max(0, s.y);
        // Vulkan refuses negative scissor offsets, and a negative size would turn into a huge
        // unsigned one. The height is also cut at the target's edge: on 720 rows, a rectangle at
        // 700 of height 100 keeps 20 rows, and one starting at 800 keeps 0.
        const VkRect2D scissor {{std::max(0, s.x), top}, {uint32_t(std::max(0, s.width)), uint32_t(std::max(0, std::min(s.height, height - top)))}};
        vkCmdSetScissor(cmd, 0, 1, &scissor);
    }
    return pipeline;
}

// Brings a draw to the point where it can be recorded: targets checked, a fitting pass open,
// pipeline and state set. The order matters, because texture preparation can't happen inside a
// pass and the pipeline depends on the pass's formats. Null means no draw; the callers count it as
// skipped.
VkCommandBuffer GfxDeviceMetal::BeginDraw(const VertexDeclarationMetal* declaration, const uint32_t* strides, int32_t streamCount,
    int32_t topology)
{
    // Without a colour or depth target there is nothing to open a pass on.
    if (m_Targets.colorCount + (m_Targets.depthSurface != nullptr ? 1 : 0) == 0)
        return VK_NULL_HANDLE;
    // A pass on another layer or with other views than the draw's (layered stereo) ends.
    if (PassOpen() && (m_PassLayer != int32_t(TargetLayer()) || m_PassViewMask != m_StereoViewMask))
        CloseOpenPass();
    // Textures change layout outside passes: before the pass opens (or after it closes).
    PrepareDrawTextures();
    // Opening may fail without a result to show for it, hence the second PassOpen test below.
    EnsureRenderPass();
    // Asked for after the pass has been ensured, so the draw is recorded into the command buffer
    // that is current by then.
    const VkCommandBuffer cmd = m_Context.GetCommandBuffer(false);
    if (cmd == VK_NULL_HANDLE || !PassOpen())
        return VK_NULL_HANDLE;
    if (SetupDrawPipeline(cmd, declaration, strides, streamCount, topology) == VK_NULL_HANDLE)
        return VK_NULL_HANDLE;
    return cmd;
}

// Adds one draw to the frame's statistics. For indexed draws `count` is the number of indices.
// Indirect draws don't come here, as their counts are known to the GPU alone.
void GfxDeviceMetal::CountDraw(int32_t topology, uint32_t count, uint32_t instances, bool firstOfBatch)
{
    ++m_DrawCount;
    GfxDeviceStats& stats = GetFrameStatsForWrite();
    ++stats.drawCalls;
    // Ranges drawn by one call are one batch: each adds a draw call, but only the first adds an
    // object.
    if (firstOfBatch)
        ++stats.batchedObjects;
    // The product is made in 64 bits, so many instances of a large mesh don't overflow. Two
    // instances of 36 indices as a triangle list add 24 primitives and 72 vertices.
    stats.primitives += int64_t(instances) * PrimitiveCountFromIndices(topology, count);
    stats.vertices += int64_t(instances) * count;
}

// The draw entry points ask this to choose between the patch path and the ordinary one. Null
// covers a missing program, one of another implementation and one without a patch type.
const GpuProgramMetal* GfxDeviceMetal::TessellatedVertexProgram() const
{
    const GpuProgram* vp = m_Programs[kShaderVertex];
    if (vp == nullptr || vp->implementationTag != 16)
        return nullptr;
    const GpuProgramMetal* vertex = static_cast<const GpuProgramMetal*>(vp);
    return vertex->patchType != 0 ? vertex : nullptr;
}

// Draws patches as their program's overlay mode asks: mode 1 as lines instead of filled, mode 2
// filled with the lines on top, other values as the device's state stands. Fill mode, blend and
// depth state are changed for the time of the draw and put back.
void GfxDeviceMetal::DrawTessellatedWithOverlay(GfxBuffer* indexBuffer, GfxBuffer* const* vertexStreams, const uint32_t* strides,
    int32_t streamCount, const DrawBuffersRange* ranges, int32_t rangeCount, VertexDeclaration* declaration)
{
    const GpuProgramMetal* program = TessellatedVertexProgram();
    const int32_t overlay = program != nullptr ? program->overlayMode : 0;
    const uint8_t fillMode = m_FillMode;
    // A fill mode already set by the engine is kept; only the default of filled is turned into
    // lines.
    if (overlay == 1 && fillMode == 0)
        m_FillMode = 1;
    DrawTessellated(indexBuffer, vertexStreams, strides, streamCount, ranges, rangeCount, declaration);
    if (overlay == 2)
    {
        // The lines once more over the filled patches, added, whatever the depth.
        const DeviceBlendState* blendBefore = m_CurrentBlend;
        const DeviceDepthState* depthBefore = m_CurrentDepth;
        // Starts from the blend state in use, so whatever isn't overwritten below, such as the
        // write masks, carries over to the lines.
        GfxBlendState blend = blendBefore != nullptr ? blendBefore->sourceState : GfxBlendState();
        for (GfxBlendTarget& t : blend.renderTarget)
        {
            // Gives source times its alpha plus what is already there: a line of 0.8 with alpha
            // 0.5 over 0.3 results in 0.7.
            t.srcBlend = t.srcBlendAlpha = kBlendSrcAlpha;
            t.dstBlend = t.dstBlendAlpha = kBlendOne;
            t.blendOp = t.blendOpAlpha = kBlendOpAdd;
        }
        GfxDepthState depth = depthBefore != nullptr ? depthBefore->sourceState : GfxDepthState();
        // The lines lie at the depth of the patches just drawn, where a strict comparison would
        // reject them. The other depth and stencil settings stay as they were.
        depth.depthFunc = kFuncAlways;
        SetBlendState(CreateBlendState(blend));
        SetDepthState(CreateDepthState(depth));
        m_FillMode = 1;
        // A complete second draw: the patch kernel runs again into a new region, and the
        // statistics count it as a draw of its own.
        DrawTessellated(indexBuffer, vertexStreams, strides, streamCount, ranges, rangeCount, declaration);
        SetBlendState(blendBefore);
        SetDepthState(depthBefore);
    }
    m_FillMode = fillMode;
}

// Finds room for data needed by this frame's draws alone. The heaps are tried first and the second
// scratch buffer is the fallback. On success `buffer` and `offset` say where the room lies; on
// false the caller must not use them.
bool GfxDeviceMetal::AllocateTemporaryRegion(VkDeviceSize size, VkDeviceSize alignment, VkBuffer& buffer, VkDeviceSize& offset)
{
    MetalHeapBuffer placed;
    if (m_Heaps != nullptr && m_Heaps->AllocateBuffer(size, alignment, MetalFrameNumber.load(), placed, true))
    {
        buffer = placed.buffer;
        offset = placed.range.offset;
        return true;
    }
    ScratchAllocation room;
    // The scratch buffer takes 32-bit sizes. A larger request is refused here, since the cast
    // below would cut it down and hand out too little room.
    if (size > 0xFFFFFFFFull || m_Scratch[1] == nullptr)
        return false;
    m_Scratch[1]->Allocate(uint32_t(size), &room, uint32_t(alignment));
    buffer = room.buffer;
    offset = room.offset;
    return buffer != VK_NULL_HANDLE;
}

namespace
{
// The parameter block a patch kernel reads at its parameter binding (64 bytes).
struct PatchKernelParameters
{
    // The order and sizes of these fields are a contract with the kernels, which read the same
    // bytes. A new field has to come out of `reserved`: 13 words in use and 3 spare make the 64
    // bytes.
    uint32_t patches;
    uint32_t controlPoints;   // per patch
    // Counted in elements rather than bytes, like the other two output strides, so the kernel can
    // use it directly in an array index.
    uint32_t instanceStride;  // control points between two instances' outputs
    uint32_t patchStride;     // patches' data between two instances' outputs
    int32_t first;            // first vertex, or first index of an indexed draw
    int32_t baseVertex;
    uint32_t indexType;       // 0 none, 2 or 4 bytes an index
    uint32_t streams;
    // One stride for each vertex stream, in bytes; entries past `streams` are zero.
    uint32_t strides[4];
    uint32_t factorStride;    // patches' factors between two instances' outputs
    uint32_t reserved[3];
};
static_assert(sizeof(PatchKernelParameters) == 64, "the kernels' parameter block is 64 bytes");

// Each instance's output of one kind takes a slot of the same size: whole elements and
// whole alignments, a power of two of those (few distinct ranges, few descriptor sets).
VkDeviceSize OutputSlot(uint64_t largest, VkDeviceSize alignment, uint32_t elementBytes)
{
    // A size of 0 marks a kind of output the program doesn't have. Without this return, an element
    // size of 0 would make the slot 0 as well, and doubling it below would never end.
    if (largest == 0 || elementBytes == 0)
        return 0;
    // A multiple of both numbers lets a slot begin at a valid descriptor offset and still hold
    // whole elements, which the strides given to the kernel rely on. With alignment 64 and
    // elements of 48 bytes the slot starts at 192; for 1000 bytes it doubles to 384, 768 and then
    // 1536.
    VkDeviceSize slot = std::lcm<VkDeviceSize>(alignment, elementBytes);
    while (slot < largest)
        slot *= 2;
    return slot;
}
}

// Draws patches in two steps: a compute kernel writes control points, patch data and factors for
// all instances into one temporary region, then one draw for each instance reads its own slots
// there. `counts` and the slot numbering are shared by both steps and must stay the same in each.
void GfxDeviceMetal::DrawTessellated(GfxBuffer* indexBuffer, GfxBuffer* const* vertexStreams, const uint32_t* strides,
    int32_t streamCount, const DrawBuffersRange* ranges, int32_t rangeCount, VertexDeclaration* declaration)
{
    const GpuProgramMetal* program = TessellatedVertexProgram();
    const uint32_t cpp = program != nullptr ? program->patchControlPointCount : 0;
    // A program without its patch kernel draws no patches.
    if (cpp == 0 || program->GetPatchKernel() == VK_NULL_HANDLE || ranges == nullptr || rangeCount <= 0)
        return;
    // Checked before anything is allocated, as the stream count later indexes arrays of fixed
    // size.
    if (streamCount < 0 || streamCount > kMaxVertexStreams)
        return;
    // Asked of the device once and then kept. Vulkan's alignments are powers of two, so the larger
    // of 64 and the device's limit satisfies both.
    if (m_StorageAlignment == 0)
    {
        VkPhysicalDeviceProperties properties {};
        vkGetPhysicalDeviceProperties(GetMetalGlobals().physicalDevice, &properties);
        m_StorageAlignment = std::max<VkDeviceSize>(64, properties.limits.minStorageBufferOffsetAlignment);
    }
    const VkDeviceSize alignment = m_StorageAlignment;
    BufferMetal* index = static_cast<BufferMetal*>(indexBuffer);
    if (index != nullptr && index->GetVkBuffer() == VK_NULL_HANDLE)
        index = nullptr;
    std::vector<RangePatchesMetal> counts(static_cast<size_t>(rangeCount));
    uint64_t largestPatches = 0, slots = 0;
    for (int32_t r = 0; r < rangeCount; ++r)
    {
        const DrawBuffersRange& range = ranges[r];
        const uint32_t controlPoints = index != nullptr ? range.indexCount : range.vertexCount;
        RangePatchesMetal& c = counts[size_t(r)];
        // Control points that don't fill a patch are dropped: 10 points at 4 to a patch make 2
        // patches.
        c.patches = controlPoints / cpp;
        c.instances = std::max(1u, range.instanceCount);
        c.first = index != nullptr ? 0 : range.firstVertex;
        // Only the indices of whole patches have to be inside the buffer. For indexed draws this
        // call also fills `c.first`, turning the range's byte offset into an index.
        if (c.patches == 0 || (index != nullptr && !IndexRangeFits(*index, range.firstIndexByte, uint64_t(c.patches) * cpp, c.first)))
        {
            // Zero patches is the mark by which the dispatch and the draw loop both pass over this
            // range; it takes no slots.
            c.patches = 0;
            continue;
        }
        // All ranges share one slot size, so the largest range sets it, while the number of slots
        // is the sum of the instances.
        largestPatches = std::max<uint64_t>(largestPatches, c.patches);
        slots += c.instances;
    }
    if (largestPatches == 0)
        return;
    // The kernel's outputs, each instance of each range a slot of every kind: control
    // points, per-patch data (when the kernel writes some) and tessellation factors (per
    // patch, with the step function), one region after another in one temporary.
    const uint32_t pointBytes = program->controlPointStride != 0 ? program->controlPointStride : 16;
    const uint32_t factorBytes = TessFactorBytes(program->patchType);
    // Sized for the largest range in 64 bits. Ten patches of 3 points at 32 bytes need 960 bytes,
    // which an alignment of 64 rounds up to a slot of 1024. Kinds the program doesn't use get 0
    // and so take no room in the region.
    VkDeviceSize slotSizes[3] = {OutputSlot(largestPatches * cpp * pointBytes, alignment, pointBytes),
        OutputSlot(largestPatches * program->perPatchStride, alignment, program->perPatchStride),
        program->tessFactorStepFunction != 0 ? OutputSlot(largestPatches * factorBytes, alignment, factorBytes) : 0};
    VkDeviceSize total = 0;
    for (VkDeviceSize size : slotSizes)
        total += size * slots;
    VkBuffer region = VK_NULL_HANDLE;
    VkDeviceSize regionOffset = 0;
    // Offsets into the region are handed to Vulkan as 32-bit dynamic offsets, so a larger region
    // is refused. Leaving here is harmless to later draws, as neither dispatch nor pass has begun.
    if (slotSizes[0] > 0xFFFFFFFFull || total > 0xFFFFFFFFull || !AllocateTemporaryRegion(total, alignment, region, regionOffset))
        return;
    // The regions follow one another: with 5 slots of 1024 and 256 bytes, the patch data begins
    // 5120 bytes in and the factors 6400. Since the slot sizes are multiples of the alignment,
    // these starts are as well aligned as the region itself.
    const VkDeviceSize bases[3] = {regionOffset, regionOffset + slotSizes[0] * slots, regionOffset + (slotSizes[0] + slotSizes[1]) * slots};
    PatchOutputsMetal outputs;
    outputs.region = region;
    for (int32_t k = 0; k < 3; ++k)
    {
        outputs.slotSizes[k] = slotSizes[k];
        outputs.bases[k] = bases[k];
    }
    // Comes before BeginBufferDraw because a dispatch can't be recorded inside a render pass.
    DispatchPatchKernels(*program, index, vertexStreams, strides, streamCount, ranges, counts, outputs);
    // The patch draws: each instance of a range reads its slots of what the kernel wrote.
    for (int32_t k = 0; k < 3; ++k)
    {
        // The descriptor covers a single slot from the start of the buffer, and a dynamic offset
        // moves it to the wanted one. That way the instances share a descriptor and differ in
        // offsets alone.
        m_PatchData[k] = slotSizes[k] != 0 ? VkDescriptorBufferInfo {region, 0, slotSizes[k]} : VkDescriptorBufferInfo {};
        m_PatchDataOffsets[k] = uint32_t(bases[k]);
    }
    BufferMetal* drawIndex = nullptr;
    const VkCommandBuffer cmd = BeginBufferDraw(static_cast<const VertexDeclarationMetal*>(declaration), strides, streamCount,
        ranges[0].topology, indexBuffer, vertexStreams, drawIndex);
    // The region belongs to this draw, so its descriptors are cleared on this way out as well as
    // at the end.
    if (cmd == VK_NULL_HANDLE)
    {
        std::fill(std::begin(m_PatchData), std::end(m_PatchData), VkDescriptorBufferInfo {});
        return;
    }
    // Counts on over the ranges in the order the dispatch used. With ranges of 2 instances, a
    // skipped one and 3 instances, the last range starts at slot 2.
    uint64_t slot = 0;  // of the range's first instance
    for (int32_t r = 0; r < rangeCount; ++r)
    {
        const DrawBuffersRange& range = ranges[r];
        const RangePatchesMetal& c = counts[size_t(r)];
        if (c.patches == 0)
            continue;
        // One draw for each instance, because the offsets of the patch data can't change within an
        // instanced draw. Adding `i` to the base instance keeps the instance index the shader
        // would have seen.
        for (uint32_t i = 0; i < c.instances; ++i, ++slot)
        {
            uint32_t offsets[3];
            for (int32_t k = 0; k < 3; ++k)
                offsets[k] = uint32_t(bases[k] + slot * slotSizes[k]);
            BindPatchData(cmd, *program, offsets);
            if (index != nullptr)
                vkCmdDrawIndexed(cmd, c.patches * cpp, 1, uint32_t(c.first), range.baseVertex, range.baseInstance + i);
            else
                vkCmdDraw(cmd, c.patches * cpp, 1, range.firstVertex, range.baseInstance + i);
        }
        // Counted once for each range, however many draws its instances took. CountDraw isn't
        // used, as it derives primitives from a topology while here a primitive is a patch.
        ++m_DrawCount;
        GfxDeviceStats& stats = GetFrameStatsForWrite();
        ++stats.drawCalls;
        if (r == 0)
            ++stats.batchedObjects;
        stats.primitives += int64_t(c.instances) * c.patches;
        stats.vertices += int64_t(c.instances) * c.patches * cpp;
    }
    // Later draws must not find descriptors of a region whose contents were meant for this one.
    std::fill(std::begin(m_PatchData), std::end(m_PatchData), VkDescriptorBufferInfo {});
}

// Records one compute dispatch for each range that has patches, covering all its instances. Each
// dispatch gets a parameter block and a descriptor set of its own, and writes the slots
// DrawTessellated will read back.
void GfxDeviceMetal::DispatchPatchKernels(const GpuProgramMetal& program, BufferMetal* index, GfxBuffer* const* vertexStreams,
    const uint32_t* strides, int32_t streamCount, const DrawBuffersRange* ranges, const std::vector<RangePatchesMetal>& counts,
    const PatchOutputsMetal& outputs)
{
    const uint32_t pointBytes = program.controlPointStride != 0 ? program.controlPointStride : 16;
    const uint32_t factorBytes = TessFactorBytes(program.patchType);
    // The kernel's dispatches go ahead of the frame's work (the compute encoder's command
    // buffer ends with a barrier); each range's parameters in the general scratch buffer.
    const uint32_t perGroup = std::max(1u, program.header.patchesPerThreadgroup);
    // The kernel's pipeline depends on the index type, the number of streams and the threads in a
    // group, one thread for each control point: 8 patches of 3 points make 24. Draws that agree in
    // these can use the same pipeline.
    ComputePipelineKeyMetal key;
    key.program = program.identity;
    key.indexType = index != nullptr ? (index->desc.stride == 4 ? 4 : 2) : 0;
    key.streams = uint32_t(streamCount);
    key.threads = perGroup * program.patchControlPointCount;
    const ComputePipelineMetal* kernel = GetComputePipelineState(key, program);
    const VkDevice device = GetMetalGlobals().device;
    uint64_t slot = 0;  // of the range's first instance
    for (int32_t r = 0; r < int32_t(counts.size()) && kernel != nullptr; ++r)
    {
        const RangePatchesMetal& c = counts[size_t(r)];
        if (c.patches == 0)
            continue;
        // A block for each range, as the dispatches are run later by the GPU and one block
        // overwritten in the loop would show them all the last range.
        ScratchAllocation parametersRoom;
        PatchKernelParameters* parameters =
            static_cast<PatchKernelParameters*>(m_Scratch[0]->Allocate(sizeof(PatchKernelParameters), &parametersRoom, uint32_t(m_StorageAlignment)));
        if (parameters == nullptr)
            break;
        // Scratch memory may hold old data; clearing it leaves the reserved words and the strides
        // of unused streams at zero.
        std::memset(parameters, 0, sizeof(*parameters));
        parameters->patches = c.patches;
        parameters->controlPoints = program.patchControlPointCount;
        // From bytes to elements: a slot of 1024 bytes with points of 32 puts the next instance 32
        // points further on. The division is exact because OutputSlot made the slot a multiple of
        // the element size.
        parameters->instanceStride = uint32_t(outputs.slotSizes[0] / pointBytes);
        parameters->patchStride = program.perPatchStride != 0 ? uint32_t(outputs.slotSizes[1] / program.perPatchStride) : 0;
        parameters->factorStride = uint32_t(outputs.slotSizes[2] / factorBytes);
        parameters->first = int32_t(c.first);
        // Without indices there is nothing to add a base vertex to; `first` alone then says where
        // the vertices start.
        parameters->baseVertex = index != nullptr ? ranges[r].baseVertex : 0;
        parameters->indexType = key.indexType;
        parameters->streams = uint32_t(streamCount);
        for (int32_t i = 0; i < streamCount; ++i)
            parameters->strides[i] = strides != nullptr ? strides[i] : 0;
        // Each binding: the three outputs (a kind the draw has no region for skips the
        // dispatch), the parameters, the indices (the parameters stand in without an
        // index buffer: the kernel reads indices only with an index type), the streams
        // (a stream the draw lacks skips the dispatch).
        VkDescriptorBufferInfo infos[kKernelFirstStream + uint32_t(kMaxVertexStreams)] = {};
        // Turned off by any binding that can't be filled; the dispatch is then left out rather
        // than run with a missing buffer.
        bool bound = true;
        for (const VkDescriptorSetLayoutBinding& b : kernel->bindings)
        {
            VkDescriptorBufferInfo& info = infos[b.binding];
            if (b.binding <= kKernelTessFactors)
            {
                bound = bound && outputs.slotSizes[b.binding] != 0;
                // Starts at the range's first slot and spans one slot for each instance, as a
                // single dispatch writes them all. For 3 instances from slot 2 with slots of 1024
                // bytes, that is 3072 bytes from 2048 on.
                info = {outputs.region, outputs.bases[b.binding] + slot * outputs.slotSizes[b.binding], std::max<VkDeviceSize>(1, outputs.slotSizes[b.binding] * c.instances)};
            }
            else if (b.binding == kKernelParameters || (b.binding == kKernelIndices && index == nullptr))
                info = {parametersRoom.buffer, parametersRoom.offset, sizeof(PatchKernelParameters)};
            else if (b.binding == kKernelIndices)
                info = {index->GetVkBuffer(), index->dataOffset, index->pageSize - index->dataOffset};
            else
            {
                // Streams are bound one after another from kKernelFirstStream, so the binding's
                // distance from it is the stream's number.
                const int32_t stream = int32_t(b.binding - kKernelFirstStream);
                BufferMetal* v = stream < streamCount && vertexStreams != nullptr ? static_cast<BufferMetal*>(vertexStreams[stream]) : nullptr;
                if (v == nullptr || v->GetVkBuffer() == VK_NULL_HANDLE)
                    bound = false;
                else
                    info = {v->GetVkBuffer(), v->dataOffset, v->pageSize - v->dataOffset};
            }
        }
        VkDescriptorSet set = VK_NULL_HANDLE;
        // A kernel that declares no bindings needs no set and is still dispatched.
        if (bound && !kernel->bindings.empty())
        {
            set = AllocatePatchKernelSet(kernel->setLayout);
            bound = set != VK_NULL_HANDLE;
            std::vector<VkWriteDescriptorSet> writes;
            for (const VkDescriptorSetLayoutBinding& b : kernel->bindings)
            {
                VkWriteDescriptorSet write = MakeVk<VkWriteDescriptorSet>(VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET);
                write.dstSet = set;
                write.dstBinding = b.binding;
                write.descriptorCount = 1;
                write.descriptorType = b.descriptorType;
                // The write keeps a pointer into `infos`, so that array has to live until
                // vkUpdateDescriptorSets has been called.
                write.pBufferInfo = &infos[b.binding];
                writes.push_back(write);
            }
            if (bound)
                vkUpdateDescriptorSets(device, uint32_t(writes.size()), writes.data(), 0, nullptr);
        }
        // The encoder is asked for only when there is something to record into it.
        const VkCommandBuffer compute = bound ? m_Context.GetComputeEncoder() : VK_NULL_HANDLE;
        if (compute != VK_NULL_HANDLE)
        {
            // Groups in x cover the range's patches, and y runs over its instances, so one
            // dispatch fills all the slots.
            const PatchKernelDispatchMetal groups = PatchKernelDispatch(c.patches, perGroup, program.patchControlPointCount, c.instances);
            vkCmdBindPipeline(compute, VK_PIPELINE_BIND_POINT_COMPUTE, kernel->pipeline);
            if (set != VK_NULL_HANDLE)
                vkCmdBindDescriptorSets(compute, VK_PIPELINE_BIND_POINT_COMPUTE, kernel->layout, 0, 1, &set, 0, nullptr);
            vkCmdDispatch(compute, groups.groups, groups.instances, 1);
            // The tessellation stages read what the kernel wrote (wherever this encoder runs).
            VkMemoryBarrier barrier = MakeVk<VkMemoryBarrier>(VK_STRUCTURE_TYPE_MEMORY_BARRIER);
            barrier.srcAccessMask = VK_ACCESS_SHADER_WRITE_BIT;
            barrier.dstAccessMask = VK_ACCESS_SHADER_READ_BIT;
            // The wait is placed on all later commands, not on one stage, because the results are
            // read by stages of the graphics pipeline in commands recorded elsewhere.
            vkCmdPipelineBarrier(compute, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 1, &barrier, 0,
                nullptr, 0, nullptr);
            for (int32_t i = 0; i < streamCount && vertexStreams != nullptr; ++i)
                static_cast<BufferMetal*>(vertexStreams[i])->MarkUsed();
        }
        // Moves on even when this range's dispatch was left out, which keeps the slot numbers
        // equal to those DrawTessellated counts.
        slot += c.instances;
    }
}

// Gives a descriptor set for one dispatch. Sets aren't returned one by one: they come from a pool
// that is used up and then rotated as a whole.
VkDescriptorSet GfxDeviceMetal::AllocatePatchKernelSet(VkDescriptorSetLayout layout)
{
    // Sized for the worst case, in which each set uses all the storage bindings a kernel can have
    // and one uniform block, so descriptors can't run out before sets do.
    const VkDescriptorPoolSize sizes[2] = {
        {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, kPatchKernelPoolSets * (kKernelFirstStream + uint32_t(kMaxVertexStreams))},
        {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, kPatchKernelPoolSets}};
    bool rotated = false;
    const VkDescriptorSet set =
        AllocateFromRotatingPool(m_PatchKernelPool, m_PatchKernelPoolSerial, kPatchKernelPoolSets, sizes, 2, layout, rotated);
    if (rotated && m_PatchKernelPool != VK_NULL_HANDLE)
        ++m_PassStats.patchKernelPools;
    if (set == VK_NULL_HANDLE)
        return VK_NULL_HANDLE;
    // The set will be used by the submission after the last one made, so the pool is noted as in
    // use up to that one.
    m_PatchKernelPoolSerial = m_Context.GetSubmittedSerial() + 1;
    return set;
}

// For draws whose vertices come from the shader alone: no declaration, strides or streams. A
// caller that needs an index buffer has to bind it itself afterwards.
VkCommandBuffer GfxDeviceMetal::BeginStreamlessDraw(int32_t topology)
{
    const VkCommandBuffer cmd = BeginDraw(nullptr, nullptr, 0, topology);
    if (cmd == VK_NULL_HANDLE)
        ++m_PassStats.skippedDraws;
    return cmd;
}

// Begins a draw and binds its buffers. `index` comes back null when the draw has no usable index
// buffer, and callers choose between the indexed and the plain draw by it. A failure at either
// step is counted once as skipped.
VkCommandBuffer GfxDeviceMetal::BeginBufferDraw(const VertexDeclarationMetal* declaration, const uint32_t* strides, int32_t streamCount,
    int32_t topology, GfxBuffer* indexBuffer, GfxBuffer* const* vertexStreams, BufferMetal*& index)
{
    index = nullptr;
    const VkCommandBuffer cmd = BeginDraw(declaration, strides, streamCount, topology);
    // Buffers are bound only after the draw has begun, since BeginDraw may change the command
    // buffer and reset the remembered streams.
    if (cmd == VK_NULL_HANDLE || !BindDrawBuffers(cmd, indexBuffer, vertexStreams, strides, streamCount, index))
    {
        ++m_PassStats.skippedDraws;
        return VK_NULL_HANDLE;
    }
    return cmd;
}

// Binds vertex streams, where they differ from those bound before, and the index buffer. False
// means that the draw must be dropped.
bool GfxDeviceMetal::BindDrawBuffers(VkCommandBuffer cmd, GfxBuffer* indexBuffer, GfxBuffer* const* vertexStreams, const uint32_t* strides,
    int32_t streamCount, BufferMetal*& index)
{
    // The engine's draws carry at most four streams (as on the OpenGL ES device); more are refused.
    if (streamCount < 0 || streamCount > kMaxVertexStreams)
        return false;
    VkBuffer buffers[kMaxVertexStreams] = {};
    VkDeviceSize offsets[kMaxVertexStreams] = {};
    VkDeviceSize strideSizes[kMaxVertexStreams] = {};
    const int32_t streams = streamCount;
    for (int32_t i = 0; i < streams; ++i)
    {
        BufferMetal* b = vertexStreams != nullptr ? static_cast<BufferMetal*>(vertexStreams[i]) : nullptr;
        // One missing stream refuses the whole draw, as the shader would otherwise fetch from an
        // unbound buffer.
        if (b == nullptr || b->GetVkBuffer() == VK_NULL_HANDLE)
            return false;
        // Marked even when the bind below turns out to be unnecessary: this draw reads the buffer
        // either way.
        b->MarkUsed();
        buffers[i] = b->GetVkBuffer();
        offsets[i] = b->dataOffset;
        strideSizes[i] = strides != nullptr ? strides[i] : 0;
    }
    BoundVertexStreams& bound = m_BoundStreams;
    const size_t n = size_t(streams);
    // A different number of streams counts as a change even if the common ones agree, as does any
    // other buffer, offset or stride.
    bool same = bound.count == streams;
    for (size_t i = 0; i < n && same; ++i)
        same = buffers[i] == bound.buffers[i] && offsets[i] == bound.offsets[i] && strideSizes[i] == bound.strides[i];
    if (streams > 0 && !same)
    {
        // The strides are given with the buffers, so they are part of what is remembered and
        // compared. The null argument is the sizes: each stream reaches to the end of its buffer.
        vkCmdBindVertexBuffers2(cmd, 0, uint32_t(streams), buffers, offsets, nullptr, strideSizes);
        bound.count = streams;
        std::copy(buffers, buffers + n, bound.buffers);
        std::copy(offsets, offsets + n, bound.offsets);
        std::copy(strideSizes, strideSizes + n, bound.strides);
    }
    index = static_cast<BufferMetal*>(indexBuffer);
    if (index != nullptr && index->GetVkBuffer() == VK_NULL_HANDLE)
        index = nullptr;
    if (index != nullptr)
    {
        index->MarkUsed();
        // Binding at `dataOffset` lets the draws count their first index from the start of the
        // buffer's data instead of the memory shared with others.
        vkCmdBindIndexBuffer(cmd, index->GetVkBuffer(), index->dataOffset, index->desc.stride == 4 ? VK_INDEX_TYPE_UINT32 : VK_INDEX_TYPE_UINT16);
    }
    return true;
}

void GfxDeviceMetal::DrawPrimitives(int32_t topology, uint32_t vertexCount, uint32_t instanceCount, uint32_t)
{
    if (TessellatedVertexProgram() != nullptr)
    {
        // Wrapped as a single range, so that the patch path has one form of input for all the
        // draws.
        DrawBuffersRange range;
        range.topology = topology;
        range.vertexCount = vertexCount;
        range.instanceCount = instanceCount;
        DrawTessellatedWithOverlay(nullptr, nullptr, nullptr, 0, &range, 1, nullptr);
        return;
    }
    const uint32_t instances = StereoInstances(*this, instanceCount);
    // The lambda may run more than once, so it begins the draw anew each time: pass, layer,
    // viewport and constants may have changed with the eye. Its `return` gives up this pass alone.
    ForEachEyePass(*this, false, [&] {
        const VkCommandBuffer cmd = BeginStreamlessDraw(topology);
        if (cmd == VK_NULL_HANDLE)
            return;
        vkCmdDraw(cmd, vertexCount, instances, 0, 0);
        CountDraw(topology, vertexCount, instances, true);
    });
}

void GfxDeviceMetal::DrawIndexedPrimitives(int32_t topology, GfxBuffer* indexBuffer, uint32_t indexCount, uint32_t instanceCount,
    uint32_t firstIndex)
{
    BufferMetal* index = static_cast<BufferMetal*>(indexBuffer);
    if (index == nullptr || index->GetVkBuffer() == VK_NULL_HANDLE)
        return;
    const uint32_t indexSize = index->desc.stride == 4 ? 4 : 2;
    uint64_t first = 0;
    // Checked before any path is chosen, so both the patch draw and the plain one start from a
    // range inside the buffer. `first` comes out equal to `firstIndex` and isn't needed further.
    if (!IndexRangeFits(*index, uint64_t(firstIndex) * indexSize, indexCount, first))
        return;
    if (TessellatedVertexProgram() != nullptr)
    {
        DrawBuffersRange range;
        range.topology = topology;
        // Ranges place their indices by bytes, and IndexRangeFits divides them back: index 100 of
        // 2 bytes becomes 200 and then 100 again.
        range.firstIndexByte = firstIndex * indexSize;
        range.indexCount = indexCount;
        range.instanceCount = instanceCount;
        DrawTessellatedWithOverlay(indexBuffer, nullptr, nullptr, 0, &range, 1, nullptr);
        return;
    }
    const uint32_t instances = StereoInstances(*this, instanceCount);
    ForEachEyePass(*this, false, [&] {
        const VkCommandBuffer cmd = BeginStreamlessDraw(topology);
        if (cmd == VK_NULL_HANDLE)
            return;
        index->MarkUsed();
        // Bound here because BeginStreamlessDraw binds no buffers.
        vkCmdBindIndexBuffer(cmd, index->GetVkBuffer(), index->dataOffset, indexSize == 4 ? VK_INDEX_TYPE_UINT32 : VK_INDEX_TYPE_UINT16);
        vkCmdDrawIndexed(cmd, indexCount, instances, firstIndex, 0, 0);
        CountDraw(topology, indexCount, instances, true);
    });
}

void GfxDeviceMetal::DrawPrimitivesIndirect(int32_t topology, GfxBuffer* arguments, uint32_t byteOffset)
{
    BufferMetal* args = static_cast<BufferMetal*>(arguments);
    // {vertex count, instance count, first vertex, first instance}: refused unless all inside the buffer.
    if (!IndirectArgumentsFit(args, byteOffset, 16))
        return;
    ForEachEyePass(*this, false, [&] {
        const VkCommandBuffer cmd = BeginStreamlessDraw(topology);
        if (cmd == VK_NULL_HANDLE)
            return;
        args->MarkUsed();
        // A single draw, so the stride of 16 isn't used to step to another; it is the size of one
        // set of arguments.
        vkCmdDrawIndirect(cmd, args->GetVkBuffer(), args->dataOffset + byteOffset, 1, 16);
        // The vertex and primitive statistics are left alone, as the GPU alone reads those counts
        // from the buffer.
        ++m_DrawCount;
    });
}

void GfxDeviceMetal::DrawIndexedPrimitivesIndirect(int32_t topology, GfxBuffer* indexBuffer, GfxBuffer* arguments, uint32_t byteOffset)
{
    BufferMetal* index = static_cast<BufferMetal*>(indexBuffer);
    BufferMetal* args = static_cast<BufferMetal*>(arguments);
    // Five 32-bit words make the 20 bytes of indexed arguments. Everything is checked before the
    // eye passes, so a refused draw leaves the stereo state untouched.
    if (index == nullptr || index->GetVkBuffer() == VK_NULL_HANDLE || !IndirectArgumentsFit(args, byteOffset, 20))
        return;
    ForEachEyePass(*this, false, [&] {
        const VkCommandBuffer cmd = BeginStreamlessDraw(topology);
        if (cmd == VK_NULL_HANDLE)
            return;
        index->MarkUsed();
        args->MarkUsed();
        vkCmdBindIndexBuffer(cmd, index->GetVkBuffer(), index->dataOffset,
            index->desc.stride == 4 ? VK_INDEX_TYPE_UINT32 : VK_INDEX_TYPE_UINT16);
        vkCmdDrawIndexedIndirect(cmd, args->GetVkBuffer(), args->dataOffset + byteOffset, 1, 20);
        ++m_DrawCount;
    });
}

void GfxDeviceMetal::DrawBuffersIndirect(GfxBuffer* indexBuffer, uint8_t indexFormat, GfxBuffer* const* vertexStreams,
    const uint32_t* strides, int32_t streamCount, GfxBuffer* arguments, uint32_t argumentOffset, int32_t topology,
    VertexDeclaration* declaration)
{
    BufferMetal* args = static_cast<BufferMetal*>(arguments);
    const BufferMetal* indices = static_cast<const BufferMetal*>(indexBuffer);
    // An index buffer without storage would turn the indexed arguments into others.
    if (declaration == nullptr || streamCount < 0 || (indices != nullptr && indices->GetVkBuffer() == VK_NULL_HANDLE))
        return;
    // Indexed {count, instances, first index, vertex offset, first instance}, else
    // {count, instances, first vertex, first instance}: all inside the buffer.
    if (!IndirectArgumentsFit(args, argumentOffset, indices != nullptr ? 20 : 16))
        return;
    // Its instances are the GPU's: instanced stereo draws it once per eye as well.
    ForEachEyePass(*this, true, [&] {
        // Declared inside the lambda, because each eye pass binds its buffers again and gets its
        // own answer.
        BufferMetal* index = nullptr;
        const VkCommandBuffer cmd = BeginBufferDraw(static_cast<const VertexDeclarationMetal*>(declaration), strides, streamCount,
            topology, indexBuffer, vertexStreams, index);
        if (cmd == VK_NULL_HANDLE)
            return;
        args->MarkUsed();
        if (index != nullptr)
        {
            // BindDrawBuffers chose the index type from the buffer's stride. When the caller names
            // the other size, the same buffer is bound again with that type: a stride of 2 with
            // format 4 is read as 32-bit indices. Format values other than 2 and 4 leave the first
            // binding in place.
            if ((indexFormat == 2 || indexFormat == 4) && indexFormat != (index->desc.stride == 4 ? 4 : 2))
                vkCmdBindIndexBuffer(cmd, index->GetVkBuffer(), index->dataOffset,
                    indexFormat == 4 ? VK_INDEX_TYPE_UINT32 : VK_INDEX_TYPE_UINT16);
            vkCmdDrawIndexedIndirect(cmd, args->GetVkBuffer(), args->dataOffset + argumentOffset, 1, 20);
        }
        else
            vkCmdDrawIndirect(cmd, args->GetVkBuffer(), args->dataOffset + argumentOffset, 1, 16);
        ++m_DrawCount;
    });
}

void GfxDeviceMetal::DrawBuffers(GfxBuffer* indexBuffer, GfxBuffer* const* vertexStreams, const uint32_t* strides,
    int32_t streamCount, const DrawBuffersRange* ranges, int32_t rangeCount, VertexDeclaration* declaration)
{
    // The stereo support draws the ranges once, per eye pass, or once for both eyes instanced.
    if (m_SinglePassStereo == kSinglePassStereoNone)
    {
        // A shift of 0 leaves the instance counts as the ranges give them.
        DrawRangesForEye(indexBuffer, vertexStreams, strides, streamCount, ranges, rangeCount, declaration, 0);
        return;
    }
    // The before and after calls enclose the whole stereo draw, so DrawBuffersStereo, which draws
    // a part of it, doesn't make them itself.
    BeforeDrawCallStereo();
    DrawBuffersInStereo(indexBuffer, vertexStreams, strides, streamCount, ranges, rangeCount, declaration);
    AfterDrawCallStereo();
}

void GfxDeviceMetal::DrawBuffersStereo(GfxBuffer* indexBuffer, GfxBuffer* const* vertexStreams, const uint32_t* strides,
    int32_t streamCount, const DrawBuffersRange* ranges, int32_t rangeCount, VertexDeclaration* declaration, bool doubleInstances)
{
    if (m_SinglePassStereo == kSinglePassStereoMultiview && LayeredStereoTargets())
    {
        // No doubling here, even when asked for: each eye gets its picture from its own layer or
        // view, and doubled instances would draw it twice.
        DrawEyesIntoLayers(*this, [&] { DrawRangesForEye(indexBuffer, vertexStreams, strides, streamCount, ranges, rangeCount, declaration, 0); });
        return;
    }
    // `doubleInstances` becomes a shift by one, which draws both eyes in a single instanced call.
    DrawRangesForEye(indexBuffer, vertexStreams, strides, streamCount, ranges, rangeCount, declaration, doubleInstances ? 1 : 0);
}

// Draws all ranges of a call with one setup: pass, pipeline and buffers are prepared once, then
// ExecuteDrawRanges records a draw for each range. Patch programs take their own path, which
// checks the ranges itself.
void GfxDeviceMetal::DrawRangesForEye(GfxBuffer* indexBuffer, GfxBuffer* const* vertexStreams, const uint32_t* strides,
    int32_t streamCount, const DrawBuffersRange* ranges, int32_t rangeCount, VertexDeclaration* declaration, int32_t instanceShift)
{
    const VertexDeclarationMetal* decl = static_cast<const VertexDeclarationMetal*>(declaration);
    if (TessellatedVertexProgram() != nullptr)
    {
        DrawTessellatedWithOverlay(indexBuffer, vertexStreams, strides, streamCount, ranges, rangeCount, declaration);
        return;
    }
    // Needed before the setup, which reads the topology from the first range.
    if (ranges == nullptr || rangeCount <= 0)
    {
        ++m_PassStats.skippedDraws;
        return;
    }
    // Ranges of one call share the topology class of the first.
    BufferMetal* index = nullptr;
    const VkCommandBuffer cmd = BeginBufferDraw(decl, strides, streamCount, ranges[0].topology, indexBuffer, vertexStreams, index);
    if (cmd != VK_NULL_HANDLE)
        ExecuteDrawRanges(cmd, index, ranges, rangeCount, instanceShift);
}

void GfxDeviceMetal::ExecuteDrawRanges(VkCommandBuffer cmd, const BufferMetal* index, const DrawBuffersRange* ranges, int32_t rangeCount,
    int32_t instanceShift)
{
    for (int32_t r = 0; r < rangeCount; ++r)
    {
        const DrawBuffersRange& range = ranges[r];
        // The lowest bit alone is used, so the shift can at most double: 3 instances stay 3 or
        // become 6, and 0 counts as 1.
        const uint32_t instances = std::max(1u, range.instanceCount) << (instanceShift & 1);
        if (index != nullptr)
        {
            uint64_t first = 0;
            // A range outside the index buffer is passed over by itself; those after it are still
            // drawn. It adds nothing to the statistics either.
            if (!IndexRangeFits(*index, range.firstIndexByte, range.indexCount, first))
                continue;
            // The first index comes from the check above, already turned from bytes into indices
            // of the buffer's own size.
            vkCmdDrawIndexed(cmd, range.indexCount, instances, uint32_t(first), range.baseVertex, range.baseInstance);
            CountDraw(range.topology, range.indexCount, instances, r == 0);
        }
        else
        {
            vkCmdDraw(cmd, range.vertexCount, instances, range.firstVertex, range.baseInstance);
            CountDraw(range.topology, range.vertexCount, instances, r == 0);
        }
    }
}
