// framework/HostRequests.h -- the requests of our descriptor and bulk value exchange (Plugin::vendorRequest),
// which a VST 2.x host reaches through the vendor-specific selector (vst2/Vst2.h, vst::kVendorSelector).
// Shared by the plug-in and by our own hosts and tools, so the numbers exist once.
#pragma once

#include <cstdint>

namespace tev::request {

constexpr intptr_t kDescriptor = 1;  // ptr: address of a text pointer; answers the document's length
constexpr intptr_t kLoadValues = 2;  // ptr: int32 count, then that many float32 plain values
constexpr intptr_t kReadValues = 3;  // ptr: one float32 per parameter, filled with the plain values

}  // namespace tev::request
