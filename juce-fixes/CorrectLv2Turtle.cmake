# Corrects the Turtle files that JUCE 7.0.5's LV2 helper writes into the bundle after every
# link of the plug-in, so that the bundle validates against the LV2 schemas (sord_validate)
# and tells hosts what the helper leaves out:
# - manifest.ttl: the preset for the one program goes. It has an empty name and a state of
#   one undefined property, and loading it changes nothing, as the plug-in has no programs;
# - dsp.ttl: the plug-in is a distortion plug-in and a doap:Project (which the doap
#   properties need) under the GPL-3.0-or-later; the maintainer's address is a mailto: IRI
#   (without it, it reads as a relative file path); the parameters' control ports carry
#   their units;
# - ui.ttl: ui:noUserResize is a feature, not extension data, and opts:interface extension
#   data, not a feature.
#
# Each correction replaces a text that must occur exactly once: when JUCE writes something
# else, the build stops here rather than ship files nobody has checked.
#
# Included, it defines quendrix_correct_lv2_turtle(target); run as a script with
# -DBUNDLE=<Quendrix.lv2> -DURI=<plug-in URI> (and -DPARAMETERS=properties for the files of
# JUCE's wrapper as installed), it corrects that bundle.

if(NOT CMAKE_SCRIPT_MODE_FILE)
    function(quendrix_correct_lv2_turtle target)
        get_target_property(uri ${target} JUCE_LV2URI)

        if(NOT uri)
            get_target_property(uri Quendrix JUCE_LV2URI)
        endif()

        # Runs after JUCE's own post-build step, which writes the files anew each time.
        # JUCE's wrapper as installed writes the parameters as patch properties.
        set(parameters ports)
        if(QUENDRIX_LV2_WRAPPER_AS_INSTALLED)
            set(parameters properties)
        endif()

        add_custom_command(TARGET ${target} POST_BUILD
            COMMAND ${CMAKE_COMMAND} -DBUNDLE=$<TARGET_FILE_DIR:${target}> -DURI=${uri}
                    -DPARAMETERS=${parameters} -P ${CMAKE_CURRENT_FUNCTION_LIST_FILE}
            VERBATIM)
    endfunction()

    return()
endif()

include(${CMAKE_CURRENT_LIST_DIR}/CorrectedCopy.cmake)

foreach(name manifest dsp ui)
    file(READ "${BUNDLE}/${name}.ttl" ${name}.ttl)
endforeach()

quendrix_replace_once(manifest.ttl
    "<${URI}:preset1>
\ta pset:Preset ;
\tlv2:appliesTo <${URI}> ;
\trdfs:label \"\" ;
\tstate:state [ <${URI}:Program> \"0\"^^xsd:int ; ] .

" "")

quendrix_replace_once(dsp.ttl
    "\ta lv2:Plugin ;\n\tdoap:name"
    "\ta lv2:DistortionPlugin , doap:Project ;\n\tdoap:license <http://spdx.org/licenses/GPL-3.0-or-later> ;\n\tdoap:name")
quendrix_replace_once(dsp.ttl "\t\tfoaf:mbox <" "\t\tfoaf:mbox <mailto:")

foreach(parameter_unit bitDepthCrush=pc bitCrushGain=db bitCrushMix=pc)
    string(REPLACE "=" ";" parameter_unit ${parameter_unit})
    list(GET parameter_unit 0 parameter)
    list(GET parameter_unit 1 unit)
    if(PARAMETERS STREQUAL "properties")
        quendrix_replace_once(dsp.ttl
            "plug:${parameter}\n\ta lv2:Parameter ;\n"
            "plug:${parameter}\n\ta lv2:Parameter ;\n\tunits:unit units:${unit} ;\n")
    else()
        quendrix_replace_once(dsp.ttl
            "\t\tlv2:symbol \"${parameter}\" ;\n"
            "\t\tlv2:symbol \"${parameter}\" ;\n\t\tunits:unit units:${unit} ;\n")
    endif()
endforeach()

quendrix_replace_once(ui.ttl
    "\t\topts:interface ,\n\t\tui:noUserResize ,\n\t\tui:resize ;\n"
    "\t\topts:interface ,\n\t\tui:resize ;\n")
quendrix_replace_once(ui.ttl
    "\t\tui:noUserResize ,\n\t\topts:interface ,\n\t\topts:options ;\n"
    "\t\tui:noUserResize ,\n\t\topts:options ;\n")

foreach(name manifest dsp ui)
    file(WRITE "${BUNDLE}/${name}.ttl" "${${name}.ttl}")
endforeach()
