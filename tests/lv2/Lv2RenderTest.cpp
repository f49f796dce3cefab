// Every render scenario through the LV2 plug-in and through the VST 2.x plug-in of the same build, with the same
// events at the same frames and the same block lengths: the two renders must be the same bits on every target.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "tests/lv2/Lv2TestSupport.h"

namespace {

class Lv2Render : public ::testing::TestWithParam<std::string> {};

TEST_P(Lv2Render, SameBitsAsVst2) {
    const render::Scenario s = render::loadScenario(GetParam());
    ASSERT_EQ(s.error, "");
    const render::RenderResult vst = render::renderWithVst(s);
    ASSERT_EQ(vst.error, "");
    const render::RenderResult lv2 = lv2test::renderScenarioLv2(s);
    ASSERT_EQ(lv2.error, "");
    ASSERT_EQ(lv2.interleaved.size(), vst.interleaved.size());
    double peak = 0.0;
    for (float v : vst.interleaved) peak = std::max(peak, double(std::fabs(v)));
    ASSERT_GT(peak, 1e-4) << "the render is silent; it compares nothing";
    size_t differing = 0, first = 0;
    for (size_t i = 0; i < vst.interleaved.size(); ++i) {
        if (std::memcmp(&vst.interleaved[i], &lv2.interleaved[i], sizeof(float)) != 0 && differing++ == 0) first = i;
    }
    EXPECT_EQ(differing, 0u) << "first difference at frame " << first / 2 << " (channel " << first % 2 << "): VST 2.x "
                             << vst.interleaved[first] << ", LV2 " << lv2.interleaved[first];
}

INSTANTIATE_TEST_SUITE_P(Scenarios, Lv2Render, ::testing::ValuesIn(render::scenarioNames()),
                         [](const auto& info) { return info.param; });

}  // namespace
