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

local passes, failures = 0, 0
local function expect (what, got, want)
	if got == want then
		passes = passes + 1
	else
		failures = failures + 1
		print (string.format ("FAIL: %s: got %s, want %s", what, tostring (got), tostring (want)))
	end
end
local function finish ()
	print (string.format ("%d passed, %d failed", passes, failures))
	if failures > 0 then error ("ardour session checks failed") end
end
local function require_that (what, ok)
	expect (what, ok, true)
	if not ok then finish () end
end

local function loudest (route, seconds)
	local meter = route:peak_meter ()
	local midi = meter:input_streams ():n_midi ()
	local audio = meter:input_streams ():n_audio ()
	local peak = -math.huge
	for _ = 1, seconds * 10 do
		sleep (0.1)
		for c = 0, audio - 1 do
			peak = math.max (peak, meter:meter_level (midi + c, ARDOUR.MeterType.MeterPeak))
		end
	end
	return peak, audio
end

local function find_instrument (route)
	local i = 0
	while true do
		local proc = route:nth_processor (i)
		if proc:isnil () then return nil end
		local insert = proc:to_insert ()
		if not insert:isnil () and insert:plugin (0):unique_id () == kUri then return proc end
		i = i + 1
	end
end

local function plays (route, label)
	local peak, channels = loudest (route, 3)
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
	local factory = 0
	for preset in info:get_presets (false):iter () do
		if not preset.user then factory = factory + 1 end
	end
	expect ("presets", factory, kPrograms)

	local tracks = Session:new_midi_track (
		ARDOUR.ChanCount (ARDOUR.DataType ("midi"), 1), ARDOUR.ChanCount (ARDOUR.DataType ("audio"), 2),
		false, info, nil, nil, 1, "Orvik", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
	require_that ("MIDI track created", tracks:size () == 1)
	local track = tracks:front ()
	local note = ARDOUR.LuaAPI.new_luaproc (Session, "Orvik Test Note")
	require_that ("test note loaded", not note:isnil ())
	expect ("test note added", track:add_processor_by_index (note, 0, nil, true), 0)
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
