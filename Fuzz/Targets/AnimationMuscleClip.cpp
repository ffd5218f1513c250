// A clip's muscle constant in its sequential stored form, as the clip reader
// takes it: whatever reads must hold only validated clip data and arrays that
// fit, and must write back without leaving them.
#include "Fuzz/FuzzTarget.h"
#include "Modules/Animation/gaitora/ClipMuscleConstant.h"

using namespace gaitora;

SEDGE_FUZZ_INIT(AnimationMuscleClip) { EnsureFuzzEngine(); }

SEDGE_FUZZ_TARGET(AnimationMuscleClip)
{
    memory::ChainedAllocator allocator(4096, kMemAnimation);
    ClipMuscleConstant* constant = CreateClipMuscleConstant(allocator);
    size_t consumed = 0;
    if (!ReadClipMuscleConstantStream(data, size, consumed, *constant, allocator))
        return 0;
    std::vector<uint8_t> again;
    WriteClipMuscleConstantStream(*constant, again);
    ComputeMuscleClipSize(*constant);
    return 0;
}

SEDGE_FUZZ_SEEDS(AnimationMuscleClip)
{
    EnsureFuzzEngine();
    memory::ChainedAllocator allocator(4096, kMemAnimation);
    ClipMuscleConstant* constant = CreateClipMuscleConstant(allocator);
    std::vector<uint8_t> bytes;
    WriteClipMuscleConstantStream(*constant, bytes);
    write("default.bin", bytes.data(), bytes.size());
    AnimationCurve curve;
    curve.AddKey(AnimationCurve::Keyframe(0.0f, 1.0f));
    curve.AddKey(AnimationCurve::Keyframe(1.0f, 0.0f));
    Clip* clip = CreateClip(allocator);
    StreamedClipBuilder streamed(1, 8);
    streamed.AddFloatCurve(0, curve);
    streamed.WriteTo(clip->m_StreamedClip, allocator);
    constant->m_Clip = clip;
    constant->m_IndexArray[0] = 0;
    float* reference = AllocateArray<float>(allocator, 1, 4);
    reference[0] = 1.0f;
    constant->m_ValueArrayReferencePose.count = 1;
    constant->m_ValueArrayReferencePose.data = reference;
    bytes.clear();
    WriteClipMuscleConstantStream(*constant, bytes);
    write("streamed.bin", bytes.data(), bytes.size());
}
