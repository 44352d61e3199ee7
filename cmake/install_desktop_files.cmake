# Installs the files through which the desktop starts Voltaro: the desktop entry, the D-Bus service
# and the login autostart entry. Runs at install time (install(CODE) in src/CMakeLists.txt), so
# every Exec= names the program where this install puts it, whatever prefix the build was
# configured with: `cmake --install build --prefix /usr` gives /usr/bin/voltaro.
#
# Set by the caller: VOLTARO_DATA_DIR (the templates), VOLTARO_STAGE_DIR (a scratch folder) and the
# configured GNU install dirs VOLTARO_BINDIR, VOLTARO_DATADIR, VOLTARO_SYSCONFDIR (relative to the
# prefix unless absolute). DESTDIR applies as to every other installed file.

set(prefix "${CMAKE_INSTALL_PREFIX}")
if(prefix MATCHES "^(.+[^/])/+$")
  set(prefix "${CMAKE_MATCH_1}")
endif()

function(voltaro_full_dir out dir)
  if(IS_ABSOLUTE "${dir}")
    set(${out} "${dir}" PARENT_SCOPE)
  elseif(prefix STREQUAL "/")
    set(${out} "/${dir}" PARENT_SCOPE)
  else()
    set(${out} "${prefix}/${dir}" PARENT_SCOPE)
  endif()
endfunction()

voltaro_full_dir(bindir "${VOLTARO_BINDIR}")
voltaro_full_dir(datadir "${VOLTARO_DATADIR}")
set(executable "${bindir}/voltaro")

# Desktop entries and D-Bus service files split Exec= at spaces and give meaning to quotes,
# backslashes and a few more characters; a path with a space is quoted, anything else is refused.
if(executable MATCHES "[\"'\\\\`$%;]")
  message(FATAL_ERROR "voltaro: cannot name ${executable} in an Exec= line; choose a prefix without quotes, "
                      "backslashes, '$', '%' or ';'")
endif()
if(executable MATCHES " ")
  set(VOLTARO_EXEC "\"${executable}\"")
else()
  set(VOLTARO_EXEC "${executable}")
endif()

# Sessions start what they find in the autostart folders of $XDG_CONFIG_DIRS (/etc/xdg unless the
# session says otherwise) and of $XDG_CONFIG_HOME. A system-wide install (/usr, /usr/local, /opt/...)
# goes to /etc/xdg/autostart, an install under the home folder to the user's own autostart folder;
# an absolute sysconfdir chosen at configure time is taken as it is. Any other prefix keeps it
# under the prefix, where a session does not look: said at install time.
set(under_home -1)
if(DEFINED ENV{HOME} AND IS_ABSOLUTE "$ENV{HOME}" AND NOT "$ENV{HOME}" STREQUAL "/")
  string(FIND "${prefix}/" "$ENV{HOME}/" under_home)
endif()
if(IS_ABSOLUTE "${VOLTARO_SYSCONFDIR}")
  set(autostart "${VOLTARO_SYSCONFDIR}/xdg/autostart")
elseif(prefix MATCHES "^/(usr|usr/local|opt/.+)?$")
  set(autostart "/etc/xdg/autostart")
elseif(under_home EQUAL 0)
  if(DEFINED ENV{XDG_CONFIG_HOME} AND IS_ABSOLUTE "$ENV{XDG_CONFIG_HOME}")
    set(autostart "$ENV{XDG_CONFIG_HOME}/autostart")
  else()
    set(autostart "$ENV{HOME}/.config/autostart")
  endif()
else()
  voltaro_full_dir(sysconfdir "${VOLTARO_SYSCONFDIR}")
  set(autostart "${sysconfdir}/xdg/autostart")
  message(STATUS "voltaro: the login autostart entry goes to ${autostart}, where sessions do not look; "
                 "link it into /etc/xdg/autostart for Voltaro to start at login")
endif()

file(MAKE_DIRECTORY "${VOLTARO_STAGE_DIR}")
configure_file("${VOLTARO_DATA_DIR}/com.voltaro.app.desktop.in" "${VOLTARO_STAGE_DIR}/applications/com.voltaro.app.desktop" @ONLY)
configure_file("${VOLTARO_DATA_DIR}/com.voltaro.app.service.in" "${VOLTARO_STAGE_DIR}/services/com.voltaro.app.service" @ONLY)
configure_file("${VOLTARO_DATA_DIR}/com.voltaro.app-autostart.desktop.in" "${VOLTARO_STAGE_DIR}/autostart/com.voltaro.app.desktop" @ONLY)

file(INSTALL DESTINATION "${datadir}/applications" TYPE FILE FILES "${VOLTARO_STAGE_DIR}/applications/com.voltaro.app.desktop")
file(INSTALL DESTINATION "${datadir}/dbus-1/services" TYPE FILE FILES "${VOLTARO_STAGE_DIR}/services/com.voltaro.app.service")
file(INSTALL DESTINATION "${autostart}" TYPE FILE FILES "${VOLTARO_STAGE_DIR}/autostart/com.voltaro.app.desktop")
