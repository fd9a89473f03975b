// The start-up choice between composited and plain rendering.
#include "shell/render_policy.h"

#include <gtest/gtest.h>

using kelvado::shell::GlEnvironment;
using kelvado::shell::glIsSoftware;

struct GlCase {
  GlEnvironment env;
  bool software;
};

class GlIsSoftware : public ::testing::TestWithParam<GlCase> {};

TEST_P(GlIsSoftware, FollowsTheRenderNodeAndMesasSwitches) {
  EXPECT_EQ(glIsSoftware(GetParam().env), GetParam().software);
}

INSTANTIATE_TEST_SUITE_P(Cases, GlIsSoftware,
                         ::testing::Values(GlCase{{"", "", true}, false},            // a GPU this user may use
                                           GlCase{{"", "", false}, true},            // no render node: Xvfb, most VMs
                                           GlCase{{"1", "", true}, true},            // Mesa told to draw in software
                                           GlCase{{"true", "", true}, true},
                                           GlCase{{"0", "", true}, false},           // the switch set off
                                           GlCase{{"false", "", true}, false},
                                           GlCase{{"", "llvmpipe", true}, true},     // a software Gallium driver
                                           GlCase{{"", "softpipe", true}, true},
                                           GlCase{{"", "iris", true}, false},        // a hardware one
                                           GlCase{{"", "iris", false}, true}));
