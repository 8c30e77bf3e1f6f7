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

# Configures template into staged and installs the result (gzip-compressed
# when asked) into destination, whose @ZAN_...@ folders are replaced too.
function(zan_install_configured_now template staged destination compress)
  zan_install_folders()
  configure_file("${template}" "${staged}" @ONLY)
  if(compress)
    execute_process(COMMAND gzip -9nf "${staged}" COMMAND_ERROR_IS_FATAL ANY)
    set(staged "${staged}.gz")
  endif()
  string(CONFIGURE "${destination}" destination @ONLY)
  file(INSTALL "${staged}" DESTINATION "${destination}")
endfunction()
