-- Drives Ardour headless through its Lua session tool (ardourN-lua), on the dummy audio backend that the
-- tool starts when no other is chosen ("None (Dummy)", running in real time without a device).
--   ardourN-lua ardour_session.lua create DIR NAME   new session: a MIDI track with the plug-in, a test note
--                                                    in front of it, play, set a parameter, save
--   ardourN-lua ardour_session.lua reload DIR NAME   the saved session again: plug-in and parameter are
--                                                    restored, and it still plays
-- Prints "FAIL: ..." for each failed check and ends with "N passed, M failed"; a failure raises an error,
-- which makes the tool exit non-zero. The plug-in must be in Ardour's plug-in cache (ardour-vst-scanner)
-- and LXVST_PATH must name its folder.
local phase, dir, name = arg[1], arg[2], arg[3]
local kUniqueId = "1364161142"
local kParameters = 66
local kPrograms = 77
local kVolumeNormalized = 0.25    -- what "create" stores in parameter 0 and "reload" must find
local kAudibleDb = -60            -- a held note at velocity 100 is far above this; silence is -inf

-- The checks and helpers both session scripts use stand beside this script.
local common = dofile ((debug.getinfo (1, "S").source:match ("^@(.*/)") or "") .. "ardour_common.lua")
local expect, require_that, finish = common.expect, common.require_that, common.finish

-- The instrument and the note source on the track, and their order.
local function find_processors (route)
	local instrument, note, instrument_at, note_at
	for i, proc, id in common.processors (route) do
		if id == kUniqueId then
			instrument, instrument_at = proc, i
		elseif proc:name () == "Orvik Test Note" then
			note, note_at = proc, i
		end
	end
	return instrument, note, instrument_at, note_at
end

local function check_plays (route, instrument, note, instrument_at, note_at)
	require_that ("the track holds the plug-in", instrument ~= nil)
	require_that ("the track holds the test note", note ~= nil)
	expect ("the note comes before the instrument", note_at < instrument_at, true)
	expect ("plug-in active", instrument:active (), true)
	local peak, channels = common.loudest (route, 3)
	print (string.format ("orvik: loudest peak %.1f dBFS on %d audio channels", peak, channels))
	expect ("audio channels after the instrument", channels, 2)
	expect ("the note sounds (peak above " .. kAudibleDb .. " dBFS)", peak > kAudibleDb, true)
	expect ("engine still running", Session:engine ():running (), true)
end

if phase == "create" then
	require_that ("session created", create_session (dir, name, 48000) ~= nil)

	local info = ARDOUR.LuaAPI.new_plugin_info (kUniqueId, ARDOUR.PluginType.LXVST)
	require_that ("Ardour knows the plug-in by its id", not info:isnil ())
	expect ("name", info.name, "Orvik")
	expect ("creator", info.creator, "Quilmot")
	expect ("category", info.category, "Instrument")
	expect ("audio inputs", info.n_inputs:n_audio (), 0)
	expect ("MIDI inputs", info.n_inputs:n_midi (), 1)
	expect ("audio outputs", info.n_outputs:n_audio (), 2)
	expect ("factory programs (presets)", common.factory_presets (info), kPrograms)

	local track = common.new_track (info)
	local plugin = track:nth_plugin (0):to_insert ():plugin (0)
	expect ("instantiated plug-in", plugin:unique_id (), kUniqueId)
	expect ("maker", plugin:maker (), "Quilmot")
	expect ("parameters", plugin:parameter_count (), kParameters)

	common.add_test_note (track)

	local instrument, found_note, instrument_at, note_at = find_processors (track)
	check_plays (track, instrument, found_note, instrument_at, note_at)

	expect ("parameter 0 set", ARDOUR.LuaAPI.set_processor_param (instrument, 0, kVolumeNormalized), true)
	expect ("session saved", Session:save_state ("", false, false, false, false, false), 0)
elseif phase == "reload" then
	require_that ("session loaded", load_session (dir, name) ~= nil)
	local track = Session:route_by_name ("Orvik")
	require_that ("track restored", not track:isnil ())
	local instrument, note, instrument_at, note_at = find_processors (track)
	require_that ("plug-in restored", instrument ~= nil)
	local volume = ARDOUR.LuaAPI.get_processor_param (instrument, 0)
	expect ("parameter 0 restored", math.abs (volume - kVolumeNormalized) < 1e-6, true)
	check_plays (track, instrument, note, instrument_at, note_at)
else
	error ("usage: ardour_session.lua create|reload DIR NAME")
end
finish ()
