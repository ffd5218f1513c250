// A clip's sampled data in its sequential stored form, as the clip reader takes
// it: whatever reads and validates must sample without leaving its arrays.
#include "Fuzz/FuzzTarget.h"
#include "Modules/Animation/gaitora/ClipData.h"

using namespace gaitora;

// Reads a clip from arbitrary bytes and samples it at a handful of times, with one heap allocator
// serving the clip, its memory and its output. Input that gives no clip ends the round. The seeds
// go the other way, from built clips through the stream writer.
SEDGE_FUZZ_INIT(AnimationClipData) { EnsureFuzzEngine(); }

SEDGE_FUZZ_TARGET(AnimationClipData)
{
    memory::HeapAllocator heap(kMemAnimation);
    size_t consumed = 0;
    Clip* clip = ReadClipStream(data, size, consumed, heap);
    if (clip == nullptr)
        return 0;
    ClipMemory* memory = CreateClipMemory(*clip, heap);
    ClipOutput* output = CreateClipOutput(*clip, heap);
    // The same memory is passed to every sample, so the order counts: time runs forward to 3.0,
    // jumps back to 0.25, then leaps to both far ends.
    const float times[] = { -1.0f, 0.0f, 0.5f, 3.0f, 0.25f, 1e30f, -1e30f };
    for (float t : times)
        EvaluateClip(*clip, t, *memory, *output);
    // Output and memory were made for this clip, so they are released before it.
    ReleaseClipOutput(output, heap);
    ReleaseClipMemory(memory, heap);
    DestroyClip(clip, heap);
    return 0;
}

SEDGE_FUZZ_SEEDS(AnimationClipData)
{
    EnsureFuzzEngine();
    memory::HeapAllocator heap(kMemAnimation);
    AnimationCurve curve;
    curve.AddKey(AnimationCurve::Keyframe(0.0f, 1.0f));
    curve.AddKey(AnimationCurve::Keyframe(0.5f, 2.0f));
    curve.AddKey(AnimationCurve::Keyframe(1.0f, 0.0f));
    Clip* clip = CreateClip(heap);
    // Two streamed curves and a dense one are fed from the same three keys, so this seed holds
    // both kinds of data.
    StreamedClipBuilder streamed(2, 8);
    streamed.AddFloatCurve(0, curve);
    streamed.AddFloatCurve(1, curve);
    streamed.WriteTo(clip->m_StreamedClip, heap);
    DenseClipBuilder dense(clip->m_DenseClip, 1, heap, 0.0f, 1.0f, 10.0f);
    dense.SampleFloatCurve(0, curve);
    std::vector<uint8_t> bytes;
    WriteClipStream(*clip, bytes);
    write("streamed-dense.bin", bytes.data(), bytes.size());
    DestroyClip(clip, heap);
    Clip* empty = CreateClip(heap);
    bytes.clear();
    WriteClipStream(*empty, bytes);
    write("empty.bin", bytes.data(), bytes.size());
    DestroyClip(empty, heap);
}
