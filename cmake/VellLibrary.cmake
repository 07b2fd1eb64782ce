# vell_library(NAME DIR [DEPS ...]): one static library per subsystem folder, made of every
# source file below DIR except those below another library's folder (render/gl is not part of
# render). Libraries link only downward, so DEPS names the lower libraries; tools/check-includes.py
# reads these declarations and refuses an include that climbs the graph.
function(vell_library name dir)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  foreach(other ${VELL_LIBRARY_FOLDERS})
    string(FIND "${other}" "${dir}/" prefix)
    if(prefix EQUAL 0)
      list(FILTER sources EXCLUDE REGEX "/src/${other}/")
    endif()
  endforeach()
  if(NOT sources)
    # A library with no sources yet (interfaces only): keep its place in the dependency order.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${ARGN})
    return()
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARGN})
endfunction()

# vell_tests(NAME DIR [DEPS ...]): one test program made of every test file below DIR, except
# those below the test folder of another library (tests/render/gl is not part of tests/render).
function(vell_tests name dir)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  foreach(other ${VELL_LIBRARY_FOLDERS})
    string(FIND "${other}" "${dir}/" prefix)
    if(prefix EQUAL 0)
      list(FILTER sources EXCLUDE REGEX "/tests/${other}/")
    endif()
  endforeach()
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE vell_test_support ${ARGN} GTest::gtest GTest::gmock)
  target_compile_definitions(${name} PRIVATE VELL_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()
