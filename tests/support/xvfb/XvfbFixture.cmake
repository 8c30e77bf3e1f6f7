# A private X server per fixture, started and stopped by CTest
# (scripts/private-xvfb.sh).
#
#   zan_add_xvfb_fixture(<name> [DESKTOP] [RESET])
#     adds the tests <name>.start and <name>.stop that bring the server up
#     and down around every test requiring fixture <name>. DESKTOP adds a
#     window manager (openbox) and a compositor (xcompmgr) for tests of
#     placement, stacking and opacity. RESET leaves out -noreset: the server
#     resets whenever its last client leaves, as X servers do by default.
#   zan_xvfb_test_properties(<out-var> <name> [UNLOCKED])
#     the test properties for such a test: the fixture, a lock (tests on one
#     display change what the others see: focus, windows, root properties)
#     and ZAN_XVFB_DIR, from which the test reads its DISPLAY
#     (zan_test_support/x11_test_client.h). UNLOCKED leaves the lock out,
#     for tests that only need a server to answer. Further environment goes
#     in through ENVIRONMENT_MODIFICATION.

function(zan_add_xvfb_fixture name)
  cmake_parse_arguments(PARSE_ARGV 1 XVFB "DESKTOP;RESET" "" "")
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${name})
  set(script ${PROJECT_SOURCE_DIR}/scripts/private-xvfb.sh)
  set(options)
  if(XVFB_DESKTOP)
    list(APPEND options --desktop)
  endif()
  if(XVFB_RESET)
    list(APPEND options --reset)
  endif()
  add_test(NAME ${name}.start COMMAND ${script} start ${dir} ${options})
  add_test(NAME ${name}.stop COMMAND ${script} stop ${dir})
  set_tests_properties(${name}.start PROPERTIES FIXTURES_SETUP ${name})
  set_tests_properties(${name}.stop PROPERTIES FIXTURES_CLEANUP ${name})
endfunction()

function(zan_xvfb_test_properties out name)
  cmake_parse_arguments(PARSE_ARGV 2 XVFB "UNLOCKED" "" "")
  set(properties FIXTURES_REQUIRED ${name}
      ENVIRONMENT ZAN_XVFB_DIR=${CMAKE_CURRENT_BINARY_DIR}/${name})
  if(NOT XVFB_UNLOCKED)
    list(APPEND properties RESOURCE_LOCK ${name})
  endif()
  set(${out} ${properties} PARENT_SCOPE)
endfunction()
