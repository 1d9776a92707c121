# Copies the shipped profiles into the build tree's resource folder (and installs them beside the program).
file(GLOB TRELLMOOR_PROFILE_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/profiles/*.json)
set(TRELLMOOR_PROFILE_OUTPUTS)
foreach(profile ${TRELLMOOR_PROFILE_FILES})
    get_filename_component(name ${profile} NAME)
    set(out ${TRELLMOOR_RESOURCE_DIR}/Profiles/${name})
    add_custom_command(OUTPUT ${out}
        COMMAND ${CMAKE_COMMAND} -E copy_if_different ${profile} ${out}
        DEPENDS ${profile} VERBATIM)
    list(APPEND TRELLMOOR_PROFILE_OUTPUTS ${out})
endforeach()
add_custom_target(trellmoor_resources ALL DEPENDS ${TRELLMOOR_PROFILE_OUTPUTS})
file(MAKE_DIRECTORY ${TRELLMOOR_RESOURCE_DIR}/Profiles)
install(FILES ${TRELLMOOR_PROFILE_FILES} DESTINATION share/trellmoor/Profiles)
