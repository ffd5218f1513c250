/*
 * Collects compressed bytes in a caller's fixed buffer and passes each full buffer on, or counts
 * it as dropped. Installation comes first; the library then calls the start, buffer-full and
 * finish callbacks, which share the record behind the compressor's destination pointer.
 */
#include "Runtime/Graphics/Image/JpegMemoryDestination.h"

namespace
{
JpegMemoryDestination& Destination(j_compress_ptr compressor)
{
    return *reinterpret_cast<JpegMemoryDestination*>(compressor->dest);
}
}

void JpegMemoryDestination::Install(j_compress_ptr compressor, JOCTET* buffer, int32_t bufferSize, int32_t* counter,
    void* userData, JpegFlushFunction flush)
{
    // An existing destination is reused, so it must have been made here: a smaller one could not
    // hold the fields written below.
    if (compressor->dest == nullptr)
        compressor->dest = static_cast<jpeg_destination_mgr*>((*compressor->mem->alloc_small)(
            reinterpret_cast<j_common_ptr>(compressor), JPOOL_PERMANENT, sizeof(JpegMemoryDestination)));
    JpegMemoryDestination& d = Destination(compressor);
    d.bufferSize = bufferSize;
    d.manager.term_destination = &Term;
    d.buffer = buffer;
    d.counter = counter;
    d.userData = userData;
    d.flush = flush;
    d.manager.init_destination = &Init;
    d.manager.empty_output_buffer = &EmptyBuffer;
}

void JpegMemoryDestination::Init(j_compress_ptr compressor)
{
    JpegMemoryDestination& d = Destination(compressor);
    d.manager.next_output_byte = d.buffer;
    d.manager.free_in_buffer = size_t(intptr_t(d.bufferSize));
    d.finalBlockBytes = 0;
    d.discardedBlocks = 0;
}

boolean JpegMemoryDestination::EmptyBuffer(j_compress_ptr compressor)
{
    JpegMemoryDestination& d = Destination(compressor);
    if (d.flush != nullptr)
        d.flush(d.userData, d.buffer, d.bufferSize);
    else
        ++d.discardedBlocks;
    // Rewinding makes the next block overwrite this one, so the flush function must finish with
    // the bytes before it returns.
    d.manager.next_output_byte = d.buffer;
    d.manager.free_in_buffer = size_t(intptr_t(d.bufferSize));
    return TRUE;
}

void JpegMemoryDestination::Term(j_compress_ptr compressor)
{
    JpegMemoryDestination& d = Destination(compressor);
    // The last bytes stay in the buffer without a flush: 4096 bytes with 4000 free leaves 96.
    d.finalBlockBytes = size_t(intptr_t(d.bufferSize)) - d.manager.free_in_buffer;
    if (d.counter != nullptr)
        *d.counter = int32_t(uint32_t(*d.counter) + uint32_t(d.finalBlockBytes));
}
