#pragma once
// Fills job buckets of equal capacity with the elements of a sequence of work
// items: each item is cut into pieces that fill the current bucket and then
// open the next one. Each piece is a {start, count} range owned by its item.
#include <cstdint>
#include <cstddef>
#include <vector>

struct JobBucketRange
{
    uint32_t start;
    uint32_t count;
};

class JobBucketFiller
{
public:
    // bucketCount: from ComputeJobCount(totalCount, 256); capacity is
    // ceil(totalCount / bucketCount).
    JobBucketFiller(uint32_t totalCount, int bucketCount);

    // Adds a work item of elementCount elements; returns its first range and
    // stores how many ranges it was cut into.
    uint32_t AddWorkItem(uint32_t itemIndex, uint32_t elementCount, uint32_t& rangeCount);

    uint32_t GetCapacity() const { return m_Capacity; }
    int GetBucketCount() const { return int(m_PiecesPerBucket.size()); }
    const std::vector<JobBucketRange>& GetRanges() const { return m_Ranges; }
    const std::vector<uint32_t>& GetOwners() const { return m_Owners; }
    // Pieces (ranges) in each bucket, in bucket order.
    const std::vector<uint32_t>& GetPiecesPerBucket() const { return m_PiecesPerBucket; }

private:
    uint32_t m_Capacity;
    uint32_t m_CurrentBucket = 0;
    uint32_t m_FillOfBucket = 0;
    std::vector<JobBucketRange> m_Ranges;
    std::vector<uint32_t> m_Owners;
    std::vector<uint32_t> m_PiecesPerBucket;
};
