# qv_add_subdirs(): add every direct sub-folder that has a CMakeLists.txt, in name order, so a new
# folder slots in without touching its parent.
function(qv_add_subdirs)
  file(GLOB children RELATIVE "${CMAKE_CURRENT_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}/*")
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}/${child}" AND EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt")
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# qv_add_gtest(name SOURCES ... LIBS ...): one GoogleTest executable registered with CTest.
# Tests run with the build tree's artifacts folder and fixtures folder in the environment.
function(qv_add_gtest name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}/tests")
  target_compile_definitions(${name} PRIVATE
    QV_ARTIFACTS_DIR="${QV_ARTIFACTS_DIR}"
    QV_FIXTURES_DIR="${PROJECT_SOURCE_DIR}/tests/fixtures"
    QV_GAME_DIR="${QV_GAME_DIR}")
  # gtest_discover_tests of CMake 3.25 keeps only the first entry of a list-valued ENVIRONMENT
  # property, so the environment is set by running each test (and its discovery) through env.
  # GnuTLS comes in with libcurl's LDAP and RTMP support, which the game never uses (its HTTPS
  # goes through OpenSSL); initialised as it loads, it leaves LeakSanitizer's thread walk at exit
  # crashing inside the sanitizer's own runtime when CTest runs a window test, so the tests skip
  # that initialisation.
  set_property(TARGET ${name} PROPERTY CROSSCOMPILING_EMULATOR
    env SDL_AUDIODRIVER=dummy ALSOFT_DRIVERS=null SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS=1 GNUTLS_NO_IMPLICIT_INIT=1
    LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/support/lsan.supp)
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60)
endfunction()
