; Installer of the KWG40 card typer: a per-user install, no administrator rights.
;
; The typer keeps its settings file (KWG40.set) beside its program, so the
; program goes into the user's own programs folder, where the user can write.
; Built by make-installer.sh:
;   makensis -DVERSION=1.2.3 -DFILES=<folder with the four files> -DOUTFILE=<setup.exe> KWG40-setup.nsi
;
; Command line (docs/sites.md): /S silent, /NOSTARTUP or /STARTUP for the
; logon start, /ALLOWDOWNGRADE, /SETTINGS=<file> and /REPLACESETTINGS,
; /LOG=<file>, /D=<folder> (also quoted); any other switch is refused.
; Exit codes: see the EXIT_ defines below. A silent uninstall keeps the
; settings file; run in place (/S _?=<folder>) it returns when it is done.

Unicode true
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma

!ifndef VERSION
  !error "define VERSION, FILES and OUTFILE (see make-installer.sh)"
!endif
!ifndef FILES
  !error "define VERSION, FILES and OUTFILE (see make-installer.sh)"
!endif
!ifndef OUTFILE
  !error "define VERSION, FILES and OUTFILE (see make-installer.sh)"
!endif
!ifndef UPGRADE_CODE
  !error "define PUBLISHER, URL_ABOUT, URL_HELP and UPGRADE_CODE (product.sh, see make-installer.sh)"
!endif

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include Sections.nsh
!include WinMessages.nsh
!include WordFunc.nsh

!define APPNAME "KWG40 Card Typer"
!define EXE "KWG40.exe"
!define SETTINGS "KWG40.set"
!define UNINSTALLER "Uninstall.exe"
!define UNINST_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\KWG40"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
!define RUN_VALUE "KWG40"
!define SHORTCUT "$SMPROGRAMS\${APPNAME}.lnk"
; Our ZXx12.dll stand-in says so in its version resource; a site's own is the
; maker's library and is never replaced or removed.
!define STANDIN_PRODUCT "ZX-D25 reader host software"
!define STANDIN_FILENAME "ZXx12.dll"

; Exit codes a roll-out script can act on (1 is NSIS's own: cancelled by the
; user in the installer's window).
!define EXIT_NO_DRIVER 3   ; installed, but the reader's driver is missing
!define EXIT_FAILED 4      ; something could not be written: all taken back
!define EXIT_DOWNGRADE 5   ; a newer version is installed: nothing changed
!define EXIT_BAD_ARGS 6    ; unusable /D= or switches: nothing changed
!define EXIT_TYPER_BUSY 7  ; the running typer could not be ended: nothing changed
!define EXIT_NO_USER 8     ; run as SYSTEM, LocalService or NetworkService: nothing changed
!define EXIT_MSI_INSTALLED 9 ; the Windows Installer package is installed: nothing changed
; The typer's hidden main window; WM_CLOSE ends it in order (settings saved).
!define TYPER_CLASS "TfrmMain"
!define TYPER_CAPTION "Tappen"
; The well-known groups by their SIDs: their names are in the system's language.
!define SID_SYSTEM "S-1-5-18"
!define SID_ADMINS "S-1-5-32-544"
; Held by an installer for its whole run and by an uninstall's last step
; (un.onInit, /FINISH) while it removes the uninstaller's own file, so that
; step never touches a new install begun meanwhile.
!define SETUP_MUTEX "Local\KWG40-setup"
; The folder in %TEMP% an uninstall run in place makes for its last step.
!define COPY_PREFIX "KWG40-uninstall-"

Name "${APPNAME}"
Caption "${APPNAME} ${VERSION}"
OutFile "${OUTFILE}"
; A signed release: make-installer.sh names the signing script, run on the uninstaller as it is made.
!ifdef SIGN_UNINSTALLER
  !uninstfinalize '"${SIGN_UNINSTALLER}" "%1"'
!endif
InstallDir "$LOCALAPPDATA\Programs\KWG40"
; An upgrade goes where the first install went.
InstallDirRegKey HKCU "${UNINST_KEY}" "InstallLocation"
BrandingText "${APPNAME} ${VERSION}"
ShowInstDetails show
ShowUninstDetails show

!define MUI_ABORTWARNING
!define MUI_COMPONENTSPAGE_NODESC
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_FUNCTION StartTyperUnlessRunning
!define MUI_CUSTOMFUNCTION_ABORT LogCancelled
; An upgrade goes where the installed copy is: no folder to choose.
!define MUI_PAGE_CUSTOMFUNCTION_PRE SkipFolderOnUpgrade
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

; The first language is the fallback when the system's is neither.
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "Russian"

LangString TyperSection ${LANG_ENGLISH} "Card typer (Start menu entry)"
LangString TyperSection ${LANG_RUSSIAN} "Программа ввода карт (ярлык в меню «Пуск»)"
LangString StartupSection ${LANG_ENGLISH} "Start with Windows"
LangString StartupSection ${LANG_RUSSIAN} "Запускать вместе с Windows"
LangString EndingTyper ${LANG_ENGLISH} "Closing the running card typer..."
LangString EndingTyper ${LANG_RUSSIAN} "Закрытие запущенной программы ввода карт..."
LangString TyperStillRunning ${LANG_ENGLISH} "The card typer is still running.$\r$\n$\r$\nEnd it (right-click its tray icon, Exit), then choose Retry."
LangString TyperStillRunning ${LANG_RUSSIAN} "Программа ввода карт всё ещё работает.$\r$\n$\r$\nЗавершите её (правый щелчок по значку в области уведомлений, Exit) и нажмите «Повтор»."
LangString NoDriver ${LANG_ENGLISH} "The FTDI D2XX driver (ftd2xx.dll) was not found on this computer. The card typer needs it to reach the reader.$\r$\n$\r$\nInstall the driver of the reader's USB bridge yourself, then start the card typer. The installation goes on now."
LangString NoDriver ${LANG_RUSSIAN} "Драйвер FTDI D2XX (ftd2xx.dll) на этом компьютере не найден. Без него программа ввода карт не сможет работать со считывателем.$\r$\n$\r$\nУстановите драйвер USB-моста считывателя самостоятельно, затем запустите программу. Установка продолжается."
LangString NoDriverDetail ${LANG_ENGLISH} "ftd2xx.dll not found: the reader's driver is still to be installed."
LangString NoDriverDetail ${LANG_RUSSIAN} "ftd2xx.dll не найден: драйвер считывателя ещё не установлен."
LangString Downgrade ${LANG_ENGLISH} "A newer version of the card typer ($R1) is installed.$\r$\n$\r$\nInstall the older version ${VERSION} anyway?"
LangString Downgrade ${LANG_RUSSIAN} "Установлена более новая версия программы ввода карт ($R1).$\r$\n$\r$\nВсё равно установить старую версию ${VERSION}?"
LangString BadArgs ${LANG_ENGLISH} "This command line cannot be used:$\r$\n$R0$\r$\n$\r$\n/D= takes a full folder path, last or in quotes; /STARTUP and /NOSTARTUP exclude each other."
LangString BadArgs ${LANG_RUSSIAN} "Эту командную строку нельзя использовать:$\r$\n$R0$\r$\n$\r$\n/D= принимает полный путь к папке, последним или в кавычках; /STARTUP и /NOSTARTUP исключают друг друга."
LangString FolderRights ${LANG_ENGLISH} "permissions of"
LangString FolderRights ${LANG_RUSSIAN} "права доступа к"
LangString FolderDots ${LANG_ENGLISH} "The installation folder cannot be used:$\r$\n$R0$\r$\n$\r$\nGive it by its full path, without a $\"..$\" part."
LangString FolderDots ${LANG_RUSSIAN} "Эту папку установки нельзя использовать:$\r$\n$R0$\r$\n$\r$\nУкажите полный путь к ней, без части $\"..$\"."
LangString FolderNotOnlyYours ${LANG_ENGLISH} "The folder $INSTDIR is not yours alone: $R9.$\r$\n$\r$\nAnother user could change the card typer in it. Nothing was installed. Choose a new folder, or have an administrator make the folder yours (owner and write access: you, SYSTEM and Administrators only)."
LangString FolderNotOnlyYours ${LANG_RUSSIAN} "Папка $INSTDIR принадлежит не только вам: $R9.$\r$\n$\r$\nДругой пользователь мог бы подменить в ней программу. Ничего не установлено. Выберите новую папку или попросите администратора передать эту папку вам (владелец и право записи: только вы, SYSTEM и администраторы)."
LangString FolderDotsDetail ${LANG_ENGLISH} "Refused: the folder path has a $\"..$\" part: $R0"
LangString FolderDotsDetail ${LANG_RUSSIAN} "Отказ: в пути к папке есть часть $\"..$\": $R0"
LangString FolderNotOnlyYoursDetail ${LANG_ENGLISH} "Refused: $INSTDIR is not yours alone: $R9"
LangString FolderNotOnlyYoursDetail ${LANG_RUSSIAN} "Отказ: папка $INSTDIR принадлежит не только вам: $R9"
LangString FolderOwner ${LANG_ENGLISH} "its owner is"
LangString FolderOwner ${LANG_RUSSIAN} "её владелец —"
LangString FolderWriter ${LANG_ENGLISH} "it can be changed by"
LangString FolderWriter ${LANG_RUSSIAN} "её может изменять"
LangString FolderOpen ${LANG_ENGLISH} "everyone can change it (no access list)"
LangString FolderOpen ${LANG_RUSSIAN} "её может изменять любой (нет списка доступа)"
LangString FolderUnknown ${LANG_ENGLISH} "its permissions cannot be read"
LangString FolderUnknown ${LANG_RUSSIAN} "её права доступа не удалось прочитать"
LangString WriteFailed ${LANG_ENGLISH} "Could not write:"
LangString WriteFailed ${LANG_RUSSIAN} "Не удалось записать:"
LangString TakingBack ${LANG_ENGLISH} "Installation failed: restoring the previous state."
LangString TakingBack ${LANG_RUSSIAN} "Установка не удалась: восстановление прежнего состояния."
LangString KeepingSiteZxx12 ${LANG_ENGLISH} "ZXx12.dll is the site's own library: kept."
LangString KeepingSiteZxx12 ${LANG_RUSSIAN} "ZXx12.dll — собственная библиотека объекта: сохранена."
LangString RemoveFailed ${LANG_ENGLISH} "Could not remove:"
LangString RemoveFailed ${LANG_RUSSIAN} "Не удалось удалить:"
LangString UnknownSwitch ${LANG_ENGLISH} "unknown switch:"
LangString UnknownSwitch ${LANG_RUSSIAN} "неизвестный ключ:"
LangString NoSettingsFile ${LANG_ENGLISH} "settings file not found:"
LangString NoSettingsFile ${LANG_RUSSIAN} "файл настроек не найден:"
LangString NoUser ${LANG_ENGLISH} "This installer installs the card typer for the user who runs it, and it is run as a service account ($0), which has no desk.$\r$\n$\r$\nRun it as the desk's user (your deployment tool's user context). Nothing was installed."
LangString NoUser ${LANG_RUSSIAN} "Установщик устанавливает программу для запустившего его пользователя, а запущен он от имени служебной учётной записи ($0).$\r$\n$\r$\nЗапустите его от имени пользователя рабочего места. Ничего не установлено."
LangString OtherFolder ${LANG_ENGLISH} "The card typer is installed already, in:$\r$\n$R1$\r$\n$\r$\nA second copy in another folder is not installed. To upgrade, run the installer without /D= (or with /D= that folder); to move it, uninstall it first."
LangString OtherFolder ${LANG_RUSSIAN} "Программа ввода карт уже установлена в папку:$\r$\n$R1$\r$\n$\r$\nВторая копия в другую папку не устанавливается. Для обновления запустите установщик без /D= (или с /D= этой папки); чтобы перенести программу, сначала удалите её."
LangString MsiInstalled ${LANG_ENGLISH} "The card typer is installed by its Windows Installer package (.msi) for this user.$\r$\n$\r$\nUpgrade it with the newer .msi, or uninstall it first. Nothing was installed."
LangString MsiInstalled ${LANG_RUSSIAN} "Программа ввода карт установлена пакетом Windows Installer (.msi) для этого пользователя.$\r$\n$\r$\nОбновите её более новым пакетом .msi или сначала удалите. Ничего не установлено."
LangString AskDeleteSettings ${LANG_ENGLISH} "Delete the settings file too?$\r$\n$\r$\n$INSTDIR\${SETTINGS}$\r$\n$\r$\nChoose No to keep it for a later installation."
LangString AskDeleteSettings ${LANG_RUSSIAN} "Удалить и файл настроек?$\r$\n$\r$\n$INSTDIR\${SETTINGS}$\r$\n$\r$\nВыберите «Нет», чтобы сохранить его для следующей установки."

; No copyright line to carry.
!pragma warning disable 9100
VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductName" "ZX-D25 reader host software"
VIAddVersionKey /LANG=${LANG_ENGLISH} "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileDescription" "${APPNAME} setup"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "OriginalFilename" "KWG40-setup-${VERSION}.exe"

;;; Shared by installer and uninstaller

Var ExitCode      ; the exit code a failure ends with
Var TyperEnded    ; 1 when a running typer was ended for this run
Var LogFile       ; the /LOG= file, or ""

; A step for the details list and the /LOG= file alike.
!macro LOG text
  Push "${text}"
  Call WriteLog
!macroend
!macro UN_LOG text
  Push "${text}"
  Call un.WriteLog
!macroend
!macro STEP text
  DetailPrint "${text}"
  !insertmacro LOG "${text}"
!macroend

; Ends every running typer through its main window and waits for its process:
; the typer writes its settings file on the way out, so files are replaced or
; removed only after that.
!macro END_RUNNING_TYPER un
; Appends a line to the /LOG= file: UTF-16, as Windows' own tools read it.
; Leaves the error flag clear.
Function ${un}WriteLog
  Exch $R9
  Push $R8
  Push $R7
  ${If} $LogFile != ""
    ClearErrors
    FileOpen $R8 "$LogFile" a
    ${IfNot} ${Errors}
      FileSeek $R8 0 END $R7
      ${If} $R7 = 0
        FileWriteUTF16LE /BOM $R8 ""
      ${EndIf}
      FileWriteUTF16LE $R8 "$R9$\r$\n"
      FileClose $R8
    ${EndIf}
    ClearErrors
  ${EndIf}
  Pop $R7
  Pop $R8
  Pop $R9
FunctionEnd

Function ${un}EndRunningTyper
  StrCpy $R9 0 ; typers ended so far; a guard against a window that never goes
  ${Do}
    FindWindow $0 "${TYPER_CLASS}" "${TYPER_CAPTION}"
    ${If} $0 = 0
    ${OrIf} $R9 >= 8
      ${Break}
    ${EndIf}
    IntOp $R9 $R9 + 1
    StrCpy $TyperEnded 1
    DetailPrint "$(EndingTyper)"
    Push "$(EndingTyper)"
    Call ${un}WriteLog
    System::Call 'user32::GetWindowThreadProcessId(p r0, *i 0 r1)'
    System::Call 'kernel32::OpenProcess(i 0x00100000, i 0, i r1) p .r2' ; SYNCHRONIZE
    SendMessage $0 ${WM_CLOSE} 0 0 /TIMEOUT=5000
    ${If} $2 P<> 0
      System::Call 'kernel32::WaitForSingleObject(p r2, i 20000) i .r3'
      System::Call 'kernel32::CloseHandle(p r2)'
      ${If} $3 = 0 ; WAIT_OBJECT_0: the process has ended
        ${Continue}
      ${EndIf}
    ${Else}
      ; No handle on the process: wait for the window instead.
      StrCpy $3 0
      ${Do}
        System::Call 'user32::IsWindow(p r0) i .r4'
        ${If} $4 = 0
          ${Break}
        ${EndIf}
        Sleep 100
        IntOp $3 $3 + 1
      ${LoopUntil} $3 >= 200
      ${If} $4 = 0
        ${Continue}
      ${EndIf}
    ${EndIf}
    Push "$(TyperStillRunning)"
    Call ${un}WriteLog
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$(TyperStillRunning)" /SD IDCANCEL IDRETRY retry
    StrCpy $ExitCode ${EXIT_TYPER_BUSY}
    Abort
  retry:
  ${Loop}
FunctionEnd

; $0 := 1 when $INSTDIR\ZXx12.dll is our stand-in, told by its version
; resource; 0 for any other file (the maker's library, or no resource at all).
Function ${un}IsOurZxx12
  StrCpy $0 0
  System::Call 'version::GetFileVersionInfoSizeW(w "$INSTDIR\ZXx12.dll", *i .r2) i .r1'
  ${If} $1 <= 0
    Return
  ${EndIf}
  System::Alloc $1
  Pop $2
  System::Call 'version::GetFileVersionInfoW(w "$INSTDIR\ZXx12.dll", i 0, i r1, p r2) i .r3'
  ${If} $3 <> 0
    System::Call 'version::VerQueryValueW(p r2, w "\StringFileInfo\040904B0\ProductName", *p .r4, *i .r5) i .r3'
    ${If} $3 <> 0
    ${AndIf} $4 P<> 0
      System::Call '*$4(&w${NSIS_MAX_STRLEN} .r6)'
      System::Call 'version::VerQueryValueW(p r2, w "\StringFileInfo\040904B0\OriginalFilename", *p .r4, *i .r5) i .r3'
      ${If} $3 <> 0
      ${AndIf} $4 P<> 0
        System::Call '*$4(&w${NSIS_MAX_STRLEN} .r7)'
        ${If} $6 == "${STANDIN_PRODUCT}"
        ${AndIf} $7 == "${STANDIN_FILENAME}"
          StrCpy $0 1
        ${EndIf}
      ${EndIf}
    ${EndIf}
  ${EndIf}
  System::Free $2
FunctionEnd
!macroend
!insertmacro END_RUNNING_TYPER ""
!insertmacro END_RUNNING_TYPER "un."

;;; Installer

Var StartupArg    ; "on" (/STARTUP), "off" (/NOSTARTUP) or "" (keep the earlier choice)
Var SettingsArg   ; the /SETTINGS= file, or ""
Var ReplaceSettings ; 1 with /REPLACESETTINGS: /SETTINGS= replaces the user's file too
Var BadArg        ; why the command line is refused, or ""
Var UnknownArg    ; 1 when that is an unknown switch
Var AllowDowngrade
Var NoDriver
; What an install found before it changed anything, to take it back on failure.
Var Prepared
Var Backup
Var TopNewDir     ; the uppermost folder this install created, or ""
Var KeyExisted
Var RunExisted
Var OldRun
Var OldDisplayName
Var OldDisplayVersion
Var OldDisplayIcon
Var OldLocation
Var OldUninstall
Var OldQuietUninstall
Var OldSize
Var OldPublisher
Var OldUrlAbout
Var OldHelpLink
Var InstalledDir  ; the folder of the copy installed before this run, or ""
Var WriteOurZxx12

; A step that sets the error flag on failure: the install ends with
; EXIT_FAILED and .onInstFailed takes back what was done.
!macro CHECKED what
  ${If} ${Errors}
    !insertmacro STEP "$(WriteFailed) ${what}"
    StrCpy $ExitCode ${EXIT_FAILED}
    Abort
  ${EndIf}
!macroend

; Starts the typer as the user who runs this installer. The installer asks for
; no elevation; run elevated anyway (an administrator's prompt), it has the
; shell start the typer, so the typer runs with the desktop user's own rights.
Function StartTyper
  StrCpy $0 0
  System::Call 'advapi32::OpenProcessToken(p -1, i 8, *p .r1) i .r2' ; TOKEN_QUERY
  ${If} $2 <> 0
    System::Call 'advapi32::GetTokenInformation(p r1, i 20, *i .r0, i 4, *i .r3) i .r2' ; TokenElevation
    ${IfThen} $2 = 0 ${|} StrCpy $0 0 ${|}
    System::Call 'kernel32::CloseHandle(p r1)'
  ${EndIf}
  ${If} $0 <> 0
    Exec '"$WINDIR\explorer.exe" "$INSTDIR\${EXE}"'
  ${Else}
    Exec '"$INSTDIR\${EXE}"'
  ${EndIf}
FunctionEnd

Function StartTyperUnlessRunning
  FindWindow $0 "${TYPER_CLASS}" "${TYPER_CAPTION}"
  ${If} $0 = 0
    Call StartTyper
  ${EndIf}
FunctionEnd

; Records what is there before anything is written: the files this install
; replaces (copied aside), the folders it creates, the entries it rewrites.
Function PrepareRollback
  InitPluginsDir
  StrCpy $Backup "$PLUGINSDIR\backup"
  CreateDirectory "$Backup"
  ${ForEach} $R0 1 6 + 1
    ${Select} $R0
      ${Case} 1
        StrCpy $R1 "${EXE}"
      ${Case} 2
        StrCpy $R1 "KWG40.lc3"
      ${Case} 3
        StrCpy $R1 "ZXD25.dll"
      ${Case} 4
        StrCpy $R1 "ZXx12.dll"
      ${Case} 5
        StrCpy $R1 "${UNINSTALLER}"
      ${Case} 6
        StrCpy $R1 "${SETTINGS}"
    ${EndSelect}
    ${If} $R1 != ""
    ${AndIf} ${FileExists} "$INSTDIR\$R1"
    ${AndIfNot} ${FileExists} "$INSTDIR\$R1\*.*"
      ClearErrors
      CopyFiles /SILENT "$INSTDIR\$R1" "$Backup\$R1"
      ${If} ${Errors}
      ${OrIfNot} ${FileExists} "$Backup\$R1"
        SetErrors
        !insertmacro CHECKED "$Backup\$R1"
      ${EndIf}
    ${EndIf}
  ${Next}
  ${If} ${FileExists} "${SHORTCUT}"
    CopyFiles /SILENT "${SHORTCUT}" "$Backup\shortcut.lnk"
  ${EndIf}

  StrCpy $TopNewDir ""
  StrCpy $R0 "$INSTDIR"
  ${DoUntil} ${FileExists} "$R0\*.*"
    StrCpy $TopNewDir "$R0"
    ${GetParent} "$R0" $R1
    ${IfThen} $R1 == "" ${|} ${ExitDo} ${|}
    ${IfThen} $R1 == $R0 ${|} ${ExitDo} ${|}
    StrCpy $R0 "$R1"
  ${Loop}

  StrCpy $KeyExisted 0
  ClearErrors
  ReadRegStr $OldDisplayName HKCU "${UNINST_KEY}" "DisplayName"
  ${IfNot} ${Errors}
    StrCpy $KeyExisted 1
  ${EndIf}
  ReadRegStr $OldDisplayVersion HKCU "${UNINST_KEY}" "DisplayVersion"
  ReadRegStr $OldDisplayIcon HKCU "${UNINST_KEY}" "DisplayIcon"
  ReadRegStr $OldLocation HKCU "${UNINST_KEY}" "InstallLocation"
  ReadRegStr $OldUninstall HKCU "${UNINST_KEY}" "UninstallString"
  ReadRegStr $OldQuietUninstall HKCU "${UNINST_KEY}" "QuietUninstallString"
  ReadRegDWORD $OldSize HKCU "${UNINST_KEY}" "EstimatedSize"
  ReadRegStr $OldPublisher HKCU "${UNINST_KEY}" "Publisher"
  ReadRegStr $OldUrlAbout HKCU "${UNINST_KEY}" "URLInfoAbout"
  ReadRegStr $OldHelpLink HKCU "${UNINST_KEY}" "HelpLink"
  ClearErrors
  ReadRegStr $OldRun HKCU "${RUN_KEY}" "${RUN_VALUE}"
  StrCpy $RunExisted 1
  ${If} ${Errors}
    StrCpy $RunExisted 0
  ${EndIf}
  ClearErrors
  StrCpy $Prepared 1
FunctionEnd

; Puts back what PrepareRollback found.
Function Rollback
  ${If} $Prepared != 1
    Return
  ${EndIf}
  StrCpy $Prepared 0
  DetailPrint "$(TakingBack)"
  ${ForEach} $R0 1 6 + 1
    ${Select} $R0
      ${Case} 1
        StrCpy $R1 "${EXE}"
      ${Case} 2
        StrCpy $R1 "KWG40.lc3"
      ${Case} 3
        StrCpy $R1 "ZXD25.dll"
      ${Case} 4
        StrCpy $R1 "ZXx12.dll"
      ${Case} 5
        StrCpy $R1 "${UNINSTALLER}"
      ${Case} 6
        StrCpy $R1 "${SETTINGS}"
    ${EndSelect}
    ${If} ${FileExists} "$Backup\$R1"
      CopyFiles /SILENT "$Backup\$R1" "$INSTDIR\$R1"
    ${ElseIf} $R1 != "ZXx12.dll"
    ${OrIf} $WriteOurZxx12 = 1
      Delete "$INSTDIR\$R1"
    ${EndIf}
  ${Next}
  ${If} ${FileExists} "$Backup\shortcut.lnk"
    CopyFiles /SILENT "$Backup\shortcut.lnk" "${SHORTCUT}"
  ${Else}
    Delete "${SHORTCUT}"
  ${EndIf}

  ${If} $KeyExisted = 1
    WriteRegStr HKCU "${UNINST_KEY}" "DisplayName" "$OldDisplayName"
    WriteRegStr HKCU "${UNINST_KEY}" "DisplayVersion" "$OldDisplayVersion"
    WriteRegStr HKCU "${UNINST_KEY}" "DisplayIcon" "$OldDisplayIcon"
    WriteRegStr HKCU "${UNINST_KEY}" "InstallLocation" "$OldLocation"
    WriteRegStr HKCU "${UNINST_KEY}" "UninstallString" "$OldUninstall"
    WriteRegStr HKCU "${UNINST_KEY}" "QuietUninstallString" "$OldQuietUninstall"
    WriteRegDWORD HKCU "${UNINST_KEY}" "EstimatedSize" "$OldSize"
    ${If} $OldPublisher == ""
      DeleteRegValue HKCU "${UNINST_KEY}" "Publisher"
      DeleteRegValue HKCU "${UNINST_KEY}" "URLInfoAbout"
      DeleteRegValue HKCU "${UNINST_KEY}" "HelpLink"
    ${Else}
      WriteRegStr HKCU "${UNINST_KEY}" "Publisher" "$OldPublisher"
      WriteRegStr HKCU "${UNINST_KEY}" "URLInfoAbout" "$OldUrlAbout"
      WriteRegStr HKCU "${UNINST_KEY}" "HelpLink" "$OldHelpLink"
    ${EndIf}
  ${Else}
    DeleteRegKey HKCU "${UNINST_KEY}"
  ${EndIf}
  ${If} $RunExisted = 1
    WriteRegStr HKCU "${RUN_KEY}" "${RUN_VALUE}" "$OldRun"
  ${Else}
    DeleteRegValue HKCU "${RUN_KEY}" "${RUN_VALUE}"
  ${EndIf}

  ; Only folders this install made, and only while empty.
  ${If} $TopNewDir != ""
    StrCpy $R0 "$INSTDIR"
    ${Do}
      RMDir "$R0"
      ${IfThen} $R0 == $TopNewDir ${|} ${ExitDo} ${|}
      ${GetParent} "$R0" $R0
      ${IfThen} $R0 == "" ${|} ${ExitDo} ${|}
    ${Loop}
  ${EndIf}

  ; The typer this run ended runs again, as it was.
  ${If} $TyperEnded = 1
  ${AndIf} ${FileExists} "$INSTDIR\${EXE}"
    Call StartTyper
  ${EndIf}
FunctionEnd

; $0 := the SID of the user running this installer (S-1-5-21-...), or "".
Function UserSid
  StrCpy $0 ""
  System::Call 'advapi32::OpenProcessToken(p -1, i 8, *p .r1) i .r2' ; TOKEN_QUERY
  ${If} $2 = 0
    Return
  ${EndIf}
  System::Call 'advapi32::GetTokenInformation(p r1, i 1, p 0, i 0, *i .r3) i .r2' ; TokenUser: its size
  ${If} $3 > 0
    System::Alloc $3
    Pop $4
    System::Call 'advapi32::GetTokenInformation(p r1, i 1, p r4, i r3, *i .r3) i .r2'
    ${If} $2 <> 0
      System::Call '*$4(p .r5)' ; TOKEN_USER: the SID comes first
      System::Call 'advapi32::ConvertSidToStringSidW(p r5, *p .r6) i .r2'
      ${If} $2 <> 0
        System::Call 'kernel32::lstrcpynW(w .r0, p r6, i ${NSIS_MAX_STRLEN})'
        System::Call 'kernel32::LocalFree(p r6)'
      ${EndIf}
    ${EndIf}
    System::Free $4
  ${EndIf}
  System::Call 'kernel32::CloseHandle(p r1)'
FunctionEnd

;;; The install folder

; Rights on a folder that let someone change what is in it, or the folder
; itself: add a file or a folder, delete what is in it, delete or rename it,
; change its permissions or owner (also through GENERIC_WRITE, GENERIC_ALL).
!define FOLDER_WRITE_RIGHTS 0x500D0046

; $R7 (a SID as text, of the SID at $R4) := its account's name and the SID,
; as "DOMAIN\name (S-1-...)", when the system knows the account.
Function SidLabel
  System::Call 'advapi32::LookupAccountSidW(p 0, p R4, w .R5, *i ${NSIS_MAX_STRLEN}, w .R6, *i ${NSIS_MAX_STRLEN}, *i .R3) i .R2'
  ${If} $R2 <> 0
  ${AndIf} $R5 != ""
    ${If} $R6 != ""
      StrCpy $R5 "$R6\$R5"
    ${EndIf}
    StrCpy $R7 "$R5 ($R7)"
  ${EndIf}
FunctionEnd

; $R9 := "" when the folder $R0 is owned by the user, SYSTEM or Administrators
; and nobody else may change it; else why not (for FolderNotOnlyYours).
; Deny entries and entries only inherited by what the folder holds do not
; count; an allowing entry whose form this does not read counts as someone.
Function FolderIsOnlyOurs
  StrCpy $R9 ""
  Call UserSid
  StrCpy $R8 $0
  ; OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION
  System::Call 'advapi32::GetNamedSecurityInfoW(w R0, i 1, i 5, *p .r1, p 0, *p .r2, p 0, *p .r3) i .r4'
  ${If} $4 <> 0
  ${OrIf} $R8 == ""
    StrCpy $R9 "$(FolderUnknown)"
    Return
  ${EndIf}
  StrCpy $R7 "?"
  System::Call 'advapi32::ConvertSidToStringSidW(p r1, *p .r5) i .r6'
  ${If} $6 <> 0
    System::Call 'kernel32::lstrcpynW(w .R7, p r5, i ${NSIS_MAX_STRLEN})'
    System::Call 'kernel32::LocalFree(p r5)'
  ${EndIf}
  ${If} $R7 != $R8
  ${AndIf} $R7 != "${SID_SYSTEM}"
  ${AndIf} $R7 != "${SID_ADMINS}"
    StrCpy $R4 $1
    Call SidLabel
    StrCpy $R9 "$(FolderOwner) $R7"
  ${ElseIf} $2 = 0
    StrCpy $R9 "$(FolderOpen)"
  ${Else}
    System::Call '*$2(&i1, &i1, &i2, &i2 .r5)' ; ACL header: AceCount
    StrCpy $6 0
    ${DoWhile} $6 < $5
      System::Call 'advapi32::GetAce(p r2, i r6, *p .r7) i .r8'
      ${If} $8 = 0
        StrCpy $R9 "$(FolderUnknown)"
        ${ExitDo}
      ${EndIf}
      System::Call '*$7(&i1 .r8, &i1 .r9, &i2, i .R1)' ; type, flags, mask
      IntOp $R2 $9 & 0x08 ; INHERIT_ONLY_ACE
      IntOp $R3 $R1 & ${FOLDER_WRITE_RIGHTS}
      ${If} $R2 = 0
      ${AndIf} $R3 <> 0
        ${If} $8 = 0 ; ACCESS_ALLOWED_ACE: the SID follows the mask
          IntPtrOp $R4 $7 + 8
          StrCpy $R7 "?"
          System::Call 'advapi32::ConvertSidToStringSidW(p R4, *p .R5) i .R6'
          ${If} $R6 <> 0
            System::Call 'kernel32::lstrcpynW(w .R7, p R5, i ${NSIS_MAX_STRLEN})'
            System::Call 'kernel32::LocalFree(p R5)'
          ${EndIf}
          ${If} $R7 != $R8
          ${AndIf} $R7 != "${SID_SYSTEM}"
          ${AndIf} $R7 != "${SID_ADMINS}"
            Call SidLabel
            StrCpy $R9 "$(FolderWriter) $R7"
            ${ExitDo}
          ${EndIf}
        ${ElseIf} $8 = 5 ; allowed: object, callback, callback object
        ${OrIf} $8 = 9
        ${OrIf} $8 = 11
          StrCpy $R9 "$(FolderWriter) ?"
          ${ExitDo}
        ${EndIf}
      ${EndIf}
      IntOp $6 $6 + 1
    ${Loop}
  ${EndIf}
  System::Call 'kernel32::LocalFree(p r3)'
FunctionEnd

; The install folder, before anything is changed. $INSTDIR is made canonical
; (GetFullPathNameW); a path with a part of dots only ("..") is refused, as
; the folder it names is not the one its text seems to (EXIT_BAD_ARGS). A
; folder that is there already, outside the user's profile, is refused
; (EXIT_FAILED) unless it is the user's, SYSTEM's or Administrators' and
; nobody else may change it: another user could replace the program or put a
; DLL beside it, and it would run as this user at every logon. Such a folder
; is not taken over: what another user put in it would stay.
Function CheckInstallDir
  StrCpy $R0 "$INSTDIR"
  ; Each part between separators: a part of two or more dots is refused.
  StrCpy $R1 "$INSTDIR\"
  StrLen $R2 $R1
  StrCpy $R3 0 ; index
  StrCpy $R4 0 ; length of the part so far
  StrCpy $R5 1 ; 1 while the part is dots only
  ${DoWhile} $R3 < $R2
    StrCpy $R6 $R1 1 $R3
    ${If} $R6 == "\"
    ${OrIf} $R6 == "/"
      ${If} $R4 >= 2
      ${AndIf} $R5 = 1
        Goto dots
      ${EndIf}
      StrCpy $R4 0
      StrCpy $R5 1
    ${Else}
      IntOp $R4 $R4 + 1
      ${IfThen} $R6 != "." ${|} StrCpy $R5 0 ${|}
    ${EndIf}
    IntOp $R3 $R3 + 1
  ${Loop}
  System::Call 'kernel32::GetFullPathNameW(w R0, i ${NSIS_MAX_STRLEN}, w .R1, p 0) i .R2'
  ${If} $R2 = 0
  ${OrIf} $R2 >= ${NSIS_MAX_STRLEN}
    Goto dots
  ${EndIf}
  ${DoWhile} $R1 != ""
    StrCpy $R2 $R1 1 -1
    ${IfThen} $R2 != "\" ${|} ${ExitDo} ${|}
    StrCpy $R1 $R1 -1
  ${Loop}
  StrCpy $INSTDIR $R1

  ${IfNot} ${FileExists} "$INSTDIR\*.*"
    Return
  ${EndIf}
  ; In the profile, the profile's permissions hold (both paths canonical).
  System::Call 'kernel32::GetFullPathNameW(w "$PROFILE", i ${NSIS_MAX_STRLEN}, w .R1, p 0) i .R2'
  ${If} $R2 > 0
  ${AndIf} $R1 != ""
    StrLen $R2 "$R1\"
    StrCpy $R3 "$INSTDIR\" $R2
    ${IfThen} $R3 == "$R1\" ${|} Return ${|}
  ${EndIf}
  StrCpy $R0 "$INSTDIR"
  Call FolderIsOnlyOurs
  ${If} $R9 != ""
    DetailPrint "$(FolderNotOnlyYoursDetail)"
    !insertmacro LOG "$(FolderNotOnlyYoursDetail)"
    MessageBox MB_OK|MB_ICONSTOP "$(FolderNotOnlyYours)" /SD IDOK
    StrCpy $ExitCode ${EXIT_FAILED}
    Abort
  ${EndIf}
  Return
dots:
  DetailPrint "$(FolderDotsDetail)"
  !insertmacro LOG "$(FolderDotsDetail)"
  MessageBox MB_OK|MB_ICONSTOP "$(FolderDots)" /SD IDOK
  StrCpy $ExitCode ${EXIT_BAD_ARGS}
  Abort
FunctionEnd

; Makes the folders of $INSTDIR that are not there ($TopNewDir and below),
; each with a protected descriptor from the start: the user, SYSTEM and
; Administrators, full control, passed on to what is put in it, nothing
; inherited from above. So no folder of the install ever has the permissions
; of the drive's root, which let every user of the PC add files.
Function MakeInstallFolder
  ${If} $TopNewDir == ""
    Return
  ${EndIf}
  ClearErrors
  Call UserSid
  StrCpy $R2 "$(FolderRights) $TopNewDir"
  ${If} $0 == ""
    SetErrors
    !insertmacro CHECKED "$R2"
  ${EndIf}
  System::Call 'advapi32::ConvertStringSecurityDescriptorToSecurityDescriptorW(w "O:$0D:P(A;OICI;FA;;;$0)(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)", i 1, *p .r1, p 0) i .r2'
  ${If} $2 = 0
    SetErrors
    !insertmacro CHECKED "$R2"
  ${EndIf}
  ; SECURITY_ATTRIBUTES, 64-bit layout: nLength, padding, the descriptor, bInheritHandle, padding.
  System::Call '*(i 24, i 0, p r1, i 0, i 0) p .r3'
  ; The levels from $INSTDIR up to $TopNewDir, made from the top down.
  StrCpy $R0 "$INSTDIR"
  StrCpy $R1 0
  ${Do}
    Push $R0
    IntOp $R1 $R1 + 1
    ${IfThen} $R0 == $TopNewDir ${|} ${ExitDo} ${|}
    ${GetParent} "$R0" $R0
    ${IfThen} $R0 == "" ${|} ${ExitDo} ${|}
  ${Loop}
  StrCpy $R3 ""
  ${DoWhile} $R1 > 0
    Pop $R0
    IntOp $R1 $R1 - 1
    ${If} $R3 == ""
      ; Fails also when someone made the folder meanwhile: then it is not ours.
      System::Call 'kernel32::CreateDirectoryW(w R0, p r3) i .r4'
      ${IfThen} $4 = 0 ${|} StrCpy $R3 "$R0" ${|}
    ${EndIf}
  ${Loop}
  System::Free $3
  System::Call 'kernel32::LocalFree(p r1)'
  ClearErrors
  ${If} $R3 != ""
    SetErrors
  ${EndIf}
  !insertmacro CHECKED "$R3"
FunctionEnd

!macro INSTALL_FILE name
  ClearErrors
  File "${FILES}\${name}"
  ${IfNot} ${FileExists} "$INSTDIR\${name}"
    SetErrors
  ${EndIf}
  !insertmacro CHECKED "$INSTDIR\${name}"
  !insertmacro LOG "written: $INSTDIR\${name}"
!macroend

Section "$(TyperSection)" SecTyper
  SectionIn RO
  !insertmacro LOG "installing ${VERSION} into $INSTDIR"
  Call CheckInstallDir
  Call EndRunningTyper
  Call PrepareRollback

  ; The stand-in goes only where there is none or where the one there is ours.
  StrCpy $WriteOurZxx12 1
  ${If} ${FileExists} "$INSTDIR\ZXx12.dll"
    Call IsOurZxx12
    StrCpy $WriteOurZxx12 $0
  ${EndIf}

  Call MakeInstallFolder
  ClearErrors
  ${IfNot} ${FileExists} "$INSTDIR\*.*"
    SetErrors
  ${EndIf}
  !insertmacro CHECKED "$INSTDIR"
  SetOutPath "$INSTDIR"
  ; The settings file is never part of the package: an upgrade keeps the user's.
  !insertmacro INSTALL_FILE "${EXE}"
  !insertmacro INSTALL_FILE "KWG40.lc3"
  !insertmacro INSTALL_FILE "ZXD25.dll"
  ${If} $WriteOurZxx12 = 1
    !insertmacro INSTALL_FILE "ZXx12.dll"
  ${Else}
    DetailPrint "$(KeepingSiteZxx12)"
  ${EndIf}
  ClearErrors
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"
  ${IfNot} ${FileExists} "$INSTDIR\${UNINSTALLER}"
    SetErrors
  ${EndIf}
  !insertmacro CHECKED "$INSTDIR\${UNINSTALLER}"
  !insertmacro LOG "written: $INSTDIR\${UNINSTALLER}"

  ; A site's settings: into a new install, or over the user's when asked.
  ${If} $SettingsArg != ""
    ${If} ${FileExists} "$INSTDIR\${SETTINGS}"
    ${AndIf} $ReplaceSettings != 1
      !insertmacro LOG "kept: $INSTDIR\${SETTINGS}, the user's (/REPLACESETTINGS replaces it)"
    ${Else}
      ClearErrors
      CopyFiles /SILENT "$SettingsArg" "$INSTDIR\${SETTINGS}"
      ${IfNot} ${FileExists} "$INSTDIR\${SETTINGS}"
        SetErrors
      ${EndIf}
      !insertmacro CHECKED "$INSTDIR\${SETTINGS}"
      !insertmacro LOG "written: $INSTDIR\${SETTINGS}, from $SettingsArg"
    ${EndIf}
  ${EndIf}

  ClearErrors
  CreateShortcut "${SHORTCUT}" "$INSTDIR\${EXE}" "" "$INSTDIR\${EXE}" 0
  !insertmacro CHECKED "${SHORTCUT}"
  !insertmacro LOG "written: ${SHORTCUT}"

  ClearErrors
  WriteRegStr HKCU "${UNINST_KEY}" "DisplayName" "${APPNAME}"
  WriteRegStr HKCU "${UNINST_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINST_KEY}" "DisplayIcon" "$INSTDIR\${EXE},0"
  WriteRegStr HKCU "${UNINST_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINST_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  ; Run in place (_?=), the uninstaller returns only when it is done.
  WriteRegStr HKCU "${UNINST_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S _?=$INSTDIR'
  WriteRegStr HKCU "${UNINST_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINST_KEY}" "URLInfoAbout" "${URL_ABOUT}"
  WriteRegStr HKCU "${UNINST_KEY}" "HelpLink" "${URL_HELP}"
  WriteRegDWORD HKCU "${UNINST_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINST_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINST_KEY}" "EstimatedSize" $0
  !insertmacro CHECKED "HKCU\${UNINST_KEY}"
  !insertmacro LOG "written: HKCU\${UNINST_KEY}"

  ; The section below registers the logon start again when it is chosen.
  DeleteRegValue HKCU "${RUN_KEY}" "${RUN_VALUE}"

  ; The driver belongs to the user's device installation, not to us.
  StrCpy $NoDriver 0
  ${IfNot} ${FileExists} "$SYSDIR\ftd2xx.dll"
  ${AndIfNot} ${FileExists} "$INSTDIR\ftd2xx.dll"
    StrCpy $NoDriver 1
    !insertmacro STEP "$(NoDriverDetail)"
    MessageBox MB_OK|MB_ICONINFORMATION "$(NoDriver)" /SD IDOK
  ${EndIf}
SectionEnd

Section "$(StartupSection)" SecStartup
  ClearErrors
  WriteRegStr HKCU "${RUN_KEY}" "${RUN_VALUE}" '"$INSTDIR\${EXE}"'
  !insertmacro CHECKED "HKCU\${RUN_KEY}\${RUN_VALUE}"
  !insertmacro LOG "written: HKCU\${RUN_KEY}\${RUN_VALUE} (logon start)"
SectionEnd

; Last: everything is in place. A typer this upgrade ended runs again.
Section "-Done"
  StrCpy $Prepared 0
  ${If} $TyperEnded = 1
    Call StartTyper
  ${EndIf}
SectionEnd

Function .onInstSuccess
  ${If} $NoDriver = 1
    SetErrorLevel ${EXIT_NO_DRIVER}
    !insertmacro LOG "exit code ${EXIT_NO_DRIVER}: installed, the reader's driver missing"
  ${Else}
    !insertmacro LOG "exit code 0: installed"
  ${EndIf}
FunctionEnd

Function .onInstFailed
  ${If} $ExitCode == ""
    StrCpy $ExitCode ${EXIT_FAILED}
  ${EndIf}
  Call Rollback
  SetErrorLevel $ExitCode
  !insertmacro LOG "exit code $ExitCode: failed, all taken back"
FunctionEnd

Function LogCancelled
  !insertmacro LOG "exit code 1: cancelled by the user"
FunctionEnd

Function SkipFolderOnUpgrade
  ${If} $InstalledDir != ""
    Abort
  ${EndIf}
FunctionEnd

; Ends a run that changed nothing with its exit code, logged.
!macro REFUSE code why
  !insertmacro LOG "refused: ${why}"
  !insertmacro LOG "exit code ${code}: nothing changed"
  SetErrorLevel ${code}
  Quit
!macroend

; A command line that cannot be used: the first reason found.
!macro BAD_ARG why
  ${If} $BadArg == ""
    StrCpy $BadArg "${why}"
  ${EndIf}
!macroend

Var Cmd
Var CmdPos

; The next argument of the raw command line from $CmdPos: $R0 its text
; without quotes, $R1 0 (bare), 1 (quoted) or 2 (an opening quote never closed);
; $R0 is empty at the end of the line.
Function NextArg
  ${Do}
    StrCpy $R2 $Cmd 1 $CmdPos
    ${IfThen} $R2 != " " ${|} ${ExitDo} ${|}
    IntOp $CmdPos $CmdPos + 1
  ${Loop}
  StrCpy $R0 ""
  StrCpy $R1 0
  StrCpy $R3 " "
  ${If} $R2 == '"'
    StrCpy $R1 2
    StrCpy $R3 '"'
    IntOp $CmdPos $CmdPos + 1
  ${EndIf}
  ${Do}
    StrCpy $R2 $Cmd 1 $CmdPos
    ${IfThen} $R2 == "" ${|} ${ExitDo} ${|}
    IntOp $CmdPos $CmdPos + 1
    ${If} $R2 == $R3
      ${IfThen} $R1 = 2 ${|} StrCpy $R1 1 ${|}
      ${ExitDo}
    ${EndIf}
    StrCpy $R0 "$R0$R2"
  ${Loop}
FunctionEnd

; $R0 (a /D= value) must name a folder by its full path: X:\... or \\server\share\...,
; with nothing in it a path cannot hold. Otherwise the command line is refused.
Function CheckFolderArg
  ; Trailing spaces and backslashes do not belong to the name.
  ${Do}
    StrCpy $R2 $R0 1 -1
    ${If} $R2 == " "
    ${OrIf} $R2 == "\"
      StrCpy $R0 $R0 -1
    ${Else}
      ${ExitDo}
    ${EndIf}
  ${Loop}
  StrCpy $R2 $R0 2
  StrCpy $R3 $R0 1 2
  StrCpy $R4 $R0 1
  ${If} $R2 == "\\"
    StrLen $R5 $R0
    ${IfThen} $R5 < 5 ${|} Goto bad ${|}
    StrCpy $R5 2
  ${ElseIf} $R3 == "\"
    StrCpy $R2 $R0 1 1
    ${IfThen} $R2 != ":" ${|} Goto bad ${|}
    ${IfThen} $R4 S< "A" ${|} Goto bad ${|}
    ${IfThen} $R4 S> "z" ${|} Goto bad ${|}
    StrLen $R5 $R0
    ${IfThen} $R5 < 4 ${|} Goto bad ${|} ; a drive's root is no program folder
    StrCpy $R5 3
  ${Else}
    Goto bad
  ${EndIf}
  ; $R5: where the rest begins; none of these may follow.
  ${Do}
    StrCpy $R2 $R0 1 $R5
    ${IfThen} $R2 == "" ${|} ${ExitDo} ${|}
    ${Switch} $R2
      ${Case} '"'
      ${Case} "/"
      ${Case} ":"
      ${Case} "*"
      ${Case} "?"
      ${Case} "<"
      ${Case} ">"
      ${Case} "|"
        Goto bad
    ${EndSwitch}
    IntOp $R5 $R5 + 1
  ${Loop}
  Return
bad:
  !insertmacro BAD_ARG "/D=$R0: not a full folder path"
FunctionEnd

; $R0 := the value of /LOG= or /SETTINGS= ($R7, the switch), checked.
Function TakeValue
  ${If} $R0 == ""
    !insertmacro BAD_ARG "$R7 without a file"
    Return
  ${EndIf}
  ; Relative to the current folder (NSIS's own GetFullPathName wants the
  ; file to be there already).
  System::Call 'kernel32::GetFullPathNameW(w R0, i ${NSIS_MAX_STRLEN}, w .R0, p 0) i .R2'
  ${If} $R7 == "/LOG="
    StrCpy $LogFile $R0
  ${ElseIf} ${FileExists} "$R0\*.*"
  ${OrIfNot} ${FileExists} "$R0"
    !insertmacro BAD_ARG "$(NoSettingsFile) $R0"
  ${Else}
    StrCpy $SettingsArg $R0
  ${EndIf}
FunctionEnd

; NSIS itself takes /D= only bare and last, and drops anything else silently.
; The raw command line is read here instead, so quoted forms install where
; asked and nothing is ever installed elsewhere.
Function ParseCommandLine
  System::Call 'kernel32::GetCommandLineW() t .s'
  Pop $Cmd
  StrCpy $CmdPos 0
  StrCpy $StartupArg ""
  StrCpy $AllowDowngrade 0
  StrCpy $ReplaceSettings 0
  Call NextArg ; the program itself
  ${Do}
    ; Skip spaces, then look for a bare /D=, /LOG= or /SETTINGS=.
    ${Do}
      StrCpy $R2 $Cmd 1 $CmdPos
      ${IfThen} $R2 != " " ${|} ${ExitDo} ${|}
      IntOp $CmdPos $CmdPos + 1
    ${Loop}
    StrCpy $R2 $Cmd 3 $CmdPos
    ${If} $R2 == "/D="
      IntOp $CmdPos $CmdPos + 3
      StrCpy $R2 $Cmd 1 $CmdPos
      ${If} $R2 == '"'
        ; /D="folder": the quotes end it, other arguments may follow.
        Call NextArg
        ${If} $R1 <> 1
          !insertmacro BAD_ARG "/D= with an unclosed quote"
        ${EndIf}
      ${Else}
        ; /D=folder: the rest of the line, spaces and all.
        StrCpy $R0 $Cmd "" $CmdPos
        StrLen $R2 $Cmd
        StrCpy $CmdPos $R2
      ${EndIf}
      Call CheckFolderArg
      StrCpy $INSTDIR $R0
      ${Continue}
    ${EndIf}
    ; /LOG=file and /SETTINGS=file end at a space, /LOG="file" at the quote.
    StrCpy $R7 ""
    StrCpy $R2 $Cmd 5 $CmdPos
    StrCpy $R3 $Cmd 10 $CmdPos
    ${If} $R2 == "/LOG="
      StrCpy $R7 "/LOG="
    ${ElseIf} $R3 == "/SETTINGS="
      StrCpy $R7 "/SETTINGS="
    ${EndIf}
    ${If} $R7 != ""
      StrLen $R2 $R7
      IntOp $CmdPos $CmdPos + $R2
      StrCpy $R2 $Cmd 1 $CmdPos
      StrCpy $R0 ""
      ${If} $R2 != " "
        Call NextArg
        ${If} $R1 = 2
          !insertmacro BAD_ARG "$R7 with an unclosed quote"
        ${EndIf}
      ${EndIf}
      Call TakeValue
      ${Continue}
    ${EndIf}
    Call NextArg
    ${IfThen} $R0 == "" ${|} ${ExitDo} ${|}
    ${If} $R1 = 2
      !insertmacro BAD_ARG "an unclosed quote"
      ${ExitDo}
    ${EndIf}
    StrCpy $R2 $R0 3
    StrCpy $R3 $R0 5
    StrCpy $R4 $R0 10
    ${If} $R2 == "/D="
      ; "/D=folder" as one quoted argument.
      StrCpy $R0 $R0 "" 3
      Call CheckFolderArg
      StrCpy $INSTDIR $R0
    ${ElseIf} $R3 == "/LOG="
      StrCpy $R7 "/LOG="
      StrCpy $R0 $R0 "" 5
      Call TakeValue
    ${ElseIf} $R4 == "/SETTINGS="
      StrCpy $R7 "/SETTINGS="
      StrCpy $R0 $R0 "" 10
      Call TakeValue
    ${ElseIf} $R0 == "/NOSTARTUP"
      ${If} $StartupArg == "on"
        !insertmacro BAD_ARG "/STARTUP with /NOSTARTUP"
      ${EndIf}
      StrCpy $StartupArg "off"
    ${ElseIf} $R0 == "/STARTUP"
      ${If} $StartupArg == "off"
        !insertmacro BAD_ARG "/STARTUP with /NOSTARTUP"
      ${EndIf}
      StrCpy $StartupArg "on"
    ${ElseIf} $R0 == "/ALLOWDOWNGRADE"
      StrCpy $AllowDowngrade 1
    ${ElseIf} $R0 == "/REPLACESETTINGS"
      StrCpy $ReplaceSettings 1
    ${ElseIf} $R0 S== "/S"
    ${OrIf} $R0 S== "/NCRC"
      ; NSIS's own, in upper case only.
    ${Else}
      ; Maybe another installer's silent switch (/quiet, /qn): no wizard
      ; and no message waits for a user who is not there.
      ${If} $BadArg == ""
        StrCpy $UnknownArg 1
      ${EndIf}
      !insertmacro BAD_ARG "$(UnknownSwitch) $R0"
    ${EndIf}
  ${Loop}
FunctionEnd

Function .onInit
  ; One installer at a time, and none while an uninstall finishes (the
  ; mutex is let go when this process ends).
  System::Call 'kernel32::CreateMutexW(p 0, i 0, w "${SETUP_MUTEX}") p .r0'
  System::Call 'kernel32::WaitForSingleObject(p r0, i 120000)'
  StrCpy $BadArg ""
  StrCpy $UnknownArg 0
  Call ParseCommandLine
  ${GetTime} "" "L" $0 $1 $2 $3 $4 $5 $6
  !insertmacro LOG "${APPNAME} ${VERSION} setup, $2-$1-$0 $4:$5:$6: $Cmd"
  ${If} $BadArg != ""
    ${If} $UnknownArg <> 1
      StrCpy $R0 "$Cmd$\r$\n($BadArg)"
      MessageBox MB_OK|MB_ICONSTOP "$(BadArgs)" /SD IDOK
    ${EndIf}
    !insertmacro REFUSE ${EXIT_BAD_ARGS} "$BadArg"
  ${EndIf}

  ; A service account has no desk: its "install" would serve nobody.
  Call UserSid
  !ifdef TEST_ACCOUNT_SID
    StrCpy $0 "${TEST_ACCOUNT_SID}"
  !endif
  ${If} $0 == "S-1-5-18"
  ${OrIf} $0 == "S-1-5-19"
  ${OrIf} $0 == "S-1-5-20"
    MessageBox MB_OK|MB_ICONSTOP "$(NoUser)" /SD IDOK
    !insertmacro REFUSE ${EXIT_NO_USER} "run as $0, a service account, not as a desk's user"
  ${EndIf}
  !insertmacro LOG "account: $0"

  ; The Windows Installer package owns an install it made: two installers
  ; keeping one folder would undo each other's upgrades.
  System::Call 'msi::MsiEnumRelatedProductsW(w "${UPGRADE_CODE}", i 0, i 0, w .r1) i .r2'
  ${If} $2 = 0
    MessageBox MB_OK|MB_ICONSTOP "$(MsiInstalled)" /SD IDOK
    !insertmacro REFUSE ${EXIT_MSI_INSTALLED} "installed by the Windows Installer package $1"
  ${EndIf}

  ; One copy per user: /D= elsewhere would leave the installed one, and its
  ; settings, behind without an uninstall entry.
  StrCpy $InstalledDir ""
  ReadRegStr $R1 HKCU "${UNINST_KEY}" "InstallLocation"
  ${If} $R1 != ""
  ${AndIf} ${FileExists} "$R1\${EXE}"
    GetFullPathName $R2 "$R1"
    GetFullPathName $R3 "$INSTDIR"
    ${IfThen} $R2 == "" ${|} StrCpy $R2 "$R1" ${|}
    ${IfThen} $R3 == "" ${|} StrCpy $R3 "$INSTDIR" ${|}
    ${If} $R2 != $R3
      MessageBox MB_OK|MB_ICONSTOP "$(OtherFolder)" /SD IDOK
      !insertmacro REFUSE ${EXIT_BAD_ARGS} "installed already in $R1, not in $INSTDIR"
    ${EndIf}
    StrCpy $InstalledDir $R1
    !insertmacro LOG "upgrade of the copy in $R1"
  ${EndIf}

  ${If} $StartupArg == "off"
    !insertmacro UnselectSection ${SecStartup}
  ${ElseIf} $StartupArg == ""
    ; An upgrade keeps the earlier choice: installed, but not started at logon.
    ReadRegStr $R1 HKCU "${UNINST_KEY}" "InstallLocation"
    ClearErrors
    ReadRegStr $R2 HKCU "${RUN_KEY}" "${RUN_VALUE}"
    ${If} $R1 != ""
    ${AndIf} ${Errors}
      !insertmacro UnselectSection ${SecStartup}
    ${EndIf}
  ${EndIf}

  ; Never silently older over newer.
  ReadRegStr $R1 HKCU "${UNINST_KEY}" "DisplayVersion"
  ${If} $R1 != ""
  ${AndIf} $AllowDowngrade != 1
    ${VersionCompare} "$R1" "${VERSION}" $R2
    ${If} $R2 = 1
      MessageBox MB_YESNO|MB_ICONEXCLAMATION|MB_DEFBUTTON2 "$(Downgrade)" /SD IDNO IDYES downgrade
      !insertmacro REFUSE ${EXIT_DOWNGRADE} "version $R1 is installed, newer than ${VERSION}"
    downgrade:
    ${EndIf}
  ${EndIf}
FunctionEnd

;;; Uninstaller

Section "Uninstall"
  Call un.EndRunningTyper
  Delete "$INSTDIR\${EXE}"
  Delete "$INSTDIR\KWG40.lc3"
  Delete "$INSTDIR\ZXD25.dll"
  ; A site's own ZXx12.dll stays.
  Call un.IsOurZxx12
  ${If} $0 = 1
    Delete "$INSTDIR\ZXx12.dll"
  ${EndIf}
  ; A file still there (held open by another program) keeps the entries, so
  ; the uninstall can be run again.
  StrCpy $1 ""
  ${IfThen} ${FileExists} "$INSTDIR\${EXE}" ${|} StrCpy $1 "$1 ${EXE}" ${|}
  ${IfThen} ${FileExists} "$INSTDIR\KWG40.lc3" ${|} StrCpy $1 "$1 KWG40.lc3" ${|}
  ${IfThen} ${FileExists} "$INSTDIR\ZXD25.dll" ${|} StrCpy $1 "$1 ZXD25.dll" ${|}
  ${If} $0 = 1
  ${AndIf} ${FileExists} "$INSTDIR\ZXx12.dll"
    StrCpy $1 "$1 ZXx12.dll"
  ${EndIf}
  ${If} $1 != ""
    DetailPrint "$(RemoveFailed)$1"
    StrCpy $ExitCode ${EXIT_FAILED}
    Abort
  ${EndIf}
  Delete "${SHORTCUT}"
  DeleteRegValue HKCU "${RUN_KEY}" "${RUN_VALUE}"
  DeleteRegKey HKCU "${UNINST_KEY}"

  ${If} ${FileExists} "$INSTDIR\${SETTINGS}"
    MessageBox MB_YESNO|MB_ICONQUESTION|MB_DEFBUTTON2 "$(AskDeleteSettings)" /SD IDNO IDNO keep_settings
    Delete "$INSTDIR\${SETTINGS}"
  keep_settings:
  ${EndIf}

  ; Run in place (_?=), this file is the running uninstaller and cannot go:
  ; a copy of it in the temporary folder removes it, and the emptied folder,
  ; once this process has ended (un.onInit, /FINISH). The copy goes into a
  ; new folder of its own whose name nobody knows beforehand, so no file put
  ; there in advance runs in its place; both go when it is done.
  Delete "$INSTDIR\${UNINSTALLER}"
  ${If} ${FileExists} "$INSTDIR\${UNINSTALLER}"
    System::Call 'kernel32::GetCurrentProcessId() i .r2'
    System::Call 'ole32::CoCreateGuid(g .r3) i .r4'
    ${If} $4 = 0
      StrCpy $3 $3 36 1 ; without the braces
      StrCpy $3 "$TEMP\${COPY_PREFIX}$3"
      ; Made here and now, or not used: never a folder that was there already.
      System::Call 'kernel32::CreateDirectoryW(w r3, p 0) i .r4'
      ${If} $4 <> 0
        ClearErrors
        CopyFiles /SILENT "$EXEPATH" "$3\${UNINSTALLER}"
        ${IfNot} ${Errors}
          Exec '"$3\${UNINSTALLER}" /FINISH=$2 _?=$INSTDIR'
        ${Else}
          Delete "$3\${UNINSTALLER}"
          RMDir "$3"
        ${EndIf}
      ${EndIf}
    ${EndIf}
  ${EndIf}
  ; Only an empty folder goes: whatever else the user put there stays. A file
  ; another program still has open (the shell reading the program's icon)
  ; is gone only when it lets go, so an emptied folder gets a few tries.
  StrCpy $1 0
  ${Do}
    ClearErrors
    RMDir "$INSTDIR"
    ${IfNot} ${Errors}
    ${OrIf} ${FileExists} "$INSTDIR\${SETTINGS}"
    ${OrIf} ${FileExists} "$INSTDIR\${UNINSTALLER}"
    ${OrIf} ${FileExists} "$INSTDIR\ZXx12.dll"
    ${OrIf} $1 >= 30
      ${Break}
    ${EndIf}
    Sleep 100
    IntOp $1 $1 + 1
  ${Loop}
SectionEnd

Function un.onInit
  ; Copies left by earlier runs (a running one stays), and an earlier
  ; version's, which lay in the temporary folder itself.
  Delete "$TEMP\${COPY_PREFIX}*.exe"
  FindFirst $R2 $R3 "$TEMP\${COPY_PREFIX}*"
  ${DoWhile} $R3 != ""
    ${If} ${FileExists} "$TEMP\$R3\*.*"
      Delete "$TEMP\$R3\${UNINSTALLER}"
      RMDir "$TEMP\$R3"
    ${EndIf}
    FindNext $R2 $R3
  ${Loop}
  FindClose $R2
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/FINISH=" $R1
  ${If} ${Errors}
    Return
  ${EndIf}
  ; The last step of an uninstall run in place: wait for it to end, then
  ; remove its file and the folder, unless a new install has begun there.
  System::Call 'kernel32::CreateMutexW(p 0, i 0, w "${SETUP_MUTEX}") p .r3'
  System::Call 'kernel32::WaitForSingleObject(p r3, i 120000)'
  System::Call 'kernel32::OpenProcess(i 0x00100000, i 0, i $R1) p .r2' ; SYNCHRONIZE
  ${If} $2 P<> 0
    System::Call 'kernel32::WaitForSingleObject(p r2, i 60000)'
    System::Call 'kernel32::CloseHandle(p r2)'
  ${EndIf}
  ${IfNot} ${FileExists} "$INSTDIR\${EXE}"
    Delete "$INSTDIR\${UNINSTALLER}"
    RMDir "$INSTDIR"
  ${EndIf}
  ; This copy's file and folder go once it has ended (a running program's
  ; file cannot be deleted): Windows' command processor, hidden, tries each
  ; second for a minute. Only from a folder an uninstall made for it.
  ${GetParent} "$EXEPATH" $R3
  ${GetParent} "$R3" $R4
  ${GetFileName} "$R3" $R5
  StrLen $R6 "${COPY_PREFIX}"
  StrCpy $R5 $R5 $R6
  ${If} $R4 == "$TEMP"
  ${AndIf} $R5 == "${COPY_PREFIX}"
    ; It works in the temporary folder, not in the one it removes.
    SetOutPath "$TEMP"
    ExecShell "" "$SYSDIR\cmd.exe" '/d /q /c "for /l %i in (1,1,60) do (del /f /q "$EXEPATH" 2>nul & rd "$R3" 2>nul & if exist "$R3" ping -n 2 127.0.0.1 >nul )"' SW_HIDE
  ${EndIf}
  Quit
FunctionEnd

Function un.onUninstFailed
  ${If} $ExitCode == ""
    StrCpy $ExitCode ${EXIT_FAILED}
  ${EndIf}
  SetErrorLevel $ExitCode
FunctionEnd
