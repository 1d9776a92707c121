# Installs the build into a fresh prefix outside the build folder and runs the installed report command
# from there: it must find the installed profiles, and the installation must hold the Help documents,
# the desktop entry and the icon.
function(fail text)
    file(REMOVE_RECURSE ${prefix})
    message(FATAL_ERROR "${text}")
endfunction()

if(DEFINED ENV{TMPDIR} AND IS_DIRECTORY "$ENV{TMPDIR}")
    set(base "$ENV{TMPDIR}")
else()
    set(base /tmp)
endif()
string(RANDOM LENGTH 10 tag)
set(prefix ${base}/trellmoor-install-${tag})
cmake_path(IS_PREFIX BUILD_DIR ${prefix} NORMALIZE inside)
if(inside)
    message(FATAL_ERROR "the prefix ${prefix} lies inside the build folder ${BUILD_DIR}")
endif()

execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix}
    RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
    fail("cmake --install failed (${rc}):\n${err}")
endif()

file(GLOB shipped RELATIVE ${SOURCE_DIR}/profiles ${SOURCE_DIR}/profiles/*.json)
set(expected bin/trellmoor bin/trellmoor-report
    share/trellmoor/licenses/EULA.md share/trellmoor/licenses/THIRD-PARTY.md share/trellmoor/licenses/PRIVACY.md
    share/applications/trellmoor.desktop share/icons/hicolor/scalable/apps/trellmoor.svg)
foreach(profile ${shipped})
    list(APPEND expected share/trellmoor/Profiles/${profile})
endforeach()
foreach(file ${expected})
    if(NOT EXISTS ${prefix}/${file})
        fail("the installation lacks ${file}")
    endif()
endforeach()

# Run from the prefix's parent with data and settings folders of its own, so nothing of the build
# folder or of the user's own setup is in reach.
execute_process(COMMAND ${CMAKE_COMMAND} -E env
        XDG_DATA_HOME=${prefix}/home/data XDG_CONFIG_HOME=${prefix}/home/config
        ${prefix}/bin/trellmoor-report --list-profiles
    WORKING_DIRECTORY ${base}
    RESULT_VARIABLE rc OUTPUT_VARIABLE listed ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
    fail("installed trellmoor-report --list-profiles failed (${rc}):\n${listed}${err}")
endif()
foreach(profile ${shipped})
    set(last ${profile})
    file(READ ${SOURCE_DIR}/profiles/${profile} json)
    string(JSON id GET "${json}" id)
    string(FIND "\n${listed}" "\n${id}\t" at)
    if(at EQUAL -1)
        fail("the installed program does not list the profile ${id}:\n${listed}")
    endif()
endforeach()

# The installed copy reads the installed profiles, not a copy it happens to share with the build.
file(REMOVE ${prefix}/share/trellmoor/Profiles/${last})
execute_process(COMMAND ${prefix}/bin/trellmoor-report --list-profiles
    WORKING_DIRECTORY ${base} OUTPUT_VARIABLE fewer ERROR_QUIET)
string(FIND "\n${fewer}" "\n${id}\t" at)
if(NOT at EQUAL -1)
    fail("removing ${last} from the installation did not remove ${id} from the list")
endif()

file(REMOVE_RECURSE ${prefix})
