# The resources folder: the shipped profiles in "Profiles" and the Help documents in "licenses". The build
# tree gets a copy in ${TRELLMOOR_RESOURCE_DIR}, laid out as an installation's share/trellmoor, so the
# program finds them the same way beside its executable wherever it runs from.
file(GLOB TRELLMOOR_PROFILE_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/profiles/*.json)
set(TRELLMOOR_DOCUMENT_FILES
    ${CMAKE_SOURCE_DIR}/resources/licenses/EULA.md
    ${CMAKE_SOURCE_DIR}/resources/licenses/THIRD-PARTY.md
    ${CMAKE_SOURCE_DIR}/resources/licenses/PRIVACY.md)

set(TRELLMOOR_RESOURCE_OUTPUTS)
function(trellmoor_copy_resources folder)
    foreach(file ${ARGN})
        get_filename_component(name ${file} NAME)
        set(out ${TRELLMOOR_RESOURCE_DIR}/${folder}/${name})
        add_custom_command(OUTPUT ${out}
            COMMAND ${CMAKE_COMMAND} -E copy_if_different ${file} ${out}
            DEPENDS ${file} VERBATIM)
        list(APPEND TRELLMOOR_RESOURCE_OUTPUTS ${out})
    endforeach()
    file(MAKE_DIRECTORY ${TRELLMOOR_RESOURCE_DIR}/${folder})
    set(TRELLMOOR_RESOURCE_OUTPUTS ${TRELLMOOR_RESOURCE_OUTPUTS} PARENT_SCOPE)
endfunction()
trellmoor_copy_resources(Profiles ${TRELLMOOR_PROFILE_FILES})
trellmoor_copy_resources(licenses ${TRELLMOOR_DOCUMENT_FILES})
add_custom_target(trellmoor_resources ALL DEPENDS ${TRELLMOOR_RESOURCE_OUTPUTS})

# An installation: programs in bin/, resources in share/trellmoor/, and the desktop entry and icon where
# file managers and application menus look for them.
set(TRELLMOOR_DESKTOP_ENTRY ${CMAKE_SOURCE_DIR}/resources/trellmoor.desktop)
install(FILES ${TRELLMOOR_PROFILE_FILES} DESTINATION share/trellmoor/Profiles)
install(FILES ${TRELLMOOR_DOCUMENT_FILES} DESTINATION share/trellmoor/licenses)
install(FILES ${TRELLMOOR_DESKTOP_ENTRY} DESTINATION share/applications)
install(FILES ${CMAKE_SOURCE_DIR}/resources/icons/trellmoor.svg DESTINATION share/icons/hicolor/scalable/apps)
