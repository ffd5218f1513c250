/*
 * Moves each script value between memory and a visitor: a struct holds the value, and its Transfer
 * hands the fields over one by one to be read, written or described. The order of those calls and
 * the names passed make up the stored format, so changing either breaks data already saved. The
 * traits and helpers at the top ask at compile time what a visitor offers, which lets one Transfer
 * body serve visitors with and without versions or alignment. A version is declared before the
 * first field, and fix-ups of read data run after the fields they touch have arrived. Byte colours
 * and gradients also branch on the kind of visitor.
 */
#pragma once
// The native values the executors move for each field kind of script objects,
// laid out as the script types lay out their fields, each with the one transfer
// that every visitor (binary, tolerant read, type tree, remap, JSON) runs: the
// stored names, type names and versions of script field data.
//
// Plain structs: a value-initialised element is all zeros, so array elements a
// reader adds start from defined values.
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Core/Containers/String.h"
#include "Modules/IMGUI/GUIStyle.h"
#include "Modules/IMGUI/RectOffset.h"
#include "Modules/TextRendering/Public/Font.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Math/AnimationCurve.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Gradient.h"
#include "Runtime/Serialize/TransferFunctions/SafeBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/TypeTreeBuilder.h"

// Meta flag of the small value types (vectors, colours): a mark only.
enum : uint32_t { kScriptValueTypeMark = 0x200000 };

// True when the visitor has a member of this name; its value is not looked at, so a member set to
// false would count too.
template<class V> constexpr bool kIsJSONVisitor = requires { V::kIsJSONVisitor; };
// Exact type matches, here and in the next trait: a class derived from the visitor is not
// recognised and takes the general branch.
template<class V> constexpr bool kIsTypeTreeVisitor = std::is_same_v<V, TypeTreeBuilder>;
template<class V> constexpr bool kIsSafeReadVisitor = std::is_same_v<V, SafeBinaryRead>;

// Compiles to nothing for a visitor without DeclareVersion, so callers need no check of their own.
template<class V>
inline void DeclareScriptValueVersion(V& transfer, int32_t version)
{
    if constexpr (requires { transfer.DeclareVersion(version); })
        transfer.DeclareVersion(version);
}

// Whether a reader found the value stored with the given version (JSON and
// tolerant readers; the others store no versions).
template<class V>
inline bool StoredScriptValueVersionIs(V& transfer, int32_t version)
{
    // A visitor that can return the number is asked for it first, one that can only compare comes
    // second. For the rest the answer is false, so upgrade steps are skipped for them.
    if constexpr (requires { transfer.StoredVersion(); })
        return transfer.StoredVersion() == version;
    else if constexpr (requires { transfer.StoredVersionIs(version); })
        return transfer.StoredVersionIs(version);
    else
        return false;
}

template<class V>
inline void AlignScriptValue(V& transfer)
{
    // Visitors without an Align member, for which padding has no meaning, skip this.
    if constexpr (requires { transfer.Align(); })
        transfer.Align();
}

// Adds only static members, so the structs keep exactly the size and layout of their fields.
#define SEDGE_SCRIPT_VALUE(Name, TypeName, Mark) \
    static const char* GetTypeString() { return TypeName; } \
    static constexpr uint32_t kMetaFlags = Mark;

// The members stand in the order of the script type's fields; moving one would shift the value in
// memory even if the Transfer order stayed the same.
struct ScriptVector2
{
    float x, y;
    SEDGE_SCRIPT_VALUE(ScriptVector2, "Vector2f", kScriptValueTypeMark)
    template<class V> void Transfer(V& t) { t.Transfer(x, "x"); t.Transfer(y, "y"); }
};
struct ScriptVector3
{
    float x, y, z;
    SEDGE_SCRIPT_VALUE(ScriptVector3, "Vector3f", kScriptValueTypeMark)
    template<class V> void Transfer(V& t) { t.Transfer(x, "x"); t.Transfer(y, "y"); t.Transfer(z, "z"); }
};
struct ScriptVector4
{
    float x, y, z, w;
    SEDGE_SCRIPT_VALUE(ScriptVector4, "Vector4f", kScriptValueTypeMark)
    template<class V> void Transfer(V& t) { t.Transfer(x, "x"); t.Transfer(y, "y"); t.Transfer(z, "z"); t.Transfer(w, "w"); }
};
struct ScriptQuaternion
{
    float x, y, z, w;
    SEDGE_SCRIPT_VALUE(ScriptQuaternion, "Quaternionf", kScriptValueTypeMark)
    template<class V> void Transfer(V& t) { t.Transfer(x, "x"); t.Transfer(y, "y"); t.Transfer(z, "z"); t.Transfer(w, "w"); }
};
struct ScriptInt2
{
    int32_t x, y;
    SEDGE_SCRIPT_VALUE(ScriptInt2, "int2_storage", kScriptValueTypeMark)
    template<class V> void Transfer(V& t) { t.Transfer(x, "x"); t.Transfer(y, "y"); }
};
struct ScriptInt3
{
    int32_t x, y, z;
    SEDGE_SCRIPT_VALUE(ScriptInt3, "int3_storage", kScriptValueTypeMark)
    template<class V> void Transfer(V& t) { t.Transfer(x, "x"); t.Transfer(y, "y"); t.Transfer(z, "z"); }
};
// Shares the stored type name "ColorRGBA" with ScriptColor32, so the name alone does not tell
// float channels from byte channels.
struct ScriptColor
{
    float r, g, b, a;
    SEDGE_SCRIPT_VALUE(ScriptColor, "ColorRGBA", kScriptValueTypeMark)
    template<class V> void Transfer(V& t) { t.Transfer(r, "r", 1); t.Transfer(g, "g", 1); t.Transfer(b, "b", 1); t.Transfer(a, "a", 1); }
};
// The bounds carry no mark themselves; the two vectors inside are passed with it.
struct ScriptBounds
{
    ScriptVector3 center, extent;
    SEDGE_SCRIPT_VALUE(ScriptBounds, "AABB", 0)
    template<class V> void Transfer(V& t)
    {
        t.Transfer(center, "m_Center", kScriptValueTypeMark);
        t.Transfer(extent, "m_Extent", kScriptValueTypeMark);
    }
};
struct ScriptBoundsInt
{
    ScriptInt3 position, size;
    SEDGE_SCRIPT_VALUE(ScriptBoundsInt, "BoundsInt", 0)
    template<class V> void Transfer(V& t)
    {
        t.Transfer(position, "m_Position", kScriptValueTypeMark);
        t.Transfer(size, "m_Size", kScriptValueTypeMark);
    }
};
struct ScriptRect
{
    float x, y, width, height;
    SEDGE_SCRIPT_VALUE(ScriptRect, "Rectf", 0)
    template<class V> void Transfer(V& t)
    {
        DeclareScriptValueVersion(t, 2);
        t.Transfer(x, "x"); t.Transfer(y, "y"); t.Transfer(width, "width"); t.Transfer(height, "height");
    }
};
struct ScriptRectInt
{
    int32_t x, y, width, height;
    SEDGE_SCRIPT_VALUE(ScriptRectInt, "RectInt", 0)
    template<class V> void Transfer(V& t)
    {
        t.Transfer(x, "x"); t.Transfer(y, "y"); t.Transfer(width, "width"); t.Transfer(height, "height");
    }
};
// Column-major storage: row R, column C at R + 4C; stored as "eRC", row by row.
struct ScriptMatrix4x4
{
    float m[16];
    SEDGE_SCRIPT_VALUE(ScriptMatrix4x4, "Matrix4x4f", 0)
    template<class V> void Transfer(V& t)
    {
        static const char* const kNames[16] = {"e00", "e01", "e02", "e03", "e10", "e11", "e12", "e13", "e20", "e21", "e22",
            "e23", "e30", "e31", "e32", "e33"};
        // Walks rows outside and columns inside to store row by row from column-major memory. Row
        // 1, column 2 reads m[1 + 2 * 4] = m[9] and is named kNames[1 * 4 + 2] = kNames[6], "e12".
        for (int row = 0; row < 4; ++row)
            for (int column = 0; column < 4; ++column)
                t.Transfer(m[row + column * 4], kNames[row * 4 + column]);
    }
};
// Four bytes in memory, but described differently per visitor: JSON names the channels, while the
// type tree and the tolerant reader know one 32-bit field "rgba".
struct ScriptColor32
{
    uint8_t r, g, b, a;
    SEDGE_SCRIPT_VALUE(ScriptColor32, "ColorRGBA", 0)
    template<class V> void Transfer(V& t)
    {
        if constexpr (kIsJSONVisitor<V>)
        {
            t.Transfer(r, "r"); t.Transfer(g, "g"); t.Transfer(b, "b"); t.Transfer(a, "a");
        }
        else if constexpr (kIsTypeTreeVisitor<V>)
        {
            DeclareScriptValueVersion(t, 2);
            // A stand-alone word that only gives the type tree a field to describe; the channels
            // are neither read nor changed here.
            uint32_t rgba = 0;
            t.Transfer(rgba, "rgba", 1);
        }
        else if constexpr (kIsSafeReadVisitor<V>)
        {
            // One 32-bit word whose channel bytes keep their stored order.
            DeclareScriptValueVersion(t, 2);
            // Three outcomes: above zero the bytes are read, below zero the channels keep their
            // values but the field must still be left, and at zero nothing was entered, so
            // LeaveField must not be called.
            const int found = t.EnterField("rgba", "unsigned int", nullptr, 0);
            if (found > 0)
            {
                uint8_t bytes[4];
                // Copied as bytes, not as an integer: stored bytes 255, 128, 0, 64 give r 255, g
                // 128, b 0 and a 64.
                t.ReadAt(t.GetCurrentPosition(), bytes, 4);
                r = bytes[0]; g = bytes[1]; b = bytes[2]; a = bytes[3];
            }
            if (found != 0)
                t.LeaveField();
        }
        else
        {
            // Four single bytes in r, g, b, a order fill the same space as the one word the type
            // tree declares; aligning between them would break that match.
            t.Transfer(r, "r"); t.Transfer(g, "g"); t.Transfer(b, "b"); t.Transfer(a, "a");
        }
    }
};
// The upgrade of old data changes the bits only after they were read, and never when writing.
struct ScriptBitField
{
    uint32_t bits;
    SEDGE_SCRIPT_VALUE(ScriptBitField, "BitField", 0)
    template<class V> void Transfer(V& t)
    {
        DeclareScriptValueVersion(t, 2);
        t.Transfer(bits, "m_Bits", 0x400001);
        // Version 1 kept the "everything" layer mask in 16 bits.
        if constexpr (V::IsReading())
            if ((bits & 0x20u) != 0 && StoredScriptValueVersionIs(t, 1))
                bits |= 0xFFFF0000u;
    }
};
// Stored under the type name "string", though the value moved here is the 32-bit id and no text.
struct ScriptPropertyName
{
    int32_t id;
    SEDGE_SCRIPT_VALUE(ScriptPropertyName, "string", 0)
    template<class V> void Transfer(V& t)
    {
        t.Transfer(id, "id");
        AlignScriptValue(t);
    }
};
struct ScriptSphericalHarmonics
{
    float sh[27];
    SEDGE_SCRIPT_VALUE(ScriptSphericalHarmonics, "SphericalHarmonicsL2", 0)
    template<class V> void Transfer(V& t)
    {
        // The space in front of one-digit indices is part of the stored name; "sh[0]" would be a
        // different field from "sh[ 0]".
        static const char* const kNames[27] = {"sh[ 0]", "sh[ 1]", "sh[ 2]", "sh[ 3]", "sh[ 4]", "sh[ 5]", "sh[ 6]", "sh[ 7]",
            "sh[ 8]", "sh[ 9]", "sh[10]", "sh[11]", "sh[12]", "sh[13]", "sh[14]", "sh[15]", "sh[16]", "sh[17]", "sh[18]",
            "sh[19]", "sh[20]", "sh[21]", "sh[22]", "sh[23]", "sh[24]", "sh[25]", "sh[26]"};
        for (int i = 0; i < 27; ++i)
            t.Transfer(sh[i], kNames[i]);
    }
};

// An engine-object reference of a script field: the instance ID.
struct ScriptObjectReference
{
    int32_t instanceID;
    // Goes through TransferPPtr, not a plain integer transfer, so that the visitor can treat the
    // ID as an object reference.
    SEDGE_SCRIPT_VALUE(ScriptObjectReference, "PPtr<$>", 0)
    template<class V> void Transfer(V& t) { t.TransferPPtr(instanceID); }
};

// --- values held by script wrapper objects (the native value behind the wrapper)

struct ScriptKeyframe
{
    // Unlike the plain structs above, a new element is not all zeros, because the constructor sets
    // both weights.
    float time, value, inSlope, outSlope;
    int32_t weightedMode;
    float inWeight, outWeight;
    SEDGE_SCRIPT_VALUE(ScriptKeyframe, "Keyframe", 0)
    // New keys of a reader start as the engine's default key.
    ScriptKeyframe() : time(0), value(0), inSlope(0), outSlope(0), weightedMode(0), inWeight(kDefaultKeyWeight), outWeight(kDefaultKeyWeight) {}
    template<class V> void Transfer(V& t)
    {
        DeclareScriptValueVersion(t, 3);
        t.Transfer(time, "time"); t.Transfer(value, "value"); t.Transfer(inSlope, "inSlope"); t.Transfer(outSlope, "outSlope");
        t.Transfer(weightedMode, "weightedMode"); t.Transfer(inWeight, "inWeight"); t.Transfer(outWeight, "outWeight");
    }
};
// Compares sizes only, 7 fields of 4 bytes; swapping two fields would still pass, so keep their
// order in step with the engine's by hand.
static_assert(sizeof(ScriptKeyframe) == sizeof(Keyframe), "the engine's keyframe layout");

struct ScriptAnimationCurve
{
    dynamic_array<ScriptKeyframe> keys;
    // These values stand for a new curve until a transfer or CopyFrom replaces them.
    int32_t preInfinity = 2, postInfinity = 2, rotationOrder = 4;
    SEDGE_SCRIPT_VALUE(ScriptAnimationCurve, "AnimationCurve", 0)
    ScriptAnimationCurve() : keys(kMemTempAlloc) {}
    template<class V> void Transfer(V& t)
    {
        DeclareScriptValueVersion(t, 2);
        t.Transfer(keys, "m_Curve", 1);
        t.Transfer(preInfinity, "m_PreInfinity", 1);
        t.Transfer(postInfinity, "m_PostInfinity", 1);
        t.Transfer(rotationOrder, "m_RotationOrder", 1);
    }
    void CopyFrom(const AnimationCurve& curve);
    void CopyTo(AnimationCurve& curve) const;
};

// All eight slots of keys and times are transferred whatever the key counts say, so the stored
// form has a fixed set of fields.
struct ScriptGradient
{
    Gradient value;
    SEDGE_SCRIPT_VALUE(ScriptGradient, "Gradient", 0)
    template<class V> void Transfer(V& t)
    {
        static const char* const kKeys[8] = {"key0", "key1", "key2", "key3", "key4", "key5", "key6", "key7"};
        static const char* const kColorTimes[8] = {"ctime0", "ctime1", "ctime2", "ctime3", "ctime4", "ctime5", "ctime6", "ctime7"};
        static const char* const kAlphaTimes[8] = {"atime0", "atime1", "atime2", "atime3", "atime4", "atime5", "atime6", "atime7"};
        DeclareScriptValueVersion(t, 2);
        // JSON of the first version held byte colours.
        bool byteKeys = false;
        // Stays false for every visitor but a JSON reader, so the others take the float path.
        // Version 1 or lower selects byte keys.
        if constexpr (kIsJSONVisitor<V> && V::IsReading())
            byteKeys = t.StoredVersion() <= 1;
        for (int i = 0; i < 8; ++i)
        {
            // Views the engine's key as a ScriptColor so that the transfer works in place; this
            // holds only while both are four floats in r, g, b, a order.
            ScriptColor& key = reinterpret_cast<ScriptColor&>(value.m_Keys[i]);
            if (!byteKeys)
            {
                t.Transfer(key, kKeys[i], 1);
                continue;
            }
            // The compile-time test is repeated because byteKeys is a run-time value: without it
            // ReadByteKey would be compiled for visitors that lack DidReadLastProperty.
            if constexpr (kIsJSONVisitor<V> && V::IsReading())
                ReadByteKey(t, key, kKeys[i]);
        }
        // Colour times follow all the keys, and alpha times follow all colour times; interleaving
        // them would change the binary order.
        for (int i = 0; i < 8; ++i)
            t.Transfer(value.m_ColorTimes[i], kColorTimes[i], 1);
        for (int i = 0; i < 8; ++i)
            t.Transfer(value.m_AlphaTimes[i], kAlphaTimes[i], 1);
        t.Transfer(value.m_Mode, "m_Mode", 1);
        t.Transfer(value.m_NumColorKeys, "m_NumColorKeys", 1);
        t.Transfer(value.m_NumAlphaKeys, "m_NumAlphaKeys", 1);
        AlignScriptValue(t);
        // Runs after both counts have arrived, and only for readers, so writing leaves the
        // gradient untouched.
        if constexpr (V::IsReading())
            Validate();
    }

    // Key counts index the fixed key arrays: at most 8, at least 2.
    void Validate()
    {
        // The cap comes before the two Validate calls so that they never get a count beyond the
        // arrays: a stored 200 becomes 8 first.
        if (value.m_NumColorKeys > Gradient::kMaxKeys)
            value.m_NumColorKeys = Gradient::kMaxKeys;
        if (value.m_NumAlphaKeys > Gradient::kMaxKeys)
            value.m_NumAlphaKeys = Gradient::kMaxKeys;
        value.ValidateColorKeys();
        value.ValidateAlphaKeys();
    }

private:
    // A byte channel that is present replaces the key's channel (divided by
    // 255); an absent one leaves it as it was.
    template<class V>
    static void ReadByteKey(V& t, ScriptColor& key, const char* name)
    {
        // Gathers the bytes apart from the float key, together with a flag per channel; the flags
        // start false, so a key that is missing altogether changes nothing.
        struct ByteKey
        {
            uint8_t r = 0, g = 0, b = 0, a = 0;
            bool found[4] = {};
            static const char* GetTypeString() { return "ColorRGBA"; }
            void Transfer(V& inner)
            {
                uint8_t* channels[4] = {&r, &g, &b, &a};
                const char* names[4] = {"r", "g", "b", "a"};
                for (int c = 0; c < 4; ++c)
                {
                    inner.Transfer(*channels[c], names[c]);
                    // Must be asked right after its own channel, since it reports on the last
                    // property only.
                    found[c] = inner.DidReadLastProperty();
                }
            }
        } bytes;
        t.Transfer(bytes, name, 1);
        // With r 255 and g 51 present and b and a absent, the key gets r 1.0 and g 0.2 and keeps
        // its former b and a.
        float* out[4] = {&key.r, &key.g, &key.b, &key.a};
        const uint8_t in[4] = {bytes.r, bytes.g, bytes.b, bytes.a};
        for (int c = 0; c < 4; ++c)
            if (bytes.found[c])
                *out[c] = float(in[c]) / 255.0f;
    }
};

struct ScriptRectOffset
{
    RectOffset value;
    SEDGE_SCRIPT_VALUE(ScriptRectOffset, "RectOffset", 0)
    template<class V> void Transfer(V& t)
    {
        // Stored left, right, top, bottom, by name from the engine's own struct.
        t.Transfer(value.left, "m_Left"); t.Transfer(value.right, "m_Right");
        t.Transfer(value.top, "m_Top"); t.Transfer(value.bottom, "m_Bottom");
    }
};

// A GUI style: its whole native record, textures and font by reference.
struct ScriptGUIStyle
{
    ::GUIStyle value;
    SEDGE_SCRIPT_VALUE(ScriptGUIStyle, "GUIStyle", 0)
    static constexpr bool kHoldsReferences = true;
    // Hands the visitor to the engine's style, so field names, order and versions are set there
    // and not in this wrapper.
    template<class V> void Transfer(V& t) { value.Transfer(t); }
};

#undef SEDGE_SCRIPT_VALUE
