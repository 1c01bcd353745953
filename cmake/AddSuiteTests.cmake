# Run by ctest (see SuiteTests.cmake): adds a test for each suite of one test program, from the
# program's own list of its tests, kept beside it until the program is built again.
if(NOT EXISTS "${lnh_suite_program}")
  message(FATAL_ERROR "The test program ${lnh_suite_program} is not built.")
endif()
if(NOT EXISTS "${lnh_suite_list}" OR "${lnh_suite_program}" IS_NEWER_THAN "${lnh_suite_list}")
  # Listing starts the program; in the sanitizer build on a busy machine that alone can take
  # longer than a few seconds.
  execute_process(
    COMMAND "${lnh_suite_cmake}" -E env QT_QPA_PLATFORM=offscreen "${lnh_suite_program}" --gtest_list_tests
    WORKING_DIRECTORY "${lnh_suite_directory}"
    TIMEOUT 120
    OUTPUT_VARIABLE listed
    ERROR_VARIABLE listing_errors
    RESULT_VARIABLE listing_result)
  if(NOT listing_result EQUAL 0)
    message(FATAL_ERROR "Listing the tests of ${lnh_suite_program} failed (${listing_result}):\n${listed}\n${listing_errors}")
  endif()
  # A suite's line is its name and a dot, at the start of the line (a typed suite's line goes on
  # with a comment); the tests' lines are indented.
  string(REGEX MATCHALL "(^|\n)[^ \n#][^ \n]*\\." suite_lines "${listed}")
  set(suites "")
  foreach(line IN LISTS suite_lines)
    string(STRIP "${line}" line)
    string(REGEX REPLACE "\\.$" "" line "${line}")
    list(APPEND suites "${line}")
  endforeach()
  list(REMOVE_DUPLICATES suites)
  file(WRITE "${lnh_suite_list}" "set(lnh_listed_suites [==[${suites}]==])\n")
endif()

include("${lnh_suite_list}")
# The long suites' rough seconds (see SuiteTests.cmake), which ctest reads as their cost.
foreach(entry IN LISTS lnh_long_suites)
  string(REPLACE "=" ";" entry "${entry}")
  list(GET entry 0 long_suite)
  list(GET entry 1 long_seconds)
  set("lnh_cost_${long_suite}" "${long_seconds}")
endforeach()
get_filename_component(lnh_program_name "${lnh_suite_program}" NAME)
foreach(suite IN LISTS lnh_listed_suites)
  # Two programs may name a suite alike; the second one's test carries its program's name.
  set(name "${suite}")
  list(FIND lnh_all_suite_tests "${name}" seen)
  if(NOT seen EQUAL -1)
    set(name "${lnh_program_name}:${suite}")
  endif()
  list(APPEND lnh_all_suite_tests "${name}")
  add_test("${name}" "${lnh_suite_program}" "--gtest_filter=${suite}.*")
  set_tests_properties("${name}" PROPERTIES
    WORKING_DIRECTORY "${lnh_suite_directory}"
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  if(DEFINED "lnh_cost_${suite}")
    set_tests_properties("${name}" PROPERTIES COST "${lnh_cost_${suite}}")
  endif()
endforeach()
