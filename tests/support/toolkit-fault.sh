# Sourced by a test's Linux shell when a fault is seeded in the forensic
# toolkit's reading (PALIMOR_TOOLKIT_FAULT, set by the ctest
# toolkit_check_catches; tests/support/LinuxCommand.cpp): the toolkit's
# programs, as that shell runs them, made as blind as the fault says. The
# batch (toolkit-batch.py) seeds the same faults itself, and "skip-first" and
# "skip-last", which leave a volume of a batch out.
#   empty    no entry listed, no file's bytes or details (fsstat still reports)
#   digests  every file's bytes the same wrong text (icat)
#   missing  no program of the toolkit installed
case ${PALIMOR_TOOLKIT_FAULT:-} in
  missing)
    for p in fsstat fls icat istat ils tsk_recover; do
      eval "$p() { echo \"sh: 1: $p: not found\" >&2; return 127; }"
    done ;;
  empty)
    for p in fls icat istat ils tsk_recover; do eval "$p() { return 0; }"; done ;;
  digests)
    icat() { command icat "$@" >/dev/null 2>&1; echo "not what the volume holds"; } ;;
esac
