# kestro_folder_library(NAME DIRS folder... DEPS target...)
# Builds the .cpp files directly inside each folder (not below it) into one
# static library. A folder with no sources yet gives an interface library so
# that the layering can be declared before the code exists.
function(kestro_folder_library name)
  cmake_parse_arguments(A "" "" "DIRS;DEPS;EXCLUDE" ${ARGN})
  set(sources)
  foreach(dir IN LISTS A_DIRS)
    file(GLOB found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp)
    list(APPEND sources ${found})
  endforeach()
  foreach(excluded IN LISTS A_EXCLUDE)
    list(REMOVE_ITEM sources ${CMAKE_SOURCE_DIR}/${excluded})
  endforeach()
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${A_DEPS})
    target_link_libraries(${name} PRIVATE kestro_options)
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${A_DEPS})
  endif()
endfunction()

# kestro_unit_tests(AREA DEPS target...)
# One test program per area from tests/unit/AREA/*.cpp, each test case
# registered with CTest.
function(kestro_unit_tests area)
  cmake_parse_arguments(A "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/unit/${area}/*.cpp)
  if(NOT sources)
    return()
  endif()
  set(target kestro_${area}_tests)
  add_executable(${target} ${sources})
  target_link_libraries(${target} PRIVATE ${A_DEPS} kestro_platform_fake GTest::gtest GTest::gmock GTest::gtest_main kestro_options)
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_compile_definitions(${target} PRIVATE
    KESTRO_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    KESTRO_BINARY_DIR="${CMAKE_BINARY_DIR}"
    KESTRO_FIXTURES_DIR="${CMAKE_SOURCE_DIR}/tests/fixtures")
  # The semicolon has to survive two list expansions inside GoogleTest.cmake
  # before it reaches set_tests_properties as one list of two labels.
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "unit\\\\\\\\\\\\\;${area}")
endfunction()
