/*
 * Checks that boxes and polygons survive a binary write and read, and that serialization visits
 * their fields under fixed names. RoundTrip pushes a value through a byte buffer into a second
 * object, which the tests then compare with the first. FieldNameRecorder is a transfer target that
 * stores no values; it walks the same Transfer code and collects dotted paths, so renaming or
 * reordering a field changes its list.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "Runtime/Geometry/AABB.h"
#include "Runtime/Geometry/Polygon2D.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryWrite.h"

namespace
{
template<class T>
void RoundTrip(T& source, T& target, size_t* writtenSize = nullptr)
{
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    SequentialBinaryWrite writer(bytes, 0);
    writer.Transfer(source, "value");
    SequentialBinaryRead reader(bytes.data(), bytes.size(), 0);
    reader.Transfer(target, "value");
    EXPECT_FALSE(reader.HasError());
    // Equal sizes show that the reader consumed what the writer produced, which a comparison of
    // values alone could miss.
    EXPECT_EQ(bytes.size(), reader.GetPosition());
    if (writtenSize)
        *writtenSize = bytes.size();
}

// Records the field names a Transfer visits, nested names joined by '.'.
class FieldNameRecorder : public TransferBase
{
public:
    template<class T>
    void Transfer(T& data, const char* name, uint32_t = 0)
    {
        // Siblings share one prefix, so it is restored after the children are visited; otherwise
        // m_Extent would appear below m_Center.
        const std::string saved = m_Prefix;
        names.push_back(m_Prefix + name);
        m_Prefix += std::string(name) + ".";
        SerializeTraits<T>::Transfer(data, *this);
        m_Prefix = saved;
    }
    template<class T>
    void TransferBasicData(T&) {}
    template<class Array>
    void TransferSTLStyleArray(Array& data)
    {
        // A default element stands in for the contents, so element names are recorded once
        // whatever the array's length, even zero. The reference is stripped because value_type
        // can't be looked up on a reference type.
        typename std::remove_reference_t<decltype(data)>::value_type element;
        Transfer(element, "Array.data");
    }
    std::vector<std::string> names;

private:
    std::string m_Prefix;
};

TEST(GeometrySerialization, BoxesRoundTripWithTheirFieldNames)
{
    AABB box(Vector3f(1, -2, 3.5f), Vector3f(0.25f, 4, 5));
    AABB boxCopy;
    size_t size = 0;
    RoundTrip(box, boxCopy, &size);
    EXPECT_EQ(box, boxCopy);
    // Two vectors of three 4-byte floats, with no header or padding.
    EXPECT_EQ(24u, size);

    const float inf = std::numeric_limits<float>::infinity();
    MinMaxAABB empty; // infinite corners survive
    // Starts at zero so that a read that changed nothing would fail below.
    MinMaxAABB emptyCopy(Vector3f(0, 0, 0), Vector3f(0, 0, 0));
    RoundTrip(empty, emptyCopy);
    EXPECT_EQ(inf, emptyCopy.m_Min.y);
    EXPECT_EQ(-inf, emptyCopy.m_Max.z);

    FieldNameRecorder boxNames, minMaxNames;
    boxNames.Transfer(box, "b");
    minMaxNames.Transfer(empty, "b");
    EXPECT_EQ((std::vector<std::string>{"b", "b.m_Center", "b.m_Center.x", "b.m_Center.y", "b.m_Center.z",
                  "b.m_Extent", "b.m_Extent.x", "b.m_Extent.y", "b.m_Extent.z"}), boxNames.names);
    // Each corner takes four entries, itself and x, y, z, so after "b" the corners sit at 1 and 5.
    EXPECT_EQ("b.m_Min", minMaxNames.names[1]);
    EXPECT_EQ("b.m_Max", minMaxNames.names[5]);
    EXPECT_STREQ("AABB", AABB::GetTypeString());
    EXPECT_STREQ("MinMaxAABB", MinMaxAABB::GetTypeString());
}

TEST(GeometrySerialization, PolygonPathsRoundTripUnderThePolygonsLabel)
{
    Polygon2D source(kMemTempAlloc);
    source.SetRegularPolygon(5, Vector2f(2, 2), Vector2f(1, 1));
    source.SetPathCount(3); // an empty path in the middle ...
    Polygon2D::TPath last(kMemTempAlloc);
    last.push_back(Vector2f(7, 8));
    source.SetPath(2, last); // ... and a one-point path

    Polygon2D target(kMemTempAlloc);
    // Gives the target one four-point path, which the read has to replace rather than extend.
    target.SetDefault();
    RoundTrip(source, target);
    ASSERT_EQ(3, target.GetPathCount());
    ASSERT_EQ(5u, target.GetPath(0).size());
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(source.GetPath(0)[i], target.GetPath(0)[i]);
    EXPECT_EQ(0u, target.GetPath(1).size());
    EXPECT_EQ(Vector2f(7, 8), target.GetPath(2)[0]);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(kMemTempAlloc, target.GetPath(i).get_memory_label());

    FieldNameRecorder names;
    names.Transfer(source, "m_Points");
    EXPECT_EQ((std::vector<std::string>{"m_Points", "m_Points.m_Paths", "m_Points.m_Paths.Array.data",
                  "m_Points.m_Paths.Array.data.Array.data", "m_Points.m_Paths.Array.data.Array.data.x",
                  "m_Points.m_Paths.Array.data.Array.data.y"}), names.names);
}
}
