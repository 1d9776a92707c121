# One library subsystem: a static library trellmoor_<name> built from an explicit file list.
# Its public headers are reachable as "kit/<name>/<Header>.h" through a folder of links made for it
# alone, so only the subsystem itself and the subsystems that link it (those above it) can include
# them: an include that reaches upward, or a private header of another folder, fails to compile.
function(trellmoor_subsystem name)
    cmake_parse_arguments(arg "" "" "PUBLIC_HEADERS;PRIVATE_HEADERS;SOURCES;DEPENDS;PRIVATE_LIBRARIES" ${ARGN})
    set(target trellmoor_${name})
    set(include_root ${CMAKE_BINARY_DIR}/include/${name})
    file(REMOVE_RECURSE ${include_root})
    file(MAKE_DIRECTORY ${include_root}/kit/${name})
    foreach(header ${arg_PUBLIC_HEADERS})
        file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR}/${header} ${include_root}/kit/${name}/${header} SYMBOLIC)
    endforeach()
    add_library(${target} STATIC ${arg_SOURCES} ${arg_PUBLIC_HEADERS} ${arg_PRIVATE_HEADERS})
    target_include_directories(${target} PUBLIC ${include_root})
    target_link_libraries(${target} PUBLIC ${arg_DEPENDS} PRIVATE ${arg_PRIVATE_LIBRARIES})
    set_target_properties(${target} PROPERTIES AUTOMOC OFF)
endfunction()
