-- What the Ardour session scripts share (ardour_session.lua for VST 2.x, ardour_lv2_session.lua for LV2),
-- loaded by each with dofile from the folder it stands in: the checks and their summary, and the track, its
-- processors and its meter as the scripts use them. Returns a table of functions.
local common = {}

local passes, failures = 0, 0
function common.expect (what, got, want)
	if got == want then
		passes = passes + 1
	else
		failures = failures + 1
		print (string.format ("FAIL: %s: got %s, want %s", what, tostring (got), tostring (want)))
	end
end

-- Prints "N passed, M failed"; a failure raises an error, which makes the tool exit non-zero.
function common.finish ()
	print (string.format ("%d passed, %d failed", passes, failures))
	if failures > 0 then error ("ardour session checks failed") end
end

-- A check the rest depends on: when it fails, the script ends here.
function common.require_that (what, ok)
	common.expect (what, ok, true)
	if not ok then common.finish () end
end

-- The factory presets Ardour lists for the plug-in (its programs).
function common.factory_presets (info)
	local factory = 0
	for preset in info:get_presets (false):iter () do
		if not preset.user then factory = factory + 1 end
	end
	return factory
end

-- A new MIDI track "Orvik" with the plug-in of info on it, one MIDI input and two audio outputs.
function common.new_track (info)
	local tracks = Session:new_midi_track (
		ARDOUR.ChanCount (ARDOUR.DataType ("midi"), 1), ARDOUR.ChanCount (ARDOUR.DataType ("audio"), 2),
		false, info, nil, nil, 1, "Orvik", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
	common.require_that ("MIDI track created", tracks:size () == 1)
	return tracks:front ()
end

-- The test note (orvik_test_note.lua, in the user's script folder) at the head of the track.
function common.add_test_note (track)
	local note = ARDOUR.LuaAPI.new_luaproc (Session, "Orvik Test Note")
	common.require_that ("test note loaded", not note:isnil ())
	common.expect ("test note added", track:add_processor_by_index (note, 0, nil, true), 0)
end

-- The route's processors front to back: for each, its position, the processor and, for a plug-in insert,
-- its plug-in's unique id (nil for any other processor).
function common.processors (route)
	local i = -1
	return function ()
		i = i + 1
		local proc = route:nth_processor (i)
		if proc:isnil () then return nil end
		local insert = proc:to_insert ()
		if insert:isnil () then return i, proc, nil end
		return i, proc, insert:plugin (0):unique_id ()
	end
end

-- Loudest audio peak of the route's meter (dBFS) over `seconds`, read ten times a second, and the number
-- of audio channels. The meter lists MIDI channels before audio channels.
function common.loudest (route, seconds)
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

return common
