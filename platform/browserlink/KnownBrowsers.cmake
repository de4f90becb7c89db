# The browsers Pullfront knows: the one list for the program (the table of
# platform/browserlink/KnownBrowsers.h is generated from it) and for the package's browser
# extension (browser-extension/ installs the host's manifests by it). One call per browser:
#   pf_known_browser(<its name in messages>
#     FAMILY        firefox or chromium
#     BRANDS        the names its copy of the extension reports it by
#     USER_DATA     Chromium family: its user data folders under the configuration home, where
#                   the first also holds NativeMessagingHosts for "Connect browsers…" when
#                   USER_HOSTS is given
#     SNAP, FLATPAK its user data folders in a snap (under the home folder) and a flatpak (under
#                   ~/.var/app)
#     PROGRAMS      the names its program goes by on PATH ("Connect browsers…" sees by them, or
#                   by its configuration folder, whether it is installed)
#     SYSTEM_HOSTS  its folder under /etc whose native-messaging-hosts the package fills
#     SAVE_DELAYS   the longest delay of its saved record, and the least lag that makes a write
#                   hold every change made before it, in ms)
include_guard(GLOBAL)

function(pf_known_browser name)
  cmake_parse_arguments(B "USER_HOSTS" "FAMILY;SYSTEM_HOSTS"
                        "BRANDS;USER_DATA;SNAP;FLATPAK;PROGRAMS;SAVE_DELAYS" ${ARGN})
  list(LENGTH B_SAVE_DELAYS delays)
  if(NOT B_FAMILY MATCHES "^(firefox|chromium)$" OR NOT delays EQUAL 2 OR NOT B_BRANDS)
    message(FATAL_ERROR "pf_known_browser(${name}): FAMILY, BRANDS and two SAVE_DELAYS needed")
  endif()
  set_property(GLOBAL APPEND PROPERTY PF_KNOWN_BROWSERS "${name}")
  foreach(field FAMILY SYSTEM_HOSTS BRANDS USER_DATA SNAP FLATPAK PROGRAMS SAVE_DELAYS USER_HOSTS)
    set_property(GLOBAL PROPERTY PF_KNOWN_BROWSER_${name}_${field} "${B_${field}}")
  endforeach()
endfunction()

# Measured with firefox-esr 153 started plainly on Xvfb, its save interval 15 s, from the change to
# the write time of the first recovery.jsonlz4 holding it (bench/save_delays.py): a typed address
# 17.05-17.78 s (10 runs, also after 20 s without a write), one typed a second after a write
# 17.04-17.07 s, a history.replaceState 17.03-17.07 s; but a tab opened by another program (the
# browser started again with an address) 27.2-28.7 s, and 30.2 s when that came a second after a
# write: the first write after it, 12.2-13.9 s on, still lacked the new tab, the next one held
# it. Writes come at least 15 s apart, so a write may lack a change made up to about 15 s before
# it; one 17 s after the press holds every change made before it, and 33 s without one proves
# the record current.
pf_known_browser(Firefox FAMILY firefox BRANDS Firefox PROGRAMS firefox firefox-esr
  SAVE_DELAYS 33000 17000)

# The Chromium family saves on a 2.5 s timer started by the first change after a save. Measured
# with chromium 156 started plainly on Xvfb (bench/save_delays.py), from the change to the write
# time of the first session file holding it: a typed address 2.52-2.58 s (median 2.54 s, 6 runs),
# a history.replaceState 2.51-2.66 s (median 2.53 s, 6 runs). 2.5 s itself would read a change
# made just before the press from the file before it. The others share Chromium's code.
pf_known_browser(Chromium FAMILY chromium BRANDS Chromium
  USER_DATA chromium SNAP snap/chromium/common/chromium
  FLATPAK org.chromium.Chromium/config/chromium PROGRAMS chromium chromium-browser
  USER_HOSTS SYSTEM_HOSTS chromium SAVE_DELAYS 3000 250)
pf_known_browser(Chrome FAMILY chromium BRANDS "Google Chrome"
  USER_DATA google-chrome google-chrome-beta google-chrome-unstable
  FLATPAK com.google.Chrome/config/google-chrome
  PROGRAMS google-chrome google-chrome-stable google-chrome-beta google-chrome-unstable
  USER_HOSTS SYSTEM_HOSTS opt/chrome SAVE_DELAYS 3000 250)
pf_known_browser(Edge FAMILY chromium BRANDS "Microsoft Edge"
  USER_DATA microsoft-edge microsoft-edge-beta
  FLATPAK com.microsoft.Edge/config/microsoft-edge
  PROGRAMS microsoft-edge microsoft-edge-stable microsoft-edge-beta
  USER_HOSTS SYSTEM_HOSTS opt/edge SAVE_DELAYS 3000 250)
pf_known_browser(Brave FAMILY chromium BRANDS Brave
  USER_DATA BraveSoftware/Brave-Browser
  SNAP snap/brave/current/.config/BraveSoftware/Brave-Browser
  FLATPAK com.brave.Browser/config/BraveSoftware/Brave-Browser PROGRAMS brave-browser brave
  USER_HOSTS SAVE_DELAYS 3000 250)
pf_known_browser(Vivaldi FAMILY chromium BRANDS Vivaldi
  USER_DATA vivaldi FLATPAK com.vivaldi.Vivaldi/config/vivaldi PROGRAMS vivaldi vivaldi-stable
  USER_HOSTS SAVE_DELAYS 3000 250)
pf_known_browser(Opera FAMILY chromium BRANDS Opera
  USER_DATA opera SNAP snap/opera/current/.config/opera FLATPAK com.opera.Opera/config/opera
  PROGRAMS opera SAVE_DELAYS 3000 250)

# Writes the table as C++ initialisers of pf::KnownBrowser to `file`.
function(pf_write_known_browsers file)
  get_property(names GLOBAL PROPERTY PF_KNOWN_BROWSERS)
  set(out "// Generated from platform/browserlink/KnownBrowsers.cmake; change that file.\n")
  foreach(name IN LISTS names)
    foreach(field FAMILY SYSTEM_HOSTS BRANDS USER_DATA SNAP FLATPAK PROGRAMS SAVE_DELAYS USER_HOSTS)
      get_property(${field} GLOBAL PROPERTY PF_KNOWN_BROWSER_${name}_${field})
    endforeach()
    foreach(list BRANDS USER_DATA SNAP FLATPAK PROGRAMS)
      set(${list}_CPP "")
      foreach(item IN LISTS ${list})
        string(APPEND ${list}_CPP "QStringLiteral(\"${item}\"), ")
      endforeach()
    endforeach()
    if(FAMILY STREQUAL "firefox")
      set(family "BrowserFamily::Firefox")
    else()
      set(family "BrowserFamily::Chromium")
    endif()
    if(USER_HOSTS)
      set(userHosts true)
    else()
      set(userHosts false)
    endif()
    list(GET SAVE_DELAYS 0 longest)
    list(GET SAVE_DELAYS 1 lag)
    string(APPEND out "{QStringLiteral(\"${name}\"), ${family}, {${BRANDS_CPP}}, {${USER_DATA_CPP}}, "
                      "{${SNAP_CPP}}, {${FLATPAK_CPP}}, {${PROGRAMS_CPP}}, ${userHosts}, "
                      "QStringLiteral(\"${SYSTEM_HOSTS}\"), {${longest}, ${lag}}},\n")
  endforeach()
  file(CONFIGURE OUTPUT "${file}" CONTENT "${out}" @ONLY)
endfunction()
