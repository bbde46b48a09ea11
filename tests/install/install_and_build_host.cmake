# Installs a build tree into a fresh prefix, checks the symbols its libraries export, builds the
# host program against the installed package (with find_package, then with pkg-config's flags),
# and runs it on a photo; then builds the project's tools from copies of their sources against
# the package alone, and runs orvo so built. Variables: BUILD_DIR, SOURCE_DIR, HOST_SOURCE,
# TOOLS_SOURCE, WORK_DIR, GENERATOR, CXX_COMPILER, BUILD_TYPE, HOST_FLAGS, PYTHON (with Pillow).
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
run(${WORK_DIR}/host/orvo_host ${photo})
if(NOT output MATCHES "exif=1 camera=Host Test Camera loaded=1 size=48x32")
    message(FATAL_ERROR "unexpected output of the host: ${output}")
endif()
message(STATUS "${output}")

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
run(${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${pc_dir} pkg-config --cflags --libs orvo)
separate_arguments(pc_flags UNIX_COMMAND "${output}")
separate_arguments(host_flags UNIX_COMMAND "${HOST_FLAGS}")
get_filename_component(lib_dir "${pc_dir}" DIRECTORY)
run(${CXX_COMPILER} -std=c++20 ${host_flags} ${HOST_SOURCE}/host.cpp ${pc_flags}
    -Wl,-rpath,${lib_dir} -o ${WORK_DIR}/orvo_host_pc)
run(${WORK_DIR}/orvo_host_pc ${photo})
if(NOT output MATCHES "exif=1 camera=Host Test Camera loaded=1 size=48x32")
    message(FATAL_ERROR "unexpected output of the pkg-config host: ${output}")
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
