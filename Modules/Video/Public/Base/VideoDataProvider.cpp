/*
 * Serves the bytes of one video source through a window fixed at Init. The file provider keeps its
 * file open and adds the window's offset to each read, while the memory provider holds the
 * window's bytes in a vector. The web provider fills that same vector from a finished download and
 * inherits the reads. CreateVideoDataProvider only chooses the class: its caller still has to run
 * Init before there is anything to read.
 */
#include "Modules/Video/Public/Base/VideoDataProvider.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "Modules/SedgeWebRequest/SedgeWebRequest.h"
#include "Modules/Video/Public/Base/MediaComponent.h"
#include "Runtime/VirtualFileSystem/FileAccessor.h"
#include "Runtime/VirtualFileSystem/VirtualFileSystem.h"

namespace
{
// With 100 bytes available, a request of 40 gives 40, while 0 and 150 both give 100.
uint64_t WindowSize(uint64_t requested, uint64_t available)
{
    return requested >= 1 && requested <= available ? requested : available;
}

// Atomic, so it can be set while another thread is downloading. Init reads it once for its
// deadline, so a change counts from the next download on.
std::atomic<double> s_WebTimeoutSeconds {60.0};

// Collects the body for VideoDataWebProvider::Init. The lock lets data arrive on another thread
// than the one that calls Take.
class VideoDownloadBuffer : public DownloadHandler
{
public:
    static constexpr size_t kMaxBytes = size_t(1) << 30;
    size_t OnReceiveData(const uint8_t* data, size_t length) override
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        // The stored size never exceeds kMaxBytes, so this subtraction cannot wrap, as a sum with
        // a huge length could. A block that does not fit is refused whole.
        if (length > kMaxBytes - m_Bytes.size())
            return 0;
        m_Bytes.insert(m_Bytes.end(), data, data + length);
        return length;
    }
    void OnReceiveContentLength(uint64_t length) override
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        // The announced length is only a hint: one of 10 GiB reserves 64 MiB, and the vector grows
        // further as data really arrives.
        m_Bytes.reserve(size_t(std::min<uint64_t>(length, uint64_t(64) << 20)));
    }
    std::vector<uint8_t> Take()
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        return std::move(m_Bytes);
    }

private:
    std::mutex m_Lock;
    std::vector<uint8_t> m_Bytes;
};
} // namespace

// Defined here, where FileAccessor is a complete type: the header only declares it, and unique_ptr
// needs the full type to delete it.
VideoDataFileProvider::VideoDataFileProvider() = default;

VideoDataFileProvider::~VideoDataFileProvider()
{
    if (m_File)
        m_File->Close();
}

// The old file is closed first, so a failed Init leaves a size of 0 and reads that give nothing.
bool VideoDataFileProvider::Init(const char* path, uint64_t offset, uint64_t size)
{
    if (m_File)
    {
        m_File->Close();
        m_File.reset();
    }
    m_Size = 0;
    m_Position = 0;
    auto file = std::make_unique<FileAccessor>();
    if (path == nullptr || !file->Open(path, kReadPermission))
        return false;
    const uint64_t length = file->GetSize();
    // Clamped so that length - m_Offset cannot wrap. In a file of 1000 bytes, offset 900 with size
    // 500 exposes the last 100; offset 2000 gives an empty window and Init still succeeds.
    m_Offset = std::min(offset, length);
    m_Size = WindowSize(size, length - m_Offset);
    m_Path = path;
    m_File = std::move(file);
    return Seek(0);
}

uint64_t VideoDataFileProvider::Read(uint64_t size, void* destination)
{
    if (!m_File)
        return 0;
    const uint64_t got = ReadAt(m_Position, size, destination);
    return got;
}

// Cuts the request at the window's end: at position 90 of a 100-byte window, 50 bytes asked give
// 10. It also moves the current position behind the bytes it got, which is how Read advances.
uint64_t VideoDataFileProvider::ReadAt(uint64_t position, uint64_t size, void* destination)
{
    if (!m_File || position >= m_Size)
        return 0;
    const uint64_t count = std::min(size, m_Size - position);
    uint64_t done = 0;
    // Partial reads are repeated until the count is reached or nothing comes.
    while (done < count)
    {
        uint64_t got = 0;
        if (!m_File->ReadAt(m_Offset + position + done, count - done, static_cast<uint8_t*>(destination) + done, got) || got == 0)
            break;
        done += got;
    }
    m_Position = position + done;
    return done;
}

bool VideoDataFileProvider::Seek(uint64_t position)
{
    if (!m_File)
        return false;
    m_Position = std::min(position, m_Size);
    return true;
}

// An offset past the end leaves m_Data empty and the result is true even then, so a caller that
// needs bytes has to look at m_Data.
bool VideoDataMemProvider::TakeWindow(std::vector<uint8_t>& bytes, uint64_t offset, uint64_t size)
{
    const uint64_t length = bytes.size();
    const uint64_t start = std::min(offset, length);
    const uint64_t count = WindowSize(size, length - start);
    m_Data.assign(bytes.begin() + long(start), bytes.begin() + long(start + count));
    return true;
}

bool VideoDataMemProvider::Init(const char* path, uint64_t offset, uint64_t size)
{
    // Swapping with an empty vector gives the old memory back, where clear() would keep its
    // capacity.
    std::vector<uint8_t>().swap(m_Data);
    m_Position = 0;
    FileAccessor file;
    if (path == nullptr || !file.Open(path, kReadPermission))
        return false;
    const uint64_t length = file.GetSize();
    const uint64_t start = std::min(offset, length);
    if (start == length)
    {
        file.Close();
        return true;
    }
    const uint64_t count = WindowSize(size, length - start);
    m_Data.resize(size_t(count));
    uint64_t got = 0;
    const bool ok = file.ReadAt(start, count, m_Data.data(), got) && got == count;
    file.Close();
    if (!ok)
        std::vector<uint8_t>().swap(m_Data); // a short read keeps nothing
    return ok;
}

// Leaves m_Position alone; Read moves it by the count returned.
uint64_t VideoDataMemProvider::ReadAt(uint64_t position, uint64_t size, void* destination)
{
    if (position > m_Data.size() || size == 0)
        return 0;
    const uint64_t count = std::min<uint64_t>(size, m_Data.size() - position);
    if (count == 0)
        return 0;
    std::memcpy(destination, m_Data.data() + position, size_t(count));
    return count;
}

uint64_t VideoDataMemProvider::Read(uint64_t size, void* destination)
{
    const uint64_t got = ReadAt(m_Position, size, destination);
    m_Position += got;
    return got;
}

bool VideoDataMemProvider::Seek(uint64_t position)
{
    m_Position = std::min<uint64_t>(position, m_Data.size());
    return true;
}

void VideoDataWebProvider::SetTimeoutSeconds(double seconds) { s_WebTimeoutSeconds = seconds; }
double VideoDataWebProvider::GetTimeoutSeconds() { return s_WebTimeoutSeconds.load(); }

bool VideoDataWebProvider::Init(const char* url, uint64_t offset, uint64_t size)
{
    std::vector<uint8_t>().swap(m_Data);
    m_Error.clear();
    if (url == nullptr)
    {
        m_Error = "no URL";
        return false;
    }
    SedgeWebRequest* request = SedgeWebRequest::Create();
    auto* download = new VideoDownloadBuffer();
    request->SetDownloadHandler(download);
    request->SetUrl(url);
    request->Begin();
    // A steady clock, so a change of the system time neither cuts nor stretches the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(GetTimeoutSeconds());
    bool timedOut = false;
    bool cancelled = false;
    while (!request->IsDone())
    {
        if (m_Cancel != nullptr && m_Cancel->load())
        {
            cancelled = true;
            request->Abort();
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline)
        {
            timedOut = true;
            request->Abort();
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The first reason that fits wins: an aborted download is named by why it was aborted,
    // whatever state the request ends in.
    const int64_t status = request->GetResponseCode();
    // Only a finished download is media: a failed, aborted or cut one is not.
    if (cancelled)
        m_Error = "the download was cancelled";
    else if (timedOut)
        m_Error = "the download timed out";
    else if (request->GetState() == SedgeWebRequest::kStateHttpError || (request->IsDone() && status > 299))
        m_Error = "the server answered " + std::to_string(status);
    else if (request->GetState() != SedgeWebRequest::kStateDone || status < 200)
        m_Error = "the download failed (" + std::to_string(request->GetError()) + ")";
    std::vector<uint8_t> bytes = m_Error.empty() ? download->Take() : std::vector<uint8_t>();
    request->Release();
    download->Release();
    if (!m_Error.empty())
        return false;
    TakeWindow(bytes, offset, size);
    // Also reached with an offset at or past the body's end. The file and memory providers accept
    // such an empty window; here it is a failure.
    if (m_Data.empty())
    {
        m_Error = "nothing was downloaded at the offset";
        return false;
    }
    return true;
}

std::string ConvertSourcePath(const std::string& path)
{
    std::string local = path;
    if (path.size() >= 7 && std::equal(path.begin(), path.begin() + 7, "file://", [](char a, char b) {
            return std::tolower(static_cast<unsigned char>(a)) == b;
        }))
        local = path.substr(7);
    else if (IsMediaURL(path))
        return path;
    VirtualFileSystem* fileSystem = VirtualFileSystemInstance();
    return fileSystem != nullptr ? std::string(fileSystem->MakeAbsolutePath(local.c_str()).c_str()) : local;
}

std::unique_ptr<VideoDataProvider> CreateVideoDataProvider(const char* path)
{
    if (path == nullptr)
        return nullptr;
    // The converted path only decides the class and is then dropped.
    if (IsMediaURL(ConvertSourcePath(path)))
        return std::make_unique<VideoDataWebProvider>();
    return std::make_unique<VideoDataFileProvider>();
}
