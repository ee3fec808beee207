# Run after each link of the test binary: lists its GoogleTest cases and writes the CTest file that
# makes each test suite one CTest test (`Suite.*`), so that a run starts the binary once a suite
# rather than once a case (under the sanitizers a start alone costs about a second).
#   -D TEST_EXECUTABLE=... -D OUT=... -D WORKING_DIR=... [-D SLOW_SUITES=regex]
execute_process(COMMAND "${TEST_EXECUTABLE}" --gtest_list_tests
                OUTPUT_VARIABLE listing RESULT_VARIABLE status TIMEOUT 120)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${TEST_EXECUTABLE} --gtest_list_tests failed (${status}):\n${listing}")
endif()
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(text "")
foreach(line IN LISTS lines)
  # A suite's line starts at the margin and ends with a dot, before any "  # TypeParam" note.
  if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
    set(suite "${CMAKE_MATCH_1}")
    set(labels "cpp")
    if(SLOW_SUITES AND suite MATCHES "${SLOW_SUITES}")
      set(labels "cpp\\;slow")
    endif()
    string(APPEND text
           "add_test([==[${suite}]==] \"${TEST_EXECUTABLE}\" [==[--gtest_filter=${suite}.*]==])\n"
           "set_tests_properties([==[${suite}]==] PROPERTIES LABELS \"${labels}\" TIMEOUT 1800 "
           "WORKING_DIRECTORY \"${WORKING_DIR}\")\n")
  endif()
endforeach()
file(WRITE "${OUT}" "${text}")
