# Installs a build tree into a fresh prefix, checks the symbols its libraries export and their
# versions, builds the host program against the installed package (with find_package, then with
# pkg-config's flags alone, then with a platform/ folder of the host's own on its include path),
# and runs it on a photo; builds a C11 program over the kit's and the RAW decoder's headers and
# runs it, and the same calls from Python's ctypes; then builds the project's tools from copies
# of their sources against the package alone, and runs orvo so built. Variables: BUILD_DIR,
# SOURCE_DIR, HOST_SOURCE, TOOLS_SOURCE, WORK_DIR, GENERATOR, CXX_COMPILER, C_COMPILER,
# BUILD_TYPE, HOST_FLAGS, PYTHON (with Pillow).
function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(NOT rc EQUAL 0)
        string(REPLACE ";" " " command "${ARGN}")
        message(FATAL_ERROR "${command}\nfailed (${rc}):\n${out}")
    endif()
    set(output "${out}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
foreach(header orvo/exif_reader/ExifInfo.h orvo/image_object/COVImage.h
               orvo/platform/settings_store/ConfigManager.h)
    if(NOT EXISTS ${prefix}/include/${header})
        message(FATAL_ERROR "${header} is not installed")
    endif()
endforeach()
# The libraries export what their installed headers declare, and nothing else.
run(${PYTHON} ${CMAKE_CURRENT_LIST_DIR}/exported_symbols.py ${prefix})

run(${CMAKE_COMMAND} -S ${HOST_SOURCE} -B ${WORK_DIR}/host -G ${GENERATOR}
    -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
    -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
    -DCMAKE_BUILD_TYPE=${BUILD_TYPE} "-DCMAKE_CXX_FLAGS=${HOST_FLAGS}"
    "-DCMAKE_EXE_LINKER_FLAGS=${HOST_FLAGS}")
run(${CMAKE_COMMAND} --build ${WORK_DIR}/host)
# A small photo with a camera model in its EXIF block.
set(photo ${WORK_DIR}/photo.jpg)
run(${PYTHON} ${CMAKE_CURRENT_LIST_DIR}/make_photo.py ${photo})
# Four objects moved into a vector and destroyed without Close, two with pixel limits of their
# own, leave nothing behind.
set(host_says "exif=1 camera=Host Test Camera loaded=1 size=48x32 tags=1 limits=1 blocks=0 gdi=0")
run(${WORK_DIR}/host/orvo_host ${photo})
if(NOT output MATCHES "${host_says}")
    message(FATAL_ERROR "unexpected output of the host: ${output}")
endif()
message(STATUS "${output}")
# The package gives hosts the include folder alone, which holds orvo/.
file(GLOB targets_file ${prefix}/lib*/cmake/Orvo/OrvoTargets.cmake)
file(READ "${targets_file}" targets)
if(targets MATCHES "include/orvo")
    message(FATAL_ERROR "the CMake package puts include/orvo on the host's include path")
endif()

# The Python module, where the build made one, imports from the prefix's Python folder and finds
# the libraries beside it by itself (a sanitizer's module loads only where its runtime came
# first: its own test preloads it).
file(GLOB module ${prefix}/lib/python3/dist-packages/orvo/_orvo*.so)
if(module AND NOT HOST_FLAGS)
    if(NOT EXISTS ${prefix}/lib/python3/dist-packages/orvo/_orvo.pyi)
        message(FATAL_ERROR "the Python module's stub is not installed")
    endif()
    run(${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH
        PYTHONPATH=${prefix}/lib/python3/dist-packages
        ${PYTHON} -c "import orvo\nprint(orvo.exif_summary('${photo}')['camera'])")
    if(NOT output MATCHES "Host Test Camera")
        message(FATAL_ERROR "unexpected output of the installed Python module: ${output}")
    endif()
endif()

# The same host built with the flags of the installed pkg-config file alone.
file(GLOB pc_files ${prefix}/lib*/pkgconfig/orvo.pc)
get_filename_component(pc_dir "${pc_files}" DIRECTORY)
run(${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${pc_dir} pkg-config --cflags orvo)
string(STRIP "${output}" cflags)
if(NOT cflags MATCHES "^-I[^ ]*/include$")
    message(FATAL_ERROR "orvo.pc gives more than the include folder: ${cflags}")
endif()
run(${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${pc_dir} pkg-config --cflags --libs orvo)
separate_arguments(pc_flags UNIX_COMMAND "${output}")
separate_arguments(host_flags UNIX_COMMAND "${HOST_FLAGS}")
get_filename_component(lib_dir "${pc_dir}" DIRECTORY)
run(${CXX_COMPILER} -std=c++20 ${host_flags} ${HOST_SOURCE}/host.cpp ${pc_flags}
    -Wl,-rpath,${lib_dir} -o ${WORK_DIR}/orvo_host_pc)
run(${WORK_DIR}/orvo_host_pc ${photo})
if(NOT output MATCHES "${host_says}")
    message(FATAL_ERROR "unexpected output of the pkg-config host: ${output}")
endif()

# A host whose own folders have the names of the package's (platform/win32/gdi.h...) on its
# include path, ahead of the package: the installed headers include their own files.
set(shadow ${WORK_DIR}/host-headers)
foreach(header orvo_export.h platform/win32/gdi.h platform/win32/global_memory.h
               platform/imaging_kit/isource.h platform/raw_decoder/saraw.h
               platform/settings_store/ConfigManager.h image_object/imaging_kit.h)
    file(WRITE ${shadow}/${header} "#error the host's own ${header} was included\n")
    file(WRITE ${shadow}/orvo/${header} "#error the host's own orvo/${header} was included\n")
endforeach()
run(${CXX_COMPILER} -std=c++20 ${host_flags} -I${shadow} ${HOST_SOURCE}/host.cpp ${pc_flags}
    -Wl,-rpath,${lib_dir} -o ${WORK_DIR}/orvo_host_shadowed)

# The kit's and the RAW decoder's headers as C11, and their C names.
run(${C_COMPILER} -std=c11 -pedantic-errors -Wall -Wextra -Werror ${host_flags}
    ${HOST_SOURCE}/kit_host.c ${pc_flags} -Wl,-rpath,${lib_dir} -o ${WORK_DIR}/orvo_kit_host_c)
run(${WORK_DIR}/orvo_kit_host_c ${photo})
if(NOT output MATCHES "c: 48x32 converted=1 raw_error=4 blocks=0 gdi=0")
    message(FATAL_ERROR "unexpected output of the C program: ${output}")
endif()
# From another language: Python's ctypes finds the C names. (A sanitizer build's libraries need
# their runtime loaded first, which an ordinary Python is not.)
if(HOST_FLAGS STREQUAL "")
    run(${PYTHON} ${CMAKE_CURRENT_LIST_DIR}/ctypes_kit.py ${lib_dir} ${photo})
    if(NOT output MATCHES "ctypes: 48x32 blocks=0 gdi=0")
        message(FATAL_ERROR "unexpected output of the ctypes script: ${output}")
    endif()
endif()

# The tools include their own headers and the installed ones only (make_samples the fixture
# builders' too): copies of their sources, where no path leads back into the source tree, built
# against the installed package (tools/CMakeLists.txt). Unoptimised: only the build is checked.
set(copies ${WORK_DIR}/tool-sources)
foreach(folder tools/orvo tools/make_samples fixture_builders)
    get_filename_component(name ${folder} NAME)
    file(COPY ${SOURCE_DIR}/${folder}/ DESTINATION ${copies}/${name}
        FILES_MATCHING PATTERN "*.cpp" PATTERN "*.h")
endforeach()
run(${CMAKE_COMMAND} -S ${TOOLS_SOURCE} -B ${WORK_DIR}/tools -G ${GENERATOR}
    -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
    -DCMAKE_CXX_COMPILER=${CXX_COMPILER} -DSOURCES=${copies}
    "-DCMAKE_CXX_FLAGS=${HOST_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${HOST_FLAGS}")
execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK_DIR}/tools --parallel 4
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "The tools do not build against the installed package alone: each "
        "includes its own headers and those the package installs (make_samples the fixture "
        "builders' too), and calls only what the libraries export.\n${out}")
endif()
run(${WORK_DIR}/tools/orvo info ${photo})
if(NOT output MATCHES "Host Test Camera")
    message(FATAL_ERROR "unexpected output of orvo built against the package: ${output}")
endif()
