# Install rules: the layout of an installed copy.
#
#   bin/tabiro, bin/tabiro-mkdb
#   share/tabiro/Data/Data.dll        a freshly created database, copied into the
#   share/tabiro/Data/Template/*.fr3  user's data folder at first start together
#                                     with the report templates
#   share/tabiro/Help/                the help page
#   share/applications/, share/icons/hicolor/, share/metainfo/, share/man/man1/
#
# The program finds share/tabiro relative to its own folder, so the tree can be
# installed under any prefix or packaged.

include(GNUInstallDirs)

set(TABIRO_INSTALL_SHARE_DIR ${CMAKE_INSTALL_DATADIR}/tabiro)
if(IS_ABSOLUTE "${CMAKE_INSTALL_BINDIR}" OR IS_ABSOLUTE "${TABIRO_INSTALL_SHARE_DIR}")
    set(tabiro_delivered_relative "${CMAKE_INSTALL_FULL_DATADIR}/tabiro")
else()
    file(RELATIVE_PATH tabiro_delivered_relative
         "/prefix/${CMAKE_INSTALL_BINDIR}" "/prefix/${TABIRO_INSTALL_SHARE_DIR}")
endif()
set_property(SOURCE src/storage/AppPaths.cpp APPEND PROPERTY
    COMPILE_DEFINITIONS "TABIRO_DELIVERED_RELATIVE=\"${tabiro_delivered_relative}\"")

# The delivered database is made fresh from the schema, never taken from the
# build's own Data/, which holds whatever the developer entered.
set(TABIRO_DELIVERED_DB ${CMAKE_CURRENT_BINARY_DIR}/delivered/Data.dll)
add_custom_command(OUTPUT ${TABIRO_DELIVERED_DB}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/delivered
    COMMAND ${CMAKE_COMMAND} -E rm -f ${TABIRO_DELIVERED_DB}
    COMMAND $<TARGET_FILE:tabiro-mkdb> ${TABIRO_DELIVERED_DB}
    DEPENDS tabiro-mkdb
    COMMENT "Creating the database delivered with an installed copy"
    VERBATIM)
add_custom_target(delivered_database ALL DEPENDS ${TABIRO_DELIVERED_DB})

install(TARGETS tabiro tabiro-mkdb RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${TABIRO_DELIVERED_DB}
    DESTINATION ${TABIRO_INSTALL_SHARE_DIR}/Data
    PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
install(DIRECTORY data/Template/ DESTINATION ${TABIRO_INSTALL_SHARE_DIR}/Data/Template
    FILES_MATCHING PATTERN "*.fr3")
install(DIRECTORY data/Help/ DESTINATION ${TABIRO_INSTALL_SHARE_DIR}/Help)
install(FILES data/com.quvona.Tabiro.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES data/com.quvona.Tabiro.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
foreach(size 16 22 24 32 48 64 128 256)
    install(FILES data/icons/${size}x${size}/com.quvona.Tabiro.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES data/tabiro.1 data/tabiro-mkdb.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
