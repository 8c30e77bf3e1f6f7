# Tests that run inside the real-kernel test machine (machine.sh): Debian's
# kernel under QEMU with the host's root, so programs of the build tree run
# there unchanged, with uhid, uinput and evdev.
#
#   zan_add_vm_test(NAME <ctest name> COMMAND <program or target> [args...]
#                   [TIMEOUT <seconds inside the machine, default 120>])
#
# registers a test that runs the program inside the machine and passes or
# fails with its exit status. One machine serves the whole run: vm.boot
# starts it before the first such test (fixture zan_vm), the tests take
# turns on it, vm.stop powers it off after the last. Where QEMU or the
# kernel is missing every one of them is skipped with the reason.
#
# Sanitizer builds leave these tests out (ZAN_VM_TESTS=OFF): the
# instrumented programs would run under software emulation, several times
# slower again, for checks the host runs already.
option(ZAN_VM_TESTS "Run the tests that need the real-kernel test machine" ON)

set(ZAN_VM_MACHINE ${CMAKE_CURRENT_LIST_DIR}/machine.sh)
set(ZAN_VM_STATE_DIR ${CMAKE_BINARY_DIR}/tests/vm/machine)

function(zan_add_vm_test)
  cmake_parse_arguments(PARSE_ARGV 0 VM "" "NAME;TIMEOUT" "COMMAND")
  if(NOT VM_NAME OR NOT VM_COMMAND)
    message(FATAL_ERROR "zan_add_vm_test needs NAME and COMMAND")
  endif()
  if(VM_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "zan_add_vm_test: unknown arguments ${VM_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT ZAN_VM_TESTS)
    return()
  endif()
  if(NOT VM_TIMEOUT)
    set(VM_TIMEOUT 120)
  endif()
  list(POP_FRONT VM_COMMAND program)
  if(TARGET ${program})
    set(program $<TARGET_FILE:${program}>)
  endif()
  add_test(NAME ${VM_NAME}
           COMMAND ${ZAN_VM_MACHINE} run ${ZAN_VM_STATE_DIR} ${VM_TIMEOUT} ${program} ${VM_COMMAND})
  # The machine's own bound ends a hung program first, so its output and
  # the guest's console still reach the log.
  math(EXPR ctest_timeout "${VM_TIMEOUT} + 90")
  set_tests_properties(${VM_NAME} PROPERTIES
                       FIXTURES_REQUIRED zan_vm
                       RESOURCE_LOCK zan_vm
                       SKIP_RETURN_CODE 77
                       TIMEOUT ${ctest_timeout}
                       LABELS vm)
endfunction()
