# The Debian package (scripts/package runs CPack): the installed tree under /usr, its
# dependencies read from the shared libraries the programs link (dpkg-shlibdeps).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME halvora)
set(CPACK_PACKAGE_VENDOR "Halvora")
set(CPACK_PACKAGE_CONTACT "Halvora developers <halvora@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "photo correction: lighten shadows, local contrast, noise reduction")
set(CPACK_PACKAGE_DESCRIPTION "Halvora corrects photographs: above all Lighting, which brightens dark regions \
by the ratio of a target brightness to the local mean brightness around each pixel, with local contrast, \
noise reduction, resizing, rotation, cropping and colour adjustment, undo and redo, and EXIF kept on save. \
halvora-cli applies the same corrections to many files.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt's image-format plug-ins are loaded at run time, not linked: dpkg-shlibdeps cannot see them.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-image-formats-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-dejavu-core")
set(CPACK_STRIP_FILES ON)
# Installing (and so packaging) takes what is built and does not build every test first:
# scripts/package builds the installed targets itself.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
include(CPack)
