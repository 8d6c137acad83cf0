; The Windows installer: the Quendrix.vst3 bundle into the common VST3 folder, its factory
; presets into the common VST3 preset folder, the documentation into the program folder, and
; an uninstaller that removes only those.
; Built by package.sh (run by cmake/windows/Installer.cmake), which passes the names, the
; version and the paths of the staged files with -D:
;   PRODUCT COMPANY COPYRIGHT VERSION VERSION4 STAGE LICENSE OUTFILE
; and stages presets.nsh, whose macros install and delete the factory presets by name.

Target amd64-unicode
SetCompressor /SOLID lzma
; Installed files keep the time stamps of the staged ones, which the build fixes.
SetDateSave on
RequestExecutionLevel admin
ManifestSupportedOS all
ManifestDPIAware true

!include MUI2.nsh
!include LogicLib.nsh
!include Sections.nsh
!include "${STAGE}\presets.nsh"

!define VST3_DIR "$COMMONFILES64\VST3"
!define BUNDLE_DIR "${VST3_DIR}\Quendrix.vst3"
!define MODULE_DIR "${BUNDLE_DIR}\Contents\x86_64-win"
!define COMPANY_DIR "$PROGRAMFILES64\${COMPANY}"
!define PROGRAM_DIR "${COMPANY_DIR}\${PRODUCT}"
!define UNINSTALLER "${PROGRAM_DIR}\Uninstall.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"
; Where VST3 hosts look for factory presets: %PROGRAMDATA%\VST3 Presets\VENDOR\PLUG-IN
; ($APPDATA is %PROGRAMDATA% in the all-users context that the installer runs in).
!define PRESETS_DIR "$APPDATA\VST3 Presets"
!define PRESET_COMPANY_DIR "${PRESETS_DIR}\${COMPANY}"
!define PRESET_DIR "${PRESET_COMPANY_DIR}\${PRODUCT}"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "${PROGRAM_DIR}"
BrandingText "${COMPANY} ${PRODUCT} ${VERSION}"
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION4}"
VIFileVersion "${VERSION4}"
VIAddVersionKey /LANG=1033 ProductName "${PRODUCT}"
VIAddVersionKey /LANG=1033 CompanyName "${COMPANY}"
VIAddVersionKey /LANG=1033 LegalCopyright "${COPYRIGHT}"
VIAddVersionKey /LANG=1033 FileDescription "${PRODUCT} ${VERSION} Setup"
VIAddVersionKey /LANG=1033 FileVersion "${VERSION}"
VIAddVersionKey /LANG=1033 ProductVersion "${VERSION}"

!define MUI_ABORTWARNING
!define MUI_COMPONENTSPAGE_NODESC
; The GPL asks no acceptance for using the program, so the page only informs.
!define MUI_LICENSEPAGE_TEXT_TOP "${PRODUCT} is free software under the GNU GPL, version 3 or later."
!define MUI_LICENSEPAGE_TEXT_BOTTOM "Press Next to continue."
!define MUI_LICENSEPAGE_BUTTON "$(^NextBtn)"
!insertmacro MUI_PAGE_LICENSE "${LICENSE}"
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; Folders this installation created, so that the uninstaller removes those and no other.
Var createdVst3Dir
Var createdCompanyDir
Var createdPresetsDir
Var createdPresetCompanyDir

; Per-machine files and entry: without an administrator's rights nothing could be written,
; so stop before the first page (740 is ERROR_ELEVATION_REQUIRED).
!macro RequireAdmin
    SetRegView 64
    SetShellVarContext all
    UserInfo::GetAccountType
    Pop $0
    ${If} $0 != "admin"
        MessageBox MB_ICONSTOP "Installing and removing ${PRODUCT} needs an administrator's rights." /SD IDOK
        SetErrorLevel 740
        Quit
    ${EndIf}
!macroend

Function .onInit
    !insertmacro RequireAdmin
FunctionEnd

Function un.onInit
    !insertmacro RequireAdmin
FunctionEnd

; A folder counts as created by us if an earlier installation recorded so, or if it does
; not exist yet; an upgrade keeps the record of the first installation.
!macro RecordCreated var value path
    ReadRegDWORD ${var} HKLM "${UNINSTALL_KEY}" "${value}"
    ${IfNot} ${FileExists} "${path}\*.*"
        StrCpy ${var} 1
    ${EndIf}
!macroend

Section "-Record folders"
    !insertmacro RecordCreated $createdVst3Dir "CreatedVST3Folder" "${VST3_DIR}"
    !insertmacro RecordCreated $createdCompanyDir "CreatedCompanyFolder" "${COMPANY_DIR}"
    !insertmacro RecordCreated $createdPresetsDir "CreatedPresetsFolder" "${PRESETS_DIR}"
    !insertmacro RecordCreated $createdPresetCompanyDir "CreatedPresetCompanyFolder" "${PRESET_COMPANY_DIR}"
SectionEnd

Section "VST3 plug-in" SectionPlugin
    SectionIn RO
    SetOutPath "${MODULE_DIR}"
    File "${STAGE}\Quendrix.vst3\Contents\x86_64-win\Quendrix.vst3"
    SetOutPath "${PRESET_DIR}"
    !insertmacro InstallPresets
SectionEnd

Section "Documentation" SectionDocumentation
    SetOutPath "${PROGRAM_DIR}"
    File "${STAGE}\README.txt"
    File "${STAGE}\LICENSE.txt"
SectionEnd

; The uninstall entry is written afresh, so that values an older version left go with it.
Section "-Uninstall entry"
    SetOutPath "${PROGRAM_DIR}"
    WriteUninstaller "${UNINSTALLER}"

    SectionGetSize ${SectionPlugin} $0
    ${If} ${SectionIsSelected} ${SectionDocumentation}
        SectionGetSize ${SectionDocumentation} $1
        IntOp $0 $0 + $1
    ${EndIf}

    DeleteRegKey HKLM "${UNINSTALL_KEY}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${COMPANY}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "${PROGRAM_DIR}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"${UNINSTALLER}"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"${UNINSTALLER}" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
    ${If} $createdVst3Dir == 1
        WriteRegDWORD HKLM "${UNINSTALL_KEY}" "CreatedVST3Folder" 1
    ${EndIf}
    ${If} $createdCompanyDir == 1
        WriteRegDWORD HKLM "${UNINSTALL_KEY}" "CreatedCompanyFolder" 1
    ${EndIf}
    ${If} $createdPresetsDir == 1
        WriteRegDWORD HKLM "${UNINSTALL_KEY}" "CreatedPresetsFolder" 1
    ${EndIf}
    ${If} $createdPresetCompanyDir == 1
        WriteRegDWORD HKLM "${UNINSTALL_KEY}" "CreatedPresetCompanyFolder" 1
    ${EndIf}
SectionEnd

; Fixed paths, not $INSTDIR: a copy of the uninstaller run from another folder must not
; delete that folder's files. Folders go only when empty, so a user's files stay.
Section "Uninstall"
    Delete "${MODULE_DIR}\Quendrix.vst3"
    RMDir "${MODULE_DIR}"
    RMDir "${BUNDLE_DIR}\Contents"
    RMDir "${BUNDLE_DIR}"

    !insertmacro DeletePresets
    RMDir "${PRESET_DIR}"

    Delete "${PROGRAM_DIR}\README.txt"
    Delete "${PROGRAM_DIR}\LICENSE.txt"
    Delete "${UNINSTALLER}"
    RMDir "${PROGRAM_DIR}"

    ReadRegDWORD $0 HKLM "${UNINSTALL_KEY}" "CreatedVST3Folder"
    ${If} $0 == 1
        RMDir "${VST3_DIR}"
    ${EndIf}
    ReadRegDWORD $0 HKLM "${UNINSTALL_KEY}" "CreatedCompanyFolder"
    ${If} $0 == 1
        RMDir "${COMPANY_DIR}"
    ${EndIf}
    ReadRegDWORD $0 HKLM "${UNINSTALL_KEY}" "CreatedPresetCompanyFolder"
    ${If} $0 == 1
        RMDir "${PRESET_COMPANY_DIR}"
    ${EndIf}
    ReadRegDWORD $0 HKLM "${UNINSTALL_KEY}" "CreatedPresetsFolder"
    ${If} $0 == 1
        RMDir "${PRESETS_DIR}"
    ${EndIf}

    DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
