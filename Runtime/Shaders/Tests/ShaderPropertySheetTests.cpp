/*
 * Checks the property sheet, which stores values of several kinds under names, and the deferred
 * sheet that queues additions. Properties of one kind sit in one run of indices, so adding one can
 * shift the index of others, while the byte offset of a value stays put. The tests follow values
 * through setting, capping, gamma marking, hashing, the flat block form and copy on write. Texture
 * properties bring companion vectors, which are tied to them by an index relative to the vector
 * run or, failing that, by name.
 */
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Math/SphericalHarmonicsL2.h"
#include "Runtime/Shaders/ShaderImpl/BuiltinShaderParamNames.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Shaders/Tests/ConsoleCapture.h"

namespace
{

// Returns the first index of each kind followed by the property count, so neighbouring entries
// differ by the size of a kind. {0, 2, 3, 3, 3, 3, 3} means two floats, one vector and nothing
// else.
std::vector<uint32_t> KindStarts(const ShaderPropertySheet& sheet)
{
    std::vector<uint32_t> starts;
    for (int k = 0; k < kShaderPropKindCount; ++k)
        starts.push_back(uint32_t(sheet.GetKindBegin(ShaderPropertyKind(k))));
    starts.push_back(uint32_t(sheet.GetPropertyCount()));
    return starts;
}

// GoogleTest builds a new fixture for each test, so every test using it starts with an empty
// sheet; the names are only shorthand.
struct ShaderPropertySheetTest : ::testing::Test
{
    ShaderPropertySheet sheet{kMemShader};
    const FastPropertyName a{"_SheetA"}, b{"_SheetB"}, c{"_SheetC"}, v{"_SheetV"}, w{"_SheetW"}, m{"_SheetM"};
};
}

TEST_F(ShaderPropertySheetTest, KindsStayTogetherAndOffsetsNeverMove)
{
    EXPECT_EQ(-1, sheet.FindPropertyOffset(a, kShaderPropFloat));

    sheet.SetFloat(a, 0, 1.0f);
    sheet.SetFloat(b, 0, 2.0f);
    sheet.SetVector(v, Vector4f(1, 2, 3, 4), 0);
    EXPECT_EQ((std::vector<uint32_t>{0, 2, 3, 3, 3, 3, 3}), KindStarts(sheet));
    const int vOffset = sheet.FindPropertyOffset(v, kShaderPropVector);
    // The two floats before it take 4 bytes each, hence 8.
    EXPECT_EQ(8, vOffset);

    // The new float moves the vector from index 2 to 3, but its value stays at byte 8. An index is
    // therefore stale after an insertion, while an offset can be kept.
    sheet.SetFloat(c, 0, 3.0f);
    EXPECT_EQ((std::vector<uint32_t>{0, 3, 4, 4, 4, 4, 4}), KindStarts(sheet));
    EXPECT_EQ(vOffset, sheet.FindPropertyOffset(v, kShaderPropVector));

    sheet.SetMatrix(m, Matrix4x4f(), 0);
    sheet.SetVector(w, Vector4f(5, 6, 7, 8), 0);
    EXPECT_EQ((std::vector<uint32_t>{0, 3, 5, 6, 6, 6, 6}), KindStarts(sheet));

    // Overwrite keeps the property count; a name is searched only within its kind.
    sheet.SetFloat(b, 0, 20.0f);
    sheet.SetVector(v, Vector4f(-1, -2, -3, -4), 0);
    EXPECT_EQ(6, sheet.GetPropertyCount());
    EXPECT_EQ(-1, sheet.FindPropertyIndex(v, kShaderPropFloat));
    EXPECT_TRUE(sheet.HasProperty(m));
    EXPECT_FALSE(sheet.HasProperty(FastPropertyName("_SheetAbsent")));

    const float expectedFloats[] = {1, 20, 3};
    const FastPropertyName floatNames[] = {a, b, c};
    // Values are found by name again because the insertions above have moved indices.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(expectedFloats[i], sheet.GetFloat(sheet.FindPropertyIndex(floatNames[i], kShaderPropFloat)));
    EXPECT_EQ(Vector4f(-1, -2, -3, -4), sheet.GetVector(sheet.FindPropertyIndex(v, kShaderPropVector)));
    EXPECT_EQ(Vector4f(5, 6, 7, 8), sheet.GetVector(sheet.FindPropertyIndex(w, kShaderPropVector)));
    EXPECT_EQ(1u, sheet.GetMatrixArray(m).size());

    // On an existing vector only the chosen component changes and the passed vector is ignored:
    // (5, 6, 7, 8) becomes (5, 6, 70, 8). For a new name that vector is the starting value, so (1,
    // 1, 1, 1) becomes (9, 1, 1, 1).
    sheet.SetVectorComponent(w, 2, Vector4f(), 0, 70.0f);
    sheet.SetVectorComponent(FastPropertyName("_SheetFresh"), 0, Vector4f(1, 1, 1, 1), 0, 9.0f);
    EXPECT_EQ(Vector4f(5, 6, 70, 8), sheet.GetVector(sheet.FindPropertyIndex(w, kShaderPropVector)));
    EXPECT_EQ(Vector4f(9, 1, 1, 1), sheet.GetVector(sheet.FindPropertyIndex(FastPropertyName("_SheetFresh"), kShaderPropVector)));

    // Walking the vector kind sees exactly the vectors.
    int vectors = 0;
    for (int i = sheet.GetKindBegin(kShaderPropVector); i < sheet.GetKindEnd(kShaderPropVector); ++i, ++vectors)
        EXPECT_TRUE(sheet.GetName(i) == v || sheet.GetName(i) == w || sheet.GetName(i) == FastPropertyName("_SheetFresh"));
    EXPECT_EQ(3, vectors);
}

TEST_F(ShaderPropertySheetTest, ArraysAreCappedWithWarnings)
{
    ConsoleCapture capture;
    // An empty array is refused with -1 and leaves no property behind.
    EXPECT_EQ(-1, sheet.SetArray(a, kShaderPropFloat, nullptr, 0));
    EXPECT_EQ(0, sheet.GetPropertyCount());

    std::vector<float> many(2000, 1.5f);
    const int big = sheet.SetArray(b, kShaderPropFloat, many.data(), 2000);
    EXPECT_EQ(1023, sheet.GetArraySize(big));
    EXPECT_NE(std::string::npos, CapturedConsole().find("Property (_SheetB) exceeds maximum allowed array size (2000). Cap to (1023)."));
    // Only the capped size takes up room: 1023 floats of 4 bytes, 4092 bytes in all.
    EXPECT_EQ(1023u * 4, sheet.GetValueBufferSize());

    // Drops the first warning, so the search below can only match the new one.
    CapturedConsole().clear();
    sheet.SetFloat(a, 0, 7.0f);
    const float five[5] = {1, 2, 3, 4, 5};
    // SetFloat made this property with room for one element, and that size is fixed from then on.
    // Of the five values only the first is stored.
    const int single = sheet.SetArray(a, kShaderPropFloat, five, 5);
    EXPECT_EQ(1, sheet.GetArraySize(single));
    EXPECT_EQ(1.0f, sheet.GetFloat(single));
    EXPECT_NE(std::string::npos, CapturedConsole().find("Property (_SheetA) exceeds previous array size (5 vs 1). Cap to previous size."));
    // The big array's bytes were not touched by the capped write.
    float last;
    // Element 1022 is the last of the 1023 and starts at byte 4088.
    std::memcpy(&last, sheet.GetValueData(sheet.FindPropertyIndex(b, kShaderPropFloat)) + 1022 * 4, 4);
    EXPECT_EQ(1.5f, last);
}

TEST_F(ShaderPropertySheetTest, GammaConversionRoundTrips)
{
    // This is the sRGB curve: ((0.5 + 0.055) / 1.055) ^ 2.4 is about 0.21404.
    EXPECT_NEAR(0.21404114f, ShaderGammaToLinear(0.5f), 1e-6f);
    EXPECT_NEAR(0.5f, ShaderLinearToGamma(ShaderGammaToLinear(0.5f)), 1e-6f);
    EXPECT_EQ(1.0f, ShaderGammaToLinear(1.0f));
    // Negative input comes out as 0.
    EXPECT_EQ(0.0f, ShaderLinearToGamma(-1.0f));

    // Without player settings there is no linear colour space: values are kept as given.
    sheet.SetFloat(a, kShaderPropFlagGamma, 0.5f);
    const int index = sheet.FindPropertyIndex(a, kShaderPropFloat);
    EXPECT_NE(0u, sheet.GetDescriptor(index) & kShaderPropGammaMark);
    sheet.SetFloat(a, 0, 0.25f); // the mark stays
    EXPECT_NE(0u, sheet.GetDescriptor(index) & kShaderPropGammaMark);
    // In colour space 1 a marked value may be stored converted, so the exact comparison is made
    // only outside it.
    if (GetActiveColorSpace() != 1)
    {
        EXPECT_EQ(0.25f, sheet.GetFloat(index));
    }
}

TEST_F(ShaderPropertySheetTest, CopyHashFlatFormAndCopyOnWrite)
{
    ShaderPropertySheet empty(kMemShader);
    EXPECT_EQ(36u, empty.GetFlatSize());
    // The 0xAB filling shows that WriteFlat writes all 36 bytes, zeros included, and does not rely
    // on a cleared buffer.
    std::vector<uint8_t> emptyFlat(36, 0xAB);
    empty.WriteFlat(emptyFlat.data());
    EXPECT_EQ(std::vector<uint8_t>(36, 0), emptyFlat);

    sheet.SetFloat(a, 0, 1.0f);
    sheet.SetVector(v, Vector4f(1, 2, 3, 4), 0);
    sheet.SetBuffer(c, 77, 0);
    // The hashes are read only after ComputeHash, which is called again on the copy once its
    // vector has changed.
    sheet.ComputeHash();
    EXPECT_NE(0u, sheet.GetLayoutHash());

    ShaderPropertySheet copy(kMemShader, sheet);
    copy.SetVector(v, Vector4f(1, 2, 3, 5), 0);
    copy.ComputeHash();
    // Same names, kinds and sizes give the same layout hash; the one changed component, 4 to 5,
    // shows only in the content hash.
    EXPECT_EQ(sheet.GetLayoutHash(), copy.GetLayoutHash());
    EXPECT_NE(sheet.GetContentHash(), copy.GetContentHash());

    // Words rather than bytes give the block 4-byte alignment and let single fields be altered
    // below; the ASSERT confirms that no remainder is lost in the division.
    std::vector<uint32_t> block(sheet.GetFlatSize() / 4);
    ASSERT_EQ(sheet.GetFlatSize(), block.size() * 4);
    sheet.WriteFlat(reinterpret_cast<uint8_t*>(block.data()));
    const std::vector<uint32_t> pristine = block;
    ShaderPropertySheet flat(kMemShader);
    // The sheet goes on using this block instead of copying it, so the block must outlive the
    // borrowing.
    ASSERT_TRUE(flat.ReadFlat(reinterpret_cast<uint8_t*>(block.data()), block.size() * 4));
    EXPECT_EQ(KindStarts(sheet), KindStarts(flat));
    EXPECT_EQ(Vector4f(1, 2, 3, 4), flat.GetVector(flat.FindPropertyIndex(v, kShaderPropVector)));
    // The hash matches without a ComputeHash call on the sheet that was read.
    EXPECT_EQ(sheet.GetContentHash(), flat.GetContentHash());
    // Writing to a sheet over a borrowed block leaves the block alone.
    flat.SetVector(v, Vector4f(9, 9, 9, 9), 0);
    flat.SetFloat(b, 0, 2.0f);
    EXPECT_EQ(pristine, block);
    EXPECT_EQ(Vector4f(9, 9, 9, 9), flat.GetVector(flat.FindPropertyIndex(v, kShaderPropVector)));

    // Malformed blocks are refused: a count beyond the block, an offset beyond the values.
    {
        ConsoleCapture capture;
        std::vector<uint32_t> bad = pristine;
        // Word 6 is the last of the seven kind starts, the property count. Raised from 3 to 1000,
        // it asks for more names and descriptors than the block has.
        bad[6] = 1000;
        EXPECT_FALSE(flat.ReadFlat(reinterpret_cast<uint8_t*>(bad.data()), bad.size() * 4));
        // A refused read leaves the sheet empty; the properties it held before are gone.
        EXPECT_EQ(0, flat.GetPropertyCount());
        bad = pristine;
        // Skips seven kind starts, three names and the float's descriptor. Setting the low 20 bits
        // pushes the vector's offset far past the values.
        bad[7 + 3 + 1] |= 0xFFFFF; // descriptor of the vector
        EXPECT_FALSE(flat.ReadFlat(reinterpret_cast<uint8_t*>(bad.data()), bad.size() * 4));
        // 20 bytes cannot even hold the 36 of an empty sheet.
        EXPECT_FALSE(flat.ReadFlat(reinterpret_cast<uint8_t*>(bad.data()), 20));
    }

    // Copy on write.
    ShaderPropertySheet* holder = nullptr;
    // With a null holder a sheet is created and stored in it. As long as the holder is the only
    // owner, further calls return the same sheet.
    ShaderPropertySheet* first = ShaderPropertySheet::GetWritable(holder, kMemShader);
    first->SetFloat(a, 0, 3.0f);
    EXPECT_EQ(first, ShaderPropertySheet::GetWritable(holder, kMemShader));
    // A second owner forces the next GetWritable to put a copy into the holder and give up the
    // holder's reference to the old sheet, so the count goes from 2 back to 1.
    first->Retain();
    ShaderPropertySheet* shared = first;
    ShaderPropertySheet* second = ShaderPropertySheet::GetWritable(holder, kMemShader);
    EXPECT_NE(shared, second);
    EXPECT_EQ(1, shared->GetRefCount());
    second->SetFloat(a, 0, 4.0f);
    EXPECT_EQ(3.0f, shared->GetFloat(shared->FindPropertyIndex(a, kShaderPropFloat)));
    // One release for each owner: the reference taken by Retain, and the one held through the
    // holder.
    shared->Release();
    holder->Release();

    sheet.Clear(true);
    EXPECT_EQ((std::vector<uint32_t>{0, 0, 0, 0, 0, 0, 0}), KindStarts(sheet));
    EXPECT_EQ(0u, sheet.GetValueBufferSize());
}

TEST_F(ShaderPropertySheetTest, ReadSHShaderConstantsFromSheet)
{
    for (int i = 0; i < kSHShaderConstantCount; ++i)
    {
        // The SH names must have consecutive built-in indices in the order of the name table,
        // since each expected index is the first one plus i.
        int index = -1;
        EXPECT_TRUE(GetBuiltinVectorPropertyIndex(kSHShaderConstantNames[i], index));
        EXPECT_EQ(kFirstSHBuiltinVectorIndex + i, index);
    }

    Vector4f out[kSHShaderConstantCount];
    // A null sheet is allowed and gives the defaults: zero everywhere except kSHC, whose w is 1.
    ReadSHShaderConstants(nullptr, out);
    for (int i = 0; i < kSHShaderConstantCount; ++i)
        EXPECT_EQ(i == kSHC ? Vector4f(0, 0, 0, 1) : Vector4f(0, 0, 0, 0), out[i]);

    sheet.SetFloat(FastPropertyName("sedge_SHAr"), 0, 5.0f); // a float of that name is no vector
    sheet.SetVector(FastPropertyName("sedge_SHAb"), Vector4f(1, 2, 3, 4), 0);
    sheet.SetVector(FastPropertyName("sedge_SHC"), Vector4f(5, 6, 7, 8), 0);
    // These three must not reach the output: two are built-in vectors outside the SH indices, and
    // the last is no built-in despite its similar name.
    sheet.SetVector(FastPropertyName("sedge_DynamicLightmapST"), Vector4f(9, 9, 9, 9), 0); // index 67
    sheet.SetVector(FastPropertyName("_Time"), Vector4f(9, 9, 9, 9), 0);                   // index 75
    sheet.SetVector(FastPropertyName("_SHUnrelated"), Vector4f(9, 9, 9, 9), 0);
    ReadSHShaderConstants(&sheet, out);
    EXPECT_EQ(Vector4f(1, 2, 3, 4), out[kSHAb]);
    EXPECT_EQ(Vector4f(5, 6, 7, 8), out[kSHC]);
    for (int i : {kSHAr, kSHAg, kSHBr, kSHBg, kSHBb})
        EXPECT_EQ(Vector4f(0, 0, 0, 0), out[i]) << i;
}

namespace
{
// EXPECT_GE records a missing name but does not stop the function, so the -99 vector is returned
// to avoid reading at index -1.
Vector4f VectorNamed(const ShaderPropertySheet& sheet, const char* name)
{
    const int index = sheet.FindPropertyIndex(FastPropertyName(name), kShaderPropVector);
    EXPECT_GE(index, 0) << name;
    return index < 0 ? Vector4f(-99, -99, -99, -99) : sheet.GetVector(index);
}

// False means either that no such vector exists or that it lacks the companion mark.
bool IsCompanion(const ShaderPropertySheet& sheet, const char* name)
{
    const int index = sheet.FindPropertyIndex(FastPropertyName(name), kShaderPropVector);
    return index >= 0 && (sheet.GetDescriptor(index) & kShaderPropTextureCompanionMark) != 0;
}
}

TEST_F(ShaderPropertySheetTest, TexturePropertiesAndCompanions)
{
    sheet.SetFloat(a, 0, 1.0f);
    sheet.SetVector(v, Vector4f(1, 2, 3, 4), 0);
    const TexturePropertyNames mainTex(FastPropertyName("_MainTex"));
    // Both scales are within a hair of 1 and are expected back as exactly 1. When only x is that
    // close, as in the later call with y at 2, x keeps its value. The vector holds the scale in x
    // and y and the offset in z and w.
    sheet.SetTextureScaleOffset(mainTex, Vector2f(1.0000005f, 0.9999995f), Vector2f(0.5f, 0.0f));
    EXPECT_EQ(Vector4f(1, 1, 0.5f, 0), VectorNamed(sheet, "_MainTex_ST"));
    EXPECT_EQ(Vector4f(1, 1, 1, 1), VectorNamed(sheet, "_MainTex_TexelSize"));
    EXPECT_EQ(Vector4f(1, 1, 0, 0), VectorNamed(sheet, "_MainTex_HDR"));
    for (const char* name : {"_MainTex_ST", "_MainTex_TexelSize", "_MainTex_HDR"})
        EXPECT_TRUE(IsCompanion(sheet, name)) << name;
    EXPECT_FALSE(IsCompanion(sheet, "_SheetV"));

    const int texture = sheet.FindPropertyIndex(mainTex.name, kShaderPropTexture);
    const ShaderTextureValue fresh = sheet.GetTextureValue(texture);
    EXPECT_EQ(0u, fresh.binding.textureID);
    // A property created through its scale and offset has no texture yet, and 1 lets it accept any
    // dimension.
    EXPECT_EQ(1, fresh.binding.declaredDimension);
    EXPECT_EQ(-1, fresh.binding.defaultTextureName);
    EXPECT_EQ(1, fresh.scaleOffsetIndex); // after the vector that was there first

    // Floats added later shift the vectors; companions are still found by relative index.
    sheet.SetFloat(b, 0, 2.0f);
    // The added float moves the scale vector from index 2 to 3, but counted from the start of the
    // vectors it is still 1, so the stored index needs no update.
    sheet.SetTextureScaleOffset(mainTex, Vector2f(1.0000005f, 2.0f), Vector2f(0, 0));
    EXPECT_EQ(Vector4f(1.0000005f, 2.0f, 0, 0), VectorNamed(sheet, "_MainTex_ST"));
    // Component 3 is the y offset; the other three keep their values.
    sheet.SetTextureScaleOffsetComponent(mainTex, 3, 0.25f);
    EXPECT_EQ(Vector4f(1.0000005f, 2.0f, 0, 0.25f), VectorNamed(sheet, "_MainTex_ST"));

    sheet.SetTextureFromID(mainTex, 42, 64, 32, 1.0f / 64, 1.0f / 32);
    // Texel size is laid out as 1 / width, 1 / height, width, height.
    EXPECT_EQ(Vector4f(1.0f / 64, 1.0f / 32, 64, 32), VectorNamed(sheet, "_MainTex_TexelSize"));
    const TexturePropertyNames detail(FastPropertyName("_Detail"));
    sheet.SetTextureFromID(detail, 42, 8, 8, 0.125f, 0.125f);
    EXPECT_EQ(2, sheet.GetTextureValue(sheet.FindPropertyIndex(detail.name, kShaderPropTexture)).binding.dimension);

    // Clears the ID in both properties that use it, but leaves the texel size as it was.
    sheet.ClearTextureReferences(42);
    EXPECT_EQ(0u, sheet.GetTextureValue(sheet.FindPropertyIndex(mainTex.name, kShaderPropTexture)).binding.textureID);
    EXPECT_EQ(0u, sheet.GetTextureValue(sheet.FindPropertyIndex(detail.name, kShaderPropTexture)).binding.textureID);
    EXPECT_EQ(Vector4f(0.125f, 0.125f, 8, 8), VectorNamed(sheet, "_Detail_TexelSize"));

    // Copy into a sheet with another layout: binding and companions travel by name.
    ShaderPropertySheet other(kMemShader);
    // The extra vector makes relative positions in this sheet differ from those in the source, so
    // a companion index copied as it stands would point at the wrong vector.
    other.SetVector(w, Vector4f(0, 0, 0, 0), 0);
    sheet.SetTextureID(mainTex.name, 7, 2, 3);
    EXPECT_TRUE(other.CopyTextureProperty(mainTex, sheet));
    EXPECT_FALSE(other.CopyTextureProperty(TexturePropertyNames(FastPropertyName("_Absent")), sheet));
    const ShaderTextureValue copied = other.GetTextureValue(other.FindPropertyIndex(mainTex.name, kShaderPropTexture));
    EXPECT_EQ(7u, copied.binding.textureID);
    EXPECT_EQ(3u, copied.binding.textureExtra);
    // The source's index means nothing here, so -1 is stored and later calls find the companion by
    // name.
    EXPECT_EQ(-1, copied.scaleOffsetIndex);
    EXPECT_EQ(Vector4f(1.0000005f, 2.0f, 0, 0.25f), VectorNamed(other, "_MainTex_ST"));
    EXPECT_TRUE(IsCompanion(other, "_MainTex_ST"));
    other.SetTextureScaleOffset(mainTex, Vector2f(3, 3), Vector2f(0, 0));
    EXPECT_EQ(Vector4f(3, 3, 0, 0), VectorNamed(other, "_MainTex_ST"));
    EXPECT_EQ(4, other.GetKindEnd(kShaderPropVector)); // re-found, not duplicated
}

TEST_F(ShaderPropertySheetTest, TextureDimensionMismatchIsReportedAndNotBound)
{
    // The third value declares a cube, dimension 4, while no texture is bound yet.
    ShaderTextureValue cube = {{0, 0, 4, 0, 0, -1}, -1, -1, -1};
    const FastPropertyName env("_EnvCube");
    sheet.SetTextureValue(env, cube);
    ConsoleCapture capture;
    sheet.SetTextureID(env, 5, 4, 0);
    // Matching dimensions assign silently, so the message searched for below can only come from
    // the 2D texture.
    EXPECT_EQ("", CapturedConsole());
    sheet.SetTextureID(env, 6, 2, 0);
    EXPECT_NE(std::string::npos, CapturedConsole().find("Error assigning 2D texture to CUBE texture property '_EnvCube': Dimensions must match"));
    // The 2D texture is not left bound: the cube stays.
    const ShaderTextureValue stored = sheet.GetTextureValue(sheet.FindPropertyIndex(env, kShaderPropTexture));
    EXPECT_EQ(5u, stored.binding.textureID);
    EXPECT_EQ(4, stored.binding.dimension);
    EXPECT_EQ(0, sheet.GetKindEnd(kShaderPropVector)); // SetTextureID adds no companions
}

TEST(ShaderPropertySheetDeferred, CommitPendingMergesIntoKindBlocks)
{
    DeferredShaderPropertySheet sheet(kMemShader);
    const FastPropertyName f1("_DeferredF1"), f2("_DeferredF2"), vec("_DeferredV"), mat("_DeferredM");
    sheet.SetFloat(f1, 0, 1.0f);
    Matrix4x4f matrix;
    matrix.m_Data[5] = 3.0f;
    sheet.SetMatrix(mat, matrix, 0);

    const float two = 2.0f;
    const Vector4f vecValue(4, 5, 6, 7);
    // QueuePending returns the position in the queue, not a property index.
    EXPECT_EQ(0, sheet.QueuePending(f2, kShaderPropFloat, 1, &two));
    EXPECT_EQ(1, sheet.QueuePending(vec, kShaderPropVector, 1, &vecValue));
    // Textures cannot be queued; -1 reports the refusal and the queue keeps its two entries.
    EXPECT_EQ(-1, sheet.QueuePending(FastPropertyName("_DeferredT"), kShaderPropTexture, 1, nullptr));
    EXPECT_EQ(1, sheet.FindPending(vec, kShaderPropVector));
    EXPECT_EQ(-1, sheet.FindPending(vec, kShaderPropFloat));

    sheet.CommitPending();
    EXPECT_EQ(0u, sheet.GetPendingCount());
    // The queued float joins the float already there and the vector goes in before the matrix,
    // whose index moves from 1 to 3.
    EXPECT_EQ((std::vector<uint32_t>{0, 2, 3, 4, 4, 4, 4}), KindStarts(sheet));
    EXPECT_EQ(f1, sheet.GetName(0));
    EXPECT_EQ(f2, sheet.GetName(1));
    EXPECT_EQ(vec, sheet.GetName(2));
    EXPECT_EQ(mat, sheet.GetName(3));
    EXPECT_EQ(1.0f, sheet.GetFloat(0));
    EXPECT_EQ(2.0f, sheet.GetFloat(1));
    EXPECT_EQ(vecValue, sheet.GetVector(2));
    // The marked element shows that the matrix kept its value through that move.
    EXPECT_EQ(3.0f, sheet.GetMatrixArray(mat)[0].m_Data[5]);

    // Entries whose bytes were cleared away are dropped.
    sheet.QueuePending(FastPropertyName("_DeferredLate"), kShaderPropVector, 1, nullptr);
    sheet.Clear(false);
    sheet.CommitPending();
    EXPECT_EQ(0, sheet.GetPropertyCount());
}
