# One layer of the build: a static library built from an explicit file list, whose public headers are
# reachable as "<prefix>/<Header>.h" through a folder of links made for it alone, so only the layer
# itself and the layers that link it (those above it) can include them: an include that reaches
# upward, or a private header of another folder, fails to compile.
function(trellmoor_layer target prefix include_root)
    cmake_parse_arguments(arg "AUTOMOC" "" "PUBLIC_HEADERS;PRIVATE_HEADERS;SOURCES;DEPENDS;PRIVATE_LIBRARIES" ${ARGN})
    file(REMOVE_RECURSE ${include_root})
    file(MAKE_DIRECTORY ${include_root}/${prefix})
    foreach(header ${arg_PUBLIC_HEADERS})
        file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR}/${header} ${include_root}/${prefix}/${header} SYMBOLIC)
    endforeach()
    add_library(${target} STATIC ${arg_SOURCES} ${arg_PUBLIC_HEADERS} ${arg_PRIVATE_HEADERS})
    target_include_directories(${target} PUBLIC ${include_root})
    target_link_libraries(${target} PUBLIC ${arg_DEPENDS} PRIVATE ${arg_PRIVATE_LIBRARIES})
    if(arg_AUTOMOC)
        set_target_properties(${target} PROPERTIES AUTOMOC ON)
        trellmoor_precompiled(${target} app)
    else()
        set_target_properties(${target} PROPERTIES AUTOMOC OFF)
        trellmoor_precompiled(${target} kit)
    endif()
endfunction()

# One library subsystem: trellmoor_<name>, its headers reachable as "kit/<name>/<Header>.h".
function(trellmoor_subsystem name)
    trellmoor_layer(trellmoor_${name} kit/${name} ${CMAKE_BINARY_DIR}/include/${name} ${ARGN})
endfunction()

# One folder of the desktop application: trellmoor_app_<name>, its headers reachable as
# "app/<name>/<Header>.h"; its QObjects are compiled by moc.
function(trellmoor_app_folder name)
    trellmoor_layer(trellmoor_app_${name} app/${name} ${CMAKE_BINARY_DIR}/include/app_${name} AUTOMOC ${ARGN})
endfunction()
