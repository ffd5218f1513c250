/*
 * Compares the vertex kernels with plain matrix arithmetic, for skinning, strided transforms and
 * sprite vertices. The fixture's parameter sets a global switch before each test and clears it
 * afterwards, so the whole set runs once per code path. Sources are built from small tables, the
 * kernels write into Guarded buffers, and the results are checked float by float against RefPoint
 * and RefDir. Transformed values get a tolerance, while data that is only passed through has to
 * match exactly.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/VertexKernels.h"

namespace
{
// Every test runs with the fastest kernels the processor allows and with SSE only.
class VertexKernels : public ::testing::TestWithParam<bool>
{
protected:
    // The switch is global, so TearDown has to clear it or later tests in the same process would
    // keep running with SSE only.
    void SetUp() override { g_VertexKernelsForceSSE = GetParam(); }
    void TearDown() override { g_VertexKernelsForceSSE = false; }
};

// Guard floats around every buffer catch reads and writes outside the elements.
const float kGuard = 12345.0f;

// Four guard floats stand on each side of the elements. The elements start out as kGuard as well,
// so one that a kernel leaves unwritten shows up as 12345 in the comparison.
struct Guarded
{
    std::vector<float> data;
    explicit Guarded(size_t floats) : data(floats + 8, kGuard) {}
    float* get() { return data.data() + 4; }
    // The count has to be the one given to the constructor, because it locates the rear guard at 4
    // + floats.
    bool Intact(size_t floats) const
    {
        for (int i = 0; i < 4; ++i)
            if (data[i] != kGuard || data[4 + floats + i] != kGuard)
                return false;
        return true;
    }
};

// Combines translation, a rotation about a diagonal axis and a different scale per axis, so
// swapped rows, columns or axes change the result.
Matrix4x4f TestMatrix()
{
    Matrix4x4f m;
    m.SetTRS(Vector3f(1, 2, 3), AxisAngleToQuaternion(Normalize(Vector3f(1, 1, 0)), 0.7f), Vector3f(2, 1, 0.5f));
    return m;
}

// An eps of 0 asks for equal values, though 0 and -0 still pass.
void ExpectNear(const float* expected, const float* actual, int n, float eps = 1e-5f)
{
    for (int i = 0; i < n; ++i)
        EXPECT_NEAR(expected[i], actual[i], eps) << "float " << i;
}

// Reference: point or direction through a matrix, plain arithmetic.
Vector3f RefPoint(const Matrix4x4f& m, const float* v) { return m.MultiplyPoint3(Vector3f(v)); }
Vector3f RefDir(const Matrix4x4f& m, const float* v) { return m.MultiplyVector3(Vector3f(v)); }

// Each row is a position (3), a normal (3) and a tangent (4) whose last float is 1 or -1. Families
// with 3 or 6 floats use the front of the row.
const float kVerts[3][10] = {
    { 1, 2, 3, 0, 0, 1, 1, 0, 0, 1 },
    { -1, 0.5f, 2, 0, 1, 0, 0, 0, 1, -1 },
    { 4, -3, 0, 1, 0, 0, 0, 1, 0, 1 },
};

TEST_P(VertexKernels, SkinningFamilies)
{
    Matrix4x4f bones[3];
    bones[0] = TestMatrix();
    bones[1].SetTranslate(Vector3f(2, 0, 0));
    bones[2].SetScale(Vector3f(1, 3, 1));

    // The arguments are bone matrices, first source vertex, end of the source, influence records
    // and destination. The vertex count follows from the two source pointers.
    typedef void (*Kernel)(const Matrix4x4f*, const void*, const void*, const void*, void*);
    // Here bones is the number of influences per vertex, not the size of the matrix array, which
    // is three for every case.
    struct Case { Kernel kernel; int bones; int floats; };
    const Case cases[] = {
        { s_SkinVertices_NoNormals_NEON, 1, 3 }, { s_SkinVertices_NEON, 1, 6 }, { s_SkinVertices_Tangents_NEON, 1, 10 },
        { s_SkinVertices2Bones_NoNormals_NEON, 2, 3 }, { s_SkinVertices2Bones_NEON, 2, 6 }, { s_SkinVertices2Bones_Tangents_NEON, 2, 10 },
        { s_SkinVertices4Bones_NoNormals_NEON, 4, 3 }, { s_SkinVertices4Bones_NEON, 4, 6 }, { s_SkinVertices4Bones_Tangents_NEON, 4, 10 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.bones << " bones, " << c.floats << " floats");
        const int n = 3;
        // Eight floats per vertex fit the largest influence record, four weights and four indices.
        Guarded src(n * c.floats), dst(n * c.floats), infl(n * 8);
        for (int v = 0; v < n; ++v)
            std::memcpy(src.get() + v * c.floats, kVerts[v], c.floats * 4);
        // Vertex v: weights and bones chosen so that each vertex blends differently;
        // the weights do not sum to 1 for vertex 2.
        const float weights[3][4] = { { 1, 0, 0, 0 }, { 0.5f, 0.5f, 0, 0 }, { 0.25f, 0.5f, 0.5f, 0.25f } };
        // Vertex 2 names bone 2 twice, so with four influences that bone counts 0.25 + 0.25. With
        // two influences the vertex takes 0.25 of bone 2 and 0.5 of bone 1, 0.75 in all.
        const uint32_t indices[3][4] = { { 0, 1, 2, 0 }, { 0, 1, 2, 1 }, { 2, 1, 0, 2 } };
        // Record size in floats: a lone index for one bone, otherwise all weights followed by all
        // indices, so 4 for two bones and 8 for four.
        const int record = c.bones == 1 ? 1 : c.bones * 2;
        for (int v = 0; v < n; ++v)
        {
            float* r = infl.get() + v * record;
            // Indices are copied as bits into float storage; assigning them would convert them to
            // floating-point values.
            if (c.bones == 1)
                std::memcpy(r, &indices[v][0], 4);
            else
            {
                std::memcpy(r, weights[v], c.bones * 4);
                std::memcpy(r + c.bones, indices[v], c.bones * 4);
            }
        }
        std::vector<float> exact(src.get(), src.get() + n * c.floats); // reads past it show under the address sanitizer
        c.kernel(bones, exact.data(), exact.data() + exact.size(), infl.get(), dst.get());
        EXPECT_TRUE(dst.Intact(n * c.floats));
        for (int v = 0; v < n; ++v)
        {
            Matrix4x4f b;
            // The reference blends the matrices first and transforms once. The transform is
            // linear, so this equals blending the transformed results, even where the weights do
            // not sum to 1. The sum needs a zero start.
            b.SetZero();
            for (int k = 0; k < c.bones; ++k)
            {
                // Records for one bone carry no weight, so the bone counts in full.
                const float w = c.bones == 1 ? 1.0f : weights[v][k];
                for (int e = 0; e < 16; ++e)
                    b[e] += bones[indices[v][k]][e] * w;
            }
            const float* in = kVerts[v];
            const float* out = dst.get() + v * c.floats;
            ExpectNear(RefPoint(b, in).GetPtr(), out, 3);
            if (c.floats >= 6)
                ExpectNear(RefDir(b, in + 3).GetPtr(), out + 3, 3);
            if (c.floats == 10)
            {
                ExpectNear(RefDir(b, in + 6).GetPtr(), out + 6, 3);
                EXPECT_EQ(in[9], out[9]); // tangent w passes through
            }
        }
    }
}

TEST_P(VertexKernels, SkinningEdgeCases)
{
    // Identity bone: the source comes back unchanged.
    Matrix4x4f identity = Matrix4x4f::identity;
    float out[10];
    const uint32_t zero = 0;
    s_SkinVertices_Tangents_NEON(&identity, kVerts[1], kVerts[1] + 10, &zero, out);
    ExpectNear(kVerts[1], out, 10, 0.0f);

    // Half and half between a translation by (2, 0, 0) and the identity: moved by (1, 0, 0), normal unchanged.
    Matrix4x4f bones[2];
    bones[0].SetTranslate(Vector3f(2, 0, 0));
    bones[1] = Matrix4x4f::identity;
    const float record[4] = { 0.5f, 0.5f, 0, 0 };
    uint32_t idx[2] = { 0, 1 };
    float rec[4];
    // Two weights fill the first 8 bytes and two indices the next 8, the layout of a record with
    // two bones.
    std::memcpy(rec, record, 8);
    std::memcpy(rec + 2, idx, 8);
    const float v[6] = { 1, 1, 1, 0, 1, 0 };
    s_SkinVertices2Bones_NEON(bones, v, v + 6, rec, out);
    const float expected[6] = { 2, 1, 1, 0, 1, 0 };
    ExpectNear(expected, out, 6);

    // A non-uniform bone scale leaves the normal unnormalised.
    Matrix4x4f scale;
    scale.SetScale(Vector3f(1, 3, 1));
    s_SkinVertices_NEON(&scale, v, v + 6, &zero, out);
    // The normal (0, 1, 0) is stretched to (0, 3, 0), and out[4] is its y.
    EXPECT_FLOAT_EQ(3.0f, out[4]);

    // An empty range writes nothing.
    out[0] = kGuard;
    // Source start and end are equal, so the guard value placed in out[0] has to survive.
    s_SkinVertices_NEON(&scale, v, v, &zero, out);
    EXPECT_EQ(kGuard, out[0]);
}

TEST_P(VertexKernels, StridedTransforms)
{
    const Matrix4x4f m = TestMatrix();
    // Row 0 and row 1 of the table, every extra count, plus the tangent family; the
    // counts cover single vertices, whole groups of four and a remainder, and strides
    // of exactly the position (12 bytes) up to vertices with unused bytes.
    for (int count : { 1, 4, 7 })
        for (int pad : { 0, 1 })
            for (int channels = 0; channels < 3; ++channels)
                for (int n = 0; n <= 5; ++n)
                {
                    SCOPED_TRACE(testing::Message() << "count " << count << " pad " << pad << " channels " << channels << " extra " << n);
                    // 0 is position only, 1 adds the normal and 2 adds the tangent.
                    const int vertexFloats = channels == 0 ? 3 : (channels == 1 ? 6 : 10);
                    // The pad float belongs to the source stride but not to the output. With a
                    // normal, two extras and a pad, the source steps by 9 floats and the output by
                    // 8.
                    const int strideFloats = vertexFloats + n + pad;
                    const int outFloats = vertexFloats + n;
                    Guarded src(count * strideFloats), dst(count * outFloats);
                    std::vector<float> verts(count * 10);
                    for (int v = 0; v < count; ++v)
                    {
                        // Whole numbers from -5 to 5 that differ between vertices, with a tangent
                        // sign that alternates from -1.
                        for (int k = 0; k < 10; ++k)
                            verts[v * 10 + k] = k == 9 ? (v % 2 ? 1.0f : -1.0f) : float((v * 7 + k * 3) % 11) - 5.0f;
                        std::memcpy(src.get() + v * strideFloats, &verts[v * 10], vertexFloats * 4);
                        // The value names its vertex and slot: slot 1 of vertex 2 holds 201. The
                        // pad is filled as well, so copying one float too many from the last
                        // vertex would hit the rear guard.
                        for (int k = 0; k < n + pad; ++k)
                            src.get()[v * strideFloats + vertexFloats + k] = 100.0f * v + k;
                    }
                    TransformVerticesStridedFunc f = nullptr;
                    // The table is indexed by channel set and extra count for the first two sets;
                    // the tangent kernels are listed by name in the same order of extras.
                    if (channels < 2)
                        f = s_TransformVerticesStridedTable[channels][n];
                    else
                    {
                        const TransformVerticesStridedFunc tangents[6] = { s_TransformVertices_Strided_XYZNT_0_NEON, s_TransformVertices_Strided_XYZNT_1_NEON,
                            s_TransformVertices_Strided_XYZNT_2_NEON, s_TransformVertices_Strided_XYZNT_3_NEON, s_TransformVertices_Strided_XYZNT_4_NEON,
                            s_TransformVertices_Strided_XYZNT_5_NEON };
                        f = tangents[n];
                    }
                    // A copy of exactly the source's size: the address sanitizer build catches reads past it.
                    std::vector<float> exact(src.get(), src.get() + count * strideFloats);
                    // The third argument points at the first vertex's extra data, and the last is
                    // the source stride in bytes.
                    f(exact.data(), exact.data() + exact.size(), exact.data() + vertexFloats, &m, dst.get(), strideFloats * 4);
                    EXPECT_TRUE(dst.Intact(count * outFloats));
                    for (int v = 0; v < count; ++v)
                    {
                        const float* in = &verts[v * 10];
                        const float* out = dst.get() + v * outFloats;
                        ExpectNear(RefPoint(m, in).GetPtr(), out, 3, 1e-4f);
                        if (channels >= 1)
                            ExpectNear(RefDir(m, in + 3).GetPtr(), out + 3, 3, 1e-4f);
                        if (channels == 2)
                        {
                            ExpectNear(RefDir(m, in + 6).GetPtr(), out + 6, 3, 1e-4f);
                            EXPECT_EQ(in[9], out[9]);
                        }
                        // Extras are plain copies, so they are compared without a tolerance.
                        for (int k = 0; k < n; ++k)
                            EXPECT_EQ(100.0f * v + k, out[vertexFloats + k]);
                    }
                }
}

TEST_P(VertexKernels, StridedExtraBytesFromInsideTheVertex)
{
    // 20-byte vertices, extra data 12 bytes in: the destination's last 8 bytes equal the source's.
    const Matrix4x4f m = TestMatrix();
    const float src[2][5] = { { 1, 2, 3, 0.25f, 0.75f }, { 4, 5, 6, 0.5f, 1.0f } };
    float dst[2][5];
    s_TransformVertices_Strided_XYZ_2_NEON(src, src + 2, &src[0][3], &m, dst, 20);
    for (int v = 0; v < 2; ++v)
    {
        ExpectNear(RefPoint(m, src[v]).GetPtr(), dst[v], 3);
        // A comparison of bytes, because the extra data must arrive unconverted.
        EXPECT_EQ(0, std::memcmp(&src[v][3], &dst[v][3], 8));
    }
}

TEST_P(VertexKernels, SpriteVertices)
{
    const uint32_t color = 0x80FF4020u;
    const float src[2][5] = { { 1, 2, 0, 0.25f, 0.75f }, { -1, 3, 0, 1.0f, 0.0f } };
    for (int channels = 0; channels < 3; ++channels)
    {
        SCOPED_TRACE(channels);
        // Position, a colour word and two copied floats make 6; the normal adds 3 and the tangent
        // 4 more.
        const int outFloats = channels == 0 ? 6 : (channels == 1 ? 9 : 13);
        Guarded dst(2 * outFloats);
        // The identity gives the tangent case a fixed expected normal and tangent, while the other
        // two cases use the mixed matrix.
        const Matrix4x4f m = channels == 2 ? Matrix4x4f::identity : TestMatrix();
        if (channels == 0)
            s_TransformSpriteVertices_XYZ_NEON(src, src + 2, &m, dst.get(), color);
        else if (channels == 1)
            s_TransformSpriteVertices_XYZN_NEON(src, src + 2, &m, dst.get(), color);
        else
            s_TransformSpriteVertices_XYZNT_NEON(src, src + 2, &m, dst.get(), color);
        EXPECT_TRUE(dst.Intact(2 * outFloats));
        for (int v = 0; v < 2; ++v)
        {
            const float* out = dst.get() + v * outFloats;
            ExpectNear(RefPoint(m, src[v]).GetPtr(), out, 3);
            const float* tail = out + 3;
            if (channels >= 1)
            {
                // The expected normal is minus elements 8 to 10 of the matrix, with no
                // normalising.
                const float normal[3] = { -m[8], -m[9], -m[10] };
                ExpectNear(normal, tail, 3, 0.0f);
                tail += 3;
            }
            if (channels == 2)
            {
                const float expected[7] = { 0, 0, -1, 1, 0, 0, -1 }; // identity: normal and tangent
                ExpectNear(expected, out + 3, 7, 0.0f);
                tail += 4;
            }
            // The colour is stored as an integer among floats, so its bits are copied out before
            // comparing. tail points just past whatever normal and tangent the channel set has.
            uint32_t c;
            std::memcpy(&c, tail, 4);
            EXPECT_EQ(color, c);
            EXPECT_EQ(src[v][3], tail[1]);
            EXPECT_EQ(src[v][4], tail[2]);
        }
    }

    // A range of one vertex writes exactly one element.
    Guarded one(6);
    const Matrix4x4f m = TestMatrix();
    s_TransformSpriteVertices_XYZ_NEON(src, src + 1, &m, one.get(), color);
    // The buffer holds a single element, so writing a second one would overwrite the guard behind
    // it.
    EXPECT_TRUE(one.Intact(6));
}

INSTANTIATE_TEST_SUITE_P(Paths, VertexKernels, ::testing::Values(false, true),
    [](const ::testing::TestParamInfo<bool>& info) { return std::string(info.param ? "SSE" : "Best"); });
}
