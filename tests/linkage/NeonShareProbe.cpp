// tests/linkage/NeonShareProbe.cpp -- a unit compiled with -mfpu=neon that emits an inline function over
// ordinary types out of line, as a shared (weak) definition: tests/linkage/check-neon-object.sh must
// refuse it.
namespace probe {
[[gnu::noinline]] inline float scaled(float x) { return x * 3.0f; }
}  // namespace probe

float scaledOnNeon(float x) { return probe::scaled(x); }
