ardour {
	["type"]    = "dsp",
	name        = "Orvik Test Note",
	category    = "Utility",
	license     = "MIT",
	description = [[MIDI source for the real-host test: middle C at velocity 100, struck once a second and
released after three quarters of a second, on channel 1.]]
}

-- MIDI in and out, no audio: it sits at the head of a MIDI track, before the instrument.
function dsp_ioconfig ()
	return { { midi_in = 1, midi_out = 1, audio_in = 0, audio_out = 0 }, }
end

local rate = 48000
local position = 0   -- samples since the processor started

function dsp_init (sample_rate)
	rate = sample_rate
end

function dsp_run (_, _, n_samples)
	local period = math.floor (rate)
	local release = math.floor (rate * 3 / 4)
	local count = 1
	for i = 1, n_samples do   -- event times are 1-based within the cycle
		local phase = (position + i - 1) % period
		if phase == 0 then
			midiout[count] = { time = i, data = { 0x90, 60, 100 } }
			count = count + 1
		elseif phase == release then
			midiout[count] = { time = i, data = { 0x80, 60, 0 } }
			count = count + 1
		end
	end
	position = position + n_samples
end
