# orvo_warnings: the compiler warnings of the project, in one place. Every target that compiles
# code links it (libraries, tools, tests, fuzz targets and benchmarks alike):
#     target_link_libraries(<target> PRIVATE orvo_warnings)
# orvo_library, orvo_test and orvo_fuzz_target do it for their targets; orvo_check_warnings at
# the end of the top-level CMakeLists.txt refuses a target that does not. ORVO_WERROR (the
# werror preset) makes every warning an error.
option(ORVO_WERROR "Treat compiler warnings as errors" OFF)

add_library(orvo_warnings INTERFACE)
target_compile_options(orvo_warnings INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion
    $<$<BOOL:${ORVO_WERROR}>:-Werror>)

# orvo_check_warnings(<folder>): fails the configuration when a target that compiles code in
# <folder> or below does not link orvo_warnings.
function(orvo_check_warnings folder)
    get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
        get_target_property(type ${target} TYPE)
        if(type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|STATIC_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
            get_target_property(libs ${target} LINK_LIBRARIES)
            if(NOT "orvo_warnings" IN_LIST libs)
                message(FATAL_ERROR "${target} (${folder}) does not link orvo_warnings: add "
                    "target_link_libraries(${target} PRIVATE orvo_warnings)")
            endif()
        endif()
    endforeach()
    get_property(subfolders DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
    foreach(subfolder IN LISTS subfolders)
        orvo_check_warnings(${subfolder})
    endforeach()
endfunction()
