; The Windows installer: per user (no administrator rights), into
; %LOCALAPPDATA%\Programs\Tolmarin Dezezaviv, with Start menu and desktop shortcuts and an
; uninstaller. "/S" installs quietly (the updater runs it so, with "/UPDATE" to start the program
; again afterwards); "/D=<folder>" (last, unquoted) chooses the folder. An interactive install
; tells the user when the WebView2 runtime the window needs is missing; a quiet one never asks.
;
; Built by packaging/windows/build-installer:
;   makensis -DVERSION=0.3.3 -DPROGRAM=<exe> -DICON=<ico> -DOUTFILE=<setup.exe> installer.nsi
; and, for a signed release, -DSIGN=<command that signs the file it is given in place>.

Unicode true
Target amd64-unicode
RequestExecutionLevel user
SetCompressor /SOLID lzma

!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "LogicLib.nsh"

!define PRODUCT "Tolmarin Dezezaviv"
!define EXE "tolmarin-dezezaviv.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"
!define SCHEME "dadideviviradoroz"
; The Evergreen WebView2 Runtime's client id with EdgeUpdate, and where users get the runtime.
!define WEBVIEW2_CLIENT "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
!define WEBVIEW2_DOWNLOAD "https://developer.microsoft.com/microsoft-edge/webview2/"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"

!ifdef SIGN
  ; The uninstaller is signed before the installer carries it, the installer once it is written;
  ; a signing that fails fails the build.
  !uninstfinalize '"${SIGN}" "%1"' = 0
  !finalize '"${SIGN}" "%1"' = 0
!endif

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "CompanyName" "${PRODUCT}"
VIAddVersionKey "FileDescription" "${PRODUCT} installer"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "${PRODUCT}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_FINISHPAGE_RUN "$INSTDIR\${EXE}"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; The running program is asked to end by the updater before it starts us, but it may take a
; moment; an interactive install asks the user to quit it. $0: the file to free.
!macro WaitUntilReplaceable UN
Function ${UN}WaitUntilReplaceable
  StrCpy $1 0
  ${DoWhile} ${FileExists} "$0"
    ClearErrors
    Delete "$0"
    ${IfNot} ${Errors}
      ${Break}
    ${EndIf}
    IntOp $1 $1 + 1
    ${If} $1 >= 100
      ${If} ${Silent}
        SetErrorLevel 2
        Quit
      ${EndIf}
      MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION \
        "${PRODUCT} is running. Quit it from its tray menu, then choose Retry." IDRETRY +2
      Quit
      StrCpy $1 0
    ${EndIf}
    Sleep 100
  ${Loop}
FunctionEnd
!macroend
!insertmacro WaitUntilReplaceable ""
!insertmacro WaitUntilReplaceable "un."

; $R0 becomes 1 when the version in $R1 names an installed runtime (an uninstalled one may leave
; an empty value or 0.0.0.0 behind).
!macro WebView2VersionInstalled
  ${If} $R1 != ""
  ${AndIf} $R1 != "0.0.0.0"
    StrCpy $R0 1
  ${EndIf}
!macroend

; $R0: 1 when the WebView2 runtime is registered, per machine (in either registry view: the
; 32-bit one on 64-bit Windows is where its installer writes) or per user; empty otherwise.
Function WebView2RuntimeInstalled
  StrCpy $R0 ""
  SetRegView 32
  ReadRegStr $R1 HKLM "SOFTWARE\Microsoft\EdgeUpdate\Clients\${WEBVIEW2_CLIENT}" "pv"
  !insertmacro WebView2VersionInstalled
  SetRegView 64
  ReadRegStr $R1 HKLM "SOFTWARE\Microsoft\EdgeUpdate\Clients\${WEBVIEW2_CLIENT}" "pv"
  !insertmacro WebView2VersionInstalled
  SetRegView default
  ReadRegStr $R1 HKCU "Software\Microsoft\EdgeUpdate\Clients\${WEBVIEW2_CLIENT}" "pv"
  !insertmacro WebView2VersionInstalled
FunctionEnd

; Without the runtime the program cannot show its window: an interactive install says so and
; offers the download page. A quiet install (/S, the updater's /UPDATE) goes on without asking;
; the program itself tells the user when it starts.
Function CheckWebView2Runtime
  Call WebView2RuntimeInstalled
  ${If} $R0 == 1
  ${OrIf} ${Silent}
    Return
  ${EndIf}
  MessageBox MB_YESNO|MB_ICONEXCLAMATION "${PRODUCT} needs the Microsoft Edge WebView2 Runtime to show its window, and it is not installed on this PC.$\r$\n$\r$\nOpen the download page of the Evergreen WebView2 Runtime now?" /SD IDNO IDNO done
  ExecShell "open" "${WEBVIEW2_DOWNLOAD}"
  done:
FunctionEnd

Section "Install"
  SetOutPath "$INSTDIR"
  StrCpy $0 "$INSTDIR\${EXE}"
  Call WaitUntilReplaceable
  File "/oname=${EXE}" "${PROGRAM}"
!ifdef LOADER
  File "/oname=WebView2Loader.dll" "${LOADER}"
!endif
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateShortCut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\${EXE}" "" "$INSTDIR\${EXE}" 0
  CreateShortCut "$DESKTOP\${PRODUCT}.lnk" "$INSTDIR\${EXE}" "" "$INSTDIR\${EXE}" 0

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${EXE},0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $2 $3 $4
  IntFmt $2 "0x%08X" $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" "$2"

  Call CheckWebView2Runtime

  ; An update installed quietly brings the program back (it then stays in the tray).
  ${GetParameters} $5
  ClearErrors
  ${GetOptions} $5 "/UPDATE" $6
  ${IfNot} ${Errors}
    Exec '"$INSTDIR\${EXE}"'
  ${EndIf}
SectionEnd

Section "Uninstall"
  StrCpy $0 "$INSTDIR\${EXE}"
  Call un.WaitUntilReplaceable
  Delete "$INSTDIR\WebView2Loader.dll"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  Delete "$DESKTOP\${PRODUCT}.lnk"
  ; What the program registered for this user: start at logon and the link scheme. The settings
  ; file (the pairing) stays, as the user's own data.
  DeleteRegValue HKCU "Software\Microsoft\Windows\CurrentVersion\Run" "${PRODUCT}"
  DeleteRegKey HKCU "Software\Classes\${SCHEME}"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
