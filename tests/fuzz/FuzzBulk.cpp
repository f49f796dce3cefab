// Fuzz target: the bulk value load of the vendor-specific exchange (request 2: a count, then that many
// plain values). First byte odd: the count is the parameter count, so the values are read; otherwise the
// count comes from the input. Values are the input's bytes read as floats, NaN and infinities included.
// A refused load must change nothing; an accepted one must leave every value finite and normalized, and
// one in eight (by the first byte) is played.
#include <cstring>

#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    fuzz::restoreFreshState(false);
    tev::Plugin& p = fuzz::plugin();
    const int32_t parameters = p.parameterCount();
    // Room for the count and one value per parameter: the load reads no more than that.
    std::vector<uint8_t> request(4 + 4 * size_t(parameters), 0);
    int32_t count = parameters;
    size_t from = 1;
    if ((data[0] & 1) == 0 && size >= 5) {
        std::memcpy(&count, data + 1, 4);
        from = 5;
    }
    std::memcpy(request.data(), &count, 4);
    const size_t valueBytes = std::min(size - from, request.size() - 4);
    std::memcpy(request.data() + 4, data + from, valueBytes);
    const std::vector<uint8_t> before = fuzz::currentChunk();
    const int32_t answer = p.vendorRequest(2, request.data());
    if (answer == 0 && fuzz::currentChunk() != before) fuzz::fail("a refused load changed the state", "bulk load");
    if (answer != 0 && answer != parameters) fuzz::fail("the load answered neither 0 nor the count", "bulk load");
    fuzz::checkValues("bulk load");
    if (answer != 0 && (data[0] & 0x0E) == 0) fuzz::renderAndCheck(128, "a block after a bulk load");
    return 0;
}
