# The functions that make the project's libraries and test programs.

# orvo_library(<target> FOLDER <source folder> HEADERS <public headers...>)
# For a shared library of the project: sets the include roots for the build tree and the
# installed tree (hosts include <orvo/...> in both), installs the library and its public headers under include/orvo/<folder>, and
# exports the target as Orvo::<target>.
function(orvo_library target)
    cmake_parse_arguments(ARG "" "FOLDER" "HEADERS" ${ARGN})
    get_target_property(type ${target} TYPE)
    if(NOT type STREQUAL "SHARED_LIBRARY")
        message(FATAL_ERROR "orvo_library(${target}): ${type}, not a shared library")
    endif()
    target_include_directories(${target} PUBLIC
        $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>
        $<BUILD_INTERFACE:${ORVO_BUILD_INCLUDE}>
        $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
    target_link_libraries(${target} PRIVATE orvo_warnings)
    # A library's calls to its own exported functions go straight to them, not through the
    # procedure linkage table: no program replaces a library's calls by its own.
    target_link_options(${target} PRIVATE -Wl,-Bsymbolic-functions
        -Wl,--version-script=${ORVO_EXPORTS_MAP})
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${ORVO_EXPORTS_MAP})
    # Installed libraries find the project's other libraries beside them, and carry the
    # interface's version in their SONAME (libX.so.0.1).
    set_target_properties(${target} PROPERTIES INSTALL_RPATH "\$ORIGIN"
        VERSION ${PROJECT_VERSION} SOVERSION ${ORVO_SOVERSION})
    install(TARGETS ${target} EXPORT OrvoTargets LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
    install(FILES ${ARG_HEADERS} DESTINATION ${ORVO_INCLUDE_ROOT}/${ARG_FOLDER})
endfunction()

# orvo_test(<name> SOURCES <files...> LIBS <targets...>)
# A GoogleTest executable whose tests CTest discovers when it runs them.
function(orvo_test name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    find_package(GTest REQUIRED)
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main
        orvo_warnings)
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
    target_compile_definitions(${name} PRIVATE
        ORVO_SHARED_DIR="${ORVO_SHARED_DIR}"
        ORVO_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data")
    include(GoogleTest)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
        PROPERTIES TIMEOUT 600)
endfunction()
