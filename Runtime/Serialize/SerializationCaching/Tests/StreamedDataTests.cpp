/*
 * Checks that streamed bytes are returned only when all of them are there, and refused with an
 * error otherwise. The fixture writes two streams: level0.res, which LoadCompanions then holds in
 * memory, and level0.resS, which stays on disk. The files must exist before that call, as the held
 * image is taken from them. A StreamingInfo is tested in two ways: ReadStreamedData copies its
 * bytes from the image or the file, and a binary reader clears it when it doesn't fit its image.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Runtime/Serialize/SerializationCaching/ResourceImage.h"
#include "Runtime/Serialize/SerializationCaching/StreamedData.h"
#include "Runtime/Serialize/TransferFunctions/SafeBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryWrite.h"
#include "Runtime/Serialize/TransferFunctions/TypeTreeBuilder.h"
#include "Runtime/VirtualFileSystem/Tests/StorageTestSupport.h"
#include "Runtime/VirtualFileSystem/Tests/TestFolder.h"

using storage_tests::LogCapture;

namespace
{
const char kOutside[] = "lies outside";
const char kNotFound[] = "was not found";

// The seed sets the two streams apart by one at each offset they share, so bytes from the wrong
// stream are noticed: byte 100 is 1301, cut to 21, with seed 1 and 22 with seed 2.
std::vector<uint8_t> Pattern(size_t size, uint8_t seed)
{
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = uint8_t(i * 13 + seed + (i >> 8));
    return bytes;
}

StreamingInfo Info(uint32_t offset, uint32_t size, const std::string& path)
{
    StreamingInfo info;
    info.offset = offset;
    info.size = size;
    info.path = path.c_str();
    return info;
}

// One Transfer serves the writer, both readers and the type tree builder, so the layout written,
// described and read is the same.
struct Streamed
{
    StreamingInfo info;
    template<class TransferFunction>
    void Transfer(TransferFunction& t) { t.TransferStreamedData("m_StreamData", info); }
};

class StreamedDataTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EnsureVirtualFileSystem();
        ASSERT_TRUE(m_Folder.IsValid());
        m_Res = Pattern(5000, 1);
        m_ResS = Pattern(70000, 2);
        m_Folder.WriteFile("level0.res", std::string(m_Res.begin(), m_Res.end()));
        m_Folder.WriteFile("level0.resS", std::string(m_ResS.begin(), m_ResS.end()));
        m_File = m_Folder.Item("level0");
        m_Images.LoadCompanions(m_File.c_str());
    }
    TestFolder m_Folder;
    std::vector<uint8_t> m_Res, m_ResS;
    std::string m_File;
    ResourceImageGroup m_Images;
};
}

TEST_F(StreamedDataTest, CompanionsLoadAndReadsStayInsideTheStream)
{
    // "res" is held whole; "resG" is absent; the streamed place is never held.
    ASSERT_NE(nullptr, m_Images.Get(kResourceImageDefault));
    EXPECT_EQ(m_Res.size(), m_Images.Get(kResourceImageDefault)->GetSize());
    EXPECT_EQ(nullptr, m_Images.Get(kResourceImageGPU));
    EXPECT_EQ(nullptr, m_Images.Get(kResourceImageStreamed));
    // The folder in this path is not the fixture's, so the held image is matched by its file name.
    EXPECT_EQ(m_Images.Get(kResourceImageDefault), m_Images.FindByStreamPath("archive:/x/level0.res"));
    EXPECT_EQ(nullptr, m_Images.FindByStreamPath("level0.resS"));

    const std::string resS = m_Folder.Item("level0.resS");
    struct Case
    {
        StreamingInfo info;
        bool found;
        const char* message;
        const std::vector<uint8_t>* source;
    };
    // The held stream has 5000 bytes and the file 70000, so 4000 + 1000 and 65536 + 4464 just fit.
    // In 32 bits 0xFFFFFF00 + 0x200 would come to 0x100, which looks as if it fitted into 5000;
    // the limit must be checked without that wrap.
    const Case cases[] = {
        {Info(100, 400, "level0.res"), true, nullptr, &m_Res},                // from the held image
        {Info(4000, 1000, "level0.res"), true, nullptr, &m_Res},              // up to its last byte
        {Info(4000, 1001, "level0.res"), false, kOutside, nullptr},           // one past it
        {Info(0xFFFFFF00u, 0x200, "level0.res"), false, kOutside, nullptr},   // offset + size wraps 32 bits
        {Info(65536, 4464, resS), true, nullptr, &m_ResS},                    // a file by its full path
        {Info(65536, 4464, "level0.resS"), true, nullptr, &m_ResS},           // beside the referring file
        {Info(65536, 4465, "level0.resS"), false, kOutside, nullptr},
        {Info(0xFFFFFFFFu, 0xFFFFFFFFu, resS), false, kOutside, nullptr},     // sum beyond 32 bits
        {Info(0, 10, "missing.resS"), false, kNotFound, nullptr},
        {Info(0, 10, ""), false, kNotFound, nullptr},
        {Info(123, 0, "missing.resS"), true, nullptr, nullptr},               // nothing streamed
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.info.path.c_str()) + " " + std::to_string(c.info.offset) + "+" + std::to_string(c.info.size));
        LogCapture log;
        // The huge size must be refused before anything is written, so 16 bytes will do instead of
        // an allocation of almost 4 GiB.
        std::vector<uint8_t> out(c.info.size > 100000 ? 16 : c.info.size, 0xEE);
        EXPECT_EQ(c.found, ReadStreamedData(c.info, out.data(), &m_Images, m_File.c_str()));
        if (c.message != nullptr)
            EXPECT_EQ(1, log.Count(c.message));
        else
            EXPECT_EQ(0u, log.Size());
        if (c.source != nullptr)
        {
            EXPECT_EQ(0, std::memcmp(out.data(), c.source->data() + c.info.offset, c.info.size));
        }
    }
}

TEST_F(StreamedDataTest, ReadersClearInfoThatDoesNotFitItsImage)
{
    for (bool tolerant : {false, true})
    {
        // From offset 4000 the 5000-byte image has room for 1000 bytes and not for 1001.
        for (uint32_t size : {1000u, 1001u})
        {
            SCOPED_TRACE(std::to_string(tolerant) + " " + std::to_string(size));
            Streamed stored;
            stored.info = Info(4000, size, "level0.res");
            dynamic_array<uint8_t> bytes(kMemTempAlloc);
            // The writer is given no images and stores the info as it is, also the one that
            // doesn't fit; the check belongs to reading.
            SequentialBinaryWrite writer(bytes, 0);
            stored.Transfer(writer);
            LogCapture log;
            Streamed back;
            if (tolerant)
            {
                TypeTree tree;
                TypeTreeBuilder(tree, 0).TransferRoot(stored, "Streamed");
                SafeBinaryRead reader;
                reader.Init(tree.Root(), bytes.data(), bytes.size(), 0);
                // Must be set before the transfer: the info is checked against these images while
                // it is read.
                reader.SetResourceImages(&m_Images);
                reader.TransferRoot(back, "Streamed");
            }
            else
            {
                SequentialBinaryRead reader(bytes.data(), bytes.size(), 0);
                reader.SetResourceImages(&m_Images);
                back.Transfer(reader);
            }
            const bool fits = size == 1000u;
            EXPECT_EQ(fits ? size : 0u, back.info.size);
            EXPECT_EQ(fits ? 4000u : 0u, back.info.offset);
            EXPECT_EQ(fits ? 0 : 1, log.Count(kOutside));
        }
    }
}

TEST_F(StreamedDataTest, RandomDamageNeverReadsPastTheBytesThere)
{
    // Seeded truncations of both streams and random offsets and sizes (huge ones
    // included): a read succeeds exactly when its bytes are there, and then
    // returns them; otherwise it is refused with an error.
    std::mt19937 random(20261216);
    for (int round = 0; round < 40; ++round)
    {
        const size_t resLength = random() % (m_Res.size() + 1);
        const size_t resSLength = random() % (m_ResS.size() + 1);
        m_Folder.WriteFile("level0.res", std::string(m_Res.begin(), m_Res.begin() + resLength));
        m_Folder.WriteFile("level0.resS", std::string(m_ResS.begin(), m_ResS.begin() + resSLength));
        // Loaded anew in each round, since m_Images still holds the stream at its full length from
        // SetUp.
        ResourceImageGroup images;
        images.LoadCompanions(m_File.c_str());
        for (int i = 0; i < 25; ++i)
        {
            const bool held = (random() & 1) != 0;
            const size_t length = held ? resLength : resSLength;
            // About one in eight offsets is any 32-bit value; the others reach up to 63 bytes past
            // the end, so both sides of the limit are met. The 64 also keeps the divisor above 0
            // for an empty stream.
            const uint32_t offset = (random() % 8) == 0 ? uint32_t(random()) : uint32_t(random() % (length + 64));
            const uint32_t size = (random() % 8) == 0 ? uint32_t(random()) : uint32_t(random() % 3000);
            const StreamingInfo info = Info(offset, size, held ? "level0.res" : "level0.resS");
            // Worked out in 64 bits so that the sum can't wrap. Size 0 counts as there even when
            // the offset lies past the end.
            const bool there = size == 0 || uint64_t(offset) + size <= length;
            // Left empty when a refusal is expected: such a read has no room to write to.
            std::vector<uint8_t> out(there ? size : 0);
            LogCapture log;
            ASSERT_EQ(there, ReadStreamedData(info, out.data(), &images, m_File.c_str()))
                << round << " " << offset << "+" << size << " of " << length;
            if (there)
                ASSERT_EQ(0, std::memcmp(out.data(), (held ? m_Res : m_ResS).data() + offset, size));
            else
                ASSERT_EQ(1, log.Count(kOutside));
        }
    }
}
