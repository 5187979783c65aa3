#include "analysis/BulkAllocator.h"

#include <gtest/gtest.h>

TEST (BulkAllocator, HoldsLargeAndSmallBuffersThroughGrowthAndRelease)
{
    // Above and below the size from which buffers come from their own mapping.
    for (size_t count : { (size_t) 1000, (size_t) 3 << 20 })
    {
        BulkVector<float> v;
        v.reserve (count / 2);
        for (size_t i = 0; i < count; ++i)
            v.push_back ((float) (i % 1000));
        BulkVector<float> copy (v.begin(), v.end());
        ASSERT_EQ (copy.size(), count);
        for (size_t i = 0; i < count; i += 997)
            ASSERT_EQ (copy[i], (float) (i % 1000));
        BulkVector<float>().swap (v);
        EXPECT_TRUE (v.empty());
    }
}
