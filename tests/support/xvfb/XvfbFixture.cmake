# A private Xvfb per fixture, started and stopped by CTest.
#
#   zan_add_xvfb_fixture(<name>)
#     adds the tests <name>.start and <name>.stop that bring the server up
#     and down around every test requiring fixture <name>.
#   zan_xvfb_test_properties(<out-var> <name>)
#     the test properties for such a test: the fixture, a lock (tests on one
#     display change what the others see: focus, windows, root properties)
#     and ZAN_XVFB_DIR, from which the test reads its DISPLAY
#     (zan_test_support/x11_test_client.h).

function(zan_add_xvfb_fixture name)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${name})
  set(script ${PROJECT_SOURCE_DIR}/scripts/private-xvfb.sh)
  add_test(NAME ${name}.start COMMAND ${script} start ${dir})
  add_test(NAME ${name}.stop COMMAND ${script} stop ${dir})
  set_tests_properties(${name}.start PROPERTIES FIXTURES_SETUP ${name})
  set_tests_properties(${name}.stop PROPERTIES FIXTURES_CLEANUP ${name})
endfunction()

function(zan_xvfb_test_properties out name)
  set(${out} FIXTURES_REQUIRED ${name} RESOURCE_LOCK ${name}
      ENVIRONMENT ZAN_XVFB_DIR=${CMAKE_CURRENT_BINARY_DIR}/${name} PARENT_SCOPE)
endfunction()
