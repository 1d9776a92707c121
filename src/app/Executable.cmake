# trellmoor: the desktop application.
add_executable(trellmoor ${CMAKE_CURRENT_SOURCE_DIR}/main.cpp)
target_link_libraries(trellmoor PRIVATE trellmoor_app_window)
trellmoor_precompiled(trellmoor app)
target_compile_definitions(trellmoor PRIVATE TRELLMOOR_VERSION="${PROJECT_VERSION}")
add_dependencies(trellmoor trellmoor_resources)
install(TARGETS trellmoor RUNTIME DESTINATION bin)
