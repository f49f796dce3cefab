# Install rules for `cmake --install`.
#
# System layout (the default component set, also what the .deb packages contain), for a prefix P:
#   P/lib/vst/orvik.so                 the plug-in, where Linux hosts look for VST 2.x plug-ins
#   P/lib/clap/orvik.clap              the CLAP plug-in, where Linux hosts look for CLAP plug-ins
#   P/lib/lv2/orvik.lv2/               the LV2 bundle: manifest.ttl, orvik.ttl, presets.ttl and orvik.so
#   P/share/doc/orvik/copyright        licence
#   P/bin/orvik-render                 the command-line renderer, when it is built
# With prefix /usr that is /usr/lib/vst/orvik.so, searched by default by Ardour, Qtractor and MusE, and
# /usr/lib/clap/orvik.clap, one of the folders every CLAP host searches on Linux.
#
# User layout: the component "user-vst" is left out of a plain install and puts the plug-in straight into
# the prefix, so
#   cmake --install build/native --component user-vst --prefix ~/.vst
# installs ~/.vst/orvik.so and nothing else. The component "user-clap" does the same for the CLAP plug-in:
#   cmake --install build/native --component user-clap --prefix ~/.clap
# installs ~/.clap/orvik.clap, the user's own CLAP folder; and the component "user-lv2",
#   cmake --install build/native --component user-lv2 --prefix ~/.lv2
# installs the LV2 bundle as ~/.lv2/orvik.lv2/, where LV2 hosts look in a user's home.
#
# The plug-in is a shared library, not a program: installed read-only for everybody (0644), as Debian
# installs libraries.
set(ORVIK_LIBRARY_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

install(TARGETS orvik
    LIBRARY DESTINATION lib/vst PERMISSIONS ${ORVIK_LIBRARY_PERMISSIONS} COMPONENT plugin)
install(TARGETS orvik_clap
    LIBRARY DESTINATION lib/clap PERMISSIONS ${ORVIK_LIBRARY_PERMISSIONS} COMPONENT plugin)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/../packaging/copyright
    DESTINATION share/doc/orvik COMPONENT plugin)

install(TARGETS orvik
    LIBRARY DESTINATION . PERMISSIONS ${ORVIK_LIBRARY_PERMISSIONS} COMPONENT user-vst EXCLUDE_FROM_ALL)
install(TARGETS orvik_clap
    LIBRARY DESTINATION . PERMISSIONS ${ORVIK_LIBRARY_PERMISSIONS} COMPONENT user-clap EXCLUDE_FROM_ALL)

if(TARGET orvik_lv2)
    set(ORVIK_LV2_DESCRIPTION_FILES ${ORVIK_LV2_BUNDLE}/manifest.ttl ${ORVIK_LV2_BUNDLE}/orvik.ttl ${ORVIK_LV2_BUNDLE}/presets.ttl)
    install(TARGETS orvik_lv2
        LIBRARY DESTINATION lib/lv2/orvik.lv2 PERMISSIONS ${ORVIK_LIBRARY_PERMISSIONS} COMPONENT plugin)
    install(FILES ${ORVIK_LV2_DESCRIPTION_FILES} DESTINATION lib/lv2/orvik.lv2 COMPONENT plugin)
    install(TARGETS orvik_lv2
        LIBRARY DESTINATION orvik.lv2 PERMISSIONS ${ORVIK_LIBRARY_PERMISSIONS} COMPONENT user-lv2 EXCLUDE_FROM_ALL)
    install(FILES ${ORVIK_LV2_DESCRIPTION_FILES} DESTINATION orvik.lv2 COMPONENT user-lv2 EXCLUDE_FROM_ALL)
endif()

# The renderer, for every target whose libsndfile is installed. OPTIONAL: a build of the plug-in alone
# (--target orvik) still installs; packaging/make-deb.sh makes the renderer's package only when it was built.
if(TARGET orvik-render)
    install(TARGETS orvik-render RUNTIME DESTINATION bin COMPONENT render OPTIONAL)
endif()

# orvik-jack, for every target: the program (installed by programs/jack/CMakeLists.txt) and its systemd user
# unit, in the component "jack".
if(TARGET orvik-jack)
    install(FILES ${CMAKE_CURRENT_LIST_DIR}/../packaging/jack/orvik-jack.service
        DESTINATION lib/systemd/user COMPONENT jack)
    install(FILES ${CMAKE_CURRENT_LIST_DIR}/../packaging/copyright
        DESTINATION share/doc/orvik-jack COMPONENT jack)
    install(FILES ${CMAKE_CURRENT_LIST_DIR}/../packaging/jack/orvik-jack.conf
        DESTINATION share/doc/orvik-jack/examples COMPONENT jack)
endif()
