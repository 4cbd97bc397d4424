# The tree's folders in one order, from the bottom up. A folder uses (includes a header of,
# compiles a source of, links a library of) only folders of layers below its own: never one
# of its own layer, never one above. Folders of one layer are siblings that know nothing of
# each other; so are the programs of the top layer.
#
# The host's implementations (every host/ folder but host/api) are the platform: they link
# SDL2 and the OS, and sit on host/api alone. The system's libraries see of the host only
# host/api; the platform is assembled by the programs' main files (executables) and by the
# tests and benchmarks. The platform layers come right above host/api because that is all
# they use; the rule above keeps the system's libraries off them all the same.
#
# The voice data and the card kit use nothing of each other; the voice data comes first, so
# that it can never come to depend on the card. The block walker the drivers play with
# reports the drivers' error codes by their numbers (voice/block_player.h), which the
# drivers' tests hold equal to card/driver_abi.h's.
#
# An entry is a folder of the tree, or `target:NAME` for a library that sits in another
# layer than the rest of its folder. A folder in the order that does not exist yet is
# skipped; a library or source file in no folder of the order stops the configure.
set(VT_LAYERS
    "format"
    "host/api"
    "host/dos host/pc"
    "host/audio host/display"
    "host/input"
    "host/bios host/card"
    "host/cdrom"
    "host/assembly"
    "voice"
    "card"
    "ui"
    "drivers"
    "editor/store"
    "editor/core"
    "editor/effects editor/cd editor/pack"
    "editor/files"
    "editor/blocks editor/record target:editor_pack_dialogs"
    "editor/waveform"
    "editor/app recorder joiner qvtool"
    "tests"
    "bench")

# Folders whose every target (not only the executables) may use the platform.
set(VT_PLATFORM_USERS tests bench)

# Each folder's headers are reached from the folder's own include root, which holds only
# that folder (a link to it, under its path from the tree's top): #include "format/adpcm.h"
# finds the header once a library of format/ is linked, and not before. So between two
# configures the compiler keeps to what was checked: a header of a folder the library does
# not reach is not found.
set(VT_INCLUDE_ROOTS ${PROJECT_BINARY_DIR}/include)

# Every target of the tree, depth first.
function(_vt_collect_targets directory out)
    get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
    get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
    foreach(subdirectory IN LISTS subdirectories)
        _vt_collect_targets(${subdirectory} more)
        list(APPEND targets ${more})
    endforeach()
    set(${out} ${targets} PARENT_SCOPE)
endfunction()

# The folder of the order that holds a path relative to the tree's top: the longest folder
# that is the path or one of its parents; empty when there is none.
macro(_vt_folder_of path out)
    set(${out} "")
    set(_vt_rest "${path}")
    while(_vt_rest)
        if(DEFINED _vt_rank_${_vt_rest})
            set(${out} "${_vt_rest}")
            break()
        endif()
        get_filename_component(_vt_rest "${_vt_rest}" DIRECTORY)
    endwhile()
endmacro()

function(_vt_layer_text rank out)
    list(GET VT_LAYERS ${rank} text)
    string(REPLACE "target:" "" text "${text}")
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Fails the configure when `user` (a file or target of folder `user_folder`, at rank
# `user_rank`) uses (`verb`: includes, links, compiles) `used` of folder `used_folder` against
# the order, and then sets _vt_refused in the caller. A library that is placed apart from its
# folder passes its own rank as the optional last argument.
function(_vt_check_use user user_folder user_rank verb used used_folder may_use_platform)
    set(used_rank ${_vt_rank_${used_folder}})
    if(ARGC GREATER 7)
        set(used_rank ${ARGV7})
    endif()
    set(_vt_refused FALSE PARENT_SCOPE)
    if(used_folder STREQUAL user_folder AND NOT used_rank GREATER user_rank)
        return()
    endif()
    set(_vt_refused TRUE PARENT_SCOPE)
    if(used_rank EQUAL user_rank)
        _vt_layer_text(${user_rank} siblings)
        message(SEND_ERROR "layers: ${user} (${user_folder}) ${verb} ${used} (${used_folder}), "
            "of a folder of its own layer (${siblings}); folders of one layer never use each "
            "other. The order is in cmake/layers.cmake.")
        return()
    endif()
    if(used_rank GREATER user_rank)
        _vt_layer_text(${used_rank} above)
        message(SEND_ERROR "layers: ${user} (${user_folder}) ${verb} ${used} (${used_folder}), "
            "which is above it in the order (layer \"${above}\"); a folder uses only the "
            "layers below its own. The order is in cmake/layers.cmake.")
        return()
    endif()
    if(used_folder MATCHES "^host/" AND NOT used_folder STREQUAL "host/api"
       AND NOT user_folder MATCHES "^host/" AND NOT may_use_platform)
        message(SEND_ERROR "layers: ${user} (${user_folder}) ${verb} ${used} (${used_folder}) "
            "of the platform; system code sees only host/api, and only a program's main "
            "(an executable), the tests and the benchmarks assemble the platform.")
        return()
    endif()
    set(_vt_refused FALSE PARENT_SCOPE)
endfunction()

# The project's headers a file includes, as paths from the tree's top: each name is looked
# up beside the file first, then from the top, as the compiler finds it.
function(_vt_includes_of file out)
    file(STRINGS ${PROJECT_SOURCE_DIR}/${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    get_filename_component(here "${file}" DIRECTORY)
    set(found)
    foreach(line IN LISTS lines)
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" name "${line}")
        if(here AND EXISTS ${PROJECT_SOURCE_DIR}/${here}/${name})
            cmake_path(SET header NORMALIZE "${here}/${name}")
        elseif(EXISTS ${PROJECT_SOURCE_DIR}/${name})
            cmake_path(SET header NORMALIZE "${name}")
        else()
            continue()
        endif()
        list(APPEND found "${header}")
    endforeach()
    set(${out} ${found} PARENT_SCOPE)
endfunction()

# Checks what a file of folder `folder` (at rank `rank`) includes against the order; sets
# `out` to the folders of the headers that the order allows.
function(_vt_check_includes file folder rank may_use_platform out)
    _vt_includes_of(${file} headers)
    set(allowed)
    foreach(header IN LISTS headers)
        _vt_folder_of("${header}" header_folder)
        if(NOT header_folder)
            message(SEND_ERROR "layers: ${file} (${folder}) includes ${header}, which is in "
                "no folder of the order")
            continue()
        endif()
        _vt_check_use("${file}" ${folder} ${rank} includes "${header}" ${header_folder}
            ${may_use_platform})
        if(NOT _vt_refused)
            list(APPEND allowed "${header_folder}|${header}")
        endif()
    endforeach()
    set(${out} ${allowed} PARENT_SCOPE)
endfunction()

# The targets a target names in its links (its own and those it passes on), aliases resolved.
function(_vt_links_of target out)
    get_target_property(type ${target} TYPE)
    set(links)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
        get_target_property(own ${target} LINK_LIBRARIES)
        if(own)
            list(APPEND links ${own})
        endif()
    endif()
    get_target_property(passed_on ${target} INTERFACE_LINK_LIBRARIES)
    if(passed_on)
        list(APPEND links ${passed_on})
    endif()
    set(named)
    foreach(link IN LISTS links)
        string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" link "${link}")
        if(NOT TARGET ${link})
            continue()
        endif()
        get_target_property(aliased ${link} ALIASED_TARGET)
        if(aliased)
            set(link ${aliased})
        endif()
        list(APPEND named ${link})
    endforeach()
    list(REMOVE_DUPLICATES named)
    set(${out} ${named} PARENT_SCOPE)
endfunction()

# The targets a target links, directly and through the libraries it links.
function(_vt_link_closure target out)
    set(closure)
    set(pending ${target})
    while(pending)
        list(POP_FRONT pending current)
        _vt_links_of(${current} links)
        foreach(link IN LISTS links)
            if(NOT link IN_LIST closure)
                list(APPEND closure ${link})
                list(APPEND pending ${link})
            endif()
        endforeach()
    endwhile()
    set(${out} ${closure} PARENT_SCOPE)
endfunction()

# Checks every target of the tree, its links and the includes of its sources, and every
# header of the order's folders, against the order; gives each library its include root.
function(vt_check_layers)
    # Ranks: folders that exist and libraries placed by name.
    set(rank 0)
    set(folders)
    foreach(layer IN LISTS VT_LAYERS)
        string(REPLACE " " ";" entries "${layer}")
        foreach(entry IN LISTS entries)
            if(entry MATCHES "^target:(.*)$")
                set(_vt_target_rank_${CMAKE_MATCH_1} ${rank})
            elseif(IS_DIRECTORY ${PROJECT_SOURCE_DIR}/${entry})
                set(_vt_rank_${entry} ${rank})
                list(APPEND folders ${entry})
            endif()
        endforeach()
        math(EXPR rank "${rank} + 1")
    endforeach()

    _vt_collect_targets(${PROJECT_SOURCE_DIR} targets)
    set(checked_targets)
    foreach(target IN LISTS targets)
        get_target_property(type ${target} TYPE)
        get_target_property(imported ${target} IMPORTED)
        if(type STREQUAL "UTILITY" OR imported)
            continue()
        endif()
        get_target_property(folder ${target} VT_FOLDER)
        if(NOT folder)
            get_target_property(directory ${target} SOURCE_DIR)
            file(RELATIVE_PATH directory ${PROJECT_SOURCE_DIR} ${directory})
            _vt_folder_of("${directory}" folder)
        endif()
        if(NOT folder)
            message(SEND_ERROR "layers: ${target} (${directory}) is in no folder of the order; "
                "give its folder a layer in cmake/layers.cmake")
            continue()
        endif()
        set(_vt_folder_of_target_${target} ${folder})
        if(DEFINED _vt_target_rank_${target})
            set(_vt_rank_of_target_${target} ${_vt_target_rank_${target}})
        else()
            set(_vt_rank_of_target_${target} ${_vt_rank_${folder}})
        endif()
        list(APPEND checked_targets ${target})
    endforeach()

    # Include roots: one per folder, a link to the folder under its own path.
    foreach(folder IN LISTS folders)
        string(REPLACE "/" "_" root_name "${folder}")
        set(root ${VT_INCLUDE_ROOTS}/${root_name})
        get_filename_component(parent ${root}/${folder} DIRECTORY)
        file(MAKE_DIRECTORY ${parent})
        # A build folder kept while the tree moved gets its links put right.
        set(points_to "")
        if(IS_SYMLINK ${root}/${folder})
            file(READ_SYMLINK ${root}/${folder} points_to)
        endif()
        if(NOT points_to STREQUAL "${PROJECT_SOURCE_DIR}/${folder}")
            file(REMOVE ${root}/${folder})
            file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
        endif()
        set(_vt_root_${folder} ${root})
    endforeach()

    foreach(target IN LISTS checked_targets)
        set(folder ${_vt_folder_of_target_${target}})
        set(rank ${_vt_rank_of_target_${target}})
        get_target_property(type ${target} TYPE)
        set(may_use_platform FALSE)
        if(type STREQUAL "EXECUTABLE" OR folder IN_LIST VT_PLATFORM_USERS)
            set(may_use_platform TRUE)
        endif()

        # What it links: each library it names must be below it; what those link was
        # checked with them. The folders of everything it reaches may be included.
        _vt_links_of(${target} named)
        foreach(link IN LISTS named)
            if(DEFINED _vt_folder_of_target_${link})
                _vt_check_use("${target}" ${folder} ${rank} links "${link}"
                    ${_vt_folder_of_target_${link}} ${may_use_platform}
                    ${_vt_rank_of_target_${link}})
            endif()
        endforeach()
        _vt_link_closure(${target} closure)
        set(used_folders ${folder})
        foreach(link IN LISTS closure)
            if(DEFINED _vt_folder_of_target_${link})
                list(APPEND used_folders ${_vt_folder_of_target_${link}})
            endif()
        endforeach()

        # Its sources, and the folders they come from.
        set(sources)
        set(source_folders)
        if(NOT type STREQUAL "INTERFACE_LIBRARY")
            get_target_property(target_sources ${target} SOURCES)
            get_target_property(source_dir ${target} SOURCE_DIR)
            foreach(source IN LISTS target_sources)
                if(NOT source MATCHES "\\.(c|cc|cpp|h)$" OR source MATCHES "^\\$<")
                    continue()
                endif()
                if(NOT IS_ABSOLUTE "${source}")
                    set(source ${source_dir}/${source})
                endif()
                cmake_path(SET source NORMALIZE "${source}")
                file(RELATIVE_PATH source ${PROJECT_SOURCE_DIR} ${source})
                _vt_folder_of("${source}" source_folder)
                if(NOT source_folder)
                    message(SEND_ERROR "layers: ${target} compiles ${source}, which is in no "
                        "folder of the order")
                endif()
                _vt_check_use("${target}" ${folder} ${rank} compiles "${source}" ${source_folder}
                    ${may_use_platform})
                list(APPEND source_folders ${source_folder})
                list(APPEND sources ${source})
            endforeach()
        endif()
        list(REMOVE_DUPLICATES source_folders)
        list(APPEND used_folders ${source_folders})

        foreach(source IN LISTS sources)
            _vt_check_includes(${source} ${folder} ${rank} ${may_use_platform} allowed)
            foreach(use IN LISTS allowed)
                string(REPLACE "|" ";" use "${use}")
                list(GET use 0 header_folder)
                list(GET use 1 header)
                if(NOT header_folder IN_LIST used_folders)
                    message(SEND_ERROR "layers: ${source} (${target}, ${folder}) includes "
                        "${header} (${header_folder}), but ${target} links no library of "
                        "${header_folder}")
                endif()
            endforeach()
        endforeach()

        # Its include roots: its own folder's for itself and whoever links it, and those of
        # the folders whose sources it compiles.
        if(type STREQUAL "INTERFACE_LIBRARY")
            target_include_directories(${target} INTERFACE ${_vt_root_${folder}})
        elseif(type STREQUAL "EXECUTABLE" OR type STREQUAL "MODULE_LIBRARY")
            target_include_directories(${target} PRIVATE ${_vt_root_${folder}})
        else()
            target_include_directories(${target} PUBLIC ${_vt_root_${folder}})
        endif()
        foreach(source_folder IN LISTS source_folders)
            if(NOT source_folder STREQUAL folder)
                target_include_directories(${target} PRIVATE ${_vt_root_${source_folder}})
            endif()
        endforeach()
    endforeach()

    # Every header of the order's folders, at its folder's layer: what a header includes is
    # included by every file that includes the header.
    foreach(folder IN LISTS folders)
        file(GLOB_RECURSE headers RELATIVE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/${folder}/*.h)
        foreach(header IN LISTS headers)
            _vt_folder_of("${header}" owner)
            if(NOT owner STREQUAL folder)
                continue()
            endif()
            set(may_use_platform FALSE)
            if(folder IN_LIST VT_PLATFORM_USERS)
                set(may_use_platform TRUE)
            endif()
            _vt_check_includes(${header} ${folder} ${_vt_rank_${folder}} ${may_use_platform}
                allowed)
        endforeach()
    endforeach()
endfunction()
