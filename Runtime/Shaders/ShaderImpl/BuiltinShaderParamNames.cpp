/*
 * Translates between the names of built-in shader values and their fixed indices. The canonical
 * name lists define the indices; on first use they are merged with aliases and array names into
 * tables sorted by name, which the index lookups search. The reverse direction reads the canonical
 * lists directly, so an alias comes back as its canonical name. SetBuiltinVector uses the vector
 * lookup to pick the slot it writes in a device's value block.
 */
#include "Runtime/Shaders/ShaderImpl/BuiltinShaderParamNames.h"

#include "Runtime/GfxDevice/GfxDevice.h"

#include <algorithm>
#include <cstring>

namespace
{
// Returned for an index outside a list. FastPropertyName::SetName compares against the same text
// to recognise an unset name, so the two spellings have to agree.
const char kNoninit[] = "<noninit>";

// The position in the list is the index. Some names also stand in kMatrixPropertyNames under
// another number: sedge_MatrixV is 2 here and 1 there, so an index means nothing without its
// table.
const char* const kMatrixParameterNames[kBuiltinMatrixParameterCount] = {
    "sedge_ObjectToWorld", "sedge_WorldToObject", "sedge_MatrixV", "sedge_MatrixInvV",
    "glstate_matrix_projection", "sedge_MatrixVP"};

// Positions are fixed numbers used elsewhere: the alias and array lists below and the kShaderVec
// constants refer to them. Inserting a name in the middle shifts everything after it; sedge_SHAr,
// for instance, has to stay at 68 to match kShaderVecSHAr.
const char* const kVectorPropertyNames[kBuiltinVectorPropertyCount] = {
    "sedge_LightColor0", "sedge_LightColor1", "sedge_LightColor2", "sedge_LightColor3",
    "sedge_LightColor4", "sedge_LightColor5", "sedge_LightColor6", "sedge_LightColor7",
    "sedge_LightPosition0", "sedge_LightPosition1", "sedge_LightPosition2", "sedge_LightPosition3",
    "sedge_LightPosition4", "sedge_LightPosition5", "sedge_LightPosition6", "sedge_LightPosition7",
    "sedge_SpotDirection0", "sedge_SpotDirection1", "sedge_SpotDirection2", "sedge_SpotDirection3",
    "sedge_SpotDirection4", "sedge_SpotDirection5", "sedge_SpotDirection6", "sedge_SpotDirection7",
    "sedge_LightAtten0", "sedge_LightAtten1", "sedge_LightAtten2", "sedge_LightAtten3",
    "sedge_LightAtten4", "sedge_LightAtten5", "sedge_LightAtten6", "sedge_LightAtten7",
    "sedge_VertexLightParams", "glstate_lightmodel_ambient", "_WorldSpaceLightPos0", "_LightColor0",
    "_WorldSpaceCameraPos", "sedge_WorldTransformParams", "_ProjectionParams", "_ScreenParams",
    "_ZBufferParams", "sedge_OrthoParams", "_LightPositionRange", "_LightProjectionParams",
    "sedge_Ambient", "sedge_LightmapFade", "sedge_OcclusionMaskSelector", "sedge_ProbesOcclusion",
    "_ShadowOffsets0", "_ShadowOffsets1", "_ShadowOffsets2", "_ShadowOffsets3",
    "_LightShadowData", "sedge_LightShadowBias", "_LightSplitsNear", "_LightSplitsFar",
    "sedge_ShadowSplitSpheres0", "sedge_ShadowSplitSpheres1", "sedge_ShadowSplitSpheres2",
    "sedge_ShadowSplitSpheres3", "sedge_ShadowSplitSqRadii", "sedge_ShadowCascadeScales",
    "sedge_ShadowFadeCenterAndType", "sedge_ShadowColor", "sedge_LODFade", "sedge_RenderingLayer",
    "sedge_LightmapST", "sedge_DynamicLightmapST", "sedge_SHAr", "sedge_SHAg",
    "sedge_SHAb", "sedge_SHBr", "sedge_SHBg", "sedge_SHBb",
    "sedge_SHC", "_Time", "_LastTime", "_SinTime",
    "_CosTime", "_PiTime", "sedge_DeltaTime", "sedge_4LightPosX0",
    "sedge_4LightPosY0", "sedge_4LightPosZ0", "sedge_4LightAtten0", "sedge_FogStart",
    "sedge_FogEnd", "sedge_FogDensity", "sedge_FogColor", "sedge_FogParams",
    "sedge_CameraWorldClipPlanes0", "sedge_CameraWorldClipPlanes1", "sedge_CameraWorldClipPlanes2",
    "sedge_CameraWorldClipPlanes3", "sedge_CameraWorldClipPlanes4", "sedge_CameraWorldClipPlanes5",
    "sedge_AmbientSky", "sedge_AmbientEquator", "sedge_AmbientGround", "sedge_IndirectSpecColor",
    "sedge_SpecCube0_HDR", "sedge_SpecCube0_BoxMax", "sedge_SpecCube0_BoxMin", "sedge_SpecCube0_ProbePosition",
    "sedge_SpecCube1_HDR", "sedge_SpecCube1_BoxMax", "sedge_SpecCube1_BoxMin", "sedge_SpecCube1_ProbePosition",
    "sedge_BillboardNormal", "sedge_BillboardTangent", "sedge_BillboardCameraParams", "sedge_ProbeVolumeMin",
    "sedge_ProbeVolumeSizeInv", "sedge_ProbeVolumeParams", "sedge_StereoEyeIndex", "sedge_LightData",
    "sedge_LightIndices0", "sedge_LightIndices1", "sedge_ReflectionProbeData", "sedge_MotionVectorsParams",
    "sedge_HalfStereoSeparation"};

// The four sedge_WorldToShadow names have to stay adjacent at 6 to 9, since the array entry below
// describes them as four elements from index 6.
const char* const kMatrixPropertyNames[kBuiltinMatrixPropertyCount] = {
    "glstate_matrix_projection", "sedge_MatrixV", "sedge_MatrixInvV", "sedge_MatrixVP",
    "sedge_WorldToCamera", "sedge_CameraToWorld", "sedge_WorldToShadow0", "sedge_WorldToShadow1",
    "sedge_WorldToShadow2", "sedge_WorldToShadow3", "sedge_LightmapMatrix", "sedge_Projector",
    "sedge_ProjectorDistance", "sedge_ProjectorClip", "sedge_GUIClipTextureMatrix", "sedge_WorldToLight",
    "sedge_CameraProjection", "sedge_CameraInvProjection", "sedge_ProbeVolumeWorldToObject",
    "sedge_MatrixPreviousM", "sedge_MatrixPreviousMI"};

const char* const kTexturePropertyNames[kBuiltinTexturePropertyCount] = {
    "white", "black", "red", "gray", "grey", "linearGray", "linearGrey", "grayscaleRamp",
    "greyscaleRamp", "bump", "blackCube", "lightmap", "sedge_Lightmap", "sedge_LightmapInd",
    "sedge_ShadowMask", "sedge_DynamicLightmap", "sedge_DynamicDirectionality", "sedge_DynamicNormal",
    "sedge_DitherMask", "_DitherMaskLOD", "_DitherMaskLOD2D", "sedge_RandomRotation16",
    "sedge_NHxRoughness", "sedge_SpecCube0", "sedge_SpecCube1", "sedge_ProbeVolumeSH"};

// One searchable name. Several entries may carry the same index, which is how aliases work.
struct NameIndex
{
    const char* name;
    int index;
};

// A name without a number suffix that stands for a run of consecutive indices, beginning at
// firstIndex.
struct ArrayName
{
    const char* name;
    int elements;
    int firstIndex;
};

const NameIndex kMatrixParameterAliases[] = {{"_Object2World", 0}, {"_World2Object", 1}};

// Alternative spellings, given as positions in kVectorPropertyNames. glstate_light1_position maps
// to 9, the place of sedge_LightPosition1.
const NameIndex kVectorPropertyAliases[] = {
    {"glstate_light0_diffuse", 0}, {"glstate_light1_diffuse", 1}, {"glstate_light2_diffuse", 2},
    {"glstate_light3_diffuse", 3}, {"glstate_light0_position", 8}, {"glstate_light1_position", 9},
    {"glstate_light2_position", 10}, {"glstate_light3_position", 11}, {"glstate_light0_spotDirection", 16},
    {"glstate_light1_spotDirection", 17}, {"glstate_light2_spotDirection", 18},
    {"glstate_light3_spotDirection", 19}, {"glstate_light0_attenuation", 24},
    {"glstate_light1_attenuation", 25}, {"glstate_light2_attenuation", 26}, {"glstate_light3_attenuation", 27}};

// Each run has to match the numbered names in the list above: sedge_CameraWorldClipPlanes has 6
// elements from 90, so it covers 90 to 95, where the names ending in 0 to 5 stand.
const ArrayName kVectorPropertyArrays[] = {
    {"sedge_LightColor", 8, 0}, {"sedge_LightPosition", 8, 8}, {"sedge_SpotDirection", 8, 16},
    {"sedge_LightAtten", 8, 24}, {"_ShadowOffsets", 4, 48}, {"sedge_ShadowSplitSpheres", 4, 56},
    {"sedge_CameraWorldClipPlanes", 6, 90}, {"sedge_LightIndices", 2, 116}};

// The suffixless _World2Shadow and sedge_World2Shadow share index 6 with element 0, so they too
// report the array size of 4.
const NameIndex kMatrixPropertyAliases[] = {
    {"_World2Shadow", 6}, {"_World2Shadow0", 6}, {"_World2Shadow1", 7}, {"_World2Shadow2", 8},
    {"_World2Shadow3", 9}, {"sedge_World2Shadow", 6}, {"sedge_World2Shadow0", 6}, {"sedge_World2Shadow1", 7},
    {"sedge_World2Shadow2", 8}, {"sedge_World2Shadow3", 9}, {"_WorldToCamera", 4}, {"_CameraToWorld", 5},
    {"_GUIClipTextureMatrix", 14}, {"_LightMatrix0", 15}, {"_Projector", 11}, {"_ProjectorDistance", 12},
    {"_ProjectorClip", 13}};

const ArrayName kMatrixPropertyArrays[] = {{"sedge_WorldToShadow", 4, 6}};

template<size_t N>
constexpr size_t CountOf(const NameIndex (&)[N]) { return N; }

// A sorted table of names (canonical, aliases, array names) with per-index array sizes.
template<int NameCount, int EntryCount>
struct SortedTable
{
    // EntryCount has to be the exact sum of canonical names, aliases and array names, because
    // Build appends without a bounds check.
    NameIndex entries[EntryCount];
    // Indexed by property index, not by position in the sorted entries, so sorting leaves it
    // valid.
    uint16_t arraySizes[NameCount];
    int entryCount = 0;

    // Fills the table in three passes and then sorts it. The alias and array pointers may be null
    // when their counts are 0.
    void Build(const char* const* names, const NameIndex* aliases, size_t aliasCount, const ArrayName* arrays,
        size_t arrayCount)
    {
        entryCount = 0;
        for (int i = 0; i < NameCount; ++i)
        {
            entries[entryCount++] = {names[i], i};
            // Set for the whole list first, so that the array pass below can overwrite the first
            // index of a run. For sedge_LightColor, arraySizes[0] becomes 8 while arraySizes[1] to
            // arraySizes[7] stay 1.
            arraySizes[i] = 1;
        }
        for (size_t i = 0; i < aliasCount; ++i)
            entries[entryCount++] = aliases[i];
        for (size_t i = 0; i < arrayCount; ++i)
        {
            entries[entryCount++] = {arrays[i].name, arrays[i].firstIndex};
            arraySizes[arrays[i].firstIndex] = uint16_t(arrays[i].elements);
        }
        // Find searches with the same strcmp order; a different order here would make its binary
        // search miss names. Names should be unique within a table, as the sort gives no fixed
        // order to equal ones.
        std::sort(entries, entries + entryCount,
            [](const NameIndex& a, const NameIndex& b) { return std::strcmp(a.name, b.name) < 0; });
    }

    // Case-sensitive binary search over aliases and array names as well. outIndex is left
    // untouched when the name is null or absent.
    bool Find(const char* name, int& outIndex) const
    {
        if (name == nullptr)
            return false;
        const NameIndex* end = entries + entryCount;
        const NameIndex* it = std::lower_bound(entries, end, name,
            [](const NameIndex& e, const char* n) { return std::strcmp(e.name, n) < 0; });
        // lower_bound gives the first name not less than the wanted one, which may be the end or a
        // different name, so equality still has to be tested.
        if (it == end || std::strcmp(it->name, name) != 0)
            return false;
        outIndex = it->index;
        return true;
    }
};

struct BuiltinShaderParamNames
{
    SortedTable<kBuiltinMatrixParameterCount, kBuiltinMatrixParameterCount + 2> matrixParameters;
    // 121 names, 16 aliases and 8 array names make 145 entries.
    SortedTable<kBuiltinVectorPropertyCount, kBuiltinVectorPropertyCount + 16 + 8> vectorProperties;
    SortedTable<kBuiltinMatrixPropertyCount, kBuiltinMatrixPropertyCount + 17 + 1> matrixProperties;
    SortedTable<kBuiltinTexturePropertyCount, kBuiltinTexturePropertyCount> textureProperties;

    BuiltinShaderParamNames()
    {
        // Ties the literal alias counts to the lists, so a changed alias list stops the build
        // until the counts are updated. A new array name needs the count passed to Build and the
        // table size above changed by hand.
        static_assert(CountOf(kMatrixParameterAliases) == 2 && CountOf(kVectorPropertyAliases) == 16 &&
                      CountOf(kMatrixPropertyAliases) == 17);
        matrixParameters.Build(kMatrixParameterNames, kMatrixParameterAliases, 2, nullptr, 0);
        vectorProperties.Build(kVectorPropertyNames, kVectorPropertyAliases, 16, kVectorPropertyArrays, 8);
        matrixProperties.Build(kMatrixPropertyNames, kMatrixPropertyAliases, 17, kMatrixPropertyArrays, 1);
        textureProperties.Build(kTexturePropertyNames, nullptr, 0, nullptr, 0);
    }
};

// Built on first use (thread-safe static initialisation); the tables never change afterwards.
const BuiltinShaderParamNames& Tables()
{
    static const BuiltinShaderParamNames s_Tables;
    return s_Tables;
}

// Both ends are tested, so a negative index also gives the placeholder.
const char* NameAt(const char* const* names, int count, int index)
{
    return index >= 0 && index < count ? names[index] : kNoninit;
}
}

void InitializeBuiltinShaderParamNames() { Tables(); }

bool GetBuiltinMatrixParameterIndex(const char* name, int& outIndex) { return Tables().matrixParameters.Find(name, outIndex); }
bool GetBuiltinVectorPropertyIndex(const char* name, int& outIndex) { return Tables().vectorProperties.Find(name, outIndex); }
bool GetBuiltinMatrixPropertyIndex(const char* name, int& outIndex) { return Tables().matrixProperties.Find(name, outIndex); }
bool GetBuiltinTexturePropertyIndex(const char* name, int& outIndex) { return Tables().textureProperties.Find(name, outIndex); }

// Reads the canonical list, not the sorted table: looking up _Object2World gives 0, and 0 gives
// back sedge_ObjectToWorld.
const char* GetBuiltinMatrixParameterName(int index) { return NameAt(kMatrixParameterNames, kBuiltinMatrixParameterCount, index); }
const char* GetBuiltinVectorPropertyName(int index) { return NameAt(kVectorPropertyNames, kBuiltinVectorPropertyCount, index); }
const char* GetBuiltinMatrixPropertyName(int index) { return NameAt(kMatrixPropertyNames, kBuiltinMatrixPropertyCount, index); }
const char* GetBuiltinTexturePropertyName(int index) { return NameAt(kTexturePropertyNames, kBuiltinTexturePropertyCount, index); }

// An index outside the table counts as a single value. Inside a run only the first index carries
// the count: 56 gives 4, 57 gives 1.
uint16_t GetBuiltinVectorPropertyArraySize(int index)
{
    return index >= 0 && index < kBuiltinVectorPropertyCount ? Tables().vectorProperties.arraySizes[index] : uint16_t(1);
}

uint16_t GetBuiltinMatrixPropertyArraySize(int index)
{
    return index >= 0 && index < kBuiltinMatrixPropertyCount ? Tables().matrixProperties.arraySizes[index] : uint16_t(1);
}

// Aliases work here too. An array name writes only the first element of its run, so
// sedge_LightPosition sets vectors[8].
void SetBuiltinVector(GfxDevice& device, const char* name, const Vector4f& value)
{
    int index = -1;
    // The value block has its own size constant, so the index is tested against that as well as
    // being found in the table. The device is asked for write access only after this.
    if (!GetBuiltinVectorPropertyIndex(name, index) || index < 0 || index >= BuiltinShaderParamValues::kVectorCount)
        return;
    BuiltinShaderParamValues& values = device.GetBuiltinParamValuesForWrite();
    values.vectors[index] = value;
    values.dirty = 1;
}
