// Stored spherical-harmonics values as probes and the render settings keep
// them: field names with their space, a value stored without a field keeps
// that coefficient, and arrays (empty ones too) round trip.
#include <gtest/gtest.h>

#include <string>

#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Math/SphericalHarmonicsL2.h"
#include "Runtime/Serialize/TransferFunctions/SafeBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryWrite.h"
#include "Runtime/Serialize/TransferFunctions/TypeTreeBuilder.h"
#include "Runtime/Serialize/TypeTree.h"

namespace
{
// Writes small holder structs to bytes and reads them back, both with the reader that takes the
// bytes in order and with the one that follows a stored type tree. One Transfer method per struct
// serves the writer, the tree builder and the readers, so the order and names of its calls define
// the stored layout. TolerantRead joins the steps for a stored type and a target type that may
// differ.
struct ProbeHolder
{
    SphericalHarmonicsL2 probe;
    dynamic_array<SphericalHarmonicsL2> probes {kMemTempAlloc};
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(probe, "probe");
        transfer.Transfer(probes, "probes");
    }
};

// A value stored without its last coefficient.
struct ShortProbe
{
    float values[26] = {};
    // Gives the full value's type name, so the stored type and the target differ by their fields
    // and not by name.
    static const char* GetTypeString() { return "SphericalHarmonicsL2"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        for (int i = 0; i < 26; ++i)
        {
            char name[8];
            // The width of 2 pads single digits with a space: 9 gives "sh[ 9]" and 10 gives
            // "sh[10]". Either way the name is six characters plus the terminator, which fits the
            // 8 bytes.
            std::snprintf(name, sizeof(name), "sh[%2d]", i);
            transfer.Transfer(values[i], name);
        }
    }
};
// Uses the field name "probe" as ProbeHolder does, but stores no "probes" array.
struct ShortHolder
{
    ShortProbe probe;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer) { transfer.Transfer(probe, "probe"); }
};

template<class Stored, class Target>
void TolerantRead(Stored& stored, Target& target)
{
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    {
        SequentialBinaryWrite writer(bytes, 0);
        stored.Transfer(writer);
    }
    TypeTree tree;
    {
        TypeTreeBuilder builder(tree, 0);
        // The tree is built from the stored object, not the target, because it has to describe the
        // bytes just written.
        builder.TransferRoot(stored, "Holder");
    }
    SafeBinaryRead reader;
    reader.Init(tree.Root(), bytes.data(), bytes.size(), 0);
    reader.TransferRoot(target, "Holder");
}
}

TEST(SphericalHarmonicsStoredForm, NamesMissingFieldsAndArrays)
{
    ProbeHolder holder;
    TypeTree tree;
    {
        TypeTreeBuilder builder(tree, 0);
        builder.TransferRoot(holder, "Holder");
    }
    std::vector<std::string> names;
    for (size_t i = 0; i < tree.NodeCount(); ++i)
        names.push_back(tree.GetString(tree.Nodes()[i].m_Name));
    EXPECT_NE(names.end(), std::find(names.begin(), names.end(), "sh[ 9]"));
    EXPECT_NE(names.end(), std::find(names.begin(), names.end(), "sh[10]"));

    // A stored value without "sh[26]" leaves that coefficient as it was.
    ShortHolder shortHolder;
    for (int i = 0; i < 26; ++i)
        shortHolder.probe.values[i] = float(i + 1);
    ProbeHolder target;
    // The stored values run from 1 to 26, so -7 can only survive if the read leaves this
    // coefficient alone.
    target.probe.sh[26] = -7.0f;
    TolerantRead(shortHolder, target);
    EXPECT_EQ(1.0f, target.probe.sh[0]);
    EXPECT_EQ(11.0f, target.probe.sh[10]);
    EXPECT_EQ(26.0f, target.probe.sh[25]);
    EXPECT_EQ(-7.0f, target.probe.sh[26]);

    // Arrays: an empty one is its count alone; a filled one reads back by either reader.
    const struct
    {
        size_t count;
        // One value is 27 floats of 4 bytes, 108 in all, and the array count takes 4. With three
        // elements that makes 108 + 4 + 324 = 436.
        size_t bytes;
    } cases[] = {{0, 108 + 4}, {3, 108 + 4 + 3 * 108}};
    for (const auto& c : cases)
    {
        ProbeHolder source;
        for (size_t n = 0; n < c.count; ++n)
        {
            SphericalHarmonicsL2 value;
            // Every coefficient differs across the elements: element 2, coefficient 5 holds 205. A
            // shifted or swapped read would therefore show up.
            for (int i = 0; i < 27; ++i)
                value.sh[i] = float(n * 100 + size_t(i));
            source.probes.push_back(value);
        }
        dynamic_array<uint8_t> bytes(kMemTempAlloc);
        {
            SequentialBinaryWrite writer(bytes, 0);
            source.Transfer(writer);
        }
        EXPECT_EQ(c.bytes, bytes.size()) << c.count;
        ProbeHolder sequential;
        // Starts with five elements, more than either case stores, so the read has to shrink the
        // array to 0 or 3.
        sequential.probes.resize_initialized(5);
        SequentialBinaryRead reader(bytes.data(), bytes.size(), 0);
        sequential.Transfer(reader);
        // Has to stop the test on a mismatch, since the loop below indexes the array up to the
        // stored count.
        ASSERT_EQ(c.count, sequential.probes.size());
        ProbeHolder tolerant;
        TolerantRead(source, tolerant);
        ASSERT_EQ(c.count, tolerant.probes.size());
        for (size_t n = 0; n < c.count; ++n)
        {
            EXPECT_TRUE(source.probes[n] == sequential.probes[n]);
            EXPECT_TRUE(source.probes[n] == tolerant.probes[n]);
        }
    }
}
