// Clip data: the builders, sampling of the three parts, the stored forms and the validator.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "Modules/Animation/gaitora/ClipData.h"

using namespace gaitora;

namespace
{
// One heap for all tests, made at first use and kept until the program ends. Whatever is allocated
// from it has to be released to it as well.
memory::HeapAllocator& Heap()
{
    static memory::HeapAllocator heap(kMemAnimation);
    return heap;
}

AnimationCurve MakeCurve(std::initializer_list<std::pair<float, float>> keys)
{
    AnimationCurve curve;
    for (const auto& k : keys)
        curve.AddKey(AnimationCurve::Keyframe(k.first, k.second));
    for (int i = 0; i < curve.GetKeyCount(); ++i)
    {
        // Smooth slopes, so the segments are true cubics.
        AnimationCurve::Keyframe& key = curve.GetKey(i);
        // The slope depends on the key's number: -0.25, 0.25, 0.75 and so on, the same on both
        // sides of a key.
        key.inSlope = key.outSlope = 0.5f * (float)i - 0.25f;
    }
    return curve;
}

// A clip with all three parts. Sampled values come out in the order of the parts: 0 and 1 are the
// streamed curves a and b, 2 is curve a again from the dense part, and 3 is the constant.
struct ClipFixture
{
    AnimationCurve a = MakeCurve({ { 0.0f, 1.0f }, { 0.5f, 2.0f }, { 1.25f, -1.0f }, { 2.0f, 0.5f } });
    AnimationCurve b = MakeCurve({ { 0.25f, 3.0f }, { 1.0f, 0.0f } });
    Clip* clip = CreateClip(Heap());
    ClipFixture()
    {
        StreamedClipBuilder streamed(2, 16);
        streamed.AddFloatCurve(0, a);
        streamed.AddFloatCurve(1, b);
        streamed.WriteTo(clip->m_StreamedClip, Heap());
        // Curve a is resampled 60 times a second from 0 to 2. Between samples the dense part is
        // only linear, so it follows the curve approximately.
        DenseClipBuilder dense(clip->m_DenseClip, 1, Heap(), 0.0f, 2.0f, 60.0f);
        dense.SampleFloatCurve(0, a);
        clip->m_ConstantClip.data.count = 1;
        // The array must come from the heap that the destructor passes to DestroyClip, which
        // releases the clip's parts with it.
        clip->m_ConstantClip.data.data = AllocateArray<float>(Heap(), 1);
        clip->m_ConstantClip.data[0] = 4.5f;
    }
    ~ClipFixture() { DestroyClip(clip, Heap()); }
};

TEST(ClipSampling, StreamedDenseAndConstantAgainstTheCurves)
{
    ClipFixture f;
    ASSERT_EQ(nullptr, ValidateClip(*f.clip));
    // One memory serves all the times, since what it remembers from the previous sample is what a
    // rewind puts to the test.
    ClipMemory* memory = CreateClipMemory(*f.clip, Heap());
    ClipOutput* output = CreateClipOutput(*f.clip, Heap());
    // Forward, then back in time (a rewind), then forward again.
    const float times[] = { 0.0f, 0.1f, 0.5f, 0.7f, 1.25f, 1.9f, 2.5f, 0.3f, 0.3f, 1.0f, -1.0f, 1.6f };
    for (float t : times)
    {
        EvaluateClip(*f.clip, t, *memory, *output);
        EXPECT_NEAR(f.a.Evaluate(t), output->m_Values[0], 1e-5f) << t;
        EXPECT_NEAR(f.b.Evaluate(t), output->m_Values[1], 1e-5f) << t;
        // The dense part holds nothing outside 0 to 2, so the curve is compared at the clamped
        // time; t = 2.5 compares with the curve at 2. The tolerance is wider than for the streamed
        // values because of the linear steps between samples.
        EXPECT_NEAR(f.a.Evaluate(std::clamp(t, 0.0f, 2.0f)), output->m_Values[2], 2e-3f) << t;
        EXPECT_EQ(4.5f, output->m_Values[3]);
    }
    ReleaseClipOutput(output, Heap());
    ReleaseClipMemory(memory, Heap());
}

TEST(ClipSampling, StreamedFramesAreReadOnceAndRewound)
{
    ClipFixture f;
    ClipMemory* memory = CreateClipMemory(*f.clip, Heap());
    std::vector<float> out(2);
    SampleStreamedClip(f.clip->m_StreamedClip, 0.5f, *memory, out.data());
    const uint32_t position = memory->m_ReadPosition;
    EXPECT_GT(position, 0u);
    // The same time again needs no further frames, so the read position must not move.
    SampleStreamedClip(f.clip->m_StreamedClip, 0.5f, *memory, out.data());
    EXPECT_EQ(position, memory->m_ReadPosition);
    // Going back restarts from the beginning of the stream and reads only as far as 0.25, which
    // leaves the position before the one reached for 0.5.
    SampleStreamedClip(f.clip->m_StreamedClip, 0.25f, *memory, out.data());
    EXPECT_LT(memory->m_ReadPosition, position);
    ReleaseClipMemory(memory, Heap());
}

// Players reading a clip's shared segments see the bits of a player with its
// own, whatever order times come in and however the stream is damaged.
TEST(ClipSampling, SharedSegmentsSampleTheBitsOfAPlayersOwn)
{
    ClipFixture f;
    const StreamedClip& good = f.clip->m_StreamedClip;
    std::vector<uint32_t> words(good.data.begin(), good.data.end());
    ASSERT_GT(words.size(), 9u);
    // The second frame claims more keys than the stream holds; a stream cut inside a frame.
    std::vector<uint32_t> overlong = words;
    // A frame is a time word, a key count word and five words for each key, so words[1] is the
    // first frame's key count. If that is 2, the second frame starts at word 2 + 5 * 2 = 12 and
    // its own count is word 13.
    const uint32_t second = 2 + 5 * words[1];
    overlong[second + 1] = 1000;
    // The terminator frame is two words long, so dropping three also cuts into the last key before
    // it.
    std::vector<uint32_t> cut(words.begin(), words.end() - 3);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Row
    {
        std::string name;
        const std::vector<uint32_t>* stream;
    };
    std::vector<Row> streams = { { "whole", &words }, { "overlong frame", &overlong }, { "cut frame", &cut } };
    // Random damage: words of the stream replaced by random bits.
    std::vector<std::vector<uint32_t>> damaged(64, words);
    // A fixed seed makes the damage the same in every run, so a failing row can be reproduced by
    // its number.
    uint32_t seed = 2024u;
    for (size_t i = 0; i < damaged.size(); ++i)
    {
        for (int k = 0; k < 3; ++k)
        {
            seed = seed * 1664525u + 1013904223u;
            // The low bits of such a generator repeat with short periods, so the position is taken
            // from higher ones.
            const size_t at = (seed >> 8) % damaged[i].size();
            seed = seed * 1664525u + 1013904223u;
            // The first hit, when it falls on an odd word, writes a small number from 0 to 7.
            // Where that word is a key count, the frame stays plausible and the reader gets
            // further than it would with random bits.
            damaged[i][at] = (k == 0 && at % 2 == 1) ? seed % 8 : seed;
        }
        // The rows keep pointers into damaged, which got its 64 elements up front and must not
        // grow after this.
        streams.push_back({ "damaged " + std::to_string(i), &damaged[i] });
    }
    // Times going forward, times that jump back, and times with infinities and NaN in between.
    const std::vector<float> sequences[] = {
        { 0.0f, 0.1f, 0.5f, 0.5f, 0.7f, 1.25f, 1.9f, 2.5f },
        { 1.9f, 0.3f, 0.3f, 1.0f, -1.0f, 1.6f, 0.0f },
        { -inf, 0.6f, nan, 1.3f, inf, 0.2f, nan, nan, 2.0f },
    };
    for (const auto& row : streams)
    {
        StreamedClip clip;
        clip.curveCount = good.curveCount;
        clip.data.count = uint32_t(row.stream->size());
        // The clip only borrows the row's words. The cast is needed because the field is not
        // const; the words are not meant to be written through it.
        clip.data.data = const_cast<uint32_t*>(row.stream->data());
        Clip owner;
        owner.m_StreamedClip = clip;
        StreamedClipSegments* shared = CreateStreamedClipSegments(clip, 1 << 20, Heap());
        ASSERT_NE(nullptr, shared) << row.name;
        for (const std::vector<float>& times : sequences)
        {
            // The reader goes through the times; the player with its own
            // segments is new at each (a damaged stream's rewind may keep an
            // older player's segments for curves the stream's start lacks).
            ClipMemory* reader = CreateClipMemory(owner, shared, Heap());
            // A reader given the shared table must not allocate segments of its own.
            ASSERT_EQ(nullptr, reader->m_Segments);
            for (float t : times)
            {
                ClipMemory* own = CreateClipMemory(owner, Heap());
                float a[2], b[2];
                SampleStreamedClip(clip, t, *own, a);
                SampleStreamedClip(clip, t, *reader, b);
                // Comparing bytes is stricter than ==, as it tells -0 from 0. Two NaNs count as
                // equal whatever their bits.
                for (int c = 0; c < 2; ++c)
                    EXPECT_TRUE(std::memcmp(&a[c], &b[c], 4) == 0 || (std::isnan(a[c]) && std::isnan(b[c])))
                        << row.name << " at " << t << ": " << a[c] << " against " << b[c];
                ReleaseClipMemory(own, Heap());
            }
            ReleaseClipMemory(reader, Heap());
        }
        // The shared table must outlive its readers, so it is destroyed only after the last of
        // them has been released.
        DestroyStreamedClipSegments(shared, Heap());
        // Takes the borrowed words out of owner before it goes out of scope.
        owner.m_StreamedClip = StreamedClip();
    }
    // Tables larger than the limit are not made: players keep segments of their own.
    EXPECT_EQ(nullptr, CreateStreamedClipSegments(good, 64, Heap()));
    ClipMemory* fallback = CreateClipMemory(*f.clip, nullptr, Heap());
    EXPECT_NE(nullptr, fallback->m_Segments);
    ReleaseClipMemory(fallback, Heap());
}

TEST(ClipSampling, DenseFrameClamps)
{
    // A whole clip is used for its dense part alone, so that DestroyClip can release the samples
    // allocated below.
    Clip* clip = CreateClip(Heap());
    DenseClip& d = clip->m_DenseClip;
    d.m_FrameCount = 3;
    d.m_CurveCount = 1;
    d.m_SampleRate = 10.0f;
    d.m_BeginTime = 1.0f;
    d.m_SampleArray.count = 3;
    d.m_SampleArray.data = AllocateArray<float>(Heap(), 3);
    d.m_SampleArray[0] = 0.0f;
    d.m_SampleArray[1] = 10.0f;
    d.m_SampleArray[2] = 30.0f;
    // The samples lie at 1.0, 1.1 and 1.2. Time 1.05 is frame 0.5 and gives 5; 1.15 is halfway
    // from 10 to 30 and gives 20. Half a frame before the start, 0.95 still follows the first
    // slope to -5, while 0.8 is two frames before it and gives the first sample, 0. From the last
    // frame on the value stays 30.
    const struct { float time, expected; } cases[] = {
        { 1.05f, 5.0f }, { 0.95f, -5.0f }, { 0.8f, 0.0f }, { 1.2f, 30.0f }, { 5.0f, 30.0f }, { 1.15f, 20.0f },
    };
    for (const auto& c : cases)
    {
        // No expected value is near -99, so a sample that was never written is noticed.
        float v = -99.0f;
        SampleDenseClip(d, c.time, &v);
        EXPECT_NEAR(c.expected, v, 1e-4f) << c.time;
    }
    DestroyClip(clip, Heap());
}

TEST(ClipBuilders, FrameCountsAndKeyRecords)
{
    // A stop before the begin, near or far past what a frame count holds: the two frames.
    const struct { float begin, stop, rate; int frames; } dense[] = { { 0, 1, 30, 31 }, { 2, 2, 30, 2 }, { 0, 0.01f, 30, 2 },
                                                                  { 1, 0, 30, 2 }, { 0, -1e20f, 44.27f, 2 }, { 0, 1e30f, 30, 2 } };
    // One second at rate 30 has 30 steps and so 31 frames. A range of 0.01 seconds is less than
    // one step, and it still gets the minimum of two frames.
    for (const auto& c : dense)
    {
        DenseClip clip;
        DenseClipBuilder builder(clip, 2, Heap(), c.begin, c.stop, c.rate);
        EXPECT_EQ(c.frames, clip.m_FrameCount);
        EXPECT_EQ((uint32_t)c.frames * 2, clip.m_SampleArray.count);
        // These clips are not made by CreateClip, so their arrays are released by hand.
        DeallocateIfSet(clip.m_SampleArray.begin(), Heap());
    }
    // One key: the leading constant and the constant at the key, then the terminator.
    StreamedClip one;
    StreamedClipBuilder builder(1, 2);
    builder.AddFloatCurve(0, MakeCurve({ { 0.5f, 2.0f } }));
    builder.WriteTo(one, Heap());
    // A frame with one key takes 2 + 5 = 7 words. Two such frames and the two words of the
    // terminator make 16.
    EXPECT_EQ(2u * 7 + 2, one.data.count);
    // The terminator's time word holds the bits of positive infinity, which puts it after every
    // finite time.
    EXPECT_EQ(0x7F800000u, one.data[one.data.count - 2]);
    DeallocateIfSet(one.data.begin(), Heap());
    StreamedClip empty;
    StreamedClipBuilder none(0, 0);
    none.WriteTo(empty, Heap());
    // Even without curves a built stream has its terminator frame.
    EXPECT_EQ(2u, empty.data.count);
    DeallocateIfSet(empty.data.begin(), Heap());
}

TEST(ClipStoredForms, RoundTripsByteForByte)
{
    ClipFixture f;
    std::vector<uint8_t> stream;
    WriteClipStream(*f.clip, stream);
    size_t consumed = 0;
    Clip* read = ReadClipStream(stream.data(), stream.size(), consumed, Heap());
    ASSERT_NE(nullptr, read);
    EXPECT_EQ(stream.size(), consumed);
    std::vector<uint8_t> again;
    WriteClipStream(*read, again);
    EXPECT_EQ(stream, again);

    BlobWriter blob;
    WriteClipBlob(blob, *f.clip);
    // The image is copied one 8-byte word into a new buffer, so it sits at another address and
    // keeps its alignment. The two extra words cover that step and the rounding of the size.
    std::vector<uint64_t> moved(blob.GetBuffer().size() / 8 + 2);
    std::memcpy(moved.data() + 1, blob.GetBuffer().data(), blob.GetBuffer().size());
    const Clip* relocated = reinterpret_cast<const Clip*>(moved.data() + 1);
    // The relocated image is one block inside the vector and is only read. It must not go to
    // DestroyClip.
    EXPECT_EQ(nullptr, ValidateClip(*relocated));
    BlobWriter blobAgain;
    WriteClipBlob(blobAgain, *relocated);
    EXPECT_EQ(blob.GetBuffer(), blobAgain.GetBuffer());
    DestroyClip(read, Heap());

    // An empty clip is eight zero words.
    Clip* empty = CreateClip(Heap());
    std::vector<uint8_t> zeros;
    WriteClipStream(*empty, zeros);
    EXPECT_EQ(std::vector<uint8_t>(32, 0), zeros);
    Clip* emptyRead = ReadClipStream(zeros.data(), zeros.size(), consumed, Heap());
    ASSERT_NE(nullptr, emptyRead);
    // Reading an empty clip must not allocate a sample array.
    EXPECT_TRUE(emptyRead->m_DenseClip.m_SampleArray.data.IsNull());
    DestroyClip(emptyRead, Heap());
    DestroyClip(empty, Heap());
}

// Each broken index or count is refused with its reason.
TEST(ClipStoredForms, ValidatorRefusesEachBrokenIndex)
{
    struct Case
    {
        const char* reason;
        void (*damage)(Clip&);
    };
    // Each change leaves the arrays where they are and touches only a count or a word, so the
    // fixture can still release the clip. In the fourth row data[1] is the key count of the first
    // frame.
    const Case cases[] = {
        { "streamed clip key names a curve past the curve count", [](Clip& c) { c.m_StreamedClip.curveCount = 1; } },
        { "streamed clip has no terminator frame", [](Clip& c) { c.m_StreamedClip.data.count -= 2; } },
        { "streamed clip has more curves than keys", [](Clip& c) { c.m_StreamedClip.curveCount = 0x3F000000u; } },
        { "streamed clip frame has more keys than words", [](Clip& c) { c.m_StreamedClip.data[1] = 1000000; } },
        { "dense clip sample count does not match its frames", [](Clip& c) { c.m_DenseClip.m_FrameCount += 1; } },
        { "dense clip has curves without frames", [](Clip& c) { c.m_DenseClip.m_FrameCount = 0; } },
    };
    for (const Case& c : cases)
    {
        ClipFixture f;
        c.damage(*f.clip);
        const char* reason = ValidateClip(*f.clip);
        ASSERT_NE(nullptr, reason) << c.reason;
        EXPECT_STREQ(c.reason, reason);
        std::vector<uint8_t> stream;
        // The writer stores the damaged clip as it is, so the reader has to refuse it, and with
        // the same reason as the validator.
        WriteClipStream(*f.clip, stream);
        size_t consumed;
        const char* error = nullptr;
        EXPECT_EQ(nullptr, ReadClipStream(stream.data(), stream.size(), consumed, Heap(), &error));
        EXPECT_STREQ(c.reason, error);
    }
    ClipFixture f;
    std::vector<uint8_t> stream;
    WriteClipStream(*f.clip, stream);
    // Steps of 7 bytes share no factor with the 4-byte words, so the cuts fall at every position
    // within a word. The full length is never tried, since it would succeed.
    for (size_t cut = 0; cut < stream.size(); cut += 7)
    {
        size_t consumed;
        EXPECT_EQ(nullptr, ReadClipStream(stream.data(), cut, consumed, Heap()));
    }
}
}
