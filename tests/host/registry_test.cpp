#include <gtest/gtest.h>

#include "dll_handler.h"

TEST(Registry, Placeholder) { SUCCEED(); }
