#include "Runtime/Misc/PreloadData.h"
#include "Runtime/Serialize/SerializedFile.h"
#include "Runtime/Serialize/Tests/SerializedFileTestSupport.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"

namespace
{
class PreloadDataTest : public SerializedFileTestBase {};

TEST_F(PreloadDataTest, StoredFormRoundTripsAndRemapsItsAssets)
{
    LoadTestAsset* first = Make<LoadTestAsset>("first");
    LoadTestAsset* second = Make<LoadTestAsset>("second");
    PreloadData* preload = Make<PreloadData>();
    preload->SetName("preload");
    preload->m_Assets.push_back(PPtr<Object>(second));
    preload->m_Assets.push_back(PPtr<Object>());
    preload->m_Assets.push_back(PPtr<Object>(first));
    preload->m_Dependencies.push_back(core::string("sharedassets1.assets"));
    preload->m_ExplicitDataLayout = true;
    EXPECT_TRUE(preload->ClassQueryA());

    // Layout: name, count + (file ID, path ID) pairs, aligned, strings, aligned, one byte.
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    SequentialBinaryWrite writer(bytes, 0);
    preload->WriteBinary(writer);
    const size_t nameSize = 4 + 8; // "preload" padded to 8
    const size_t assetsSize = 4 + 3 * 12;
    const size_t dependenciesSize = 4 + 4 + 20; // "sharedassets1.assets" is 20 bytes
    ASSERT_EQ(bytes.size(), nameSize + assetsSize + dependenciesSize + 1);
    EXPECT_EQ(bytes.back(), 1);

    // Through a file: the references come back as the loaded assets.
    const std::string path = PathOf("preload.assets");
    SerializedFileWriter file(path.c_str());
    file.AddObject(*preload, 1);
    file.AddObject(*first, 2);
    file.AddObject(*second, 3);
    ASSERT_TRUE(file.WriteToFile(path.c_str()));
    DestroyCreated();
    PreloadData* loaded = Load<PreloadData>(path, 1);
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(loaded->m_Assets.size(), 3u);
    EXPECT_EQ(loaded->m_Assets[0].GetInstanceID(), IDOf(path, 3));
    EXPECT_EQ(loaded->m_Assets[1].GetInstanceID(), 0);
    ASSERT_EQ(loaded->m_Dependencies.size(), 1u);
    EXPECT_STREQ(loaded->m_Dependencies[0].c_str(), "sharedassets1.assets");
    EXPECT_TRUE(loaded->m_ExplicitDataLayout);
    EXPECT_STREQ(static_cast<LoadTestAsset*>(loaded->m_Assets[2].Get())->GetName(), "first");

    // The remapping pass sees every asset reference and writes the results back.
    struct AddTen : GenerateIDFunctor
    {
        int32_t GenerateInstanceID(int32_t id, uint32_t) override { return id == 0 ? 0 : id + 10; }
    } addTen;
    const int32_t before = loaded->m_Assets[2].GetInstanceID();
    InstanceIDRemapTransfer remap(addTen, true, 0);
    loaded->RemapInstanceIDs(remap);
    EXPECT_EQ(loaded->m_Assets[2].GetInstanceID(), before + 10);
    EXPECT_EQ(loaded->m_Assets[1].GetInstanceID(), 0);
}

TEST_F(PreloadDataTest, TolerantReadTakesTheFieldsByName)
{
    PreloadData* preload = Make<PreloadData>();
    LoadTestAsset* asset = Make<LoadTestAsset>("asset");
    preload->m_Assets.push_back(PPtr<Object>(asset));
    preload->m_ExplicitDataLayout = true;
    const std::string path = PathOf("tolerant.assets");
    SerializedFileWriter file(path.c_str());
    file.AddObject(*preload, 1);
    file.AddObject(*asset, 2);
    ASSERT_TRUE(file.WriteToFile(path.c_str()));
    SerializedFile* opened = SEDGE_NEW(SerializedFile, kMemSerialization)();
    ASSERT_EQ(opened->Open(path.c_str(), 0), 0);
    // As for data from another build: the entry's layout counts as different.
    PreloadData* target = Make<PreloadData>();
    FileTypeEntry& entry = const_cast<FileTypeEntry&>(opened->GetTypes()[opened->GetObjects()[0].typeIndex]);
    entry.layoutVerdict = 1;
    bool changed = false;
    GetPersistentManager().SetActiveFileIndex(GetPersistentManager().GetSerializedFileIndex(path.c_str(), true));
    ASSERT_TRUE(opened->ReadObjectData(1, 0, true, nullptr, &changed, *target));
    GetPersistentManager().SetActiveFileIndex(-1);
    EXPECT_TRUE(changed);
    ASSERT_EQ(target->m_Assets.size(), 1u);
    EXPECT_EQ(target->m_Assets[0].GetInstanceID(), IDOf(path, 2));
    EXPECT_TRUE(target->m_ExplicitDataLayout);
    opened->Release();
}
}
