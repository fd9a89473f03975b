/*
 * Checks only that createAppContext returns a non-null context.
 */
#include <gtest/gtest.h>
#include "manifest/app_context.h"
TEST(Smoke, ContextBuilds) { EXPECT_NE(kelvado::createAppContext(), nullptr); }
