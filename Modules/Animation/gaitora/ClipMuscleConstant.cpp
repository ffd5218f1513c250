/*
 * Stores, restores and precomputes a clip's runtime constant. The sequential stream goes through a
 * small writer and reader pair whose pose, hand and goal helpers must visit the fields in the same
 * order on both sides, as the stream carries no field names. The blob writer instead copies the
 * in-memory layout at its field offsets and appends the clip and the two arrays. The precompute
 * functions sample the clip into the constant: the start and stop pass comes first, because the
 * average speed pass can read the start transform it fills in.
 */
#include "Modules/Animation/gaitora/ClipMuscleConstant.h"

#include <cmath>

#include <cstddef>
#include <cstring>
#include <new>

#include "Modules/Animation/gaitora/ClipData.h"
#include "Modules/Animation/gaitora/ClipReaders.h"
#include "Modules/Animation/gaitora/RootMotion.h"
#include "Modules/Animation/gaitora/SkeletonPoseSpace.h"
#include "Modules/Animation/gaitora/human/HumanPoseOps.h"

namespace gaitora
{
ClipMuscleConstant::ClipMuscleConstant()
{
    // Zero would be a usable position, so an unfilled entry is -1. A stream that stores fewer
    // entries than the table holds leaves the rest at this value in a new constant.
    for (int32_t& index : m_IndexArray)
        index = -1;
}

ClipMuscleConstant* CreateClipMuscleConstant(RuntimeBaseAllocator& allocator)
{
    // The transforms inside need the 16-byte alignment. The constructor has to run on the raw
    // block, since it sets the index entries to -1 and the non-zero defaults such as a stop time
    // of 1.
    void* block = allocator.Allocate(sizeof(ClipMuscleConstant), 16);
    return block != nullptr ? new (block) ClipMuscleConstant() : nullptr;
}

namespace
{
// Appends to the caller's vector, which may already hold other data, and keeps just a reference
// and a start offset, so other code can append to the same vector between two calls.
class Writer
{
public:
    explicit Writer(std::vector<uint8_t>& s) : stream(s) {}
    void Word(uint32_t w) { Bytes(&w, 4); }
    void Float(float f) { Bytes(&f, 4); }
    void Floats(const float* f, size_t n) { Bytes(f, n * 4); }
    void Byte(bool b) { stream.push_back(b ? 1 : 0); }
    void Align()
    {
        // Padding is counted from where this writer began and not from the vector's front, so the
        // result is the same wherever the constant lands. After whole words, 11 flag bytes leave a
        // remainder of 3 and one zero byte is added.
        while ((stream.size() - start) % 4 != 0)
            stream.push_back(0);
    }
    void Vector3(const float3& v) { Floats(&v.x, 3); }
    void Vector4(const float4s& v) { Floats(&v.x, 4); }
    void Transform(const xform& x)
    {
        // Store fills four lanes, hence the arrays of four. The fourth lane of translation and
        // scale is dropped, so a transform takes 10 floats, or 40 bytes, against 48 in memory.
        float t[4], q[4], s[4];
        x.t.Store(t);
        x.q.Store(q);
        x.s.Store(s);
        Floats(t, 3);
        Floats(q, 4);
        Floats(s, 3);
    }
    void FixedFloats(const float* f, uint32_t n)
    {
        Word(n);
        Floats(f, n);
    }

    std::vector<uint8_t>& stream;
    // Must stay declared after the stream reference: members are initialised in declaration order
    // and this one reads the stream's size.
    size_t start = stream.size();

private:
    void Bytes(const void* p, size_t n)
    {
        const uint8_t* b = static_cast<const uint8_t*>(p);
        stream.insert(stream.end(), b, b + n);
    }
};

// Keeps position at or below size at all times; the bounds checks subtract the two and would wrap
// around otherwise. A failed primitive read leaves position where it was, but a compound read may
// already have moved past its first parts.
class Reader
{
public:
    Reader(const uint8_t* d, size_t n) : data(d), size(n) {}
    bool Word(uint32_t& w) { return Bytes(&w, 4); }
    bool Float(float& f) { return Bytes(&f, 4); }
    // Dividing the bytes left, in place of multiplying n, keeps a huge n from overflowing past the
    // check. With 10 bytes left, two floats pass and three are refused.
    bool Floats(float* f, size_t n) { return n <= (size - position) / 4 && Bytes(f, n * 4); }
    bool Byte(bool& b)
    {
        uint8_t v;
        if (!Bytes(&v, 1))
            return false;
        b = v != 0;
        return true;
    }
    bool Align()
    {
        // Rounds up to a multiple of four from the start of data, so 13 becomes 16. This matches
        // the writer's padding as long as data points at the first byte of the constant. The
        // padding bytes are skipped without a look at their values.
        const size_t aligned = (position + 3) & ~size_t(3);
        if (aligned > size)
            return false;
        position = aligned;
        return true;
    }
    bool Vector3(float3& v) { return Floats(&v.x, 3); }
    bool Vector4(float4s& v) { return Floats(&v.x, 4); }
    bool Transform(xform& x)
    {
        // Everything is read into locals first, so a short stream leaves the transform unchanged.
        // The fourth lanes are not stored: translation gets 0 and scale gets 1.
        float t[4] = {}, q[4] = {}, s[4] = {};
        if (!Floats(t, 3) || !Floats(q, 4) || !Floats(s, 3))
            return false;
        x.t = float4::Load(t);
        x.q = float4::Load(q);
        x.s = float4(s[0], s[1], s[2], 1.0f);
        return true;
    }
    // A stored count above the capacity refuses the stream: a writer of this form never makes one.
    bool Count(uint32_t& count, uint32_t capacity)
    {
        if (!Word(count))
            return false;
        if (count > capacity)
        {
            // Remembered so that the caller can report a capacity error, although the failure
            // reaches it as the same false that a short stream gives.
            overrun = true;
            return false;
        }
        return true;
    }
    bool FixedFloats(float* f, uint32_t capacity)
    {
        // A count below the capacity is accepted, and the entries past it keep the values they had
        // before the read.
        uint32_t n;
        return Count(n, capacity) && Floats(f, n);
    }

    const uint8_t* data;
    size_t size;
    size_t position = 0;
    bool overrun = false;

private:
    bool Bytes(void* p, size_t n)
    {
        // Compares against the bytes left and does not add n to position, a sum that could
        // overflow.
        if (size - position < n)
            return false;
        // An empty array has no storage to copy into.
        if (n != 0)
            std::memcpy(p, data + position, n);
        position += n;
        return true;
    }
};

// A goal takes 16 words here, 64 bytes, against 96 in memory with its alignment gaps.
void WriteGoal(Writer& w, const HumanGoal& g)
{
    w.Transform(g.m_X);
    w.Float(g.m_WeightT);
    w.Float(g.m_WeightR);
    w.Vector3(g.m_HintT);
    w.Float(g.m_HintWeightT);
}

bool ReadGoal(Reader& r, HumanGoal& g)
{
    // The && chain fixes the read order and stops at the first failure, so it has to list the
    // fields exactly as the goal writer does.
    return r.Transform(g.m_X) && r.Float(g.m_WeightT) && r.Float(g.m_WeightR) && r.Vector3(g.m_HintT) &&
           r.Float(g.m_HintWeightT);
}

void WriteHand(Writer& w, const HandPose& h)
{
    w.Transform(h.m_GrabX);
    w.FixedFloats(h.m_DoFArray, kHandMuscleCount);
    w.Float(h.m_Override);
    w.Float(h.m_CloseOpen);
    w.Float(h.m_InOut);
    w.Float(h.m_Grab);
}

bool ReadHand(Reader& r, HandPose& h)
{
    return r.Transform(h.m_GrabX) && r.FixedFloats(h.m_DoFArray, kHandMuscleCount) && r.Float(h.m_Override) &&
           r.Float(h.m_CloseOpen) && r.Float(h.m_InOut) && r.Float(h.m_Grab);
}

// Fixed arrays are written with their count in front, which lets the reader accept shorter ones.
// At full capacity a pose is 272 words, or 1088 bytes.
void WritePose(Writer& w, const HumanPose& p)
{
    w.Transform(p.m_RootX);
    w.Vector3(p.m_LookAtPosition);
    w.Vector4(p.m_LookAtWeight);
    w.Word(kHumanGoalCount);
    for (const HumanGoal& g : p.m_GoalArray)
        WriteGoal(w, g);
    WriteHand(w, p.m_LeftHandPose);
    WriteHand(w, p.m_RightHandPose);
    w.FixedFloats(p.m_DoFArray, kHumanMuscleCount);
    w.Word(kHumanTranslationCount);
    for (const float3& t : p.m_TDoFArray)
        w.Vector3(t);
}

// Mirrors the pose writer. On failure the pose keeps whatever was read before the stream ended,
// and a stored goal or translation count below capacity leaves the later entries as they were.
bool ReadPose(Reader& r, HumanPose& p)
{
    uint32_t goals;
    if (!r.Transform(p.m_RootX) || !r.Vector3(p.m_LookAtPosition) || !r.Vector4(p.m_LookAtWeight) ||
        !r.Count(goals, kHumanGoalCount))
        return false;
    for (uint32_t i = 0; i < goals; ++i)
        if (!ReadGoal(r, p.m_GoalArray[i]))
            return false;
    uint32_t translations;
    if (!ReadHand(r, p.m_LeftHandPose) || !ReadHand(r, p.m_RightHandPose) ||
        !r.FixedFloats(p.m_DoFArray, kHumanMuscleCount) || !r.Count(translations, kHumanTranslationCount))
        return false;
    for (uint32_t i = 0; i < translations; ++i)
        if (!r.Vector3(p.m_TDoFArray[i]))
            return false;
    return true;
}

// The order of this table is the order of the flag bytes in the stream, for writing and reading
// alike. Moving an entry would give bytes already stored a different meaning.
bool ClipMuscleConstant::*const kFlags[] = {
    &ClipMuscleConstant::m_Mirror, &ClipMuscleConstant::m_LoopTime, &ClipMuscleConstant::m_LoopBlend,
    &ClipMuscleConstant::m_LoopBlendOrientation, &ClipMuscleConstant::m_LoopBlendPositionY,
    &ClipMuscleConstant::m_LoopBlendPositionXZ, &ClipMuscleConstant::m_StartAtOrigin,
    &ClipMuscleConstant::m_KeepOriginalOrientation, &ClipMuscleConstant::m_KeepOriginalPositionY,
    &ClipMuscleConstant::m_KeepOriginalPositionXZ, &ClipMuscleConstant::m_HeightFromFeet,
};
}

void WriteClipMuscleConstantStream(const ClipMuscleConstant& c, std::vector<uint8_t>& stream)
{
    Writer w(stream);
    WritePose(w, c.m_DeltaPose);
    for (const xform* x : {&c.m_StartX, &c.m_StopX, &c.m_LeftFootStartX, &c.m_RightFootStartX})
        w.Transform(*x);
    w.Vector3(c.m_AverageSpeed);
    // The stream has no marker for an absent clip, so an empty one holds its place; without it the
    // reader would take the timing floats that follow for clip data.
    static const Clip kEmptyClip;
    WriteClipStream(c.m_Clip.IsNull() ? kEmptyClip : *c.m_Clip, stream);
    for (float f : {c.m_StartTime, c.m_StopTime, c.m_OrientationOffsetY, c.m_Level, c.m_CycleOffset, c.m_AverageAngularSpeed})
        w.Float(f);
    w.Word(kClipIndexCount);
    // The cast keeps the bit pattern: -1 is stored as 0xFFFFFFFF and the reader's cast turns it
    // back into -1.
    for (int32_t index : c.m_IndexArray)
        w.Word((uint32_t)index);
    w.Word(c.m_ValueArrayDelta.count);
    for (const ValueDelta& d : c.m_ValueArrayDelta)
    {
        w.Float(d.m_Start);
        w.Float(d.m_Stop);
    }
    w.Word(c.m_ValueArrayReferencePose.count);
    w.Floats(c.m_ValueArrayReferencePose.begin(), c.m_ValueArrayReferencePose.count);
    for (bool ClipMuscleConstant::*flag : kFlags)
        w.Byte(c.*flag);
    w.Align();
}

// The consumed count is written on success alone. On failure the constant holds the fields read up
// to that point, which can include the clip, so a caller should not use it as a complete one.
bool ReadClipMuscleConstantStream(const uint8_t* data, size_t size, size_t& consumed, ClipMuscleConstant& c,
    RuntimeBaseAllocator& allocator, const char** error)
{
    Reader r(data, size);
    // Captures the reader by reference, so it sees the overrun flag as it stands at the failure,
    // and a count above capacity replaces the truncation reason passed in.
    auto fail = [&](const char* reason) {
        if (error != nullptr)
            *error = r.overrun ? "muscle clip fixed array is longer than its capacity" : reason;
        return false;
    };
    if (!ReadPose(r, c.m_DeltaPose))
        return fail("muscle clip pose is truncated");
    for (xform* x : {&c.m_StartX, &c.m_StopX, &c.m_LeftFootStartX, &c.m_RightFootStartX})
        if (!r.Transform(*x))
            return fail("muscle clip transforms are truncated");
    if (!r.Vector3(c.m_AverageSpeed))
        return fail("muscle clip is truncated");
    size_t clipBytes = 0;
    const char* clipError = nullptr;
    // The clip reader gets just the bytes left and reports how many it used; position must then
    // advance by that amount before the timing floats can be read.
    Clip* clip = ReadClipStream(data + r.position, size - r.position, clipBytes, allocator, &clipError);
    if (clip == nullptr)
        return fail(clipError != nullptr ? clipError : "muscle clip data is truncated");
    c.m_Clip = clip;
    r.position += clipBytes;
    for (float* f : {&c.m_StartTime, &c.m_StopTime, &c.m_OrientationOffsetY, &c.m_Level, &c.m_CycleOffset,
                     &c.m_AverageAngularSpeed})
        if (!r.Float(*f))
            return fail("muscle clip timing is truncated");
    uint32_t indices;
    if (!r.Count(indices, kClipIndexCount))
        return fail("muscle clip index table is truncated");
    for (uint32_t i = 0; i < indices; ++i)
    {
        uint32_t w;
        if (!r.Word(w))
            return fail("muscle clip index table is truncated");
        c.m_IndexArray[i] = (int32_t)w;
    }
    uint32_t deltas;
    // A delta takes 8 bytes, so the count is checked against the bytes left before anything is
    // allocated. With 20 bytes left, two deltas pass, and a damaged count cannot ask for a huge
    // array.
    if (!r.Word(deltas) || deltas > (size - r.position) / 8)
        return fail("muscle clip value deltas are truncated");
    ValueDelta* d = AllocateArray<ValueDelta>(allocator, deltas, 4);
    for (uint32_t i = 0; i < deltas; ++i)
        if (!r.Float(d[i].m_Start) || !r.Float(d[i].m_Stop))
            return fail("muscle clip value deltas are truncated");
    // Count and pointer are set once the elements are all read, so the constant does not refer to
    // a half-filled array.
    c.m_ValueArrayDelta.count = deltas;
    c.m_ValueArrayDelta.data = d;
    uint32_t references;
    // The same bound as for the deltas, with 4 bytes to an element.
    if (!r.Word(references) || references > (size - r.position) / 4)
        return fail("muscle clip reference pose is truncated");
    float* f = AllocateArray<float>(allocator, references, 4);
    if (!r.Floats(f, references))
        return fail("muscle clip reference pose is truncated");
    c.m_ValueArrayReferencePose.count = references;
    c.m_ValueArrayReferencePose.data = f;
    for (bool ClipMuscleConstant::*flag : kFlags)
        if (!r.Byte(c.*flag))
            return fail("muscle clip flags are truncated");
    if (!r.Align())
        return fail("muscle clip flags are truncated");
    consumed = r.position;
    return true;
}

// The pieces the blob writer copies whole hold no padding.
static_assert(offsetof(HumanPose, m_GoalArray) == 80 && offsetof(HumanPose, m_LeftHandPose) == 464 &&
              offsetof(HumanPose, m_TDoFArray) == 976 && offsetof(HumanGoal, m_WeightR) == 52 &&
              offsetof(HumanGoal, m_HintT) == 64 && offsetof(ClipMuscleConstant, m_Clip) == 1520 &&
              offsetof(ClipMuscleConstant, m_StartTime) == 1528 && offsetof(ClipMuscleConstant, m_ValueArrayDelta) == 2352,
              "the muscle clip's field offsets");

// Returns the record's position in the writer. Fields are addressed as that position plus their
// offset, so the layout asserted above is what these copies depend on.
size_t WriteClipMuscleConstantBlob(BlobWriter& writer, const ClipMuscleConstant& c)
{
    const size_t root = writer.Reserve(sizeof(ClipMuscleConstant), 16);
    // Field by field, so the padding between them stays zero in the image.
    auto bytes = [&](size_t at, const void* field, size_t size) { writer.PutBytes(root + at, field, size); };
    auto goal = [&](size_t at, const HumanGoal& g) {
        bytes(at + offsetof(HumanGoal, m_X), &g.m_X, sizeof(xform));
        // Eight bytes cover both weights, at offsets 48 and 52. The hint position starts at 64,
        // and the gap from 56 to 63 is not copied.
        bytes(at + offsetof(HumanGoal, m_WeightT), &g.m_WeightT, 8);
        bytes(at + offsetof(HumanGoal, m_HintT), &g.m_HintT, sizeof(float3));
        bytes(at + offsetof(HumanGoal, m_HintWeightT), &g.m_HintWeightT, 4);
    };
    const size_t pose = offsetof(ClipMuscleConstant, m_DeltaPose);
    const HumanPose& p = c.m_DeltaPose;
    bytes(pose, &p, offsetof(HumanPose, m_GoalArray)); // root, look-at position and weight
    for (uint32_t i = 0; i < kHumanGoalCount; ++i)
        goal(pose + offsetof(HumanPose, m_GoalArray) + i * sizeof(HumanGoal), p.m_GoalArray[i]);
    // Both hands and the muscle array are adjacent, so one copy takes them: 2 x 144 + 220 = 508
    // bytes from offset 464, ending at 972. The translations start at 976, so they need a copy of
    // their own to skip the 4 bytes between.
    bytes(pose + offsetof(HumanPose, m_LeftHandPose), &p.m_LeftHandPose, 2 * sizeof(HandPose) + sizeof(p.m_DoFArray));
    bytes(pose + offsetof(HumanPose, m_TDoFArray), p.m_TDoFArray, sizeof(p.m_TDoFArray));
    const size_t transforms = offsetof(ClipMuscleConstant, m_StartX);
    bytes(transforms, &c.m_StartX, offsetof(ClipMuscleConstant, m_Clip) - transforms); // four transforms, average speed
    const size_t timing = offsetof(ClipMuscleConstant, m_StartTime);
    // Six floats and 200 indices are 824 bytes, which runs from 1528 exactly to the delta array at
    // 2352.
    bytes(timing, &c.m_StartTime, offsetof(ClipMuscleConstant, m_ValueArrayDelta) - timing); // six floats, index table
    // Copies the consecutive flags from the first to the last. The number must follow the field
    // list, as it is not derived from the flag table the stream uses.
    bytes(offsetof(ClipMuscleConstant, m_Mirror), &c.m_Mirror, 11);
    if (!c.m_Clip.IsNull())
        writer.PutOffset(root + offsetof(ClipMuscleConstant, m_Clip), WriteClipBlob(writer, *c.m_Clip));
    // Returns where the elements belong, so the array's header in the record is dealt with first
    // and the elements are copied there next.
    size_t e = writer.PutArray(root + offsetof(ClipMuscleConstant, m_ValueArrayDelta), c.m_ValueArrayDelta.count,
        sizeof(ValueDelta), 4);
    writer.PutBytes(e, c.m_ValueArrayDelta.begin(), c.m_ValueArrayDelta.count * sizeof(ValueDelta));
    e = writer.PutArray(root + offsetof(ClipMuscleConstant, m_ValueArrayReferencePose),
        c.m_ValueArrayReferencePose.count, 4, 4);
    writer.PutBytes(e, c.m_ValueArrayReferencePose.begin(), c.m_ValueArrayReferencePose.count * 4);
    return root;
}

// Runs the real write into a temporary buffer, so alignment gaps are counted too and the result
// cannot drift from the blob writer. The cost is that of a full write.
size_t ComputeMuscleClipSize(const ClipMuscleConstant& constant)
{
    BlobWriter writer;
    WriteClipMuscleConstantBlob(writer, constant);
    return writer.GetBuffer().size();
}

void UpgradeClipMuscleConstantLoopTime(ClipMuscleConstant& constant)
{
    constant.m_LoopTime = constant.m_LoopBlend;
}

void UpgradeClipMuscleConstantIndexArray(ClipMuscleConstant& constant)
{
    // Goes from the top down because source and target ranges overlap: going up, entry 48 would
    // overwrite 51 before 51 had moved. The last target, 199, is the table's final slot. A second
    // run on the same constant would shift the entries again.
    for (int i = 196; i >= 48; --i)
        constant.m_IndexArray[i + 3] = constant.m_IndexArray[i];
}

void UpgradeHumanPoseTDoF(HumanPose& pose, uint32_t entriesRead)
{
    // With 21 entries the pose already has the current arrangement and must not be rearranged.
    if (entriesRead > 20)
        return;
    // Clears what the stream did not supply before the moves below, so a move from an entry that
    // was not read copies zero. With 6 entries read, 17 and 13 become zero while 9 receives the
    // stored entry 5.
    for (uint32_t i = entriesRead; i < kHumanTranslationCount; ++i)
        pose.m_TDoFArray[i] = float3{};
    pose.m_TDoFArray[17] = pose.m_TDoFArray[7];
    pose.m_TDoFArray[13] = pose.m_TDoFArray[6];
    // Has to come before the next line, which overwrites entry 5.
    pose.m_TDoFArray[9] = pose.m_TDoFArray[5];
    pose.m_TDoFArray[5] = pose.m_TDoFArray[4];
}

namespace
{
// The clip's curves sampled through a clip memory of its own.
struct ClipSampler
{
    // Backs the memory and the output, and both go back to it in the destructor. The clip is held
    // by reference and has to outlive the sampler.
    memory::HeapAllocator temporary{kMemTempAlloc};
    const Clip& clip;
    ClipMemory* memory = nullptr;
    ClipOutput* output = nullptr;
    explicit ClipSampler(const Clip& c) : clip(c)
    {
        memory = CreateClipMemory(clip, temporary);
        output = CreateClipOutput(clip, temporary);
    }
    ~ClipSampler()
    {
        ReleaseClipOutput(output, temporary);
        ReleaseClipMemory(memory, temporary);
    }
    // Check this before the first sample, which dereferences both pointers.
    bool Valid() const { return memory != nullptr && output != nullptr; }
    // The returned values live in the one output buffer and are overwritten by the next call, so a
    // caller that needs two samples at once must copy the first.
    const float* At(float time)
    {
        EvaluateClip(clip, time, *memory, *output);
        return output->m_Values;
    }
};

float SafeReciprocal(float v)
{
    // A scale axis near zero yields 0 in place of an infinite or huge factor, so a collapsed axis
    // adds nothing to the speed.
    return std::fabs(v) < 1e-9f ? 0.0f : 1.0f / v;
}

// The root of a sample for the averages: the motion curves when the clip has
// them, else the body root turned by the clip's orientation settings.
xform AverageSampleRoot(const ClipMuscleConstant& constant, const float* values)
{
    if (HasMotionCurves(constant))
        return ReadXFormFromValues(constant, values, 0);
    xform x = ReadXFormFromValues(constant, values, 7);
    const float pi = 3.14159265f;
    float theta = constant.m_OrientationOffsetY * 0.017453292f;
    const float a = std::fabs(theta) + pi;
    // Wraps the angle into one turn around zero. For 270 degrees, a is 7.854, one full turn is
    // taken off and then pi, leaving -1.571, or -90 degrees; -270 gives +90 through the sign in
    // front.
    theta = (theta < 0.0f ? -1.0f : 1.0f) * (a - std::trunc(a / (2.0f * pi)) * 2.0f * pi - pi);
    // Half the angle, as a quaternion needs, held just inside a quarter turn so that the cosine
    // stays positive.
    const float h = std::clamp(theta * 0.5f, -1.5707954f, 1.5707954f);
    float4 offset = math::QuatNormalize(float4(0.0f, std::sin(h), 0.0f, std::cos(h)));
    if (constant.m_KeepOriginalOrientation)
        offset = math::QuatNormalize(math::QuatMul(offset, math::QuatConj(constant.m_StartX.q)));
    // With the orientation blended over the loop, each sample gets the start rotation, so the
    // rotation does not change between samples and the body root's angular speed comes out as
    // zero. The start transform must therefore be filled in beforehand.
    const float4 source = constant.m_LoopBlendOrientation ? constant.m_StartX.q : x.q;
    x.q = math::QuatNormalize(math::QuatMul(offset, ProjectRotationOnY(source)));
    return x;
}
}

void PrecomputeClipStartStop(ClipMuscleConstant& constant, bool human, RuntimeBaseAllocator& allocator)
{
    // Emptied first, so that the early returns below leave no value pairs.
    constant.m_ValueArrayDelta.count = 0;
    constant.m_ValueArrayDelta.data = nullptr;
    if (constant.m_Clip.IsNull())
        return;
    const Clip& clip = *constant.m_Clip;
    const uint32_t count = GetClipCurveCount(clip);
    if (count == 0)
        return;
    ClipSampler sampler(clip);
    std::vector<float> start(count), stop(count);
    // Taken from the caller's allocator because the array stays in the constant, while the
    // sampler's buffers end with this function.
    ValueDelta* deltas = AllocateArray<ValueDelta>(allocator, count, 4);
    if (!sampler.Valid() || deltas == nullptr)
        return;
    // The copy is needed: sampling the stop time reuses the buffer this pointer refers to.
    std::memcpy(start.data(), sampler.At(constant.m_StartTime), sizeof(float) * count);
    std::memcpy(stop.data(), sampler.At(constant.m_StopTime), sizeof(float) * count);
    for (uint32_t i = 0; i < count; ++i)
        deltas[i] = ValueDelta{start[i], stop[i]};
    constant.m_ValueArrayDelta.count = count;
    constant.m_ValueArrayDelta.data = deltas;
    constant.m_StartX = ReadXFormFromValues(constant, start.data(), 7);
    constant.m_StopX = ReadXFormFromValues(constant, stop.data(), 7);
    if (!human)
        return;
    HumanPose first, last;
    InitHumanPose(first);
    InitHumanPose(last);
    ReadHumanPoseFromValues(constant, start.data(), first);
    ReadHumanPoseFromValues(constant, stop.data(), last);
    SubtractHumanPose(constant.m_DeltaPose, first, last);
    // Goal 0 is the left foot and goal 1 the right. A clip that is not humanoid returns earlier
    // and keeps its foot transforms and delta pose unchanged.
    constant.m_LeftFootStartX = first.m_GoalArray[0].m_X;
    constant.m_RightFootStartX = first.m_GoalArray[1].m_X;
}

void PrecomputeClipAverageSpeed(ClipMuscleConstant& constant, int sampleCount)
{
    // Cleared up front, so the early returns report no movement.
    constant.m_AverageSpeed = float3();
    constant.m_AverageAngularSpeed = 0.0f;
    // A count of zero or less gives a step of 0 and avoids the division. The test below is written
    // as a negated comparison so that it refuses NaN as well as a stop time before the start.
    const float dt = sampleCount > 0 ? (constant.m_StopTime - constant.m_StartTime) / float(sampleCount) : 0.0f;
    // Equal start and stop times (or no steps) have no speed to average.
    if (constant.m_Clip.IsNull() || !(dt > 0.0f) || !std::isfinite(dt) || GetClipCurveCount(*constant.m_Clip) == 0)
        return;
    ClipSampler sampler(*constant.m_Clip);
    if (!sampler.Valid())
        return;
    float4 speed(0.0f, 0.0f, 0.0f, 0.0f);
    float angular = 0.0f;
    xform previous;
    float time = constant.m_StartTime;
    // Takes one sample more than there are steps, the first just to seed the previous root. From 0
    // to 2 seconds with 40 steps, dt is 0.05 and 41 samples give 40 differences.
    for (int i = 0; i <= sampleCount; ++i, time += dt)
    {
        const xform x = AverageSampleRoot(constant, sampler.At(time));
        if (i > 0)
        {
            const float4 inverseScale(SafeReciprocal(previous.s.x()), SafeReciprocal(previous.s.y()), SafeReciprocal(previous.s.z()), 0.0f);
            // The movement is expressed in the previous sample's own frame. A root that walks a
            // full circle thus keeps its forward speed, where a sum in clip space would cancel
            // out.
            float4 d = RotateVector(math::QuatConj(previous.q), x.t - previous.t) * inverseScale;
            float4 r = math::QuatMul(math::QuatConj(previous.q), x.q);
            if (constant.m_Mirror)
            {
                // Reflects the step in x: the sideways movement changes sign, and so do the y and
                // z parts of the rotation, which reverses the turn about Y.
                d = d * float4(-1.0f, 1.0f, 1.0f, 0.0f);
                r = r * float4(1.0f, -1.0f, -1.0f, 1.0f);
            }
            // Keeps the division finite at a half turn, where w reaches zero and the arctangent
            // goes towards a quarter turn.
            const float w = std::fabs(r.w()) < 1e-6f ? 1e-6f : r.w();
            // Twice the arctangent of y over w is the turn about Y in radians, the same for a
            // quaternion and its negative. A turn of 0.1 in a step of 0.05 seconds adds 2 radians
            // per second.
            angular += 2.0f * std::atan(r.y() / w) / dt;
            speed = speed + d * (1.0f / dt);
        }
        previous = x;
    }
    const float n = float(sampleCount);
    constant.m_AverageAngularSpeed = angular / n;
    // An axis whose position is blended over the loop reports no average speed; x and z share one
    // flag and y has its own.
    constant.m_AverageSpeed.x = constant.m_LoopBlendPositionXZ ? 0.0f : speed.x() / n;
    constant.m_AverageSpeed.y = constant.m_LoopBlendPositionY ? 0.0f : speed.y() / n;
    constant.m_AverageSpeed.z = constant.m_LoopBlendPositionXZ ? 0.0f : speed.z() / n;
}
}
