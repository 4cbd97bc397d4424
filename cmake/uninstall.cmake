# Removes what installs from the build VT_BUILD_DIR put in place: every file of its install
# manifest, then the folders those installs created, deepest first, when nothing else is
# left in them. Run as `cmake -DVT_BUILD_DIR=build -P cmake/uninstall.cmake` or through the
# build's uninstall target.
if(NOT VT_BUILD_DIR)
    message(FATAL_ERROR "uninstall: set VT_BUILD_DIR to the build that was installed")
endif()
set(manifest ${VT_BUILD_DIR}/install_manifest.txt)
set(created_list ${VT_BUILD_DIR}/install_created_dirs.txt)
if(NOT EXISTS ${manifest})
    message(FATAL_ERROR "uninstall: ${manifest} is missing: nothing was installed from this build")
endif()

file(STRINGS ${manifest} files)
foreach(file IN LISTS files)
    if(EXISTS "${file}" OR IS_SYMLINK "${file}")
        message(STATUS "Removing: ${file}")
        file(REMOVE "${file}")
    endif()
endforeach()

if(EXISTS ${created_list})
    file(STRINGS ${created_list} folders)
    # Longer paths first: a folder goes before the folder that holds it.
    list(SORT folders ORDER DESCENDING)
    foreach(folder IN LISTS folders)
        if(IS_DIRECTORY "${folder}")
            file(GLOB left "${folder}/*" "${folder}/.*")
            if(left)
                message(STATUS "Keeping: ${folder} (not empty)")
            else()
                message(STATUS "Removing: ${folder}/")
                file(REMOVE_RECURSE "${folder}")
            endif()
        endif()
    endforeach()
    file(REMOVE ${created_list})
endif()
file(REMOVE ${manifest})
