#pragma once
// A download in progress that a reader (a sound being decoded) can read while
// it arrives. Counted: the reader retains it for as long as it reads. Data
// access happens between Lock and Unlock, as the transport appends meanwhile.
#include <cstddef>
#include <cstdint>
#include <string>

class WebStream
{
public:
    virtual void Retain() = 0;
    virtual void Release() = 0;
    virtual bool HasError() = 0;
    virtual bool IsDone() = 0;
    virtual void Lock() = 0;
    virtual void Unlock() = 0;
    // The bytes downloaded so far (valid under the lock).
    virtual const uint8_t* GetData() = 0;
    virtual size_t GetDownloadedBytes() = 0;
    virtual float GetProgress() = 0;
    virtual bool IsSizeKnown() = 0;
    virtual size_t GetTotalSize() = 0;
    virtual bool AreHeadersComplete() = 0;

protected:
    virtual ~WebStream() = default;
};

// A GET of the URL sent at once, readable while it downloads; null with the
// reason in `error` when it cannot be sent. The caller holds one reference.
WebStream* OpenWebStream(const std::string& url, std::string* error);
