# Included by the install scripts: runs during `cmake --install` and CPack,
# when the prefix installed to is known, which may differ from the prefix the
# tree was configured with.

# The folders of the prefix being installed to, for templates: GNU rules for
# the configuration folder (/usr installs to /etc, /opt/X to /etc/opt/X).
macro(zan_install_folders)
  set(ZAN_PREFIX "${CMAKE_INSTALL_PREFIX}")
  set(ZAN_PROGRAM_FOLDER "${CMAKE_INSTALL_PREFIX}/${ZAN_PROGRAM_DIR}")
  set(ZAN_BIN_FOLDER "${CMAKE_INSTALL_PREFIX}/${ZAN_BINDIR}")
  set(ZAN_INCLUDE_FOLDER "${CMAKE_INSTALL_PREFIX}/${ZAN_INCLUDEDIR}")
  if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
    set(ZAN_SYSCONF_FOLDER "/etc")
  elseif(CMAKE_INSTALL_PREFIX MATCHES "^/opt/")
    set(ZAN_SYSCONF_FOLDER "/etc${CMAKE_INSTALL_PREFIX}")
  else()
    set(ZAN_SYSCONF_FOLDER "${CMAKE_INSTALL_PREFIX}/etc")
  endif()
endmacro()

# Configures template as name and installs the result (gzip-compressed when
# asked) into destination, whose @ZAN_...@ folders are replaced too. The
# result is staged in a fresh folder of the installing user's own, removed
# once installed: staged in the build tree, a root install (sudo cmake
# --install) would leave files there that a later install or package build
# by the tree's owner cannot overwrite.
function(zan_install_configured_now template name destination compress)
  zan_install_folders()
  execute_process(COMMAND mktemp -d --tmpdir zan-install.XXXXXX
                  OUTPUT_VARIABLE stage OUTPUT_STRIP_TRAILING_WHITESPACE
                  COMMAND_ERROR_IS_FATAL ANY)
  set(staged "${stage}/${name}")
  configure_file("${template}" "${staged}" @ONLY)
  if(compress)
    execute_process(COMMAND gzip -9nf "${staged}" COMMAND_ERROR_IS_FATAL ANY)
    set(staged "${staged}.gz")
  endif()
  string(CONFIGURE "${destination}" destination @ONLY)
  file(INSTALL "${staged}" DESTINATION "${destination}")
  file(REMOVE_RECURSE "${stage}")
endfunction()
