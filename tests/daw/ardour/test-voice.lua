ardour {
	["type"]    = "dsp",
	name        = "QUIBJOV Test Voice",
	category    = "Utility",
	license     = "MIT",
	author      = "QUIB",
	description = [[A steady tone with harmonics falling as 1/h, on every output, replacing the input.]]
}

function dsp_params ()
	return {
		{ ["type"] = "input", name = "Frequency", min = 50, max = 2000, default = 220, unit = "Hz" },
		{ ["type"] = "input", name = "Amplitude", min = 0, max = 1, default = 0.3 },
	}
end

function dsp_ioconfig ()
	return { { audio_in = -1, audio_out = -1 } }
end

local rate, n = 48000, 0

function dsp_init (r)
	rate = r
end

function dsp_run (ins, outs, n_samples)
	local ctrl = CtrlPorts:array ()
	local f, amplitude = ctrl[1], ctrl[2]
	local norm = 0
	for h = 1, 8 do norm = norm + 1 / h end
	local a = {}
	for s = 1, n_samples do
		local v = 0
		for h = 1, 8 do
			if f * h < 0.45 * rate then v = v + math.sin (2 * math.pi * f * h * n / rate) / h end
		end
		a[s] = amplitude * v / norm
		n = n + 1
	end
	for c = 1, #outs do
		outs[c]:set_table (a, n_samples)
	end
end
