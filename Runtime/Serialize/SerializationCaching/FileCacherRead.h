#pragma once
// A file of the virtual file system read in fixed-size blocks through the
// asynchronous read manager. Two blocks stay cached across reads; with
// read-ahead, block n + 1 is requested on the read thread while block n is
// parsed. A block that cannot be read is refused, never handed out as data.
#include "Runtime/File/AsyncReadManager.h"
#include "Runtime/Serialize/SerializationCaching/CacheReaderBase.h"
#include "Runtime/Threads/Semaphore.h"

class FileCacherRead : public CacheReaderBase
{
public:
    FileCacherRead(MemLabelId label, const char* path, size_t blockSize, bool readAhead);
    ~FileCacherRead() override;

    bool DirectRead(void* destination, uint64_t position, size_t size) override;
    bool LockCacheBlock(int32_t block, const uint8_t*& begin, const uint8_t*& end) override;
    void UnlockCacheBlock(int32_t block) override;
    size_t GetCacheSize() const override { return m_BlockSize; }
    core::string GetPathName() const override { return m_Path; }
    uint64_t GetFileLength() const override { return m_FileLength; }

private:
    struct Slot
    {
        uint8_t* buffer;
        int32_t block;       // -1: none
        bool inUse;
        bool pending;        // an asynchronous request not yet waited for
        AsyncReadCommand request;
        Semaphore done;
    };

    static void OnBlockRead(AsyncReadCommand* command, uint32_t status);
    int FindOrLoadBlock(int32_t block);
    bool RequestBlock(int32_t block, int slot, bool synchronous);
    void WaitForPending(Slot& slot);

    MemLabelId m_Label;
    size_t m_BlockSize;
    uint64_t m_FileLength;
    core::string m_Path;
    bool m_ReadAhead;
    Slot m_Slots[2];
    AsyncReadCommand m_DirectRequest;
};
