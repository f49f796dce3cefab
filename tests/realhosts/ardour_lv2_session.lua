-- Drives Ardour headless through its Lua session tool with the LV2 plug-in, on the dummy audio backend.
--   ardourN-lua ardour_lv2_session.lua create DIR NAME   new session: a MIDI track with the LV2 instrument and a
--                                                        test note in front of it; plays, sets Volume to -24 dB,
--                                                        plays again, saves
--   ardourN-lua ardour_lv2_session.lua reload DIR NAME   the saved session again: Volume restored, plays
-- Prints "orvik: ..." lines with the loudest peaks, "FAIL: ..." for each failed check and "N passed, M failed".
-- LV2_PATH must name a folder holding the bundle.
local phase, dir, name = arg[1], arg[2], arg[3]
local kUri = "urn:quilmot:orvik"
local kPrograms = 77
local kVolumeDb = -24
local kAudibleDb = -60

-- The checks and helpers both session scripts use stand beside this script.
local common = dofile ((debug.getinfo (1, "S").source:match ("^@(.*/)") or "") .. "ardour_common.lua")
local expect, require_that, finish = common.expect, common.require_that, common.finish

local function find_instrument (route)
	for _, proc, id in common.processors (route) do
		if id == kUri then return proc end
	end
	return nil
end

local function plays (route, label)
	local peak, channels = common.loudest (route, 3)
	print (string.format ("orvik: %s loudest peak %.1f dBFS on %d audio channels", label, peak, channels))
	expect (label .. ": audio channels", channels, 2)
	expect (label .. ": the note sounds", peak > kAudibleDb, true)
end

if phase == "create" then
	require_that ("session created", create_session (dir, name, 48000) ~= nil)
	local info = ARDOUR.LuaAPI.new_plugin_info (kUri, ARDOUR.PluginType.LV2)
	require_that ("Ardour knows the LV2 plug-in by its URI", not info:isnil ())
	expect ("name", info.name, "Orvik")
	expect ("audio outputs", info.n_outputs:n_audio (), 2)
	expect ("MIDI inputs", info.n_inputs:n_midi (), 1)
	expect ("presets", common.factory_presets (info), kPrograms)

	local track = common.new_track (info)
	common.add_test_note (track)
	local instrument = find_instrument (track)
	require_that ("the track holds the instrument", instrument ~= nil)
	plays (track, "default")
	-- The first control input is Volume, in plain units (dB) as every LV2 control.
	expect ("Volume set", ARDOUR.LuaAPI.set_processor_param (instrument, 0, kVolumeDb), true)
	sleep (3)  -- the meter's held peak of the louder notes falls away first
	plays (track, "quieter")
	expect ("session saved", Session:save_state ("", false, false, false, false, false), 0)
elseif phase == "reload" then
	require_that ("session loaded", load_session (dir, name) ~= nil)
	local track = Session:route_by_name ("Orvik")
	require_that ("track restored", not track:isnil ())
	local instrument = find_instrument (track)
	require_that ("plug-in restored", instrument ~= nil)
	expect ("Volume restored", ARDOUR.LuaAPI.get_processor_param (instrument, 0), kVolumeDb)
	plays (track, "reloaded")
else
	error ("usage: ardour_lv2_session.lua create|reload DIR NAME")
end
finish ()
