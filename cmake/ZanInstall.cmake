# CMake writes the install manifest into the build tree at the end of every
# install and package build. One left there by root (sudo cmake --install)
# cannot be written by the tree's owner, whose next install or package build
# would then fail at its end; the owner may remove it, though. These rules
# come first, so they run before anything is installed.
install(CODE "set(zan_manifest_dir [==[${CMAKE_BINARY_DIR}]==])")
install(CODE [[
  if(CMAKE_INSTALL_COMPONENT)
    set(zan_manifest "${zan_manifest_dir}/install_manifest_${CMAKE_INSTALL_COMPONENT}.txt")
  else()
    set(zan_manifest "${zan_manifest_dir}/install_manifest.txt")
  endif()
  if(EXISTS "${zan_manifest}")
    execute_process(COMMAND test -w "${zan_manifest}" RESULT_VARIABLE zan_unwritable)
    if(zan_unwritable)
      file(REMOVE "${zan_manifest}")
    endif()
  endif()
]])

# Programs live in the program folder beside their libraries and document;
# <prefix>/bin gets a relative link to each, so the folder can move whole.
# The link is made in the build tree and installed like a file, so it is in
# the install manifest and in packages.
function(zan_install_program target)
  install(TARGETS ${target} RUNTIME DESTINATION ${ZAN_PROGRAM_DIR})
  file(RELATIVE_PATH link_target ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}
       ${CMAKE_INSTALL_PREFIX}/${ZAN_PROGRAM_DIR}/${target})
  set(link ${CMAKE_BINARY_DIR}/install-links/bin/${target})
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/install-links/bin)
  file(CREATE_LINK ${link_target} ${link} SYMBOLIC)
  install(FILES ${link} DESTINATION ${CMAKE_INSTALL_BINDIR})
endfunction()

# Installs a file configured from template when it is installed, so paths in
# it come from the prefix installed to (cmake --install --prefix, or the
# package's /usr), never from the one the tree was configured with.
# Templates use @ZAN_PREFIX@, @ZAN_PROGRAM_FOLDER@, @ZAN_BIN_FOLDER@,
# @ZAN_INCLUDE_FOLDER@, @ZAN_SYSCONF_FOLDER@, @PROJECT_VERSION@ and the
# NAME=VALUE pairs given after VARIABLES. DESTINATION may use the same
# folders (@ZAN_SYSCONF_FOLDER@/xdg/autostart); a relative one is taken
# below the prefix. RENAME names the installed file (default: the template's
# name without .in); GZIP compresses it.
function(zan_install_configured template)
  cmake_parse_arguments(arg "GZIP" "DESTINATION;RENAME" "VARIABLES" ${ARGN})
  if(NOT arg_DESTINATION)
    message(FATAL_ERROR "zan_install_configured: DESTINATION is missing")
  endif()
  if(NOT IS_ABSOLUTE ${template})
    set(template ${CMAKE_CURRENT_SOURCE_DIR}/${template})
  endif()
  if(arg_RENAME)
    set(name ${arg_RENAME})
  else()
    get_filename_component(name ${template} NAME)
    string(REGEX REPLACE "\\.in$" "" name ${name})
  endif()
  set(destination ${arg_DESTINATION})
  if(NOT destination MATCHES "^(/|@)")
    set(destination "@ZAN_PREFIX@/${destination}")
  endif()
  set(assignments "")
  foreach(pair ${arg_VARIABLES})
    string(REGEX MATCH "^([A-Za-z_][A-Za-z0-9_]*)=(.*)$" matched "${pair}")
    if(NOT matched)
      message(FATAL_ERROR "zan_install_configured: ${pair} is not NAME=VALUE")
    endif()
    string(APPEND assignments "set(${CMAKE_MATCH_1} [==[${CMAKE_MATCH_2}]==])\n")
  endforeach()
  if(arg_GZIP)
    set(compress TRUE)
  else()
    set(compress FALSE)
  endif()
  install(CODE "
    include([==[${PROJECT_SOURCE_DIR}/cmake/ZanInstallTime.cmake]==])
    set(ZAN_PROGRAM_DIR [==[${ZAN_PROGRAM_DIR}]==])
    set(ZAN_BINDIR [==[${CMAKE_INSTALL_BINDIR}]==])
    set(ZAN_INCLUDEDIR [==[${CMAKE_INSTALL_INCLUDEDIR}]==])
    set(PROJECT_VERSION [==[${PROJECT_VERSION}]==])
    ${assignments}
    zan_install_configured_now([==[${template}]==]
                               [==[${name}]==]
                               [==[${destination}]==] ${compress})
  ")
endfunction()
