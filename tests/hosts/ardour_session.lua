-- One phase of the Ardour host test, run by ardour_test.py through ardour7-lua with the
-- Dummy backend. The environment says what to do:
--   QUENDRIX_PHASE    "create": a session with a stereo track recorded from the backend's
--                     generated input, the plug-in inserted, its three controls set;
--                     "reload": the saved session loaded again
--                     "preset": the saved session loaded again, the plug-in's presets listed
--                     and the factory preset QUENDRIX_PRESET applied, if one is named
--   QUENDRIX_SESSION  the session's folder; its name is the folder's last part
--   QUENDRIX_FORMAT   "LV2" or "VST3"; QUENDRIX_PLUGIN the plug-in's URI or name
--   QUENDRIX_VALUES   the three values to set, in the controls' own units
-- It prints what Ardour shows, one "key: values" line each, and saves the session, which
-- ardour_test.py then exports with ardour7-export.

local phase = os.getenv ("QUENDRIX_PHASE")
local folder = os.getenv ("QUENDRIX_SESSION")
local name = folder:match ("([^/]+)$")
local format = os.getenv ("QUENDRIX_FORMAT") == "VST3" and ARDOUR.PluginType.VST3 or ARDOUR.PluginType.LV2
local labels = { "Bit Depth", "Volume", "Mix" }

local backend = AudioEngine:set_backend ("None (Dummy)", "", "")
assert (backend, "no Dummy backend")
backend:set_device_name ("Sine Sweep Swell")

-- The controls Ardour shows for the three parameters, found by their names.
local function controls (insert)
	local plugin = insert:plugin (0)
	local found = {}
	for i = 0, plugin:parameter_count () - 1 do
		for k, label in ipairs (labels) do
			if plugin:parameter_label (i) == label and plugin:parameter_is_input (i) then
				found[k] = insert:to_automatable ():automation_control (Evoral.Parameter (ARDOUR.AutomationType.PluginAutomation, 0, i), false)
			end
		end
	end
	assert (found[1] and found[2] and found[3], "the plug-in's three controls were not found")
	return found
end

local function show (key, insert)
	local values = {}
	for _, control in ipairs (controls (insert)) do
		values[#values + 1] = string.format ("%.9g", control:get_value ())
	end
	print (key .. ": " .. table.concat (values, " "))
end

local function settle ()
	-- Time for the plug-in's 20 ms ramps, with the engine running.
	ARDOUR.LuaAPI.usleep (400000)
end

local session
if phase == "create" then
	session = create_session (folder, name, 48000)
else
	session = load_session (folder, name)
end
assert (session, "no session")

local track, insert

if phase == "create" then
	track = session:new_audio_track (2, 2, nil, 1, "Vocal", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front ()
	local processor = ARDOUR.LuaAPI.new_plugin (session, os.getenv ("QUENDRIX_PLUGIN"), format, "")
	assert (not processor:isnil (), "the plug-in was not found")
	assert (track:add_processor_by_index (processor, 0, nil, true), "the plug-in could not be inserted")
	insert = processor:to_insert ()
	ARDOUR.LuaAPI.usleep (200000)
	show ("inserted", insert)

	local k = 1
	for value in os.getenv ("QUENDRIX_VALUES"):gmatch ("%S+") do
		controls (insert)[k]:set_value (tonumber (value), PBD.GroupControlDisposition.NoGroup)
		k = k + 1
	end

	-- Two seconds of the backend's generated input, recorded.
	track:rec_enable_control ():set_value (1, PBD.GroupControlDisposition.NoGroup)
	session:maybe_enable_record (false)
	session:request_roll (ARDOUR.TransportRequestSource.TRS_UI)
	ARDOUR.LuaAPI.usleep (2000000)
	session:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_UI)
	ARDOUR.LuaAPI.usleep (500000)
	session:disable_record (false, false)
	track:rec_enable_control ():set_value (0, PBD.GroupControlDisposition.NoGroup)

	-- The recording plays back as it was recorded, without the region's short fades, after
	-- a second of silence: the export starts when the session loads, while the plug-in's
	-- values still ramp in from the defaults, and silence crushes to silence at any value.
	for region in track:playlist ():region_list ():iter () do
		region:to_audioregion ():set_fade_in_active (false)
		region:to_audioregion ():set_fade_out_active (false)
		region:set_position (Temporal.timepos_t (48000))
		session:locations ():session_range_location ():set (Temporal.timepos_t (0), region:position () + region:length (), 0)
	end
else
	track = session:route_by_name ("Vocal"):to_track ()
	insert = track:nth_plugin (0):to_insert ()
end

if phase == "preset" then
	-- The presets as Ardour's preset menu lists them, then one applied from that list.
	local plugin = insert:plugin (0)
	local labels = {}
	for preset in plugin:get_info ():get_presets (false):iter () do
		labels[#labels + 1] = preset.label
	end
	print ("presets: " .. table.concat (labels, "|"))

	local name = os.getenv ("QUENDRIX_PRESET")
	if name ~= "" then
		local preset = plugin:preset_by_label (name)
		assert (preset, "Ardour lists no preset " .. name)
		assert (plugin:load_preset (preset), "Ardour could not apply the preset")
	end
end

settle ()
show ("controls", insert)

for region in track:playlist ():region_list ():iter () do
	local audio = region:to_audioregion ()
	local sources = {}
	for c = 0, audio:n_channels () - 1 do
		sources[#sources + 1] = audio:source (c):to_filesource ():path ()
	end
	print ("region: " .. region:position ():samples () .. " " .. region:length ():samples () .. " " .. table.concat (sources, " "))
end

session:save_state ("", false, false, false, false, false)
close_session ()
