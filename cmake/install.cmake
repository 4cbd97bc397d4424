# Installation: TESSAKIN in bin/; kaldo2 and MURL in libexec/voicetools/ behind two small
# start scripts in bin/ that point SOUND at the voice drivers installed in
# lib/voicetools/DRV/ (and describe the simulated card in MARBELON) when the user has not
# set them; a man page for each program, and a desktop entry with its icon for the editor.
# `cmake --build build --target uninstall` (cmake/uninstall.cmake) removes what an install
# put in place, and the folders it had to create.
include(GNUInstallDirs)

set(VT_INSTALL_LIBEXEC_DIR ${CMAKE_INSTALL_LIBEXECDIR}/voicetools)
# The drivers are plug-ins of these programs only, the same on every architecture.
set(VT_INSTALL_SOUND_DIR lib/voicetools)
set(VT_INSTALL_ICON_DIR ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# Before anything is copied: the folders this install is about to create, added to those
# earlier installs created, so that uninstalling removes them and no folder that was there
# before.
set(VT_CREATED_DIRS_FILE ${PROJECT_BINARY_DIR}/install_created_dirs.txt)
install(CODE "
    set(vt_created)
    if(EXISTS \"${VT_CREATED_DIRS_FILE}\")
        file(STRINGS \"${VT_CREATED_DIRS_FILE}\" vt_created)
    endif()
    foreach(vt_dir ${CMAKE_INSTALL_BINDIR} ${VT_INSTALL_LIBEXEC_DIR} ${VT_INSTALL_SOUND_DIR}/DRV
                   ${CMAKE_INSTALL_MANDIR}/man1 ${CMAKE_INSTALL_DOCDIR}/doc
                   ${CMAKE_INSTALL_DATADIR}/applications ${VT_INSTALL_ICON_DIR})
        set(vt_path \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/\${vt_dir}\")
        while(NOT EXISTS \"\${vt_path}\" AND NOT vt_path STREQUAL \"/\")
            list(APPEND vt_created \"\${vt_path}\")
            get_filename_component(vt_path \"\${vt_path}\" DIRECTORY)
        endwhile()
    endforeach()
    list(REMOVE_DUPLICATES vt_created)
    list(JOIN vt_created \"\\n\" vt_text)
    file(WRITE \"${VT_CREATED_DIRS_FILE}\" \"\${vt_text}\\n\")
")

install(TARGETS TESSAKIN RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS kaldo2 MURL RUNTIME DESTINATION ${VT_INSTALL_LIBEXEC_DIR})
install(TARGETS qv_voice_drv qvvdsk_drv LIBRARY DESTINATION ${VT_INSTALL_SOUND_DIR}/DRV)

# The start scripts find the rest relative to their own place, so an installed tree still
# works when it is moved or staged with DESTDIR.
file(RELATIVE_PATH VT_BIN_TO_LIBEXEC /${CMAKE_INSTALL_BINDIR} /${VT_INSTALL_LIBEXEC_DIR})
file(RELATIVE_PATH VT_BIN_TO_SOUND /${CMAKE_INSTALL_BINDIR} /${VT_INSTALL_SOUND_DIR})
foreach(program kaldo2 MURL)
    set(VT_PROGRAM ${program})
    configure_file(${CMAKE_CURRENT_LIST_DIR}/start-program.sh.in
                   ${PROJECT_BINARY_DIR}/start/${program} @ONLY)
    install(PROGRAMS ${PROJECT_BINARY_DIR}/start/${program} DESTINATION ${CMAKE_INSTALL_BINDIR})
endforeach()

install(FILES ${PROJECT_SOURCE_DIR}/doc/kaldo2.1 ${PROJECT_SOURCE_DIR}/doc/MURL.1
              ${PROJECT_SOURCE_DIR}/doc/TESSAKIN.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# The pictures keep the folder the README's links name.
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/doc/main-screen.png ${PROJECT_SOURCE_DIR}/doc/waveform.png
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/doc)

# The desktop entry names the installed start script by its full path, which is known only
# when installing (`cmake --install --prefix` may differ from the configured prefix).
install(CODE "
    set(vt_entry \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/applications/kaldo2.desktop\")
    file(READ \"${PROJECT_SOURCE_DIR}/doc/kaldo2.desktop\" vt_text)
    string(REPLACE \"Exec=kaldo2\" \"Exec=\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/kaldo2\"
           vt_text \"\${vt_text}\")
    message(STATUS \"Installing: \${vt_entry}\")
    file(WRITE \"\${vt_entry}\" \"\${vt_text}\")
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${vt_entry}\")
")
install(FILES ${PROJECT_SOURCE_DIR}/doc/kaldo2.svg DESTINATION ${VT_INSTALL_ICON_DIR})

add_custom_target(uninstall
    COMMAND ${CMAKE_COMMAND} -DVT_BUILD_DIR=${PROJECT_BINARY_DIR}
            -P ${CMAKE_CURRENT_LIST_DIR}/uninstall.cmake
    COMMENT "Removing what was installed"
    VERBATIM)

add_test(NAME install.into_temporary_prefix
         COMMAND ${CMAKE_CURRENT_LIST_DIR}/install-test.sh ${PROJECT_BINARY_DIR})
