// instrument/Identity.h -- who the instrument is, in every format: the VST 2.x record's fields and the LV2 URI.
// Read by the instrument's constructor and by the LV2 bundle generator (lv2/generator), which runs on the
// build machine and so cannot ask the built plug-in.
#pragma once

#include <cstdint>

namespace orvik {

inline constexpr char kName[] = "Orvik";
inline constexpr char kVendor[] = "Quilmot";
inline constexpr int32_t kUniqueId = 0x514F7276;  // 'QOrv'
inline constexpr int32_t kVersion = 1000;
// The LV2 plug-in's URI: hosts store it in every session and preset, so it never changes once released.
inline constexpr char kLv2Uri[] = "urn:quilmot:orvik";

}  // namespace orvik
