-- Shared steps for the tests that drive Debian's Ardour without its GUI
-- (ardour7-lua on the "None (Dummy)" backend). Each test writes a few lines
-- that call these and reads what they print, one fact a line:
--   VALUE <key> <value>   a parameter as Ardour's control reads it
--   PRESET <label>        a preset Ardour lists for the plug-in
--   DONE                  the script ran to its end

quib = {}

local LV2_URI = "urn:quib:quibjov"
local VST3_UID = "ABCDEF019182FAEB5175696251626A76"

local function start_engine ()
	assert (AudioEngine:set_backend ("None (Dummy)", "", ""), "no Dummy backend")
end

function quib.new_session (dir, name, rate)
	start_engine ()
	assert (create_session (dir, name, rate), "cannot create the session")
end

function quib.load_session (dir, name, snapshot)
	start_engine ()
	assert (load_session (dir, snapshot or name), "cannot load the session")
end

-- A track with `channels` inputs (1 or 2) and two outputs.
function quib.add_track (channels, name)
	local tracks = Session:new_audio_track (channels, 2, nil, 1, name, ARDOUR.PresentationInfo.max_order,
		ARDOUR.TrackMode.Normal, true)
	assert (tracks:size () == 1, "no track")
	return tracks:front ()
end

-- The test voice (test-voice.lua) at the head of the track's processors.
function quib.add_voice (track, frequency, amplitude)
	local voice = ARDOUR.LuaAPI.new_luaproc (Session, "QUIBJOV Test Voice")
	assert (not voice:isnil (), "no test voice")
	assert (track:add_processor_by_index (voice, 0, nil, true) == 0)
	ARDOUR.LuaAPI.set_processor_param (voice, 0, frequency)
	ARDOUR.LuaAPI.set_processor_param (voice, 1, amplitude)
end

-- The plug-in ("lv2" or "vst3") after the track's other plug-ins.
function quib.add_plugin (track, format)
	local id, kind = LV2_URI, ARDOUR.PluginType.LV2
	if format == "vst3" then
		id, kind = VST3_UID, ARDOUR.PluginType.VST3
	end
	local plugin = ARDOUR.LuaAPI.new_plugin (Session, id, kind, "")
	assert (not plugin:isnil (), "cannot load the " .. format)
	assert (track:add_processor_by_index (plugin, -1, nil, true) == 0)
	return plugin
end

-- The plug-in of the given format on the named track of a loaded session.
function quib.find_plugin (track_name, format)
	local track = Session:route_by_name (track_name)
	assert (not track:isnil (), "no track " .. track_name)
	local i = 0
	while true do
		local processor = track:nth_plugin (i)
		if processor:isnil () then
			error ("no " .. format .. " plug-in on " .. track_name)
		end
		local kind = processor:to_plugininsert ():plugin (0):get_info ().type
		if (format == "lv2" and kind == ARDOUR.PluginType.LV2) or (format == "vst3" and kind == ARDOUR.PluginType.VST3) then
			return processor
		end
		i = i + 1
	end
end

-- Each control Ardour offers for the plug-in, by key: an LV2 property by
-- its URI, a VST3 parameter by its name (its value normalised to 0..1).
-- Each is a pair of functions: get () and set (value).
local function controls (processor)
	local result = {}
	local insert = processor:to_plugininsert ()
	local plugin = insert:plugin (0)
	if plugin:get_info ().type == ARDOUR.PluginType.VST3 then
		for i = 0, plugin:parameter_count () - 1 do
			local index = plugin:nth_parameter (i, true)
			local _, args = plugin:get_parameter_descriptor (index, ARDOUR.ParameterDescriptor ())
			result[args[2].label] = {
				get = function () return ARDOUR.LuaAPI.get_processor_param (processor, i, true) end,
				set = function (v) ARDOUR.LuaAPI.set_processor_param (processor, i, v) end,
			}
		end
		return result
	end
	local automatable = insert:to_automatable ()
	for parameter in automatable:all_automatable_params ():iter () do
		local control = automatable:automation_control (parameter, false)
		local name = control:name ()
		if string.sub (name, 1, 9) == "property-" then
			result[string.sub (name, 10)] = {
				get = function () return control:get_value () end,
				set = function (v) control:set_value (v, PBD.GroupControlDisposition.NoGroup) end,
			}
		end
	end
	return result
end

function quib.set (processor, key, value)
	local control = controls (processor)[key]
	assert (control, "no control " .. key)
	control.set (value)
end

function quib.report (processor)
	for key, control in pairs (controls (processor)) do
		print (string.format ("VALUE %s %.9g", key, control.get ()))
	end
end

function quib.report_presets (processor)
	for preset in processor:to_plugininsert ():plugin (0):get_info ():get_presets (false):iter () do
		print ("PRESET " .. preset.label)
	end
end

-- Prints the preset's label if the plug-in's own preset table holds it.
function quib.report_preset_named (processor, label)
	if processor:to_plugininsert ():plugin (0):preset_by_label (label) then
		print ("PRESET " .. label)
	end
end

function quib.load_preset (processor, label)
	local plugin = processor:to_plugininsert ():plugin (0)
	local preset = plugin:preset_by_label (label)
	assert (preset, "no preset " .. label)
	assert (plugin:load_preset (preset), "cannot load " .. label)
end

-- Lets the engine run the session's processors for a while.
function quib.run (seconds)
	ARDOUR.LuaAPI.usleep (math.floor (seconds * 1e6))
end

-- Saves the session, as `snapshot` if given. With `seconds`, its range
-- becomes 0 to `seconds`, which ardour7-export renders: the Lua API cannot
-- set the session range, so a range marker is saved and turned into the
-- session range in the saved file (the session's only range marker).
function quib.save (snapshot, seconds)
	if seconds then
		local samples = math.floor (seconds * Session:nominal_sample_rate ())
		Session:locations ():add_range (Temporal.timepos_t (0), Temporal.timepos_t (samples))
	end
	assert (Session:save_state (snapshot or "", false, false, false, false, false) == 0, "cannot save")
	if seconds then
		local path = Session:path () .. "/" .. (snapshot or Session:snap_name ()) .. ".ardour"
		local file = assert (io.open (path))
		local text = file:read ("a")
		file:close ()
		local changed, count = text:gsub ('flags="IsRangeMarker"', 'flags="IsSessionRange"')
		assert (count == 1, "not one range marker in " .. path)
		file = assert (io.open (path, "w"))
		file:write (changed)
		file:close ()
	end
end

function quib.done ()
	print ("DONE")
	close_session ()
end
