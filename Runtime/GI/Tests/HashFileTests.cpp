/*
 * Checks that GI data survives a trip through files named after a 128-bit hash, and that damaged,
 * shortened or absent files are refused with the expected log messages. Written builds one known
 * object of each kind and turns it into file bytes; GIDataFolder stores those bytes in a temporary
 * folder under the hashed path, where the engine's readers look for them. Other tests feed
 * contradictory sizes and random damage to the readers straight from memory. Each test builds its
 * own objects and folder, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "Platform/Enlighten/GeoData.h"
#include "Runtime/GI/ChartMask.h"
#include "Runtime/GI/HashFile.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/VirtualFileSystem/FileAccessor.h"
#include "Runtime/VirtualFileSystem/Tests/StorageTestSupport.h"

namespace
{
using storage_tests::LogCapture;

// The sixteen bytes all differ, so a path built with bytes swapped, repeated or dropped would not
// match the expected text.
Hash128 CountingHash()
{
    Hash128 hash;
    for (int i = 0; i < 16; ++i)
        hash.hashData.bytes[i] = uint8_t(i);
    return hash;
}

// 31 is odd, so the values repeat only after 256 bytes and a block read from a slightly wrong
// offset does not compare equal. The seed shifts the run: seed 1 starts 1, 32, 63.
std::vector<uint8_t> Pattern(size_t size, uint8_t seed)
{
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = uint8_t(i * 31 + seed);
    return bytes;
}

// The local byte vector dies on return, so the tests count on the block holding its own copy. A
// failed ASSERT leaves only this helper; the constructor that calls it would carry on.
void Fill(Geo::GeoDataBlock& block, size_t size, uint16_t type, uint8_t seed)
{
    const std::vector<uint8_t> bytes = Pattern(size, seed);
    ASSERT_TRUE(Geo::AssignDataBlock(block, bytes.data(), int32_t(size), type, 5));
}

// The length test in front of memcmp keeps empty blocks, whose data may be null, out of the
// comparison. The right bytes under another content type or variant do not count as the same
// block.
bool SameBlock(const Geo::GeoDataBlock& a, const Geo::GeoDataBlock& b)
{
    return a.length == b.length && a.contentType == b.contentType && a.variant == b.variant &&
        (a.length == 0 || std::memcmp(a.data, b.data, size_t(a.length)) == 0) &&
        (a.data == nullptr || (reinterpret_cast<uintptr_t>(a.data) & 15) == 0);
}

bool EmptyBlock(const Geo::GeoDataBlock& b)
{
    return b.data == nullptr && b.length == 0;
}

// The eight kinds written by the kit's writers, as file bytes.
struct Written
{
    // The initialisers run before the constructor body, so the body can use the pointers at once.
    // This struct owns them; a copy would release them a second time.
    Geo::InputWorkspace* iws = Geo::CreateInputWorkspace();
    Geo::GeoDataBlock vis {};
    Geo::RadSystemCore* rsc = Geo::CreateRadSystemCore();
    Geo::GeoRGBXTexture rgb;
    ChartMask* ecm = ChartMask::Create(7, 5);
    Geo::ClusterAlbedoWorkspaceMaterialData* caw = Geo::CreateClusterAlbedoWorkspaceMaterialData();
    Geo::RadProbeSetCore* rpc = Geo::CreateRadProbeSetCore();
    ProbeSetPositions pos {kMemDynamicArray};

    // Lengths and seeds all differ, so blocks that change places are noticed. Some lengths are
    // odd, such as 17 and 99, and two blocks, of 5,000 and 4,100 bytes, are larger than one
    // 4,096-byte page of the stream's window.
    Written()
    {
        std::memset(iws->systemId, 0x42, 16);
        Fill(iws->m_InputWorkspacePrecomp, 300, 1, 1);
        Fill(iws->m_ProjectedPointData, 17, 2, 2);
        Fill(iws->m_Block16, 5000, 3, 3);
        const std::vector<uint8_t> visibility = Pattern(1234, 4);
        Geo::AssignDataBlock(vis, visibility.data(), 1234, 0, 0);
        std::memset(rsc->header, 0x17, 48);
        Fill(rsc->m_RadiosityPrecomp, 64, 4, 5);
        Fill(rsc->m_Block8, 99, 5, 6);
        Fill(rsc->m_Block4, 4100, 6, 7);
        Fill(rsc->m_Block1, 3, 7, 8);
        rgb.Create(9, 4);
        // 9 x 4 gives 36 texels. The largest value, 35 * 0x010203 = 0x234669, stays within the low
        // three bytes, so the top byte is FF in each texel.
        for (int i = 0; i < 36; ++i)
            rgb.GetTexels()[i] = 0xFF000000u | uint32_t(i * 0x010203);
        for (int i = 0; i < 35; ++i)
            ecm->data[i] = i % 4;
        std::memset(caw->systemId, 0x33, 16);
        Fill(caw->m_ClusterMaterials, 48, 8, 9);
        Fill(caw->m_MaterialGuids, 32, 9, 10);
        std::memset(rpc->header, 0x55, 192);
        Fill(rpc->m_ProbeSetPrecomp, 200, 10, 11);
        Fill(rpc->m_InterpolationData, 16, 11, 12);
        Fill(rpc->m_ProbeSetDebugData, 7, 12, 13);
        for (int i = 0; i < 6; ++i)
            pos.push_back(Vector4f(float(i), 1.0f, -2.0f, 0.5f));
    }
    // Each kind goes back through the call that matches its creation. rgb and pos are held by
    // value and clean up in their own destructors.
    ~Written()
    {
        Geo::Release(iws);
        Geo::FreeDataBlock(vis);
        Geo::Release(rsc);
        ChartMask::Destroy(ecm);
        Geo::Release(caw);
        Geo::Release(rpc);
    }

    // Extension (without the variant) and the kind's bytes.
    std::vector<std::pair<std::string, std::vector<uint8_t>>> Files() const
    {
        std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
        auto add = [&](const char* extension, const std::function<bool(Geo::IGeoStream&)>& write) {
            Geo::MemoryStream stream;
            EXPECT_TRUE(write(stream)) << extension;
            files.emplace_back(extension, stream.Written());
        };
        add("iws", [&](Geo::IGeoStream& s) { return Geo::WriteInputWorkspace(s, *iws); });
        add("vis", [&](Geo::IGeoStream& s) { return Geo::WriteVisibilityData(s, vis); });
        add("rsc", [&](Geo::IGeoStream& s) { return Geo::WriteRadSystemCore(s, *rsc); });
        add("rgb", [&](Geo::IGeoStream& s) { return rgb.Write(s); });
        add("ecm", [&](Geo::IGeoStream& s) { return ecm->Write(s); });
        add("caw", [&](Geo::IGeoStream& s) { return Geo::WriteClusterAlbedoWorkspaceMaterialData(s, *caw); });
        add("rpc", [&](Geo::IGeoStream& s) { return Geo::WriteRadProbeSetCore(s, *rpc); });
        add("pos", [&](Geo::IGeoStream& s) { return WriteProbePositions(s, pos); });
        return files;
    }
};

class GIDataFolder : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X's in place, so this must be a writable array and not a pointer to
        // a literal. The unique name keeps tests that run at the same time apart.
        char pattern[] = "/tmp/sedge-gi-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        m_Folder = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(m_Folder); }

    // Three kinds carry a solver variant in their name: "iws" becomes "iws.neo", while "vis" stays
    // as it is. The readers called without a variant index look for the same "neo" files.
    std::string FileName(const std::string& kind) const
    {
        const bool variant = kind == "iws" || kind == "rsc" || kind == "rpc";
        return kind + (variant ? ".neo" : "");
    }

    // Writes the bytes through the engine's stream.
    void Store(const std::string& kind, const std::vector<uint8_t>& bytes, const Hash128& hash = CountingHash())
    {
        const std::string relative = HashFilePath(hash, FileName(kind).c_str()).c_str();
        std::filesystem::create_directories(std::filesystem::path(m_Folder + "/" + relative).parent_path());
        FileAccessor file;
        ASSERT_TRUE(file.Open((m_Folder + "/" + relative).c_str(), kWritePermission));
        {
            // The stream refers to the file, so the inner scope ends it before the file is closed.
            // Flush is checked first, so that a failed write shows here and not as a puzzling read
            // error later.
            SedgeGeoStream stream(file);
            // Odd pieces cross the window's edges.
            for (size_t at = 0; at < bytes.size(); at += 1000)
                ASSERT_EQ(1u, stream.Write(bytes.data() + at, std::min<size_t>(1000, bytes.size() - at), 1));
            ASSERT_TRUE(stream.Flush());
        }
        file.Close();
    }

    core::string Folder() const { return core::string(m_Folder.c_str()); }

    std::string m_Folder;
};
}

// The hash's first byte in lower-case hex names the subfolder, and all sixteen bytes name the
// file. The extension is appended as given, so a variant must already be part of it.
TEST(GIHashFile, NamesAndVariants)
{
    EXPECT_EQ("00/000102030405060708090a0b0c0d0e0f.iws.neo", HashFilePath(CountingHash(), "iws.neo"));
    EXPECT_EQ("00/000102030405060708090a0b0c0d0e0f.vis", HashFilePath(CountingHash(), "vis"));
    Hash128 high;
    std::memset(high.hashData.bytes, 0xAB, 16);
    EXPECT_EQ("ab/abababababababababababababababab.ecm", HashFilePath(high, "ecm"));
    // Index -1 gives the same name as 5, and 2, 6 and -7 all give "nil", so even a negative index
    // yields text that can go into a path.
    const std::pair<int, const char*> variants[] = {{-1, "neo"}, {0, "ref"}, {1, "sse"}, {2, "nil"}, {5, "neo"},
        {6, "nil"}, {-7, "nil"}};
    for (const auto& [index, name] : variants)
        EXPECT_STREQ(name, SolverVariantName(index)) << index;
}

TEST_F(GIDataFolder, EveryKindRoundTripsThroughItsFile)
{
    const Written written;
    for (const auto& [kind, bytes] : written.Files())
        Store(kind, bytes);
    // Starts after the files are stored, so the check for an empty log at the end covers the reads
    // and not the writes.
    LogCapture log;
    GISystemFiles system;
    ASSERT_TRUE(ReadSystemFiles(Folder(), CountingHash(), system));
    EXPECT_EQ(0, std::memcmp(written.iws->systemId, system.inputWorkspace->systemId, 16));
    EXPECT_TRUE(SameBlock(written.iws->m_InputWorkspacePrecomp, system.inputWorkspace->m_InputWorkspacePrecomp));
    EXPECT_TRUE(SameBlock(written.iws->m_ProjectedPointData, system.inputWorkspace->m_ProjectedPointData));
    EXPECT_TRUE(SameBlock(written.iws->m_Block16, system.inputWorkspace->m_Block16));
    EXPECT_TRUE(EmptyBlock(system.inputWorkspace->m_Block8));
    EXPECT_TRUE(SameBlock(written.vis, *system.visibility));
    // The system core loads only its second optional block; the others are skipped by length.
    EXPECT_EQ(0, std::memcmp(written.rsc->header, system.systemCore->header, 48));
    EXPECT_TRUE(SameBlock(written.rsc->m_RadiosityPrecomp, system.systemCore->m_RadiosityPrecomp));
    EXPECT_TRUE(SameBlock(written.rsc->m_Block4, system.systemCore->m_Block4));
    // These two blocks held 99 and 3 bytes in the file. m_Block4 can only match if the skip over
    // the block before it moved ahead by the right length.
    EXPECT_TRUE(EmptyBlock(system.systemCore->m_Block8));
    EXPECT_TRUE(EmptyBlock(system.systemCore->m_Block1));
    ASSERT_EQ(9, system.albedoTexture->GetWidth());
    ASSERT_EQ(4, system.albedoTexture->GetHeight());
    EXPECT_EQ(0, std::memcmp(written.rgb.GetTexels(), system.albedoTexture->GetTexels(), 36 * 4));
    ASSERT_EQ(7, system.chartMask->width);
    ASSERT_EQ(5, system.chartMask->height);
    EXPECT_EQ(0, std::memcmp(written.ecm->data, system.chartMask->data, 35 * 4));
    EXPECT_TRUE(SameBlock(written.caw->m_ClusterMaterials, system.materialData->m_ClusterMaterials));
    EXPECT_TRUE(SameBlock(written.caw->m_MaterialGuids, system.materialData->m_MaterialGuids));
    system.Release();

    Geo::RadProbeSetCore* probes = nullptr;
    ProbeSetPositions* positions = nullptr;
    ASSERT_TRUE(ReadProbeSetCoreFile(probes, Folder(), CountingHash()));
    ASSERT_TRUE(ReadProbePositionsFile(positions, Folder(), CountingHash()));
    EXPECT_EQ(0, std::memcmp(written.rpc->header, probes->header, 192));
    EXPECT_TRUE(SameBlock(written.rpc->m_ProbeSetPrecomp, probes->m_ProbeSetPrecomp));
    EXPECT_TRUE(SameBlock(written.rpc->m_InterpolationData, probes->m_InterpolationData));
    EXPECT_TRUE(SameBlock(written.rpc->m_ProbeSetDebugData, probes->m_ProbeSetDebugData));
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(probes) & 15);
    ASSERT_EQ(6u, positions->size());
    EXPECT_EQ(Vector4f(5.0f, 1.0f, -2.0f, 0.5f), (*positions)[5]);
    // The caller owns both results but frees them differently: the probe core through the kit's
    // Release, the positions with plain delete.
    Geo::Release(probes);
    delete positions;
    EXPECT_TRUE(log.Size() == 0);
}

// First leaves out one file, which must not stop the other kinds from loading. Then damages one
// file at a time and expects the reader to return false, clear its output and log an exact number
// of messages.
TEST_F(GIDataFolder, MissingAndDamagedFilesAreRefusedWithTheirMessages)
{
    const Written written;
    for (const auto& [kind, bytes] : written.Files())
        if (kind != "ecm")
            Store(kind, bytes);
    {
        LogCapture log;
        GISystemFiles system;
        EXPECT_FALSE(ReadSystemFiles(Folder(), CountingHash(), system));
        EXPECT_TRUE(log.Count("Failed opening GI file at relative path: '00/000102030405060708090a0b0c0d0e0f.ecm'.") > 0);
        EXPECT_EQ(nullptr, system.chartMask);
        EXPECT_NE(nullptr, system.inputWorkspace);
        EXPECT_NE(nullptr, system.visibility);
        EXPECT_NE(nullptr, system.systemCore);
        EXPECT_NE(nullptr, system.albedoTexture);
        EXPECT_NE(nullptr, system.materialData);
        // A false result can still leave objects loaded, so the release is needed after a failure
        // too.
        system.Release();
    }
    // A quiet read of a missing file says nothing.
    {
        LogCapture log;
        ChartMask* mask = nullptr;
        // The last two arguments are the variant index and the quiet flag. With quiet set, the
        // false result is the only sign of the missing file.
        EXPECT_FALSE(ReadChartMaskFile(mask, Folder(), CountingHash(), -1, true));
        EXPECT_TRUE(log.Size() == 0);
    }

    struct Damage
    {
        const char* kind;
        size_t offset;     // byte changed, or the length kept with truncate
        bool truncate;
        const char* kitMessage;  // null: only the reader's failure
    };
    // The first four rows each change a different one of the first four bytes, and all must give
    // the format message; a change to byte 4 gives only the reader's own failure. The lengths kept
    // are shorter than the stored files: pos holds 4 + 6 * 16 = 100 bytes and is cut to 50, ecm
    // holds 8 + 35 * 4 = 148 and is cut to 100. In the texture layout built further down, byte 8
    // begins the RTEX tag.
    const Damage damages[] = {
        {"iws", 0, false, "ReadInputWorkspace failed : invalid data format"},
        {"rsc", 1, false, "ReadRadSystemCore failed : invalid data format"},
        {"rpc", 3, false, "ReadRadProbeSetCore failed : invalid data format"},
        {"caw", 2, false, "ReadClusterAlbedoWorkspaceMaterialData failed : invalid data format"},
        {"iws", 4, false, nullptr},
        {"iws", 200, true, "ReadInputWorkspace failed : corrupt data"},
        {"rsc", 300, true, "ReadRadSystemCore failed : corrupt data"},
        {"rpc", 250, true, "ReadRadProbeSetCore failed : corrupt data"},
        {"caw", 60, true, "ReadClusterAlbedoWorkspaceMaterialData failed : corrupt data"},
        {"rgb", 20, true, nullptr},
        {"rgb", 8, false, "Stream is not a GeoRGBXTexture object"},
        {"ecm", 100, true, nullptr},
        {"pos", 50, true, nullptr},
        {"vis", 100, true, nullptr},
    };
    for (const Damage& damage : damages)
    {
        std::vector<uint8_t> bytes;
        for (const auto& [kind, fileBytes] : written.Files())
            if (kind == damage.kind)
                bytes = fileBytes;
        if (damage.truncate)
            bytes.resize(damage.offset);
        else
            bytes[damage.offset] ^= 0x5A;
        // Replaces the file left by earlier rows. The truncated rows depend on no old tail staying
        // behind: 200 new bytes of iws followed by the rest of the previous file would form a
        // whole file again.
        Store(damage.kind, bytes);
        LogCapture log;
        bool read = false;
        const std::string kind = damage.kind;
        // Not null on purpose, so the null check below passes only if the reader itself clears its
        // output when it fails.
        void* object = reinterpret_cast<void*>(1);
        // Any kind not named in this chain falls through to the visibility reader, so a row of a
        // new kind needs a branch of its own.
        if (kind == "iws")
            read = ReadInputWorkspaceFile(reinterpret_cast<Geo::InputWorkspace*&>(object), Folder(), CountingHash());
        else if (kind == "rsc")
            read = ReadSystemCoreFile(reinterpret_cast<Geo::RadSystemCore*&>(object), Folder(), CountingHash());
        else if (kind == "rpc")
            read = ReadProbeSetCoreFile(reinterpret_cast<Geo::RadProbeSetCore*&>(object), Folder(), CountingHash());
        else if (kind == "caw")
            read = ReadMaterialDataFile(
                reinterpret_cast<Geo::ClusterAlbedoWorkspaceMaterialData*&>(object), Folder(), CountingHash());
        else if (kind == "rgb")
            read = ReadAlbedoTextureFile(reinterpret_cast<Geo::GeoRGBXTexture*&>(object), Folder(), CountingHash());
        else if (kind == "ecm")
            read = ReadChartMaskFile(reinterpret_cast<ChartMask*&>(object), Folder(), CountingHash());
        else if (kind == "pos")
            read = ReadProbePositionsFile(reinterpret_cast<ProbeSetPositions*&>(object), Folder(), CountingHash());
        else
            read = ReadVisibilityFile(reinterpret_cast<Geo::GeoDataBlock*&>(object), Folder(), CountingHash());
        EXPECT_FALSE(read) << damage.kind << " at " << damage.offset;
        EXPECT_EQ(nullptr, object) << damage.kind;
        EXPECT_TRUE(log.Count("Failed reading from: '00/000102030405060708090a0b0c0d0e0f." + FileName(kind) + "'.") > 0)
            << damage.kind << " at " << damage.offset;
        if (damage.kitMessage != nullptr)
        {
            EXPECT_TRUE(log.Count(damage.kitMessage) > 0) << damage.kind << " at " << damage.offset;
        }
        // An exact count: the reader's failure line, plus the kit's line where the row names one.
        // Reporting the same failure twice would break this.
        EXPECT_EQ(damage.kitMessage != nullptr ? 2u : 1u, log.Size()) << damage.kind;
    }
}

TEST(GIChartMask, SizesAreCheckedBeforeAllocating)
{
    struct Case
    {
        int32_t width, height;
        size_t valuesStored;
        bool ok;
        int32_t readWidth, readHeight;
    };
    // 65536 x 65536 is 2^32, which turns into 0 in 32 bits and would pass for an empty mask. A
    // width of 0 or -1 is a success that gives 0 x 0, although the height is 5. A refused read
    // leaves the mask at the 0 x 0 it was created with.
    const Case cases[] = {
        {0, 5, 0, true, 0, 0},
        {-1, 5, 0, true, 0, 0},      // below one texel: empty
        {3, 2, 6, true, 3, 2},
        {3, 2, 5, false, 0, 0},      // truncated
        {-3, -2, 6, false, 0, 0},    // both negative: refused, not 6 values
        {0x7FFFFFFF, 0x7FFFFFFF, 4, false, 0, 0},
        {65536, 65536, 16, false, 0, 0},
    };
    for (const Case& c : cases)
    {
        Geo::MemoryStream writer;
        writer.WriteValue(c.width);
        writer.WriteValue(c.height);
        for (size_t i = 0; i < c.valuesStored; ++i)
            writer.WriteValue(int32_t(i));
        Geo::MemoryStream reader(writer.Written().data(), writer.Written().size());
        ChartMask* mask = ChartMask::Create(0, 0);
        EXPECT_EQ(c.ok, mask->Read(reader)) << c.width << "x" << c.height;
        EXPECT_EQ(c.readWidth, mask->width);
        EXPECT_EQ(c.readHeight, mask->height);
        if (c.ok && c.readWidth > 0)
        {
            EXPECT_EQ(5, mask->data[5]);
        }
        ChartMask::Destroy(mask);
    }
}

TEST(GIRGBXTexture, SizesAreCheckedBeforeAllocating)
{
    struct Case
    {
        int32_t width, height;
        uint32_t texelsStored;
        bool ok;
    };
    // In the last row, (2^31 - 1)^2 * 4 is 2^64 - 2^34 + 4. As a signed 64-bit number that is
    // negative and would slip under a plain length check.
    const Case cases[] = {
        {3, 2, 6, true},
        {3, 2, 5, false},                   // a texel short
        {-3, -2, 6, false},
        // Sides whose texel count times 4 overflows 64 bits, in a 40-byte body.
        {0x60000003, 0x7D0500B0, 6, false},
        {0x7FFFFFFF, 0x7FFFFFFF, 6, false},
    };
    for (const Case& c : cases)
    {
        Geo::MemoryStream writer;
        // Width, height and the two extra words take 16 bytes, then each texel takes four: 16 + 6
        // * 4 = 40 for six texels.
        const uint32_t bodyLength = 16 + c.texelsStored * 4;
        const uint32_t version = 1, extra = 0;
        writer.WriteValue(uint32_t(0x4D524F46u));  // "FORM"
        // The outer length leaves out its own tag and length field. It counts the RTEX tag (4),
        // the VERS header (8), the version (4), the BODY header (8) and the body, so a 40-byte
        // body gives 64 in a file of 72 bytes.
        writer.WriteValue(uint32_t(4 + 8 + 4 + 8 + bodyLength));
        writer.WriteValue(uint32_t(0x58455452u));  // "RTEX"
        writer.WriteValue(uint32_t(0x53524556u));  // "VERS"
        writer.WriteValue(uint32_t(4));
        writer.WriteValue(version);
        writer.WriteValue(uint32_t(0x59444F42u));  // "BODY"
        writer.WriteValue(bodyLength);
        writer.WriteValue(c.width);
        writer.WriteValue(c.height);
        writer.WriteValue(extra);
        writer.WriteValue(extra);
        for (uint32_t i = 0; i < c.texelsStored; ++i)
            writer.WriteValue(i);
        Geo::MemoryStream reader(writer.Written().data(), writer.Written().size());
        Geo::GeoRGBXTexture texture;
        LogCapture log;
        EXPECT_EQ(c.ok, texture.Read(reader)) << c.width << "x" << c.height;
        if (c.ok)
        {
            EXPECT_EQ(c.width, texture.GetWidth());
            EXPECT_EQ(5u, texture.GetTexels()[5]);
        }
        else
            EXPECT_EQ(0, texture.GetWidth()) << c.width << "x" << c.height;
    }
}

// The steps build on each other, since each one finds the window as the last one left it. The
// bytes are a bare pattern and not a valid vis file, because nothing here parses them.
TEST_F(GIDataFolder, StreamServesSmallReadsFromItsWindow)
{
    const std::vector<uint8_t> bytes = Pattern(10000, 3);
    Store("vis", bytes);
    FileAccessor file;
    ASSERT_TRUE(file.Open((m_Folder + "/" + HashFilePath(CountingHash(), "vis").c_str()).c_str(), kReadPermission));
    SedgeGeoStream stream(file);
    uint8_t out[200];
    // 100 bytes at 4,090 cross a page: read directly, the window stays empty.
    ASSERT_TRUE(stream.SetPosition(4090));
    // Read takes an item size and a count and returns whole items, so 1 stands for the full 100
    // bytes.
    ASSERT_EQ(1u, stream.Read(out, 100, 1));
    EXPECT_EQ(0, std::memcmp(out, bytes.data() + 4090, 100));
    EXPECT_EQ(0u, stream.GetWindowLength());
    EXPECT_EQ(4190, stream.GetPosition());
    // 100 bytes at 4,096 fill the window with that page.
    ASSERT_TRUE(stream.SetPosition(4096));
    ASSERT_EQ(1u, stream.Read(out, 100, 1));
    EXPECT_EQ(0, std::memcmp(out, bytes.data() + 4096, 100));
    EXPECT_EQ(4096u, stream.GetWindowStart());
    EXPECT_EQ(4096u, stream.GetWindowLength());
    // The last page is short; reading past the end fails and marks the stream.
    ASSERT_TRUE(stream.SetPosition(9990));
    // Two items of 5 bytes end exactly at 10,000, which is still a good read. The page starts at 2
    // * 4,096 = 8,192 and so holds 1,808 bytes.
    ASSERT_EQ(2u, stream.Read(out, 5, 2));
    EXPECT_EQ(8192u, stream.GetWindowStart());
    EXPECT_EQ(10000u - 8192u, stream.GetWindowLength());
    EXPECT_TRUE(stream.IsOk());
    EXPECT_EQ(0u, stream.Read(out, 1, 1));
    EXPECT_FALSE(stream.IsOk());
    EXPECT_EQ(0u, stream.Read(out, 0, 1));
    file.Close();
}

// A reader may accept or refuse the damaged bytes. What counts is that it does not crash and that
// an accepted mask or position list claims no more data than the stream held.
TEST(GIHashFile, RandomDamageNeverBreaksAReader)
{
    const Written written;
    // The fixed seed repeats the same damage on each run. One generator serves all kinds, so an
    // extra draw or another order in Files changes every later round.
    std::mt19937 random(0x119);
    for (const auto& [kind, bytes] : written.Files())
        for (int round = 0; round < 1500; ++round)
        {
            std::vector<uint8_t> damaged = bytes;
            const int flips = 1 + int(random() % 8);
            for (int i = 0; i < flips && !damaged.empty(); ++i)
                damaged[random() % damaged.size()] = uint8_t(random());
            // About one round in three also cuts the data. The + 1 allows the full length as a
            // result and avoids a modulo by zero.
            if (random() % 3 == 0)
                damaged.resize(random() % (damaged.size() + 1));
            Geo::MemoryStream stream(damaged.data(), damaged.size());
            if (kind == "iws")
                Geo::Release(Geo::ReadInputWorkspace(stream, Geo::kReadAllBlocks));
            else if (kind == "vis")
                Geo::Release(Geo::ReadVisibilityData(stream));
            else if (kind == "rsc")
                Geo::Release(Geo::ReadRadSystemCore(stream, Geo::kRadSystemCoreRuntimeMask));
            else if (kind == "rgb")
            {
                Geo::GeoRGBXTexture texture;
                if (texture.Read(stream))
                {
                    ASSERT_TRUE(texture.GetWidth() == 0 || texture.GetTexels() != nullptr);
                }
            }
            else if (kind == "ecm")
            {
                ChartMask* mask = ChartMask::Create(0, 0);
                if (mask->Read(stream))
                {
                    // Eight header bytes and four per texel: the undamaged 7 x 5 mask needs 7 * 5
                    // * 4 + 8 = 148. The casts come before the product so that it is not computed
                    // in int.
                    ASSERT_LE(size_t(mask->width) * size_t(mask->height) * 4 + 8, damaged.size());
                }
                ChartMask::Destroy(mask);
            }
            else if (kind == "caw")
                Geo::Release(Geo::ReadClusterAlbedoWorkspaceMaterialData(stream));
            else if (kind == "rpc")
                Geo::Release(Geo::ReadRadProbeSetCore(stream, Geo::kReadAllBlocks));
            else
            {
                ProbeSetPositions positions(kMemDynamicArray);
                if (ReadProbePositions(stream, positions))
                {
                    // Four bytes of count and sixteen per vector, so the undamaged six positions
                    // need 100. A count larger than the data can fill must be refused.
                    ASSERT_LE(positions.size() * 16 + 4, damaged.size());
                }
            }
        }
}
