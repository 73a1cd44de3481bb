/*
 * Checks scaleMaskFor's masks for scales 0 and 7, and scale 8's given mask with its zero fallback.
 */
#include <gtest/gtest.h>

#include "engine/Engine.h"

TEST (ScaleMask, FixedScalesAndCustom)
{
    EXPECT_EQ (quib::scaleMaskFor (0, 0), 0x4A9);
    EXPECT_EQ (quib::scaleMaskFor (7, 0), 0xFFF);
    EXPECT_EQ (quib::scaleMaskFor (8, 0x081), 0x081);
    EXPECT_EQ (quib::scaleMaskFor (8, 0), 0xFFF);
}
