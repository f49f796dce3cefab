/*
 * Keeps each parameter as a normalized value in an atomic cell beside its descriptor, and converts
 * to plain units when a value is read or announced. Both setters drop bad input, clamp, and meet
 * in storeNormalized. Rate and block-size changes only record the number and clear prepared, so a
 * later resume() runs prepare() before reset(). The virtuals defined here are neutral defaults.
 */
#include "framework/Plugin.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "dsp/Numbers.h"

namespace tev {

void HostLink::parameterEdited(int32_t, float) {}
void HostLink::displayChanged() {}

void Plugin::prepare(double, int32_t) {}
void Plugin::reset() {}
float Plugin::outputGain() const { return 1.0f; }
void Plugin::parameterChanged(int32_t, float) {}
void Plugin::writeExtraState(std::vector<uint8_t>&) {}
void Plugin::readExtraState(const uint8_t*, uint32_t) {}
bool Plugin::formatParameterValue(int32_t, std::string&, float) { return false; }

int32_t Plugin::addParameter(const ParameterInfo& descriptor) {
    parameters.push_back(descriptor);
    try {
        // The cell starts at the normalized default: -12 in a linear -60..0 range is stored as
        // 0.8.
        values.push_back(std::make_unique<std::atomic<float>>(descriptor.toNormalized(descriptor.defaultValue)));
    } catch (...) {
        parameters.pop_back();  // the two arrays always have the same length
        throw;
    }
    return parameterCount() - 1;
}

void Plugin::storeNormalized(int32_t index, float normalized) {
    values[index]->store(normalized, std::memory_order_relaxed);
    // The subclass hears the plain value derived from the stored one, not the caller's:
    // setPlain(3.4) on an int 0..10 stores 0.34 and reports 3.
    parameterChanged(index, parameters[index].toPlain(normalized));
}

void Plugin::setNormalized(int32_t index, float normalized) {
    if (!isValidParameter(index) || !std::isfinite(normalized)) return;
    storeNormalized(index, dsp::clamp01(normalized));
}

void Plugin::setPlain(int32_t index, float plain) {
    if (!isValidParameter(index) || !std::isfinite(plain)) return;
    storeNormalized(index, dsp::clamp01(parameters[index].toNormalized(plain)));
}

std::string Plugin::parameterDisplay(int32_t index) {
    const float plain = parameterPlain(index);
    std::string text;
    // Anything the override wrote to text is dropped when it returns false.
    if (formatParameterValue(index, text, plain)) return text;
    return parameters[index].displayText(plain);
}

void Plugin::setSampleRate(double rate) {
    // A rate that is not a positive number would poison every coefficient computed from it; so would one
    // whose single-precision value is not a normal number (the signal code works in float, and the block's
    // flush-to-zero reads a denormal rate as 0).
    if (!std::isfinite(rate) || !(rate > 0.0) || !std::isnormal(static_cast<float>(rate))) return;
    sampleRate.store(rate, std::memory_order_relaxed);
    prepared.store(false, std::memory_order_relaxed);
}

void Plugin::setBlockSize(int32_t size) {
    if (size < 1) return;
    maxBlockSize.store(size, std::memory_order_relaxed);
    prepared.store(false, std::memory_order_relaxed);
}

void Plugin::resume() {
    if (!prepared.load(std::memory_order_relaxed)) {
        prepare(sampleRate.load(std::memory_order_relaxed), maxBlockSize.load(std::memory_order_relaxed));
        // Set only after prepare() returns, so if it throws, the next resume() tries again.
        prepared.store(true, std::memory_order_relaxed);
    }
    reset();
    // Events queued before the resume are discarded.
    eventCount = 0;
}

void Plugin::logMessage(const char* format, ...) {
    std::fputs("[plugin] ", stderr);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
}

}  // namespace tev
