// Plays every scenario script through the built plug-in, as a host would, and compares the render with its
// golden file. Exact on every target and under every C library whose functions pass the fingerprint
// check (tests/unit/dsp/LibmFingerprintTest.cpp); a script may declare a tolerance.
//
// ORVIK_UPDATE_GOLDEN=1 rewrites the golden files instead of comparing (commit them with the reason).
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "dsp/LanePath.h"
#include "tests/render/Scenario.h"
#include "tests/render/VstRender.h"

namespace fs = std::filesystem;

namespace {

fs::path scenarioDir() { return fs::path(ORVIK_RENDER_DIR); }
fs::path failureDir() { return fs::path(ORVIK_RENDER_OUT); }

std::string readText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Little-endian float32 on every target we build for; the byte order is checked once here.
std::vector<float> readFloats(const fs::path& p) {
    const std::string bytes = readText(p);
    std::vector<float> v(bytes.size() / 4);
    for (size_t i = 0; i < v.size(); ++i) {
        const uint32_t u = uint32_t(uint8_t(bytes[4 * i])) | uint32_t(uint8_t(bytes[4 * i + 1])) << 8 |
                           uint32_t(uint8_t(bytes[4 * i + 2])) << 16 | uint32_t(uint8_t(bytes[4 * i + 3])) << 24;
        v[i] = std::bit_cast<float>(u);
    }
    return v;
}

void writeFloats(const fs::path& p, const std::vector<float>& v) {
    std::string bytes(v.size() * 4, '\0');
    for (size_t i = 0; i < v.size(); ++i) {
        const uint32_t u = std::bit_cast<uint32_t>(v[i]);
        for (int b = 0; b < 4; ++b) bytes[4 * i + b] = char((u >> (8 * b)) & 0xFF);
    }
    std::ofstream(p, std::ios::binary) << bytes;
}

struct Difference {
    double errorToSignalDb = -INFINITY;  // 10 log10(sum e^2 / sum s^2)
    double worstSampleDb = -INFINITY;    // 20 log10(max |e| / max |s|)
    size_t differing = 0;
};

Difference compare(const std::vector<float>& got, const std::vector<float>& want) {
    Difference d;
    double errorEnergy = 0, signalEnergy = 0, worst = 0, peak = 0;
    for (size_t i = 0; i < want.size(); ++i) {
        const double e = double(got[i]) - double(want[i]);
        if (std::memcmp(&got[i], &want[i], 4) != 0) ++d.differing;
        errorEnergy += e * e;
        signalEnergy += double(want[i]) * want[i];
        worst = std::max(worst, std::fabs(e));
        peak = std::max(peak, std::fabs(double(want[i])));
    }
    if (d.differing > 0) {
        d.errorToSignalDb = signalEnergy > 0 ? 10 * std::log10(errorEnergy / signalEnergy) : INFINITY;
        d.worstSampleDb = peak > 0 ? 20 * std::log10(worst / peak) : INFINITY;
    }
    return d;
}

void writeFailureReport(const render::Scenario& s, const render::RenderResult& r, const std::vector<float>& want) {
    fs::create_directories(failureDir());
    writeFloats(failureDir() / (s.name + ".f32"), r.interleaved);
    std::ofstream table(failureDir() / (s.name + ".blocks.txt"));
    table << "# block start, frames, max |error|, max |golden|\n";
    for (size_t b = 0; b < r.blockStarts.size(); ++b) {
        const int64_t begin = r.blockStarts[b];
        const int64_t end = b + 1 < r.blockStarts.size() ? r.blockStarts[b + 1] : int64_t(r.interleaved.size() / 2);
        double worst = 0, peak = 0;
        for (int64_t i = 2 * begin; i < 2 * end && size_t(i) < want.size(); ++i) {
            worst = std::max(worst, std::fabs(double(r.interleaved[i]) - want[i]));
            peak = std::max(peak, std::fabs(double(want[i])));
        }
        table << begin << ' ' << (end - begin) << ' ' << worst << ' ' << peak << '\n';
    }
}

class Render : public ::testing::TestWithParam<std::string> {};

TEST_P(Render, MatchesGolden) {
    const std::string name = GetParam();
    const render::Scenario s = render::loadScenario(name);
    ASSERT_EQ(s.error, "");
    const render::RenderResult r = render::renderWithVst(s);
    ASSERT_EQ(r.error, "");
    ASSERT_EQ(r.interleaved.size(), size_t(s.totalFrames()) * 2);
    for (float v : r.interleaved) ASSERT_TRUE(std::isfinite(v)) << "non-finite sample";

    const fs::path golden = scenarioDir() / "golden" / (name + ".f32");
    if (std::getenv("ORVIK_UPDATE_GOLDEN")) {
        fs::create_directories(golden.parent_path());
        writeFloats(golden, r.interleaved);
        GTEST_SKIP() << "golden rewritten: " << golden;
    }
    ASSERT_TRUE(fs::exists(golden)) << "no golden file " << golden << " (ORVIK_UPDATE_GOLDEN=1 writes it)";
    const std::vector<float> want = readFloats(golden);
    ASSERT_EQ(want.size(), r.interleaved.size());
    double peak = 0;
    for (float v : want) peak = std::max(peak, double(std::fabs(v)));
    ASSERT_GT(peak, 1e-4) << "the golden render is silent; it pins nothing";

    const Difference d = compare(r.interleaved, want);
    const double allowed = std::min(s.toleranceDb, 0.0);
    if (d.differing > 0) {
        std::printf("[ render ] %s: %zu of %zu samples differ, error to signal %.1f dB, worst sample %.1f dB\n",
                    name.c_str(), d.differing, want.size(), d.errorToSignalDb, d.worstSampleDb);
    }
    const bool ok = d.differing == 0 ||
                    (allowed < 0.0 && d.errorToSignalDb <= allowed && d.worstSampleDb <= allowed);
    if (!ok) writeFailureReport(s, r, want);
    EXPECT_TRUE(ok) << name << ": differs from its golden beyond "
                    << (allowed < 0.0 ? std::to_string(allowed) + " dB" : std::string("bit-exactness"))
                    << "; render and block table in " << failureDir();
}

INSTANTIATE_TEST_SUITE_P(Scenarios, Render, ::testing::ValuesIn(render::scenarioNames()),
                         [](const auto& info) { return info.param; });

// The scripts are the test's input: a malformed one must be reported, not played.
// Where the run says what the CPU has (ORVIK_EXPECT_LANE_PATH: the runs on emulated CPUs, tests/CMakeLists.txt),
// the renders above ran on the path the dispatch takes for it: the plug-in chooses with this same code. An
// emulator also runs instructions its CPU model lacks, so a wrong choice would not crash there; it shows here.
TEST(RenderPath, TheDispatchTakesThePathTheCpuHas) {
    const char* expected = std::getenv("ORVIK_EXPECT_LANE_PATH");
    if (expected == nullptr) GTEST_SKIP() << "this run does not say what the CPU has";
    EXPECT_STREQ(dsp::lanePathName(dsp::chooseLanePath()), expected);
}

TEST(ScenarioScript, ParsesTimesAndReportsErrors) {
    const render::Scenario s = render::parseScenario("t", "# tolerance -100 dB: x\nrate 1000\nblocks 3 5\n"
                                                          "at 0.5 note 60 100\nat 0.25 set vol -6 \n");
    EXPECT_EQ(s.error, "");
    EXPECT_EQ(s.toleranceDb, -100.0);
    ASSERT_EQ(s.actions.size(), 2u);
    EXPECT_EQ(s.actions[0].frame, 250);  // sorted by time
    EXPECT_EQ(s.actions[0].text, "-6");
    EXPECT_EQ(s.actions[1].bytes[0], 0x90);
    EXPECT_NE(render::parseScenario("t", "blocks 0\n").error, "");
    EXPECT_NE(render::parseScenario("t", "at 0 wiggle\n").error, "");
}

}  // namespace
