#pragma once
// Random access to the bytes of one video source: a window of a local file, read
// as needed or loaded whole, or the body of a URL downloaded first. Positions are
// relative to the window; nothing outside it is exposed.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class FileAccessor;

class VideoDataProvider
{
public:
    virtual ~VideoDataProvider() = default;
    // `size` 0 (or more than there is) exposes everything from `offset` on.
    virtual bool Init(const char* path, uint64_t offset, uint64_t size) = 0;
    // At the current position, which advances; the bytes copied.
    virtual uint64_t Read(uint64_t size, void* destination) = 0;
    virtual uint64_t ReadAt(uint64_t position, uint64_t size, void* destination) = 0;
    virtual bool Seek(uint64_t position) = 0;
    virtual uint64_t GetSize() const = 0;
    virtual uint64_t GetPosition() const = 0;
};

class VideoDataFileProvider : public VideoDataProvider
{
public:
    VideoDataFileProvider();
    ~VideoDataFileProvider() override;
    bool Init(const char* path, uint64_t offset, uint64_t size) override;
    uint64_t Read(uint64_t size, void* destination) override;
    uint64_t ReadAt(uint64_t position, uint64_t size, void* destination) override;
    bool Seek(uint64_t position) override;
    uint64_t GetSize() const override { return m_Size; }
    uint64_t GetPosition() const override { return m_File ? m_Position : 0; }

private:
    std::unique_ptr<FileAccessor> m_File;
    std::string m_Path;
    uint64_t m_Size = 0;
    uint64_t m_Offset = 0;
    uint64_t m_Position = 0;
};

class VideoDataMemProvider : public VideoDataProvider
{
public:
    bool Init(const char* path, uint64_t offset, uint64_t size) override;
    uint64_t Read(uint64_t size, void* destination) override;
    uint64_t ReadAt(uint64_t position, uint64_t size, void* destination) override;
    bool Seek(uint64_t position) override;
    uint64_t GetSize() const override { return m_Data.size(); }
    uint64_t GetPosition() const override { return m_Position; }

protected:
    // Keeps the window [offset, offset + size) of `bytes`.
    bool TakeWindow(std::vector<uint8_t>& bytes, uint64_t offset, uint64_t size);

    std::vector<uint8_t> m_Data;
    uint64_t m_Position = 0;
};

// Downloads the whole body through the engine's web request, blocking its caller
// (the job that opens the media) until the download ends or the time-out passes.
// A failed, aborted, timed-out or HTTP-error download exposes nothing and fails:
// a truncated body is never handed on as media.
class VideoDataWebProvider : public VideoDataMemProvider
{
public:
    bool Init(const char* url, uint64_t offset, uint64_t size) override;
    static void SetTimeoutSeconds(double seconds);
    static double GetTimeoutSeconds();
    // Why the last Init failed, empty when it did not.
    const std::string& GetError() const { return m_Error; }
    // Init gives up (aborting the download) once the flag is set.
    void SetCancelFlag(const std::atomic<bool>* cancel) { m_Cancel = cancel; }

private:
    std::string m_Error;
    const std::atomic<bool>* m_Cancel = nullptr;
};

// "file://" loses its scheme; another URL stays; a path is resolved through the
// virtual file system.
std::string ConvertSourcePath(const std::string& path);
// A web provider for a URL, a file provider for anything else; null for a null path.
std::unique_ptr<VideoDataProvider> CreateVideoDataProvider(const char* path);
