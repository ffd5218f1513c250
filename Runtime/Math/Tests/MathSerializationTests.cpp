/*
 * Checks how math types pass through the transfer functions, in two ways. Write turns a value into
 * bytes and Read restores it into another object, which is then compared with the source.
 * FloatFieldRecorder walks the same fields without any bytes and records their names and order, so
 * a renamed or reordered field fails a test even when the round trip still works.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Runtime/Math/AnimationCurve.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Gradient.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/SphericalHarmonicsL2.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryWrite.h"

namespace
{
dynamic_array<uint8_t> Write(auto& value)
{
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    SequentialBinaryWrite writer(bytes, 0);
    writer.Transfer(value, "value");
    return bytes;
}

// The position check catches a reader that consumes fewer bytes than were written, which need not
// raise an error. The target may already hold data; the curve test relies on that.
template<class T>
void Read(const dynamic_array<uint8_t>& bytes, T& value)
{
    SequentialBinaryRead reader(bytes.data(), bytes.size(), 0);
    reader.Transfer(value, "value");
    EXPECT_FALSE(reader.HasError());
    EXPECT_EQ(bytes.size(), reader.GetPosition());
}

// Pairs each visited float field's name with its value, in visiting order.
class FloatFieldRecorder : public TransferBase
{
public:
    // Floats are recorded with their values and other arithmetic types by name only; anything else
    // recurses through SerializeTraits with this recorder as the transfer function. The branches
    // must be if constexpr, since a struct could not be stored as a float in fields. Names are
    // copied into strings, so they don't depend on the caller's buffer.
    template<class T>
    void Transfer(T& data, const char* name, uint32_t = 0)
    {
        if constexpr (std::is_same_v<T, float>)
            fields.emplace_back(name, data);
        else if constexpr (std::is_arithmetic_v<T>)
            other.push_back(name);
        else
            SerializeTraits<T>::Transfer(data, *this);
    }
    template<class T>
    void TransferBasicData(T&) {}
    std::vector<std::pair<std::string, float>> fields;
    std::vector<std::string> other;
};

TEST(MathSerialization, MatrixElementsAreNamedByRowAndColumn)
{
    float data[16];
    for (int i = 0; i < 16; ++i)
        data[i] = float(i);
    Matrix4x4f m(data);
    FloatFieldRecorder names;
    names.Transfer(m, "m");
    ASSERT_EQ(16u, names.fields.size());
    // e01 is row 0, column 1: index 4 of the column-major data.
    EXPECT_EQ(std::make_pair(std::string("e00"), 0.0f), names.fields[0]);
    EXPECT_EQ(std::make_pair(std::string("e01"), 4.0f), names.fields[1]);
    // Fields are visited row by row although storage runs by column: e03 is at 3 * 4 + 0 = 12, and
    // e10, visited next, is at 1.
    EXPECT_EQ(std::make_pair(std::string("e03"), 12.0f), names.fields[3]);
    EXPECT_EQ(std::make_pair(std::string("e10"), 1.0f), names.fields[4]);
    EXPECT_EQ(std::make_pair(std::string("e33"), 15.0f), names.fields[15]);

    Matrix4x4f copy;
    Read(Write(m), copy);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(data[i], copy.m_Data[i]);
}

TEST(MathSerialization, ColorAndHarmonicsNamesAndRoundTrip)
{
    ColorRGBAf c(0.25f, 0.5f, 0.75f, 1.0f);
    FloatFieldRecorder colorNames;
    colorNames.Transfer(c, "c");
    ASSERT_EQ(4u, colorNames.fields.size());
    EXPECT_EQ("r", colorNames.fields[0].first);
    EXPECT_EQ("a", colorNames.fields[3].first);
    EXPECT_STREQ("ColorRGBA", ColorRGBAf::GetTypeString());
    ColorRGBAf colorCopy;
    Read(Write(c), colorCopy);
    EXPECT_EQ(c, colorCopy);

    SphericalHarmonicsL2 sh;
    for (int i = 0; i < SphericalHarmonicsL2::kFloatCount; ++i)
        sh.sh[i] = float(i) * 0.5f;
    FloatFieldRecorder shNames;
    shNames.Transfer(sh, "sh");
    ASSERT_EQ(27u, shNames.fields.size());
    // Indices are padded with a space to two characters, and that space is part of the field name.
    EXPECT_EQ("sh[ 0]", shNames.fields[0].first);
    EXPECT_EQ("sh[ 9]", shNames.fields[9].first);
    EXPECT_EQ("sh[26]", shNames.fields[26].first);
    SphericalHarmonicsL2 shCopy;
    Read(Write(sh), shCopy);
    EXPECT_TRUE(sh == shCopy);
}

TEST(MathSerialization, GradientRoundTripAndCountsStayInRange)
{
    Gradient g;
    g.m_Keys[3] = ColorRGBAf(0.1f, 0.2f, 0.3f, 0.4f);
    g.m_ColorTimes[2] = 1234;
    g.m_AlphaTimes[7] = 65535;
    g.m_NumColorKeys = 4;
    g.m_NumAlphaKeys = 3;
    g.m_Mode = 1;
    dynamic_array<uint8_t> bytes = Write(g);
    // 8 colours, 16 times, 2 counts padded to 4, the mode.
    EXPECT_EQ(size_t(8 * 16 + 16 * 2 + 4 + 4), bytes.size());
    Gradient copy;
    // All eight slots are stored whatever the counts say: m_AlphaTimes[7] comes back although only
    // three alpha keys are in use.
    Read(bytes, copy);
    EXPECT_EQ(g.m_Keys[3], copy.m_Keys[3]);
    EXPECT_EQ(1234, copy.m_ColorTimes[2]);
    EXPECT_EQ(65535, copy.m_AlphaTimes[7]);
    EXPECT_EQ(4, copy.m_NumColorKeys);
    EXPECT_EQ(3, copy.m_NumAlphaKeys);
    EXPECT_EQ(1, copy.m_Mode);
    EXPECT_STREQ("GradientNEW", Gradient::GetTypeString());

    // Stored counts beyond the key arrays are clamped.
    g.m_NumColorKeys = 200;
    // 9 is the smallest count beyond the eight slots, so it tests the edge of the clamp.
    g.m_NumAlphaKeys = 9;
    Read(Write(g), copy);
    EXPECT_EQ(8, copy.m_NumColorKeys);
    EXPECT_EQ(8, copy.m_NumAlphaKeys);
}

TEST(MathSerialization, CurvesRoundTripAndEvaluateFreshly)
{
    AnimationCurve curve;
    curve.AddKey(Keyframe(0.0f, 1.0f));
    curve.AddKey(Keyframe(1.0f, 3.0f));
    curve.SetPreInfinity(0);
    EXPECT_EQ(2.0f, curve.Evaluate(0.5f));

    AnimationCurve copy;
    copy.AddKey(Keyframe(0.0f, 100.0f));
    copy.AddKey(Keyframe(2.0f, 100.0f));
    EXPECT_EQ(100.0f, copy.Evaluate(0.5f)); // fills its cache
    // Reading must replace the two old keys, not add to them, and must drop the cached segment.
    // Evaluating again at 0.5, the time that filled the cache, would otherwise still give 100
    // instead of 2, midway between 1 and 3.
    Read(Write(curve), copy);
    ASSERT_EQ(2, copy.GetKeyCount());
    EXPECT_EQ(3.0f, copy.GetKey(1).value);
    EXPECT_EQ(0, copy.GetPreInfinity());
    EXPECT_EQ(2.0f, copy.Evaluate(0.5f)); // not the stale cache

    FloatFieldRecorder keyNames;
    Keyframe key(1.0f, 2.0f);
    keyNames.Transfer(key, "k");
    ASSERT_EQ(6u, keyNames.fields.size());
    EXPECT_EQ("time", keyNames.fields[0].first);
    EXPECT_EQ("outSlope", keyNames.fields[3].first);
    EXPECT_EQ("outWeight", keyNames.fields[5].first);
    // weightedMode is arithmetic but not a float, so it lands in other and leaves six float
    // fields.
    EXPECT_EQ(std::vector<std::string>{"weightedMode"}, keyNames.other);

    Vector3Curve vectorCurve;
    vectorCurve.AddKey(Vector3Keyframe(0.5f, Vector3f(1, 2, 3)));
    Vector3Curve vectorCopy;
    Read(Write(vectorCurve), vectorCopy);
    ASSERT_EQ(1, vectorCopy.GetKeyCount());
    EXPECT_EQ(Vector3f(1, 2, 3), vectorCopy.GetKey(0).value);
    EXPECT_STREQ("AnimationCurve", AnimationCurve::GetTypeString());
    EXPECT_STREQ("QuaternionKeyframe", QuaternionKeyframe::GetTypeString());
}
}
