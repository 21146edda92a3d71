#include <gtest/gtest.h>
#include "kernels/arithmetic.h"
TEST(Arithmetic, Placeholder) { EXPECT_EQ(corvel::to_u8(300.7f), 44); }
