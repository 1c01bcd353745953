# One CTest test per GoogleTest suite of a test program, rather than one per test.
#
# Starting a test program costs about a fifth of a second here (loading the program and Qt, the
# first page faults), while most of the suite's tests take a few milliseconds: with a test per
# process, starting programs was half the suite's time. A suite's tests share a fixture and run
# together in one process, as they do when a program is run whole (as the sanitizer run does), so
# they already hold there. The tests are listed when ctest runs, as gtest_discover_tests does it,
# and listed again only when the program changed.
set(LNH_SUITE_TESTS_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/AddSuiteTests.cmake)

# Suites that take far longer than the rest (real agent tools, whole programs started again), each
# with its rough seconds on two cores. ctest starts the costliest tests first: without this, a
# fresh tree (which has no timings of an earlier run yet) runs them in the order they were listed,
# and one that starts among the last keeps a core busy alone at the end while the others wait. A
# name that no suite has any more changes nothing. The quick capture road is left out on purpose:
# its live sound and its desktop are the most sensitive to a busy neighbour, so it keeps its place.
set(LNH_LONG_SUITES
  OpenClawGatewayPeer=100 CodexRealRoad=35 RemoteRecoveryProgram=30 GeminiRealTool=25 ACPRunTest=25
  OpenClawWindowRoad=25 Releases=17 CodexToolsRealRoad=15 StateFileTest=14 WhatsAppImport=12
  SpeechRecognition=12 ServerPackageInstall=11 RegistryPackageRuntime=11 SignInRealTools=11
  ExtensionOAuthRedirect=11 ACPSDKAgentTest=11 LogindSystemPowerTest=11 CompanySetupRoad=11
  CatalogueService=10)

function(lnh_add_suite_tests target)
  set(list_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake")
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_include.cmake")
  file(GENERATE OUTPUT "${include_file}" CONTENT
"set(lnh_suite_program [==[$<TARGET_FILE:${target}>]==])
set(lnh_suite_list [==[${list_file}]==])
set(lnh_suite_directory [==[${CMAKE_CURRENT_BINARY_DIR}]==])
set(lnh_suite_cmake [==[${CMAKE_COMMAND}]==])
set(lnh_long_suites [==[${LNH_LONG_SUITES}]==])
include([==[${LNH_SUITE_TESTS_SCRIPT}]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()
