# The Windows installer and zip, made from the built module and the factory presets' files by
# packaging/windows/package.sh with Debian's makensis; included from the top-level
# CMakeLists.txt for Windows. The names,
# version and copyright are the plug-in's own, so the installer's version resource and
# uninstall entry agree with the module's.

find_program(QUENDRIX_MAKENSIS makensis REQUIRED)
find_program(QUENDRIX_ZIP zip REQUIRED)

get_target_property(quendrix_plugin_name Quendrix JUCE_PLUGIN_NAME)
get_target_property(quendrix_company Quendrix JUCE_COMPANY_NAME)
get_target_property(quendrix_copyright Quendrix JUCE_COMPANY_COPYRIGHT)
get_target_property(quendrix_version Quendrix JUCE_VERSION)

set(QUENDRIX_PACKAGE_DIR "${CMAKE_BINARY_DIR}/installer")
set(QUENDRIX_SETUP "${QUENDRIX_PACKAGE_DIR}/Quendrix-${quendrix_version}-win64-setup.exe")
set(QUENDRIX_ZIP_FILE "${QUENDRIX_PACKAGE_DIR}/Quendrix-${quendrix_version}-win64.zip")

set(quendrix_installer_dir "${CMAKE_SOURCE_DIR}/packaging/windows")
add_custom_command(OUTPUT "${QUENDRIX_SETUP}" "${QUENDRIX_ZIP_FILE}"
    COMMAND bash "${quendrix_installer_dir}/package.sh" "$<TARGET_FILE:Quendrix_VST3>"
            "${QUENDRIX_PACKAGE_DIR}" "${quendrix_plugin_name}" "${quendrix_company}"
            "${quendrix_copyright}" "${quendrix_version}" "${QUENDRIX_VST3_PRESET_DIR}"
    DEPENDS Quendrix_VST3 "$<TARGET_FILE:Quendrix_VST3>" quendrix_vst3_presets ${QUENDRIX_VST3_PRESET_FILES}
            "${quendrix_installer_dir}/package.sh" "${quendrix_installer_dir}/Quendrix.nsi"
            "${quendrix_installer_dir}/INSTALL.txt" "${CMAKE_SOURCE_DIR}/README.md"
            "${CMAKE_SOURCE_DIR}/LICENSE"
    COMMENT "Making the Windows installer and zip"
    VERBATIM)
add_custom_target(quendrix_windows_installer ALL DEPENDS "${QUENDRIX_SETUP}" "${QUENDRIX_ZIP_FILE}")
