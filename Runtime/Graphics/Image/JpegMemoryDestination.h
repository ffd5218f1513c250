#pragma once
// A libjpeg-turbo destination that writes into one fixed buffer and hands every
// full buffer to a flush function, so that compressed output streams to its
// writer in whole blocks without further allocation.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include <jpeglib.h>

// Receives a full block (user data, block address, byte count); its result is ignored.
typedef int (*JpegFlushFunction)(void* userData, const void* block, int32_t count);

struct JpegMemoryDestination
{
    // libjpeg's destination manager: next output byte, free bytes, and the
    // initialise, buffer-full and terminate callbacks, in the library's order.
    jpeg_destination_mgr manager;
    JOCTET* buffer;           // owned by the installer's caller
    int32_t bufferSize;
    size_t finalBlockBytes;   // bytes in the last, partly filled block
    int32_t* counter;         // may be null
    int32_t discardedBlocks;  // full blocks dropped for want of a flush function
    void* userData;
    JpegFlushFunction flush;  // may be null

    // Makes the record the compressor's destination (allocated once, from the
    // compressor's permanent pool) and stores the buffer, counter and flush.
    static void Install(j_compress_ptr compressor, JOCTET* buffer, int32_t bufferSize, int32_t* counter, void* userData,
        JpegFlushFunction flush);

    // The library's callbacks; they find the record through the compressor's destination.
    static void Init(j_compress_ptr compressor);
    static boolean EmptyBuffer(j_compress_ptr compressor);
    static void Term(j_compress_ptr compressor);
};
static_assert(offsetof(JpegMemoryDestination, manager) == 0, "the library reads the record as its destination manager");
