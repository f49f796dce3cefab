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

-- Loudest audio peak of the route's meter (dBFS) over `seconds`, read ten times a second. The meter lists
-- MIDI channels before audio channels.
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

-- The instrument and the note source on the track, and their order.
local function find_processors (route)
	local instrument, note, instrument_at, note_at
	local i = 0
	while true do
		local proc = route:nth_processor (i)
		if proc:isnil () then break end
		local insert = proc:to_insert ()
		if not insert:isnil () and insert:plugin (0):unique_id () == kUniqueId then
			instrument, instrument_at = proc, i
		elseif proc:name () == "Orvik Test Note" then
			note, note_at = proc, i
		end
		i = i + 1
	end
	return instrument, note, instrument_at, note_at
end

local function check_plays (route, instrument, note, instrument_at, note_at)
	require_that ("the track holds the plug-in", instrument ~= nil)
	require_that ("the track holds the test note", note ~= nil)
	expect ("the note comes before the instrument", note_at < instrument_at, true)
	expect ("plug-in active", instrument:active (), true)
	local peak, channels = loudest (route, 3)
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
	local factory = 0
	for preset in info:get_presets (false):iter () do
		if not preset.user then factory = factory + 1 end
	end
	expect ("factory programs (presets)", factory, kPrograms)

	local tracks = Session:new_midi_track (
		ARDOUR.ChanCount (ARDOUR.DataType ("midi"), 1), ARDOUR.ChanCount (ARDOUR.DataType ("audio"), 2),
		false, info, nil, nil, 1, "Orvik", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
	require_that ("MIDI track created", tracks:size () == 1)
	local track = tracks:front ()
	local plugin = track:nth_plugin (0):to_insert ():plugin (0)
	expect ("instantiated plug-in", plugin:unique_id (), kUniqueId)
	expect ("maker", plugin:maker (), "Quilmot")
	expect ("parameters", plugin:parameter_count (), kParameters)

	local note = ARDOUR.LuaAPI.new_luaproc (Session, "Orvik Test Note")
	require_that ("test note loaded", not note:isnil ())
	expect ("test note added", track:add_processor_by_index (note, 0, nil, true), 0)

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
