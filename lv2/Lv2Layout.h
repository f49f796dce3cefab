// lv2/Lv2Layout.h -- what the LV2 plug-in shows its hosts, shared by the adapter (lv2/Lv2Adapter.cpp),
// the bundle generator (lv2/generator/GenerateBundle.cpp) and our own LV2 host (hosts/Lv2Host.h). Port indexes and
// symbols are part of every saved session and preset: they never change once released. The control ports follow
// the parameter table, whose rows are only ever appended, so a parameter's port index is fixed by its index.
#pragma once

#include <cstdint>
#include <string>

namespace tev::lv2 {

inline constexpr uint32_t kMidiInPort = 0;  // atom sequence of MIDI events, all sixteen channels
inline constexpr uint32_t kLeftOutPort = 1;
inline constexpr uint32_t kRightOutPort = 2;
inline constexpr uint32_t kFirstControlPort = 3;  // then one control input per parameter, in index order

inline constexpr char kMidiInSymbol[] = "midi_in";
inline constexpr char kLeftOutSymbol[] = "out_left";
inline constexpr char kRightOutSymbol[] = "out_right";

inline constexpr char kBundleName[] = "orvik.lv2";
inline constexpr char kBinaryName[] = "orvik.so";
inline constexpr char kManifestFile[] = "manifest.ttl";
inline constexpr char kDescriptionFile[] = "orvik.ttl";
inline constexpr char kPresetsFile[] = "presets.ttl";

inline uint32_t controlPort(int32_t parameterIndex) { return kFirstControlPort + static_cast<uint32_t>(parameterIndex); }

// The output level for the editor's meter (a control output: the run's highest sample magnitude, linear). It
// follows the control ports, so an appended parameter moves its index by one; hosts keep it by its symbol.
inline constexpr char kLevelSymbol[] = "level";
inline uint32_t levelPort(int32_t parameterCount) { return controlPort(parameterCount); }

// The editor, an X11 UI in its own binary in the bundle (editor/Lv2Ui.cpp).
inline constexpr char kUiBinaryName[] = "orvik_ui.so";
inline std::string uiUri(const char* pluginUri) { return std::string(pluginUri) + ":ui"; }

// Derived from the plug-in's URI (pluginUri): a program's preset by its number, and the state key of the chunk.
inline std::string presetUri(const char* pluginUri, int32_t program) {
    return std::string(pluginUri) + ":preset:" + std::to_string(program);
}
inline std::string stateChunkKey(const char* pluginUri) { return std::string(pluginUri) + ":state#chunk"; }
// A port group by its symbol: saved with nothing, but kept like the ports' symbols so that a host's layout stays.
inline std::string groupUri(const char* pluginUri, const std::string& symbol) {
    return std::string(pluginUri) + ":group:" + symbol;
}

}  // namespace tev::lv2
