# What is installed beside the program (the compressed manual page, the shell completion, the
# copyright and changelog), and the Debian package CPack builds from those install rules:
# cmake --build BUILD --target package (scripts/package.sh also checks it).
include(GNUInstallDirs)
find_program(GZIP_EXECUTABLE gzip REQUIRED)

set(KORVELIN_MAINTAINER "KORVELIN developers <korvelin@example.org>"
    CACHE STRING "Maintainer named in the Debian package")

# Compresses INPUT into the build folder as NAME.gz; VERSION_TITLE puts the version into a
# manual page's title line.
function(korvelin_compressed_doc target input name)
  set(output ${CMAKE_CURRENT_BINARY_DIR}/doc/${name}.gz)
  set(version)
  if(ARGN STREQUAL "VERSION_TITLE")
    set(version -DVERSION=${PROJECT_VERSION})
  endif()
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${input} -DOUTPUT=${output} -DGZIP=${GZIP_EXECUTABLE}
            ${version} -P ${PROJECT_SOURCE_DIR}/cmake/compress_doc.cmake
    DEPENDS ${input} ${PROJECT_SOURCE_DIR}/cmake/compress_doc.cmake
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${output})
  set(${target}_output ${output} PARENT_SCOPE)
endfunction()

install(TARGETS korvelin RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
korvelin_compressed_doc(korvelin_manual ${PROJECT_SOURCE_DIR}/doc/korvelin.1 korvelin.1 VERSION_TITLE)
korvelin_compressed_doc(korvelin_changelog ${PROJECT_SOURCE_DIR}/packaging/changelog changelog)
install(FILES ${korvelin_manual_output} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${korvelin_changelog_output} ${PROJECT_SOURCE_DIR}/packaging/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/completion/korvelin.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME korvelin)
install(FILES ${PROJECT_SOURCE_DIR}/completion/_korvelin
        DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)

# The changelog's latest entry is the release being built.
file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/changelog latest LIMIT_COUNT 1)
if(NOT latest MATCHES "^korvelin \\(${PROJECT_VERSION}\\) ")
  message(WARNING "packaging/changelog has no entry for ${PROJECT_VERSION} at the top: add one")
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME korvelin)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_CONTACT "${KORVELIN_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "convert dBASE tables into fixed-width text files")
set(CPACK_PACKAGE_DESCRIPTION
  "KORVELIN turns dBASE tables (*.DBF) into fixed-width text files (*.PRN)
that spreadsheets and word processors load, one line per record. It runs
as a full-screen 80 x 25 dialogue in the terminal, and offers the batch
command korvelin convert for scripts and pipelines. Tables are only read,
never changed.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Run-time dependencies from the libraries the binary and its modules link (dpkg-shlibdeps:
# ncurses, SQLite, uchardet; libxlsxwriter and zlib for the xlsx module, libpq for the pgsql
# module, libarchive for the archive module).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The shell completion installed above is loaded by bash-completion.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS bash-completion)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_GENERATOR "")
include(CPack)
