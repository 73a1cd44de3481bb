#include <gtest/gtest.h>

TEST (RenderTool, Placeholder)
{
    SUCCEED();
}
