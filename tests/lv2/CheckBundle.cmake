# The bundle's Turtle files as hosts read them:
# - sord_validate over every schema that lv2-dev installs and the bundle's files reports no
#   error (each schema's restrictions are checked against our files);
# - lv2info, with the bundle and the installed schemas on LV2_PATH, shows the plug-in's
#   name, class, vendor, mail address, UI, factory presets and ports;
# - the post-build correction refuses files it was not written for (here: its own output).
# Run as: cmake -DBUNDLE=<Quendrix.lv2> -DURI=<plug-in URI> -DPRESETS_FILE=<FactoryPresets.json>
#         -DWORK_DIR=<dir> -P <this>

execute_process(COMMAND dpkg-query -L lv2-dev OUTPUT_VARIABLE installed RESULT_VARIABLE result)

if(NOT result EQUAL 0)
    message(FATAL_ERROR "The LV2 schemas are missing: lv2-dev is not installed")
endif()

string(REGEX MATCHALL "[^\n]+\\.ttl" schemas "${installed}")
file(GLOB bundle_files "${BUNDLE}/*.ttl")
list(LENGTH schemas num_schemas)

if(num_schemas LESS 50 OR NOT bundle_files)
    message(FATAL_ERROR "Found ${num_schemas} schemas and the bundle files \"${bundle_files}\"")
endif()

execute_process(COMMAND sord_validate ${schemas} ${bundle_files}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)

if(NOT result EQUAL 0 OR NOT output MATCHES "Found 0 errors")
    message(FATAL_ERROR "sord_validate (${result}):\n${output}")
endif()

get_filename_component(lv2_path "${BUNDLE}/.." ABSOLUTE)
execute_process(COMMAND ${CMAKE_COMMAND} -E env "LV2_PATH=${lv2_path}:/usr/lib/lv2" lv2info "${URI}"
    RESULT_VARIABLE result OUTPUT_VARIABLE info ERROR_VARIABLE info)

set(expected_lines
    "Name: +Quendrix Bitcrusher\n"
    "Class: +Distortion Plugin\n"
    "Author: +Ferrowyn\n"
    "Author Email: +mailto:support@ferrowyn.com\n"
    "Author Homepage: +https://ferrowyn.com\n"
    "${URI}:UI\n"
    "Class: +http://lv2plug.in/ns/extensions/ui#X11UI\n"
    "Extension Data: +http://lv2plug.in/ns/ext/state#interface\n")

foreach(line IN LISTS expected_lines)
    if(NOT info MATCHES "${line}")
        message(FATAL_ERROR "lv2info (${result}) does not show \"${line}\":\n${info}")
    endif()
endforeach()

# The factory presets, each by its label, and nothing else.
file(READ "${PRESETS_FILE}" presets_json)
string(JSON num_presets LENGTH "${presets_json}" presets)
string(REGEX MATCH "\tPresets: *\n(\t +[^\n]+\n)*" presets_block "${info}")
string(REGEX MATCHALL "\t +[^\n]+\n" listed "${presets_block}")
list(LENGTH listed num_listed)

if(NOT num_listed EQUAL num_presets)
    message(FATAL_ERROR "lv2info lists ${num_listed} presets, not the ${num_presets} of ${PRESETS_FILE}:\n${info}")
endif()

math(EXPR last_preset "${num_presets} - 1")
foreach(index RANGE ${last_preset})
    string(JSON name GET "${presets_json}" presets ${index} name)
    if(NOT presets_block MATCHES "\t +${name}\n")
        message(FATAL_ERROR "lv2info does not list the preset \"${name}\":\n${info}")
    endif()
endforeach()

# Four audio ports, the two optional atom ports, the latency, free-wheeling and enabled
# control ports, and one input control port per parameter, with its range: the port
# symbols are fixed for good, since hosts store them in sessions and presets.
string(REGEX MATCHALL "Symbol: +[A-Za-z_0-9]+" symbols "${info}")
string(REGEX REPLACE "Symbol: +" "" symbols "${symbols}")
set(expected_symbols audio_in_1 audio_in_2 audio_out_1 audio_out_2 in out latency freeWheeling enabled
    bitDepthCrush bitCrushGain bitCrushMix)

if(NOT symbols STREQUAL expected_symbols)
    message(FATAL_ERROR "lv2info shows the ports \"${symbols}\", not \"${expected_symbols}\":\n${info}")
endif()

foreach(port "9;bitDepthCrush;Bit Depth;100.000000;0.000000" "10;bitCrushGain;Volume;24.000000;0.000000"
             "11;bitCrushMix;Mix;100.000000;100.000000")
    list(GET port 0 index)
    list(GET port 1 symbol)
    list(GET port 2 name)
    list(GET port 3 maximum)
    list(GET port 4 default)
    # lv2info lists a port's two classes in no fixed order.
    set(block "Port ${index}:\n[ \t]+Type: +http://lv2plug.in/ns/lv2core#(Control|Input)Port\n[ \t]+http://lv2plug.in/ns/lv2core#(Input|Control)Port\n[ \t]+Symbol: +${symbol}\n[ \t]+Name: +${name}\n[ \t]+Minimum: +0.000000\n[ \t]+Maximum: +${maximum}\n[ \t]+Default: +${default}\n")

    if(NOT info MATCHES "${block}")
        message(FATAL_ERROR "lv2info does not show port ${index} as the control port ${symbol} (${name}, 0 to ${maximum}, default ${default}):\n${info}")
    endif()
endforeach()

# Nothing is a patch property any more: each parameter is exposed once, as its port.
if(info MATCHES "Parameter|patch#")
    message(FATAL_ERROR "lv2info still shows patch parameters:\n${info}")
endif()

file(REMOVE_RECURSE "${WORK_DIR}")
file(COPY ${bundle_files} DESTINATION "${WORK_DIR}")
execute_process(COMMAND ${CMAKE_COMMAND} -DBUNDLE=${WORK_DIR} -DURI=${URI}
        -P "${CMAKE_CURRENT_LIST_DIR}/../../juce-fixes/CorrectLv2Turtle.cmake"
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
string(REGEX REPLACE "[ \t\r\n]+" " " output "${output}") # CMake wraps its messages

if(result EQUAL 0 OR NOT output MATCHES "exactly once")
    message(FATAL_ERROR "The correction took files it was not written for (${result}):\n${output}")
endif()
