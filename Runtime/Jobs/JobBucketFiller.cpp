/*
 * Cuts work items into ranges that fill equal buckets in order. The current bucket and its fill
 * carry over between AddWorkItem calls, so the order of calls decides the layout. With 10 elements
 * in 3 buckets the capacity is 4, and items of 6 and 4 become {0,4}, {4,2}, {0,2}, {2,2}, with 1,
 * 2 and 1 pieces per bucket.
 */
#include "Runtime/Jobs/JobBucketFiller.h"

JobBucketFiller::JobBucketFiller(uint32_t totalCount, int bucketCount)
{
    if (bucketCount < 1)
        bucketCount = 1;
    m_Capacity = (totalCount + uint32_t(bucketCount) - 1) / uint32_t(bucketCount);
    if (m_Capacity == 0)
        m_Capacity = 1;
    m_PiecesPerBucket.assign(size_t(bucketCount), 0);
}

uint32_t JobBucketFiller::AddWorkItem(uint32_t itemIndex, uint32_t elementCount, uint32_t& rangeCount)
{
    // An item without elements gets a rangeCount of 0 and the index where the next range will go.
    const uint32_t first = uint32_t(m_Ranges.size());
    uint32_t start = 0;
    while (start < elementCount)
    {
        if (m_FillOfBucket == m_Capacity)
        {
            // The last bucket takes whatever exceeds the planned total.
            if (m_CurrentBucket + 1 < m_PiecesPerBucket.size())
            {
                ++m_CurrentBucket;
                m_FillOfBucket = 0;
            }
        }
        // In a full last bucket the rest of the item becomes one piece.
        uint32_t room = m_Capacity > m_FillOfBucket ? m_Capacity - m_FillOfBucket : elementCount - start;
        const uint32_t count = elementCount - start < room ? elementCount - start : room;
        m_Ranges.push_back(JobBucketRange { start, count });
        m_Owners.push_back(itemIndex);
        m_PiecesPerBucket[m_CurrentBucket] += 1;
        m_FillOfBucket += count;
        start += count;
    }
    rangeCount = uint32_t(m_Ranges.size()) - first;
    return first;
}
