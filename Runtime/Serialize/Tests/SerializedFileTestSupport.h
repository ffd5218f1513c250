#pragma once
// Shared by the serialized-file, persistent-manager, game-manager and preload
// tests: asset classes that count their wake-ups, scratch files, and clean-up of
// what a test loaded.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/BaseClasses/Tests/ObjectModelTestFixture.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Serialize/SerializedFileWriter.h"

enum : int32_t
{
    kClassLoadTestAsset = 900210,   // base NamedObject
    kClassLoadTestAssetV2 = 900211, // base NamedObject: another layout of the same data
};

class LoadTestAsset : public NamedObject
{
    DECLARE_OBJECT_CLASS(LoadTestAsset, NamedObject)
public:
    LoadTestAsset(MemLabelId label, ObjectCreationMode mode) : NamedObject(label, mode), m_Numbers(kMemTempAlloc) {}

    void AwakeFromLoad(AwakeFromLoadMode mode) override
    {
        ++m_AwakeCount;
        m_LastAwakeMode = mode;
        // Wake-ups happen after every object of the batch was read: references resolve.
        m_RefResolvedAtAwake = m_Ref.GetInstanceID() == 0 || Object::IDToPointer(m_Ref.GetInstanceID()) != nullptr;
    }

    void Reset() override
    {
        if (s_OnReset != nullptr)
            s_OnReset();
    }

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        Super::Transfer(transfer);
        transfer.Transfer(m_Value, "m_Value");
        transfer.Transfer(m_Text, "m_Text");
        transfer.Transfer(m_Ref, "m_Ref");
        transfer.Transfer(m_Numbers, "m_Numbers");
        if constexpr (TransferFunction::IsReading())
        {
            if (s_DereferenceWhileReading)
                s_DereferenceResult = m_Ref.Get();
            if (m_Value == s_AbortLoadingAtValue)
                GetPersistentManager().SetAbortLoading(true);
            if (s_OnRead != nullptr)
                s_OnRead(m_Value);
        }
    }

    int32_t m_Value = 0;
    core::string m_Text;
    PPtr<Object> m_Ref;
    dynamic_array<int32_t> m_Numbers;
    int m_AwakeCount = 0;
    int m_LastAwakeMode = -1;
    bool m_RefResolvedAtAwake = false;

    static bool s_DereferenceWhileReading;
    static Object* s_DereferenceResult;
    // Reading an object of this value asks the persistent manager to abort the load.
    static int32_t s_AbortLoadingAtValue;
    // Called with the value of each object read (on the reading thread).
    static void (*s_OnRead)(int32_t value);
    // Called when an object of this class is reset (an unread one, when its load is integrated).
    static void (*s_OnReset)();
};

// The same asset as stored by another version: m_Text is gone, m_Scale is new.
class LoadTestAssetV2 : public NamedObject
{
    DECLARE_OBJECT_CLASS(LoadTestAssetV2, NamedObject)
public:
    LoadTestAssetV2(MemLabelId label, ObjectCreationMode mode) : NamedObject(label, mode), m_Numbers(kMemTempAlloc) {}

    void Reset() override { m_Scale = 7.5f; }

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        Super::Transfer(transfer);
        transfer.Transfer(m_Value, "m_Value");
        transfer.Transfer(m_Ref, "m_Ref");
        transfer.Transfer(m_Scale, "m_Scale");
        transfer.Transfer(m_Numbers, "m_Numbers");
    }

    int32_t m_Value = 0;
    PPtr<Object> m_Ref;
    float m_Scale = 0.0f;
    dynamic_array<int32_t> m_Numbers;
};

// A scratch folder per test, files written there, and everything a test created
// or loaded destroyed (and the files closed) when it ends.
class SerializedFileTestBase : public ObjectModelTest
{
protected:
    void SetUp() override
    {
        ObjectModelTest::SetUp();
        const char* root = std::getenv("SEDGE_TEST_TMP");
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_Folder = std::string(root != nullptr && *root ? root : "/tmp/sedge-test") + "/" + info->test_suite_name() + "."
            + info->name();
        std::filesystem::remove_all(m_Folder);
        std::filesystem::create_directories(m_Folder);
    }

    void TearDown() override
    {
        PersistentManager& pm = GetPersistentManager();
        pm.FinishLoading();
        DestroyCreated();
        // Everything that came from this test's files, game objects first (they take
        // their components along).
        std::vector<int32_t> fromFiles;
        dynamic_array<int32_t> live(kMemTempAlloc);
        Object::CollectInstanceIDsOfType(Object::GetTypeStatic(), live);
        for (int32_t id : live)
        {
            GlobalObjectRef where;
            if (id > 0 && pm.InstanceIDToObjectRef(id, where))
                for (const std::string& path : m_Paths)
                    if (pm.InsertPathName(path.c_str(), false) == where.fileIndex)
                        fromFiles.push_back(id);
        }
        for (int pass = 0; pass < 2; ++pass)
            for (int32_t id : fromFiles)
                if (Object* o = Object::IDToPointer(id))
                    if ((pass == 0) == o->Is<GameObject>())
                        DestroyObjectImmediate(o, true);
        for (const std::string& path : m_Paths)
            GetPersistentManager().CloseFile(path.c_str(), true);
        ObjectModelTest::TearDown();
    }

    std::string PathOf(const char* name)
    {
        std::string path = m_Folder + "/" + name;
        m_Paths.push_back(path);
        return path;
    }

    template<class T>
    T* Make(const char* name = "")
    {
        T* o = Object::Produce<T>();
        o->SetName(name);
        m_Created.push_back(o);
        return o;
    }

    // Forgets the originals so that loading produces fresh objects.
    void DestroyCreated()
    {
        for (Object* o : m_Created)
        {
            if (o->Is<GameObject>())
                DestroyObjectImmediate(o, true);
            else
                DeleteObjectAndUnregister(o);
        }
        m_Created.clear();
    }

    int32_t IDOf(const std::string& path, int64_t pathID)
    {
        const int32_t id = GetPersistentManager().InstanceIDFromPathAndLocalID(path.c_str(), pathID);
        m_Loaded.push_back(id);
        return id;
    }

    template<class T>
    T* Load(const std::string& path, int64_t pathID)
    {
        Object* o = ResolvePPtr(IDOf(path, pathID));
        return (o != nullptr && o->Is<T>()) ? static_cast<T*>(o) : nullptr;
    }

    static std::vector<uint8_t> ReadAll(const std::string& path)
    {
        std::vector<uint8_t> bytes;
        if (FILE* f = std::fopen(path.c_str(), "rb"))
        {
            int c;
            while ((c = std::fgetc(f)) != EOF)
                bytes.push_back(uint8_t(c));
            std::fclose(f);
        }
        return bytes;
    }

    static void WriteAll(const std::string& path, const uint8_t* data, size_t size)
    {
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        if (size != 0)
            std::fwrite(data, 1, size, f);
        std::fclose(f);
    }

    std::string m_Folder;
    std::vector<std::string> m_Paths;
    std::vector<Object*> m_Created;
    std::vector<int32_t> m_Loaded;
};
