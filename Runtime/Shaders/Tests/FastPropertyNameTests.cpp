/*
 * Checks how property names map to integer ids and back. The top two bits of an id give its kind:
 * names registered at run time stay below 0x40000000, while built-in vectors, matrices and
 * textures start at 0x40000000, 0x80000000 and 0xC0000000, with the table index in the low bits.
 * The registry is shared by the whole process and hands out consecutive numbers, so tests that
 * compare ids need names used nowhere else.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "Runtime/Shaders/ShaderImpl/BuiltinShaderParamNames.h"
#include "Runtime/Shaders/ShaderImpl/FastPropertyName.h"

namespace
{
// Bound during static initialisation, before the registry starts.
FastPropertyName s_EarlyCustom("_EarlyBoundTestName");
// Constructed before main runs, so the id must be filled in later, when the registry starts; a
// test below reads it back.
FastPropertyName s_EarlyBuiltin("sedge_SHAg");

int32_t ID(const char* name) { return FastPropertyName::PropertyToID(name); }
}

TEST(ShaderPropertyName, IdKindsAndUnsetName)
{
    EXPECT_EQ(-1, ID("<noninit>"));
    EXPECT_EQ(-1, ID(nullptr));
    EXPECT_STREQ("<noninit>", FastPropertyName().GetName());
    // The empty name owns id 0, which is why registered names start at 1.
    EXPECT_EQ(0, ID(""));

    const FastPropertyName custom("_ShaderTestColor");
    EXPECT_GE(custom.index, 1);
    EXPECT_LT(uint32_t(custom.index), 0x40000000u);
    EXPECT_FALSE(custom.IsBuiltin());

    // Several rows give different spellings of one entry, and these must share an id. The low bits
    // are the index: 0x40000044 is vector 68.
    const struct { const char* name; uint32_t id; } builtins[] = {
        {"sedge_LightColor0", 0x40000000u}, {"sedge_LightColor", 0x40000000u}, {"glstate_light0_diffuse", 0x40000000u},
        {"sedge_SHAr", 0x40000044u}, {"sedge_SHC", 0x4000004Au}, {"sedge_HalfStereoSeparation", 0x40000078u},
        {"glstate_matrix_projection", 0x80000000u}, {"_World2Shadow", 0x80000006u}, {"sedge_World2Shadow0", 0x80000006u},
        {"sedge_WorldToShadow", 0x80000006u}, {"sedge_MatrixPreviousMI", 0x80000014u},
        {"white", 0xC0000000u}, {"sedge_ProbeVolumeSH", 0xC0000019u},
    };
    for (const auto& b : builtins)
        EXPECT_EQ(b.id, uint32_t(ID(b.name))) << b.name;

    EXPECT_TRUE(FastPropertyName("sedge_SHBb").IsBuiltinVector());
    EXPECT_TRUE(FastPropertyName("sedge_MatrixV").IsBuiltinMatrix());
    EXPECT_TRUE(FastPropertyName("bump").IsBuiltinTexture());
    // The unset id -1 has both top bits set, just like a texture id, so the kind test has to
    // exclude it explicitly.
    EXPECT_FALSE(FastPropertyName().IsBuiltinTexture());

    // Per-draw matrix parameters are not property ids.
    const int32_t objectToWorld = ID("sedge_ObjectToWorld");
    // These names have a table of their own, and as property names they get ordinary registered
    // ids.
    EXPECT_GE(objectToWorld, 0);
    EXPECT_LT(uint32_t(objectToWorld), 0x40000000u);
    int index = -1;
    EXPECT_TRUE(GetBuiltinMatrixParameterIndex("sedge_ObjectToWorld", index));
    EXPECT_EQ(0, index);
    EXPECT_TRUE(GetBuiltinMatrixParameterIndex("_Object2World", index));
    EXPECT_EQ(0, index);
    // The lookup is case-sensitive: sedge_SHAr exists, this spelling does not.
    EXPECT_FALSE(GetBuiltinVectorPropertyIndex("sedge_shar", index));
}

TEST(ShaderPropertyName, RegistryRoundTrip)
{
    const int32_t a = ID("_RoundTripA");
    const int32_t b = ID("_RoundTripB");
    EXPECT_NE(a, b);
    EXPECT_EQ(a, ID("_RoundTripA"));
    // Holds because nothing else registers a name between the two calls.
    EXPECT_EQ(b, a + 1);
    EXPECT_STREQ("_RoundTripA", FastPropertyName::FromID(a).GetName());
    EXPECT_STREQ("_RoundTripB", FastPropertyName::FromID(b).GetName());

    // Case matters.
    EXPECT_NE(ID("_roundtripa"), a);

    // Built-in ids read back as their canonical names; aliases too.
    EXPECT_STREQ("sedge_LightColor0", FastPropertyName("glstate_light0_diffuse").GetName());
    EXPECT_STREQ("sedge_WorldToShadow0", FastPropertyName("_World2Shadow").GetName());
    EXPECT_STREQ("sedge_SHBg", FastPropertyName::FromID(int32_t(0x40000000u | 72)).GetName());
    EXPECT_STREQ("sedge_ProbeVolumeSH", FastPropertyName::FromID(int32_t(0xC0000000u | 25)).GetName());

    // Unknown ids.
    for (uint32_t id : {0x40000000u | 121, 0x80000000u | 21, 0xC0000000u | 26, 0x3FFFFFF0u})
        EXPECT_STREQ("<noninit>", FastPropertyName::FromID(int32_t(id)).GetName()) << std::hex << id;

    // An array's size is reported at its first element: vector 0 starts the eight light colours,
    // and matrix 6 the four shadow matrices.
    EXPECT_EQ(8, GetBuiltinVectorPropertyArraySize(0));
    EXPECT_EQ(6, GetBuiltinVectorPropertyArraySize(90));
    EXPECT_EQ(1, GetBuiltinVectorPropertyArraySize(1));
    EXPECT_EQ(4, GetBuiltinMatrixPropertyArraySize(6));
    // The last vector has index 120, so 121 is the first one past the table.
    EXPECT_STREQ("<noninit>", GetBuiltinVectorPropertyName(121));
}

TEST(ShaderPropertyName, EveryCanonicalBuiltinNameResolvesToItsIndex)
{
    // Pairs each table's index-to-name function with its name-to-index function, so one loop can
    // check that they are inverses. An entry whose name resolves to an earlier duplicate would
    // fail.
    const struct { const char* (*name)(int); bool (*find)(const char*, int&); int count; } tables[] = {
        {GetBuiltinMatrixParameterName, GetBuiltinMatrixParameterIndex, kBuiltinMatrixParameterCount},
        {GetBuiltinVectorPropertyName, GetBuiltinVectorPropertyIndex, kBuiltinVectorPropertyCount},
        {GetBuiltinMatrixPropertyName, GetBuiltinMatrixPropertyIndex, kBuiltinMatrixPropertyCount},
        {GetBuiltinTexturePropertyName, GetBuiltinTexturePropertyIndex, kBuiltinTexturePropertyCount},
    };
    for (const auto& t : tables)
        for (int i = 0; i < t.count; ++i)
        {
            const char* name = t.name(i);
            ASSERT_NE(nullptr, name) << i;
            // Starts at an invalid value, so a lookup that reports success without writing the
            // index is caught.
            int index = -1;
            EXPECT_TRUE(t.find(name, index)) << name;
            EXPECT_EQ(i, index) << name;
        }
}

TEST(ShaderPropertyName, StaticInitialisationRequestsAreAnsweredAtStartUp)
{
    EXPECT_EQ(ID("_EarlyBoundTestName"), s_EarlyCustom.index);
    EXPECT_STREQ("_EarlyBoundTestName", s_EarlyCustom.GetName());
    EXPECT_EQ(int32_t(0x40000045u), s_EarlyBuiltin.index);
}

TEST(ShaderPropertyName, ConcurrentRegistrationOfOneNameGivesOneId)
{
    // Ids before and after the rounds frame the counter: twenty names in between put the last one
    // at before + 21. If two threads each registered the same name, the distance would grow.
    const int32_t before = ID("_ConcurrentBefore");
    for (int round = 0; round < 20; ++round)
    {
        const std::string name = "_Concurrent" + std::to_string(round);
        // Each thread writes its own element and the array is read after all joins, so it needs no
        // lock. The joins also keep name alive for the threads that refer to it.
        int32_t ids[4];
        std::thread threads[4];
        for (int t = 0; t < 4; ++t)
            threads[t] = std::thread([&, t] { ids[t] = ID(name.c_str()); });
        for (std::thread& thread : threads)
            thread.join();
        for (int t = 1; t < 4; ++t)
            EXPECT_EQ(ids[0], ids[t]);
    }
    // Twenty new names took exactly twenty counter values.
    EXPECT_EQ(before + 21, ID("_ConcurrentAfter"));
}

TEST(ShaderPropertyName, NameHash)
{
    // Pins the hash to a fixed number, so a change of algorithm fails here.
    EXPECT_EQ(0x052441C2u, GetPropertyNameHash("abc"));
    const FastPropertyName name("_HashLookupName");
    EXPECT_EQ(name, FastPropertyName::FindByNameHash(GetPropertyNameHash("_HashLookupName")));
    // Hashing a name does not register it, so the lookup yields the unset name.
    EXPECT_EQ(FastPropertyName(), FastPropertyName::FindByNameHash(GetPropertyNameHash("_NeverRegisteredName")));
}
