/*
 * Turns one compressed rotation curve into a flat byte stream and back. Writing and reading walk
 * the same sequence: path, times, values, slopes, then the two infinity modes. The three packed
 * arrays share one routine on each side, and PackedForm selects which extra fields they carry. Any
 * change of order, width or padding in the writer needs the same change in the reader, or every
 * later field is read from the wrong place.
 */
#include "Modules/Animation/CompressedRotationCurves.h"

#include <cstring>

#include "Runtime/Animation/AnimationClip.h"

MessageIdentifier kDidChangeMotionEvents("OnDidChangeMotionEvents", MessageIdentifier::kNoOptions, AnimationClip::GetTypeStatic());

namespace
{
enum PackedForm
{
    kPackedInt,
    kPackedQuat,
    kPackedFloat,
};

void Put(std::vector<uint8_t>& s, const void* p, size_t n)
{
    if (n == 0)
        return;
    const uint8_t* b = static_cast<const uint8_t*>(p);
    s.insert(s.end(), b, b + n);
}

template<class T>
void PutValue(std::vector<uint8_t>& s, T v)
{
    Put(s, &v, sizeof(T));
}

// Pads to a multiple of 4 counted from the start of the whole stream, whereas Reader counts from
// the bytes it is given. The two agree when a curve begins at a multiple of 4, and a curve that
// begins there also ends there.
void Align(std::vector<uint8_t>& s)
{
    while (s.size() % 4 != 0)
        s.push_back(0);
}

void WritePacked(const PackedBitVector& v, PackedForm form, std::vector<uint8_t>& s)
{
    PutValue<uint32_t>(s, v.m_NumItems);
    if (form == kPackedFloat)
    {
        PutValue<float>(s, v.m_Range);
        PutValue<float>(s, v.m_Start);
    }
    PutValue<int32_t>(s, (int32_t)v.m_Data.size());
    Put(s, v.m_Data.data(), v.m_Data.size());
    Align(s);
    // The bit size is a single byte with its own padding. Five data bytes from offset 0 run 4 + 4
    // + 5 = 13, pad to 16, then the bit size brings 17 and the padding 20.
    if (form != kPackedQuat)
        PutValue<uint8_t>(s, v.m_BitSize);
    Align(s);
}

struct Reader
{
    const uint8_t* data;
    size_t size;
    size_t position = 0;
    bool Take(void* out, size_t n)
    {
        // Position never passes size, so the subtraction cannot wrap, while adding a huge n to
        // position could.
        if (n > size - position)
            return false;
        if (n != 0)
            std::memcpy(out, data + position, n);
        position += n;
        return true;
    }
    bool Align()
    {
        const size_t aligned = (position + 3) & ~size_t(3);
        if (aligned > size)
            return false;
        position = aligned;
        return true;
    }
    bool Bytes(dynamic_array<uint8_t>& out)
    {
        int32_t n;
        // The length is checked against the bytes left before the array is resized, so a false
        // length cannot cause a large allocation.
        if (!Take(&n, 4) || n < 0 || (size_t)n > size - position)
            return false;
        out.resize_uninitialized(n);
        return Take(out.data(), n);
    }
};

bool ReadPacked(Reader& r, PackedBitVector& v, PackedForm form)
{
    if (!r.Take(&v.m_NumItems, 4))
        return false;
    if (form == kPackedFloat && (!r.Take(&v.m_Range, 4) || !r.Take(&v.m_Start, 4)))
        return false;
    if (!r.Bytes(v.m_Data) || !r.Align())
        return false;
    if (form != kPackedQuat && !r.Take(&v.m_BitSize, 1))
        return false;
    if (!r.Align())
        return false;
    // Rotations take 32 bits each; the other forms say their own bit size.
    if (form == kPackedQuat)
        return v.m_Data.size() / 4 >= v.m_NumItems;
    return v.IsConsistent(form == kPackedFloat);
}
}

void WriteCompressedAnimationCurve(const CompressedAnimationCurve& curve, std::vector<uint8_t>& s)
{
    PutValue<int32_t>(s, (int32_t)curve.m_Path.size());
    Put(s, curve.m_Path.data(), curve.m_Path.size());
    Align(s);
    WritePacked(curve.m_Times, kPackedInt, s);
    WritePacked(curve.m_Values, kPackedQuat, s);
    WritePacked(curve.m_Slopes, kPackedFloat, s);
    PutValue<int32_t>(s, curve.m_PreInfinity);
    PutValue<int32_t>(s, curve.m_PostInfinity);
}

bool ReadCompressedAnimationCurve(const uint8_t* data, size_t size, size_t& consumed, CompressedAnimationCurve& curve)
{
    Reader r { data, size };
    int32_t length;
    bool ok = r.Take(&length, 4) && length >= 0 && (size_t)length <= size - r.position;
    if (ok)
    {
        curve.m_Path = core::string(reinterpret_cast<const char*>(data + r.position), (size_t)length);
        r.position += (size_t)length;
        ok = r.Align() && ReadPacked(r, curve.m_Times, kPackedInt) && ReadPacked(r, curve.m_Values, kPackedQuat) &&
             ReadPacked(r, curve.m_Slopes, kPackedFloat) && r.Take(&curve.m_PreInfinity, 4) && r.Take(&curve.m_PostInfinity, 4);
    }
    if (!ok)
    {
        // Drops what was already read; consumed is set only on success.
        curve = CompressedAnimationCurve();
        return false;
    }
    consumed = r.position;
    return true;
}
