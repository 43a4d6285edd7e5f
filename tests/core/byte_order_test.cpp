// Big-endian loads and stores and the byte swaps of native integers.
#include "core/byte_order.h"

#include <gtest/gtest.h>

TEST(ByteOrder, LoadsStoresAndSwaps) {
    uint8_t b[4] = {0xF1, 0x02, 0x83, 0x04};
    EXPECT_EQ(SCxGETI(b), 0xF102);
    EXPECT_EQ(SCxGET3(b), 0xF10283u);
    EXPECT_EQ(SCxGETL(b), 0xF1028304u);
    SCxPUTI(b + 1, 0xABCD);
    EXPECT_EQ(b[0], 0xF1);
    EXPECT_EQ(b[1], 0xAB);
    EXPECT_EQ(b[2], 0xCD);
    EXPECT_EQ(b[3], 0x04);
    EXPECT_EQ(SCxIFIX(0x1280), 0x8012);
    EXPECT_EQ(SCxLFIX(0x12345680u), 0x80563412u);
    // A swap turns a number loaded natively on a little-endian machine into
    // the stored big-endian value and back.
    for (uint16_t v : {0x0000, 0x00FF, 0xFF00, 0x1234, 0xFFFF}) EXPECT_EQ(SCxIFIX(SCxIFIX(v)), v);
}
