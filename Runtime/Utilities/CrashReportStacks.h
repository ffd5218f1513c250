#pragma once
// A crashed process's threads and their frames: what the crash reporter reads
// from its report file and the cloud crash report sends.
#include <cstdint>
#include <string>
#include <vector>

struct CrashReportFrame
{
    std::string imageUUID;
    std::string imageName;
    uint64_t imageBase = 0;
    // The program's own image (not a shared library).
    bool isMainImage = false;
    uint64_t instructionPointer = 0;
    // From the image's base.
    uint64_t offset = 0;
};

struct CrashReportThread
{
    int32_t number = 0;
    bool crashed = false;
    std::vector<CrashReportFrame> frames;
};
