// The host library against a stand-in plug-in: loading errors, the call log and the callback's answers.
#include <elf.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "hosts/Vst2Host.h"

#ifndef FAKE_PLUGIN_PATH
#error FAKE_PLUGIN_PATH must name the stand-in plug-in
#endif

using vsthost::Host;

// A failed open leaves the host without an effect, and dispatch must then answer 0. The same Host
// is opened again after each failure, so the second error has to describe the second attempt.
TEST(HostLibrary, MissingLibraryAndMissingEntryPointAreReported) {
    Host host;
    EXPECT_FALSE(host.open("/nonexistent/orvik.so"));
    EXPECT_NE(host.error().find("cannot load /nonexistent/orvik.so"), std::string::npos) << host.error();
    EXPECT_EQ(host.effect(), nullptr);
    EXPECT_EQ(host.dispatch(tev::vst::effGetVstVersion), 0);

    EXPECT_FALSE(host.open("libm.so.6"));  // loads, but has no entry point
    EXPECT_NE(host.error().find("no VSTPluginMain"), std::string::npos) << host.error();

    EXPECT_FALSE(host.open(""));
    EXPECT_FALSE(host.error().empty());
}

TEST(HostLibrary, ALibraryBuiltForAnotherMachineIsNamedAsSuch) {
    // This test's own machine, and the names the host gives the machines Orvik is built for.
#if defined(__x86_64__)
    const uint16_t own = EM_X86_64;
#elif defined(__aarch64__)
    const uint16_t own = EM_AARCH64;
#elif defined(__arm__)
    const uint16_t own = EM_ARM;
#else
    GTEST_SKIP() << "no name for this machine";
#endif
    struct Machine {
        uint16_t machine;
        unsigned char elfClass;
        const char* name;
    };
    const Machine machines[] = {
        {EM_X86_64, ELFCLASS64, "x86-64"}, {EM_AARCH64, ELFCLASS64, "aarch64"}, {EM_ARM, ELFCLASS32, "32-bit ARM"}};
    // Looked up in the same table because the expected error names the machine the test runs on as
    // well as the file's.
    const char* ownName = "";
    for (const Machine& m : machines) {
        if (m.machine == own) ownName = m.name;
    }
    for (const Machine& m : machines) {
        SCOPED_TRACE(m.name);
        // The start of a shared library's ELF header: enough for the machine, too short to load.
        std::vector<unsigned char> header(64, 0);
        header[EI_MAG0] = ELFMAG0, header[EI_MAG1] = ELFMAG1, header[EI_MAG2] = ELFMAG2, header[EI_MAG3] = ELFMAG3;
        header[EI_CLASS] = m.elfClass;
        header[EI_DATA] = ELFDATA2LSB;
        header[EI_VERSION] = EV_CURRENT;
        header[16] = ET_DYN;
        // The machine field takes bytes 18 and 19, low byte first to agree with ELFDATA2LSB:
        // EM_AARCH64, 183, becomes 0xB7, 0x00.
        header[18] = uint8_t(m.machine & 0xFF);
        header[19] = uint8_t(m.machine >> 8);
        const std::string path = ::testing::TempDir() + "/orvik_for_" + std::to_string(m.machine) + ".so";
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(header.data(), 1, header.size(), f);
        // Closing flushes the buffered header; until then open could find an empty file.
        std::fclose(f);
        Host host;
        EXPECT_FALSE(host.open(path));
        if (m.machine == own) {
            // Our own machine's file that does not load: the loader says why.
            EXPECT_EQ(host.error().find("built for"), std::string::npos) << host.error();
        } else {
            EXPECT_EQ(host.error(), "cannot load " + path + ": built for " + m.name + "; this machine is " + ownName);
        }
        std::remove(path.c_str());
    }
}

TEST(HostLibrary, VersionAnswerDecidesWhetherThePluginIsCreated) {
    Host host;
    ASSERT_TRUE(host.load(FAKE_PLUGIN_PATH)) << host.error();
    host.setVersionAnswer(0);
    EXPECT_FALSE(host.instantiate());
    EXPECT_EQ(host.error(), "VSTPluginMain returned no plug-in");
    ASSERT_EQ(host.calls().size(), 1u);
    EXPECT_EQ(host.calls()[0].opcode, tev::vst::audioMasterVersion);
    EXPECT_FALSE(host.calls()[0].effectGiven);

    host.clearCalls();
    host.setVersionAnswer(2400);
    ASSERT_TRUE(host.instantiate()) << host.error();
    EXPECT_EQ(host.effect()->numParams, 3);

    ASSERT_TRUE(host.instantiate(false));  // null callback: nothing is recorded
    EXPECT_EQ(host.count(tev::vst::audioMasterVersion), 1u);
}

TEST(HostLibrary, RecordsCallsAndAnswersTimeInfo) {
    Host host;
    ASSERT_TRUE(host.open(FAKE_PLUGIN_PATH)) << host.error();
    // Opening logs the version question too; clearing it makes entry 0 the first call of the first
    // dispatch.
    host.clearCalls();
    EXPECT_EQ(host.dispatch(1000, 7, 0x3E00, nullptr, 0.25f), 0);  // no time info yet: null

    tev::VstTimeInfo info{};
    info.tempo = 90.0;
    host.setTimeInfo(info);
    const intptr_t answer = host.dispatch(1000, 8, 0, nullptr, 0.5f);
    ASSERT_NE(answer, 0);
    EXPECT_EQ(reinterpret_cast<const tev::VstTimeInfo*>(answer)->tempo, 90.0);

    const auto calls = host.calls();
    // Two calls for each of the two dispatches: entries 0 and 1 belong to the first, 2 and 3 to
    // the second.
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].opcode, tev::vst::audioMasterAutomate);
    EXPECT_EQ(calls[0].index, 7);
    EXPECT_EQ(calls[0].opt, 0.25f);
    EXPECT_TRUE(calls[0].effectGiven);
    EXPECT_EQ(calls[1].opcode, tev::vst::audioMasterGetTime);
    EXPECT_EQ(calls[1].value, 0x3E00);
    EXPECT_EQ(calls[2].index, 8);
    EXPECT_EQ(host.count(tev::vst::audioMasterGetTime), 2u);

    host.clearTimeInfo();
    EXPECT_EQ(host.dispatch(1000, 0, 0, nullptr, 0.0f), 0);
    host.close();
    EXPECT_EQ(host.effect(), nullptr);
}

TEST(HostLibrary, TwoHostsKeepTheirOwnLogs) {
    Host a, b;
    ASSERT_TRUE(a.open(FAKE_PLUGIN_PATH));
    ASSERT_TRUE(b.open(FAKE_PLUGIN_PATH));
    a.clearCalls();
    b.clearCalls();
    a.dispatch(1000, 1);
    EXPECT_EQ(a.calls().size(), 2u);
    EXPECT_EQ(b.calls().size(), 0u);
}
