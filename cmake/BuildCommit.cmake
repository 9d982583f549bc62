# ORVILUNE_BUILD_COMMIT: the commit the build's sources are at, as the crash
# report names it; "unknown" when the sources are no git checkout or git is
# missing. Taken when the build is configured: a build tree that is not
# configured again after a new commit keeps naming the old one (a clean clone,
# as CI builds, is always right).
execute_process(
  COMMAND git rev-parse --short=12 HEAD
  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
  OUTPUT_VARIABLE ORVILUNE_BUILD_COMMIT
  OUTPUT_STRIP_TRAILING_WHITESPACE
  RESULT_VARIABLE orvilune_git_result
  ERROR_QUIET)
if(NOT orvilune_git_result EQUAL 0 OR NOT ORVILUNE_BUILD_COMMIT MATCHES "^[0-9a-f]+$")
  set(ORVILUNE_BUILD_COMMIT "unknown")
endif()
