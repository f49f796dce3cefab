// tests/host/HostTestSupport.h -- what the host tests share: a fixture that opens the built plug-in, the
// expected tables turned into plain vectors, a builder of state chunks byte by byte, and text helpers.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/ExpectedTables.h"
#include "hosts/Vst2Host.h"

namespace hosttest {

// Opens the plug-in named by ORVIK_PLUGIN with the recording callback, before every test.
class PluginTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(host.open(vsthost::Host::pluginPathFromEnvironment())) << host.error();
        effect = host.effect();
    }
    vsthost::Host host;
    AEffect* effect = nullptr;
};

// Index of the parameter with this id in the expected table, or -1.
int32_t indexOf(const std::string& id);
// The 66 plain values of factory program k: the defaults with the program's changes applied.
std::vector<float> programValues(int32_t k);
std::vector<float> defaultValues();
std::vector<std::string> choicesOf(const expected::Parameter& p);

// Builds a state chunk: magic, version, count, then entries; little-endian whatever the target.
class ChunkBuilder {
public:
    explicit ChunkBuilder(uint32_t version = 2, const char* magic = "TEVP");
    ChunkBuilder& count(uint32_t n);  // the entry count written at offset 8 (defaults to the entries added)
    ChunkBuilder& entry(const std::string& id, float plain, float normalized);  // version 2 entry
    ChunkBuilder& entry(const std::string& id, float plain);                    // version 0/1 entry
    ChunkBuilder& extra(const std::vector<uint8_t>& bytes);                    // the length, then the bytes
    std::vector<uint8_t> bytes() const;

private:
    std::vector<uint8_t> head;
    std::vector<uint8_t> body;
    std::vector<uint8_t> tail;
    uint32_t entries = 0;
    bool countGiven = false;
    uint32_t countValue = 0;
};

void appendU32(std::vector<uint8_t>& out, uint32_t v);
void appendF32(std::vector<uint8_t>& out, float v);
uint32_t readU32(const uint8_t* p);
float readF32(const uint8_t* p);
uint32_t bitsOf(float v);

}  // namespace hosttest
