# Run by cpack on the staged tree before it is packed: what Debian wants
# beside the install tree. The manual page and the changelog compressed as
# policy asks (gzip -9n: no name, no time stamp, so that builds repeat), the
# licence as the copyright file.
set(top "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
set(doc "${top}/${CPACK_KIVOL_DOCDIR}")
execute_process(COMMAND gzip -9nf "${top}/${CPACK_KIVOL_MANDIR}/man1/kivol.1" COMMAND_ERROR_IS_FATAL ANY)
file(REMOVE "${doc}/LICENSE")
file(COPY "${CPACK_KIVOL_DEBIAN_DIR}/copyright" DESTINATION "${doc}")
file(COPY "${CPACK_KIVOL_DEBIAN_DIR}/changelog" DESTINATION "${doc}")
execute_process(COMMAND gzip -9nf "${doc}/changelog" COMMAND_ERROR_IS_FATAL ANY)
