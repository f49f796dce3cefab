// Control-thread calls against the audio thread, as hosts make them: state requests while blocks run,
// chunk loads, program changes, parameter writes and display texts from another thread, and suspend and
// resume arriving on the audio thread. Each run is bounded by a count of calls, not by time. The
// ThreadSanitizer build runs this program to show the two threads share nothing but relaxed value cells
// and the ordered reset request.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <random>
#include <thread>

#include "tests/hardening/Rig.h"

namespace hardening {
namespace {

constexpr int kControlIterations = 300;
constexpr int kMinimumBlocks = 120;
constexpr int32_t kFrames = 128;

// Runs audio(block) on a second thread while the calling thread runs control(i) for at least
// kControlIterations steps and until the audio thread has rendered kMinimumBlocks, so the two overlap
// however the threads are scheduled. The progress flags are relaxed on purpose: they must not order the
// two threads' accesses to the plug-in (ThreadSanitizer would then see no race where there is one).
void runSideBySide(const std::function<void(int)>& audio, const std::function<void(int)>& control) {
    std::atomic<bool> controlDone{false};
    std::atomic<int> blocks{0};
    std::thread audioThread([&] {
        int block = 0;
        while (!controlDone.load(std::memory_order_relaxed)) {
            audio(block++);
            blocks.store(block, std::memory_order_relaxed);
        }
    });
    for (int i = 0; i < kControlIterations || blocks.load(std::memory_order_relaxed) < kMinimumBlocks; ++i) {
        control(i);
    }
    controlDone.store(true, std::memory_order_relaxed);
    audioThread.join();
    EXPECT_GE(blocks.load(), kMinimumBlocks);
}

// No host callback: the host library's callback locks a mutex on both threads, which would order them
// and hide from ThreadSanitizer any race between the plug-in's two sides.
RigOptions unsynchronized() {
    RigOptions o;
    o.withCallback = false;
    return o;
}

void playSome(Rig& rig, int block) {
    if (block % 8 == 0) {
        rig.noteOn(48 + block % 24, 100);
        rig.noteOn(60 + block % 12, 90, 5);
    }
    if (block % 8 == 5) {
        rig.noteOff(48 + (block - 5) % 24);
        rig.noteOff(60 + (block - 5) % 12, 100);
    }
}

TEST(Threads, StateRequestsWhileBlocksRun) {
    Rig rig(unsynchronized());
    ASSERT_TRUE(rig.loaded());
    rig.host.dispatch(tev::vst::effSetProgram, 0, 3);
    rig.render(kFrames);
    const std::vector<uint8_t> state = rig.chunk();
    std::atomic<int> differing{0};
    runSideBySide([&](int block) {
        playSome(rig, block);
        rig.render(kFrames);
    },
                  [&](int i) {
                      if (rig.chunk() != state) differing.fetch_add(1, std::memory_order_relaxed);
                      const int32_t index = i % 66;
                      rig.host.getParameter(index);
                      rig.host.parameterDisplay(index);
                      rig.host.parameterName(index);
                      rig.host.currentProgramName();
                      rig.host.dispatch(tev::vst::effGetProgram);
                      if (i % 50 == 0) rig.host.descriptor();
                  });
    EXPECT_EQ(differing.load(), 0) << "the state changed while only read";
    rig.expectHealthy("after state requests");
}

TEST(Threads, ChunkLoadsProgramChangesAndValuesWhileBlocksRun) {
    Rig rig(unsynchronized());
    ASSERT_TRUE(rig.loaded());
    rig.host.dispatch(tev::vst::effSetProgram, 0, 20);
    const std::vector<uint8_t> stateA = rig.chunk();
    const std::vector<float> valuesB = [&] {
        rig.host.dispatch(tev::vst::effSetProgram, 0, 41);
        return rig.host.readValues();
    }();
    std::mt19937 random(99u);
    runSideBySide([&](int block) {
        playSome(rig, block);
        if (block % 10 == 7) rig.queue({3, uint8_t(0xC0 | (block % 16)), uint8_t(block % 77), 0});
        if (block % 10 == 3) rig.controller(3, block % 77);
        rig.render(kFrames);
    },
                  [&](int i) {
                      switch (i % 6) {
                          case 0: rig.host.setChunk(stateA.data(), stateA.size()); break;
                          case 1: rig.host.dispatch(tev::vst::effSetProgram, 0, i % 77); break;
                          case 2:
                              for (int k = 0; k < 20; ++k) {
                                  rig.host.setParameter(int32_t(random() % 66), float(random() % 1000) / 999.0f);
                              }
                              break;
                          case 3: rig.host.loadValues(valuesB); break;
                          case 4: rig.host.stringToParameter(i % 66, "0.25"); break;
                          default:
                              rig.chunk();
                              rig.host.parameterDisplay(i % 66);
                              rig.host.dispatch(tev::vst::effGetProgram);
                              rig.host.currentProgramName();
                              break;
                      }
                  });
    for (float v : rig.normalizedValues()) EXPECT_TRUE(std::isfinite(v) && v >= 0.0f && v <= 1.0f);
    EXPECT_TRUE(rig.host.setChunk(stateA.data(), stateA.size()));
    rig.render(kFrames);
    EXPECT_EQ(rig.chunk(), stateA) << "a chunk loaded after the storm did not hold";
    rig.expectHealthy("after loads while blocks ran");
}

TEST(Threads, SuspendAndResumeOnTheAudioThread) {
    Rig rig(unsynchronized());
    ASSERT_TRUE(rig.loaded());
    runSideBySide([&](int block) {
        if (block % 5 == 0) {
            rig.host.suspend();
            rig.host.resume();
        }
        if (block % 17 == 0) rig.host.resume();  // while already resumed
        playSome(rig, block);
        rig.render(kFrames);
    },
                  [&](int i) {
                      rig.host.getParameter(i % 66);
                      rig.host.setParameter(param::tune, float(i % 10) / 9.0f);
                      rig.host.parameterDisplay(param::tune);
                  });
    rig.expectHealthy("after suspend and resume on the audio thread");
}

}  // namespace
}  // namespace hardening
